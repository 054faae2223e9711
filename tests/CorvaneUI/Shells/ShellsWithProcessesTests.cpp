// The shell model over the real process manager: shells held in a private tmux server, adopted by a second
// program run, re-filed in their tmux metadata; and shells run directly on pseudo-terminals, whose busy
// programs and folders come from /proc.

#include "CorvaneCore/Processes/LaunchTestSupport.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Shells/ShellProcesses.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace corvane::test::launching {
namespace {

// Notes the re-filings that reach the process manager.
class NotingShells final : public ShellProcesses {
public:
    // Passes each call on to the real adapter, so the tests see true behaviour and only the
    // re-filings are written down on the way.
    explicit NotingShells(ProcessManager& processes)
        : m_real(processes) {}
    QStringList moves;

    QString shellProgram() const override { return m_real.shellProgram(); }
    QCoro::Task<Execution> launchShell(QString folder, SessionKey beside, ProviderID provider,
                                       ExecutionID execution) override {
        return m_real.launchShell(std::move(folder), std::move(beside), provider, execution);
    }
    QCoro::Task<std::shared_ptr<ExecutionIO>> io(ExecutionID execution) override {
        return m_real.io(execution);
    }
    QCoro::Task<void> hangUp(ExecutionID execution) override { return m_real.hangUp(execution); }
    QCoro::Task<void> discard(ExecutionID execution) override { return m_real.discard(execution); }
    QCoro::Task<void> moveShell(ExecutionID execution, SessionKey key) override {
        // Noted before the call, because the key is moved from on the next line.
        moves.append(key.rawValue());
        return m_real.moveShell(execution, std::move(key));
    }
    std::optional<QString> foregroundProgram(const Execution& execution) const override {
        return m_real.foregroundProgram(execution);
    }
    std::optional<QString> workingDirectory(const Execution& execution) const override {
        return m_real.workingDirectory(execution);
    }
    QCoro::Task<std::optional<QString>> remoteForegroundProgram(Execution execution) override {
        return m_real.remoteForegroundProgram(std::move(execution));
    }
    QCoro::Task<std::optional<QString>> shellProgram(MachineID machine) override {
        return m_real.shellProgram(std::move(machine));
    }

private:
    ProcessManagerShells m_real;
};

// Runs the model on a real manager, which can be torn down and built again within one test to
// stand for a second run of the program. Nothing here passes the manager's events on to the model:
// a test hands over the ends itself.
class ShellsWithProcesses : public Launching {
protected:
    // Shells run with the program's own environment: their home is an empty folder of the test's.
    void SetUp() override {
        // Kept so that TearDown can put the variable back, since the environment is shared by the
        // whole test process.
        m_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override {
        // The model uses the registry and the registry uses the clock, so they go in this order
        // and before the base class tears down.
        model.reset();
        registry.reset();
        Launching::TearDown();
        qputenv("HOME", m_home);
    }
    // Needs a manager, so makeManager comes first. The old model goes before its process adapter
    // is replaced, while the registry is kept for the next model.
    void makeModel() {
        model.reset();
        processes = std::make_shared<NotingShells>(*manager);
        if (!registry)
            registry = std::make_unique<TerminalViewRegistry>(TerminalViewRegistry::Renderer::raster,
                                                              QGuiApplication::clipboard(), *clock);
        model = std::make_unique<SessionShells>(processes, *registry);
        model->setCountUsage([this](const UsageWeek::Event& event) { usage.append(event); });
    }
    ExecutionID open(const SessionKey& key) {
        const auto opened = runTask(model->open(key, ProviderID::claudeCode, work.path()));
        EXPECT_TRUE(opened.has_value());
        // A failed open has already been reported above. The new id belongs to no shell, so the
        // checks that follow fail in the ordinary way and the empty optional is not read.
        return opened.value_or(ExecutionID());
    }
    void type(const ExecutionID& shell, const QByteArray& line) {
        const auto stream = manager->io(shell);
        // This returns from type alone: the calling test carries on after the failure.
        ASSERT_TRUE(stream);
        runTask(stream->send(line));
    }
    // Types a change of folder until the shell has made it.
    bool changeFolder(const ExecutionID& shell, const QString& folder) {
        // Up to 40 tries of at most a second's wait each. Typing the command again does no harm,
        // since the folder is absolute. It has to be given without symbolic links, because the
        // live folder is reported as its resolved path.
        for (int attempt = 0; attempt < 40; ++attempt) {
            type(shell, "cd " + folder.toUtf8() + "\n");
            if (runUntil([&] { return model->workingDirectory(shell) == folder; }, std::chrono::seconds(1)))
                return true;
        }
        qWarning() << "still in" << model->workingDirectory(shell).value_or("?") << "after asking for"
                   << folder;
        return false;
    }
    std::optional<QString> metadataKey(const ExecutionID& shell) {
        const auto metadata = runTask(manager->tmux()->metadata(TmuxServer::sessionName(shell)));
        if (!metadata) return std::nullopt;
        return metadata->value(QStringLiteral("CORVANE_SESSION_KEY"));
    }

    QTemporaryDir home;
    QByteArray m_home;
    std::unique_ptr<TerminalViewRegistry> registry;
    std::shared_ptr<NotingShells> processes;
    std::unique_ptr<SessionShells> model;
    QList<UsageWeek::Event> usage;
    const SessionKey a = *SessionKey::fromRaw(QStringLiteral("claude:a"));
    const SessionKey b = *SessionKey::fromRaw(QStringLiteral("claude:b"));
};

// Three shells of one session and one without a session outlive the manager that launched them.
// The next manager finds them in tmux, and the model has to restore their order by launch time and
// get rid of the fourth.
TEST_F(ShellsWithProcesses, ASecondRunAdoptsShellsOldestFirstAndHangsUpOrphans) {
    const QString hangups = scratch.filePath(QStringLiteral("hangups"));
    const QStringList shell{fixturePath(QStringLiteral("shells/hangup-noter")), hangups};
    makeManager(true, shell);
    makeModel();
    // Launched out of the order of their launch times.
    QList<ExecutionID> launched;
    // The launches happen at 200, 0 and 100 seconds past the same moment. Oldest first that is
    // index 1, 2, 0, and the newest, index 0, has to come out in front.
    for (const double at : {1'700'000'200.0, 1'700'000'000.0, 1'700'000'100.0}) {
        clock->setNow(Date::fromUnix(at));
        launched.append(open(a));
    }
    const ExecutionID orphan;
    // Launched on the manager itself with no key, since the model opens shells only for a session.
    runTask(manager->launchShell(work.path(), std::nullopt, ProviderID::codex, orphan));
    // Ends the first run: the model goes before the manager it works on, and the shells stay
    // behind in tmux.
    model.reset();
    manager.reset();
    // The three opens were counted. Clearing them lets the later check show that adopting counts
    // no use.
    usage.clear();

    makeManager(true, shell);
    makeModel();
    auto heard = std::make_shared<Heard>();
    // Listening starts before the adoption, so the end of the orphan cannot slip by unheard.
    DestroyableFrame listening = listen(manager->events(), heard);
    const HostedSurvey survey = runTask(manager->adoptHostedSessions(false));
    ASSERT_EQ(survey.shells.size(), 4);
    LogCapture log;
    runTask(model->adopt(survey.shells));

    const QList<ExecutionID> oldestFirst{launched[1], launched[2], launched[0]};
    QList<ExecutionID> listed;
    for (const auto& shell : model->shells(a))
        listed.append(shell.id());
    EXPECT_EQ(listed, oldestFirst);
    EXPECT_EQ(model->useOrder(a), (QList<ExecutionID>{launched[0], launched[2], launched[1]}));
    EXPECT_EQ(model->frontShell(a)->id(), launched[0]);
    EXPECT_TRUE(usage.isEmpty());
    // The shells already carry the right key in tmux, so adoption has no reason to file them
    // again.
    EXPECT_TRUE(processes->moves.isEmpty());
    EXPECT_EQ(
        log.count(QStringLiteral("a shell with no session to be beside was found in tmux; hanging it up")),
        1);
    EXPECT_FALSE(model->shell(orphan).has_value());
    EXPECT_EQ(model->liveCount(), 3);

    // Its end arrives as any other; the model has it discarded.
    ASSERT_TRUE(runUntil(
        [&] {
            for (const auto& ended : heard->of<ProcessEvent::ShellEnded>())
                if (ended.execution.id == orphan) return true;
            return false;
        },
        std::chrono::seconds(20)));
    // All four shells were given this one file to note hang-ups in, and a single line is expected,
    // the orphan's.
    EXPECT_EQ(waitForFile(hangups), QByteArray("hangup\n"));
    for (const auto& ended : heard->of<ProcessEvent::ShellEnded>())
        model->ended(ended.execution);
    // The manager forgets the execution only after the model has asked for the discard, which may
    // come a little after the end is handed over.
    EXPECT_TRUE(runUntil([&] { return !manager->execution(orphan).has_value(); }));
    EXPECT_EQ(model->liveCount(), 3);
}

// The session key is stored with the shell in tmux, where a later run reads it. A move that
// changed only the model would bring the shell back beside the old session.
TEST_F(ShellsWithProcesses, MovingRewritesTheSessionKeyInTmux) {
    makeManager(true);
    makeModel();
    const ExecutionID shell = open(a);
    EXPECT_EQ(metadataKey(shell), a.rawValue());
    model->move(a, b);
    // The re-filing goes on after move has returned, so the metadata is read until it changes.
    EXPECT_TRUE(runUntil([&] { return metadataKey(shell) == b.rawValue(); }));
    EXPECT_EQ(processes->moves, QStringList{b.rawValue()});
    EXPECT_EQ(usage, QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::shells)});
}

// The part of the key after the @ names another computer, and none is connected here. The launch
// fails with a reason that goes to the log, while the message for the user stays general.
TEST_F(ShellsWithProcesses, AShellOnAComputerNotConnectedDoesNotStart) {
    makeManager(false);
    makeModel();
    LogCapture log;
    const auto remote = *SessionKey::fromRaw(QStringLiteral("claude:r@0123456789ab"));
    EXPECT_EQ(runTask(model->open(remote, ProviderID::claudeCode, QStringLiteral("/home/me"))), std::nullopt);
    ASSERT_TRUE(model->launchFailure());
    EXPECT_EQ(model->launchFailure()->underlyingDescription(),
              QStringLiteral("its computer is not connected"));
    EXPECT_EQ(model->launchFailure()->userMessage(), QStringLiteral("The terminal could not be started."));
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"a shell did not start: its computer is not connected"});
    EXPECT_EQ(model->liveCount(), 0);
    EXPECT_TRUE(usage.isEmpty());
}

