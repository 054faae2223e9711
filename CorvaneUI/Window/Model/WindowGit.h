#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/GitKeptReading.h"
#include "CorvaneModel/Projects/GitStatus.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class GitObserving;
class SessionRunner;
class TabsView;
class WindowVisibility;

// The git state of a window's front session: the folder it follows, here or on another computer, the latest
// answer and the reading kept while that computer cannot answer, and the nudges at a turn's end and when the
// window becomes key. Main thread; the seen test it hands out may be asked from any thread.
class WindowGit : public QObject {
    Q_OBJECT

public:
    // Another computer's git, reached through the machines service: its git service while it is connected
    // (none else), and a wait that ends when it connects or the token is cancelled. Answered by whoever
    // reaches other computers' git.
    struct MachineGit {
        std::function<QCoro::Task<std::shared_ptr<GitObserving>>(MachineID)> git;
        std::function<QCoro::Task<>(MachineID, CancellationToken)> waitUntilConnected;
    };

    // What the following reads; none reaches back into the window.
    struct Services {
        WallClock& clock;
        WindowID windowID;
        WindowVisibility& visibility;
        // The front session, whose folder is followed.
        const TabsView& tabs;
        // None: the window follows no git on this computer.
        GitObserving* git = nullptr;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowGit(Services services, QObject* parent = nullptr);
    // Its subscription ends and its seen test answers false.
    ~WindowGit() override;

    // Absent: the window reaches no other computer's git.
    std::optional<MachineGit> machineGit;

    // The latest answer for the followed folder.
    std::optional<GitObservation> gitObservation() const { return m_gitObservation; }
    // A repository status kept while the folder's computer cannot answer.
    std::optional<GitKeptReading> gitKeptReading() const { return m_gitKeptReading; }
    std::optional<QString> gitFolder() const { return m_gitFolder; }
    // None: this computer.
    std::optional<MachineID> gitMachine() const { return m_gitMachine; }
    // The service nudges and key-window checks go to; none while nothing is followed.
    std::shared_ptr<GitObserving> gitService() const { return m_gitService; }
    // Follows the front session's folder; `previous` is the front session before the change.
    void followGit(const std::optional<SessionSummary>& previous);
    void nudgeGit();
    void stopFollowingGit();
    void windowBecameKey();
    void receiveMachineGit(const GitObservation& observation);
    // On this computer folders are compared cleaned of "." and ".." steps; on another, as text less a
    // trailing "/".
    static bool isSameGitFolder(const std::optional<QString>& folder, const std::optional<MachineID>& machine,
                                const std::optional<QString>& otherFolder,
                                const std::optional<MachineID>& otherMachine);
    // Whether this window shows its git state now; safe to call from any thread, also after the window went.
    std::function<bool()> gitIsSeen() const;

    // -- the front session's activity --
    // Follows the runner's changes and reads the front session's activity now; the window calls
    // `frontActivityMayChange` after each change of front session. A turn's end nudges git.
    void watchFrontActivity();
    // Reads it again once the current burst of changes is over.
    void frontActivityMayChange();

Q_SIGNALS:
    void gitObservationChanged();
    void gitKeptReadingChanged();
    // After every write of the followed folder or of the published git state, changed or not: first for the
    // files' reading of it, then for the rest.
    void gitFollowed();
    void gitChanged();
    // The front session's reported activity changed: its conversation is to be read again.
    void conversationChanged(const SessionKey& key);
    // The window became key, after the git service was asked: first for the files controller, then for the
    // rest.
    void becameKey();
    void filesBecameKey();

private:
    struct GitSeen;
    void setGitFolder(const std::optional<QString>& folder);
    void setGitObservation(const std::optional<GitObservation>& observation);
    void setGitKeptReading(const std::optional<GitKeptReading>& reading);
    void wrote();
    void followMachineGit(const QString& folder, const MachineID& machine);
    // Hands each answer of the service to `receive` until cancelled or the window goes.
    static QCoro::Task<> consumeGit(QPointer<WindowGit> self, std::shared_ptr<GitObserving> service,
                                    QString folder, std::function<bool()> isSeen, CancellationToken cancelled,
                                    void (WindowGit::*receive)(const GitObservation&));
    void receiveGit(const GitObservation& observation);
    static QCoro::Task<> consumeMachineGit(QPointer<WindowGit> self, MachineGit access, MachineID machine,
                                           QString folder, std::function<bool()> isSeen,
                                           CancellationToken cancelled);
    void trackFrontActivity();
    void endGitFollowing();

    Services m_services;
    bool m_frontActivityPending = false;
    std::optional<GitObservation> m_gitObservation;
    std::optional<GitKeptReading> m_gitKeptReading;
    std::optional<QString> m_gitFolder;
    std::optional<MachineID> m_gitMachine;
    std::shared_ptr<GitObserving> m_gitService;
    std::shared_ptr<CancellationSource> m_gitSubscription;
    std::shared_ptr<GitSeen> m_gitSeen;
    std::pair<std::optional<SessionKey>, std::optional<ReportedActivity>> m_frontActivity;
};

} // namespace corvane
