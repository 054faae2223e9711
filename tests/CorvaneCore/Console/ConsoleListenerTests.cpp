#include "CorvaneCore/Console/ConsoleListener.h"

#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "support/Coroutines.h"
#include "support/DestroyableFrame.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <grp.h>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Request = ConsoleListener::Request;

constexpr std::string_view notConnected = "<not connected>";

int connectToConsole(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the helper program does: connect, send the request, read until the application closes. A peer
// that gives up closes its side after sending.
std::string talkAsHelper(int fd, const std::string& bytes, bool closeAfterSending = false) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += std::size_t(count);
    }
    if (closeAfterSending) ::shutdown(fd, SHUT_WR);
    std::string received;
    char buffer[4096];
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, 20000) > 0) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, std::size_t(count));
    }
    return received;
}

std::string framedMessage(const std::string& header, const std::string& body) {
    return header + "\n" + body;
}

test::DestroyableFrame collectRequests(Channel<Request>& channel, std::vector<Request>& into) {
    while (auto request = co_await channel.next())
        into.push_back(std::move(*request));
}

class ConsoleListenerTest : public ::testing::Test {
protected:
    void TearDown() override {
        consumer.reset();
        channel.reset();
        listener.reset();
    }

    void make(std::chrono::milliseconds budget = 15s,
              ConsoleListener::PeerCheck peer = &ConsoleListener::isSameUser) {
        listener = std::make_unique<ConsoleListener>(path, budget, 20s, std::move(peer));
        listener->start();
        listener->authorize(execution, token);
    }

    void consume() {
        channel.emplace(listener->takeRequests());
        consumer.emplace(collectRequests(*channel, received));
    }

    std::string request(const std::string& prompt = "list", const std::string& withToken = {},
                        std::optional<std::string> tool = std::nullopt,
                        std::optional<std::string> event = std::nullopt) const {
        return ConsoleRequest{*wire::Uuid::parse(execution.description().toStdString()),
                              withToken.empty() ? token.toStdString() : withToken, prompt, std::move(tool),
                              std::move(event)}
            .encoded();
    }

    // A client on a thread of its own, so that the test's thread runs the listener.
    std::future<std::string> send(std::string bytes, bool closeAfterSending = false) {
        return std::async(std::launch::async,
                          [socket = path.toStdString(), bytes = std::move(bytes), closeAfterSending] {
                              const int fd = connectToConsole(socket);
                              if (fd < 0) return std::string(notConnected);
                              std::string received = talkAsHelper(fd, bytes, closeAfterSending);
                              ::close(fd);
                              return received;
                          });
    }

    static std::string reply(std::future<std::string>& client) {
        const bool done =
            test::runUntil([&] { return client.wait_for(0s) == std::future_status::ready; }, 20s);
        if (!done) {
            ADD_FAILURE() << "the client got no answer";
            return {};
        }
        return client.get();
    }

    static std::string answerOf(const std::string& bytes) {
        if (bytes.empty()) return "<nothing written>";
        return ConsoleReply::decoded(bytes).answer;
    }

    bool receivedCount(std::size_t count) {
        return test::runUntil([&] { return received.size() >= count; });
    }

    QTemporaryDir dir{QStringLiteral("/tmp/cl-XXXXXX")};
    QString path = dir.filePath(QStringLiteral("console.sock"));
    ExecutionID execution;
    QString token = QStringLiteral("tok-0123456789abcdef");
    std::unique_ptr<ConsoleListener> listener;
    std::optional<Channel<Request>> channel;
    std::vector<Request> received;
    std::optional<test::DestroyableFrame> consumer;
};

TEST_F(ConsoleListenerTest, HandsTheAuthorizedRequestOnAndWritesTheFirstAnswer) {
    make();
    consume();
    auto client = send(request("{\"words\":\"acme\"}", {}, "find_places", "stop"));
    ASSERT_TRUE(receivedCount(1));
    const Request& handed = received.front();
    EXPECT_EQ(handed.execution, execution);
    EXPECT_EQ(handed.prompt, "{\"words\":\"acme\"}");
    EXPECT_EQ(handed.tool, "find_places");
    EXPECT_EQ(handed.event, "stop");
    EXPECT_EQ(handed.description(),
              "console request from " + execution.description() + ", tool find_places, 16 bytes");

    handed.respond(ConsoleReply::toModel("first"));
    handed.respond(QStringLiteral("second"));
    EXPECT_EQ(ConsoleReply::decoded(reply(client)), ConsoleReply::toModel("first"));
    EXPECT_TRUE(test::runUntil([&] { return listener->inFlight() == 0; }));
}

