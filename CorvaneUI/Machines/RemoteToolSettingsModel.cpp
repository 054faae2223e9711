/*
 * Turns a typed path into two separate messages: m_checked, what the computer said about the path,
 * and m_notSaved, why Return did not store it. setPath() clears both and starts checkAfterPause(),
 * which leads to check(); save() goes through saveTask(), which runs check() itself and then
 * store(). The public methods start these coroutines without awaiting them, so each takes a
 * lifetime watch before its first suspension and tests it before using members again. Both setters
 * emit changed() only when the value differs.
 */
#include "CorvaneUI/Machines/RemoteToolSettingsModel.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/MachinesSettingsModel.h"

namespace corvane {

namespace {

// Begins with the full stop, so it closes the sentence it is appended to: "Found" becomes "Found.
// Takes effect at the next connect."
const QString takesEffect = QStringLiteral(". Takes effect at the next connect.");

} // namespace

RemoteToolSettingsModel::RemoteToolSettingsModel(MachinesModel& machines, MachineID machine, ProviderID provider,
                                                 WallClock* clock, QObject* parent)
    : QObject(parent)
    , m_machines(machines)
    , m_machine(std::move(machine))
    , m_provider(provider)
    , m_clock(clock ? clock : &SystemWallClock::shared()) {}

RemoteToolSettingsModel::~RemoteToolSettingsModel() {
    // Ends a pause still being slept through; checkAfterPause() then finds the model gone and
    // returns without using it.
    if (m_pause) m_pause->cancel();
}

// Looked up afresh on each call, so a computer that leaves the list during a wait yields the blank
// status rather than a stale one.
MachineStatus RemoteToolSettingsModel::status() const {
    if (std::optional<MachineStatus> status = m_machines.status(m_machine)) return *status;
    return MachineStatus{.machine = Machine(QString(), QString(), QString(), QString(), false, {}, Date())};
}

// Inner blanks stay: for "  a b " the loops stop at start 2 and end 5, giving "a b". For text that
// is all blanks start reaches end, the second loop does not run and the result is empty.
QString RemoteToolSettingsModel::trimmed(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

void RemoteToolSettingsModel::setPath(const QString& text) {
    // Compared untrimmed, so an added trailing space still counts as a change and restarts the
    // check.
    if (text == m_path) return;
    m_path = text;
    // m_path must already hold the new text, because scheduleCheck() takes its candidate from
    // there.
    scheduleCheck();
    Q_EMIT changed();
}

void RemoteToolSettingsModel::fill() {
    // With no override stored value() gives an empty string. Going through setPath() means a
    // stored path is checked like a typed one, while an unchanged text keeps the verdict already
    // shown.
    setPath(status().machine.executables.value(m_provider));
}

void RemoteToolSettingsModel::setChecked(Checked checked) {
    if (checked == m_checked) return;
    m_checked = std::move(checked);
    Q_EMIT changed();
}

void RemoteToolSettingsModel::setNotSaved(std::optional<QString> notSaved) {
    if (notSaved == m_notSaved) return;
    m_notSaved = std::move(notSaved);
    Q_EMIT changed();
}

void RemoteToolSettingsModel::scheduleCheck() {
    // Cancelled before it is dropped: the sleeping coroutine holds its own token, and this is what
    // tells it that newer text has replaced its candidate.
    if (m_pause) m_pause->cancel();
    m_pause.reset();
    // Both messages spoke of the old text, so they go before the empty case returns; an emptied
    // field thus ends at Kind::none with no check pending.
    setChecked({});
    setNotSaved(std::nullopt);
    const QString candidate = trimmed(m_path);
    if (candidate.isEmpty()) return;
    m_pause = std::make_unique<CancellationSource>();
    checkAfterPause(candidate, m_pause->token());
}

// The parameters are taken by value because the coroutine runs on after scheduleCheck() has
// returned.
QCoro::Task<> RemoteToolSettingsModel::checkAfterPause(QString candidate, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto pausing = m_clock->sleep(pause, cancelled);
    const bool waited = co_await std::move(pausing);
    // The lifetime test comes first, as check() uses members. The token is tested too, so a
    // cancelled pause never asks the computer.
    if (alive.isGone() || !waited || cancelled.isCancelled()) co_return;
    auto checking = check(candidate);
    co_await std::move(checking);
}

// Shared by the pause and by Return. It leaves its verdict in m_checked, which saveTask() reads
// once this has finished.
QCoro::Task<> RemoteToolSettingsModel::check(QString candidate) {
    const auto alive = m_lifetime.watch();
    setChecked(Checked::of(Checked::Kind::checking));
    MachineService* service = &m_machines.service();
    auto asking = service->checkExecutable(candidate, m_provider, m_machine);
    const RemoteExecutableCheck answer = co_await std::move(asking);
    // The text changed while the computer was asked: that change has already reset what shows.
    if (alive.isGone() || trimmed(m_path) != candidate) co_return;
    if (const auto* found = std::get_if<RemoteExecutableCheck::Found>(&answer.value))
        setChecked(Checked::found(found->tool));
    else if (const auto* unknown = std::get_if<RemoteExecutableCheck::Unknown>(&answer.value))
        setChecked(Checked::unknown(unknown->reason));
    else
        setChecked(Checked::of(Checked::Kind::notThere));
}

void RemoteToolSettingsModel::save() {
    // Not awaited: the caller gets control back at the first suspension, and the outcome arrives
    // later through changed().
    saveTask(trimmed(m_path));
}

QCoro::Task<> RemoteToolSettingsModel::saveTask(QString candidate) {
    const auto alive = m_lifetime.watch();
    // Nothing to check here: storing no path is how the override is removed.
    if (candidate.isEmpty()) {
        auto removing = store(std::nullopt);
        co_await std::move(removing);
        co_return;
    }
    auto checking = check(candidate);
    co_await std::move(checking);
    // If the text changed during the check, m_checked no longer speaks of this candidate, so
    // nothing is stored and no reason is shown.
    if (alive.isGone() || trimmed(m_path) != candidate) co_return;
    // The verdict found is the one way to store(); otherwise the override stays as it was and the
    // reason is shown.
    if (m_checked.kind != Checked::Kind::found) {
        setNotSaved(notSavedReason(m_checked, status().machine.name));
        co_return;
    }
    auto storing = store(candidate);
    co_await std::move(storing);
}

QCoro::Task<> RemoteToolSettingsModel::store(std::optional<QString> path) {
    const auto alive = m_lifetime.watch();
    MachineService* service = &m_machines.service();
    std::optional<QString> notSaved;
    try {
        auto updating = service->update(m_machine, MachineChange{MachineChange::Executable{m_provider, path}});
        co_await std::move(updating);
    } catch (...) {
        // Turned into text inside the handler, since std::current_exception() is empty once the
        // handler is left.
        notSaved = QStringLiteral("Not saved: ") + MachinesSettingsModel::description(std::current_exception());
    }
    if (alive.isGone()) co_return;
    // On success notSaved is still empty, so this also clears a reason left by an earlier failed
    // attempt.
    setNotSaved(notSaved);
}

QString RemoteToolSettingsModel::inUse() const {
    return inUse(status(), m_provider);
}

QString RemoteToolSettingsModel::inUse(const MachineStatus& status, ProviderID provider) {
    // Two cases share this text: no facts for the computer at all, and facts without an entry for
    // this agent. An entry without a path is different: the program was looked for and not found.
    if (!status.facts || !status.facts->tools.contains(provider)) return QStringLiteral("Not known until it connects");
    const RemoteTool tool = status.facts->tools.value(provider);
    if (!tool.path) return QStringLiteral("Not found on the login shell's PATH");
    QString text = MachineWording::abbreviated(*tool.path, status.facts->home);
    if (tool.version) text += QStringLiteral(" \u00B7 ") + *tool.version;
    return text;
}

// The warning flag is set for notThere and unknown alone. A found tool with version "2.1" reads
// "Found: 2.1. Takes effect at the next connect."
RemoteToolSettingsModel::Line RemoteToolSettingsModel::line(const Checked& checked, const QString& name) {
    switch (checked.kind) {
    case Checked::Kind::none:
        return {QStringLiteral("A path on ") + name + takesEffect};
    case Checked::Kind::checking:
        return {QStringLiteral("Checking on ") + name + QStringLiteral("\u2026")};
    case Checked::Kind::found:
        if (checked.tool.version) return {QStringLiteral("Found: ") + *checked.tool.version + takesEffect};
        return {QStringLiteral("Found") + takesEffect};
    case Checked::Kind::notThere:
        return {QStringLiteral("Not there, or cannot be run, on ") + name + u'.', true};
    case Checked::Kind::unknown:
        return {name + QStringLiteral(" didn't answer, so this can't be checked now: ") + checked.reason, true};
    }
    // Reached only by a value outside the enumerators. With no default in the switch, the compiler
    // can warn when a new kind is left out.
    return {};
}

// Gives a reason only for the two verdicts that refuse a path; for the others it returns nothing,
// which setNotSaved() takes as no message.
std::optional<QString> RemoteToolSettingsModel::notSavedReason(const Checked& checked, const QString& name) {
    switch (checked.kind) {
    case Checked::Kind::notThere:
        return QStringLiteral("Not saved: nothing that can be run is at that path on ") + name + u'.';
    case Checked::Kind::unknown:
        return QStringLiteral("Not saved: ") + name +
               QStringLiteral(" didn't answer, so the path couldn't be checked. Press Return again once it is "
                              "connected.");
    case Checked::Kind::none:
    case Checked::Kind::checking:
    case Checked::Kind::found:
        break;
    }
    return std::nullopt;
}

} // namespace corvane
