#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include "CorvaneCore/Platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace corvane {

namespace {

// Processes that may be in the cache without being seen by the current scan before it is pruned.
constexpr int cacheSlack = 64;
// /proc/<pid>/cmdline of a process with a huge argument vector is cut here.
constexpr qsizetype largestCommandLine = 4 * 1024 * 1024;

QByteArray procPath(qint32 pid, const char* leaf) {
    return "/proc/" + QByteArray::number(pid) + '/' + leaf;
}

// Reads a small /proc file in full with plain system calls (QFile trusts the reported size, which is 0).
std::optional<QByteArray> readProcFile(const QByteArray& path, qsizetype limit) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.append(buffer, std::min<qsizetype>(count, limit - bytes.size()));
    }
    ::close(fd);
    return bytes;
}

std::optional<QByteArray> readLink(const QByteArray& path) {
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t count = ::readlink(path.constData(), target.data(), target.size());
    if (count <= 0) return std::nullopt;
    target.truncate(count);
    return target;
}

// The pids of /proc in directory order; throws when /proc cannot be listed.
QList<qint32> livePIDs() {
    DIR* directory = ::opendir("/proc");
    if (!directory) throw SystemError::fromErrno(QStringLiteral("opendir"), QStringLiteral("/proc"));
    QList<qint32> pids;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        bool ok = false;
        const qint32 pid = QByteArray(entry->d_name).toInt(&ok);
        if (ok && pid > 0) pids.append(pid);
    }
    const int failure = errno;
    ::closedir(directory);
    if (failure != 0) throw SystemError(QStringLiteral("readdir"), QStringLiteral("/proc"), failure);
    return pids;
}

std::optional<SystemProcessInspector::Status> readStatus(qint32 pid) {
    const auto line = readProcFile(procPath(pid, "stat"), 4096);
    if (!line) return std::nullopt;
    return SystemProcessInspector::status(*line);
}

// Seconds since 1970 at which the computer booted, from /proc/stat.
std::optional<double> bootTime() {
    const auto contents = readProcFile("/proc/stat", 1 << 20);
    if (!contents) return std::nullopt;
    for (const QByteArray& line : contents->split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok) return double(seconds);
        }
    }
    return std::nullopt;
}

// A zombie has no start time worth reporting.
std::optional<Date> processStartDate(const SystemProcessInspector::Status& status) {
    if (status.state == 'Z') return std::nullopt;
    static const std::optional<double> booted = bootTime();
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!booted || ticksPerSecond <= 0) return std::nullopt;
    return Date::fromUnix(*booted + double(status.startTicks) / double(ticksPerSecond));
}

QString withoutDeletedMark(QByteArray path) {
    // A program whose file was replaced or removed since it started still runs under its old name.
    static const QByteArray deleted = " (deleted)";
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return QString::fromUtf8(path);
}

// Whether the process runs as this account. /proc/<pid> is its effective user's even where the process may not
// be dumped, which gives its other entries to root.
bool isThisAccounts(qint32 pid) {
    struct stat info {};
    return ::stat(("/proc/" + QByteArray::number(pid)).constData(), &info) == 0 && info.st_uid == ::geteuid();
}

// The path of the program a process runs: the link /proc/<pid>/exe, or, when the link is gone (a
// kernel thread or a process about to end) or unreadable, its first argument when that is absolute.
std::optional<QString> executablePath(qint32 pid) {
    if (const auto link = readLink(procPath(pid, "exe"))) return withoutDeletedMark(*link);
    const auto commandLine = readProcFile(procPath(pid, "cmdline"), largestCommandLine);
    if (!commandLine) return std::nullopt;
    const QStringList words = SystemProcessInspector::argumentsInCommandLine(*commandLine);
    if (!words.isEmpty() && words.first().startsWith(u'/')) return words.first();
    return std::nullopt;
}

} // namespace

// Remembers each process's executable path with the identity under which it was looked up.
class SystemProcessInspector::ExecutablePaths {
public:
    struct Identity {
        quint64 startTicks = 0;
        QByteArray command;
        bool operator==(const Identity&) const = default;
    };

    int beginSweep() {
        std::lock_guard guard(m_lock);
        m_asked = 0;
        return ++m_sweeps;
    }