TEST_F(ConsoleListenerTest, ClosesWithoutAReplyWhatItMustNotServe) {
    make();
    consume();
    std::string undecodable = request();
    undecodable.replace(undecodable.find("\"v\":1"), 5, "\"v\":3");
    const std::string otherExecution =
        ConsoleRequest{*wire::Uuid::parse(ExecutionID().description().toStdString()), token.toStdString(),
                       "list", std::nullopt, std::nullopt}
            .encoded();
    const struct {
        const char* name;
        std::string bytes;
        bool closeAfterSending = false;
    } cases[] = {
        {"another execution", otherExecution},
        {"a token that differs in one character", request("list", "tok-0123456789abcdeX")},
        {"a longer token", request("list", "tok-0123456789abcdef0")},
        {"a shorter token", request("list", "tok-0123456789abcde")},
        {"an undecodable request", undecodable},
        {"a header that is not JSON", framedMessage("v=1", "list")},
        {"a negative byte count", framedMessage(R"({"bytes":-1})", "")},
        {"half a message", request("list").substr(0, 30), true},
        {"a body shorter than its byte count", request("list").substr(0, request("list").size() - 1), true},
    };
    for (const auto& c : cases) {
        auto client = send(c.bytes, c.closeAfterSending);
        EXPECT_EQ(reply(client), "") << c.name;
    }

    listener->revoke();
    auto afterRevoke = send(request());
    EXPECT_EQ(reply(afterRevoke), "") << "after revoke";
    EXPECT_TRUE(received.empty());

    listener->authorize(execution, token);
    auto afterAuthorize = send(request());
    ASSERT_TRUE(receivedCount(1));
    received.front().respond(QStringLiteral("served"));
    EXPECT_EQ(answerOf(reply(afterAuthorize)), "served");
}

TEST_F(ConsoleListenerTest, ReadsHeadersAndBodiesUpToTheirLimitsAndNoFurther) {
    make();
    consume();
    const std::string executionText = execution.description().toStdString();
    // A header of exactly `length` bytes, its token chosen to fill it, and that token authorized: only the
    // framing can refuse it.
    const auto withHeaderOf = [&](std::size_t length, const std::string& body) {
        const std::string prefix = R"({"v":1,"execution":")" + executionText + R"(","token":")";
        const std::string suffix = R"(","bytes":)" + std::to_string(body.size()) + "}";
        const std::string fill(length - prefix.size() - suffix.size(), 'k');
        listener->authorize(execution, QString::fromStdString(fill));
        return framedMessage(prefix + fill + suffix, body);
    };

    auto atHeaderLimit = send(withHeaderOf(1024, "list"));
    ASSERT_TRUE(receivedCount(1));
    received.back().respond(QStringLiteral("header ok"));
    EXPECT_EQ(answerOf(reply(atHeaderLimit)), "header ok");

    auto overHeaderLimit = send(withHeaderOf(1025, "list"));
    EXPECT_EQ(reply(overHeaderLimit), "");

    auto atBodyLimit = send(withHeaderOf(200, std::string(16384, 'b')));
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received.back().prompt.size(), 16384);
    received.back().respond(QStringLiteral("body ok"));
    EXPECT_EQ(answerOf(reply(atBodyLimit)), "body ok");

    auto overBodyLimit = send(withHeaderOf(200, std::string(16385, 'b')));
    EXPECT_EQ(reply(overBodyLimit), "");
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(ConsoleListenerTest, AnswersTooSlowWhenTheBudgetRunsOut) {
    make(300ms);
    consume();
    auto client = send(request());
    EXPECT_EQ(answerOf(reply(client)), ConsoleFallback::tooSlow);
    // The request still reached the consumer; answering it now changes nothing.
    ASSERT_EQ(received.size(), 1u);
    received.front().respond(QStringLiteral("late"));
    EXPECT_TRUE(received.front().slot->isDone());
}

