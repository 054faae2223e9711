/*
 * Builds the parts a SessionLauncher needs and lets a test steer them while the launcher runs.
 * SetUp makes the process manager, the store and a registry with both agents on this computer; a
 * test then adjusts the scripted agents and the store, calls makeLauncher, and starts sessions.
 * Launches pass through the agents, which note each request and return a command for the fixture
 * script. Requested index passes and questions about the other machine are recorded in the
 * fixture, so a test can check them afterwards.
 */
#pragma once

// A launcher over a real process manager (direct launches of the agent fixture script), a real store
// whose session lookups a test scripts, and adapters that note what they were asked.

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Processes/LaunchTestSupport.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include "support/FakeFileSystem.h"
#include "support/FakeProcessTable.h"
#include "support/LogCapture.h"
#include "support/MinimalProvider.h"

#include <QLoggingCategory>

namespace corvane::test::launcher {

inline const ProviderCapabilities everyLaunchCapability{
    ProviderCapabilities::resume, ProviderCapabilities::presetSessionID, ProviderCapabilities::perLaunchHooks,
    ProviderCapabilities::remoteControl, ProviderCapabilities::embeddedSession};

// An adapter whose probe answers what the test says (held at a gate when the test wants it to wait),
// and whose launch commands run the agent fixture script, noting what they were asked.
class ScriptedAgent final : public MinimalProvider {
public:
    // For a new session resuming is empty, which tells the two kinds of launch apart in one list.
    struct Asked {
        QString folder;
        std::optional<ProviderSessionID> resuming;
        LaunchOptions options;
    };

    // The scripted state sits behind shared pointers because the adapter's methods are const: they
    // can still count and note through the pointers, and a test can replace an answer after the
    // agent has been registered.
    explicit ScriptedAgent(ProviderID id, ProviderCapabilities capabilities = everyLaunchCapability)
        : MinimalProvider(id)
        , answer(std::make_shared<ProviderAvailability>(
              ProviderAvailability::installed(QStringLiteral("/usr/bin/agent"), QStringLiteral("2.1.0"), capabilities)))
        , probes(std::make_shared<int>(0))
        , asked(std::make_shared<QList<Asked>>())
        , gate(std::make_shared<std::optional<Channel<bool>>>())
        , update(std::make_shared<std::optional<InstallationUpdate>>()) {}

    QCoro::Task<ProviderAvailability> availability() const override {
        ++*probes;
        // Both pointers are copied before the wait, so the coroutine does not reach back into the
        // agent when it resumes. The answer itself is read only after the wait, so one that a test
        // sets while the probe is held is the one returned. The probe is counted before it waits.
        const auto held = gate;
        const auto given = answer;
        if (*held) co_await (*held)->next();
        ProviderAvailability copy = *given; // co_return moves from an lvalue
        co_return copy;
    }
    QCoro::Task<std::optional<InstallationUpdate>> installationUpdate() const override {
        std::optional<InstallationUpdate> copy = *update;
        co_return copy;
    }
    LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const override {
        asked->append({folder, std::nullopt, options});
        return spec(folder);
    }
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session, const QString& folder,
                                                 const LaunchOptions& options) const override {
        // Noted before the refusal below, so a test sees the request even when the agent declines
        // to resume.
        asked->append({folder, session, options});
        if (!resumes) return std::nullopt;
        LaunchSpec made = spec(folder);
        // Replaced by the launcher whatever the adapter puts here.
        made.rejoinedEntry = QStringLiteral("from the adapter");
        return made;
    }

    // Holds every probe until the test sends on the returned sender.
    ChannelSender<bool> holdProbes() {
        // This puts a new channel in place. A probe looks at the gate once, when it begins, so a
        // probe that started earlier without a gate is not held.
        gate->emplace();
        return (*gate)->sender();
    }

    std::shared_ptr<ProviderAvailability> answer;
    std::shared_ptr<int> probes;
    std::shared_ptr<QList<Asked>> asked;
    std::shared_ptr<std::optional<Channel<bool>>> gate;
    std::shared_ptr<std::optional<InstallationUpdate>> update;
    bool resumes = true;

private:
    static LaunchSpec spec(const QString& folder) {
        return LaunchSpec{.executable = launching::agentScript(),
                          .arguments = {QStringLiteral("wait")},
                          .workingDirectory = folder};
    }
};

// A real store whose single-session lookups answer from the test's script.
class ScriptedStore final : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;

    // The key is noted first, so failed lookups appear in asked as well. Next comes failing, then
    // knownFirst, then known. With knownFirst at 2 the first two lookups return a summary holding
    // only the key, and the third goes by known, where a missing key gives nothing.
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override {
        asked << key;
        if (failing) throw std::runtime_error("the database is locked");
        if (knownFirst > 0) {
            --knownFirst;
            co_return SessionSummary({.key = key});
        }
        co_return known.value(key, std::nullopt);
    }
    // Counted before it can fail, and its keys are not added to asked. A key with no summary, or
    // whose summary has no conversation, is left out of the result.
    QCoro::Task<QHash<SessionKey, QString>> threads(QList<SessionKey> keys) override {
        ++batchLookups;
        if (failing || failingBatch) throw std::runtime_error("the database is locked");
        QHash<SessionKey, QString> found;
        for (const SessionKey& key : keys)
            if (const auto summary = known.value(key); summary && summary->conversationID())
                found.insert(key, *summary->conversationID());
        co_return found;
    }
    // This ignores knownFirst and notes nothing, so it does not disturb what a test expects of
    // session().
    QCoro::Task<std::optional<SessionSummary>> newestSegment(SessionKey key) override {
        if (failing) throw std::runtime_error("the database is locked");
        co_return known.value(key, std::nullopt);
    }

    QHash<SessionKey, std::optional<SessionSummary>> known;
    // The next so many lookups find a session, whatever the key.
    int knownFirst = 0;
    // Makes all three lookups throw, while failingBatch affects only threads().
    bool failing = false;
    bool failingBatch = false;
    int batchLookups = 0;
    QList<SessionKey> asked;
};

