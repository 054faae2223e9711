/*
 * Decides what a tab's close-or-stop button does and carries a stop through to its notice.
 * `closeOrStop` handles the cases that need no waiting, then `closeOrStopAfterSurvey` either stops
 * at once or shows the question, whose answer comes back through `answerStopQuestion`.
 * `stopProcess` collects what is known while the process still runs and hands it to
 * `stopAndClose`. There the order matters: the process ends first, then the shells, the tabs, the
 * runner's entry, and last the notice. A stop that fails to end the process changes none of these.
 */
#include "CorvaneUI/Window/Model/WindowActions.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/ShellClosing.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

// Sorted key texts for the log, "no tab" for none.
QString logList(const QSet<SessionKey>& keys) {
    QStringList texts;
    for (const SessionKey& key : keys)
        texts.append(key.rawValue());
    if (texts.isEmpty()) return QStringLiteral("no tab");
    // A `QSet` has no fixed order, so sorting gives the same keys the same log text each time.
    std::sort(texts.begin(), texts.end());
    return texts.join(QStringLiteral(", "));
}

// Goes through a set, so a key listed twice is logged once.
QString logList(const QList<SessionKey>& keys) {
    return logList(QSet<SessionKey>(keys.cbegin(), keys.cend()));
}

// An agent that is running but wants attention counts as not working: it is waiting, with no reply
// under way to lose.
bool isWorking(const ReportedActivity& activity) {
    return activity.state.kind() == SessionState::Kind::running && !activity.attention;
}

} // namespace

// Builds the text from state that `setStoppingSession` and its look-ups filled in, so it can grow
// while the question is open. Until the conversation is found its sentence is left out. For one
// that exists, is outside the project list and can be resumed, it reads "The conversation is kept,
// and Resume picks it up again."
QString WindowActions::stopMessage(const SessionSummary& summary) const {
    QString message;
    if (m_stoppingExplains.value()) {
        message = QStringLiteral("This ends the agent's process, not just its current reply.");
        if (const std::optional<StoppedConversation> conversation = m_stoppingConversation.value();
            conversation && conversation->exists)
            message += (conversation->isInProjectList
                            ? QStringLiteral(" The conversation stays ") + conversation->placeInList()
                            : QStringLiteral(" The conversation is kept")) +
                       (conversation->resumable ? QStringLiteral(", and Resume picks it up again.")
                                                : QStringLiteral("."));
        const SessionRunner* runner = this->runner();
        const std::optional<ReportedActivity> reported = runner ? runner->activity(summary) : std::nullopt;
        // Unknown activity is treated like work in progress, so the loss is mentioned unless the
        // agent is known to be idle.
        if (!reported || isWorking(*reported))
            message += QStringLiteral(" What the agent is in the middle of is lost.");
    } else {
        message = QStringLiteral(
            "The conversation is kept and can be resumed. What the agent is part-way through is not.");
    }
    const QStringList programs = m_stoppingShellPrograms.value();
    if (!programs.isEmpty())
        message += u' ' + ShellClosing::running(programs) +
                   QStringLiteral(" in its terminal, and stopping ends it too.");
    return message;
}

void WindowActions::answerStopQuestion(bool stopping) {
    // A copy, because `stopProcess` empties `m_stoppingSession` first and goes on using the
    // summary it was given.
    const std::optional<SessionSummary> session = m_stoppingSession.value();
    if (!session) return;
    if (m_stoppingExplains.value()) m_services.firstStop.explained();
    if (stopping)
        stopProcess(*session);
    else
        setStoppingSession(std::nullopt);
}

// False without a runner, without a running process, or when the runner has no entry for the
// running key; otherwise the runner decides.
bool WindowActions::canStop(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return false;
    const std::optional<SessionKey> live = runner->runningKey(summary);
    const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt;
    return entry && runner->canStop(*entry);
}

std::optional<MachineID> WindowActions::executionMachine(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    const std::optional<SessionKey> live = runner ? runner->runningKey(summary) : std::nullopt;
    // `live` is set only when there is a runner, so the pointer needs no second check.
    if (const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt)
        return entry->execution.host.machine();
    return std::nullopt;
}

