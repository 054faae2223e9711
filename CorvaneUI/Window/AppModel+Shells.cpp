/*
 * Opens, shows, focuses and closes the terminals that belong to a session. Shells are kept in the
 * runner's registry under the key of the session's listed tab, so the methods translate a summary
 * to that owner first. Opening finds a folder, lists the session, starts the shell and then
 * watches until it has the keyboard. Closing asks about a busy program before hanging up, and a
 * confirmed question comes back through confirmClosingShells. A missing runner means no registry,
 * and the methods then do nothing.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace corvane {

namespace {

// Covers the direct remote host as well as the two remote tmux kinds, unlike isOutOfReach, which
// looks at the tmux kinds alone. The answer decides whether closeShell asks for a busy program
// over the wire.
bool shellRunsRemotely(const Execution& execution) {
    return execution.host.is<ExecutionHost::RemoteTmux>() || execution.host.is<ExecutionHost::RemoteForeignTmux>() ||
           execution.host.is<ExecutionHost::RemoteDirect>();
}

QString focusHolderName(const QWidget* widget) {
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("nothing");
}

} // namespace

SessionShells* AppModel::shells() const {
    SessionRunner* runner = m_runner.data();
    return runner ? &runner->shells() : nullptr;
}

bool AppModel::showsShells() const {
    const std::optional<SessionKey> owner = frontShellOwner();
    const SessionShells* registry = shells();
    return owner && registry && registry->isShowing(*owner);
}

// The session may be listed under another key than the summary carries; using the summary's own
// key would then miss its shells.
SessionKey AppModel::shellOwner(const SessionSummary& summary) const {
    if (const std::optional<SessionSummary> entry = m_tabs->listedEntry(summary)) return entry->key();
    return summary.key();
}

// The order is the order of preference: the summary's folder, the folder of the execution held for
// it, then the project path. Duplicates may occur and do no harm, as the first usable one is
// taken.
QStringList AppModel::shellFolderCandidates(const SessionSummary& summary) const {
    QStringList candidates;
    if (summary.workingDirectory()) candidates.append(*summary.workingDirectory());
    if (const SessionRunner* runner = m_runner.data())
        if (const std::optional<SessionKey> held = runner->heldKey(summary))
            if (const std::optional<RunningSession> entry = runner->running(*held))
                if (!entry->execution.workingDirectory.isEmpty())
                    candidates.append(entry->execution.workingDirectory);
    if (summary.project()) candidates.append(summary.project()->path);
    return candidates;
}

// On this computer the first candidate that is an existing directory wins: if the first is deleted
// and the second exists, the second is used. No usable candidate gives an empty result, which
// openShellWhenFound reports as a failure.
QCoro::Task<std::optional<QString>> AppModel::shellFolder(SessionSummary summary) const {
    const QStringList candidates = shellFolderCandidates(summary);
    // Another computer's folders are taken as they are written.
    if (summary.machine()) co_return candidates.isEmpty() ? std::nullopt : std::optional(candidates.first());
    // A folder on a hung mount must not stop the window.
    auto testing = runOnWorker([candidates]() -> std::optional<QString> {
        for (const QString& candidate : candidates)
            if (QFileInfo(candidate).isDir()) return candidate;
        return std::nullopt;
    });
    co_return co_await std::move(testing);
}

// Asks only whether there is something to take a folder from, not whether that folder exists; this
// comes out when the shell is opened. A session on another machine also needs that machine
// connected.
bool AppModel::canOpenShell(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return false;
    if (const std::optional<MachineID> machine = summary.machine())
        if (!m_machines || !m_machines->isConnected(*machine)) return false;
    return summary.workingDirectory() || summary.project() || runner->runningKey(summary);
}

bool AppModel::canOpenShell() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    return front && canOpenShell(*front);
}

// Existing or starting shells are enough, so they can still be toggled when their machine has
// disconnected and no new one could be opened.
bool AppModel::canToggleShells() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    const SessionShells* registry = shells();
    if (!front || !registry) return false;
    const SessionKey owner = shellOwner(*front);
    return registry->hasShells(owner) || registry->starting().contains(owner) || canOpenShell(*front);
}

void AppModel::toggleShells() {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    SessionShells* registry = shells();
    if (!front || !registry) return;
    const SessionKey owner = shellOwner(*front);
    // Hidden shells are shown and focused, visible ones with the keyboard are hidden, and visible
    // ones without it get the keyboard. From a terminal with its shells in view, the first toggle
    // thus moves the keyboard and the second hides them.
    if (registry->hasShells(owner)) {
        if (registry->hidden().contains(owner)) {
            registry->setHidden(false, owner);
            focusFrontShell(owner);
        } else if (shellHasKeyboard(owner)) {
            hideShells();
        } else {
            focusFrontShell(owner);
        }
        return;
    }
    // Without this, a second press before the first shell is up would open another one.
    if (registry->starting().contains(owner)) return;
    newShell();
}

void AppModel::newShell(const std::optional<SessionSummary>& beside) {
    // Brings the session's tab forward unless it already owns the front, so the new shell appears
    // where the person is looking.
    if (beside && (!m_tabs->openSession() || shellOwner(*beside) != frontShellOwner())) m_tabs->open(*beside, true);
    const std::optional<SessionSummary> served = beside ? beside : m_tabs->openSession();
    SessionShells* registry = shells();
    if (!served || !registry) return;

    // Tested before looking for a folder, so the person reads that the machine is not connected
    // rather than a message about the folder.
    if (const std::optional<MachineID> machine = served->machine();
        machine && (!m_machines || !m_machines->isConnected(*machine))) {
        const std::optional<MachineBadge> badge = machineBadge(machine);
        const QString name = badge ? badge->name : QString();
        const std::optional<MachineState> state = m_machines ? m_machines->state(*machine) : std::nullopt;
        registry->setLaunchFailure(CorvaneError::shellNotStarted(
            MachineWording::notConnectedClause(name, state) + QStringLiteral(", so a terminal can't be opened there.")));
        return;
    }
    openShellWhenFound(QPointer<AppModel>(this), *served);
}

QCoro::Task<> AppModel::openShellWhenFound(QPointer<AppModel> self, SessionSummary served) {
    auto finding = self->shellFolder(served);
    const std::optional<QString> folder = co_await std::move(finding);
    SessionShells* registry = self ? self->shells() : nullptr;
    if (!registry) co_return;
    // The wording depends on the summary's own folder: a recorded one that could not be used is
    // reported as gone, none at all as not there yet.
    if (!folder) {
        registry->setLaunchFailure(CorvaneError::shellNotStarted(
            served.workingDirectory() ? QStringLiteral("The session's folder is not there any more.")
                                      : QStringLiteral("This session has no folder yet.")));
        co_return;
    }
    // The tab is settled before the shell opens, so the shell is registered under the key of the
    // listed entry. Nothing awaits between the lookup and the listing, so the two agree.
    const SessionSummary target = self->m_tabs->listedEntry(served).value_or(served);
    self->listForShell(target);
    const QPointer<SessionShells> weakRegistry(registry);
    auto opening = registry->open(target.key(), served.provider(), *folder);
    const std::optional<ExecutionID> shell = co_await std::move(opening);
    if (!shell || !self || !weakRegistry) co_return;
    // The registry is asked for the owner again, because shells can move to another key while this
    // one was opening. If the person has gone to another tab meanwhile, the keyboard stays with
    // them.
    if (weakRegistry->owner(*shell) == self->frontShellOwner()) {
        self->focusShell(*shell);
        co_return;
    }
    qCInfo(Log::ui(), "shell focus: the new shell's tab is no longer the one in front; not taking the keyboard");
}

void AppModel::focusFrontShell(const SessionKey& owner) {
    const SessionShells* registry = shells();
    if (!registry) return;
    if (const std::optional<SessionShells::Shell> front = registry->frontShell(owner)) focusShell(front->id());
}

bool AppModel::shellHasKeyboard(const SessionKey& owner) const {
    const SessionShells* registry = shells();
    if (!registry) return false;
    const QWidget* window = QApplication::activeWindow();
    if (!window) return false;
    const QWidget* focused = window->focusWidget();
    if (!focused) return false;
    // A view that was never created is skipped, and focus on a child widget counts as the shell
    // having the keyboard.
    for (const SessionShells::Shell& shell : registry->shells(owner))
        if (const QWidget* view = registry->existingView(shell.id()))
            if (focused == view || view->isAncestorOf(focused)) return true;
    return false;
}

void AppModel::hideShells() {
    const std::optional<SessionKey> owner = frontShellOwner();
    SessionShells* registry = shells();
    if (!owner || !registry || !registry->hasShells(*owner)) return;
    // Read before hiding, since a hidden view can lose the focus and the answer would then be
    // lost. The keyboard goes to the terminal only if a shell had it.
    const bool hadKeyboard = shellHasKeyboard(*owner);
    registry->setHidden(true, *owner);
    if (hadKeyboard) focusTerminal();
}

// Every request takes a new serial. A watch started earlier sees the change at its next check and
// ends, so two watches do not pull the keyboard back and forth.
void AppModel::focusShell(const ExecutionID& shell) {
    const qint64 serial = ++m_shellFocusSerial;
    m_shellToFocus = shell;
    watchShellFocus(QPointer<AppModel>(this), shell, serial);
}

// Ends as soon as the window's focus widget is the shell's view. From the third check on it sets
// the focus itself and relies on a later check to see whether that held. A view that does not
// exist yet uses up checks without any focus change.
QCoro::Task<> AppModel::watchShellFocus(QPointer<AppModel> self, ExecutionID shell, qint64 serial) {
    for (int check = 1; check <= shellFocusChecks; ++check) {
        if (!self) co_return;
        auto pause = self->m_clock.sleep(shellFocusSpacing, CancellationToken());
        co_await std::move(pause);
        if (!self || self->m_shellFocusSerial != serial) co_return;
        const SessionShells* registry = self->shells();
        QWidget* view = registry ? registry->existingView(shell) : nullptr;
        QWidget* window = view ? view->window() : nullptr;
        if (!window) continue;
        QWidget* focused = window->focusWidget();
        if (focused == view) co_return;
        // The first two checks give the view the time to take the keyboard by itself.
        if (check < 3) continue;
        qCInfo(Log::ui(), "shell focus: the keyboard is in %s; giving it to the shell",
               qUtf8Printable(focusHolderName(focused)));
        view->setFocus(Qt::OtherFocusReason);
    }
    if (self) qCCritical(Log::ui(), "shell focus: the shell never kept the keyboard");
}

void AppModel::selectShell(const ExecutionID& shell) {
    if (SessionShells* registry = shells()) registry->select(shell);
    focusShell(shell);
}

// A report from another shell leaves the pending request in place, so a late one cannot cancel a
// newer request.
void AppModel::shellTookFocus(const ExecutionID& shell) {
    if (m_shellToFocus.value() == shell) m_shellToFocus = std::nullopt;
}

std::optional<CorvaneError> AppModel::launchFailureShown() const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return std::nullopt;
    if (runner->launchFailure()) return runner->launchFailure();
    return runner->shells().launchFailure();
}

// Clears the failure launchFailureShown returns, in the same order. If both the runner and the
// shells have one, the first dismissal uncovers the shells' failure and the second clears it.
void AppModel::dismissLaunchFailure() {
    SessionRunner* runner = m_runner.data();
    if (!runner) return;
    if (runner->launchFailure())
        runner->setLaunchFailure(std::nullopt);
    else
        runner->shells().setLaunchFailure(std::nullopt);
}

// -- closing one shell --

std::optional<SessionShells::Shell> AppModel::findShell(const ExecutionID& id) const {
    const SessionShells* registry = shells();
    if (!registry) return std::nullopt;
    return registry->shell(id);
}

// An ended execution, or one not in a remote tmux, is never out of reach. For the others, a
// missing machine list or machine identifier counts as not connected.
bool AppModel::isOutOfReach(const Execution& execution) const {
    if (execution.exit) return false;
    if (!execution.host.is<ExecutionHost::RemoteTmux>() && !execution.host.is<ExecutionHost::RemoteForeignTmux>())
        return false;
    const std::optional<MachineID> machine = execution.host.machine();
    return !m_machines || !machine || !m_machines->isConnected(*machine);
}

QStringList AppModel::busyShellPrograms(const SessionSummary& summary) const {
    const SessionShells* registry = shells();
    if (!registry) return {};
    return registry->busyPrograms(shellOwner(summary));
}

// Goes from cheap to slow: an unreachable shell gets a beep, a program already known to be busy
// raises the question at once, and only a remote shell is asked again before it is closed.
void AppModel::closeShell(const ExecutionID& id) {
    SessionShells* registry = shells();
    if (!registry) return;
    const std::optional<SessionShells::Shell> found = findShell(id);
    if (found && isOutOfReach(found->execution)) {
        beep::play();
        return;
    }
    if (const std::optional<QString> program = registry->busyProgram(id)) {
        setClosingShells(ShellClosing{.scope = ShellClosing::Shell{id}, .programs = {*program}});
        return;
    }
    askThenHangUp(QPointer<AppModel>(this), QPointer<SessionShells>(registry), id,
                  found && shellRunsRemotely(found->execution));
}

// If the window goes away during the asking, nobody is left to answer a question, so the shell
// stays open. When no asking is needed, the close does not depend on the window.
QCoro::Task<> AppModel::askThenHangUp(QPointer<AppModel> self, QPointer<SessionShells> registry, ExecutionID id,
                                      bool asking) {
    if (asking && registry) {
        auto askingTask = registry->busyProgramAsking(id);
        const std::optional<QString> program = co_await std::move(askingTask);
        if (!self) co_return;
        if (program) {
            self->setClosingShells(ShellClosing{.scope = ShellClosing::Shell{id}, .programs = {*program}});
            co_return;
        }
    }
    if (!registry) co_return;
    auto closing = registry->close(id);
    co_await std::move(closing);
}

void AppModel::confirmClosingShells() {
    const std::optional<ShellClosing> pending = m_closingShells;
    if (!pending) return;
    // Cleared before acting on the copy, so a second confirmation finds nothing pending.
    setClosingShells(std::nullopt);
    if (const auto* session = std::get_if<ShellClosing::Session>(&pending->scope)) {
        closeWithShellsNow(session->session);
        return;
    }
    const ExecutionID id = std::get<ShellClosing::Shell>(pending->scope).execution;
    SessionShells* registry = shells();
    if (!registry) return;
    // Tested again because the machine may have disconnected while the question was open.
    if (const std::optional<SessionShells::Shell> found = findShell(id); found && isOutOfReach(found->execution)) {
        beep::play();
        return;
    }
    // The person agreed: no second question.
    askThenHangUp(QPointer<AppModel>(this), QPointer<SessionShells>(registry), id, false);
}

} // namespace corvane
