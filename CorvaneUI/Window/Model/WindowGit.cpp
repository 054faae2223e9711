/*
 * Follows the git state of the front session's folder, here or on another computer, one folder at
 * a time. On a change of folder or computer, followGit ends the old following and starts a
 * coroutine that reads observations from a channel and passes them to a receiver, which publishes
 * them through the setters. m_gitSubscription cancels that coroutine, and m_gitService is the
 * service that nudges go to. Apart from this, the front session's activity is tracked, and the end
 * of a turn nudges git to look again.
 */
#include "CorvaneUI/Window/Model/WindowGit.h"

#include "CorvaneCore/Git/GitObserving.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/Model/TabsView.h"

#include <QDir>
#include <QTimer>

#include <mutex>

namespace corvane {

// What the seen test handed to a git service reads: the service may ask from its own thread, and after the
// window has gone, when the test answers false.
struct WindowGit::GitSeen {
    // Guards the visibility pointer between the service's thread and endGitFollowing, which clears
    // it.
    std::mutex lock;
    WindowVisibility* visibility = nullptr;
    WindowID window;
};

namespace {

std::optional<SessionKey> frontKeyOf(const std::optional<SessionSummary>& summary) {
    if (!summary) return std::nullopt;
    return summary->key();
}

// Another computer's path as text: no trailing "/" unless it is "/" itself.
QString remotePathText(const QString& path) {
    QString text = path;
    // Only the text is trimmed: "/srv/app//" becomes "/srv/app" and "/" stays, while ".." is left
    // as it is.
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// A turn ends when a running session that asked for nothing starts to ask for attention or waits
// for input. Going from attention to waiting is no second end, because the session no longer
// counted as working.
bool isTurnEnd(const ReportedActivity& before, const ReportedActivity& after) {
    const bool wasWorking = before.state.kind() == SessionState::Kind::running && !before.attention;
    return wasWorking && (after.attention || after.state.kind() == SessionState::Kind::waitingForInput);
}

} // namespace

WindowGit::WindowGit(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {}

WindowGit::~WindowGit() {
    endGitFollowing();
}

// The shared state is made on the first call and used by every later following. The returned
// function holds it weakly, so a service that keeps the function does not keep the state alive.
std::function<bool()> WindowGit::gitIsSeen() const {
    if (!m_gitSeen) {
        auto seen = std::make_shared<GitSeen>();
        seen->visibility = &m_services.visibility;
        seen->window = m_services.windowID;
        const_cast<WindowGit*>(this)->m_gitSeen = seen;
    }
    std::weak_ptr<GitSeen> weak = m_gitSeen;
    return [weak] {
        const std::shared_ptr<GitSeen> seen = weak.lock();
        if (!seen) return false;
        // Held during the whole test, so endGitFollowing cannot finish while a test is still using
        // the visibility.
        const std::lock_guard guard(seen->lock);
        return seen->visibility && seen->visibility->isSeen(seen->window);
    };
}

bool WindowGit::isSameGitFolder(const std::optional<QString>& folder, const std::optional<MachineID>& machine,
                                const std::optional<QString>& otherFolder,
                                const std::optional<MachineID>& otherMachine) {
    // A folder here and one on another computer never match, even with equal paths.
    if (machine.has_value() != otherMachine.has_value()) return false;
    if (machine && *machine != *otherMachine) return false;
    // Two absent folders are the same, so moving between sessions without a folder restarts
    // nothing.
    if (!folder || !otherFolder) return folder.has_value() == otherFolder.has_value();
    // Local paths are compared after cleaning, so "/a/b/../c" matches "/a/c"; on another computer
    // these two would differ.
    if (!machine) return QDir::cleanPath(*folder) == QDir::cleanPath(*otherFolder);
    return remotePathText(*folder) == remotePathText(*otherFolder);
}

// Runs after every setter call, even when the value stayed the same; the setters' own signals go
// out only on a difference.
void WindowGit::wrote() {
    Q_EMIT gitFollowed();
    Q_EMIT gitChanged();
}

void WindowGit::setGitFolder(const std::optional<QString>& folder) {
    m_gitFolder = folder;
    wrote();
}

void WindowGit::setGitObservation(const std::optional<GitObservation>& observation) {
    const bool differs = observation != m_gitObservation;
    // Stored before any signal, so listeners read the new value.
    m_gitObservation = observation;
    if (differs) Q_EMIT gitObservationChanged();
    wrote();
}

void WindowGit::setGitKeptReading(const std::optional<GitKeptReading>& reading) {
    const bool differs = reading != m_gitKeptReading;
    m_gitKeptReading = reading;
    if (differs) Q_EMIT gitKeptReadingChanged();
    wrote();
}

void WindowGit::followGit(const std::optional<SessionSummary>& previous) {
    const std::optional<SessionSummary> front = m_services.tabs.openSession();
    const std::optional<QString> folder = front ? front->workingDirectory() : std::nullopt;
    // A computer counts only together with a folder, so a front without a folder compares equal to
    // following nothing.
    const std::optional<MachineID> machine = folder ? front->machine() : std::nullopt;

    if (isSameGitFolder(folder, machine, m_gitFolder, m_gitMachine)) {
        // Another tab in the same folder: its agent may have changed it meanwhile.
        if (frontKeyOf(previous) != frontKeyOf(front)) nudgeGit();
        return;
    }
    // The old following is cancelled before the new folder is written, so a late answer cannot be
    // published for the wrong folder.
    stopFollowingGit();
    setGitFolder(folder);
    m_gitMachine = machine;
    if (!folder) return;
    if (machine) {
        followMachineGit(*folder, *machine);
        return;
    }
    // Without a service the folder is still recorded, but no observation arrives.
    if (!m_services.git) return;
    // The service outlives windows; the pointer only borrows it.
    m_gitService = std::shared_ptr<GitObserving>(std::shared_ptr<GitObserving>(), m_services.git);
    // Each following has its own source, so cancelling one cannot end the next.
    m_gitSubscription = std::make_shared<CancellationSource>();
    consumeGit(QPointer<WindowGit>(this), m_gitService, *folder, gitIsSeen(), m_gitSubscription->token(),
               &WindowGit::receiveGit);
}

// Static with a guarded pointer, because the window may go while the coroutine waits. Its own
// share of the service lasts as long as the loop, and the receiver passed in lets local and remote
// followings use the same loop.
QCoro::Task<> WindowGit::consumeGit(QPointer<WindowGit> self, std::shared_ptr<GitObserving> service,
                                    QString folder, std::function<bool()> isSeen, CancellationToken cancelled,
                                    void (WindowGit::*receive)(const GitObservation&)) {
    Channel<GitObservation> answers = service->observe(folder, std::move(isSeen));
    // Cancelling drops the subscription and ends the wait for the next answer.
    auto* channel = &answers;
    CancellationRegistration leaving =
        cancelled.onCancel([channel] { *channel = Channel<GitObservation>(); });
    // Acting on an answer may end the following: the next wait is not begun then.
    while (!cancelled.isCancelled()) {
        auto next = answers.next();
        const std::optional<GitObservation> observation = co_await std::move(next);
        // A closed channel, a window that has gone and a cancelled following all end here, before
        // anything is written.
        if (!observation || !self || cancelled.isCancelled()) co_return;
        (self.data()->*receive)(*observation);
    }
}

void WindowGit::receiveGit(const GitObservation& observation) {
    if (observation != m_gitObservation) setGitObservation(observation);
}

void WindowGit::followMachineGit(const QString& folder, const MachineID& machine) {
    if (!machineGit) return;
    m_gitSubscription = std::make_shared<CancellationSource>();
    consumeMachineGit(QPointer<WindowGit>(this), *machineGit, machine, folder, gitIsSeen(),
                      m_gitSubscription->token());
}

// Gets the computer's service first, which may mean waiting for a connection, then reads it like a
// local one. After the wait it asks once more, and a second empty answer ends the following.
QCoro::Task<> WindowGit::consumeMachineGit(QPointer<WindowGit> self, MachineGit access, MachineID machine,
                                           QString folder, std::function<bool()> isSeen,
                                           CancellationToken cancelled) {
    if (!access.git) co_return;
    auto asking = access.git(machine);
    std::shared_ptr<GitObserving> service = co_await std::move(asking);
    if (!service) {
        if (!access.waitUntilConnected || cancelled.isCancelled() || !self) co_return;
        auto waiting = access.waitUntilConnected(machine, cancelled);
        co_await std::move(waiting);
        if (cancelled.isCancelled() || !self) co_return;
        auto askingAgain = access.git(machine);
        service = co_await std::move(askingAgain);
        if (!service) co_return;
    }
    // The front may have moved on while the service was fetched; storing it then would send
    // another folder's nudges to this computer.
    if (cancelled.isCancelled() || !self) co_return;
    // Nudges and key-window checks reach the computer from now on.
    self->m_gitService = service;
    auto following = consumeGit(self, std::move(service), std::move(folder), std::move(isSeen),
                                std::move(cancelled), &WindowGit::receiveMachineGit);
    co_await std::move(following);
}

// Keeps the last good status while the computer cannot answer. After a status, a first failure
// stores that status with the present time and the reason. A later failure with another reason
// changes only the reason and keeps the time, once the published observation has no status. The
// next good answer removes the kept reading.
void WindowGit::receiveMachineGit(const GitObservation& observation) {
    if (observation.kind() == GitObservation::Kind::unavailable) {
        const QString reason = observation.text();
        // Reads the observation that is about to be replaced, so this must come before
        // setGitObservation.
        if (const std::optional<GitStatus> status =
                m_gitObservation ? m_gitObservation->status() : std::nullopt)
            setGitKeptReading(
                GitKeptReading{.status = *status, .lastReadAt = m_services.clock.now(), .reason = reason});
        else if (m_gitKeptReading && m_gitKeptReading->reason != reason)
            setGitKeptReading(GitKeptReading{.status = m_gitKeptReading->status,
                                             .lastReadAt = m_gitKeptReading->lastReadAt,
                                             .reason = reason});
        if (observation != m_gitObservation) setGitObservation(observation);
        return;
    }
    // Published before the kept reading is dropped, so listeners find at least one of the two
    // during the change.
    if (observation != m_gitObservation) setGitObservation(observation);
    if (m_gitKeptReading) setGitKeptReading(std::nullopt);
}

void WindowGit::nudgeGit() {
    // Does nothing until a service is there, as while a computer is still connecting. The timer's
    // function copies the service and folder, so it nudges the folder meant at the time of the
    // call even if the front changes first.
    if (!m_gitService || !m_gitFolder) return;
    // Asked on the next turn, as a task would be: the caller never waits for it.
    QTimer::singleShot(0, this, [service = m_gitService, folder = *m_gitFolder] { service->nudge(folder); });
}

// Cancels first, then empties the published state. With no folder left, the next followGit starts
// again for any front that has one.
void WindowGit::stopFollowingGit() {
    if (m_gitSubscription) {
        m_gitSubscription->cancel();
        m_gitSubscription.reset();
    }
    setGitFolder(std::nullopt);
    m_gitMachine.reset();
    m_gitService.reset();
    // Written only when there is something to clear, which spares listeners needless signals.
    if (m_gitObservation) setGitObservation(std::nullopt);
    if (m_gitKeptReading) setGitKeptReading(std::nullopt);
}

void WindowGit::windowBecameKey() {
    if (m_gitService && m_gitFolder)
        QTimer::singleShot(
            0, this, [service = m_gitService, folder = *m_gitFolder] { service->windowBecameKey(folder); });
    // Sent at once, before the service hears of it on a later turn of the event loop.
    Q_EMIT becameKey();
    Q_EMIT filesBecameKey();
}

void WindowGit::frontActivityMayChange() {
    // Several changes in one turn of the event loop lead to a single look at the activity.
    if (m_frontActivityPending) return;
    m_frontActivityPending = true;
    QTimer::singleShot(0, this, [self = QPointer<WindowGit>(this)] {
        if (!self) return;
        // Lowered before the tracking, so a change that the tracking itself causes is scheduled
        // again.
        self->m_frontActivityPending = false;
        self->trackFrontActivity();
    });
}

void WindowGit::watchFrontActivity() {
    if (SessionRunner* runner = m_services.runner.data())
        connect(runner, &SessionRunner::runningChanged, this, &WindowGit::frontActivityMayChange);
    // Records a first activity for later changes to be compared with.
    trackFrontActivity();
}

// Unlike stopFollowingGit, writes no published state and emits nothing itself, which suits the
// destructor. Once the pointer is cleared, the seen test answers false.
void WindowGit::endGitFollowing() {
    if (m_gitSubscription) m_gitSubscription->cancel();
    if (m_gitSeen) {
        const std::lock_guard guard(m_gitSeen->lock);
        m_gitSeen->visibility = nullptr;
    }
}

void WindowGit::trackFrontActivity() {
    const std::optional<SessionSummary> front = m_services.tabs.openSession();
    const std::optional<SessionKey> key = frontKeyOf(front);
    const std::optional<ReportedActivity> activity =
        front ? RunnerAnswers::activity(m_services.runner.data(), *front) : std::nullopt;
    // The new pair is stored before any signal, so a call made from a listener compares with the
    // latest state.
    const auto old = std::exchange(m_frontActivity, {key, activity});
    // Activities of different sessions are not compared: a change of tab is neither a change in
    // the conversation nor the end of a turn.
    if (!key || !old.first || *key != *old.first) return;
    if (activity != old.second) Q_EMIT conversationChanged(*key);
    // Activity that appears or disappears is announced as a change, but a turn's end needs both a
    // before and an after.
    if (!activity || !old.second) return;
    if (isTurnEnd(*old.second, *activity)) nudgeGit();
}

} // namespace corvane
