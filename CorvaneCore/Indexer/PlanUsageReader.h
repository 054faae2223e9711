#pragma once

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Providers/PlanUsage.h"
#include "CorvaneModel/Providers/PlanUsageCheck.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The core's entry point for plan-usage readings of this computer's agents: what the agents recorded
// in their own files, and runs of an agent's own usage command. Holds no mutable state; never fails.
class PlanUsageReader {
public:
    using Environment = QMap<QString, QString>;
    // The environment a check runs with.
    using CapturedEnvironment = std::function<QCoro::Task<Environment>()>;
    // Builds a launched program's environment from the captured one and the adapter's variables.
    using LaunchEnvironment =
        std::function<Environment(const Environment& captured, const Environment& overrides)>;

    // `runner` or `checkFolder` absent: no check runs.
    PlanUsageReader(std::shared_ptr<ProviderRegistry> registry, std::shared_ptr<CommandRunning> runner,
                    CapturedEnvironment captured, std::optional<QString> checkFolder,
                    LaunchEnvironment launchEnvironment = overlaid);
    // A registry of its own over the providers with this computer's ports; reads, never checks.
    explicit PlanUsageReader(const QList<std::shared_ptr<const SessionProvider>>& providers);
    PlanUsageReader(const QList<std::shared_ptr<const SessionProvider>>& providers,
                    std::shared_ptr<CommandRunning> runner, CapturedEnvironment captured,
                    std::optional<QString> checkFolder, LaunchEnvironment launchEnvironment = overlaid);

    // The readings of this computer's agents that had one, asked of all at once.
    QCoro::Task<QHash<ProviderID, PlanUsage>> read() const;
    // Runs the agent's usage command; none when no check can run for it.
    QCoro::Task<std::optional<PlanUsageCheckRun>> check(ProviderID provider) const;

    // The adapter's variables laid over the captured ones.
    static Environment overlaid(const Environment& captured, const Environment& overrides);

private:
    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<CommandRunning> m_runner;
    CapturedEnvironment m_captured;
    std::optional<QString> m_checkFolder;
    LaunchEnvironment m_launchEnvironment;
};

} // namespace corvane
