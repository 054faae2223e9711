/*
 * Closes a tab or stops the agent process behind it, along with the shells beside it. closeOrStop
 * takes the request: a tab without a running process goes through the closeWithShells chain, a
 * running one through closeOrStopAfterSurvey, which either stops at once or raises the stop
 * question. That quick path and answerStopQuestion meet in stopProcess, whose coroutine
 * stopAndClose ends the process, then the shells of its tabs, then the tabs, and last shows a
 * notice. The coroutines take their arguments by value and check QPointers after waits, because
 * the window or the runner can go away while they are suspended.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

// Sorted key texts for the log, "no tab" for none.
QString logList(const QSet<SessionKey>& keys) {
    QStringList texts;
    for (const SessionKey& key : keys)
        texts.append(key.rawValue());
    if (texts.isEmpty()) return QStringLiteral("no tab");
    // A QSet has no fixed order, so sorting gives the same keys the same text in each log line.
    std::sort(texts.begin(), texts.end());
    return texts.join(QStringLiteral(", "));
}

QString logList(const QList<SessionKey>& keys) {
    // Going through a set drops repeats: a list of b, a, b is logged as "a, b".
    return logList(QSet<SessionKey>(keys.cbegin(), keys.cend()));
}

// An agent that is running with attention set counts as not working, so stopMessage leaves out the
// sentence about lost work for it.
bool isWorking(const ReportedActivity& activity) {
    return activity.state.kind() == SessionState::Kind::running && !activity.attention;
}

// Sleeps for the interval, or less when the shells registry reports a change first: a shell's end is
// then seen at once rather than at the next tick.
QCoro::Task<> pause(std::chrono::milliseconds interval, QPointer<SessionRunner> runner) {
    QTimer timer;
    timer.setSingleShot(true);
    // Without a runner there is nothing to listen to, and the full interval passes. A wake tells
    // that something changed, not that the awaited shell is gone, so endShells tests its condition
    // again after each pause.
    if (runner) {
        // The timer is the context: the connections go with it when this frame ends.
        const auto wake = [&timer] { timer.start(0); };
        QObject::connect(&runner->shells(), &SessionShells::shellsChanged, &timer, wake);
        QObject::connect(&runner->shells(), &SessionShells::launchesChanged, &timer, wake);
    }
    timer.start(interval);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

// Builds the text from the state kept for the open question; the summary supplies just the
// activity. For a first stop with an idle agent and a resumable conversation outside the project
// list it reads: This ends the agent's process, not just its current reply. The conversation is
// kept, and Resume picks it up again.
QString AppModel::stopMessage(const SessionSummary& summary) const {
    QString message;
    if (m_stoppingExplains.value()) {
        message = QStringLiteral("This ends the agent's process, not just its current reply.");
        // Empty until lookUpStoppedConversation has its answer. The sentence is left out until
        // then, rather than promising that the conversation is kept.
        if (const std::optional<StoppedConversation> conversation = m_stoppingConversation.value();
            conversation && conversation->exists)
            message += (conversation->isInProjectList
                            ? QStringLiteral(" The conversation stays ") + conversation->placeInList()
                            : QStringLiteral(" The conversation is kept")) +
                       (conversation->resumable ? QStringLiteral(", and Resume picks it up again.")
                                                : QStringLiteral("."));
        const SessionRunner* runner = m_runner.data();
        const std::optional<ReportedActivity> reported = runner ? runner->activity(summary) : std::nullopt;
        // Unknown activity is treated like work in progress, so the warning is shown when in
        // doubt.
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

// Either answer to an explaining question calls explained(), a cancel included. The session is
// copied out first because both branches clear m_stoppingSession.
void AppModel::answerStopQuestion(bool stopping) {
    const std::optional<SessionSummary> session = m_stoppingSession.value();
    if (!session) return;
    if (m_stoppingExplains.value()) m_firstStop.explained();
    if (stopping)
        stopProcess(*session);
    else
        setStoppingSession(std::nullopt);
}

// Goes from the summary to the key the process runs under, and from there to its entry, since the
// two keys can differ. False covers a missing runner and a process that is not running as well as
// one that cannot be stopped, so callers pair it with isRunning.
bool AppModel::canStop(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return false;
    const std::optional<SessionKey> live = runner->runningKey(summary);
    const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt;
    return entry && runner->canStop(*entry);
}

// Empty both when nothing runs and when the execution host names no machine.
std::optional<MachineID> AppModel::executionMachine(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    const std::optional<SessionKey> live = runner ? runner->runningKey(summary) : std::nullopt;
    if (const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt)
        return entry->execution.host.machine();
    return std::nullopt;
}

void AppModel::stopProcess(const SessionSummary& summary) {
    // The question closes before anything else, so it is gone also when the stop is refused below.
    setStoppingSession(std::nullopt);
    SessionRunner* runner = m_runner.data();
    if (!runner) return;
    // A session that is not running passes this test and goes on under its own key.
    if (isRunning(summary) && !canStop(summary)) {
        beep::play();
        return;
    }
    const SessionKey key = runner->runningKey(summary).value_or(summary.key());
    // A tab belongs to the process when it is the asked one, carries the running key or resolves
    // to it. With the process under key B and the tabs A (running as B), B and C (running as D), a
    // stop asked from A collects A and B. They are gathered before the stop because runningKey may
    // give nothing once the process has ended.
    QList<SessionKey> tabs;
    for (const SessionSummary& entry : m_openSessions.sessions())
        if (entry.key() == summary.key() || entry.key() == key || runner->runningKey(entry) == key)
            tabs.append(entry.key());
    std::optional<QString> machineName;
    // A running session is named by the machine it executes on, any other by the machine in its
    // summary.
    if (const std::optional<MachineID> machine =
            isRunning(summary) ? executionMachine(summary) : summary.machine())
        if (const std::optional<MachineBadge> badge = machineBadge(machine)) machineName = badge->name;
    // Stays empty when the runner holds no live process under the key. stopAndClose then skips the
    // resume lookup, the late tabs and the notice.
    std::optional<ExecutionID> execution;
    if (runner->isLive(key))
        if (const std::optional<RunningSession> entry = runner->running(key)) execution = entry->id();
    qCInfo(Log::ui(), "stop of %s asked from the tab %s; its tabs %s", qUtf8Printable(key.rawValue()),
           qUtf8Printable(summary.key().rawValue()), qUtf8Printable(logList(tabs)));
    // Not awaited: the task carries on by itself, and this call returns at its first suspension.
    stopAndClose(key, summary, execution, tabs, machineName);
}

QCoro::Task<> AppModel::stopAndClose(SessionKey key, SessionSummary summary,
                                     std::optional<ExecutionID> execution, QList<SessionKey> tabs,
                                     std::optional<QString> machineName) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    if (!runner) co_return;
    QElapsedTimer took;
    took.start();
    auto stopping = runner->stopAndWait(key);
    const bool ended = co_await std::move(stopping);
    if (!self || !runner) co_return;
    // The process outlasted the wait, so its tabs and their shells are left as they are.
    if (!ended) {
        qCInfo(Log::ui(), "stop of %s: still running when the wait ran out, so no tab is closed",
               qUtf8Printable(key.rawValue()));
        co_return;
    }
    const QString duration = QString::number(took.elapsed()) + QStringLiteral(" ms");

    // resumeTarget can name another session than the tab's to carry on from, and noteStopped looks
    // that one up. The tab's own summary is the default.
    SessionSummary resuming = summary;
    if (execution) {
        auto finding = runner->resumeTarget(summary);
        resuming = co_await std::move(finding);
        if (!self || !runner) co_return;
    }

    // Starts from the tabs found before the stop. Comparing execution ids below keeps a process
    // newly started under the same key from having its tabs closed.
    QSet<SessionKey> closing(tabs.cbegin(), tabs.cend());
    // Tabs opened onto the process while the stop waited, as long as the runner still holds that execution.
    if (const std::optional<RunningSession> held = runner->running(key);
        execution && held && held->id() == *execution)
        for (const SessionSummary& entry : self->m_openSessions.sessions())
            if (runner->heldKey(entry) == key) closing.insert(entry.key());

    // Shells go before the tabs that own them. The result is not consulted here, unlike in
    // closeWithShellsNow: the tabs are closed also when a shell outlasts the wait.
    for (const SessionKey& owner : closing) {
        auto ending = self->endShells(owner);
        co_await std::move(ending);
        if (!self) co_return;
    }

    // Copied out first, so that closing a tab cannot change the list while it is being walked.
    // Tabs that went away during the waits drop out here.
    QList<SessionSummary> closed;
    for (const SessionSummary& entry : self->m_openSessions.sessions())
        if (closing.contains(entry.key())) closed.append(entry);
    QList<SessionKey> closedKeys;
    for (const SessionSummary& entry : closed)
        closedKeys.append(entry.key());
    qCInfo(Log::ui(), "stop of %s: ended after %s; closing or putting away %s",
           qUtf8Printable(key.rawValue()), qUtf8Printable(duration), qUtf8Printable(logList(closedKeys)));
    for (const SessionSummary& entry : closed)
        self->m_tabs->close(entry);
    // A second pass, for the log: a tab still listed after close is named with whatever blocked
    // it.
    for (const SessionSummary& entry : self->m_openSessions.sessions()) {
        if (!closing.contains(entry.key())) continue;
        QStringList blockers;
        for (const WindowTabs::CloseBlocker blocker : self->m_tabs->closeBlockers(entry))
            blockers.append(WindowTabs::toRaw(blocker));
        qCInfo(Log::ui(), "stop of %s left the tab %s listed: %s", qUtf8Printable(key.rawValue()),
               qUtf8Printable(entry.key().rawValue()),
               qUtf8Printable(blockers.isEmpty() ? QStringLiteral("nothing kept it from closing")
                                                 : blockers.join(QStringLiteral(", "))));
    }

    // A missing runner skips this step without ending the method, because the notice is still due.
    if (runner) {
        auto forgetting = runner->forget(key);
        co_await std::move(forgetting);
        if (!self) co_return;
    }
    if (execution) {
        auto noting = self->noteStopped(summary, resuming, machineName);
        co_await std::move(noting);
    }
}

// Words the notice from the session's name, the machine and what the store knows of the
// conversation, for example: Stopped “Parser” on lab. Its conversation is kept. The resumable
// session is handed over with the text; a conversation that was not found gets the short form
// without it.
QCoro::Task<> AppModel::noteStopped(SessionSummary stopped, SessionSummary resuming,
                                    std::optional<QString> machineName) {
    const QPointer<AppModel> self(this);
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

// -- shells beside a session --

QCoro::Task<bool> AppModel::endShells(SessionKey owner) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    if (!runner) co_return true;
    // Shells still starting count as remaining. The lambda dereferences runner, so each use after
    // a wait tests runner first.
    const auto remains = [&] {
        return runner->shells().hasShells(owner) || runner->shells().starting().contains(owner);
    };
    if (!remains()) co_return true;
    QElapsedTimer waited;
    waited.start();
    // Launches get up to shellLaunchWait to finish, so that closeAll meets shells rather than
    // launches under way. One that is still starting after that no longer delays the close, but it
    // keeps remains() true.
    while (runner && runner->shells().starting().contains(owner) &&
           waited.elapsed() < std::chrono::milliseconds(shellLaunchWait).count()) {
        co_await pause(shellPollInterval, runner);
    }
    if (!runner) co_return true;
    auto closing = runner->shells().closeAll(owner);
    co_await std::move(closing);
    // The ending of the shells has its own limit, shellEndWait, however much time the launches
    // used up.
    waited.restart();
    while (runner && remains() && waited.elapsed() < std::chrono::milliseconds(shellEndWait).count())
        co_await pause(shellPollInterval, runner);
    // False means that shells were left when the time ran out. A runner that is gone counts as
    // nothing left.
    co_return !runner || !remains();
}

// Asks under the listed tab's key where there is one, since it may differ from the summary's. A
// failed query gives an empty list, the same answer as no busy programs.
QCoro::Task<QStringList> AppModel::busyShellProgramsAsking(SessionSummary summary) {
    QPointer<SessionRunner> runner(m_runner.data());
    if (!runner) co_return QStringList();
    const std::optional<SessionSummary> entry = m_tabs->listedEntry(summary);
    try {
        auto asking = runner->shells().busyProgramsAsking(entry ? entry->key() : summary.key());
        co_return co_await std::move(asking);
    } catch (...) {
        co_return QStringList();
    }
}

// The answer has to be stored before setStoppingSession, so that noteStoppingShells takes it
// instead of asking again.
void AppModel::askToStop(const SessionSummary& summary, const QStringList& busyShells) {
    m_stoppingShellsAnswer = std::pair{summary.key(), busyShells};
    setStoppingSession(summary);
    // Still present when the question was already open for this session: setStoppingSession then
    // returns early without taking it, and the fresh names are put in here.
    if (m_stoppingShellsAnswer) {
        m_stoppingShellsAnswer.reset();
        m_stoppingShellPrograms = busyShells;
    }
}

// One shell out of reach among several is enough for true. Without a registry there are no shells
// to test, hence false.
bool AppModel::hasShellsOutOfReach(const SessionKey& owner) const {
    const SessionShells* registry = shells();
    if (!registry) return false;
    const QList<SessionShells::Shell> held = registry->shells(owner);
    return std::any_of(held.cbegin(), held.cend(),
                       [&](const SessionShells::Shell& shell) { return isOutOfReach(shell.execution); });
}

// Closes at once when no shell is held or starting, refuses with a beep when one is out of reach,
// and asks when busyPrograms already knows of running programs. What is left goes to
// closeWithShellsAsking, which can wait for answers from other machines.
void AppModel::closeWithShells(const SessionSummary& summary) {
    SessionRunner* runner = m_runner.data();
    const std::optional<SessionSummary> entry = m_tabs->listedEntry(summary);
    const SessionKey owner = entry ? entry->key() : summary.key();
    if (!runner || (!runner->shells().hasShells(owner) && !runner->shells().starting().contains(owner))) {
        m_tabs->close(summary);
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

QCoro::Task<> AppModel::closeWithShellsAsking(SessionSummary summary) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    const std::optional<SessionSummary> entry = m_tabs->listedEntry(summary);
    const SessionKey owner = entry ? entry->key() : summary.key();
    const QList<SessionShells::Shell> shells =
        runner ? runner->shells().shells(owner) : QList<SessionShells::Shell>();
    // The slower query is needed when a shell runs on a named machine. For local shells alone,
    // closeWithShells has its answer from busyPrograms already.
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

QCoro::Task<> AppModel::closeWithShellsNow(SessionSummary summary) {
    const QPointer<AppModel> self(this);
    const std::optional<SessionSummary> entry = m_tabs->listedEntry(summary);
    const SessionKey owner = entry ? entry->key() : summary.key();
    // Tested again because a machine may have dropped out of reach while its programs were asked
    // for.
    if (hasShellsOutOfReach(owner)) {
        beep::play();
        co_return;
    }
    auto ending = endShells(owner);
    const bool ended = co_await std::move(ending);
    // A shell that outlasts the wait keeps its tab open.
    if (self && ended) self->m_tabs->close(summary);
}

// -- closing or stopping --

void AppModel::closeOrStop(const SessionSummary& summary) {
    SessionRunner* runner = m_runner.data();
    // A pinned entry with no process is left where it is, without a beep.
    if (OpenSessions::isPinned(summary) && (!runner || !runner->runningKey(summary))) return;
    if (m_tabs->isAwaitingServer(summary)) {
        beep::play();
        return;
    }
    if (!runner || !isRunning(summary)) {
        closeWithShells(summary);
        return;
    }
    if (!canStop(summary)) {
        beep::play();
        return;
    }
    closeOrStopAfterSurvey(summary);
}

QCoro::Task<> AppModel::closeOrStopAfterSurvey(SessionSummary summary) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    // closeOrStop has tested the runner, and no wait lies between that test and this call: a QCoro
    // task runs at once up to its first suspension.
    auto surveying = runner->refreshSurvey();
    co_await std::move(surveying);
    if (!self) co_return;
    if (!runner || !runner->runningKey(summary)) {
        // It ended meanwhile: nothing is left to stop.
        if (!OpenSessions::isPinned(summary)) self->closeWithShells(summary);
        co_return;
    }
    auto asking = self->busyShellProgramsAsking(summary);
    const QStringList busy = co_await std::move(asking);
    if (!self) co_return;
    // Read afresh, since the runner may have changed or gone during the wait.
    runner = self->m_runner.data();
    const std::optional<ReportedActivity> reported = runner ? runner->activity(summary) : std::nullopt;
    const bool working =
        reported && reported->state.kind() == SessionState::Kind::running && !reported->attention;
    // Stops without a question when four things hold: the explanation has been given, the activity
    // is known, the agent is not working and no shell is busy. An idle agent with npm running in a
    // shell therefore still gets the question, with npm in its list.
    if (self->m_firstStop.hasExplained() && runner && reported && !working && busy.isEmpty())
        self->stopProcess(summary);
    else
        self->askToStop(summary, busy);
}

} // namespace corvane
