#pragma once

#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace corvane::test {

// A process table the test fills, as another computer's would answer. Each entry is found by the
// names in its executable path, as the system inspector finds them.
class FakeProcessTable final : public ProcessInspecting {
public:
    struct Process {
        qint32 pid = 0;
        std::optional<qint32> parent;
        std::optional<QString> executablePath;
        std::optional<QString> workingDirectory;
        std::optional<Date> startedAt;
        std::optional<quint64> startTicks;
        std::optional<QStringList> arguments;
        QStringList openFiles;
    };

    // Adds the process, or replaces the one with its pid.
    void add(Process process);
    // `openFiles` throws for the process from now on, also when it is asked about as a descendant.
    void refuseOpenFiles(qint32 pid);
    // When false, parent, startTicks and arguments answer as an inspector that does not supply them.
    void supplyDetails(bool supplied);
    // The answers isAnswering gives, one per question, the last one repeated (none: always true);
    // counting the questions from zero again.
    void answerInTurn(QList<bool> answers);
    qsizetype timesAskedIfAnswering() const;

    QList<RunningProcess> processes(const QSet<QString>& named) const override;
    QStringList openFiles(qint32 pid, bool includingDescendants) const override;
    QList<qint32> descendantsOfAny(const QSet<qint32>& pids) const override;
    std::optional<Date> startTime(qint32 pid) const override;
    std::optional<qint32> parent(qint32 pid) const override;
    std::optional<quint64> startTicks(qint32 pid) const override;
    std::optional<QStringList> arguments(qint32 pid) const override;
    bool isAnswering() const override;

private:
    std::optional<Process> find(qint32 pid) const;
    bool supplied() const;
    QList<qint32> descendantsLocked(const QSet<qint32>& pids) const;

    mutable std::mutex m_lock;
    QList<Process> m_processes;
    QSet<qint32> m_refusing;
    bool m_supplied = true;
    QList<bool> m_answers;
    mutable qsizetype m_asked = 0;
};

} // namespace corvane::test
