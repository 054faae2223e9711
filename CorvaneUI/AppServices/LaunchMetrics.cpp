/*
 * Measures launch time by subtracting two readings of seconds since boot: a start, either marked
 * by the program or computed from the process's own stat entry, and the present. A reading that
 * fails gives no value instead of a wrong one, and the log line then says so.
 */
#include "CorvaneUI/AppServices/LaunchMetrics.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QByteArray>

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::LaunchMetrics {

namespace {

bool recorded = false;
std::optional<double> markedStart;

std::optional<double> secondsAfterBoot() {
    timespec now{};
    // This clock goes on counting while the machine is suspended, as the start time in the stat
    // entry does, so the two can be subtracted.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Field 22 of /proc/self/stat: the start in clock ticks after boot. The command name (field 2) may hold
// spaces and parentheses, so the fields are counted after its last ")".
std::optional<double> startSecondsAfterBoot() {
    const int descriptor = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    char buffer[1024];
    const ssize_t length = ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    if (length <= 0) return std::nullopt;
    const QByteArray stat(buffer, int(length));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    // After ")" come field 3 (state) onwards; field 22 is the twentieth of them.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Index 0 is field 3, so field 22 stands at index 19 and at least 20 entries are needed.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields[19].toULongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0) return std::nullopt;
    // With 100 ticks a second, 12345 ticks are 123.45 s after boot.
    return double(ticks) / double(perSecond);
}

} // namespace

std::optional<double> elapsedSinceProcessStart() {
    const std::optional<double> start = startSecondsAfterBoot();
    const std::optional<double> now = secondsAfterBoot();
    if (!start || !now || *now < *start) return std::nullopt;
    return *now - *start;
}

void markStart() {
    // A failed clock reading leaves the mark empty, and elapsedSinceStart() then falls back to the
    // process's start.
    markedStart = secondsAfterBoot();
}

std::optional<double> elapsedSinceStart() {
    if (!markedStart) return elapsedSinceProcessStart();
    const std::optional<double> now = secondsAfterBoot();
    if (!now || *now < *markedStart) return std::nullopt;
    return *now - *markedStart;
}

void recordBrowserReady() {
    if (recorded) return;
    // Set before the time is read, so a failed reading uses up the one log line too.
    recorded = true;
    if (const std::optional<double> elapsed = elapsedSinceStart())
        qCInfo(Log::ui, "launch: browser ready %.*f ms after start", 0, std::round(*elapsed * 1000));
    else
        qCInfo(Log::ui, "launch: browser ready, but the start time could not be read");
}

void detail::forgetRecordingForTests() {
    recorded = false;
}

} // namespace corvane::LaunchMetrics