void WindowActions::stopProcess(const SessionSummary& summary) {
    setStoppingSession(std::nullopt);
    SessionRunner* runner = this->runner();
    if (!runner) return;
    // Only a running process that cannot be stopped is refused. With nothing running the stop goes
    // on, and its tabs are still closed.
    if (runner->runningKey(summary) && !canStop(summary)) {
        beep::play();
        return;
    }
    // The process may run under another key than the tab's. If tab A's process runs as B, `key` is
    // B, and the loop below collects A, B and any tab C whose running key is B too.
    const SessionKey key = runner->runningKey(summary).value_or(summary.key());
    QList<SessionKey> tabs;
    for (const SessionSummary& entry : m_services.openSessions.sessions())
        if (entry.key() == summary.key() || entry.key() == key || runner->runningKey(entry) == key)
            tabs.append(entry.key());
    std::optional<QString> machineName;
    // A running process names the computer it runs on; otherwise the session's own computer is
    // used.
    if (const std::optional<MachineID> machine =
            runner->runningKey(summary) ? executionMachine(summary) : summary.machine())
        if (const std::optional<MachineBadge> badge = m_services.list.machineBadge(machine))
            machineName = badge->name;
    // Stays empty when nothing was live. `stopAndClose` then skips the resume target, the search
    // for late tabs and the notice.
    std::optional<ExecutionID> execution;
    if (runner->isLive(key))
        if (const std::optional<RunningSession> entry = runner->running(key)) execution = entry->id();
    qCInfo(Log::ui(), "stop of %s asked from the tab %s; its tabs %s", qUtf8Printable(key.rawValue()),
           qUtf8Printable(summary.key().rawValue()), qUtf8Printable(logList(tabs)));
    stopAndClose(key, summary, execution, tabs, machineName);
}

QCoro::Task<> WindowActions::stopAndClose(SessionKey key, SessionSummary summary,
                                          std::optional<ExecutionID> execution, QList<SessionKey> tabs,
                                          std::optional<QString> machineName) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
    if (!runner) co_return;
    QElapsedTimer took;
    took.start();
    auto stopping = runner->stopAndWait(key);
    const bool ended = co_await std::move(stopping);
    if (!self || !runner) co_return;
    // The process outlived the wait, so tabs, shells and the runner's entry stay as they are.
    if (!ended) {
        qCInfo(Log::ui(), "stop of %s: still running when the wait ran out, so no tab is closed",
               qUtf8Printable(key.rawValue()));
        co_return;
    }
    const QString duration = QString::number(took.elapsed()) + QStringLiteral(" ms");

    SessionSummary resuming = summary;
    // Finds the segment the notice will offer, before `forget` drops the runner's entry below.
    // Without an execution no notice is shown, so the summary itself will do.
    if (execution) {
        auto finding = runner->resumeTarget(summary);
        resuming = co_await std::move(finding);
        if (!self || !runner) co_return;
    }

    QSet<SessionKey> closing(tabs.cbegin(), tabs.cend());
    // Tabs opened onto the process while the stop waited, as long as the runner still holds that execution.
    if (const std::optional<RunningSession> held = runner->running(key);
        execution && held && held->id() == *execution)
        for (const SessionSummary& entry : self->m_services.openSessions.sessions())
            if (runner->heldKey(entry) == key) closing.insert(entry.key());

    // Shells end before their tabs close, one owner at a time. The loop walks a local set, so
    // changes to the open sessions during a wait do not disturb it.
    for (const SessionKey& owner : closing) {
        auto ending = self->m_shells.endShells(owner);
        co_await std::move(ending);
        if (!self) co_return;
    }

    // Read afresh after the waits, and collected before closing, so the loop that closes tabs
    // walks its own list and not the open sessions.
    QList<SessionSummary> closed;
    for (const SessionSummary& entry : self->m_services.openSessions.sessions())
        if (closing.contains(entry.key())) closed.append(entry);
    QList<SessionKey> closedKeys;
    for (const SessionSummary& entry : closed)
        closedKeys.append(entry.key());
    qCInfo(Log::ui(), "stop of %s: ended after %s; closing or putting away %s",
           qUtf8Printable(key.rawValue()), qUtf8Printable(duration), qUtf8Printable(logList(closedKeys)));
    for (const SessionSummary& entry : closed)
        self->m_tabs.close(entry);
    // Closing can leave a tab listed; the log then names what held it.
    for (const SessionSummary& entry : self->m_services.openSessions.sessions()) {
        if (!closing.contains(entry.key())) continue;
        QStringList blockers;
        for (const TabsView::CloseBlocker blocker : self->m_tabs.closeBlockers(entry))
            blockers.append(TabsView::toRaw(blocker));
        qCInfo(Log::ui(), "stop of %s left the tab %s listed: %s", qUtf8Printable(key.rawValue()),
               qUtf8Printable(entry.key().rawValue()),
               qUtf8Printable(blockers.isEmpty() ? QStringLiteral("nothing kept it from closing")
                                                 : blockers.join(QStringLiteral(", "))));
    }

    // Checked again because the shell loop above rechecks only the window, while the runner may
    // have gone during its waits.
    if (runner) {
        auto forgetting = runner->forget(key);
        co_await std::move(forgetting);
        if (!self) co_return;
    }
    // Only a stop that met a live execution is announced; for a process that had already ended the
    // tabs just close.
    if (execution) {
        auto noting = self->noteStopped(summary, resuming, machineName);
        co_await std::move(noting);
    }
}

