#include "CorvaneCore/Mirror/RemoteWatchLists.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <algorithm>

namespace corvane {

namespace watchlists {

constexpr std::chrono::seconds writeTimeout{20};
constexpr qint64 writeOutputLimit = 4096;
// The longest run of list lines one word of the writing script's printf carries (in characters).
constexpr qsizetype scriptWordRun = 1024;
constexpr std::array<RemoteWatchLists::List, 2> bothLists{RemoteWatchLists::List::dirs,
                                                          RemoteWatchLists::List::files};

} // namespace watchlists

using namespace watchlists;

QString toRaw(RemoteWatchLists::List list) {
    return list == RemoteWatchLists::List::dirs ? QStringLiteral("dirs") : QStringLiteral("files");
}

std::shared_ptr<RemoteWatchLists> RemoteWatchLists::make(Options options) {
    if (!options.clock) options.clock = std::shared_ptr<WallClock>(&SystemWallClock::shared(), [](WallClock*) {});
    return std::shared_ptr<RemoteWatchLists>(new RemoteWatchLists(std::move(options)));
}

RemoteWatchLists::RemoteWatchLists(Options options)
    : m_options(std::move(options))
    , m_firstGeneration(std::max<quint64>(
          1, m_options.firstGeneration.value_or(quint64(std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch()))))) {
    m_nextGeneration = m_firstGeneration;
}

RemoteWatchLists::~RemoteWatchLists() {
    // A loop asleep between passes wakes and ends.
    m_lifetime.cancel();
}

QString RemoteWatchLists::withoutTrailingSlash(const QString& path) {
    qsizetype length = path.size();
    while (length > 1 && path[length - 1] == u'/') --length;
    return path.left(length);
}

QStringList RemoteWatchLists::retainFolders(const QStringList& paths) {
    return change(List::dirs, paths, true);
}

QStringList RemoteWatchLists::retainFiles(const QStringList& paths) {
    return change(List::files, paths, true);
}

void RemoteWatchLists::releaseFolders(const QStringList& paths) {
    change(List::dirs, paths, false);
}

void RemoteWatchLists::releaseFiles(const QStringList& paths) {
    change(List::files, paths, false);
}

QStringList RemoteWatchLists::change(List list, const QStringList& paths, bool adding) {
    QStringList accepted;
    accepted.reserve(paths.size());
    for (const QString& path : paths) {
        QString normalized = withoutTrailingSlash(path);
        if (normalized.startsWith(u'/') && !breaksFraming(normalized)) accepted.append(std::move(normalized));
    }
    if (adding && accepted.size() < paths.size())
        qCInfo(Log::remote, "%lld paths a watch list cannot carry were left out",
               static_cast<long long>(paths.size() - accepted.size()));
    std::optional<QUuid> start;
    {
        std::lock_guard lock(m_lock);
        auto& table = counts(list);
        bool membershipChanged = false;
        for (const QString& path : accepted) {
            if (adding) {
                auto& count = table[path];
                if (count == 0) membershipChanged = true;
                ++count;
            } else {
                const auto found = table.find(path);
                if (found == table.end()) continue;
                if (*found >= 2) {
                    --*found;
                } else {
                    table.erase(found);
                    membershipChanged = true;
                }
            }
        }
        if (membershipChanged) {
            m_dirty.insert(list);
            start = scheduleWrite(false);
        }
    }
    startLoop(start);
    return adding ? accepted : QStringList();
}

void RemoteWatchLists::setSlow(const QString& folder, bool slow) {
    std::optional<QUuid> start;
    {
        std::lock_guard lock(m_lock);
        const bool changed = slow ? !m_slow.contains(folder) : m_slow.contains(folder);
        if (!changed) return;
        if (slow)
            m_slow.insert(folder);
        else
            m_slow.remove(folder);
        if (m_folderCounts.contains(folder)) {
            m_dirty.insert(List::dirs);
            start = scheduleWrite(false);
        }
    }
    startLoop(start);
}

bool RemoteWatchLists::isSlow(const QString& folder) const {
    std::lock_guard lock(m_lock);
    return m_slow.contains(folder);
}

bool RemoteWatchLists::isAuthoritative(const QString& folder, quint64 echoed) const {
    const QString normalized = withoutTrailingSlash(folder);
    std::lock_guard lock(m_lock);
    const auto found = m_addedIn.constFind(normalized);
    return found != m_addedIn.cend() && echoed >= *found;
}

void RemoteWatchLists::connected(std::shared_ptr<RemoteRunning> remote, const RemoteConnectReport& report) {
    connected(std::move(remote), report.runtimeFolder, report.isReady());
}

void RemoteWatchLists::connected(std::shared_ptr<RemoteRunning> remote, std::optional<QString> runtimeFolder,
                                 bool isReady) {
    std::optional<QUuid> start;
    {
        std::lock_guard lock(m_lock);
        ++m_session;
        m_behind.fill(0);
        m_lastEchoed.fill(std::nullopt);
        if (remote && runtimeFolder && isReady && runtimeFolder->startsWith(u'/')) {
            m_target = Target{std::move(remote), withoutTrailingSlash(*runtimeFolder), m_session};
            m_dirty.clear();
            for (List list : bothLists)
                if (m_written.contains(list) || !counts(list).isEmpty()) m_dirty.insert(list);
            start = scheduleWrite(true);
        } else {
            m_target.reset();
            qCCritical(Log::remote, "a machine's watch lists have no runtime folder there; its files are not watched");
        }
    }
    startLoop(start);
}

