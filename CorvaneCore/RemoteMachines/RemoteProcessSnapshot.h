#pragma once

#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteWatchTables.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace corvane {

// Another computer's processes as its watch loop last reported them. Every answer comes from the last
// stored tables, and the snapshot refuses to answer once they are stale: four whole tick intervals
// without a new reading, or four incomplete ticks since it was stored.
class RemoteProcessSnapshot final : public ProcessInspecting {
public:
    // An instant of a monotonic clock that keeps counting while this computer sleeps.
    using Instant = std::chrono::nanoseconds;
    using Clock = std::function<Instant()>;

    struct Reading {
        RemoteWatchTables tables;
        Instant at{};
        // Positive.
        std::chrono::nanoseconds interval{};
        qint64 incompleteSince = 0;
    };

    // How the computer counts process starts.
    struct StartClock {
        enum class Kind { unknown, ticks, wallClock };
        Kind kind = Kind::unknown;
        // With `ticks`: the boot time in whole seconds since 1970 and the clock ticks per second.
        qint64 bootTime = 0;
        qint64 ticksPerSecond = 0;

        static StartClock ticks(qint64 bootTime, qint64 ticksPerSecond) { return {Kind::ticks, bootTime, ticksPerSecond}; }
        static StartClock wallClock() { return {Kind::wallClock, 0, 0}; }
        bool operator==(const StartClock&) const = default;
    };

    // CLOCK_BOOTTIME, so that tables stored before this computer slept are stale after it wakes.
    static Instant bootClock();

    explicit RemoteProcessSnapshot(Clock now = &bootClock);

    // The tables while they still answer.
    std::optional<RemoteWatchTables> current() const;
    StartClock startClock() const;

    // Written by the mirror.
    void setStartClock(StartClock clock);
    // A tick whose process sections all came in complete.
    void store(RemoteWatchTables tables, std::chrono::nanoseconds interval);
    // A tick in which a process section came in incomplete.
    void noteIncompleteTick();
    // The mirror deleted its data.
    void clear();

    QList<RunningProcess> processes(const QSet<QString>& named) const override;
    QStringList openFiles(qint32 pid, bool includingDescendants) const override;
    QList<qint32> descendants(qint32 pid) const override;
    QList<qint32> descendantsOfAny(const QSet<qint32>& pids) const override;
    std::optional<Date> startTime(qint32 pid) const override;
    std::optional<qint32> parent(qint32 pid) const override;
    std::optional<quint64> startTicks(qint32 pid) const override;
    std::optional<QStringList> arguments(qint32 pid) const override;
    bool isAnswering() const override;

    static std::optional<QString> firstArgument(const RemoteAgent& agent);
    // The executable path and the first argument, leaving out the absent ones.
    static QStringList paths(const RemoteAgent& agent);
    // Each agent's pid and the ancestors below the farthest root on its chain, in ascending agent order,
    // each pid once and no root.
    static QList<qint32> descendants(const QList<qint32>& roots, const RemoteWatchTables& tables);
    static std::optional<Date> startTime(const RemoteAgent& agent, const StartClock& clock);

    static RemoteError staleError();

private:
    std::optional<RemoteWatchTables> currentLocked() const;
    RemoteWatchTables currentOrThrow() const;

    Clock m_now;
    mutable std::mutex m_lock;
    std::optional<Reading> m_reading;
    StartClock m_startClock;
};

} // namespace corvane