TEST_F(ConsoleListenerTest, AnswersTooSlowAtOnceWhenNobodyTakesRequests) {
    make(60s);
    { Channel<Request> dropped = listener->takeRequests(); }
    auto client = send(request());
    EXPECT_EQ(answerOf(reply(client)), ConsoleFallback::tooSlow);

    // A second taker gets a stream that has ended.
    Channel<Request> again = listener->takeRequests();
    EXPECT_EQ(test::runTask([&]() -> QCoro::Task<bool> { co_return !(co_await again.next()).has_value(); }()),
              true);
}

TEST_F(ConsoleListenerTest, ServesEightConnectionsAtOnceAndClosesTheNinth) {
    make();
    consume();
    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 8; ++i)
        waiting.push_back(send(request("prompt " + std::to_string(i))));
    ASSERT_TRUE(receivedCount(8));
    EXPECT_EQ(listener->inFlight(), 8);

    auto ninth = send(request());
    EXPECT_EQ(reply(ninth), "");
    EXPECT_EQ(received.size(), 8u);

    // Requests arrive in the order they were read, not sent: the prompt tells whose it is.
    const std::size_t first = std::size_t(received.front().prompt.mid(7).toInt());
    received.front().respond(QStringLiteral("one done"));
    EXPECT_EQ(answerOf(reply(waiting[first])), "one done");
    ASSERT_TRUE(test::runUntil([&] { return listener->inFlight() == 7; }));

    auto tenth = send(request());
    ASSERT_TRUE(receivedCount(9));
    for (std::size_t i = 1; i < received.size(); ++i)
        received[i].respond(QStringLiteral("done"));
    EXPECT_EQ(answerOf(reply(tenth)), "done");
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (i == first) continue;
        EXPECT_EQ(answerOf(reply(waiting[i])), "done");
    }
}