// Words the notice from what the store knows. A conversation that is kept but not listed gives:
// Stopped “Name” on Computer. Its conversation is kept. If none is found, only the stop is
// reported and no session to resume is handed over.
QCoro::Task<> WindowActions::noteStopped(SessionSummary stopped, SessionSummary resuming,
                                         std::optional<QString> machineName) {
    const QPointer<WindowActions> self(this);
    QString name = u'\u201C' + stopped.displayName() + u'\u201D';
    if (machineName) name += QStringLiteral(" on ") + *machineName;
    auto finding = stoppedConversation(stopped, resuming);
    const StoppedConversation conversation = co_await std::move(finding);
    if (!self) co_return;
    if (conversation.exists)
        self->m_stopNotices->show(
            QStringLiteral("Stopped ") + name + QStringLiteral(". ") +
                (conversation.isInProjectList
                     ? QStringLiteral("Its conversation is ") + conversation.placeInList() + u'.'
                     : QStringLiteral("Its conversation is kept.")),
            conversation.resumable);
    else
        self->m_stopNotices->show(QStringLiteral("Stopped ") + name + u'.');
}

// Leaves the programs in `m_stoppingShellsAnswer`, where `noteStoppingShells` picks them up while
// the question opens, instead of looking them up again.
void WindowActions::askToStop(const SessionSummary& summary, const QStringList& busyShells) {
    m_stoppingShellsAnswer = std::pair{summary.key(), busyShells};
    setStoppingSession(summary);
    // Still there when the question was already open for this session, since `setStoppingSession`
    // then returns early. The programs are put in directly, and the answer is cleared so that no
    // later question takes it.
    if (m_stoppingShellsAnswer) {
        m_stoppingShellsAnswer.reset();
        m_stoppingShellPrograms = busyShells;
    }
}

// -- closing or stopping --

void WindowActions::closeOrStop(const SessionSummary& summary) {
    SessionRunner* runner = this->runner();
    // A pinned session without a process has nothing to stop and is not closed by this button.
    if (OpenSessions::isPinned(summary) && (!runner || !runner->runningKey(summary))) return;
    if (m_tabs.isAwaitingServer(summary)) {
        beep::play();
        return;
    }
    // With no process there is nothing to lose, so the tab closes without a question.
    if (!runner || !runner->runningKey(summary)) {
        m_shells.closeWithShells(summary);
        return;
    }
    if (!canStop(summary)) {
        beep::play();
        return;
    }
    closeOrStopAfterSurvey(summary);
}

// Refreshes the runner's survey first, since the process may have ended since the click was
// judged. `closeOrStop` has checked the runner, which still holds up to the first wait.
QCoro::Task<> WindowActions::closeOrStopAfterSurvey(SessionSummary summary) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
    auto surveying = runner->refreshSurvey();
    co_await std::move(surveying);
    if (!self) co_return;
    if (!runner || !runner->runningKey(summary)) {
        // It ended meanwhile: nothing is left to stop.
        if (!OpenSessions::isPinned(summary)) self->m_shells.closeWithShells(summary);
        co_return;
    }
    auto asking = self->m_shells.busyShellProgramsAsking(summary);
    const QStringList busy = co_await std::move(asking);
    if (!self) co_return;
    // Fetched again after the wait; it is null if the runner has gone, and the question is then
    // shown instead of a stop.
    runner = self->runner();
    const std::optional<ReportedActivity> reported = runner ? runner->activity(summary) : std::nullopt;
    const bool working =
        reported && reported->state.kind() == SessionState::Kind::running && !reported->attention;
    // Stops unasked only when the explanation was given before, the activity is known and not
    // working, and no shell is busy. An agent waiting for attention with idle shells is stopped at
    // once; the same agent with one busy program, or with unknown activity, leads to the question.
    if (self->m_services.firstStop.hasExplained() && runner && reported && !working && busy.isEmpty())
        self->stopProcess(summary);
    else
        self->askToStop(summary, busy);
}

} // namespace corvane