inline SessionKey keyOf(const QString& raw) {
    const auto parsed = SessionKey::fromRaw(raw);
    if (!parsed) throw std::invalid_argument("bad key in a test");
    return *parsed;
}

inline const MachineID otherComputer = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

class LauncherTest : public launching::Launching {
protected:
    // The launcher is not made here, so a test can change the agents, the store or the registry
    // before makeLauncher. The configuration has to be complete before the process manager is
    // built from it.
    void SetUp() override {
        configuration = CoreConfiguration::standard(support.path(), QStringLiteral("/opt/corvane/corvane-hook"));
        configuration.setStatusLineHelperURL(QStringLiteral("/opt/corvane/corvane-statusline"));
        manager = std::make_unique<ProcessManager>(clock, launching::loginEnvironment(captured), configuration,
                                                   std::nullopt);
        store = std::make_shared<ScriptedStore>(runTask(CorvaneDatabase::open(support.filePath("index.sqlite"))),
                                                clock);
        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{claude, codex}, ports());
    }

    // The launcher goes first: it was given a bare pointer to the process manager and callbacks
    // that capture this fixture, so it must not outlast what the base class tears down.
    void TearDown() override {
        launcher.reset();
        registry.reset();
        launching::Launching::TearDown();
    }

    // Each call gives a new fake file system but the same process table, so the agents of both
    // computers see the same processes. No link is set, not even for the other computer.
    ProviderRegistry::MachinePorts ports() const {
        return {.fileSystem = std::make_shared<FakeFileSystem>(), .watcher = nullptr, .processInspector = table};
    }

    SessionLauncher::Services services() {
        return {.registry = registry,
                .processes = manager.get(),
                .requestPass = [this](const SessionKey& key) { passes << key; },
                .store = store,
                .fileSystem = std::make_shared<FakeFileSystem>(),
                .settings = {},
                .clock = clock,
                .inspector = table,
                .commandRunner = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200)),
                .holdsSessionsInTmux = [this](const MachineID&) -> std::optional<bool> {
                    // Each question is counted, answered or not. While connected is false the
                    // answer is empty, meaning not known, which differs from a plain no.
                    ++machineQuestions;
                    return connected ? std::optional<bool>(true) : std::nullopt;
                }};
    }

    // The returned reference holds until the next call or TearDown, as each call replaces the
    // launcher. start() needs one to have been made.
    SessionLauncher& makeLauncher() {
        launcher = std::make_unique<SessionLauncher>(services());
        return *launcher;
    }

    // Registers both agents on the other computer too.
    void registerOtherComputer() {
        registry->add({otherComputer, ProviderID::claudeCode}, remoteClaude, ports());
        registry->add({otherComputer, ProviderID::codex}, remoteCodex, ports());
    }

    SessionLauncher::Launch start(const QString& folder, ProviderInstance instance) {
        return runTask(launcher->startSession(folder, instance));
    }

    // A stored session with the given key, folders and availability.
    static SessionSummary stored(const QString& key, std::optional<QString> project,
                                 std::optional<QString> working, ProviderID provider = ProviderID::claudeCode,
                                 SessionAvailability availability = SessionAvailability::ok) {
        // The project path is used twice: it is copied into ref here, before it is moved into the
        // project directory below. The conversation is the key's own identifier, so codex:t3
        // belongs to conversation t3.
        std::optional<ProjectRef> ref;
        if (project) ref = ProjectRef{.path = *project};
        return SessionSummary({.key = keyOf(key),
                               .provider = provider,
                               .project = ref,
                               .workingDirectory = std::move(working),
                               .projectDirectory = std::move(project),
                               .availability = availability,
                               .conversationID = keyOf(key).identifier()});
    }

    std::shared_ptr<ScriptedAgent> claude = std::make_shared<ScriptedAgent>(ProviderID::claudeCode);
    std::shared_ptr<ScriptedAgent> codex = std::make_shared<ScriptedAgent>(ProviderID::codex);
    // The two remote agents take part only after registerOtherComputer. They are separate objects,
    // so their notes show which computer was asked.
    std::shared_ptr<ScriptedAgent> remoteClaude = std::make_shared<ScriptedAgent>(ProviderID::claudeCode);
    std::shared_ptr<ScriptedAgent> remoteCodex = std::make_shared<ScriptedAgent>(ProviderID::codex);
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<ScriptedStore> store;
    std::shared_ptr<ProviderRegistry> registry;
    std::unique_ptr<SessionLauncher> launcher;
    QList<SessionKey> passes;
    bool connected = false;
    int machineQuestions = 0;
};

} // namespace corvane::test::launcher