TEST_F(ConsoleListenerTest, ConnectionsThatSayNothingHoldNoPlaceAndGoSoon) {
    make();
    consume();
    // Five hundred clients connect and send nothing.
    auto connecting = std::async(std::launch::async, [socket = path.toStdString()] {
        std::vector<int> connections;
        for (int i = 0; i < 500; ++i)
            if (const int fd = connectToConsole(socket); fd >= 0) connections.push_back(fd);
        return connections;
    });
    ASSERT_TRUE(test::runUntil([&] { return connecting.wait_for(0s) == std::future_status::ready; }, 20s));
    const std::vector<int> silent = connecting.get();
    ASSERT_EQ(silent.size(), 500u);
    EXPECT_EQ(listener->inFlight(), 0);
    EXPECT_LE(listener->waitingToSpeak(), ConsoleListener::quietLimit);

    // A call beside them is served, and so is one that connects and waits a moment before it speaks.
    auto call = send(request("now"));
    ASSERT_TRUE(receivedCount(1));
    received.back().respond(QStringLiteral("served"));
    EXPECT_EQ(answerOf(reply(call)), "served");
    const int late = connectToConsole(path.toStdString());
    ASSERT_GE(late, 0);
    test::runUntil([] { return false; }, 300ms);
    auto lateCall = std::async(std::launch::async, [late, bytes = request("late")] {
        std::string received = talkAsHelper(late, bytes);
        ::close(late);
        return received;
    });
    ASSERT_TRUE(receivedCount(2));
    received.back().respond(QStringLiteral("late but served"));
    EXPECT_EQ(answerOf(reply(lateCall)), "late but served");

    // Every silent one is closed by the listener, unanswered, within its short wait.
    ASSERT_TRUE(test::runUntil([&] { return listener->waitingToSpeak() == 0; }, 10s));
    int closed = 0;
    for (const int fd : silent) {
        pollfd entry{fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&entry, 1, 5000) == 1 && ::read(fd, &byte, 1) == 0) ++closed;
        ::close(fd);
    }
    EXPECT_EQ(closed, 500);
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(ConsoleListenerTest, ConnectionsThatBeginAndStallGiveTheirPlacesUpSoon) {
    make();
    consume();
    // Eight clients take every place, each sending a part of a request and nothing more: a byte, a header
    // without its line feed, a whole header and half its body.
    const std::string whole = request("stalled");
    const std::size_t headerEnd = whole.find('\n');
    const std::vector<std::string> parts{"{", whole.substr(0, headerEnd), whole.substr(0, headerEnd + 1),
                                         whole.substr(0, headerEnd + 1 + (whole.size() - headerEnd - 1) / 2)};
    std::vector<int> stalled;
    for (int i = 0; i < ConsoleListener::connectionLimit; ++i) {
        const int fd = connectToConsole(path.toStdString());
        ASSERT_GE(fd, 0);
        const std::string& part = parts[std::size_t(i) % parts.size()];
        ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
        stalled.push_back(fd);
    }
    ASSERT_TRUE(test::runUntil([&] { return listener->inFlight() == ConsoleListener::connectionLimit; }, 10s));
    const auto began = std::chrono::steady_clock::now();

    // Their places come free within the request's short wait, long before the connection's deadline, and each
    // is closed unanswered.
    ASSERT_TRUE(test::runUntil([&] { return listener->inFlight() == 0; }, 15s)) << listener->inFlight();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
    for (const int fd : stalled) {
        pollfd entry{fd, POLLIN, 0};
        char byte = 0;
        EXPECT_EQ(::poll(&entry, 1, 5000), 1);
        EXPECT_EQ(::read(fd, &byte, 1), 0) << "something was written to a stalled client";
        ::close(fd);
    }
    EXPECT_TRUE(received.empty());

    // A call then is served, and so is one that sends its request in pieces within the wait.
    auto call = send(request("now"));
    ASSERT_TRUE(receivedCount(1));
    received.back().respond(QStringLiteral("served"));
    EXPECT_EQ(answerOf(reply(call)), "served");
    const int paced = connectToConsole(path.toStdString());
    ASSERT_GE(paced, 0);
    auto pacedCall = std::async(std::launch::async, [paced, bytes = request("in pieces")] {
        const std::size_t half = bytes.size() / 2;
        ::send(paced, bytes.data(), half, MSG_NOSIGNAL);
        std::this_thread::sleep_for(300ms);
        std::string received = talkAsHelper(paced, bytes.substr(half));
        ::close(paced);
        return received;
    });
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received.back().prompt, QStringLiteral("in pieces"));
    received.back().respond(QStringLiteral("whole"));
    EXPECT_EQ(answerOf(reply(pacedCall)), "whole");
}

TEST_F(ConsoleListenerTest, RefusesAPeerThatTheCheckRefuses) {
    std::vector<uid_t> asked;
    make(15s, [&asked](uid_t peer) {
        asked.push_back(peer);
        return false;
    });
    consume();
    auto client = send(request());
    EXPECT_EQ(reply(client), "");
    EXPECT_EQ(asked, std::vector<uid_t>{::getuid()});
    EXPECT_TRUE(received.empty());
}

