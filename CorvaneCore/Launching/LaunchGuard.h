#pragma once

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Providers/ExternalSession.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

// Keeps one conversation from running twice: finds the register entries of a listed session's
// conversation that run outside the system, surveys everything live on every registered instance,
// and stops an agent process on another computer once its start time is proven.
//
// A small value; copies share the registry and clock. Its checks, surveys and stops never throw
// (every failure is in the answer), may run at once, and keep what they use alive in their own
// frames, so the guard may go while they wait.
class LaunchGuard {
public:
    // The conversation id the index knows for a session; none when it knows none.
    using ThreadOf = std::function<QCoro::Task<std::optional<QString>>(SessionKey)>;
    // True for a process that the system itself runs.
    using IsOwn = std::function<bool(const ProcessRef&)>;
    // The system's own execution whose process it is; none for an outside process. Synchronous and
    // safe to call from any task.
    using Owner = std::function<std::optional<ExecutionID>(const ProcessRef&)>;

    static constexpr std::chrono::milliseconds defaultStopGrace{5000};

    // The survey's reading of one instance's register.
    struct RegisterRows {
        struct Row {
            LiveSessionRecord record;
            LiveConversation conversation;
            // The own execution that runs the row's process; none for an outside one.
            std::optional<ExecutionID> execution;
        };
        ProviderInstance instance;
        LiveSessionSurvey::Coverage coverage = LiveSessionSurvey::Coverage::complete();
        std::shared_ptr<ProcessInspecting> inspector;
        QList<Row> rows;
    };

    LaunchGuard(std::shared_ptr<ProviderRegistry> registry, std::shared_ptr<WallClock> clock,
                std::chrono::milliseconds stopGrace, ThreadOf threadOf);
    // A guard for this computer alone, over a registry of its own (Claude Code, then Codex, those
    // present in `providers`), all with the system file system, a file watcher and `inspector`.
    LaunchGuard(const std::map<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                std::shared_ptr<WallClock> clock, ThreadOf threadOf, std::shared_ptr<ProcessInspecting> inspector);

    const std::shared_ptr<ProviderRegistry>& registry() const { return m_registry; }
    std::chrono::milliseconds machineStopGrace() const { return m_stopGrace; }

    // The register entries outside the system that run the listed session's conversation.
    QCoro::Task<ExternalSessionSurvey> check(SessionSummary summary, IsOwn isOwn) const;
    // As `check`, with the pids of this computer that are the system's own.
    QCoro::Task<ExternalSessionSurvey> checkIgnoring(SessionSummary summary, QSet<qint32> ignoring) const;

    // Everything live on every registered instance; `owner` names the system's own executions.
    QCoro::Task<LiveSurvey> survey(Owner owner) const;

    // Hangs up a process on another computer after proving it is the one seen (start ticks, else a
    // start time within 2 s), then waits up to the stop grace for it to end. True when it ended or
    // was gone; never signals this computer's processes, Codex's service or an unproven process.
    QCoro::Task<bool> stop(ProcessRef process, Date startedAt, std::optional<quint64> startTicks) const;

    // The session id is tested first (only against an agent session key), then the conversation id.
    static std::optional<ExternalSession::Match> match(const std::optional<ProviderSessionID>& sessionID,
                                                       const std::optional<QString>& conversationID,
                                                       const SessionSummary& summary);
    // The words for a failed call to another computer.
    static QString reason(const std::exception& error);
    // The pids of the survey's entries that are Codex's background service (none for Claude Code).
    static QSet<qint32> codexServices(const LiveSessionSurvey& survey, const ProviderInstance& instance,
                                      const ProcessInspecting& inspector);
    // The processes of rows whose execution is claimed by several rows and that descend from another
    // claimant: agents started by an agent of the same launch.
    static QSet<ProcessRef> ranBySessions(const QList<RegisterRows>& readings);

private:
    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<WallClock> m_clock;
    ThreadOf m_threadOf;
    std::chrono::milliseconds m_stopGrace;
};

} // namespace corvane
