#pragma once

// The console's own session over the real launcher, process manager (private tmux) and listener, with the
// test's shell program as Claude Code, or the scripted agent under the real adapter.

#include "PhoneConsoleTestSupport.h"

#include "CorvaneCore/Console/ConsoleListener.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "support/FixturesDir.h"
#include "support/MinimalProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <QFile>

namespace corvane::test::phone {
namespace life_tests {

using namespace std::chrono_literals;

// Claude Code's adapter as the console launcher needs it: runs the test's shell program in the console's
// folder and keeps the options of each launch.
class ConsoleAgent final : public MinimalProvider {
public:
    ConsoleAgent()
        : MinimalProvider(ProviderID::claudeCode) {}

    QString program = QStringLiteral("exec sleep 1000");
    mutable QList<ConsoleLaunchOptions> asked;

    std::optional<LaunchSpec> consoleLaunchSpec(const QString& folder,
                                                const ConsoleLaunchOptions& options) const override {
        asked.append(options);
        return LaunchSpec{.executable = QStringLiteral("/bin/sh"),
                          .arguments = {QStringLiteral("-c"), program},
                          .workingDirectory = folder};
    }
};

// The live port, with a tmux server that cannot be read or processes that never end where a test says so;
// its screen reads, key presses and typing are seen with their virtual times, and one key may be swallowed
// (answered as pressed, never sent) so that a question stays on a real screen.
class ScriptedPort final : public PhoneConsoleProcess, public std::enable_shared_from_this<ScriptedPort> {
public:
    ScriptedPort(std::shared_ptr<PhoneConsoleProcess> inner, std::shared_ptr<VirtualClock> clock)
        : m_inner(std::move(inner))
        , m_clock(std::move(clock)) {}

    bool unreadable = false;
    // Every process lives on: a kill does not reach it, and it is always live.
    bool neverEnds = false;
    bool typeFails = false;
    std::optional<TerminalKey> swallowed;
    int launches = 0;
    int stops = 0;
    int kills = 0;
    QList<TerminalKey> pressed;
    QList<MonotonicInstant> pressedAt;
    QList<std::pair<MonotonicInstant, QString>> typed;
    // Each screen read: when it began, and whether it showed a start-up menu.
    QList<std::pair<MonotonicInstant, bool>> reads;
    QList<ExecutionID> stopped;

    QCoro::Task<ConsoleLauncher::Launch> launch(ConsoleLaunchOptions options) override {
        ++launches;
        return m_inner->launch(std::move(options));
    }
    QCoro::Task<void> stop(ExecutionID id) override {
        ++stops;
        stopped.append(id);
        return m_inner->stop(id);
    }
    QCoro::Task<void> kill(ExecutionID id) override {
        ++kills;
        if (neverEnds) return done();
        return m_inner->kill(id);
    }
    QCoro::Task<void> discard(ExecutionID id) override { return m_inner->discard(id); }
    QCoro::Task<std::optional<QString>> token(ExecutionID id) override { return m_inner->token(id); }
    QCoro::Task<std::optional<QString>> screen(ExecutionID id) override {
        return seen(m_inner->screen(id), m_clock->monotonicNow(), weak_from_this(), m_pending);
    }
    QCoro::Task<bool> press(QList<TerminalKey> keys, ExecutionID id) override {
        for (const TerminalKey key : keys) {
            pressed.append(key);
            pressedAt.append(m_clock->monotonicNow());
        }
        if (keys.size() == 1 && keys.first() == swallowed) return answer(true);
        return counted(m_inner->press(std::move(keys), id), m_pending);
    }
    QCoro::Task<bool> typeLiterally(QString text, ExecutionID id) override {
        typed.append({m_clock->monotonicNow(), text});
        if (typeFails) return answer(false);
        return counted(m_inner->typeLiterally(std::move(text), id), m_pending);
    }
    QCoro::Task<bool> isLive(ExecutionID id) override {
        if (neverEnds) return answer(true);
        return m_inner->isLive(id);
    }
    QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> adoptConsoles() override {
        if (unreadable) return none();
        return m_inner->adoptConsoles();
    }
    EventHub::Stream events() override { return m_inner->events(); }

