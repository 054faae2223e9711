/*
 * Lets a test drive a SessionRunner through RunnerWorld. The runner's launcher calls come back to
 * the world's ScriptedLauncher, which notes most of them and then runs the function the test
 * assigned. The process manager, the terminal registry and the runner share one VirtualClock, so
 * waits on it come due when the test advances it, while settling gives the Qt event loop a little
 * real time. Entries can be put straight into the runner's records, or launchShellProgram can
 * start a real shell through the process manager. The recording watches, the known machines and
 * the notification counts stand apart from the world, and a test attaches them itself.
 */
#pragma once

// A session runner over a real process manager (with a private tmux server or none), a real terminal
// view registry and a virtual clock, with the launcher's calls scripted by the test; and small builders
// of entries, summaries and surveys.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TmuxTestSupport.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include "support/Coroutines.h"
#include "support/FixturesDir.h"
#include "support/MachinesWorld.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
// The console's resume outcomes in failure messages: the case, and its reason, error or key.
inline void PrintTo(const ConsoleResumeOutcome& outcome, std::ostream* out) {
    *out << "case " << outcome.value.index();
    // GoogleTest finds PrintTo by argument-dependent lookup, so the function has to stay in the
    // outcome's own namespace. A variant holds one alternative, so at most one of these four
    // checks adds text, and a case outside them prints its index alone.
    if (const auto* blocked = std::get_if<ConsoleResumeOutcome::Blocked>(&outcome.value))
        *out << ": " << blocked->reason.toStdString();
    if (const auto* failed = std::get_if<ConsoleResumeOutcome::Failed>(&outcome.value))
        *out << ": " << failed->error.userMessage().toStdString();
    if (const auto* launched = std::get_if<ConsoleResumeOutcome::Launched>(&outcome.value))
        *out << ": " << launched->session.rawValue().toStdString();
    if (const auto* running = std::get_if<ConsoleResumeOutcome::AlreadyRunning>(&outcome.value))
        *out << ": " << running->session.rawValue().toStdString();
}
} // namespace corvane

