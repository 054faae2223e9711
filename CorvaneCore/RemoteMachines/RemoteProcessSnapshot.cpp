#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace corvane {

namespace {

QList<qint32> snapshotSortedPids(const RemoteWatchTables& tables) {
    QList<qint32> pids = tables.agents.keys();
    std::sort(pids.begin(), pids.end());
    return pids;
}

QStringList snapshotWords(const QString& text) {
    return text.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

RemoteProcessSnapshot::Instant RemoteProcessSnapshot::bootClock() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

RemoteProcessSnapshot::RemoteProcessSnapshot(Clock now) : m_now(std::move(now)) {}

RemoteError RemoteProcessSnapshot::staleError() {
    return RemoteError::unreachable(QStringLiteral("the computer has not answered completely for more than three ticks"));
}

std::optional<RemoteWatchTables> RemoteProcessSnapshot::currentLocked() const {
    if (!m_reading) return std::nullopt;
    const auto elapsed = m_now() - m_reading->at;
    const double q = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(m_reading->interval);
    // Truncated toward zero: a clock that went back counts as no interval passed.
    const double k = std::trunc(q);
    if (std::max(k, double(m_reading->incompleteSince)) <= 3.0) return m_reading->tables;
    return std::nullopt;
}

std::optional<RemoteWatchTables> RemoteProcessSnapshot::current() const {
    const std::lock_guard guard(m_lock);
    return currentLocked();
}

RemoteWatchTables RemoteProcessSnapshot::currentOrThrow() const {
    auto tables = current();
    if (!tables) throw staleError();
    return std::move(*tables);
}

RemoteProcessSnapshot::StartClock RemoteProcessSnapshot::startClock() const {
    const std::lock_guard guard(m_lock);
    return m_startClock;
}

void RemoteProcessSnapshot::setStartClock(StartClock clock) {
    const std::lock_guard guard(m_lock);
    m_startClock = clock;
}

void RemoteProcessSnapshot::store(RemoteWatchTables tables, std::chrono::nanoseconds interval) {
    const std::lock_guard guard(m_lock);
    m_reading = Reading{std::move(tables), m_now(), interval, 0};
}

void RemoteProcessSnapshot::noteIncompleteTick() {
    const std::lock_guard guard(m_lock);
    if (m_reading) ++m_reading->incompleteSince;
}

void RemoteProcessSnapshot::clear() {
    const std::lock_guard guard(m_lock);
    m_reading.reset();
}

std::optional<QString> RemoteProcessSnapshot::firstArgument(const RemoteAgent& agent) {
    if (!agent.arguments) return std::nullopt;
    const auto words = snapshotWords(*agent.arguments);
    if (words.isEmpty()) return std::nullopt;
    return words.first();
}

QStringList RemoteProcessSnapshot::paths(const RemoteAgent& agent) {
    QStringList result;
    if (const auto path = agent.executablePath()) result.append(*path);
    if (const auto first = firstArgument(agent)) result.append(*first);
    return result;
}

std::optional<Date> RemoteProcessSnapshot::startTime(const RemoteAgent& agent, const StartClock& clock) {
    if (!agent.startTicks) return agent.startedAt;
    if (clock.kind == StartClock::Kind::ticks && clock.ticksPerSecond > 0) {
        const double seconds = double(clock.bootTime) + double(*agent.startTicks) / double(quint64(clock.ticksPerSecond));
        return Date::fromUnix(seconds);
    }
    return std::nullopt;
}

QList<qint32> RemoteProcessSnapshot::descendants(const QList<qint32>& roots, const RemoteWatchTables& tables) {
    const QSet<qint32> rootSet(roots.cbegin(), roots.cend());
    QSet<qint32> seen = rootSet;
    QList<qint32> result;
    for (const qint32 pid : snapshotSortedPids(tables)) {
        const auto& ancestors = tables.agents.value(pid).ancestors;
        qsizetype matched = -1;
        for (qsizetype i = ancestors.size() - 1; i >= 0; --i) {
            if (rootSet.contains(ancestors[i])) {
                matched = i;
                break;
            }
        }
        if (matched < 0) continue;
        QList<qint32> chain{pid};
        for (qsizetype i = matched - 1; i >= 0; --i) chain.append(ancestors[i]);
        for (const qint32 member : chain) {
            if (seen.contains(member)) continue;
            seen.insert(member);
            result.append(member);
        }
    }
    return result;
}

QList<RunningProcess> RemoteProcessSnapshot::processes(const QSet<QString>& named) const {
    const RemoteWatchTables tables = currentOrThrow();
    const StartClock clock = startClock();
    QList<RunningProcess> result;
    for (const qint32 pid : snapshotSortedPids(tables)) {
        const RemoteAgent& agent = *tables.agents.constFind(pid);
        const QStringList candidates = paths(agent);
        if (std::none_of(candidates.cbegin(), candidates.cend(),
                         [&](const QString& path) { return SystemProcessInspector::nameMatches(path, named); }))
            continue;
        result.append(RunningProcess{.pid = agent.pid,
                                     .parentPID = agent.parent,
                                     .executablePath = agent.executablePath(),
                                     .workingDirectory = agent.workingDirectory,
                                     .startedAt = startTime(agent, clock),
                                     .startTicks = agent.startTicks});
    }
    return result;
}

QStringList RemoteProcessSnapshot::openFiles(qint32 pid, bool includingDescendants) const {
    const RemoteWatchTables tables = currentOrThrow();
    if (const auto agent = tables.agents.constFind(pid); agent != tables.agents.cend() && agent->openFilesUnreadable)
        throw RemoteError::unreadable(QStringLiteral("the computer does not let this account read process %1's open files").arg(pid));
    QList<qint32> pids{pid};
    if (includingDescendants) pids += descendants(QList<qint32>{pid}, tables);
    QStringList result;
    QSet<QString> appended;
    for (const qint32 each : pids) {
        QStringList held = tables.openFiles.value(each).values();
        std::sort(held.begin(), held.end());
        for (const QString& path : held) {
            if (appended.contains(path)) continue;
            appended.insert(path);
            result.append(path);
        }
    }
    return result;
}

QList<qint32> RemoteProcessSnapshot::descendants(qint32 pid) const {
    return descendants(QList<qint32>{pid}, currentOrThrow());
}

QList<qint32> RemoteProcessSnapshot::descendantsOfAny(const QSet<qint32>& pids) const {
    if (pids.isEmpty()) return {};
    QList<qint32> roots(pids.cbegin(), pids.cend());
    std::sort(roots.begin(), roots.end());
    return descendants(roots, currentOrThrow());
}

std::optional<Date> RemoteProcessSnapshot::startTime(qint32 pid) const {
    const auto tables = current();
    if (!tables) return std::nullopt;
    const auto agent = tables->agents.constFind(pid);
    if (agent == tables->agents.cend()) return std::nullopt;
    return startTime(*agent, startClock());
}

std::optional<qint32> RemoteProcessSnapshot::parent(qint32 pid) const {
    const auto tables = current();
    if (!tables) return std::nullopt;
    if (const auto agent = tables->agents.constFind(pid); agent != tables->agents.cend()) return agent->parent;
    for (const qint32 each : snapshotSortedPids(*tables)) {
        const auto& ancestors = tables->agents.constFind(each)->ancestors;
        const qsizetype at = ancestors.indexOf(pid);
        if (at < 0) continue;
        if (at + 1 < ancestors.size()) return ancestors[at + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<quint64> RemoteProcessSnapshot::startTicks(qint32 pid) const {
    const auto tables = current();
    if (!tables) return std::nullopt;
    const auto agent = tables->agents.constFind(pid);
    return agent == tables->agents.cend() ? std::nullopt : agent->startTicks;
}

std::optional<QStringList> RemoteProcessSnapshot::arguments(qint32 pid) const {
    const auto tables = current();
    if (!tables) return std::nullopt;
    const auto agent = tables->agents.constFind(pid);
    return agent == tables->agents.cend() ? std::nullopt : agent->argumentWords();
}

bool RemoteProcessSnapshot::isAnswering() const {
    return current().has_value();
}

} // namespace corvane
