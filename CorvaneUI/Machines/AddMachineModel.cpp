/*
 * Holds the state of adding a remote computer and drives it from a typed destination to a saved
 * machine. A test opens a channel of events from the machine service; a reading coroutine hands
 * each event on, and these fill in the checklist, name, icon and phase. The phase then decides
 * whether the next action is a test or an add. A changed destination throws away the results of
 * the earlier check. The coroutines watch the model's lifetime, because it can be destroyed while
 * they wait.
 */
#include "CorvaneUI/Machines/AddMachineModel.h"

#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QPointer>

namespace corvane {

AddMachineModel::AddMachineModel(MachineService& service, QSet<QString> usedIcons,
                                 std::function<void(const MachineID&)> onAdded,
                                 std::function<std::optional<QString>(const MachineID&)> addedName, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_usedIcons(std::move(usedIcons))
    , m_onAdded(std::move(onAdded))
    , m_addedName(std::move(addedName)) {
    // Set without a change signal, as the object is still being built.
    m_icon.setValueBypassingBindings(MachinesModel::firstFreeIcon(false, m_usedIcons));
}

AddMachineModel::AddMachineModel(MachinesModel& machines, QObject* parent)
    : AddMachineModel(
          machines.service(), machines.usedIcons(),
          [weak = QPointer<MachinesModel>(&machines)](const MachineID& machine) {
              if (weak) weak->added(machine);
          },
          [weak = QPointer<MachinesModel>(&machines)](const MachineID& machine) -> std::optional<QString> {
              if (!weak) return std::nullopt;
              return weak->name(machine);
          },
          parent) {}

// The channel goes with the model, which ends the service's check; the reading task wakes to a gone model.
AddMachineModel::~AddMachineModel() = default;

QString AddMachineModel::trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString AddMachineModel::alias(const QString& destination) {
    QString host = trimmed(destination);
    // The last @ ends the user part, so ann@box:22 goes on as box:22.
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0) host = host.mid(at + 1);
    if (host.startsWith(u'[')) {
        // [::1]:2222 gives ::1; the brackets are handled before the colons, so those inside are
        // not taken for a port separator.
        if (const qsizetype close = host.indexOf(u']'); close >= 0) return host.mid(1, close - 1);
    }
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon < 0) return host;
    const QString tail = host.mid(colon + 1);
    // all_of is true for an empty tail, so "box:" gives box just as box:22 does, while box:abc
    // stays whole.
    const bool numeric = std::all_of(tail.cbegin(), tail.cend(), [](QChar c) { return c.isNumber(); });
    if (!numeric) return host;
    // Two or more colons without brackets: an IPv6 address, not a host and port.
    return host.count(u':') == 1 ? host.left(colon) : host;
}

void AddMachineModel::setDestination(const QString& destination) {
    if (destination == m_destination.value()) return;
    m_destination = destination;
    afterDestinationChange();
}

void AddMachineModel::afterDestinationChange() {
    // Stopped before the fields are cleared, so that a late event of the old destination cannot
    // fill them again.
    stopChecking();
    m_phase = Phase::editing();
    m_lines = Lines{};
    m_signInLine = std::nullopt;
    m_home = std::nullopt;
    m_addError = std::nullopt;
    // The Mac icon rested on what the old destination reported, so it goes back to the non-Mac
    // choice unless the person picked an icon.
    if (m_isMac) {
        m_isMac = false;
        if (!m_iconChosen) m_icon = MachinesModel::firstFreeIcon(false, m_usedIcons);
    }
    if (!m_nameEdited) m_name = alias(m_destination.value());
}

// The token is cancelled before the channel is dropped, because the drop wakes the reader, which
// must then find itself cancelled. With no check running this does nothing.
void AddMachineModel::stopChecking() {
    if (m_checking) m_checking->cancel();
    m_checking.reset();
    m_channel.reset();
}

QCoro::Task<> AddMachineModel::loadHosts() {
    // Taken before the await, since the model may be gone when the hosts arrive; they are then
    // discarded without touching a member.
    const auto alive = m_lifetime.watch();
    auto asking = m_service.sshConfigHosts();
    QStringList hosts = co_await std::move(asking);
    if (alive.isGone()) co_return;
    m_hosts = std::move(hosts);
}

void AddMachineModel::editName(const QString& text) {
    m_nameEdited = true;
    m_name = text;
}

void AddMachineModel::chooseIcon(const QString& symbol) {
    m_iconChosen = true;
    m_icon = symbol;
}

std::optional<QString> AddMachineModel::machineName(const MachineID& machine) const {
    return m_addedName ? m_addedName(machine) : std::nullopt;
}

QString AddMachineModel::displayName() const {
    const QString typed = trimmed(m_name.value());
    return typed.isEmpty() ? alias(m_destination.value()) : typed;
}

// A failed check leads back to test. While adding, the action stays add, so a button named after
// it keeps its label.
AddMachineModel::Action AddMachineModel::action() const {
    const Phase phase = m_phase.value();
    if (phase.kind == Phase::Kind::adding || phase == Phase::finished(true)) return Action::add;
    return Action::test;
}

bool AddMachineModel::canTest() const {
    const Phase::Kind kind = m_phase.value().kind;
    return !trimmed(m_destination.value()).isEmpty() && kind != Phase::Kind::checking &&
           kind != Phase::Kind::adding;
}

