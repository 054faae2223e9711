#pragma once

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Providers/SessionReport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace corvane::sessionrunner {

// The runner's requests, answers and records, and the launcher calls it makes.
// What a window (or the phone console) asks to launch.
struct Request {
    struct New {
        QString folder;
        ProviderInstance instance;
        bool operator==(const New&) const = default;
    };
    struct Resume {
        SessionSummary summary;
        // Absent: the session's own folder.
        std::optional<QString> folder;
        bool operator==(const Resume&) const = default;
    };
    std::variant<New, Resume> kind;
    SessionLauncher::RemoteControlPolicy remoteControl = SessionLauncher::RemoteControlPolicy::claim;
    QList<UserProjectID> userProjects;

    // The new session's instance, or the resumed summary's.
    ProviderInstance instance() const;
    bool operator==(const Request&) const = default;
};

struct LaunchResult {
    struct Launched {
        SessionKey session;
        bool operator==(const Launched&) const = default;
    };
    // The conversation already has a live writer here.
    struct AlreadyWriting {
        SessionKey session;
        bool operator==(const AlreadyWriting&) const = default;
    };
    struct Failed {
        CorvaneError error;
        bool operator==(const Failed&) const = default;
    };
    // The same listed session is being resumed already.
    struct AlreadyStarting {
        bool operator==(const AlreadyStarting&) const = default;
    };
    std::variant<Launched, AlreadyWriting, Failed, AlreadyStarting> value;
    bool operator==(const LaunchResult&) const = default;
};

// What a restart does: resume that session, or start a new one in the same folder.
struct RestartTarget {
    struct Conversation {
        SessionKey session;
        bool operator==(const Conversation&) const = default;
    };
    struct NewSession {
        bool operator==(const NewSession&) const = default;
    };
    std::variant<Conversation, NewSession> value;
    bool operator==(const RestartTarget&) const = default;
};

// Exits that arrived before their execution was recorded.
struct PendingExits {
    QHash<ExecutionID, Execution> exits;

    // Keeps the ended execution (replacing an earlier one of the same identity); past the limit,
    // only the most recently launched stay.
    void note(const Execution& ended);
    std::optional<Execution> claim(const ExecutionID& id);
    bool operator==(const PendingExits&) const = default;
};

// The proof of the process behind a view of a pane outside the application, needed to stop it.
struct ViewProof {
    ProcessRef process;
    Date startedAt;
    std::optional<quint64> startTicks;
    bool operator==(const ViewProof&) const = default;
};

// Ordinals of the last survey begun and of the last one applied.
struct SurveyOrder {
    quint64 begun = 0;
    quint64 applied = 0;
};

// The launcher's calls the runner makes; `SessionRunner::launcherCalls` gives the real launcher's.
struct LauncherCalls {
    std::function<QCoro::Task<LiveSurvey>()> survey;
    std::function<QCoro::Task<QHash<SessionKey, QString>>(QList<SessionKey>)> threads;
    std::function<QCoro::Task<QHash<ExecutionID, SessionReport>>(QList<SessionLauncher::ReportRequest>)>
        reports;
    std::function<QCoro::Task<std::optional<Date>>(SessionKey)> lastActivity;
    // The session as the store lists it; none when it is not listed. May be empty: then nothing is looked up.
    std::function<QCoro::Task<std::optional<SessionSummary>>(SessionKey)> session;
    std::function<QCoro::Task<ProviderAvailability>(ProviderInstance)> availability;
    std::function<void(ProviderInstance)> forgetAvailability;
    std::function<QCoro::Task<SessionLauncher::InstallationUpdateReport>(ProviderID)> updateInstallation;
    // The token is cancelled when quitting stops the launches under way.
    std::function<QCoro::Task<SessionLauncher::Launch>(QString, ProviderInstance, CancellationToken)>
        startSession;
    std::function<QCoro::Task<SessionLauncher::Launch>(
        SessionSummary, std::optional<QString>, SessionLauncher::RemoteControlPolicy, CancellationToken)>
        resume;
    std::function<QCoro::Task<bool>(ProcessRef, Date, std::optional<quint64>)> stopExternal;
};

} // namespace corvane::sessionrunner