namespace corvane::test::runner {

// The computer of the machines row "studio".
inline const MachineID& otherMachine() {
    // A function-local static, because the function returns a reference that must stay valid after
    // the call.
    static const MachineID machine = machineOf(QStringLiteral("studio"));
    return machine;
}

// Text that does not parse fails the test but does not end it, since ASSERT cannot be used in a
// function that returns a value; the test goes on with `claude:none`. The argument of value_or is
// evaluated on each call, so the fallback text must itself parse.
inline SessionKey key(const QString& text) {
    const auto parsed = SessionKey::fromRaw(text);
    EXPECT_TRUE(parsed.has_value()) << text.toStdString();
    return parsed.value_or(*SessionKey::fromRaw(QStringLiteral("claude:none")));
}

inline ProviderInstance claudeHere() {
    return ProviderInstance::local(ProviderID::claudeCode);
}

// An execution of `provider` launched at `launchedAt` seconds, held in tmux unless told otherwise.
inline Execution execution(double launchedAt, ProviderID provider = ProviderID::claudeCode,
                           ExecutionHost host = ExecutionHost::tmux(QStringLiteral("/tmp/s"), QStringLiteral("x"))) {
    Execution made;
    made.provider = provider;
    made.launchedAt = Date(launchedAt);
    made.host = std::move(host);
    made.workingDirectory = QStringLiteral("/work/app");
    return made;
}

// Builds a record without launching anything. The key's text doubles as the display name, and the
// key's provider is given to the execution, with Claude Code standing in when the key names none.
// The default launch time of 100 lies 900 seconds before RunnerWorld's clock starts, so the entry
// counts as launched in the past.
inline RunningSession entry(const QString& sessionKey, double launchedAt = 100,
                            QSet<LiveConversation> writing = {}) {
    const SessionKey parsed = key(sessionKey);
    RunningSession made{.session = parsed, .execution = execution(launchedAt, parsed.provider().value_or(ProviderID::claudeCode))};
    made.displayName = sessionKey;
    made.writing = std::move(writing);
    return made;
}

// A missing session ID stays missing and is not wrapped as an empty one. `writes(claudeHere(),
// "a", "conv")` names both the transcript and the conversation, while leaving out the last
// argument leaves the conversation unset.
inline LiveConversation writes(const ProviderInstance& instance, std::optional<QString> sessionID,
                               std::optional<QString> conversationID = std::nullopt) {
    return LiveConversation{instance,
                            sessionID ? std::optional(ProviderSessionID(*sessionID)) : std::nullopt,
                            std::move(conversationID)};
}

// Key, provider, display name and conversation are overwritten whatever `fields` holds, so the key
// in the default argument, or in a caller's own fields, never reaches the summary. Other fields,
// such as the working directory, pass through unchanged.
inline SessionSummary listed(const QString& sessionKey, std::optional<QString> conversationID = std::nullopt,
                             SessionSummary::Fields fields = {.key = *SessionKey::fromRaw(QStringLiteral("claude:x"))}) {
    fields.key = key(sessionKey);
    fields.provider = fields.key.provider().value_or(ProviderID::claudeCode);
    fields.displayName = sessionKey;
    fields.conversationID = std::move(conversationID);
    return SessionSummary(std::move(fields));
}

// The launcher's calls, each answering what the test put there; counts the calls.
struct ScriptedLauncher {
    std::function<QCoro::Task<LiveSurvey>()> survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
    std::function<QHash<SessionKey, QString>(const QList<SessionKey>&)> threads =
        [](const QList<SessionKey>&) { return QHash<SessionKey, QString>{}; };
    std::function<QHash<ExecutionID, SessionReport>(const QList<SessionLauncher::ReportRequest>&)> reports =
        [](const QList<SessionLauncher::ReportRequest>&) { return QHash<ExecutionID, SessionReport>{}; };
    std::function<std::optional<Date>(const SessionKey&)> lastActivity = [](const SessionKey&) {
        return std::optional<Date>();
    };
    // Until a test says otherwise, every provider answers as not installed.
    std::function<ProviderAvailability(const ProviderInstance&)> availability = [](const ProviderInstance&) {
        return ProviderAvailability::notInstalled();
    };
    // This function, `resume` and `update` start out empty, and calling an empty std::function
    // throws std::bad_function_call. A test whose runner starts, resumes or updates something must
    // assign the matching one first.
    std::function<QCoro::Task<SessionLauncher::Launch>(QString, ProviderInstance)> startSession;
    std::function<QCoro::Task<SessionLauncher::Launch>(SessionSummary, std::optional<QString>,
                                                       SessionLauncher::RemoteControlPolicy)>
        resume;
    std::function<QCoro::Task<SessionLauncher::InstallationUpdateReport>(ProviderID)> update;
    // The default answers that nothing was stopped; the request is still noted in
    // `stoppedExternally`.
    std::function<bool(const ProcessRef&)> stopExternal = [](const ProcessRef&) { return false; };
    QList<ProcessRef> stoppedExternally;
    // The cancellation the runner handed to the last start or resume.
    CancellationToken launchCancelled;

    // Surveys are only counted, while the lists below keep the arguments in call order with
    // repeats included, so a test can check how often and for what the runner asked. Updates of an
    // installation leave no trace here.
    int surveys = 0;
    QList<QList<SessionKey>> threadLookups;
    QList<QList<SessionLauncher::ReportRequest>> reportRequests;
    QList<SessionKey> lastActivityAsked;
    QList<ProviderInstance> forgotten;
    QList<ProviderInstance> probed;

    // The lambdas capture `this`, so the ScriptedLauncher must stay at its address for as long as
    // a runner holds the calls. They look up the scripted function at the moment of the call, so a
    // test may replace a script after the runner was built.
    SessionRunner::LauncherCalls calls() {
        return SessionRunner::LauncherCalls{
            .survey = [this]() {
                // Counted before the script runs, so a survey that is still suspended is already
                // in the number.
                ++surveys;
                return survey();
            },
            .threads = [this](QList<SessionKey> keys) -> QCoro::Task<QHash<SessionKey, QString>> {
                // A QCoro task starts running when it is called, so the keys are noted at once,
                // and the plain function's answer completes the task without suspending.
                threadLookups.append(keys);
                co_return threads(keys);
            },
            .reports = [this](QList<SessionLauncher::ReportRequest> requests)
                -> QCoro::Task<QHash<ExecutionID, SessionReport>> {
                reportRequests.append(requests);
                co_return reports(requests);
            },
            .lastActivity = [this](SessionKey key) -> QCoro::Task<std::optional<Date>> {
                lastActivityAsked.append(key);
                co_return lastActivity(key);
            },
            .availability = [this](ProviderInstance instance) -> QCoro::Task<ProviderAvailability> {
                probed.append(instance);
                co_return availability(instance);
            },
            .forgetAvailability = [this](ProviderInstance instance) { forgotten.append(instance); },
            .updateInstallation = [this](ProviderID provider) { return update(provider); },
            .startSession = [this](QString folder, ProviderInstance instance, CancellationToken cancelled) {
                // The script does not receive the token as an argument. It is stored before the
                // script runs, so the script can already read it from `launchCancelled`; a later
                // start or resume overwrites it.
                launchCancelled = std::move(cancelled);
                return startSession(std::move(folder), std::move(instance));
            },
            .resume = [this](SessionSummary summary, std::optional<QString> folder,
                             SessionLauncher::RemoteControlPolicy policy, CancellationToken cancelled) {
                launchCancelled = std::move(cancelled);
                return resume(std::move(summary), std::move(folder), policy);
            },
            .stopExternal = [this](ProcessRef process, Date, std::optional<quint64>) -> QCoro::Task<bool> {
                // Only the process is kept; the date and the optional number that come with it are
                // ignored.
                stoppedExternally.append(process);
                co_return stopExternal(process);
            },
        };
    }
};

// What the format watch, the plan-usage watch and the usage counters were told.
struct RecordingWatches final : FormatWatching, PlanUsageObserving, UsageRecording {
    QList<QHash<ProviderInstance, QString>> versions;
    QList<QList<FormatWatching::Execution>> observed;
    QList<QHash<ExecutionID, SessionReport>> plans;
    QList<UsageWeek::Event> usage;

