/*
 * Connects a window to the session runner, matching running entries with open and index rows and
 * passing the runner's events on to the window's other parts. The matching rules live in
 * RunningEntries; the methods here feed it rows from the open list or the browser, with a resolver
 * built on the runner's runningKey. Events come in through the slots that wireRunner fills and end
 * as changes to the open list, the tabs or the thread follower. The runner is held by a guarded
 * pointer that can become null, so methods fetch it afresh and test it before use.
 */
#include "CorvaneUI/Window/Model/RunningSessions.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

// The three references are bound through m_services, which works because it is declared before
// them and is therefore built first. The objects behind them must outlive this one.
RunningSessions::RunningSessions(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_openSessions(m_services.openSessions)
    , m_browser(m_services.browser)
    , m_tabs(m_services.tabs) {}

RunningSessions::~RunningSessions() = default;

// -- provisional records --

SessionSummary RunningSessions::summary(const RunningSession& entry) {
    return RunningEntries::summary(entry);
}

SessionSummary RunningSessions::provisionalSummary(const SessionKey& key, const Execution& execution,
                                                   Date at) {
    return RunningEntries::provisionalSummary(key, execution, at);
}

// -- wiring --

void RunningSessions::wireRunner() {
    SessionRunner* runner = this->runner();
    if (!runner) return;
    // Every window's front follows its launches' ends; the open list is shared and renamed once.
    connect(runner, &SessionRunner::runningChanged, this, &RunningSessions::nameEndedLaunches,
            Qt::UniqueConnection);
    // The first window fills the slots; a primary window takes them over; later secondary windows leave them.
    if (runner->isHeld && !m_services.windowID.isPrimary()) return;

    // The slots are kept by the runner and the open list and can outlive this window, so they
    // capture guarded pointers. Filling isHeld is also what tells a later secondary window that
    // the slots are taken.
    const QPointer<RunningSessions> self(this);
    const QPointer<SessionRunner> weakRunner(runner);
    // With the window gone the answer is yes, so an entry counts as held when nobody can be asked.
    runner->isHeld = [self](const RunningSession& entry) { return !self || self->stands(entry); };
    runner->onRecorded = [self](const RunningSession& entry) {
        if (!self) return;
        self->listRecorded(entry);
        self->m_services.threads.settleLostMarks();
    };
    runner->onEnded = [self] {
        if (self) Q_EMIT self->saveAsked();
    };
    runner->onQuitting = [self]() -> QCoro::Task<void> {
        // The captures live in the stored closure and not in the coroutine's frame, so self is
        // read before the wait and not after it.
        if (!self) co_return;
        auto saving = self->m_services.record.saveForQuit();
        co_await std::move(saving);
    };
    runner->onStoppingAllToQuit = [self] {
        if (self) self->m_services.threads.noteStoppingAllToQuit();
    };
    runner->onWritingChanged = [self] {
        if (!self) return;
        // Launched tabs are bound before unlisted sessions are looked for, because that search
        // compares against the rows as they stand at that moment. Until the record has been
        // restored, nothing is listed from here.
        self->m_services.threads.bindLaunchedTabs();
        if (self->m_services.record.hasRestored()) self->listRunningSessions();
        self->m_services.threads.settleLostMarks();
        Q_EMIT self->frontArtifactsToFollow();
    };
    runner->onMachineAnswered = [self](const MachineID& machine) {
        if (self) self->machineAnswered(machine);
    };
    runner->onHostedSurveyed = [self] {
        if (self) self->m_services.threads.hostedSurveyed();
    };
    // Unlike isHeld, a window that is gone answers no here.
    runner->isInFront = [self](const RunningSession& entry) { return self && self->isInAnyFront(entry); };
    runner->onAnswered = [self](const RunningSession& entry) {
        if (!self || !self->runner() || !self->m_openSessions.ordersByActivity()) return;
        SessionRunner* runner = self->runner();
        // The row to move can carry another key than the entry, for instance when it stands for
        // the entry through its live writer, so the row's key is looked up instead of using
        // entry.session.
        const std::optional<SessionKey> tab =
            listedTab(entry, self->m_openSessions.sessions(),
                      [runner](const SessionSummary& row) { return runner->runningKey(row); });
        if (tab) self->m_openSessions.moveToTop(*tab);
    };
    // A session the tabs know gets the theme worked out for its row; for other keys the runner is
    // asked directly. The result is a copy, since theme() returns a reference that lasts only
    // until the themes change.
    runner->shells().setTheme([self, weakRunner](const SessionKey& key) -> TerminalTheme {
        if (self)
            if (const TabsView::Found known = self->m_tabs.session(key)) return self->theme(*known);
        if (weakRunner) return weakRunner->theme(key);
        return TerminalTheme::corvaneLight();
    });
    runner->shells().setOnEmptied([self](const SessionKey& key) {
        if (self) self->m_tabs.pruneIfClosed(key);
    });
    // The open list can replace a key after this window is gone. The shells are then moved
    // directly, or they would stay filed under the old key.
    m_openSessions.onReplace = [self, weakRunner](const SessionKey& old, const SessionKey& replacement) {
        if (self)
            self->m_services.threads.tabReKeyed(old, replacement);
        else if (weakRunner)
            weakRunner->shells().move(old, replacement);
    };
}

// -- which row stands for which execution --

std::optional<SessionKey> RunningSessions::listedTab(const RunningSession& entry,
                                                     const QList<ResolvedTab>& rows) {
    return RunningEntries::listedTab(entry, rows);
}

std::optional<SessionKey> RunningSessions::listedTab(const RunningSession& entry,
                                                     const QList<SessionSummary>& rows,
                                                     const Resolver& resolving) {
    return RunningEntries::listedTab(entry, rows, resolving);
}

std::optional<SessionSummary> RunningSessions::row(const RunningSession& entry,
                                                   const QList<SessionSummary>& rows,
                                                   const Resolver& resolving) {
    return RunningEntries::row(entry, rows, resolving);
}

// Asks the runner once per row, so that several entries can be matched against the same result.
// With 10 rows and 5 entries that is 10 lookups, where resolving anew for each entry could take
// 50.
QList<RunningSessions::ResolvedTab> RunningSessions::resolvedTabs() const {
    const SessionRunner* runner = this->runner();
    QList<ResolvedTab> tabs;
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    tabs.reserve(sessions.size());
    for (const SessionSummary& tab : sessions)
        tabs.append({.tab = tab, .process = runner ? runner->runningKey(tab) : std::nullopt});
    return tabs;
}

SessionSummary RunningSessions::listing(const RunningSession& entry) const {
    // A row with the entry's own key wins over one that merely resolves to it. If the entry is K2
    // and the index only has K1, whose live writer is K2, the K1 row is returned.
    const QList<SessionSummary> rows = m_browser.rows();
    for (const SessionSummary& row : rows)
        if (row.key() == entry.session) return row;
    // An ended entry is matched by its own key only.
    if (const SessionRunner* runner = this->runner(); runner && entry.isLive() && !rows.isEmpty()) {
        const std::optional<SessionSummary> written =
            row(entry, rows, [runner](const SessionSummary& row) { return runner->runningKey(row); });
        if (written) return *written;
    }
    // Reached when the index has no fitting row yet, so an entry always yields something to list.
    return summary(entry);
}

bool RunningSessions::isListed(const RunningSession& entry) const {
    const SessionRunner* runner = this->runner();
    // Without a runner no row resolves to an execution, which leaves the matches by key and by
    // conversation.
    return listedTab(entry, m_openSessions.sessions(),
                     [runner](const SessionSummary& row) {
                         return runner ? runner->runningKey(row) : std::nullopt;
                     })
        .has_value();
}

bool RunningSessions::stands(const RunningSession& entry) const {
    if (isListed(entry)) return true;
    const std::optional<QList<RunningSessions*>> windows = m_services.windows();
    // Without a registry this window can speak for itself only.
    if (!windows) return isShowing(entry.session);
    return std::any_of(windows->cbegin(), windows->cend(),
                       [&](const RunningSessions* window) { return window->isShowing(entry.session); });
}

bool RunningSessions::isShowing(const SessionKey& execution) const {
    const std::optional<SessionSummary>& front = m_tabs.openSession();
    if (!front) return false;
    if (front->key() == execution) return true;
    const SessionRunner* runner = this->runner();
    // The runner's answer may be none, which compares unequal to every key, so a front that
    // nothing writes is not mistaken for the execution.
    return runner && runner->runningKey(*front) == execution;
}

void RunningSessions::listRecorded(const RunningSession& entry) {
    // Comes before the test below, so a launch recorded during a restore still ends the welcome.
    m_services.welcome.finish();
    if (m_services.record.isRestoring() || isListed(entry)) return;
    m_openSessions.list({listing(entry)});
}

void RunningSessions::listRunningSessions() {
    const SessionRunner* runner = this->runner();
    if (!runner) return;
    const QList<ResolvedTab> tabs = resolvedTabs();
    QList<SessionSummary> unlisted;
    for (const RunningSession& entry : runner->liveSessions()) {
        // An entry that is hanging up is still among the live sessions, yet it is passed over so
        // that it does not return as a new row.
        if (runner->hangingUp().contains(entry.id()) || listedTab(entry, tabs)) continue;
        unlisted.append(listing(entry));
    }
    // Skipped when nothing is missing, so frequent calls leave the open list untouched.
    if (!unlisted.isEmpty()) m_openSessions.list(unlisted);
}

// Runs in every window that has a runner, although the open list is shared. The first window
// renames the rows; for the others endedRow finds no row still named as starting, so they change
// nothing but their own front.
void RunningSessions::nameEndedLaunches() {
    const SessionRunner* runner = this->runner();
    if (!runner) return;
    QList<SessionSummary> renamed;
    const std::optional<SessionSummary> front = m_tabs.openSession();
    std::optional<SessionSummary> renamedFront;
    for (const RunningSession& entry : runner->running()) {
        // A live launch may still name its conversation, and an entry that is no longer
        // provisional already has its name.
        if (entry.isLive() || !entry.isProvisional()) continue;
        for (const SessionSummary& row : m_openSessions.sessions())
            if (const std::optional<SessionSummary> ended = RunningEntries::endedRow(entry, row))
                renamed.append(*ended);
        // The front is checked on its own because it may not be in the open list. Once an entry
        // has renamed it, later entries are not tried.
        if (front && !renamedFront) renamedFront = RunningEntries::endedRow(entry, *front);
    }
    // Both changes wait until the loops are done, so the lists are not altered while they are
    // being read.
    if (!renamed.isEmpty()) m_openSessions.refresh(renamed);
    if (renamedFront) m_tabs.setOpenSession(*renamedFront);
}

void RunningSessions::releaseIfEnded(const SessionKey& key) {
    m_tabs.releaseIfEnded(key);
}

// -- queries through the runner --

std::optional<SessionKey> RunningSessions::runningKey(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner ? runner->runningKey(summary) : std::nullopt;
}

std::optional<SessionKey> RunningSessions::executionKey(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner ? runner->heldKey(summary) : std::nullopt;
}

bool RunningSessions::isRunning(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner && m_tabs.liveWriter(summary, *runner);
}

bool RunningSessions::isRunningElsewhere(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner && runner->isRunningElsewhere(summary);
}

std::optional<ReportedActivity> RunningSessions::activity(const SessionSummary& summary) const {
    return RunnerAnswers::activity(runner(), summary);
}

bool RunningSessions::hasUnreadTurn(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner && runner->hasUnreadTurn(summary);
}

const TerminalTheme& RunningSessions::theme(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return RunnerAnswers::theme(runner, summary);
    // A live terminal's theme is filed under its writer, which may differ from the row's key. When
    // nothing writes the row, the theme model answers for the row itself.
    if (const SessionKey* key = m_tabs.liveWriter(summary, *runner)) return runner->theme(*key);
    if (const ThemeModel* model = runner->themes()) return model->theme(summary);
    return TerminalTheme::corvaneLight();
}

ThemeModel* RunningSessions::themes() const {
    return RunnerAnswers::themes(runner());
}

void RunningSessions::releaseEndedSessions() {
    if (!runner()) return;
    // Without a front, the session the overview would have returned to, unless it was a tab then.
    std::optional<SessionKey> key;
    if (const std::optional<SessionSummary> front = m_tabs.openSession())
        key = front->key();
    else if (const std::optional<SessionSummary> returning = m_services.preview.overviewReturn();
             returning && !m_services.preview.overviewReturnWasListed())
        key = returning->key();
    // A session that is still a tab, or that something else holds, must stay known to the runner,
    // so it is left alone.
    if (!key || m_openSessions.contains(*key) || m_tabs.isHeldElsewhere(*key)) return;
    m_tabs.forgetLater(*key);
}

bool RunningSessions::isInAnyFront(const RunningSession& entry) const {
    const SessionRunner* runner = this->runner();
    // The visible fronts may belong to other windows, and they arrive as bare keys. When the tabs
    // know the session, its live writer decides and its own key does not count; an unknown key can
    // only be compared directly.
    return m_openSessions.isInVisibleFront([&](const SessionKey& front) {
        const std::optional<SessionSummary> shown = m_tabs.session(front);
        if (!shown) return front == entry.session;
        return runner && runner->runningKey(*shown) == entry.session;
    });
}

void RunningSessions::machineAnswered(const MachineID& machine) {
    // Done first because the views reopened here are waiting anew, and their keys must be kept out
    // of the ones that stop waiting below.
    const QSet<SessionKey> reopened = m_services.threads.reopenForeignViews(machine);
    const SessionRunner* runner = this->runner();
    // Both answers are needed: a computer that has answered but not yet listed its sessions leaves
    // its rows waiting.
    if (runner && runner->hasAnswered(machine) && runner->hasListed(machine)) {
        const QSet<SessionKey> answered = m_openSessions.stopAwaiting(
            [&](const SessionKey& key) { return key.machine() == machine && !reopened.contains(key); });
        // Pruning follows the end of the wait, and a key is tried here only if its wait has just
        // ended.
        for (const SessionKey& key : answered)
            m_tabs.pruneIfClosed(key);
    }
    // Depends on the restore alone, so shell tabs are listed even if the computer's answer is
    // still incomplete.
    if (m_services.record.hasRestored()) m_services.shells.listShellTabs();
}

SessionRunner* RunningSessions::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