// Without tmux the shells are children on pseudo-terminals, so their foreground programs and
// folders can be read live. Of three shells two are made busy and one is left at its prompt.
TEST_F(ShellsWithProcesses, DirectShellsNameTheirForegroundProgramsAndFollowTheirFolder) {
    makeManager(false);
    makeModel();
    EXPECT_EQ(model->localShellName(), QFileInfo(manager->shellProgram()).fileName());
    EXPECT_EQ(model->shellName(a), model->localShellName());
    const ExecutionID sleeping = open(a);
    const ExecutionID atPrompt = open(a);
    const ExecutionID reading = open(a);
    // The live folder comes back resolved, so the expected path has to be made canonical too, in
    // case the temporary folder lies behind a symbolic link.
    EXPECT_EQ(model->workingDirectory(sleeping), QFileInfo(work.path()).canonicalFilePath());
    // What is typed before a shell has set its terminal up may be dropped: each proves it reads by changing
    // folder.
    for (const auto& [shell, folder] : {std::pair{sleeping, "/usr"}, {atPrompt, "/tmp"}, {reading, "/"}})
        ASSERT_TRUE(changeFolder(shell, QString::fromLatin1(folder)));
    type(sleeping, "sleep 300\n");
    type(reading, "cat\n");
    EXPECT_TRUE(runUntil([&] {
        // In list order, with the shell at its prompt left out between the two. Polled, because
        // each shell needs a moment to start what was typed.
        return model->busyPrograms(a) == QStringList{"sleep", "cat"};
    })) << model->busyPrograms(a).join(", ").toStdString();
    EXPECT_EQ(model->busyProgram(atPrompt), std::nullopt);
    // These shells run directly under the program and would end with it, so both of their programs
    // are named.
    EXPECT_EQ(model->busyProgramsEndingWithTheApp(), (QStringList{"sleep", "cat"}));
    EXPECT_EQ(runTask(model->busyProgramsAsking(a)), (QStringList{"sleep", "cat"}));
    EXPECT_EQ(model->liveCount(), 3);
    EXPECT_EQ(model->workingDirectory(atPrompt), QStringLiteral("/tmp"));

    auto heard = std::make_shared<Heard>();
    DestroyableFrame listening = listen(manager->events(), heard);
    runTask(model->closeAll(a));
    // closeAll only sends the hang-ups. The ends arrive later as events, and the model keeps
    // listing the shells until it is given them.
    ASSERT_TRUE(runUntil([&] { return heard->of<ProcessEvent::ShellEnded>().size() == 3; },
                         std::chrono::seconds(20)));
    // Ended but not yet taken out: the folder it was launched in.
    EXPECT_EQ(model->workingDirectory(atPrompt), work.path());
    EXPECT_TRUE(model->busyPrograms(a).isEmpty());
    for (const auto& ended : heard->of<ProcessEvent::ShellEnded>())
        model->ended(ended.execution);
    EXPECT_EQ(model->liveCount(), 0);
    // Once the shell is taken out there is no launch folder left to fall back on either.
    EXPECT_EQ(model->workingDirectory(sleeping), std::nullopt);
    EXPECT_EQ(model->busyProgramsEndingWithTheApp(), QStringList{});
}

} // namespace
} // namespace corvane::test::launching
