/*
 * Opens, shows, focuses, hides and closes the shells beside a window's sessions. The runner's
 * registry holds them under an owner key, the listed tab's key where there is one, so methods
 * resolve that key first. Opening runs from toggleShells or newShell through a folder search to
 * the launch and then a focus watch. Closing stops for a computer out of reach, then looks for
 * running programs, and either stores a question for confirmClosingShells or hangs up. The runner,
 * and after a wait this object, can be gone, so coroutines hold weak pointers and test them again.
 */
#include "CorvaneUI/Window/Model/WindowShells.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace corvane {

namespace {

bool shellRunsRemotely(const Execution& execution) {
    return execution.host.is<ExecutionHost::RemoteTmux>() ||
           execution.host.is<ExecutionHost::RemoteForeignTmux>() ||
           execution.host.is<ExecutionHost::RemoteDirect>();
}

QString focusHolderName(const QWidget* widget) {
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("nothing");
}

// Sleeps for the interval, or less when the shells registry reports a change first: a shell's end is
// then seen at once rather than at the next tick.
QCoro::Task<> pause(std::chrono::milliseconds interval, QPointer<SessionRunner> runner) {
    QTimer timer;
    timer.setSingleShot(true);
    // With no runner there is nothing to listen to, and the pause simply lasts the whole interval.
    if (runner) {
        // The timer is the context: the connections go with it when this frame ends.
        const auto wake = [&timer] { timer.start(0); };
        QObject::connect(&runner->shells(), &SessionShells::shellsChanged, &timer, wake);
        QObject::connect(&runner->shells(), &SessionShells::launchesChanged, &timer, wake);
    }
    // A wake restarts this same timer at 0 ms, so the waiting coroutine resumes from the event
    // loop and not inside the registry's signal.
    timer.start(interval);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

// The references are taken from m_services, not from the parameter, which has been moved from by
// then. This relies on m_services being declared before them in the class.
WindowShells::WindowShells(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(m_services.store)
    , m_clock(m_services.clock)
    , m_openSessions(m_services.openSessions)
    , m_tabs(m_services.tabs)
    , m_machines(m_services.machines) {}

WindowShells::~WindowShells() = default;

SessionShells* WindowShells::shells() const {
    SessionRunner* runner = this->runner();
    return runner ? &runner->shells() : nullptr;
}

bool WindowShells::showsShells() const {
    const std::optional<SessionKey> owner = frontShellOwner();
    const SessionShells* registry = shells();
    return owner && registry && registry->isShowing(*owner);
}

SessionKey WindowShells::shellOwner(const SessionSummary& summary) const {
    if (const std::optional<SessionSummary> entry = m_tabs.listedEntry(summary)) return entry->key();
    return summary.key();
}

// Order matters, since the first usable entry wins: the session's own working directory, then the
// folder of its running execution, then its project's path. For example, a session whose directory
// was deleted but whose project folder still exists gets its shell in the project folder.
QStringList WindowShells::shellFolderCandidates(const SessionSummary& summary) const {
    QStringList candidates;
    if (summary.workingDirectory()) candidates.append(*summary.workingDirectory());
    if (const SessionRunner* runner = this->runner())
        if (const std::optional<SessionKey> held = runner->heldKey(summary))
            if (const std::optional<RunningSession> entry = runner->running(*held))
                if (!entry->execution.workingDirectory.isEmpty())
                    candidates.append(entry->execution.workingDirectory);
    if (summary.project()) candidates.append(summary.project()->path);
    return candidates;
}

QCoro::Task<std::optional<QString>> WindowShells::shellFolder(SessionSummary summary) const {
    // The candidates are gathered before the wait, on the calling thread; the worker gets its own
    // copy of the list and touches neither the runner nor this object.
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

// A session on another computer needs that computer connected. Beyond that, a known folder or a
// running entry is enough, so a true answer can still end in the missing-folder failure that
// openShellWhenFound reports.
bool WindowShells::canOpenShell(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return false;
    if (const std::optional<MachineID> machine = summary.machine())
        if (!m_machines || !m_machines->isConnected(*machine)) return false;
    return summary.workingDirectory() || summary.project() || runner->runningKey(summary);
}

bool WindowShells::canOpenShell() const {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    return front && canOpenShell(*front);
}

bool WindowShells::canToggleShells() const {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    const SessionShells* registry = shells();
    if (!front || !registry) return false;
    const SessionKey owner = shellOwner(*front);
    // Shells that exist or are starting can be toggled even where a new one could not be opened,
    // as on a computer that has lost its connection.
    return registry->hasShells(owner) || registry->starting().contains(owner) || canOpenShell(*front);
}

// One command with four outcomes: hidden shells are shown and focused, shown shells that hold the
// keyboard are hidden, shown shells without it are given it, and with no shells at all a new one
// is opened. Pressed repeatedly with one shell it therefore opens, hides, shows and hides again,
// as long as the shell gets the keyboard each time.
void WindowShells::toggleShells() {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    SessionShells* registry = shells();
    if (!front || !registry) return;
    const SessionKey owner = shellOwner(*front);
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
    // A launch is already under way, so a second press must not start another shell.
    if (registry->starting().contains(owner)) return;
    newShell();
}

void WindowShells::newShell(const std::optional<SessionSummary>& beside) {
    // Compares owner keys, not the summaries' own keys: a session listed in front under a
    // different key already counts as being in front and is not opened again.
    if (beside && (!m_tabs.openSession() || shellOwner(*beside) != frontShellOwner()))
        m_tabs.open(*beside, true);
    const std::optional<SessionSummary> served = beside ? beside : m_tabs.openSession();
    SessionShells* registry = shells();
    if (!served || !registry) return;

    // Tested before the folder search, so a computer that is not connected, or a missing machines
    // model, gives a stated failure instead of a launch attempt.
    if (const std::optional<MachineID> machine = served->machine();
        machine && (!m_machines || !m_machines->isConnected(*machine))) {
        const std::optional<MachineBadge> badge = m_services.list.machineBadge(machine);
        const QString name = badge ? badge->name : QString();
        const std::optional<MachineState> state = m_machines ? m_machines->state(*machine) : std::nullopt;
        registry->setLaunchFailure(
            CorvaneError::shellNotStarted(MachineWording::notConnectedClause(name, state) +
                                          QStringLiteral(", so a terminal can't be opened there.")));
        return;
    }
    openShellWhenFound(QPointer<WindowShells>(this), *served);
}

QCoro::Task<> WindowShells::openShellWhenFound(QPointer<WindowShells> self, SessionSummary served) {
    // The caller passes a live object and the task runs at once up to its first wait, so self
    // needs no test here; after that wait it does.
    auto finding = self->shellFolder(served);
    const std::optional<QString> folder = co_await std::move(finding);
    SessionShells* registry = self ? self->shells() : nullptr;
    if (!registry) co_return;
    if (!folder) {
        registry->setLaunchFailure(CorvaneError::shellNotStarted(
            served.workingDirectory() ? QStringLiteral("The session's folder is not there any more.")
                                      : QStringLiteral("This session has no folder yet.")));
        co_return;
    }
    // The tabs are asked after the folder search, because the session may have been listed under
    // another key in the meantime. The shell has to stand under the key of the tab that shows it.
    const SessionSummary target = self->m_tabs.listedEntry(served).value_or(served);
    self->listForShell(target);
    const QPointer<SessionShells> weakRegistry(registry);
    auto opening = registry->open(target.key(), served.provider(), *folder);
    const std::optional<ExecutionID> shell = co_await std::move(opening);
    if (!shell || !self || !weakRegistry) co_return;
    // The registry is asked for the shell's owner again instead of reusing target's key, since
    // shells can be moved to another key during the launch. If the person has gone to another tab
    // meanwhile, the new shell leaves the keyboard where it is.
    if (weakRegistry->owner(*shell) == self->frontShellOwner()) {
        self->focusShell(*shell);
        co_return;
    }
    qCInfo(Log::ui(),
           "shell focus: the new shell's tab is no longer the one in front; not taking the keyboard");
}

void WindowShells::focusFrontShell(const SessionKey& owner) {
    const SessionShells* registry = shells();
    if (!registry) return;
    if (const std::optional<SessionShells::Shell> front = registry->frontShell(owner))
        focusShell(front->id());
}

bool WindowShells::shellHasKeyboard(const SessionKey& owner) const {
    const SessionShells* registry = shells();
    if (!registry) return false;
    // With the program in the background there is no active window, so the answer is false and
    // toggleShells asks for focus instead of hiding the shells.
    const QWidget* window = QApplication::activeWindow();
    if (!window) return false;
    const QWidget* focused = window->focusWidget();
    if (!focused) return false;
    for (const SessionShells::Shell& shell : registry->shells(owner))
        if (const QWidget* view = registry->existingView(shell.id()))
            if (focused == view || view->isAncestorOf(focused)) return true;
    return false;
}

void WindowShells::hideShells() {
    const std::optional<SessionKey> owner = frontShellOwner();
    SessionShells* registry = shells();
    if (!owner || !registry || !registry->hasShells(*owner)) return;
    // Read before hiding, because a view that is hidden can lose the focus, and the answer
    // afterwards would no longer tell whether the keyboard has to go back to the session's
    // terminal.
    const bool hadKeyboard = shellHasKeyboard(*owner);
    registry->setHidden(true, *owner);
    if (hadKeyboard) Q_EMIT focusTerminalAsked();
}

void WindowShells::focusShell(const ExecutionID& shell) {
    // Each request takes a new serial, which retires the watch before it. If shell A is asked for
    // as 1 and shell B as 2, A's watch wakes, finds 2 instead of 1 and ends, so two watches don't
    // pull the keyboard back and forth.
    const qint64 serial = ++m_shellFocusSerial;
    m_shellToFocus = shell;
    watchShellFocus(QPointer<WindowShells>(this), shell, serial);
}

QCoro::Task<> WindowShells::watchShellFocus(QPointer<WindowShells> self, ExecutionID shell, qint64 serial) {
    // With ten checks 50 ms apart, the first setFocus comes after about 150 ms, at the third
    // check, and the watch gives up after about half a second. Each setFocus is judged by the next
    // check.
    for (int check = 1; check <= shellFocusChecks; ++check) {
        if (!self) co_return;
        auto pause = self->m_clock.sleep(shellFocusSpacing, self->m_focusWatches.token());
        // Cancelled as the window's part is being destroyed, before `self` reads as gone: nothing of it is touched.
        const bool slept = co_await std::move(pause);
        if (!slept || !self || self->m_shellFocusSerial != serial) co_return;
        const SessionShells* registry = self->shells();
        QWidget* view = registry ? registry->existingView(shell) : nullptr;
        QWidget* window = view ? view->window() : nullptr;
        // The view may not exist yet, or have no window; the check is spent and the next one looks
        // again.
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

void WindowShells::selectShell(const ExecutionID& shell) {
    if (SessionShells* registry = shells()) registry->select(shell);
    focusShell(shell);
}

void WindowShells::shellTookFocus(const ExecutionID& shell) {
    // Clears the request for this shell alone, so a late report from an earlier shell leaves a
    // newer request standing.
    if (m_shellToFocus.value() == shell) m_shellToFocus = std::nullopt;
}

std::optional<CorvaneError> WindowShells::launchFailureShown() const {
    const SessionRunner* runner = this->runner();
    if (!runner) return std::nullopt;
    if (runner->launchFailure()) return runner->launchFailure();
    return runner->shells().launchFailure();
}

// Clears the failure that launchFailureShown puts first and leaves the other. With one in the
// runner and one in the registry, the first call removes the runner's, the registry's shows next,
// and a second call removes that.
void WindowShells::dismissLaunchFailure() {
    SessionRunner* runner = this->runner();
    if (!runner) return;
    if (runner->launchFailure())
        runner->setLaunchFailure(std::nullopt);
    else
        runner->shells().setLaunchFailure(std::nullopt);
}

// -- closing one shell --

std::optional<SessionShells::Shell> WindowShells::findShell(const ExecutionID& id) const {
    const SessionShells* registry = shells();
    if (!registry) return std::nullopt;
    return registry->shell(id);
}

bool WindowShells::isOutOfReach(const Execution& execution) const {
    // A shell that has exited needs no connection any more and can be closed at any time.
    if (execution.exit) return false;
    if (!execution.host.is<ExecutionHost::RemoteTmux>() &&
        !execution.host.is<ExecutionHost::RemoteForeignTmux>())
        return false;
    const std::optional<MachineID> machine = execution.host.machine();
    // A tmux shell counts as out of reach when its computer can't be determined, or when there is
    // no machines model to vouch for the connection.
    return !m_machines || !machine || !m_machines->isConnected(*machine);
}

QStringList WindowShells::busyShellPrograms(const SessionSummary& summary) const {
    const SessionShells* registry = shells();
    if (!registry) return {};
    return registry->busyPrograms(shellOwner(summary));
}

void WindowShells::closeShell(const ExecutionID& id) {
    SessionShells* registry = shells();
    if (!registry) return;
    const std::optional<SessionShells::Shell> found = findShell(id);
    // Stopped before any question is put: without a connection the shell could not be ended, so an
    // answer would lead nowhere.
    if (found && isOutOfReach(found->execution)) {
        beep::play();
        return;
    }
    // Answered at once from what the registry knows. A shell on another computer may still be busy
    // when this finds nothing, which is why askThenHangUp then asks over there.
    if (const std::optional<QString> program = registry->busyProgram(id)) {
        setClosingShells(ShellClosing{.scope = ShellClosing::Shell{id}, .programs = {*program}});
        return;
    }
    askThenHangUp(QPointer<WindowShells>(this), QPointer<SessionShells>(registry), id,
                  found && shellRunsRemotely(found->execution));
}

// With asking set, queries the shell's computer first and turns a busy program into a stored
// question instead of closing. Without it the shell is closed straight away, and self is not used.
QCoro::Task<> WindowShells::askThenHangUp(QPointer<WindowShells> self, QPointer<SessionShells> registry,
                                          ExecutionID id, bool asking) {
    if (asking && registry) {
        auto askingTask = registry->busyProgramAsking(id);
        const std::optional<QString> program = co_await std::move(askingTask);
        // With the window's part gone nobody could be shown the question, so the shell is left
        // running.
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

void WindowShells::confirmClosingShells() {
    const std::optional<ShellClosing> pending = m_closingShells;
    if (!pending) return;
    // The question is taken down before it is acted on, so a second confirmation finds nothing
    // pending and does nothing. The local copy keeps its scope for the steps below.
    setClosingShells(std::nullopt);
    if (const auto* session = std::get_if<ShellClosing::Session>(&pending->scope)) {
        closeWithShellsNow(session->session);
        return;
    }
    const ExecutionID id = std::get<ShellClosing::Shell>(pending->scope).execution;
    SessionShells* registry = shells();
    if (!registry) return;
    // The connection may have dropped while the question stood open, so reach is tested again.
    if (const std::optional<SessionShells::Shell> found = findShell(id);
        found && isOutOfReach(found->execution)) {
        beep::play();
        return;
    }
    // The person agreed: no second question.
    askThenHangUp(QPointer<WindowShells>(this), QPointer<SessionShells>(registry), id, false);
}

// -- ending a session's shells --

QCoro::Task<bool> WindowShells::endShells(SessionKey owner) {
    const QPointer<WindowShells> self(this);
    QPointer<SessionRunner> runner(this->runner());
    if (!runner) co_return true;
    const auto remains = [&] {
        return runner->shells().hasShells(owner) || runner->shells().starting().contains(owner);
    };
    if (!remains()) co_return true;
    QElapsedTimer waited;
    waited.start();
    // A shell still starting may not be in the registry yet for closeAll to close, so its launch
    // gets up to 10 seconds to finish first.
    while (runner && runner->shells().starting().contains(owner) &&
           waited.elapsed() < std::chrono::milliseconds(shellLaunchWait).count()) {
        co_await pause(shellPollInterval, runner);
    }
    if (!runner) co_return true;
    auto closing = runner->shells().closeAll(owner);
    co_await std::move(closing);
    // The clock starts again, so a slow launch does not use up the 7 seconds allowed for the
    // shells to end.
    waited.restart();
    while (runner && remains() && waited.elapsed() < std::chrono::milliseconds(shellEndWait).count())
        co_await pause(shellPollInterval, runner);
    co_return !runner || !remains();
}

QCoro::Task<QStringList> WindowShells::busyShellProgramsAsking(SessionSummary summary) {
    QPointer<SessionRunner> runner(this->runner());
    if (!runner) co_return QStringList();
    const std::optional<SessionSummary> entry = m_tabs.listedEntry(summary);
    try {
        auto asking = runner->shells().busyProgramsAsking(entry ? entry->key() : summary.key());
        co_return co_await std::move(asking);
    } catch (...) {
        // A failed query gives the same empty list as no busy programs, so callers go on without a
        // question.
        co_return QStringList();
    }
}

bool WindowShells::hasShellsOutOfReach(const SessionKey& owner) const {
    const SessionShells* registry = shells();
    if (!registry) return false;
    const QList<SessionShells::Shell> held = registry->shells(owner);
    return std::any_of(held.cbegin(), held.cend(),
                       [&](const SessionShells::Shell& shell) { return isOutOfReach(shell.execution); });
}

// Works down from the cheapest case: no shells, so the tab closes directly; shells out of reach,
// so nothing changes; busy programs already known, so the question is stored; otherwise the other
// computers are asked before anything closes.
void WindowShells::closeWithShells(const SessionSummary& summary) {
    SessionRunner* runner = this->runner();
    const std::optional<SessionSummary> entry = m_tabs.listedEntry(summary);
    const SessionKey owner = entry ? entry->key() : summary.key();
    // A shell still starting counts too; otherwise the tab would close and the shell would appear
    // afterwards beside no tab.
    if (!runner || (!runner->shells().hasShells(owner) && !runner->shells().starting().contains(owner))) {
        m_tabs.close(summary);
        return;
    }
    if (hasShellsOutOfReach(owner)) {
        beep::play();
        return;
    }
    if (const QStringList busy = runner->shells().busyPrograms(owner); !busy.isEmpty()) {
        setClosingShells(ShellClosing{.scope = ShellClosing::Session{summary}, .programs = busy});
        return;
    }
    closeWithShellsAsking(summary);
}

QCoro::Task<> WindowShells::closeWithShellsAsking(SessionSummary summary) {
    const QPointer<WindowShells> self(this);
    QPointer<SessionRunner> runner(this->runner());
    const std::optional<SessionSummary> entry = m_tabs.listedEntry(summary);
    const SessionKey owner = entry ? entry->key() : summary.key();
    const QList<SessionShells::Shell> shells =
        runner ? runner->shells().shells(owner) : QList<SessionShells::Shell>();
    // Sessions whose shells all run here skip the query, since closeWithShells has already looked
    // at their programs.
    if (std::any_of(shells.cbegin(), shells.cend(), [](const SessionShells::Shell& shell) {
            return shell.execution.host.machine().has_value();
        })) {
        auto asking = busyShellProgramsAsking(summary);
        const QStringList busy = co_await std::move(asking);
        if (!self) co_return;
        if (!busy.isEmpty()) {
            self->setClosingShells(ShellClosing{.scope = ShellClosing::Session{summary}, .programs = busy});
            co_return;
        }
    }
    auto closing = self->closeWithShellsNow(summary);
    co_await std::move(closing);
}

// Puts no question, so it serves both a confirmed close and one where nothing was busy. It tests
// reach itself, because time may have passed since the caller did.
QCoro::Task<> WindowShells::closeWithShellsNow(SessionSummary summary) {
    const QPointer<WindowShells> self(this);
    const std::optional<SessionSummary> entry = m_tabs.listedEntry(summary);
    const SessionKey owner = entry ? entry->key() : summary.key();
    if (hasShellsOutOfReach(owner)) {
        beep::play();
        co_return;
    }
    auto ending = endShells(owner);
    const bool ended = co_await std::move(ending);
    // If a shell outlasts the wait, the tab stays, so the person can still see that shell and try
    // again.
    if (self && ended) self->m_tabs.close(summary);
}

void WindowShells::setClosingShells(const std::optional<ShellClosing>& closing) {
    m_closingShells = closing;
    Q_EMIT closingShellsChanged();
}

std::optional<SessionKey> WindowShells::frontShellOwner() const {
    const std::optional<SessionSummary>& front = m_tabs.openSession();
    if (!front) return std::nullopt;
    if (const std::optional<SessionSummary> entry = m_tabs.listedEntry(*front)) return entry->key();
    return front->key();
}

SessionRunner* WindowShells::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