TEST_F(ConsoleListenerTest, RefusesAProcessOfAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    make();
    consume();
    // Let the other user reach the socket, so that only the peer check stands in its way.
    ::chmod(dir.path().toUtf8().constData(), 0711);
    ::chmod(path.toUtf8().constData(), 0666);
    const std::string bytes = request();
    const std::string socket = path.toStdString();

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const int fd = connectToConsole(socket);
        if (fd < 0) ::_exit(2);
        ::_exit(talkAsHelper(fd, bytes).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_TRUE(test::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not connect, 1: was answered, 3: could not change user";
    EXPECT_TRUE(received.empty());
}

TEST_F(ConsoleListenerTest, StartsOnceReplacingAStaleFileAndBindsPrivately) {
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    const mode_t previous = ::umask(0);
    make();
    const mode_t during = ::umask(0);
    ::umask(previous);
    EXPECT_EQ(during, 0u) << "the mask is restored after the bind";

    struct stat info {};
    ASSERT_EQ(::stat(path.toUtf8().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    listener->start();
    EXPECT_TRUE(listener->isListening());
    listener->stop();
    listener->stop();
    EXPECT_FALSE(listener->isListening());
    EXPECT_FALSE(QFile::exists(path));

    listener->start();
    consume();
    auto client = send(request());
    ASSERT_TRUE(receivedCount(1));
    received.front().respond(QStringLiteral("again"));
    EXPECT_EQ(answerOf(reply(client)), "again");
}

// The mask as another thread of the process sees it.
std::optional<mode_t> processFileMask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Umask:")) return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return std::nullopt;
}

TEST_F(ConsoleListenerTest, StartingLeavesTheProcessFileMaskToOtherThreads) {
    const mode_t previous = ::umask(022);
    ASSERT_EQ(processFileMask(), mode_t(022));
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::set<mode_t> seen;
    std::thread watcher([&] {
        while (!done) {
            if (const auto mask = processFileMask()) seen.insert(*mask);
            ++looks;
        }
    });
    ConsoleListener listening(path, 1s, 1s);
    const test::LogCapture quiet;
    for (int starts = 0; starts < 500 || looks < 500; ++starts) {
        listening.start();
        listening.stop();
    }
    done = true;
    watcher.join();
    ::umask(previous);
    EXPECT_EQ(seen, std::set<mode_t>{022});
}

TEST_F(ConsoleListenerTest, WithoutDescriptorsPausesAcceptingAndLogsOnce) {
    make();
    consume();
    auto* acceptor = listener->findChild<QSocketNotifier*>();
    ASSERT_NE(acceptor, nullptr);
    int activations = 0;
    int stillAccepting = 0;
    // Connected after the listener's own handler, so this sees the acceptor as that handler left it.
    QObject::connect(acceptor, &QSocketNotifier::activated, [&] {
        ++activations;
        if (acceptor->isEnabled()) ++stillAccepting;
    });

    // The connection waits in the queue; no descriptor is left for the listener to take it with.
    const int client = connectToConsole(path.toStdString());
    ASSERT_GE(client, 0);
    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    test::LogCapture log;
    rlimit exhausted = limits;
    exhausted.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // Only the event loop runs meanwhile: the sanitizers need descriptors to check a type they have not met.
    for (int round = 0; round < 1000 && activations < 3; ++round)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    ASSERT_GE(activations, 3);
    EXPECT_EQ(stillAccepting, 0) << "after " << activations << " failed accepts";
    const QStringList warnings = log.take(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(warnings.front(),
              "console socket: cannot accept connections (Too many open files); trying again every 100 ms");

    // With descriptors again, the waiting connection is served.
    auto talking = std::async(std::launch::async, [client, bytes = request()] {
        std::string received = talkAsHelper(client, bytes);
        ::close(client);
        return received;
    });
    ASSERT_TRUE(receivedCount(1));
    received.front().respond(QStringLiteral("served"));
    EXPECT_EQ(answerOf(reply(talking)), "served");
}

TEST_F(ConsoleListenerTest, RefusesToStartWhereNoSocketCanBe) {
    const QString base = dir.path() + u'/';
    const auto failureAt = [](const QString& socket) -> std::optional<ConsoleListener::StartFailure> {
        ConsoleListener attempt(socket, 1s, 1s);
        try {
            attempt.start();
        } catch (const ConsoleListener::StartFailure& failure) {
            return failure;
        }
        return std::nullopt;
    };

    const QString longest = base + QString(107 - base.size(), u's');
    EXPECT_EQ(failureAt(longest), std::nullopt);

    const QString tooLong = longest + u's';
    const auto tooLongFailure = failureAt(tooLong);
    ASSERT_TRUE(tooLongFailure);
    EXPECT_EQ(tooLongFailure->call(), "bind");
    EXPECT_EQ(tooLongFailure->code(), ENAMETOOLONG);
    EXPECT_FALSE(QFile::exists(tooLong));

    const auto missingFolder = failureAt(base + "missing/console.sock");
    ASSERT_TRUE(missingFolder);
    EXPECT_EQ(missingFolder->description(), "bind: No such file or directory");
}

TEST_F(ConsoleListenerTest, StopLetsARequestThatWaitsBeAnswered) {
    make();
    consume();
    auto client = send(request());
    ASSERT_TRUE(receivedCount(1));
    listener->stop();
    received.front().respond(QStringLiteral("after stop"));
    EXPECT_EQ(answerOf(reply(client)), "after stop");
}

TEST_F(ConsoleListenerTest, GoingWhileConnectionsWaitClosesThem) {
    make();
    consume();
    // One connection waits for its answer, one has sent nothing yet.
    auto answering = send(request());
    ASSERT_TRUE(receivedCount(1));
    const int silent = connectToConsole(path.toStdString());
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(test::runUntil([&] { return listener->inFlight() == 1 && listener->waitingToSpeak() == 1; }));

    listener.reset();
    EXPECT_EQ(reply(answering), "");
    char byte = 0;
    EXPECT_EQ(::read(silent, &byte, 1), 0);
    ::close(silent);
    // The suspended servings resume against a listener that has gone and only close up.
    received.front().respond(QStringLiteral("too late"));
    QEventLoop loop;
    QTimer::singleShot(200ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(ConsoleListenerTest, GoingEndsTheServingThatWaitsForAnAnswerAtOnce) {
    make(15s);
    consume();
    auto client = send(request());
    ASSERT_TRUE(receivedCount(1));
    const auto& slot = received.front().slot;
    listener.reset();
    // Nobody answers: the serving must not wait out its budget holding its frame.
    EXPECT_TRUE(test::runUntil([&] { return slot.use_count() == 1; }, 3s)) << slot.use_count();
    EXPECT_EQ(reply(client), "");
}

TEST(ConsoleAnswerSlot, KeepsTheFirstFillFromAnyThread) {
    const auto slot = std::make_shared<ConsoleListener::AnswerSlot>();
    std::vector<std::thread> fillers;
    for (int i = 0; i < 8; ++i)
        fillers.emplace_back([slot, i] { slot->fill(ConsoleReply{std::to_string(i)}); });
    for (auto& filler : fillers)
        filler.join();
    const auto answer = test::runTask(
        [slot]() -> QCoro::Task<std::optional<ConsoleReply>> { co_return co_await slot->wait(10s); }());
    ASSERT_TRUE(answer);
    slot->fill(ConsoleReply{"later"});
    EXPECT_EQ(test::runTask([slot]() -> QCoro::Task<std::optional<ConsoleReply>> {
                  co_return co_await slot->wait(10s);
              }()),
              answer);
}

TEST(ConsoleAnswerSlot, WaitsForAFillOrTheBudget) {
    const auto answered = std::make_shared<ConsoleListener::AnswerSlot>();
    std::thread filler([answered] {
        std::this_thread::sleep_for(50ms);
        answered->fill(ConsoleReply{"from a thread"});
    });
    EXPECT_EQ(test::runTask([answered]() -> QCoro::Task<std::optional<ConsoleReply>> {
                  co_return co_await answered->wait(10s);
              }()),
              ConsoleReply{"from a thread"});
    filler.join();

    const auto unanswered = std::make_shared<ConsoleListener::AnswerSlot>();
    EXPECT_EQ(test::runTask([unanswered]() -> QCoro::Task<std::optional<ConsoleReply>> {
                  co_return co_await unanswered->wait(50ms);
              }()),
              std::nullopt);
    EXPECT_TRUE(unanswered->isDone());
}

test::DestroyableFrame awaitSlot(std::shared_ptr<ConsoleListener::AnswerSlot> slot, bool& resumed) {
    co_await slot->wait(20ms);
    resumed = true;
}

TEST(ConsoleAnswerSlot, AWaitDestroyedWhileSuspendedIsNeverResumed) {
    const auto slot = std::make_shared<ConsoleListener::AnswerSlot>();
    bool resumed = false;
    {
        test::DestroyableFrame waiting = awaitSlot(slot, resumed);
        EXPECT_FALSE(waiting.isDone());
    }
    slot->fill(ConsoleReply{"after the frame went"});
    QEventLoop loop;
    QTimer::singleShot(60ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(resumed);
}

} // namespace
} // namespace corvane
