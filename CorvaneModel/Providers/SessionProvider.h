#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/CommandResult.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/IdentityEvidence.h"
#include "CorvaneModel/Providers/ConsoleLaunchOptions.h"
#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Providers/DiscoveryBatch.h"
#include "CorvaneModel/Providers/IndexCursor.h"
#include "CorvaneModel/Providers/IndexPass.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/InstallationUpdate.h"
#include "CorvaneModel/Providers/LaunchOptions.h"
#include "CorvaneModel/Providers/LaunchSpec.h"
#include "CorvaneModel/Providers/LiveSessionSurvey.h"
#include "CorvaneModel/Providers/PlanUsage.h"
#include "CorvaneModel/Providers/PlanUsageCheck.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "CorvaneModel/Providers/QuerySource.h"
#include "CorvaneModel/Providers/SessionReport.h"
#include "CorvaneModel/Providers/SourceCursors.h"
#include "CorvaneModel/Providers/StoragePattern.h"
#include "CorvaneModel/Providers/StorageSlimming.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Sessions/QueuedPrompt.h"
#include "CorvaneModel/Sessions/StateSignal.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// The one interface through which the rest of the system deals with an agent program: whether it
// is installed and what it can do, where it keeps its files, how its sessions and prompts are found
// and read, how a session is launched or resumed, what it reports as running, plan usage and cost
// reports. Everything agent-specific lives behind it.
//
// Implementations are immutable and shared (`std::shared_ptr<const SessionProvider>`); any task on
// any thread may call them, several at once. A caller keeps the provider alive until the tasks it
// started have finished. Members documented as failing throw an exception derived from
// std::exception (usually `CorvaneError`); the caller logs or shows it and goes on.
//
// Paths (storage roots, folders, transcript files) are absolute paths on the computer the provider
// serves.
class SessionProvider {
public:
    virtual ~SessionProvider();

    // Which agent this provider serves.
    virtual ProviderID id() const = 0;

    // Probes the agent program: whether it is installed, its version and capabilities.
    virtual QCoro::Task<ProviderAvailability> availability() const = 0;
    // How the agent's installation would be updated; none when there is nothing to offer.
    virtual QCoro::Task<std::optional<InstallationUpdate>> installationUpdate() const;

    // The folders in which the agent keeps its transcripts and history; the index follows file
    // events under them.
    virtual QStringList storageRoots() const = 0;
    // Which files in those folders matter, for indexing and mirroring.
    virtual QList<StoragePattern> storageLayout() const;
    // How mirrored copies of the agent's files are made smaller; none when they are copied as they are.
    virtual std::shared_ptr<const StorageSlimming> storageSlimming() const;
    // Names of folders directly inside each storage root whose file events do not concern the index
    // (unless a storage pattern reaches into them).
    virtual QStringList quietFolders() const;

    // The first, full scan of the agent's storage, continuing from the stored cursor when one is
    // given. Fails.
    virtual QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor> from,
                                                  std::shared_ptr<IndexPass> pass) const = 0;
    // A later scan for what changed since the cursor; `sourceCursors` maps each stored prompt
    // source's key to its ingest cursor, so that sources read before continue where they stopped.
    // Fails.
    virtual QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor> since,
                                                 SourceCursors sourceCursors,
                                                 std::shared_ptr<IndexPass> pass) const = 0;
    // The prompts of one source after the given cursor (from the start without one). Fails.
    virtual QCoro::Task<QueryChunk> readQueries(QuerySource source,
                                                std::optional<IngestCursor> after) const = 0;
    // The source from which the prompts of `session` are read; none when it has none.
    virtual std::optional<QuerySource> querySource(const DiscoveredSession& session) const = 0;

    // The last turns of a session from its transcript file, at most `limit` when one is given. Fails.
    virtual ConversationTurns turns(const ProviderSessionID& session, const QString& transcript,
                                    std::optional<qint64> limit) const = 0;
    // The prompts queued in the session whose transcript is `transcript`. Fails; the default gives
    // an empty list and never fails.
    virtual QList<QueuedPrompt> queuedPrompts(const ProviderSessionID& session,
                                              const QString& transcript) const;

    // How to start a new session in `folder`. Fails.
    virtual LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const = 0;
    // How to resume `session` in `folder`; none when the agent offers no way to. Fails.
    virtual std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session,
                                                         const QString& folder,
                                                         const LaunchOptions& options) const = 0;

    // The sessions the agent reports as running. The default reports that it cannot tell.
    virtual QCoro::Task<LiveSessionSurvey> liveSessions() const;
    // The person's plan usage as the agent last recorded it; none when it has recorded none.
    virtual QCoro::Task<std::optional<PlanUsage>> planUsage() const;
    // A command that makes the agent report plan usage when run in `folder`; none without such a check.
    virtual std::optional<Command> planUsageCheck(const QString& folder) const;
    // How to start the phone console's session in `folder`; none when the agent cannot host it.
    // Fails; the default never does.
    virtual std::optional<LaunchSpec> consoleLaunchSpec(const QString& folder,
                                                        const ConsoleLaunchOptions& options) const;
    // What the result of the usage check command means. The default reports that there is no check.
    virtual PlanUsageCheckOutcome planUsageCheckOutcome(const CommandResult& result) const;
    // A cost and usage report from the bytes the agent hands its status-line command, observed at
    // `observedAt`; none when they say nothing usable.
    virtual std::optional<SessionReport> sessionReportFromStatusLine(const QByteArray& statusLine,
                                                                     Date observedAt) const;
    // A cost and usage report read from the session's transcript file.
    virtual std::optional<SessionReport> sessionReport(const ProviderSessionID& session,
                                                       const QString& transcript) const;

    // The hook-signal path: nothing in the system calls these three.
    // Evidence of which session `execution` is.
    virtual QCoro::Task<IdentityEvidence> identify(Execution execution) const = 0;
    // The state signals of `execution`.
    virtual QCoro::AsyncGenerator<StateSignal> stateSignals(Execution execution) const = 0;
    // A state signal read from the bytes of one hook call.
    virtual std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray& payload) const = 0;

protected:
    SessionProvider() = default;
    SessionProvider(const SessionProvider&) = default;
    SessionProvider& operator=(const SessionProvider&) = default;
};

} // namespace corvane
