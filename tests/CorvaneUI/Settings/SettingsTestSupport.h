/*
 * Lays out a temporary home with programs, state files and a defaults file, then builds the
 * services over it piece by piece as a test asks for them. The constructor prepares only the
 * files, the environment and the stored defaults; the make functions add settings, plan usage,
 * runner and updates. writeDefaults() belongs before makeSettings() and makePlanUsage(), because
 * both hand out objects built on the current defaults. makeRunner() has to come before
 * makeUpdates() and probe(), which use the runner without checking for it.
 */
#pragma once

// The settings pages' world: the person's defaults file, the real session runner over the real launcher and
// agent adapters, and fixture agents on the search path: a claude, and a Codex installed by a fixture npm
// whose "install" changes the version Codex reports.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test::settings {

// A make function called again destroys the object it made before, so a reference from the earlier
// call must not be used any more.
class SettingsWorld {
public:
    SettingsWorld() {
        // The folders come first because QFile::copy and QFile::link do not create missing ones.
        QDir().mkpath(bin());
        QDir().mkpath(state());
        QDir().mkpath(prefix() + QStringLiteral("/bin"));
        QDir().mkpath(QFileInfo(codexScript()).path());
        put(QStringLiteral("claude"), bin() + QStringLiteral("/claude"));
        put(QStringLiteral("npm"), bin() + QStringLiteral("/npm"));
        put(QStringLiteral("codex"), codexScript());
        // The program on the search path is a link into lib/node_modules, the layout npm gives a
        // global install, so following it leads to the package.
        QFile::link(codexScript(), prefix() + QStringLiteral("/bin/codex"));
        setCodexVersion(QStringLiteral("1.0.1"));
        // The path names only these two folders, so an agent installed on the machine running the
        // tests is not found through it.
        environment = {{QStringLiteral("PATH"), prefix() + QStringLiteral("/bin:") + bin()},
                       {QStringLiteral("HOME"), home.path()},
                       {QStringLiteral("FAKE_NPM_PREFIX"), prefix()},
                       {QStringLiteral("FAKE_NPM_ROOT"), prefix() + QStringLiteral("/lib/node_modules")},
                       {QStringLiteral("FAKE_CODEX_STATE"), state()},
                       {QStringLiteral("FAKE_CLAUDE_VERSION"), QStringLiteral("2.1.3")}};
        defaults = std::make_unique<UserDefaults>(defaultsPath());
    }

    ~SettingsWorld() {
        // Users go before what they use: the updates hold the runner, the runner calls the
        // launcher, and the launcher points to the processes in base.
        updates.reset();
        runner.reset();
        launcher.reset();
    }

    QString bin() const { return home.filePath(QStringLiteral("bin")); }
    QString prefix() const { return home.filePath(QStringLiteral("npm")); }
    QString state() const { return home.filePath(QStringLiteral("codex-state")); }
    QString codexScript() const {
        return prefix() + QStringLiteral("/lib/node_modules/@openai/codex/bin/codex.js");
    }
    QString codexLink() const { return prefix() + QStringLiteral("/bin/codex"); }
    QString defaultsPath() const { return home.filePath(QStringLiteral("config/defaults.json")); }

    void setCodexVersion(const QString& version) {
        writeFile(state() + QStringLiteral("/version"), version.toUtf8());
    }
    void setNextVersion(const QString& version) {
        writeFile(state() + QStringLiteral("/next"), version.toUtf8());
    }

    // The defaults file holding exactly these keys, read anew.
    void writeDefaults(const QJsonObject& keys) {
        // The old object goes before the file is replaced, so nothing it still holds can be
        // written over the new content afterwards.
        defaults.reset();
        writeFile(defaultsPath(), QJsonDocument(keys).toJson());
        defaults = std::make_unique<UserDefaults>(defaultsPath());
    }
    // The file as written, once the pending writes are out.
    QJsonObject storedDefaults() const {
        // Writes may still be pending, so they are flushed before the file is read. A file that
        // cannot be opened gives an empty object, the same as a file without keys.
        if (defaults) defaults->flush();
        QFile file(defaultsPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    AppSettings& makeSettings() {
        settings = std::make_unique<AppSettings>(*defaults, home.path());
        return *settings;
    }
    PlanUsageWatch& makePlanUsage() {
        planUsage = std::make_unique<PlanUsageWatch>(*defaults, clock);
        return *planUsage;
    }

    // The runner over adapters that start from the overrides in effect; it has probed nothing yet.
    SessionRunner& makeRunner() {
        // The adapters need the executable overrides, so settings are made if the test has none.
        // Settings already made are kept, with what the test set on them.
        if (!settings) makeSettings();
        // The same order as in the destructor, as a second call would otherwise pull the launcher
        // from under a runner still in use.
        updates.reset();
        runner.reset();
        launcher.reset();
        const ProviderContext context{.environment = environment,
                                      .homeDirectory = home.path(),
                                      .fileSystem = files,
                                      .watcher =
                                          std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300)),
                                      .commandRunner = commands,
                                      .processInspector = inspector,
                                      .clock = clock};
        QHash<ProviderID, std::shared_ptr<const SessionProvider>> providers;
        for (const auto& adapter : InstalledProviders::all(context, settings->executableOverridesInEffect()))
            providers.insert(adapter->id(), adapter);
        launcher = std::make_unique<SessionLauncher>(
            providers, SessionLauncher::Services{.processes = base.processes.get(),
                                                 .fileSystem = files,
                                                 .clock = clock,
                                                 .inspector = inspector,
                                                 .commandRunner = commands});
        // The runner gets its clock and terminals from base, while the adapters and the launcher
        // were given the system's wall clock.
        runner = std::make_unique<SessionRunner>(
            SessionRunner::Services{.launcher = SessionRunner::launcherCalls(*launcher),
                                    .processes = base.processes.get(),
                                    .terminals = base.terminals.get(),
                                    .inspector = inspector,
                                    .clock = base.clock});
        return *runner;
    }
    InstallationUpdateModel& makeUpdates() {
        updates = std::make_unique<InstallationUpdateModel>(*runner);
        return *updates;
    }
    // The runner learns what the launcher's probes say of both agents here.
    void probe() {
        // Starts from the answers the runner already has, so those for instances that are not
        // local are kept, and hands everything over in one call. Each probe may take up to 30
        // seconds, as it runs real programs.
        QHash<ProviderInstance, ProviderAvailability> answers = runner->availability();
        for (const ProviderInstance& instance : ProviderInstance::allLocal())
            answers.insert(instance, runTask(launcher->availability(instance), std::chrono::seconds(30)));
        runner->setAvailability(answers);
    }

    TemporaryHome home;
    QMap<QString, QString> environment;
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<SystemCommandRunner> commands =
        std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
    std::shared_ptr<SystemProcessInspector> inspector = std::make_shared<SystemProcessInspector>();
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PlanUsageWatch> planUsage;
    // Declared before the launcher and the runner, which hold plain pointers into it, so it is
    // destroyed after them.
    runner::RunnerWorld base;
    std::unique_ptr<SessionLauncher> launcher;
    std::unique_ptr<SessionRunner> runner;
    std::unique_ptr<InstallationUpdateModel> updates;

private:
    static void put(const QString& fixture, const QString& where) {
        // QFile::copy refuses to overwrite, so an earlier file is removed first. The permissions
        // are set by hand because the copy has to be executable whatever mode the fixture has.
        QFile::remove(where);
        QFile::copy(fixturePath(QStringLiteral("settings/") + fixture), where);
        QFile::setPermissions(where, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace corvane::test::settings