    void installedVersions(const QHash<ProviderInstance, QString>& given, Date) override { versions.append(given); }
    // Only the executions are kept; the survey and the date are dropped. The other `observe`
    // belongs to the plan-usage watch and is told apart by its parameter types.
    void observe(const LiveSurvey&, const QList<FormatWatching::Execution>& executions, Date) override {
        observed.append(executions);
    }
    void observe(const QHash<ExecutionID, SessionReport>& reports) override { plans.append(reports); }
    void record(const UsageWeek::Event& event) override { usage.append(event); }
};

// Machines the test says are connected, with names.
struct KnownMachines final : MachinesKnowing {
    // Independent of `names`: a machine can have a name without being connected, and the other way
    // round.
    QSet<MachineID> connected;
    QHash<MachineID, QString> names;
    bool isConnected(const MachineID& machine) const override { return connected.contains(machine); }
    std::optional<QString> name(const MachineID& machine) const override {
        // A lookup with constFind adds no entry for an unknown machine, which operator[] on a
        // non-const hash would do.
        const auto found = names.constFind(machine);
        return found == names.cend() ? std::nullopt : std::optional(*found);
    }
    // Uses the name it is handed and does not look in `names`.
    QString notConnectedClause(const QString& name, const MachineID&) const override {
        return name + QStringLiteral(" is unreachable");
    }
};

// How often each observed property notified.
struct Notifications {
    // Counting begins here, so changes made to the runner earlier are not included. The connected
    // lambdas keep a pointer to this object, so a copy would not receive the counts.
    explicit Notifications(SessionRunner& runner) {
        // Makes one slot per signal name. The captured pointer stays valid because the names are
        // string literals. The first signal creates its entry at 0 and raises it to 1; a signal
        // that never fires has no entry at all.
        const auto count = [this](const char* name) { return [this, name] { ++counts[name]; }; };
        QObject::connect(&runner, &SessionRunner::runningChanged, count("running"));
        QObject::connect(&runner, &SessionRunner::reportsChanged, count("reports"));
        QObject::connect(&runner, &SessionRunner::unreadTurnsChanged, count("unreadTurns"));
        QObject::connect(&runner, &SessionRunner::answeredAtChanged, count("answeredAt"));
        QObject::connect(&runner, &SessionRunner::availabilityChanged, count("availability"));
        QObject::connect(&runner, &SessionRunner::runningElsewhereChanged, count("runningElsewhere"));
        QObject::connect(&runner, &SessionRunner::unansweredInstancesChanged, count("unansweredInstances"));
        QObject::connect(&runner, &SessionRunner::pastStartupChanged, count("pastStartup"));
        QObject::connect(&runner, &SessionRunner::formatWatchChanged, count("formatWatch"));
        QObject::connect(&runner, &SessionRunner::planUsageChanged, count("planUsage"));
        QObject::connect(&runner, &SessionRunner::stopTimeoutChanged, count("stopTimeout"));
        QObject::connect(&runner, &SessionRunner::exitsBeforeRecordedChanged, count("exitsBeforeRecorded"));
    }
    // Adds up the signals connected above. SessionRunner::themesChanged is not among them, so a
    // test that needs it has to connect to it separately.
    int total() const {
        int sum = 0;
        for (int value : counts) sum += value;
        return sum;
    }
    QHash<QString, int> counts;
};

// The runner with its collaborators. The process manager has no tmux unless `withTmux`.
class RunnerWorld {
public:
    // The order matters: the configuration must point at the temporary folder before the process
    // manager is built from it, and the runner comes last because it takes plain pointers to the
    // manager and the registry. The clipboard comes from QApplication, so an application object
    // must exist before a world is made.
    explicit RunnerWorld(bool withTmux = false) {
        configuration = CoreConfiguration::standard(support.path());
        std::optional<TmuxServer> server;
        if (withTmux) server = localServer(tmuxFolder);
        processes = std::make_unique<ProcessManager>(clock, environment(), configuration, server);
        terminals = std::make_unique<TerminalViewRegistry>(TerminalViewRegistry::Renderer::raster,
                                                           QApplication::clipboard(), *clock);
        makeRunner();
    }