    std::optional<QString> confirmed(qint32 pid, const Identity& identity, int sweep) {
        std::lock_guard guard(m_lock);
        const auto found = m_kept.find(pid);
        if (found == m_kept.end() || !(found->identity == identity)) return std::nullopt;
        found->sweep = sweep;
        ++m_asked;
        return found->path;
    }

    void store(qint32 pid, const Identity& identity, const QString& path, int sweep) {
        std::lock_guard guard(m_lock);
        m_kept.insert(pid, Kept{identity, path, sweep});
        ++m_asked;
    }

    void forget(qint32 pid) {
        std::lock_guard guard(m_lock);
        m_kept.remove(pid);
    }

    void endSweep(int sweep) {
        std::lock_guard guard(m_lock);
        if (m_asked + cacheSlack >= m_kept.size()) return;
        m_kept.removeIf([sweep](const auto& entry) { return entry.value().sweep != sweep; });
    }

private:
    struct Kept {
        Identity identity;
        QString path;
        int sweep = 0;
    };
    std::mutex m_lock;
    QHash<qint32, Kept> m_kept;
    int m_sweeps = 0;
    qsizetype m_asked = 0;
};

SystemProcessInspector::SystemProcessInspector()
    : m_paths(std::make_shared<ExecutablePaths>()) {}

std::optional<SystemProcessInspector::Status> SystemProcessInspector::status(const QByteArray& line) {
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ")".
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state); field 22 (start time) is fields[19].
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    Status status;
    status.command = line.mid(open + 1, close - open - 1);
    status.state = fields[0].at(0);
    bool parentOK = false;
    bool ticksOK = false;
    status.parent = fields[1].toInt(&parentOK);
    status.startTicks = fields[19].toULongLong(&ticksOK);
    if (!parentOK || !ticksOK) return std::nullopt;
    status.group = fields[2].toInt();
    status.terminalGroup = fields[5].toInt();
    // fields[49] is field 52 (exit_code), which only an ended process has filled in.
    if (status.state == 'Z' && fields.size() >= 50) {
        bool codeOK = false;
        const int code = fields[49].toInt(&codeOK);
        if (codeOK) status.waitStatus = code;
    }
    return status;
}

QStringList SystemProcessInspector::argumentsInCommandLine(const QByteArray& commandLine) {
    QStringList words;
    qsizetype start = 0;
    while (start < commandLine.size()) {
        qsizetype end = commandLine.indexOf('\0', start);
        if (end < 0) end = commandLine.size();
        words.append(QString::fromUtf8(commandLine.constData() + start, end - start));
        start = end + 1;
    }
    return words;
}

bool SystemProcessInspector::nameMatches(const QString& path, const QSet<QString>& names) {
    if (names.isEmpty()) return false;
    for (const QStringView component : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (names.contains(component.toString())) return true;
    }
    return false;
}

QList<RunningProcess> SystemProcessInspector::processes(const QSet<QString>& named) const {
    if (named.isEmpty()) return {};
    const QList<qint32> pids = livePIDs();
    const int sweep = m_paths->beginSweep();
    QList<RunningProcess> found;
    for (const qint32 pid : pids) {
        const auto status = readStatus(pid);
        std::optional<QString> path;
        if (status) {
            const ExecutablePaths::Identity identity{status->startTicks, status->command};
            path = m_paths->confirmed(pid, identity, sweep);
            if (!path) {
                path = executablePath(pid);
                if (path)
                    m_paths->store(pid, identity, *path, sweep);
                else
                    m_paths->forget(pid);
            }
        } else {
            path = executablePath(pid);
        }
        if (!path || !nameMatches(*path, named) || !isThisAccounts(pid)) continue;
        RunningProcess process;
        process.pid = pid;
        process.executablePath = *path;
        process.workingDirectory = workingDirectory(pid);
        // Identity, parent and start come from the one reading, so they describe the same process.
        if (status) {
            process.parentPID = status->parent;
            process.startTicks = status->startTicks;
            process.startedAt = processStartDate(*status);
        }
        found.append(process);
    }
    m_paths->endSweep(sweep);
    return found;
}

