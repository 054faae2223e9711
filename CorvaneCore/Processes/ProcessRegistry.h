#pragma once

#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Processes/EventHub.h"
#include "CorvaneCore/Processes/ProcessEntry.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Providers/LaunchSpec.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TmuxHeldSessions;

// High- and low-water marks, in bytes, of every output buffer the process manager makes.
struct ProcessOutputLimits {
    qint64 high = 4'194'304;
    qint64 low = 1'048'576;
    bool operator==(const ProcessOutputLimits&) const = default;
};

// What the processes of this computer and the sessions hosted on other computers share: the table of every
// execution with the hosted sessions working on it, the hub that announces them, and the settings every
// launch reads. Owned by the process manager, below both of its parts; lives on the main thread.
class ProcessRegistry {
public:
    using Environment = QMap<QString, QString>;
    // Hears, on the main thread, how the program of a direct execution ended.
    using Ending = std::function<void(const ExecutionID& id, PseudoTerminal::Ending ending)>;

    ProcessRegistry(std::shared_ptr<WallClock> clock, CoreConfiguration configuration,
                    ProcessOutputLimits outputLimits, int hangUpGraceSeconds);
    ~ProcessRegistry();
    ProcessRegistry(const ProcessRegistry&) = delete;
    ProcessRegistry& operator=(const ProcessRegistry&) = delete;

    // Variables an agent sets for its own children, never passed on to anything launched.
    static const QSet<QString>& inheritedAgentMarkers();
    // The environment of every process launched: `captured` with `overrides` over it, the terminal
    // variables set, and what names another terminal, tmux or agent removed.
    static Environment environment(const Environment& captured, const Environment& overrides);
    // Each support file's placeholder replaced by its path in `folder`; unchanged without a folder.
    static QStringList substitutePlaceholders(const QStringList& arguments, const QList<SupportFile>& files,
                                              const std::optional<QString>& folder);
    // Words for logs naming what runs.
    static QString what(ExecutionRole role, ProviderID provider);
    // Removes a launch folder with its contents on a worker; a failure is not reported. Removals run one at
    // a time, in the order asked: a folder asked for twice at once (an ended program's, then its discard's)
    // is not raced over.
    static QCoro::Task<void> removeLaunchFolder(std::optional<QString> folder);
    // The record of `id`, which this program launches now as `spec` in `host`.
    static Execution launched(const ExecutionID& id, ProviderID provider, const LaunchSpec& spec,
                              ExecutionRole role, ExecutionHost host, Date launchedAt);
    // The variables a session launched as `execution` carries where it is held, as they are (each holder
    // encodes them its own way); adoption reads them back after a restart.
    static Environment sessionVariables(const Execution& execution, const std::optional<QString>& sessionKey);

    std::optional<Execution> execution(const ExecutionID& id) const;
    // Live executions (of `role` only when given), earliest launch first.
    QList<Execution> live(std::optional<ExecutionRole> role = std::nullopt) const;
    // Every event from now on (activity only `withActivity`), until the stream is ended or dropped.
    EventHub::Stream events(bool withActivity) { return hub->subscribe(withActivity); }

    // Announce an execution's start (agents only) or end (by role).
    void postStarted(const Execution& execution);
    void postEnded(const Execution& execution);

    // Keeps a direct execution's terminal with its output buffer and entry, and pumps its output there;
    // `ended` hears how its program ended.
    ProcessEntry& keepDirect(const Execution& record, std::shared_ptr<PseudoTerminal> terminal,
                             std::optional<SessionKey> session, Ending ended);

    const std::shared_ptr<WallClock> clock;
    const CoreConfiguration configuration;
    const ProcessOutputLimits outputLimits;
    const int hangUpGraceSeconds;
    const std::shared_ptr<EventHub> hub;
    // Every execution known, live or ended and not yet discarded.
    ExecutionTable entries;
    // Executions whose held launch is under way.
    QSet<ExecutionID> launching;
    // After the table, which it works on; made by the manager, whose parts it calls back.
    std::unique_ptr<TmuxHeldSessions> hosted;
};

} // namespace corvane
