#include "CorvaneUI/Machines/MachineDetailModel.h"

#include "CorvaneCore/Machines/HostKeys.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/MachinesSettingsModel.h"

namespace corvane {

namespace {

MachineStatus statusOrBlank(const MachinesModel& machines, const MachineID& machine) {
    if (std::optional<MachineStatus> status = machines.status(machine)) return *status;
    return MachineStatus{.machine = Machine(QString(), QString(), QString(), QString(), false, {}, Date())};
}

// Free: the service outlives the view that asked.
QCoro::Task<> connectOn(MachineService* service, MachineID machine) {
    auto connecting = service->connect(machine);
    co_await std::move(connecting);
}

QCoro::Task<> disconnectOn(MachineService* service, MachineID machine) {
    auto disconnecting = service->disconnect(machine);
    co_await std::move(disconnecting);
}

} // namespace

MachineDetailModel::MachineDetailModel(MachinesModel& machines, MachineID machine, std::function<void()> remove,
                                       QObject* parent, std::shared_ptr<CommandRunning> local)
    : QObject(parent)
    , m_machines(machines)
    , m_machine(std::move(machine))
    , m_remove(std::move(remove))
    , m_status(statusOrBlank(machines, m_machine))
    , m_name(m_status.machine.name)
    , m_destination(m_status.machine.destination)
    , m_local(local ? std::move(local) : std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500))) {
    connect(&m_machines, &MachinesModel::statusesChanged, this, &MachineDetailModel::follow);
}

MachineDetailModel::~MachineDetailModel() = default;

void MachineDetailModel::follow() {
    const std::optional<MachineStatus> status = m_machines.status(m_machine);
    if (!status || *status == m_status) return;
    m_status = *status;
    Q_EMIT changed();
}

void MachineDetailModel::setName(const QString& text) {
    m_name = text;
}

void MachineDetailModel::setDestination(const QString& text) {
    m_destination = text;
}

QString MachineDetailModel::trimmedOfBlanks(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

void MachineDetailModel::commitName() {
    const QString trimmed = trimmedOfBlanks(m_name);
    if (trimmed.isEmpty()) {
        m_name = m_status.machine.name;
        Q_EMIT nameReverted();
        return;
    }
    change(MachineChange{MachineChange::Name{trimmed}});
}

void MachineDetailModel::commitDestination() {
    change(MachineChange{MachineChange::Destination{trimmedOfBlanks(m_destination)}});
}

void MachineDetailModel::setAutoConnect(bool on) {
    change(MachineChange{MachineChange::AutoConnect{on}});
}

void MachineDetailModel::chooseIcon(const QString& icon) {
    change(MachineChange{MachineChange::Icon{icon}});
}

void MachineDetailModel::change(MachineChange change) {
    send(std::move(change));
}

QCoro::Task<> MachineDetailModel::send(MachineChange change) {
    const auto alive = m_lifetime.watch();
    MachineService* service = &m_machines.service();
    std::optional<QString> problem;
    try {
        auto updating = service->update(m_machine, std::move(change));
        co_await std::move(updating);
    } catch (...) {
        problem = MachinesSettingsModel::description(std::current_exception());
    }
    if (alive.isGone() || problem == m_problem) co_return;
    m_problem = problem;
    Q_EMIT changed();
}

MachineDetailModel::Connection MachineDetailModel::connection(const MachineState& state) {
    switch (state.kind) {
    case MachineState::Kind::connected:
        return {.actions = {Action::disconnect}};
    case MachineState::Kind::connecting:
        return {.actions = {Action::disconnect}, .spins = true};
    case MachineState::Kind::needsYou:
        if (state.attention.kind == MachineAttention::Kind::signIn)
            return {.actions = {Action::signIn, Action::disconnect}};
        // Signing in cannot mend a changed key: the old one is forgotten first, at the person's word.
        if (state.attention.kind == MachineAttention::Kind::hostKeyChanged && state.attention.hostKey &&
            state.attention.hostKey->canBeForgotten())
            return {.actions = {Action::forgetHostKey, Action::connect}};
        return {.actions = {Action::connect}};
    case MachineState::Kind::unreachable:
    case MachineState::Kind::off:
        break;
    }
    return {.actions = {Action::connect}};
}

void MachineDetailModel::perform(Action action) {
    MachineService* service = &m_machines.service();
    switch (action) {
    case Action::connect:
        connectOn(service, m_machine);
        return;
    case Action::disconnect:
        disconnectOn(service, m_machine);
        return;
    case Action::signIn:
        // The saved destination: an edit not yet committed is not what the computer is reached by.
        m_signingIn = SignInItem{.command = service->signIn(m_status.machine.destination)};
        Q_EMIT changed();
        return;
    case Action::forgetHostKey:
        forgetHostKey();
        return;
    }
}

std::optional<HostKeyChange> MachineDetailModel::changedHostKey() const {
    const MachineState& state = m_status.state;
    if (state.kind != MachineState::Kind::needsYou || state.attention.kind != MachineAttention::Kind::hostKeyChanged)
        return std::nullopt;
    return state.attention.hostKey;
}

void MachineDetailModel::forgetHostKey() {
    const std::optional<HostKeyChange> change = changedHostKey();
    if (!change || !change->canBeForgotten() || m_forgetting) return;
    m_forgetting = true;
    m_problem.reset();
    Q_EMIT changed();
    forgetThenConnect(*change);
}

QCoro::Task<> MachineDetailModel::forgetThenConnect(HostKeyChange change) {
    const auto alive = m_lifetime.watch();
    MachineService* service = &m_machines.service();
    const MachineID machine = m_machine;
    auto forgetting = HostKeys::forget(std::move(change), m_local);
    const std::optional<QString> failure = co_await std::move(forgetting);
    if (!failure) connectOn(service, machine);
    if (alive.isGone()) co_return;
    m_forgetting = false;
    if (failure) m_problem = QStringLiteral("The old key could not be forgotten: ") + *failure;
    Q_EMIT changed();
}

void MachineDetailModel::signInDone() {
    if (!m_signingIn) return;
    m_signingIn.reset();
    Q_EMIT changed();
    connectOn(&m_machines.service(), m_machine);
}

void MachineDetailModel::signInClosed() {
    if (!m_signingIn) return;
    m_signingIn.reset();
    Q_EMIT changed();
}

QHash<QString, QStringList> MachineDetailModel::othersIcons() const {
    QHash<QString, QStringList> owners;
    for (const MachineStatus& status : m_machines.statuses())
        if (status.machine.id() != m_machine) owners[status.machine.icon].append(status.machine.name);
    return owners;
}

QString MachineDetailModel::stateLine() const {
    return MachineWording::stateLine(m_status);
}

QString MachineDetailModel::mirrorSentence() const {
    return MachineWording::mirrorSentence(m_status.machine.name, m_status.mirror.bytesOnDisk);
}

void MachineDetailModel::remove() const {
    if (m_remove) m_remove();
}

} // namespace corvane
