/*
 * Notes which processes run under given roots and trees, each with its start, and later ends those
 * that outlived a stop. A snapshot is taken first; endLeftovers then signals what is still there,
 * using waitForEnd between its steps. Both waits filter through stillThere, which compares starts
 * so that a reused number is passed over, and through a test for processes that have ended but
 * still show a start. The recorded map is not changed after construction, so its copies can be
 * used across waits.
 */
#include "CorvaneCore/Processes/ProcessSnapshot.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QFile>

#include <csignal>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds snapshotPollInterval{50};

// Ticks are preferred and the time is a fallback, so a start carries one of the two. With neither,
// the process could not be recognised later.
std::optional<ProcessSnapshot::Start> snapshotStartOf(qint32 pid, const ProcessInspecting& inspector) {
    if (const auto ticks = inspector.startTicks(pid)) return ProcessSnapshot::Start{.ticks = ticks};
    if (const auto time = inspector.startTime(pid)) return ProcessSnapshot::Start{.time = time};
    return std::nullopt;
}

// Those of `pids` that have not ended, in order.
QList<qint32> snapshotRunning(QList<qint32> pids, const ProcessSnapshot::Ended& ended) {
    pids.removeIf([&ended](qint32 pid) { return ended(pid); });
    return pids;
}

} // namespace

bool ProcessSnapshot::isZombie(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A file that cannot be opened answers false; a process that is gone is caught by stillThere
    // instead, as its start can no longer be read.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const auto status = SystemProcessInspector::status(stat.readAll());
    return status && status->state == 'Z';
}

ProcessSnapshot ProcessSnapshot::take(const QSet<qint32>& roots, const QSet<qint32>& trees,
                                      const ProcessInspecting& inspector, qint32 excluding) {
    if (roots.isEmpty() && trees.isEmpty()) return {};
    QSet<qint32> noted;
    try {
        for (const qint32 pid : inspector.descendantsOfAny(roots))
            noted.insert(pid);
        if (noted.contains(excluding)) {
            noted.remove(excluding);
            for (const qint32 pid : inspector.descendants(excluding))
                noted.remove(pid);
        }
        // The trees join after the excluded process's descendants are taken out, so a tree running
        // beneath it is noted all the same.
        noted.unite(trees);
        for (const qint32 pid : inspector.descendantsOfAny(trees))
            noted.insert(pid);
    } catch (const std::exception&) {
        qCInfo(Log::process,
               "the processes under Corvane could not be listed; only its own sessions' are noted");
        noted.unite(trees);
    }
    noted.subtract(roots);
    // Removed a second time because the trees may have brought it back.
    noted.remove(excluding);

    const QSet<qint32> services = CodexService::services(noted, inspector);
    if (!services.isEmpty()) {
        noted.subtract(services);
        try {
            for (const qint32 pid : inspector.descendantsOfAny(services))
                noted.remove(pid);
        } catch (const std::exception&) {
            // Their descendants cannot be told apart: none are left out.
        }
    }

    QMap<qint32, Start> recorded;
    // A process that ended since the listing has no readable start and drops out here.
    for (const qint32 pid : noted)
        if (const auto start = snapshotStartOf(pid, inspector)) recorded.insert(pid, *start);
    return ProcessSnapshot(std::move(recorded));
}

QList<qint32> ProcessSnapshot::stillThere(const QList<qint32>& pids,
                                          const ProcessInspecting& inspector) const {
    QList<qint32> there;
    for (const qint32 pid : pids) {
        const auto noted = m_processes.constFind(pid);
        if (noted == m_processes.constEnd()) continue;
        // Compares the same kind of start that was recorded. A process noted at tick 1000 whose
        // number now shows tick 9000 is another one, and one that is gone gives an empty value,
        // which differs too. The test of `time` keeps two empty values from counting as a match.
        const bool same = noted->ticks ? inspector.startTicks(pid) == noted->ticks
                                       : noted->time && inspector.startTime(pid) == noted->time;
        if (same) there.append(pid);
    }
    return there;
}

QCoro::Task<QList<qint32>>
ProcessSnapshot::waitForEnd(QList<qint32> pids, std::chrono::milliseconds within,
                            std::shared_ptr<const ProcessInspecting> inspector, Ended ended) const {
    const ProcessSnapshot self = *this;
    const auto deadline = std::chrono::steady_clock::now() + within;
    QList<qint32> remaining = snapshotRunning(self.stillThere(pids, *inspector), ended);
    while (!remaining.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        auto pausing = sleepFor(snapshotPollInterval);
        co_await std::move(pausing);
        // Narrows the previous list, so a process once seen to have ended is not looked at again.
        remaining = snapshotRunning(self.stillThere(remaining, *inspector), ended);
    }
    co_return remaining;
}

QCoro::Task<ProcessSnapshot::Ending>
ProcessSnapshot::endLeftovers(std::shared_ptr<const ProcessInspecting> inspector,
                              std::chrono::milliseconds grace, std::chrono::milliseconds killWait,
                              Signal signal, Ended ended) const {
    const ProcessSnapshot self = *this;
    const QList<qint32> running = snapshotRunning(self.stillThere(self.m_processes.keys(), *inspector), ended);
    if (running.isEmpty()) co_return Ending::nothing();
    for (const qint32 pid : running)
        signal(pid, SIGTERM);
    auto graceWait = self.waitForEnd(running, grace, inspector, ended);
    const QList<qint32> survivors = co_await std::move(graceWait);
    // Checked again right before the signal, because a survivor may have ended and its number been
    // reused.
    for (const qint32 pid : snapshotRunning(self.stillThere(survivors, *inspector), ended))
        signal(pid, SIGKILL);
    auto killWaiting = self.waitForEnd(survivors, killWait, inspector, ended);
    const QList<qint32> left = co_await std::move(killWaiting);
    // With 5 running, 2 survivors after the grace and 0 left, this gives 3 ended by SIGTERM, 2
    // killed and 0 left.
    co_return Ending{.found = int(running.size()),
                     .endedByTerm = int(running.size() - survivors.size()),
                     .killed = int(survivors.size() - left.size()),
                     .left = int(left.size())};
}

} // namespace corvane
