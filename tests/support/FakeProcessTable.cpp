/*
 * Answers process questions from a list held in memory, with one mutex guarding the entries, the
 * refusals and the scripted answers. Setters and queries take that mutex themselves, except
 * `descendantsLocked`, which relies on its caller holding it because the mutex is not recursive.
 * Single-process questions go through `find`, which hands back a copy, so the answer is read after
 * the lock is released.
 */
#include "support/FakeProcessTable.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::test {

void FakeProcessTable::add(Process process) {
    std::lock_guard guard(m_lock);
    // A replaced entry keeps its place in the list, and a pid occurs at most once, so `find` can
    // stop at its first match.
    for (Process& existing : m_processes)
        if (existing.pid == process.pid) {
            existing = std::move(process);
            return;
        }
    m_processes.append(std::move(process));
}

void FakeProcessTable::refuseOpenFiles(qint32 pid) {
    std::lock_guard guard(m_lock);
    m_refusing.insert(pid);
}

void FakeProcessTable::supplyDetails(bool supplied) {
    std::lock_guard guard(m_lock);
    m_supplied = supplied;
}

void FakeProcessTable::answerInTurn(QList<bool> answers) {
    std::lock_guard guard(m_lock);
    m_answers = std::move(answers);
    m_asked = 0;
}

qsizetype FakeProcessTable::timesAskedIfAnswering() const {
    std::lock_guard guard(m_lock);
    return m_asked;
}

// A name has to equal a whole path component, and folders count too: `/opt/git/run` is found by
// `git` or `opt`, but not by `gi`. Entries without a path are left out.
QList<RunningProcess> FakeProcessTable::processes(const QSet<QString>& named) const {
    std::lock_guard guard(m_lock);
    QList<RunningProcess> found;
    for (const Process& process : m_processes) {
        if (!process.executablePath) continue;
        const QStringList components = process.executablePath->split(u'/', Qt::SkipEmptyParts);
        if (std::none_of(components.begin(), components.end(),
                         [&](const QString& component) { return named.contains(component); }))
            continue;
        found.append(RunningProcess{.pid = process.pid,
                                    .parentPID = process.parent,
                                    .executablePath = process.executablePath,
                                    .workingDirectory = process.workingDirectory,
                                    .startedAt = process.startedAt,
                                    .startTicks = process.startTicks});
    }
    return found;
}

QStringList FakeProcessTable::openFiles(qint32 pid, bool includingDescendants) const {
    std::lock_guard guard(m_lock);
    QList<qint32> asked{pid};
    if (includingDescendants) asked += descendantsLocked({pid});
    QStringList files;
    for (qint32 each : asked) {
        // One refusing pid fails the whole question, and the files gathered before it are dropped.
        // The pid need not have an entry in the table.
        if (m_refusing.contains(each)) throw std::runtime_error("open files refused by the test");
        for (const Process& process : m_processes)
            if (process.pid == each) files += process.openFiles;
    }
    return files;
}

QList<qint32> FakeProcessTable::descendantsOfAny(const QSet<qint32>& pids) const {
    std::lock_guard guard(m_lock);
    return descendantsLocked(pids);
}

QList<qint32> FakeProcessTable::descendantsLocked(const QSet<qint32>& pids) const {
    QList<qint32> found;
    QList<qint32> frontier(pids.cbegin(), pids.cend());
    // A set has no fixed order, so the starting pids are sorted to make the result repeatable.
    std::sort(frontier.begin(), frontier.end());
    QSet<qint32> seen;
    // Goes one generation at a time: with 11 and 12 under 10, and 13 under 11, asking for 10 gives
    // 11, 12, 13. `seen` ends the walk when parents form a loop.
    while (!frontier.isEmpty()) {
        QList<qint32> next;
        for (qint32 parent : frontier)
            for (const Process& process : m_processes)
                if (process.parent == parent && !seen.contains(process.pid)) {
                    seen.insert(process.pid);
                    found.append(process.pid);
                    next.append(process.pid);
                }
        frontier = next;
    }
    return found;
}

std::optional<FakeProcessTable::Process> FakeProcessTable::find(qint32 pid) const {
    std::lock_guard guard(m_lock);
    for (const Process& process : m_processes)
        if (process.pid == pid) return process;
    return std::nullopt;
}

std::optional<Date> FakeProcessTable::startTime(qint32 pid) const {
    const auto process = find(pid);
    return process ? process->startedAt : std::nullopt;
}

std::optional<qint32> FakeProcessTable::parent(qint32 pid) const {
    const auto process = find(pid);
    // `find` and `supplied` lock one after the other, never nested. An unknown pid gets the base
    // class's answer, just as withheld details do.
    return process && supplied() ? process->parent : ProcessInspecting::parent(pid);
}

std::optional<quint64> FakeProcessTable::startTicks(qint32 pid) const {
    const auto process = find(pid);
    return process && supplied() ? process->startTicks : ProcessInspecting::startTicks(pid);
}

std::optional<QStringList> FakeProcessTable::arguments(qint32 pid) const {
    const auto process = find(pid);
    return process && supplied() ? process->arguments : ProcessInspecting::arguments(pid);
}

bool FakeProcessTable::supplied() const {
    std::lock_guard guard(m_lock);
    return m_supplied;
}

bool FakeProcessTable::isAnswering() const {
    std::lock_guard guard(m_lock);
    // With answers true, false, the questions get true, false, false: the index stops at 1 while
    // the count goes on rising.
    const bool answer = m_answers.isEmpty() || m_answers.at(std::min(m_asked, m_answers.size() - 1));
    ++m_asked;
    return answer;
}

} // namespace corvane::test
