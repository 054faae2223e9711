/*
 * Reads one length-prefixed message from a descriptor and writes bytes to it, under one absolute
 * deadline rather than a time-out for each step. Reading goes through `readMore`, which waits
 * before each read, while `writeAll` sends first and waits only when the socket is full.
 * `readMessage` gathers bytes until it has the header line, takes the body length from its JSON,
 * then reads on until the body is complete. Nothing is kept between calls, so bytes read past the
 * end of a message are lost to the next call.
 */
#include "CorvaneCore/Console/ConsoleSocketIO.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

BootClock::time_point BootClock::now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

namespace ConsoleSocketIO {

namespace {

enum class ReadStep { more, ended };

// Appends what one read gives; `ended` when the message cannot be completed.
ReadStep readMore(int fd, Deadline deadline, std::string& received) {
    // Waiting before each read is what enforces the deadline, even on a peer that sends one byte
    // at a time.
    if (!wait(readable, fd, deadline)) return ReadStep::ended;
    char chunk[readChunk];
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count > 0) {
        received.append(chunk, static_cast<std::size_t>(count));
        return ReadStep::more;
    }
    // An interrupted read, or a wake-up with nothing to read, is no failure: the caller comes back
    // and waits again. A count of 0 means the peer has closed, and ends the message.
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStep::more;
    return ReadStep::ended;
}

// The header's "bytes", when the header is a JSON object that has it as an integer.
std::optional<std::int64_t> announcedLength(std::string_view header) {
    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so fails the next test.
    const auto parsed = nlohmann::json::parse(header.begin(), header.end(), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto bytes = parsed.find("bytes");
    if (bytes == parsed.end() || !bytes->is_number_integer()) return std::nullopt;
    if (bytes->is_number_unsigned()) {
        const auto count = bytes->get<std::uint64_t>();
        const auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // Clamping keeps a huge count positive: 18446744073709551615 becomes 9223372036854775807,
        // where a plain cast would give -1.
        return static_cast<std::int64_t>(std::min(count, highest));
    }
    return bytes->get<std::int64_t>();
}

} // namespace

int pollTimeout(BootClock::duration remaining) {
    using namespace std::chrono;
    const auto wholeSeconds = duration_cast<seconds>(remaining);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(remaining - wholeSeconds);
    // Both casts round down, so one is added: 2.5007 s gives 2000 + 500 + 1 = 2501. Less than a
    // millisecond gives 1, not 0, which would make `poll` return at once and `wait` spin. Floating
    // point keeps a very long wait from overflowing before the clamp.
    const long double total =
        static_cast<long double>(wholeSeconds.count()) * 1000 + milliseconds.count() + 1;
    if (total > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(total);
}

bool wait(short events, int fd, Deadline deadline) {
    for (;;) {
        // What remains is worked out anew each round, so an interrupted or clamped poll does not
        // lengthen or shorten the whole wait.
        const auto remaining = deadline - BootClock::now();
        if (remaining <= BootClock::duration::zero()) return false;
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, pollTimeout(remaining));
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
}

std::optional<std::string> readMessage(int fd, std::size_t headerLimit, Deadline deadline) {
    std::string received;
    std::size_t messageLength = 0;
    for (;;) {
        const auto lineFeed = received.find('\n');
        if (lineFeed != std::string::npos) {
            // The line feed's index is the header's length, so a header of exactly `headerLimit`
            // bytes passes.
            if (lineFeed > headerLimit) return std::nullopt;
            const auto bytes = announcedLength(std::string_view(received).substr(0, lineFeed));
            if (!bytes || *bytes < 0 || static_cast<std::uint64_t>(*bytes) > ConsoleEnvelope::payloadLimit)
                return std::nullopt;
            // For the header {"bytes":5}, which is 11 bytes long, this is 11 + 1 + 5 = 17.
            messageLength = lineFeed + 1 + static_cast<std::size_t>(*bytes);
            break;
        }
        if (received.size() > headerLimit) return std::nullopt;
        if (readMore(fd, deadline, received) == ReadStep::ended) return std::nullopt;
    }
    // Part or all of the body may have come with the header, so the count starts from what is
    // already there.
    while (received.size() < messageLength) {
        if (readMore(fd, deadline, received) == ReadStep::ended) return std::nullopt;
    }
    received.resize(messageLength);
    return received;
}

bool writeAll(std::string_view bytes, int fd, Deadline deadline) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // The socket may take only part, so each round goes on from `written`. After a false
        // result, some bytes may already have gone out.
        const ssize_t count = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait(writable, fd, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool same(std::string_view a, std::string_view b) {
    // Equal lengths also keep `b[i]` in range below.
    if (a.size() != b.size()) return false;
    // Volatile keeps the compiler from leaving the loop at the first difference.
    volatile unsigned char difference = 0;
    // XOR gives 0 only for equal bytes, and OR keeps any bit once set: 'a' against 'c' leaves
    // 0x02, whatever follows.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace ConsoleSocketIO

} // namespace corvane
