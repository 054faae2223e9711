#pragma once

#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/LaunchSpec.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// High- and low-water marks, in bytes, of every output buffer the process manager makes.
struct ProcessOutputLimits {
    qint64 high = 4'194'304;
    qint64 low = 1'048'576;
    bool operator==(const ProcessOutputLimits&) const = default;
};

// The one service that owns every agent, shell and console process the program runs on this computer:
// held in the program's own tmux server when there is one (they outlive the program), else run
// directly on a pseudo-terminal of its own. Lives on the main thread.
class ProcessManager : public QObject {
    Q_OBJECT
public:
    using Environment = QMap<QString, QString>;

    using OutputLimits = ProcessOutputLimits;

    static constexpr std::chrono::milliseconds defaultStallLimit{5000};
    static constexpr int defaultHangUpGraceSeconds = 5;

    // `tmux` absent: sessions run directly and nothing is adopted. Never fails.
    ProcessManager(std::shared_ptr<WallClock> clock, std::shared_ptr<ShellEnvironment> environment,
                   CoreConfiguration configuration, std::optional<TmuxServer> tmux,
                   std::chrono::milliseconds stallLimit = defaultStallLimit, OutputLimits outputLimits = {},
                   int hangUpGraceSeconds = defaultHangUpGraceSeconds, QObject* parent = nullptr);
    ~ProcessManager() override;

    // --- Set-up ---

    const CoreConfiguration& configuration() const { return m_configuration; }
    const std::optional<TmuxServer>& tmux() const { return m_tmux; }
    bool hostsInTmux() const { return m_tmux.has_value(); }
    const QString& shellProgram() const { return m_shellProgram; }
    const QStringList& shellArguments() const { return m_shellArguments; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }
    const OutputLimits& outputLimits() const { return m_outputLimits; }
    int hangUpGraceSeconds() const { return m_hangUpGraceSeconds; }

    // Variables an agent sets for its own children, never passed on to anything launched here.
    static const QSet<QString>& inheritedAgentMarkers();
    // The environment of every process launched on this computer: `captured` with `overrides` over
    // it, the terminal variables set, and what names another terminal, tmux or agent removed.
    static Environment environment(const Environment& captured, const Environment& overrides);
    // Each support file's placeholder replaced by its path in `folder`; unchanged without a folder.
    static QStringList substitutePlaceholders(const QStringList& arguments, const QList<SupportFile>& files,
                                              const std::optional<QString>& folder);
    // Words for logs naming what runs.
    static QString what(ExecutionRole role, ProviderID provider);
    // Removes a launch folder with its contents; a failure is not reported.
    static void removeSupportDirectory(const std::optional<QString>& folder);
    // Whether `pid` still is the process that started at `startTicks` (clock ticks).
    static bool stillRuns(qint32 pid, std::optional<quint64> startTicks, const ProcessInspecting& inspector);

    // The launch folder of an execution: the lower-case UUID inside the launch-support folder.
    QString launchFolder(const ExecutionID& execution) const;

private:
    std::shared_ptr<WallClock> m_clock;
    std::shared_ptr<ShellEnvironment> m_environment;
    CoreConfiguration m_configuration;
    std::optional<TmuxServer> m_tmux;
    QString m_shellProgram;
    QStringList m_shellArguments;
    std::chrono::milliseconds m_stallLimit;
    int m_hangUpGraceSeconds;
    OutputLimits m_outputLimits;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