    // The runner goes first because it holds plain pointers to the other two. The condition never
    // comes true, so the event loop then runs for the full 30 ms, and late events are delivered
    // while the clock, the launcher and the temporary folders still exist.
    ~RunnerWorld() {
        runner.reset();
        terminals.reset();
        processes.reset();
        runUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    // Called again, this gives a fresh runner over the same processes and terminals. The new one
    // is built before the old one is destroyed, and whatever a test had set on the old one, such
    // as a navigator or themes, must be set again.
    void makeRunner() {
        runner = std::make_unique<SessionRunner>(SessionRunner::Services{
            .launcher = launcher.calls(),
            .processes = processes.get(),
            .terminals = terminals.get(),
            .inspector = std::make_shared<SystemProcessInspector>(),
            .clock = clock});
    }

    // Answers every command of the shell environment with the same canned output, so the programs'
    // PATH does not depend on the login shell of the computer that runs the tests.
    static std::shared_ptr<ShellEnvironment> environment() {
        auto answering = std::make_shared<RecordingRunner>();
        QByteArray output = "__CORVANE_ENVIRONMENT__";
        // The NUL bytes are appended one at a time because a QByteArray made from a string literal
        // ends at the first NUL, which would cut off everything after the opening marker.
        output += '\0';
        output += "PATH=/usr/bin:/bin";
        output += '\0';
        output += "__CORVANE_ENVIRONMENT_END__";
        answering->answer = [output](const Command&) { return answered(output); };
        return std::make_shared<ShellEnvironment>(answering, QStringLiteral("/bin/sh"));
    }

    // Moves the virtual clock and lets the event loop run what came due.
    void advance(std::chrono::milliseconds by) {
        clock->advance(by);
        settle();
    }
    // The condition is never true, so this takes its 10 ms of real time in full; the virtual clock
    // stands still meanwhile.
    static void settle() { runUntil([] { return false; }, std::chrono::milliseconds(10)); }

    // Records under the entry's own key, so a second put with the same key replaces the first.
    // Tests use this to mark a session as ended.
    void put(const RunningSession& made) { runner->record(made, made.session); }

    // A new session launched as `sh -c program` in the folder, as the launcher would start an agent there.
    QCoro::Task<SessionLauncher::Launch> launchShellProgram(QString folder, ProviderInstance instance,
                                                            QString program) {
        // The ID is made before the launch so that the session key derived from it can be handed
        // to the process manager, and the same key is returned with the execution.
        const ExecutionID id;
        const SessionKey session = SessionKey::launch(id);
        // The program travels as a single argument after `-c`, so it may contain several commands,
        // as in `sleep 5; exit 3`.
        auto launching = processes->launch(LaunchSpec{.executable = QStringLiteral("/bin/sh"),
                                                      .arguments = {"-c", program},
                                                      .workingDirectory = folder},
                                           instance.provider, id, session);
        const Execution execution = co_await std::move(launching);
        co_return SessionLauncher::Launch{execution, session};
    }

    // Members are destroyed in reverse order, so the folders declared first outlast everything
    // that works in them, and the launcher outlasts the runner whose calls point into it.
    QTemporaryDir support;
    TmuxFolder tmuxFolder;
    CoreConfiguration configuration = CoreConfiguration::standard(QString());
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(1000));
    ScriptedLauncher launcher;
    std::unique_ptr<ProcessManager> processes;
    std::unique_ptr<TerminalViewRegistry> terminals;
    std::unique_ptr<SessionRunner> runner;
};

} // namespace corvane::test::runner
