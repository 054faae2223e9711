#pragma once

#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Providers/ConsoleLaunchOptions.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

class CoreConfiguration;
class ProcessManager;
class ProviderRegistry;

// The console's token: 32 random bytes as 64 lower-case hexadecimal digits, made at run time only.
namespace ConsoleToken {
inline constexpr int byteCount = 32;
QString make();
} // namespace ConsoleToken

// Starts the console session: Claude Code with remote control, held in the program's own tmux server, in
// the console's own folder, with a fresh token in its environment and its launch folder. Every launch is
// independent; two may run at once.
struct ConsoleLauncher {
    // A started console: its execution as the process manager returned it, and its token.
    struct Launch {
        Execution execution;
        QString token;
        bool operator==(const Launch&) const = default;
    };

    // Both services live on the main thread; a launch whose service has gone fails.
    QPointer<ProviderRegistry> registry;
    QPointer<ProcessManager> processes;
    // `console` in the support folder.
    QString folder;

    ConsoleLauncher(ProviderRegistry* registry, ProcessManager* processes, const CoreConfiguration& configuration);

    // Throws CorvaneError (`providerUnusable`, `providerNotInstalled`, `launchFailed`) or what the provider or
    // the process manager throws.
    QCoro::Task<Launch> launch(ConsoleLaunchOptions options, ProviderAvailability availability) const;

    // Creates the folder and its missing parents, 0700. Throws `launchFailed` with `provider`.
    static void makeFolder(const QString& folder, ProviderID provider);
};

} // namespace corvane
