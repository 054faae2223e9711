#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Processes/RunningProcess.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Reads one computer's process table. The operations are synchronous and may take the time of a
// process-table scan: keep callers off latency-sensitive threads. The first four throw (an exception
// derived from std::exception) when the table cannot be read; the others never throw.
class ProcessInspecting {
public:
    virtual ~ProcessInspecting();

    // The running processes of the account the table is read as whose program bears one of the names; another
    // account's processes cannot hold its files or sessions, so they are left out.
    virtual QList<RunningProcess> processes(const QSet<QString>& named) const = 0;
    // The regular files the process has open, and with the flag those of all its descendants too.
    virtual QStringList openFiles(qint32 pid, bool includingDescendants) const = 0;
    // As `descendants(ofAny:)` for one process.
    virtual QList<qint32> descendants(qint32 pid) const;
    // Every descendant of any of the processes, each once, breadth first, without the given processes
    // themselves unless one descends from another.
    virtual QList<qint32> descendantsOfAny(const QSet<qint32>& pids) const = 0;

    // When the process started; none when it is gone or unreadable. With the pid it tells a process
    // from a later one that reuses the number.
    virtual std::optional<Date> startTime(qint32 pid) const = 0;
    // None unless the inspector supplies it.
    virtual std::optional<qint32> parent(qint32 pid) const;
    // The start stamp in the inspected computer's clock ticks, for the same purpose as startTime.
    // None unless the inspector supplies it.
    virtual std::optional<quint64> startTicks(qint32 pid) const;
    // The argument vector; none unless the inspector supplies it.
    virtual std::optional<QStringList> arguments(qint32 pid) const;
    // False when the answers come from a copy of another computer's table that is stale.
    virtual bool isAnswering() const;

protected:
    ProcessInspecting() = default;
    ProcessInspecting(const ProcessInspecting&) = default;
    ProcessInspecting& operator=(const ProcessInspecting&) = default;
};

} // namespace corvane
