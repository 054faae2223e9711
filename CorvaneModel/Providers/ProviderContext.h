#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Processes/ProcessDomain.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// Everything an agent adapter reaches the world through, for one computer: its user's environment
// and home folder, the chosen agent program, and that computer's file reader, watcher, command
// runner, process inspector and clock. Copies share the same collaborators. Built with designated
// initializers.
struct ProviderContext {
    // The environment of the computer's user as agents there see it (never this program's own).
    QMap<QString, QString> environment;
    // That user's home folder.
    QString homeDirectory;
    // The agent program the person chose instead of the one found on the program path.
    std::optional<QString> executableOverride;
    std::shared_ptr<FileSystemReading> fileSystem;
    std::shared_ptr<FileSystemWatching> watcher;
    std::shared_ptr<CommandRunning> commandRunner;
    std::shared_ptr<ProcessInspecting> processInspector;
    std::shared_ptr<WallClock> clock;
    ProcessDomain processDomain = ProcessDomain::thisMac();
    // Folders in which this program runs agents for its own purposes; a session in or below one is
    // the program's own.
    QStringList ownFolders;

    // The agent's data folder named by `variable` in the context's environment, a leading tilde
    // expanded against the context's home folder; none when the variable is unset or empty. A path
    // that stays relative is taken from this program's current folder. No trailing "/".
    std::optional<QString> storageRootOverride(const QString& variable) const;
    // The override, or `fallback` below the home folder.
    QString storageRoot(const QString& variable, const QString& fallback) const;
    // The variable mapped to the override's absolute path, for an agent this program starts; empty
    // without an override.
    QMap<QString, QString> storageRootEnvironment(const QString& variable) const;
};

} // namespace corvane