    // No screen read, key press or typing is under way.
    bool isIdle() const { return *m_pending == 0; }
    int presses(TerminalKey key) const { return int(std::count(pressed.cbegin(), pressed.cend(), key)); }

private:
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    static QCoro::Task<void> done() { co_return; }
    static QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> none() { co_return std::nullopt; }
    template <class T>
    static QCoro::Task<T> counted(QCoro::Task<T> task, std::shared_ptr<int> pending) {
        ++*pending;
        T value = co_await std::move(task);
        --*pending;
        co_return value;
    }
    static QCoro::Task<std::optional<QString>> seen(QCoro::Task<std::optional<QString>> task, MonotonicInstant at,
                                                    std::weak_ptr<ScriptedPort> port, std::shared_ptr<int> pending) {
        ++*pending;
        const std::optional<QString> text = co_await std::move(task);
        // A read a gone console left under way may end after its test.
        if (const auto alive = port.lock()) alive->reads.append({at, text && StartupQuestionScreen::read(*text).isMenu()});
        --*pending;
        co_return text;
    }
    std::shared_ptr<PhoneConsoleProcess> m_inner;
    std::shared_ptr<VirtualClock> m_clock;
    std::shared_ptr<int> m_pending = std::make_shared<int>(0);
};

// The runner, with a hosting notice when the test gives one.
class NoticeSessions final : public ForwardingConsoleSessions {
public:
    using ForwardingConsoleSessions::ForwardingConsoleSessions;
    std::optional<QString> notice;
    const std::optional<QString>& hostingNotice() const override { return notice; }
};

const QString buildText = QStringLiteral("1.4 (abc123)");

class ConsoleLife : public ::testing::Test {
public:
    ConsoleLife() {
        usePort(agent);
        socketPath = QDir(sockets.path()).filePath(QStringLiteral("console.sock"));
        listener = std::make_unique<ConsoleListener>(socketPath, 2s, 20s);
        phone.settings->setPhoneConsole(true);
        helperPath = QDir(sockets.path()).filePath(QStringLiteral("corvane-hook"));
        helper = helperPath;
    }

    ~ConsoleLife() override {
        console.reset();
        listener.reset();
    }

    // The launcher's Claude Code is this adapter.
    void usePort(std::shared_ptr<const SessionProvider> claude) {
        registry = std::make_unique<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{std::move(claude)},
                                                      ProviderRegistry::MachinePorts{});
        auto live = std::make_shared<LivePhoneConsoleProcess>(
            ConsoleLauncher(registry.get(), phone.world.processes.get(), phone.world.configuration),
            phone.world.processes.get(), [this]() -> QCoro::Task<ProviderAvailability> { co_return availability; });
        port = std::make_shared<ScriptedPort>(live, phone.world.clock);
    }

    void make(bool withListener = true) {
        console = std::make_unique<PhoneConsole>(PhoneConsole::Services{
            .sessions = &sessions,
            .process = port,
            .listener = withListener ? listener.get() : nullptr,
            .store = phone.store.get(),
            .settings = phone.settings.get(),
            .helper = helper,
            .socket = socketPath,
            .folder = phone.consoleFolder(),
            .macName = QStringLiteral("studio"),
            .build = build,
            .home = phone.home.path(),
            .defaults = phone.defaults.get(),
            .ticks = ticks,
            .clock = phone.world.clock});
    }

