#pragma once

// What the phone console asks of running agent sessions, and what it knows of one running Claude Code
// session. The session runner answers the port.

#include "CorvaneUI/Runner/ConsoleLiveState.h"
#include "CorvaneUI/Runner/RunnerOutcomes.h"
#include "CorvaneUI/Runner/RunningSession.h"

#include "CorvaneCore/Platform/TerminalKey.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

struct ConsoleRunningSession {
    SessionKey key;
    std::optional<QString> remoteControlName;
    QString displayName;
    std::optional<ReportedActivity> activity;
    Date launchedAt;
    QSet<QString> bridges;
    // The entry the session rejoined, while it is its only bridge or it has none.
    std::optional<QString> rejoining;
    bool isLive = false;
    // The program holds the process itself (not a view of the person's own tmux).
    bool isOwn = false;
    // Signs of being up: a bridge, a reported activity, or (from the runner) a conversation written.
    bool isRegistered = false;

    // Without `isRegistered`, it is true exactly when there is a bridge or an activity.
    ConsoleRunningSession(SessionKey key, std::optional<QString> remoteControlName, QString displayName,
                          std::optional<ReportedActivity> activity, Date launchedAt, QSet<QString> bridges,
                          std::optional<QString> rejoining, bool isLive, bool isOwn,
                          std::optional<bool> isRegistered = std::nullopt);

    // What the console knows of one of the runner's entries.
    static ConsoleRunningSession of(const RunningSession& entry);

    bool hasBridge() const { return !bridges.isEmpty(); }
    std::optional<QString> bridge() const;
    // The Code-list entry it shows under: its one bridge, else the entry it rejoins.
    std::optional<QString> entry() const;
    bool rejoinsEntry() const { return rejoining.has_value(); }

    bool operator==(const ConsoleRunningSession&) const = default;
};

size_t qHash(const ConsoleRunningSession& session, size_t seed = 0) noexcept;

// The phone console's port to running sessions. Main thread only.
class PhoneConsoleSessions {
public:
    virtual ~PhoneConsoleSessions() = default;

    // Every live Claude Code session the program holds itself.
    virtual QList<ConsoleRunningSession> runningClaudeSessions() const = 0;
    // The running session the program holds that writes the listed session.
    virtual std::optional<ConsoleRunningSession> runningSession(const SessionSummary& summary) const = 0;
    virtual bool isRunningElsewhere(const SessionSummary& summary) const = 0;
    virtual QCoro::Task<ConsoleResumeOutcome> resumeIfClear(SessionSummary summary) = 0;
    // The session started under the key, in whatever state.
    virtual std::optional<ConsoleRunningSession> sessionLaunchedAs(const SessionKey& key) const = 0;
    // The working folder of the session started under the key.
    virtual std::optional<QString> folderLaunchedAs(const SessionKey& key) const = 0;
    virtual QCoro::Task<void> refreshSurvey() = 0;
    virtual QCoro::Task<ConsoleStartOutcome> startReporting(QString folder, ProviderInstance instance,
                                                            QList<UserProjectID> userProjects) = 0;
    virtual QCoro::Task<std::optional<QString>> screen(SessionKey key) = 0;
    virtual QCoro::Task<bool> press(QList<TerminalKey> keys, SessionKey key) = 0;
    virtual QCoro::Task<bool> submit(QString text, SessionKey key) = 0;
    virtual QCoro::Task<void> abandonLaunch(SessionKey key) = 0;
    virtual std::optional<ConsoleLiveState> consoleState(const ExecutionID& id) const = 0;
    // What was last learnt about Claude Code on this computer.
    virtual std::optional<ProviderAvailability> claudeAvailability() const = 0;
    virtual const std::optional<QString>& hostingNotice() const = 0;

protected:
    PhoneConsoleSessions() = default;
    PhoneConsoleSessions(const PhoneConsoleSessions&) = default;
    PhoneConsoleSessions& operator=(const PhoneConsoleSessions&) = default;
};

} // namespace corvane