QList<qint32> SystemProcessInspector::descendantsOfAny(const QSet<qint32>& roots) const {
    if (roots.isEmpty()) return {};
    QHash<qint32, QList<qint32>> children;
    for (const qint32 pid : livePIDs()) {
        const auto status = readStatus(pid);
        if (status && status->parent != pid) children[status->parent].append(pid);
    }
    std::deque<qint32> queue;
    for (const qint32 root : roots) {
        const auto found = children.constFind(root);
        if (found != children.constEnd()) queue.insert(queue.end(), found->begin(), found->end());
    }
    QList<qint32> result;
    QSet<qint32> seen;
    while (!queue.empty()) {
        const qint32 pid = queue.front();
        queue.pop_front();
        if (seen.contains(pid)) continue;
        seen.insert(pid);
        result.append(pid);
        const auto found = children.constFind(pid);
        if (found != children.constEnd()) queue.insert(queue.end(), found->begin(), found->end());
    }
    return result;
}

namespace {

// The regular files a process holds open, in descriptor order. A process that is gone holds none;
// any other failure to list its descriptors is thrown when `reportFailures` is set.
QStringList openRegularFiles(qint32 pid, bool reportFailures) {
    const QByteArray folder = procPath(pid, "fd");
    DIR* directory = ::opendir(folder.constData());
    if (!directory) {
        if (errno == ENOENT || errno == ESRCH || !reportFailures) return {};
        throw SystemError::fromErrno(QStringLiteral("opendir"), QString::fromUtf8(folder));
    }
    QList<std::pair<int, QString>> files;
    while (const dirent* entry = ::readdir(directory)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok) continue;
        const QByteArray link = folder + '/' + entry->d_name;
        struct stat info {};
        if (::stat(link.constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (const auto target = readLink(link); target && target->startsWith('/'))
            files.append({fd, withoutDeletedMark(*target)});
    }
    ::closedir(directory);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList paths;
    for (const auto& file : files)
        paths.append(file.second);
    return paths;
}

} // namespace

QStringList SystemProcessInspector::openFiles(qint32 pid, bool includingDescendants) const {
    QStringList files = openRegularFiles(pid, true);
    if (includingDescendants) {
        for (const qint32 descendant : descendants(pid))
            files.append(openRegularFiles(descendant, false));
    }
    files.removeDuplicates();
    return files;
}

std::optional<Date> SystemProcessInspector::startTime(qint32 pid) const {
    const auto status = readStatus(pid);
    if (!status) return std::nullopt;
    return processStartDate(*status);
}

std::optional<qint32> SystemProcessInspector::parent(qint32 pid) const {
    const auto status = readStatus(pid);
    if (!status || status->parent == 0) return std::nullopt;
    return status->parent;
}

std::optional<quint64> SystemProcessInspector::startTicks(qint32 pid) const {
    const auto status = readStatus(pid);
    if (!status) return std::nullopt;
    return status->startTicks;
}

std::optional<qint32> SystemProcessInspector::heldJob(qint32 holder) const {
    const auto isJob = [holder](qint32 pid, const std::optional<Status>& status) {
        return status && status->parent == holder && status->group == pid && status->state != 'Z';
    };
    // While the job has the terminal, the holder's own line names it.
    const auto held = readStatus(holder);
    if (!held || held->state == 'Z') return std::nullopt;
    if (const qint32 foreground = held->terminalGroup; foreground > 0 && foreground != holder &&
                                                        isJob(foreground, readStatus(foreground)))
        return foreground;
    // A job that runs jobs of its own (a shell) has given the terminal to one of them.
    try {
        for (const qint32 pid : livePIDs())
            if (pid != holder && isJob(pid, readStatus(pid))) return pid;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<int> SystemProcessInspector::unreapedWaitStatus(qint32 pid, quint64 startTicks) const {
    // A zombie keeps its pid until reaped, so the start ticks still tell whether it is the process meant.
    const auto status = readStatus(pid);
    if (!status || status->startTicks != startTicks) return std::nullopt;
    return status->waitStatus;
}

std::optional<QStringList> SystemProcessInspector::arguments(qint32 pid) const {
    const auto status = readStatus(pid);
    if (status && status->state == 'Z') return std::nullopt;
    const auto commandLine = readProcFile(procPath(pid, "cmdline"), largestCommandLine);
    if (!commandLine) return std::nullopt;
    return argumentsInCommandLine(*commandLine);
}

std::optional<QString> SystemProcessInspector::workingDirectory(qint32 pid) {
    const auto link = readLink(procPath(pid, "cwd"));
    if (!link || !link->startsWith('/')) return std::nullopt;
    return withoutDeletedMark(*link);
}

} // namespace corvane
