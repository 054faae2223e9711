#pragma once

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AddMachineModel;
class MachinesModel;
class WallClock;

// The Remote Computers page without its widgets: which computer is selected, the add sheet's model while it
// is open, the removal dialog once the service said what a removal would affect, and a removal's failure.
// Asking and removing run on after the page has gone; they then change nothing here. Main thread.
class MachinesSettingsModel : public QObject {
    Q_OBJECT

public:
    // A running session's name, as the runner shows it; none when it holds no such session.
    using SessionName = std::function<std::optional<QString>(const SessionKey&)>;

    struct Removing {
        MachineID machine;
        MachineWording::RemovalDialog dialog;
        // The computer had sessions running when the dialog was made.
        bool stoppingSessions = false;
        bool operator==(const Removing&) const = default;
    };
    struct RemoveFailure {
        QUuid id = QUuid::createUuid();
        QString name;
        QString reason;
        QString title() const { return name + QStringLiteral(" wasn't removed"); }
    };
    struct EmptyState {
        QString title;
        QString description;
        // "Add a Remote Computer…" under the description.
        bool offersAdding = false;
        bool operator==(const EmptyState&) const = default;
    };

    static constexpr auto explanation = "Computers you reach with ssh. Their Claude Code and Codex sessions are "
                                        "listed beside this computer\u2019s.";
    static constexpr auto addButtonText = "Add a Remote Computer\u2026";

    // How often the removal dialog's count of what is deleted here is taken again while it shows.
    static constexpr std::chrono::seconds removalRecount{1};

    // `clock` paces the recounts: the system's when none.
    MachinesSettingsModel(MachinesModel& machines, SessionName sessionName, QObject* parent = nullptr,
                          WallClock* clock = nullptr);
    ~MachinesSettingsModel() override;

    MachinesModel& machines() const { return m_machines; }

    // Each showing of the page: follows the service, and selects the first computer when none is.
    void shown();

    const std::optional<MachineID>& selection() const { return m_selection; }
    void select(const std::optional<MachineID>& machine);
    // The selected computer's status; none when nothing is selected or it has left the list.
    std::optional<MachineStatus> selectedStatus() const;
    // What the detail area says when it has no computer to show.
    EmptyState emptyState() const;

    AddMachineModel* adding() const { return m_adding.get(); }
    void add();
    // The add sheet finished or was closed.
    void finishAdding();

    const std::optional<Removing>& removing() const { return m_removing; }
    // Asks the service what removing the computer would affect, then opens the dialog; a later ask's answer
    // wins over an earlier one, whichever comes first. While it shows, what is deleted here is counted again
    // as the computer's status changes and every `removalRecount`, and its words follow the count.
    void askToRemove(const MachineID& machine);
    void confirm();
    void cancel();

    const std::optional<RemoveFailure>& removeFailure() const { return m_removeFailure; }
    void dismissFailure();

    // How an error is worded for the person: the service's own sentences, else the error's text.
    static QString description(const std::exception_ptr& error);

Q_SIGNALS:
    void selectionChanged();
    void addingChanged();
    void removingChanged();
    // The open dialog's words changed; it stays open.
    void removingWordsChanged();
    void removeFailureChanged();
    // The statuses changed: the detail area may show another thing.
    void statusesChanged();

private:
    QCoro::Task<> ask(MachineID machine, QString name, quint64 generation);
    MachineWording::RemovalDialog dialogFor(const MachineID& machine, const QString& name,
                                            const MachineRemoval& removal) const;
    // Counts again unless a count is under way, which then counts once more when it ends.
    void recount();
    QCoro::Task<> counting(quint64 generation);
    QCoro::Task<> recounting(quint64 generation, CancellationToken stopped);
    void stopFollowingCount();
    QCoro::Task<> removeThrough(Removing removing, QString name);

    MachinesModel& m_machines;
    SessionName m_sessionName;
    std::optional<MachineID> m_selection;
    std::unique_ptr<AddMachineModel> m_adding;
    std::optional<Removing> m_removing;
    std::optional<RemoveFailure> m_removeFailure;
    quint64 m_asks = 0;
    WallClock* m_clock;
    // What the open dialog was worded from, and how its count is followed.
    struct Asked {
        QString name;
        MachineRemoval removal;
    };
    std::optional<Asked> m_asked;
    bool m_counting = false;
    bool m_countAgain = false;
    std::optional<CancellationSource> m_recounts;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
