/*
 * Gives the launch and session tests a Claude Code setup of their own on disk. The
 * ClaudeLaunchWorld constructor makes the folders and the fake program and points PATH and
 * CLAUDE_CONFIG_DIR at them; context() then packs the public members into a ProviderContext, and
 * provider() builds on that. The members are read at the time of the call, so a test must change
 * environment or executableOverride before it asks for a provider.
 */
#pragma once

#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <memory>

namespace corvane::test {

// What a launch writes in place of the settings file's path.
inline const QString settingsPlaceholder = QStringLiteral("{{corvane:file:settings.json}}");

// A temporary home with Claude Code's data folder, a program folder holding a fake `claude`, and a
// provider context over this computer's files and processes that sees only those.
class ClaudeLaunchWorld {
public:
    // Just bin and work/alpha are made here; the data folder is named but not created, so a test
    // can start without it.
    ClaudeLaunchWorld() {
        QDir(home.path()).mkpath(QStringLiteral("bin"));
        QDir(home.path()).mkpath(QStringLiteral("work/alpha"));
        installClaude(QByteArrayLiteral("#!/bin/sh\nexit 0\n"));
        // PATH holds this one folder, so a claude installed on the computer is not picked up from
        // there.
        environment.insert(QStringLiteral("PATH"), bin());
        environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), dataFolder());
    }

    QString bin() const { return home.filePath(QStringLiteral("bin")); }
    QString claude() const { return bin() + QStringLiteral("/claude"); }
    QString dataFolder() const { return home.filePath(QStringLiteral("claude")); }
    QString homeFolder() const { return home.filePath(QStringLiteral("home")); }
    QString folder() const { return home.filePath(QStringLiteral("work/alpha")); }

    void installClaude(const QByteArray& script) const {
        writeFile(claude(), script);
        // The owner's execute bit makes the script a program that can be run.
        QFile::setPermissions(claude(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ProviderContext context(std::shared_ptr<ProcessInspecting> inspector = nullptr,
                            ProcessDomain domain = ProcessDomain::thisMac()) const {
        // Without an inspector from the caller, the real process table is used.
        if (!inspector) inspector = std::make_shared<SystemProcessInspector>();
        return ProviderContext{.environment = environment,
                               .homeDirectory = homeFolder(),
                               .executableOverride = executableOverride,
                               .fileSystem = fileSystem,
                               .processInspector = std::move(inspector),
                               .processDomain = std::move(domain)};
    }
    ClaudeCodeProvider provider() const { return ClaudeCodeProvider(context()); }

    TemporaryHome home;
    QMap<QString, QString> environment;
    std::optional<QString> executableOverride;
    std::shared_ptr<FileSystemReading> fileSystem = std::make_shared<SystemFileSystem>();
};

// Bytes that do not parse, or that hold an array, give an empty object and no error.
inline QJsonObject jsonObject(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace corvane::test
