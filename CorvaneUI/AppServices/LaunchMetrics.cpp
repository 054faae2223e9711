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
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields[19].toULongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0) return std::nullopt;
    return double(ticks) / double(perSecond);
}

} // namespace

std::optional<double> elapsedSinceProcessStart() {
    const std::optional<double> start = startSecondsAfterBoot();
    timespec now{};
    if (!start || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double elapsed = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - *start;
    if (elapsed < 0) return std::nullopt;
    return elapsed;
}

void recordBrowserReady() {
    if (recorded) return;
    recorded = true;
    if (const std::optional<double> elapsed = elapsedSinceProcessStart())
        qCInfo(Log::ui, "launch: browser ready %.*f ms after process start", 0, std::round(*elapsed * 1000));
    else
        qCInfo(Log::ui, "launch: browser ready, but the process start time could not be read");
}

void detail::forgetRecordingForTests() {
    recorded = false;
}

} // namespace corvane::LaunchMetrics
