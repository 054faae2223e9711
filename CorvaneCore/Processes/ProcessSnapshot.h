#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QList>
#include <QMap>
#include <QSet>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The processes under the program noted before a stop-everything, each with its start, so that what
// outlived the stop can be ended afterwards without ever signalling a process that reused a number.
class ProcessSnapshot {
public:
    // How a process is told from a later one with its number: start ticks where the inspector gives
    // them, else the start time.
    struct Start {
        std::optional<quint64> ticks;
        std::optional<Date> time;
        bool operator==(const Start&) const = default;
    };

    // The counts of one ending; `found` is the sum of the other three.
    struct Ending {
        int found = 0;
        int endedByTerm = 0;
        int killed = 0;
        int left = 0;
        static Ending nothing() { return {}; }
        bool operator==(const Ending&) const = default;
    };

    // Sends a signal to a process number.
    using Signal = std::function<void(qint32 pid, int signal)>;
    // Whether a process number, still showing its start, has ended all the same (a zombie).
    using Ended = std::function<bool(qint32 pid)>;

    // Whether this computer's process is a zombie: it has ended and only its parent has yet to collect it.
    static bool isZombie(qint32 pid);

    ProcessSnapshot() = default;
    explicit ProcessSnapshot(QMap<qint32, Start> processes)
        : m_processes(std::move(processes)) {}

    // Notes the descendants of `roots` (not the roots), the `trees` with their descendants, never
    // `excluding` (nor, when it descends from a root, its own descendants) and never Codex's shared
    // service with its descendants. Only processes whose start can be read are noted. Never fails.
    static ProcessSnapshot take(const QSet<qint32>& roots, const QSet<qint32>& trees,
                                const ProcessInspecting& inspector, qint32 excluding);

    const QMap<qint32, Start>& processes() const { return m_processes; }

    // Those of `pids`, in order, that are still the noted process.
    QList<qint32> stillThere(const QList<qint32>& pids, const ProcessInspecting& inspector) const;
    // Polls every 50 ms until none of `pids` is still there and running (`ended` tells a zombie) or
    // `within` has passed; answers those left. The waits work on a copy of the snapshot: it may go while
    // they sleep.
    QCoro::Task<QList<qint32>> waitForEnd(QList<qint32> pids, std::chrono::milliseconds within,
                                          std::shared_ptr<const ProcessInspecting> inspector,
                                          Ended ended = isZombie) const;
    // SIGTERM to every noted process still there and running, then after `grace` SIGKILL to the
    // survivors, then after `killWait` counts what is left. A zombie counts as ended.
    QCoro::Task<Ending> endLeftovers(std::shared_ptr<const ProcessInspecting> inspector,
                                     std::chrono::milliseconds grace, std::chrono::milliseconds killWait,
                                     Signal signal, Ended ended = isZombie) const;

    bool operator==(const ProcessSnapshot&) const = default;

private:
    QMap<qint32, Start> m_processes;
};

} // namespace corvane
