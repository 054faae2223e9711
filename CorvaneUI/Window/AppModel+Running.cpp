/*
 * Ties the window to the session runner. The runner reports executions through callback slots
 * filled here; each execution is matched to a row by key, by the process behind the row or by
 * shared conversation, and one without a row is listed as a new tab, from a stored row if there is
 * one and from a made-up summary otherwise. The remaining queries pass a summary on to the runner
 * and give an empty or default answer when there is none. Callbacks can arrive after the window is
 * gone, so they test a QPointer first.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QTimer>

namespace corvane {

namespace {

// Both sides need a conversation identifier, so two missing ones do not count as equal. The
// machines must agree too: the same identifier on two computers is two threads.
bool sameThread(const RunningSession& entry, const SessionSummary& row) {
    return entry.conversationID && row.conversationID() && entry.session.machine() == row.key().machine() &&
           *entry.conversationID == *row.conversationID();
}

// "New Claude Code session" once the agent's own identifier is known, "Claude Code · starting" before.
QString provisionalName(const SessionKey& key, ProviderID provider) {
    const QString prefix = key.prefix();
    if (prefix == QLatin1String("claude") || prefix == QLatin1String("codex"))
        return QStringLiteral("New ") + displayName(provider) + QStringLiteral(" session");
    return displayName(provider) + QStringLiteral(" \u00B7 starting");
}

} // namespace

// -- provisional records --

SessionSummary AppModel::provisionalSummary(const SessionKey& key, const Execution& execution, Date at) {
    // Stands in for a stored record while there is none. One instant fills all three dates, and
    // the execution's working directory serves as both folder and project path. The name source
    // says the name was not typed by a person, which summary() changes when the runner knows a
    // better one.
    return SessionSummary(SessionSummary::Fields{
        .key = key,
        .provider = execution.provider,
        .displayName = provisionalName(key, execution.provider),
        .displayNameSource = SessionSummary::DisplayNameSource::projectAndDate,
        .project = ProjectRef{.path = execution.workingDirectory, .machine = key.machine()},
        .workingDirectory = execution.workingDirectory,
        .createdAt = at,
        .lastActivityAt = at,
        .lastOpenedAt = at,
        .origin = SessionOrigin::interactive,
        .availability = SessionAvailability::ok,
    });
}

SessionSummary AppModel::summary(const RunningSession& entry) {
    const SessionSummary made =
        provisionalSummary(entry.session, entry.execution, entry.execution.launchedAt);
    if (entry.displayName.isEmpty()) return made;
    // The name the runner learned from the list is the person's.
    SessionSummary::Fields fields = made.fields();
    fields.displayName = entry.displayName;
    fields.displayNameSource = SessionSummary::DisplayNameSource::userEntered;
    return SessionSummary(std::move(fields));
}

// -- wiring --

void AppModel::wireRunner() {
    SessionRunner* runner = m_runner.data();
    if (!runner) return;
    // The first window fills the slots; a primary window takes them over; later secondary windows leave them.
    if (runner->isHeld && !m_windowID.isPrimary()) return;

    const QPointer<AppModel> self(this);
    const QPointer<SessionRunner> weakRunner(runner);
    // A filled isHeld also marks the slots as taken, which is what the test above reads. Once the
    // window is gone it answers true, so an execution counts as held when nobody is left to say
    // otherwise.
    runner->isHeld = [self](const RunningSession& entry) { return !self || self->stands(entry); };
    runner->onRecorded = [self](const RunningSession& entry) {
        if (!self) return;
        self->listRecorded(entry);
        self->m_threads->settleLostMarks();
    };
    runner->onEnded = [self] {
        if (self) self->m_record->save();
    };
    // Nothing after the await uses self: a capture lives in the stored closure, not in the
    // coroutine's own frame.
    runner->onQuitting = [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto saving = self->record().saveForQuit();
        co_await std::move(saving);
    };
    runner->onStoppingAllToQuit = [self] {
        if (self) self->m_threads->noteStoppingAllToQuit();
    };
    // Running sessions are listed only once the restore is over; before that, a session whose tab
    // is still to come back would look unlisted. Launched tabs are bound first, so the listing
    // sees them under their current keys.
    runner->onWritingChanged = [self] {
        if (!self) return;
        self->m_threads->bindLaunchedTabs();
        if (self->m_hasRestored) self->listRunningSessions();
        self->m_threads->settleLostMarks();
        self->m_finding->followFrontArtifacts();
    };
    runner->onMachineAnswered = [self](const MachineID& machine) {
        if (self) self->machineAnswered(machine);
    };
    runner->onHostedSurveyed = [self] {
        if (self) self->m_threads->hostedSurveyed();
    };
    runner->isInFront = [self](const RunningSession& entry) { return self && self->isInAnyFront(entry); };
    // Moves a tab up only when the list is ordered by activity; under another order an answer
    // leaves the tabs where they are.
    runner->onAnswered = [self](const RunningSession& entry) {
        if (!self || !self->m_runner || !self->m_openSessions.ordersByActivity()) return;
        SessionRunner* runner = self->m_runner.data();
        const std::optional<SessionKey> tab =
            listedTab(entry, self->m_openSessions.sessions(),
                      [runner](const SessionSummary& row) { return runner->runningKey(row); });
        if (tab) self->m_openSessions.moveToTop(*tab);
    };
    // Prefers the theme of the session this window knows under the key, then the runner's theme
    // for that key, then the light default.
    runner->shells().setTheme([self, weakRunner](const SessionKey& key) -> TerminalTheme {
        if (self)
            if (const std::optional<SessionSummary> known = self->m_tabs->session(key))
                return self->theme(*known);
        if (weakRunner) return weakRunner->theme(key);
        return TerminalTheme::corvaneLight();
    });
    runner->shells().setOnEmptied([self](const SessionKey& key) {
        if (self) self->m_tabs->pruneIfClosed(key);
    });
    // The shells must follow the new key even after the window has gone, hence the direct move on
    // the runner's registry as a fallback.
    m_openSessions.onReplace = [self, weakRunner](const SessionKey& old, const SessionKey& replacement) {
        if (self)
            self->m_threads->tabReKeyed(old, replacement);
        else if (weakRunner)
            weakRunner->shells().move(old, replacement);
    };
}

// -- which row stands for which execution --

std::optional<SessionKey> AppModel::listedTab(const RunningSession& entry, const QList<ResolvedTab>& rows) {
    // The first row that passes any test wins, so row order matters. For a live entry A, a row X
    // whose process is A is returned if it comes before the row with key A itself.
    for (const ResolvedTab& row : rows) {
        if (row.tab.key() == entry.session) return row.tab.key();
        if (entry.isLive() && row.process == entry.session) return row.tab.key();
        // A shared conversation is not enough when another process writes the row: with entry A, a
        // row run by B is passed over, while a row with no process matches.
        if (sameThread(entry, row.tab) && (!row.process || row.process == entry.session))
            return row.tab.key();
    }
    return std::nullopt;
}

// Applies the same tests as the overload above to rows whose process is not known yet.
std::optional<SessionKey> AppModel::listedTab(const RunningSession& entry, const QList<SessionSummary>& rows,
                                              const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        if (row.key() == entry.session) return row.key();
        // The resolver is asked only when a test needs it, and once per row.
        std::optional<std::optional<SessionKey>> process;
        // The outer optional tells whether the resolver was asked, the inner one what it said. An
        // asked row without a process is therefore remembered as such and not asked again.
        const auto resolved = [&] {
            if (!process) process = resolving(row);
            return *process;
        };
        if (entry.isLive() && resolved() == entry.session) return row.key();
        if (sameThread(entry, row)) {
            const std::optional<SessionKey> writer = resolved();
            if (!writer || *writer == entry.session) return row.key();
        }
    }
    return std::nullopt;
}

// Stricter than listedTab: the row must belong to a conversation the entry writes or shares, and
// the resolver must name this very entry. A row that resolves to no process is skipped here,
// though listedTab would accept it on the conversation alone.
std::optional<SessionSummary> AppModel::row(const RunningSession& entry, const QList<SessionSummary>& rows,
                                            const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        const bool writes =
            std::any_of(entry.writing.cbegin(), entry.writing.cend(), [&](const LiveConversation& live) {
                return live.isWriting(row) || live.matches(row);
            });
        if (!writes && !sameThread(entry, row)) continue;
        if (resolving(row) == entry.session) return row;
    }
    return std::nullopt;
}

// Asks the runner once per tab, so that a loop over many executions can compare against the result
// without asking again. The answers are a snapshot and go stale when tabs or processes change.
// Without a runner every process is empty.
QList<AppModel::ResolvedTab> AppModel::resolvedTabs() const {
    const SessionRunner* runner = m_runner.data();
    QList<ResolvedTab> tabs;
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    tabs.reserve(sessions.size());
    for (const SessionSummary& tab : sessions)
        tabs.append({.tab = tab, .process = runner ? runner->runningKey(tab) : std::nullopt});
    return tabs;
}

// Looks for a row with the entry's own key, then for one the entry is writing, and falls back to a
// made-up summary, so there is always something to list.
SessionSummary AppModel::listing(const RunningSession& entry) const {
    const QList<SessionSummary> rows = m_browser->rows();
    for (const SessionSummary& row : rows)
        if (row.key() == entry.session) return row;
    // An ended entry is matched by its own key only.
    if (const SessionRunner* runner = m_runner.data(); runner && entry.isLive() && !rows.isEmpty()) {
        const std::optional<SessionSummary> written =
            row(entry, rows, [runner](const SessionSummary& row) { return runner->runningKey(row); });
        if (written) return *written;
    }
    return summary(entry);
}

bool AppModel::isListed(const RunningSession& entry) const {
    const SessionRunner* runner = m_runner.data();
    return listedTab(entry, m_openSessions.sessions(),
                     [runner](const SessionSummary& row) {
                         return runner ? runner->runningKey(row) : std::nullopt;
                     })
        .has_value();
}

// True if the entry has a tab here or is the open session of any registered window. Without a
// window registry only this window's open session is looked at.
bool AppModel::stands(const RunningSession& entry) const {
    if (isListed(entry)) return true;
    if (!m_windows) return isShowing(entry.session);
    const QList<AppModel*> models = m_windows->models();
    return std::any_of(models.cbegin(), models.cend(),
                       [&](const AppModel* model) { return model->isShowing(entry.session); });
}

bool AppModel::isShowing(const SessionKey& execution) const {
    const std::optional<SessionSummary>& front = m_tabs->openSession();
    if (!front) return false;
    if (front->key() == execution) return true;
    const SessionRunner* runner = m_runner.data();
    // An empty running key equals no execution, so a front session that is not running gives false
    // here.
    return runner && runner->runningKey(*front) == execution;
}

// The welcome state ends on any recorded execution, even during a restore, when the listing itself
// is held back.
void AppModel::listRecorded(const RunningSession& entry) {
    m_welcome.finish();
    if (m_record->isRestoring() || isListed(entry)) return;
    m_openSessions.list({listing(entry)});
}

// Lists live executions that have no tab. The tabs are resolved once before the loop and the finds
// are added in a single call, so the list does not change under the comparison.
void AppModel::listRunningSessions() {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return;
    const QList<ResolvedTab> tabs = resolvedTabs();
    QList<SessionSummary> unlisted;
    for (const RunningSession& entry : runner->liveSessions()) {
        // An execution being hung up is about to end, and a new tab for it would be left with
        // nothing behind it.
        if (runner->hangingUp().contains(entry.id()) || listedTab(entry, tabs)) continue;
        unlisted.append(listing(entry));
    }
    if (!unlisted.isEmpty()) m_openSessions.list(unlisted);
}

// Lets go of a key only when it is in no tab and no window and the runner still knows it as ended.
// A live execution, or one the runner does not know, is left alone.
void AppModel::releaseIfEnded(const SessionKey& key) {
    const SessionRunner* runner = m_runner.data();
    if (!runner || m_openSessions.contains(key) || m_openSessions.window(key)) return;
    const std::optional<RunningSession> entry = runner->running(key);
    if (!entry || entry->isLive()) return;
    m_tabs->forgetLater(key);
}

// -- queries through the runner --

std::optional<SessionKey> AppModel::runningKey(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->runningKey(summary) : std::nullopt;
}

// Asks for the held key rather than the running one, the same lookup resumeTask uses to find the
// execution a resume replaces.
std::optional<SessionKey> AppModel::executionKey(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->heldKey(summary) : std::nullopt;
}

bool AppModel::isRunning(const SessionSummary& summary) const {
    return runningKey(summary).has_value();
}

bool AppModel::isRunningElsewhere(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner && runner->isRunningElsewhere(summary);
}

std::optional<ReportedActivity> AppModel::activity(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->activity(summary) : std::nullopt;
}

bool AppModel::hasUnreadTurn(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner && runner->hasUnreadTurn(summary);
}

// A running session takes the theme the runner has for its execution, which may sit under another
// key than the summary's. Otherwise the theme model decides, and without one the light default
// applies.
TerminalTheme AppModel::theme(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return TerminalTheme::corvaneLight();
    if (const std::optional<SessionKey> key = runner->runningKey(summary)) return runner->theme(*key);
    if (const ThemeModel* model = runner->themes()) return model->theme(summary);
    return TerminalTheme::corvaneLight();
}

ThemeModel* AppModel::themes() const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->themes() : nullptr;
}

std::optional<MachineBadge> AppModel::machineBadge(const std::optional<MachineID>& machine) const {
    return m_list->machineBadge(machine);
}

std::optional<MachineBadge> AppModel::machineBadge(const SessionSummary& summary) const {
    return m_list->machineBadge(summary);
}

void AppModel::releaseEndedSessions() {
    if (!m_runner) return;
    // Without a front, the session the overview would have returned to, unless it was a tab then.
    std::optional<SessionKey> key;
    if (const std::optional<SessionSummary> front = m_tabs->openSession())
        key = front->key();
    else if (const std::optional<SessionSummary> returning = m_previewing->overviewReturn();
             returning && !m_previewing->overviewReturnWasListed())
        key = returning->key();
    // With no front and no return session there is no key and nothing to release. A session that
    // is still a tab, or held elsewhere, is kept.
    if (!key || m_openSessions.contains(*key) || m_tabs->isHeldElsewhere(*key)) return;
    m_tabs->forgetLater(*key);
}

// The front keys are tab keys, which can differ from execution keys, so a known session is
// resolved through the runner before comparing. A front this window has no summary for is compared
// by its key directly.
bool AppModel::isInAnyFront(const RunningSession& entry) const {
    const SessionRunner* runner = m_runner.data();
    return m_openSessions.isInVisibleFront([&](const SessionKey& front) {
        const std::optional<SessionSummary> shown = m_tabs->session(front);
        if (!shown) return front == entry.session;
        return runner && runner->runningKey(*shown) == entry.session;
    });
}

void AppModel::machineAnswered(const MachineID& machine) {
    // Runs before the awaiting marks are cleared, because the keys it returns must be left out
    // below.
    const QSet<SessionKey> reopened = m_threads->reopenForeignViews(machine);
    const SessionRunner* runner = m_runner.data();
    // Both are required: an answer without a listing does not yet show which of the machine's
    // sessions still exist, so its tabs go on waiting.
    if (runner && runner->hasAnswered(machine) && runner->hasListed(machine)) {
        const QSet<SessionKey> answered = m_openSessions.stopAwaiting(
            [&](const SessionKey& key) { return key.machine() == machine && !reopened.contains(key); });
        // A tab that was only waiting for its machine may now have nothing left to show, so each
        // released key is checked for closing.
        for (const SessionKey& key : answered)
            m_tabs->pruneIfClosed(key);
    }
    // Shell tabs are held back until the restore is done, like the running sessions.
    if (m_hasRestored) m_shells->listShellTabs();
}

} // namespace corvane