void RemoteWatchLists::disconnected() {
    std::lock_guard lock(m_lock);
    ++m_session;
    m_target.reset();
    m_writer.reset();
    m_lastEchoed.fill(std::nullopt);
}

void RemoteWatchLists::noteEchoed(quint64 dirs, quint64 files) {
    std::optional<QUuid> start;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [list, echoed] : {std::pair{List::dirs, dirs}, std::pair{List::files, files}}) {
            const auto index = static_cast<size_t>(list);
            m_lastEchoed[index] = echoed;
            const auto written = m_written.constFind(list);
            if (written == m_written.cend() || echoed >= written->generation) {
                m_behind[index] = 0;
                continue;
            }
            const qint64 behind = ++m_behind[index];
            if (behind >= 3 && !m_dirty.contains(list)) {
                qCInfo(Log::remote, "a machine's %s list was read as older than the one written; writing it again",
                       qUtf8Printable(toRaw(list)));
                m_behind[index] = 0;
                m_dirty.insert(list);
                if (const auto id = scheduleWrite(false)) start = id;
            }
        }
    }
    startLoop(start);
}

RemoteWatchLists::Generations RemoteWatchLists::generations(List list) const {
    std::lock_guard lock(m_lock);
    Generations result;
    result.echoed = m_lastEchoed[static_cast<size_t>(list)];
    if (const auto written = m_written.constFind(list); written != m_written.cend())
        result.written = written->generation;
    return result;
}

QSet<QString> RemoteWatchLists::folders() const {
    std::lock_guard lock(m_lock);
    return QSet<QString>(m_folderCounts.keyBegin(), m_folderCounts.keyEnd());
}

QSet<QString> RemoteWatchLists::files() const {
    std::lock_guard lock(m_lock);
    return QSet<QString>(m_fileCounts.keyBegin(), m_fileCounts.keyEnd());
}

std::optional<QUuid> RemoteWatchLists::scheduleWrite(bool restart) {
    if (!m_target || m_dirty.isEmpty()) return std::nullopt;
    if (m_writer && !restart) return std::nullopt;
    m_writer = QUuid::createUuid();
    return m_writer;
}

