#pragma once

// Fakes around the git service's observing side: a desk of subscribers that records what it is sent, a
// watcher whose streams the test feeds, and a runner that answers git on the virtual clock.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Git/GitWorktreeObserver.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::test {

using namespace std::chrono_literals;

class FakeDesk final : public GitSubscriberDesk {
public:
    struct Sent {
        QUuid subscriber;
        std::chrono::nanoseconds at;
        GitObservation observation;
    };

    explicit FakeDesk(const WallClock& clock)
        : m_clock(clock) {}

    bool isSeen(const QUuid& subscriber) const override { return seen.value(subscriber, false); }
    void send(const GitObservation& observation, const QUuid& subscriber) override {
        const auto known = last.constFind(subscriber);
        if (known != last.constEnd() && *known == observation) return;
        last.insert(subscriber, observation);
        sent.push_back({subscriber, m_clock.monotonicNow().time_since_epoch(), observation});
    }
    void resolveAgain(const QList<QUuid>& subscribers) override { resolvedAgain.append(subscribers); }

    QUuid subscribe(bool isSeen = true) {
        const QUuid id = QUuid::createUuid();
        seen.insert(id, isSeen);
        return id;
    }
    std::vector<Sent> sentTo(const QUuid& subscriber) const {
        std::vector<Sent> found;
        for (const Sent& s : sent)
            if (s.subscriber == subscriber) found.push_back(s);
        return found;
    }

    QHash<QUuid, bool> seen;
    QHash<QUuid, GitObservation> last;
    std::vector<Sent> sent;
    QList<QList<QUuid>> resolvedAgain;

private:
    const WallClock& m_clock;
};

// Each `events` call is one stream the test can feed; the stream is live until its consumer drops it.
class FakeWatcher final : public FileSystemWatching {
public:
    struct Stream {
        QStringList folders;
        QStringList excluding;
        ChannelSender<FileWatchEvent> sender;
        bool isLive() const { return !sender.isConsumerGone(); }
    };

    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding) override {
        Channel<FileWatchEvent> channel;
        streams.push_back(std::make_shared<Stream>(Stream{folders, excluding, channel.sender()}));
        return feed(std::move(channel));
    }

    int liveCount() const {
        return static_cast<int>(
            std::count_if(streams.begin(), streams.end(), [](auto& s) { return s->isLive(); }));
    }
    // Sends a batch of changes at the paths to the newest stream.
    void change(const QStringList& paths, FileChangeFlags flags = {}) {
        QList<FileChange> list;
        for (const QString& path : paths)
            list.append(FileChange{.path = path, .observedAt = Date(0), .flags = flags});
        streams.back()->sender.send(FileWatchEvent::changes(list));
    }

    std::vector<std::shared_ptr<Stream>> streams;

private:
    static QCoro::AsyncGenerator<FileWatchEvent> feed(Channel<FileWatchEvent> channel) {
        while (auto event = co_await channel.next())
            co_yield *event;
    }
};

// Answers git commands after a scripted time on the virtual clock; a command still running at its
// time-out fails as the system runner does.
class ClockedRunner final : public CommandRunning {
public:
    struct Reply {
        std::chrono::nanoseconds takes = 0ns;
        CommandResult result;
        bool failsToStart = false;
        // Thrown once the time has passed, as a connection failure would be.
        std::exception_ptr throws;
    };
    struct Call {
        std::chrono::nanoseconds at;
        QStringList arguments;
    };
    using Script = std::function<Reply(const QStringList& arguments)>;

    explicit ClockedRunner(WallClock& clock)
        : m_clock(clock) {}

    QCoro::Task<CommandResult> run(Command command) override {
        calls.push_back({m_clock.monotonicNow().time_since_epoch(), command.arguments});
        const Reply reply = script(command.arguments);
        if (reply.failsToStart) throw SystemError(QStringLiteral("spawn"), command.executable, ENOENT);
        WallClock& clock = m_clock;
        if (reply.takes >= command.timeout) {
            auto sleeping = clock.sleep(command.timeout);
            co_await std::move(sleeping);
            throw SystemError(QStringLiteral("run"), command.executable, ETIMEDOUT,
                              QStringLiteral("timed out"));
        }
        auto sleeping = clock.sleep(reply.takes);
        co_await std::move(sleeping);
        if (reply.throws) std::rethrow_exception(reply.throws);
        co_return reply.result;
    }

    // The calls whose arguments hold the word.
    std::vector<Call> callsOf(const QString& word) const {
        std::vector<Call> found;
        for (const Call& c : calls)
            if (c.arguments.contains(word)) found.push_back(c);
        return found;
    }

    Script script;
    std::vector<Call> calls;

private:
    WallClock& m_clock;
};

inline CommandResult gitAnswer(QByteArray output, qint32 exitCode = 0, QByteArray error = {}) {
    CommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(output);
    result.standardError = std::move(error);
    return result;
}

inline const QByteArray commitA = QByteArray(40, 'a');
inline const QByteArray commitB = QByteArray(40, 'b');

inline CommandResult headAnswer(const QByteArray& commit, const QByteArray& branch) {
    return gitAnswer(commit + "\nrefs/heads/" + branch + "\n");
}

// Porcelain v2 of a branch at a commit with `modified` files changed in the working tree.
inline CommandResult statusAnswer(const QByteArray& commit, const QByteArray& branch, int modified) {
    QByteArray out = "# branch.oid " + commit + '\0' + "# branch.head " + branch + '\0';
    for (int i = 0; i < modified; ++i)
        out += "1 .M N... 100644 100644 100644 " + QByteArray(40, '1') + ' ' + QByteArray(40, '2') + " f" +
               QByteArray::number(i) + ".txt" + '\0';
    return gitAnswer(out);
}

// Runs what the event loop holds until nothing more is posted.
inline void settle() {
    for (int i = 0; i < 8; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Moves the virtual clock in small steps, letting posted work run between them.
inline void elapse(VirtualClock& clock, std::chrono::nanoseconds by, std::chrono::nanoseconds step = 10ms) {
    settle();
    for (std::chrono::nanoseconds done = 0ns; done < by; done += step) {
        clock.advance(std::min(step, by - done));
        settle();
    }
}

inline std::chrono::milliseconds millis(std::chrono::nanoseconds at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at);
}

} // namespace corvane::test
