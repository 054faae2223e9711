#pragma once

#include "Corvane/Startup/Bootstrap.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneModel/Providers/ProviderContext.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// What the sequence keeps only while it runs and hands to the objects it builds.
struct Bootstrap::Start {
    std::shared_ptr<SystemCommandRunner> commands;
    // The one capture of the login environment: the core services read its answer too.
    std::shared_ptr<ShellEnvironment> shell;
    QMap<QString, QString> environment;
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<SystemFileWatcher> watcher;
    ProviderContext context;
    std::optional<CoreConfiguration> configuration;
    std::optional<TmuxServer> tmux;
    std::optional<QString> git;
    std::optional<QString> hostingNotice;
    std::optional<QString> build;
    // The consoles the runner's adoption found still running, for the console's start.
    QList<HostedSurvey::Adoption> consoles;
};

} // namespace corvane
