#pragma once

#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

namespace corvane {

// The process table of this computer, read from /proc. Nothing is started. A process's identity is its
// pid with its start time in clock ticks (field 22 of /proc/<pid>/stat). Copies share one cache of
// executable paths, so repeated scans resolve the path of a process only once.
class SystemProcessInspector final : public ProcessInspecting {
public:
    SystemProcessInspector();

    // This account's processes only: another's cannot hold its files or sessions. Throws SystemError when /proc
    // cannot be listed.
    QList<RunningProcess> processes(const QSet<QString>& named) const override;
    QStringList openFiles(qint32 pid, bool includingDescendants) const override;
    QList<qint32> descendantsOfAny(const QSet<qint32>& pids) const override;

    std::optional<Date> startTime(qint32 pid) const override;
    std::optional<qint32> parent(qint32 pid) const override;
    std::optional<quint64> startTicks(qint32 pid) const override;
    std::optional<QStringList> arguments(qint32 pid) const override;
    bool isAnswering() const override { return true; }

    // How a process that ended and is not yet reaped by its parent ended, as waitpid(2) would tell its
    // parent; none once it is reaped, while it runs, or when `pid` is not the process started at `startTicks`.
    std::optional<int> unreapedWaitStatus(qint32 pid, quint64 startTicks) const;

    // The job a pane's holder runs for it: the holder's child that leads a process group of its own. None while
    // the holder has started none, or once it has ended.
    std::optional<qint32> heldJob(qint32 holder) const;

    // The current folder of a process; none when it cannot be read.
    static std::optional<QString> workingDirectory(qint32 pid);
    // Splits the bytes of /proc/<pid>/cmdline into the argument vector (NUL-terminated words; a last
    // word without its NUL counts too).
    static QStringList argumentsInCommandLine(const QByteArray& commandLine);
    // Whether a non-empty component of `path` between "/" characters equals one of `names`, byte for
    // byte. A bare program name is a path of one component.
    static bool nameMatches(const QString& path, const QSet<QString>& names);

    // What /proc/<pid>/stat says about a process. Public so that the parsing can be tested.
    struct Status {
        QByteArray command; // the short name between the parentheses
        char state = '?';
        qint32 parent = 0;
        qint32 group = 0;
        // The foreground process group of its controlling terminal; 0 or less without one.
        qint32 terminalGroup = 0;
        quint64 startTicks = 0;
        // A zombie's wait status (field 52); none for a running process or an older kernel.
        std::optional<int> waitStatus;
    };
    static std::optional<Status> status(const QByteArray& statLine);

    class ExecutablePaths;

private:
    std::shared_ptr<ExecutablePaths> m_paths;
};

} // namespace corvane