    // The program of each launch: it waits until the test ends it with `endWith`.
    void agentEnds() {
        agent->program = QStringLiteral("while ! rm '%1' 2>/dev/null; do sleep 0.05; done; . '%2'")
                             .arg(QDir(sockets.path()).filePath("go"), QDir(sockets.path()).filePath("how"));
    }
    // Lets the waiting agent end with this shell text ("exit 0", "kill -9 $$").
    void endWith(const QByteArray& how) {
        if (console && console->current()) ending.append(console->current()->execution);
        QFile script(QDir(sockets.path()).filePath("how"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(how + "\n");
        script.close();
        QFile go(QDir(sockets.path()).filePath("go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    }

    bool hasCurrent() { return runUntil([&] { return console->current().has_value(); }); }
    bool statusIs(PhoneConsole::Status::Kind kind) {
        return runUntil([&] { return console->status().kind == kind; });
    }
    // Moves the clock once the manager has let go of the ended consoles, as it has long done when a
    // restart comes due in real time: a session half gone makes reading the tmux server fail.
    void advance(std::chrono::milliseconds by) {
        EXPECT_TRUE(runUntil([&] {
            return std::none_of(ending.cbegin(), ending.cend(),
                                [&](const ExecutionID& id) { return phone.world.processes->execution(id).has_value(); });
        }));
        phone.world.advance(by);
    }
    // Moves the virtual clock a step at a time, each once the port's reads and presses have answered, until
    // the condition holds.
    bool stepUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 250ms, int steps = 2400) {
        for (int i = 0; i < steps; ++i) {
            if (done()) return true;
            runUntil([&] { return port->isIdle(); }, 5s);
            if (done()) return true;
            phone.world.advance(step);
        }
        return done();
    }
    // What the runner's survey sees of the console from now on: its bridges, its activity and the session its
    // conversation runs under; `listed` false leaves it out of the runner's consoles altogether.
    void live(const ExecutionID& id, QSet<QString> bridges, std::optional<ReportedActivity> activity,
              std::optional<QString> session = std::nullopt, bool listed = true) {
        phone.sees(id, std::move(bridges), activity);
        if (session)
            phone.survey.own.insert(id, {LiveConversation{claudeHere(), ProviderSessionID(*session), std::nullopt}});
        else
            phone.survey.own.remove(id);
        phone.world.runner->noteConsoles(listed ? QSet<ExecutionID>{id} : QSet<ExecutionID>{}, phone.survey);
    }
    // One tick, with the clock moved while it sleeps (a clear's pause before Enter).
    void tickOnce() {
        drive(phone, [](PhoneConsole* c) -> QCoro::Task<bool> {
            co_await c->tick();
            co_return true;
        }(console.get()), 400, [&] { return port->isIdle(); });
    }
    QList<ExecutionID> ending;
    bool ticks = false;
    std::optional<QString> build = buildText;

    PhoneWorld phone;
    NoticeSessions sessions{*phone.world.runner};
    std::shared_ptr<ConsoleAgent> agent = std::make_shared<ConsoleAgent>();
    std::unique_ptr<ProviderRegistry> registry;
    ProviderAvailability availability = ProviderAvailability::installed(
        QStringLiteral("/usr/bin/claude"), QStringLiteral("2.1"),
        ProviderCapabilities::remoteControl | ProviderCapabilities::resume);
    std::shared_ptr<ScriptedPort> port;
    QTemporaryDir sockets;
    QString socketPath;
    QString helperPath;
    std::optional<QString> helper;
    std::unique_ptr<ConsoleListener> listener;
    std::unique_ptr<PhoneConsole> console;
};

// The helper's prompt hook, run as the agent runs it, with this standard input; gives the context it printed
// (empty when its output was no hook answer). The event loop runs meanwhile, so that the console answers.
inline QString promptHook(const QString& socket, const QString& execution, const QString& token,
                          const QByteArray& input, const QString& mode = QStringLiteral("console")) {
    QProcess hook;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_EXECUTION_ID"), execution);
    environment.insert(QStringLiteral("CORVANE_CONSOLE_TOKEN"), token);
    environment.remove(QStringLiteral("CORVANE_CONSOLE_OPEN"));
    hook.setProcessEnvironment(environment);
    hook.start(QStringLiteral(CORVANE_HOOK_PATH), {mode, socket});
    if (!hook.waitForStarted()) return {};
    hook.write(input);
    hook.closeWriteChannel();
    EXPECT_TRUE(runUntil([&] { return hook.state() == QProcess::NotRunning; }, 60s));
    const QJsonObject output = QJsonDocument::fromJson(hook.readAllStandardOutput()).object();
    return output.value("hookSpecificOutput").toObject().value("additionalContext").toString();
}
inline QByteArray promptInput(const QString& prompt) {
    return QJsonDocument(QJsonObject{{"prompt", prompt}}).toJson(QJsonDocument::Compact);
}
inline QString answered(const QString& text) {
    return QString::fromUtf8(ConsoleReply::answerLabel.data(), qsizetype(ConsoleReply::answerLabel.size())) +
           u'\n' + text;
}
inline QString couldNotAnswer(std::string_view reason) {
    return QString::fromStdString(ConsoleFallback::couldNotAnswer(reason));
}

// The scripted agent as Claude Code, under the real adapter, with the built helper: the console's real road.
class ConsoleRoad : public ConsoleLife {
public:
    ConsoleRoad() {
        QDir(phone.home.path()).mkpath(QStringLiteral("bin"));
        QDir().mkpath(config());
        EXPECT_TRUE(QFile::link(QString::fromUtf8(test::fixturesDir()) + QStringLiteral("/agents/scripted"),
                                QDir(phone.home.path()).filePath(QStringLiteral("bin/claude"))));
        ProviderContext context{.environment = {{QStringLiteral("PATH"), QDir(phone.home.path()).filePath("bin")},
                                                {QStringLiteral("CLAUDE_CONFIG_DIR"), config()}},
                                .homeDirectory = phone.home.path(),
                                .fileSystem = std::make_shared<SystemFileSystem>(),
                                .processInspector = std::make_shared<SystemProcessInspector>()};
        usePort(std::make_shared<ClaudeCodeProvider>(context));
        helperPath = QStringLiteral(CORVANE_HOOK_PATH);
        helper = helperPath;
        write(QStringLiteral("scripted-mcp-modules"), CORVANE_MCP_CLIENT_MODULES);
    }

    // The scripted agent's data folder, where its steps go and its notes come.
    QString config() const { return QDir(phone.home.path()).filePath(QStringLiteral("claude-data")); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(config()).filePath(name + QStringLiteral(".part")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QFile::remove(QDir(config()).filePath(name));
        ASSERT_TRUE(file.rename(QDir(config()).filePath(name)));
    }
    QByteArray read(const QString& name) const {
        QFile file(QDir(config()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool exists(const QString& name) const { return QFile::exists(QDir(config()).filePath(name)); }

    // Starts the console and waits until its agent reads keys.
    std::optional<ExecutionID> start() {
        make();
        runTask(console->start({}));
        if (!hasCurrent()) return std::nullopt;
        if (!runUntil([&] { return exists(QStringLiteral("scripted-session")); }, 20s)) return std::nullopt;
        return console->current()->execution;
    }
    QString screen(const ExecutionID& id) { return runTask(port->screen(id)).value_or(QString()); }
    // Types the line into the console's pane as the Claude app's message arrives there.
    void type(const ExecutionID& id, const QString& line) {
        ASSERT_TRUE(runTask(port->typeLiterally(line, id)));
        ASSERT_TRUE(runTask(port->press({TerminalKey::enter}, id)));
    }
    QStringList keys() const { return QString::fromUtf8(read(QStringLiteral("scripted-keys"))).split(u'\n', Qt::SkipEmptyParts); }
    QString token(const ExecutionID& id) { return runTask(port->token(id)).value_or(QString()); }
    // The agent's tool turns need the MCP SDK's client, which the installer puts into the build folder.
    static bool hasToolClient() { return QFileInfo::exists(QStringLiteral(CORVANE_MCP_CLIENT_MODULES)); }
    // The MCP client's output lines of the last tool turn, as JSON objects.
    QList<QJsonObject> toolTurn() const {
        QList<QJsonObject> lines;
        for (const QByteArray& line : read(QStringLiteral("scripted-mcp-result")).split('\n'))
            if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }
};

} // namespace life_tests
} // namespace corvane::test::phone
