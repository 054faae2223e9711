#include "CorvaneCore/Console/ConsoleSocketIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace IO = ConsoleSocketIO;

// A connected pair of non-blocking stream sockets: the listener's end and the helper's.
class SocketPair {
public:
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) ADD_FAILURE();
        m_near = fds[0];
        m_far = fds[1];
    }
    ~SocketPair() {
        ::close(m_near);
        closeFar();
    }
    int near() const { return m_near; }
    int far() const { return m_far; }
    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(m_far, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void closeFar() {
        if (m_far >= 0) ::close(std::exchange(m_far, -1));
    }

private:
    int m_near = -1;
    int m_far = -1;
};

IO::Deadline ioDeadline(std::chrono::milliseconds from = 2s) {
    return BootClock::now() + from;
}

// A header line of exactly `length` bytes announcing `bytes`, padded inside the JSON object.
std::string headerOf(std::size_t length, long long bytes) {
    std::string header = "{\"bytes\":" + std::to_string(bytes) + ",\"pad\":\"\"}";
    header.insert(header.size() - 2, length - header.size(), 'x');
    return header;
}

TEST(ConsoleSocketIOWait, PollsAtLeastUntilTheDeadline) {
    EXPECT_EQ(IO::pollTimeout(500us), 1);
    EXPECT_EQ(IO::pollTimeout(1s + 250ms + 999us), 1251);
    EXPECT_EQ(IO::pollTimeout(std::chrono::hours(24 * 365)), INT_MAX);

    SocketPair pair;
    EXPECT_FALSE(IO::wait(IO::readable, pair.near(), BootClock::now() - 1ms));
    EXPECT_FALSE(IO::wait(IO::readable, pair.near(), ioDeadline(20ms)));
    pair.send("x");
    EXPECT_TRUE(IO::wait(IO::readable, pair.near(), ioDeadline()));
    EXPECT_TRUE(IO::wait(IO::writable, pair.near(), ioDeadline()));
}

TEST(ConsoleSocketIORead, ReadsExactlyOneMessageWithinItsLimits) {
    const std::string request = "{\"bytes\":5}\nhello";
    const struct {
        const char* name;
        std::string sent;
        std::optional<std::string> expected;
    } cases[] = {
        {"whole", request, request},
        {"second message dropped", request + "{\"bytes\":1}\nx", request},
        {"empty body", "{\"bytes\":0}\n", "{\"bytes\":0}\n"},
        {"header at the limit", headerOf(1024, 2) + "\nab", headerOf(1024, 2) + "\nab"},
        {"header over the limit", headerOf(1025, 2) + "\nab", std::nullopt},
        {"long line without a line feed", std::string(1025, 'x'), std::nullopt},
        {"body at the limit", "{\"bytes\":16384}\n" + std::string(16384, 'b'),
         "{\"bytes\":16384}\n" + std::string(16384, 'b')},
        {"body over the limit", "{\"bytes\":16385}\n" + std::string(16385, 'b'), std::nullopt},
        {"negative count", "{\"bytes\":-1}\n", std::nullopt},
        {"huge count", "{\"bytes\":18446744073709551615}\n", std::nullopt},
        {"count as text", "{\"bytes\":\"5\"}\nhello", std::nullopt},
        {"count with a fraction", "{\"bytes\":5.0}\nhello", std::nullopt},
        {"no count", "{\"v\":1}\nhello", std::nullopt},
        {"not an object", "[5]\nhello", std::nullopt},
        {"not json", "bytes=5\nhello", std::nullopt},
        {"ends early", "{\"bytes\":5}\nhel", std::nullopt},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        // The whole message fits the socket's buffer; closing lets an early end show at once.
        pair.send(c.sent);
        pair.closeFar();
        EXPECT_EQ(IO::readMessage(pair.near(), 1024, ioDeadline()), c.expected) << c.name;
    }
}

TEST(ConsoleSocketIORead, CollectsAMessageArrivingOneByteAtATime) {
    SocketPair pair;
    const std::string message = "{\"bytes\":3}\nabc";
    std::thread writer([&] {
        for (const char byte : message) {
            pair.send(std::string_view(&byte, 1));
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(IO::readMessage(pair.near(), 1024, ioDeadline()), message);
    writer.join();
}

TEST(ConsoleSocketIORead, GivesUpAtTheDeadline) {
    SocketPair pair;
    pair.send("{\"bytes\":5}\nhe");
    EXPECT_EQ(IO::readMessage(pair.near(), 1024, ioDeadline(50ms)), std::nullopt);
}

TEST(ConsoleSocketIOWrite, WritesEverythingOrFailsWithoutASignal) {
    {
        SocketPair pair;
        EXPECT_TRUE(IO::writeAll("", pair.near(), ioDeadline()));
        EXPECT_TRUE(IO::writeAll("reply", pair.near(), ioDeadline()));
        char buffer[8] = {};
        EXPECT_EQ(::read(pair.far(), buffer, sizeof buffer), 5);
    }
    {
        SocketPair pair;
        pair.closeFar();
        EXPECT_FALSE(IO::writeAll("reply", pair.near(), ioDeadline()));
    }
    {
        // Nobody reads: once the buffer is full the deadline ends the wait.
        SocketPair pair;
        EXPECT_FALSE(IO::writeAll(std::string(8 << 20, 'x'), pair.near(), ioDeadline(50ms)));
    }
}

TEST(ConsoleSocketIOSame, ComparesWholeTokens) {
    EXPECT_FALSE(IO::same("abc", "abd"));
    EXPECT_FALSE(IO::same("abc", "abcd"));
    EXPECT_FALSE(IO::same("abc", "xbc"));
    EXPECT_TRUE(IO::same("abc", "abc"));
    EXPECT_TRUE(IO::same("", ""));
}

} // namespace
} // namespace corvane
