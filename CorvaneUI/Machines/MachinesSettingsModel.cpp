#include "CorvaneUI/Machines/MachinesSettingsModel.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QPointer>

namespace corvane {

MachinesSettingsModel::MachinesSettingsModel(MachinesModel& machines, SessionName sessionName,
                                             QObject* parent, WallClock* clock)
    : QObject(parent)
    , m_machines(machines)
    , m_sessionName(std::move(sessionName))
    , m_clock(clock ? clock : &SystemWallClock::shared()) {
    connect(&m_machines, &MachinesModel::statusesChanged, this, &MachinesSettingsModel::statusesChanged);
    connect(&m_machines, &MachinesModel::orderedBadgesChanged, this, &MachinesSettingsModel::statusesChanged);
    // A copy that grows, or a computer whose state changes, changes what removing it deletes.
    connect(&m_machines, &MachinesModel::statusesChanged, this, &MachinesSettingsModel::recount);
}

MachinesSettingsModel::~MachinesSettingsModel() {
    stopFollowingCount();
}

void MachinesSettingsModel::shown() {
    m_machines.start();
    if (m_selection) return;
    const QList<MachineStatus>& statuses = m_machines.statuses();
    if (!statuses.isEmpty()) select(statuses.first().machine.id());
}

void MachinesSettingsModel::select(const std::optional<MachineID>& machine) {
    if (machine == m_selection) return;
    m_selection = machine;
    Q_EMIT selectionChanged();
}

std::optional<MachineStatus> MachinesSettingsModel::selectedStatus() const {
    if (!m_selection) return std::nullopt;
    return m_machines.status(*m_selection);
}

MachinesSettingsModel::EmptyState MachinesSettingsModel::emptyState() const {
    if (m_machines.orderedBadges().isEmpty())
        return {.title = QStringLiteral("No remote computers"),
                .description = QStringLiteral("Each one\u2019s sessions carry its icon, and Corvane installs "
                                              "nothing there."),
                .offersAdding = true};
    return {.title = QStringLiteral("No computer selected"),
            .description = QStringLiteral("Select a computer to see how it is reached and what runs there.")};
}

void MachinesSettingsModel::add() {
    // A new model each time, so that the sheet starts afresh. The computer just added is shown when nothing
    // was selected, rather than "No computer selected" beside it; a selection the person made stays.
    QPointer<MachinesModel> machines(&m_machines);
    QPointer<MachinesSettingsModel> self(this);
    m_adding = std::make_unique<AddMachineModel>(
        m_machines.service(), m_machines.usedIcons(),
        [machines, self](const MachineID& machine) {
            if (machines) machines->added(machine);
            if (self && !self->m_selection) self->select(machine);
        },
        [machines](const MachineID& machine) -> std::optional<QString> {
            if (!machines) return std::nullopt;
            return machines->name(machine);
        });
    Q_EMIT addingChanged();
}

void MachinesSettingsModel::finishAdding() {
    if (!m_adding) return;
    AddMachineModel* finished = m_adding.release();
    Q_EMIT addingChanged();
    // Later than the sheet over it, which may still be unwinding from the call that finished it and stops the
    // model as it goes.
    finished->deleteLater();
}

void MachinesSettingsModel::askToRemove(const MachineID& machine) {
    const std::optional<MachineStatus> status = m_machines.status(machine);
    if (!status) return;
    ask(machine, status->machine.name, ++m_asks);
}

QCoro::Task<> MachinesSettingsModel::ask(MachineID machine, QString name, quint64 generation) {
    const auto alive = m_lifetime.watch();
    // Held in the frame: the page may go while the service answers.
    MachinesModel* machines = &m_machines;
    auto asking = machines->service().removal(machine);
    const MachineRemoval removal = co_await std::move(asking);
    if (alive.isGone() || generation != m_asks) co_return;
    const MachineWording::RemovalDialog dialog = dialogFor(machine, name, removal);
    m_removing =
        Removing{.machine = machine, .dialog = dialog, .stoppingSessions = !removal.running.isEmpty()};
    m_asked = Asked{.name = name, .removal = removal};
    Q_EMIT removingChanged();
    stopFollowingCount();
    m_recounts.emplace();
    startDetached(recounting(generation, m_recounts->token()));
}

MachineWording::RemovalDialog MachinesSettingsModel::dialogFor(const MachineID& machine, const QString& name,
                                                               const MachineRemoval& removal) const {
    MachineWording::RemovalDialog dialog = MachineWording::removalDialog(name, removal, m_sessionName);
    if (m_machines.unsavedFileCount) {
        const int unsaved = m_machines.unsavedFileCount(machine);
        if (unsaved > 0) dialog.message = MachineWording::unsavedFilesClose(unsaved, name) + u' ' + dialog.message;
    }
    return dialog;
}

void MachinesSettingsModel::recount() {
    if (!m_removing || !m_asked) return;
    if (m_counting) {
        m_countAgain = true;
        return;
    }
    startDetached(counting(m_asks));
}

QCoro::Task<> MachinesSettingsModel::counting(quint64 generation) {
    const auto alive = m_lifetime.watch();
    MachinesModel* machines = &m_machines;
    m_counting = true;
    do {
        m_countAgain = false;
        const MachineID machine = m_removing->machine;
        auto asking = machines->service().removalBytes(machine);
        const std::optional<qint64> bytes = co_await std::move(asking);
        if (alive.isGone()) co_return;
        if (generation != m_asks || !m_removing || !m_asked) break;
        if (!bytes || *bytes == m_asked->removal.mirrorBytes) continue;
        m_asked->removal.mirrorBytes = *bytes;
        m_removing->dialog = dialogFor(m_removing->machine, m_asked->name, m_asked->removal);
        Q_EMIT removingWordsChanged();
    } while (m_countAgain && generation == m_asks && m_removing);
    m_counting = false;
    // A newer dialog asked while this one counted for an older one.
    if (m_countAgain) recount();
}

QCoro::Task<> MachinesSettingsModel::recounting(quint64 generation, CancellationToken stopped) {
    const auto alive = m_lifetime.watch();
    WallClock* clock = m_clock;
    for (;;) {
        auto waiting = clock->sleep(removalRecount, stopped);
        const bool slept = co_await std::move(waiting);
        if (!slept || alive.isGone() || stopped.isCancelled() || generation != m_asks) co_return;
        recount();
    }
}

void MachinesSettingsModel::stopFollowingCount() {
    if (m_recounts) m_recounts->cancel();
    m_recounts.reset();
}

void MachinesSettingsModel::confirm() {
    if (!m_removing) return;
    const Removing removing = *m_removing;
    m_removing.reset();
    m_asked.reset();
    stopFollowingCount();
    // An ask still on its way is answered for a dialog the person already closed.
    ++m_asks;
    Q_EMIT removingChanged();
    const std::optional<MachineStatus> status = m_machines.status(removing.machine);
    removeThrough(removing, status ? status->machine.name : QStringLiteral("The computer"));
}

QCoro::Task<> MachinesSettingsModel::removeThrough(Removing removing, QString name) {
    const auto alive = m_lifetime.watch();
    MachinesModel* machines = &m_machines;
    std::exception_ptr failure;
    try {
        auto removal = machines->remove(removing.machine, removing.stoppingSessions);
        co_await std::move(removal);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.isGone()) co_return;
    if (failure) {
        m_removeFailure = RemoveFailure{.name = name, .reason = description(failure)};
        Q_EMIT removeFailureChanged();
        co_return;
    }
    if (m_selection == removing.machine) {
        // The list without the computer may not have reached the model yet: it is never selected again.
        std::optional<MachineID> first;
        for (const MachineStatus& status : machines->statuses())
            if (status.machine.id() != removing.machine && !machines->removed().contains(status.machine.id())) {
                first = status.machine.id();
                break;
            }
        select(first);
    }
}

void MachinesSettingsModel::cancel() {
    if (!m_removing) return;
    m_removing.reset();
    m_asked.reset();
    stopFollowingCount();
    ++m_asks;
    Q_EMIT removingChanged();
}

void MachinesSettingsModel::dismissFailure() {
    if (!m_removeFailure) return;
    m_removeFailure.reset();
    Q_EMIT removeFailureChanged();
}

QString MachinesSettingsModel::description(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MachineServiceError& refusal) {
        return refusal.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

} // namespace corvane
