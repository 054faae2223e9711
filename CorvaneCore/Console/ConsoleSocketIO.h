#pragma once

// Bounded waits, reads and writes on the non-blocking descriptor of one console connection. Each call
// blocks its thread until its deadline at most, so callers run them on worker threads, never on the
// main thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The monotonic clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), so that a
// connection's deadline cannot stretch across a suspend.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

namespace ConsoleSocketIO {

using Deadline = BootClock::time_point;

// Poll event bits.
inline constexpr short readable = 0x001;
inline constexpr short writable = 0x004;
// Bytes taken by one read.
inline constexpr std::size_t readChunk = 8192;

// The poll time-out for what remains: whole milliseconds plus one, so that a poll never ends before
// the deadline; clamped to the signed 32-bit range.
int pollTimeout(BootClock::duration remaining);

// True once the descriptor reports one of `events` (or an error or hang-up, which the next read or
// write finds); false at the deadline or on a poll error.
bool wait(short events, int fd, Deadline deadline);

// One message: a header line of at most `headerLimit` bytes whose JSON object has an integer "bytes"
// of 0 to the payload limit, its line feed, and that many bytes. Bytes after it are dropped. None when
// time runs out, the peer ends early, a read fails, or the header is too long or unreadable.
std::optional<std::string> readMessage(int fd, std::size_t headerLimit, Deadline deadline);

// Writes every byte, waiting for room until the deadline; a write the socket takes at once is made even
// after it. Never raises SIGPIPE.
bool writeAll(std::string_view bytes, int fd, Deadline deadline);

// Equal bytes, in a time that does not depend on where two texts of one length differ.
bool same(std::string_view a, std::string_view b);

} // namespace ConsoleSocketIO

} // namespace corvane
