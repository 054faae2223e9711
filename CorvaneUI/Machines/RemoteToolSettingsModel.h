#pragma once

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class MachinesModel;
class WallClock;

// Which program one agent ran on a computer at its last connect, and the path the person names for it: a
// typed path is checked there after a pause in typing and again on Return, and only a path at which a
// program runs is saved as the computer's override. Answers apply only while the field, trimmed, still
// holds the text they were asked for. Main thread.
class RemoteToolSettingsModel : public QObject {
    Q_OBJECT

public:
    struct Checked {
        enum class Kind { none, checking, found, notThere, unknown };
        Kind kind = Kind::none;
        // For `found`.
        RemoteTool tool;
        // For `unknown`: why, as the service says.
        QString reason;

        static Checked found(RemoteTool tool) { return {.kind = Kind::found, .tool = std::move(tool)}; }
        static Checked unknown(QString reason) { return {.kind = Kind::unknown, .reason = std::move(reason)}; }
        static Checked of(Kind kind) { return {.kind = kind}; }
        bool operator==(const Checked&) const = default;
    };
    struct Line {
        QString text;
        bool isWarning = false;
        bool operator==(const Line&) const = default;
    };

    static constexpr std::chrono::milliseconds pause{500};
    static constexpr auto placeholder = "The login shell's PATH";

    RemoteToolSettingsModel(MachinesModel& machines, MachineID machine, ProviderID provider,
                            WallClock* clock = nullptr, QObject* parent = nullptr);
    ~RemoteToolSettingsModel() override;

    ProviderID provider() const { return m_provider; }
    // The computer's status; a blank one once it has left the list.
    MachineStatus status() const;

    const QString& path() const { return m_path; }
    // Every change of the text schedules a check; the same text does nothing.
    void setPath(const QString& text);
    // The field as it comes into view: the stored override for the agent, or nothing.
    void fill();
    const Checked& checked() const { return m_checked; }
    const std::optional<QString>& notSaved() const { return m_notSaved; }
    QString inUse() const;
    Line line() const { return line(m_checked, status().machine.name); }

    // Return: checks the path and saves it when a program runs there; an empty field removes the override.
    void save();

    static QString inUse(const MachineStatus& status, ProviderID provider);
    static Line line(const Checked& checked, const QString& name);
    static std::optional<QString> notSavedReason(const Checked& checked, const QString& name);
    // Spaces and tabs off both ends.
    static QString trimmed(const QString& text);

Q_SIGNALS:
    void changed();

private:
    void scheduleCheck();
    QCoro::Task<> checkAfterPause(QString candidate, CancellationToken cancelled);
    QCoro::Task<> check(QString candidate);
    QCoro::Task<> saveTask(QString candidate);
    QCoro::Task<> store(std::optional<QString> path);
    void setChecked(Checked checked);
    void setNotSaved(std::optional<QString> notSaved);

    MachinesModel& m_machines;
    MachineID m_machine;
    ProviderID m_provider;
    WallClock* m_clock;
    QString m_path;
    Checked m_checked;
    std::optional<QString> m_notSaved;
    std::unique_ptr<CancellationSource> m_pause;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