void RemoteWatchLists::startLoop(std::optional<QUuid> id) {
    if (!id) return;
    // The loop's sleeps and runs belong to the event loop's thread, whichever thread changed the lists.
    auto start = [weak = weak_from_this(), id = *id, options = m_options, token = m_lifetime.token()] {
        if (weak.expired() || token.isCancelled()) return;
        startDetached(writeLoop(weak, id, options, token));
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        QMetaObject::invokeMethod(application, std::move(start), Qt::QueuedConnection);
    else
        start();
}

QCoro::Task<void> RemoteWatchLists::writeLoop(std::weak_ptr<RemoteWatchLists> weak, QUuid id, Options options,
                                              CancellationToken token) {
    int attempt = 0;
    for (;;) {
        co_await options.clock->sleep(options.coalesce, token);
        Outcome outcome = Outcome::stop;
        {
            // Held for the pass only, so the lists can go while the loop sleeps.
            const auto self = weak.lock();
            if (!self || token.isCancelled()) co_return;
            const auto job = self->takeJob(id);
            if (!job) co_return;
            const bool succeeded = co_await write(*job);
            outcome = self->finishJob(id, *job, succeeded);
        }
        if (outcome == Outcome::stop) co_return;
        if (outcome == Outcome::goOn) {
            attempt = 0;
            continue;
        }
        const std::chrono::milliseconds delay =
            options.retryDelays.isEmpty()
                ? std::chrono::milliseconds(std::chrono::seconds(5))
                : options.retryDelays[std::min<qsizetype>(attempt, options.retryDelays.size() - 1)];
        ++attempt;
        co_await options.clock->sleep(delay, token);
        if (token.isCancelled()) co_return;
    }
}

std::optional<RemoteWatchLists::Job> RemoteWatchLists::takeJob(const QUuid& id) {
    std::lock_guard lock(m_lock);
    if (m_writer != id) return std::nullopt;
    if (!m_target || m_dirty.isEmpty()) {
        m_writer.reset();
        return std::nullopt;
    }
    Job job{m_target->session, m_target->remote, m_target->runtimeFolder, {}};
    for (List list : bothLists) {
        if (!m_dirty.contains(list)) continue;
        JobList entry{list, m_nextGeneration++, counts(list).keys(), {}};
        std::sort(entry.entries.begin(), entry.entries.end());
        if (list == List::files) {
            entry.lines = entry.entries;
        } else {
            entry.lines.reserve(entry.entries.size());
            for (const QString& folder : entry.entries)
                entry.lines.append(QString::number(m_slow.contains(folder) ? slowEvery : 1) + u' ' + folder);
        }
        job.lists.append(std::move(entry));
    }
    m_dirty.clear();
    return job;
}

RemoteWatchLists::Outcome RemoteWatchLists::finishJob(const QUuid& id, const Job& job, bool succeeded) {
    std::lock_guard lock(m_lock);
    if (m_writer != id) return Outcome::stop;
    if (job.session != m_session) return Outcome::goOn;
    if (!succeeded) {
        // The generations are spent; the next attempt writes the contents of then under new ones.
        for (const JobList& entry : job.lists) m_dirty.insert(entry.list);
        return Outcome::retry;
    }
    for (const JobList& entry : job.lists) {
        const QSet<QString> previous = m_written.value(entry.list).entries;
        const QSet<QString> entries(entry.entries.cbegin(), entry.entries.cend());
        m_written.insert(entry.list, Written{entry.generation, entries});
        m_behind[static_cast<size_t>(entry.list)] = 0;
        if (entry.list != List::dirs) continue;
        for (const QString& folder : entries)
            if (!previous.contains(folder)) m_addedIn.insert(folder, entry.generation);
        for (const QString& folder : previous)
            if (!entries.contains(folder)) m_addedIn.remove(folder);
    }
    return Outcome::goOn;
}

QCoro::Task<bool> RemoteWatchLists::write(Job job) {
    QList<ScriptList> lists;
    for (const JobList& entry : job.lists) lists.append(ScriptList{entry.list, entry.generation, entry.lines});
    const RemoteScript written = script(job.runtimeFolder, lists);
    RemoteRunResult result;
    try {
        result = co_await job.remote->run(written, writeTimeout, writeOutputLimit);
    } catch (const std::exception&) {
        // The text is made for the log: its private parts are marked.
        qCInfo(Log::remote, "a machine's watch lists were not written: %s",
               qUtf8Printable(RemoteError::logText(std::current_exception())));
        co_return false;
    }
    const QString answer = QString::fromUtf8(result.output);
    bool answered = result.exitStatus == 0;
    for (const JobList& entry : job.lists) {
        const QString line = QStringLiteral("wrote ") + toRaw(entry.list) + u' ' + QString::number(entry.generation) + u'\n';
        if (!answer.contains(line)) answered = false;
    }
    if (!answered)
        qCCritical(Log::remote, "a machine's watch lists could not be written (exit %d)", int(result.exitStatus));
    co_return answered;
}

RemoteScript RemoteWatchLists::script(const QString& runtimeFolder, const QList<ScriptList>& lists) {
    return script(runtimeFolder, lists, RemoteToken::make(QStringLiteral("CORVANE_")), RemoteToken::make(QString()));
}

RemoteScript RemoteWatchLists::script(const QString& runtimeFolder, const QList<ScriptList>& lists, QString startMark,
                                      const QString& token) {
    using RemoteQuoting::singleQuoted;
    const auto temporary = [&](List list) { return QStringLiteral("\"$vq_d\"/.") + toRaw(list) + u'.' + token + ".part"; };
    QStringList temporaries;
    for (const ScriptList& entry : lists) temporaries.append(temporary(entry.list));
    QStringList lines{
        QStringLiteral("vq_d=") + singleQuoted(runtimeFolder),
        QStringLiteral("[ -d \"$vq_d\" ] || { printf 'no runtime folder\\n'; exit 3; }"),
        QStringLiteral("trap 'rm -f ") + temporaries.join(u' ') + QStringLiteral("' EXIT"),
        QStringLiteral("trap 'rm -f ") + temporaries.join(u' ') + QStringLiteral("; exit 1' HUP INT TERM PIPE"),
    };
    for (const ScriptList& entry : lists) {
        // Runs of lines as quoted words, each run joined by the line feeds printf would have put between its lines:
        // the same bytes, and the shell parses a few words in place of thousands. A run stays within what a shell's
        // output buffer takes at once, since a longer word is formatted twice (once to measure it).
        QStringList words;
        QString run = QString::number(entry.generation);
        for (const QString& line : entry.lines) {
            if (run.size() + 1 + line.size() > scriptWordRun) {
                words.append(singleQuoted(run));
                run = line;
            } else {
                run += u'\n' + line;
            }
        }
        words.append(singleQuoted(run));
        lines.append(QStringLiteral("printf '%s\\n' ") + words.join(u' ') + QStringLiteral(" > ") + temporary(entry.list)
                     + QStringLiteral(" || exit 1"));
        lines.append(QStringLiteral("mv -f ") + temporary(entry.list) + QStringLiteral(" \"$vq_d\"/") + toRaw(entry.list)
                     + QStringLiteral(" || exit 1"));
        lines.append(QStringLiteral("printf 'wrote %s %s\\n' ") + toRaw(entry.list) + u' '
                     + QString::number(entry.generation));
    }
    // Every temporary file is renamed by now: the exit trap would only start rm for nothing.
    lines.append(QStringLiteral("trap - EXIT"));
    return RemoteScript{std::move(startMark), lines.join(u'\n')};
}

} // namespace corvane