// False while adding too, which keeps a second add from starting beside the first.
bool AddMachineModel::canAdd() const {
    return m_phase.value() == Phase::finished(true) && !displayName().isEmpty();
}

QList<MachineCheck> AddMachineModel::orderedLines() const {
    const Lines lines = m_lines.value();
    QList<MachineCheck> ordered;
    for (const MachineCheck::Item item : MachineCheck::allCases) {
        const auto found = lines.find(item);
        ordered.append(found != lines.end() ? found->second : MachineCheck{MachineCheck::Pending{item}});
    }
    return ordered;
}

void AddMachineModel::test() {
    const QString destination = trimmed(m_destination.value());
    if (destination.isEmpty()) return;
    // The old check ends first, then the results are reset, and read comes last: it runs at once
    // up to its first wait and needs the new channel and token in place.
    stopChecking();
    m_phase = Phase::checking();
    m_addError = std::nullopt;
    m_signInLine = std::nullopt;
    m_home = std::nullopt;
    Lines pending;
    for (const MachineCheck::Item item : MachineCheck::allCases)
        pending.emplace(item, MachineCheck{MachineCheck::Pending{item}});
    m_lines = std::move(pending);
    m_channel = std::make_shared<Channel<MachineCheckEvent>>(m_service.check(destination));
    m_checking = std::make_unique<CancellationSource>();
    read(m_channel, m_checking->token());
}

QCoro::Task<> AddMachineModel::read(std::weak_ptr<Channel<MachineCheckEvent>> channel, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    while (true) {
        // The awaiter holds the channel's state, not the channel: the model dropping the channel (a new
        // test, a change, cancel, its own end) wakes this to nothing and ends the service's check.
        std::optional<Channel<MachineCheckEvent>::NextAwaiter> next;
        // The locked pointer lives only for this statement. Held across the await, it would keep
        // the channel alive after the model dropped it.
        if (const auto reading = channel.lock()) next.emplace(reading->next());
        if (!next) co_return;
        std::optional<MachineCheckEvent> event = co_await std::move(*next);
        if (alive.isGone() || cancelled.isCancelled()) co_return;
        if (!event) break;
        receive(*event);
    }
    // A stream that ends without a Finished event counts as a failed check; one that had it keeps
    // its verdict.
    if (m_phase.value().kind == Phase::Kind::checking) m_phase = Phase::finished(false);
}

void AddMachineModel::receive(const MachineCheckEvent& event) {
    if (const auto* line = std::get_if<MachineCheckEvent::Line>(&event.value)) {
        // Changed as a copy and assigned back, because assigning to the property is what notifies
        // its watchers.
        Lines lines = m_lines.value();
        lines.insert_or_assign(line->check.item(), line->check);
        m_lines = std::move(lines);
        if (const auto* reachable = std::get_if<MachineCheck::Reachable>(&line->check.value)) {
            // A reachable machine no longer waits for a sign-in. Its home is kept only as an
            // absolute path: /home/ann stays, ~/work becomes none.
            m_signInLine = std::nullopt;
            m_home = reachable->home && reachable->home->startsWith(u'/') ? reachable->home : std::nullopt;
        } else if (const auto* system = std::get_if<MachineCheck::System>(&line->check.value)) {
            // The flag lets only the first darwin line pick an icon; repeats leave it alone.
            if (system->system == u"darwin" && !m_isMac) {
                m_isMac = true;
                if (!m_iconChosen) m_icon = MachinesModel::firstFreeIcon(true, m_usedIcons);
            }
        }
    } else if (const auto* signIn = std::get_if<MachineCheckEvent::NeedsSignIn>(&event.value)) {
        m_signInLine = signIn->lastLine;
    } else if (const auto* finished = std::get_if<MachineCheckEvent::Finished>(&event.value)) {
        m_signInLine = std::nullopt;
        // A name the person typed outranks the suggestion, and an empty suggestion leaves the
        // present name.
        if (!m_nameEdited && !finished->suggestedName.isEmpty()) m_name = finished->suggestedName;
        m_phase = Phase::finished(finished->canAdd);
    }
}

SignInCommand AddMachineModel::signInCommand() const {
    return m_service.signIn(trimmed(m_destination.value()));
}

QCoro::Task<bool> AddMachineModel::add() {
    if (!canAdd()) co_return false;
    m_phase = Phase::adding();
    const auto alive = m_lifetime.watch();
    std::optional<MachineID> added;
    QString failure;
    try {
        auto adding = m_service.add(trimmed(m_destination.value()), displayName(), m_icon.value());
        added = co_await std::move(adding);
    } catch (const MachineServiceError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("the computer could not be added");
    }
    // With the model gone, the service's answer is still returned, but no member may be read, so
    // m_onAdded is not called.
    if (alive.isGone()) co_return added.has_value();
    if (added) {
        if (m_onAdded) m_onAdded(*added);
        // The phase stays adding after success, so canAdd remains false and another call to add
        // returns at once.
        co_return true;
    }
    m_addError = failure;
    // The check result still stands, so the person can try the add again without a new test.
    m_phase = Phase::finished(true);
    co_return false;
}

void AddMachineModel::cancel() {
    stopChecking();
}

} // namespace corvane
