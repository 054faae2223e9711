// Starting and resuming sessions: admission, keys, options, folders and refusals, with the agent fixture
// script started for real by the process manager.
#include "CorvaneCore/Launching/LauncherTestSupport.h"

#include <QRegularExpression>

namespace corvane::test::launcher {
namespace {

using launching::expectThrows;
using launching::Refusal;
using Policy = SessionLauncher::RemoteControlPolicy;

// Runs starts and resumes through the launcher and compares three records: the command asked of
// the fake agent, the keys asked of the fake store, and the index passes requested. Local launches
// go on to the real process manager with a fixture script, while remote ones end at the hand-over,
// after the agent's command has been recorded. Refusals are checked by the error and by which of
// those records stayed empty, which shows how far the launch got. Availability is remembered
// between launches, so a test that changes an agent's answer either makes a new launcher or calls
// forgetAvailability first.
const QRegularExpression lowerUUID(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

TEST_F(LauncherTest, AStartIsIdentifiedOnlyWhenTheAgentTakesAPresetIdentifier) {
    *codex->answer = ProviderAvailability::installed("/usr/bin/codex", "0.9", {ProviderCapabilities::resume});
    makeLauncher();

    const auto identified = start(work.path(), ProviderInstance::local(ProviderID::claudeCode));
    EXPECT_TRUE(identified.isIdentified());
    EXPECT_EQ(identified.session.prefix(), QStringLiteral("claude"));
    EXPECT_TRUE(lowerUUID.match(identified.session.identifier()).hasMatch()) << identified.session.rawValue().toStdString();
    // The generated id has to be the same in the session key and in the command, or the
    // conversation would be stored under a key the agent never uses.
    EXPECT_EQ(claude->asked->last().options.requestedSessionID, identified.session.providerSessionID());
    EXPECT_TRUE(identified.execution.isLive());

    // This agent declares only resume and cannot be told an id, so the key is built from the
    // execution's id until the real one is known.
    const auto provisional = start(work.path(), ProviderInstance::local(ProviderID::codex));
    EXPECT_FALSE(provisional.isIdentified());
    EXPECT_EQ(provisional.session.rawValue(), QStringLiteral("launch:") + provisional.execution.id.description());
    EXPECT_EQ(codex->asked->last().options.requestedSessionID, std::nullopt);
    // The execution's id is settled before the command is made, so the command and the provisional
    // key name the same execution.
    EXPECT_EQ(codex->asked->last().options.execution, provisional.execution.id);

    // Each launch asks for an index pass under its key, and the process manager holds it.
    EXPECT_EQ(passes, (QList<SessionKey>{identified.session, provisional.session}));
    EXPECT_TRUE(manager->execution(provisional.execution.id).has_value());
}

TEST_F(LauncherTest, APresetIdentifierIsTriedFourTimes) {
    makeLauncher();
    const QString message = QStringLiteral("the generated session id was already in use; choosing another");
    {
        // Captures the log for this block only, so the failing start further down does not add to
        // the count.
        test::LogCapture logged;
        // The store claims to know the first three candidates. The fourth is free, which gives
        // three log messages, four questions and a session under the last key asked.
        store->knownFirst = 3;
        const auto launched = start(work.path(), ProviderInstance::local(ProviderID::claudeCode));
        EXPECT_EQ(logged.count(message), 3);
        EXPECT_EQ(store->asked.size(), 4);
        EXPECT_EQ(launched.session, store->asked.last());
        // Every candidate is a fresh one.
        EXPECT_EQ(QSet<SessionKey>(store->asked.begin(), store->asked.end()).size(), 4);
    }
    // Now all four candidates are taken and the start gives up without trying a fifth.
    store->knownFirst = 4;
    EXPECT_EQ(expectThrows([&] { start(work.path(), ProviderInstance::local(ProviderID::claudeCode)); }),
              (Refusal{CorvaneError::Kind::launchFailed, ProviderID::claudeCode,
                       QStringLiteral("could not find an unused session id")}));

    // A store error ends the start unchanged.
    store->knownFirst = 0;
    store->failing = true;
    EXPECT_THROW(start(work.path(), ProviderInstance::local(ProviderID::claudeCode)), std::runtime_error);
}

TEST_F(LauncherTest, LaunchOptionsFollowTheCapabilitiesAndTheComputer) {
    const ProviderCapabilities bare{ProviderCapabilities::resume};
    // The hooks field stands for the status line as well, since both are expected together. The
    // remote field picks the agent and the folder.
    struct Case {
        const char* name;
        ProviderCapabilities capabilities;
        bool remote;
        bool hooks;
        bool remoteControl;
        bool embedded;
    };
    // The first and third cases have equal capabilities and differ in hooks alone: settings for
    // hooks are given just to agents on this computer. The last case shows that hooks do not
    // depend on the other capabilities.
    const QList<Case> cases{
        {"everything on this computer", everyLaunchCapability, false, true, true, true},
        {"nothing on this computer", bare, false, false, false, false},
        {"everything on another computer", everyLaunchCapability, true, false, true, true},
        {"hooks alone", {ProviderCapabilities::perLaunchHooks}, false, true, false, false},
    };
    registerOtherComputer();
    connected = true;
    for (const Case& c : cases) {
        // A new launcher for each case has no availability left over from the case before.
        makeLauncher();
        // The extra argument is set for Codex alone, so the Claude Code cases must come out
        // without any.
        launcher->update(SessionLauncher::LaunchSettings{{{ProviderID::codex, {QStringLiteral("--search")}}}}, 1);
        const auto agent = c.remote ? remoteClaude : claude;
        *agent->answer = ProviderAvailability::installed("/usr/bin/claude", "2.1.0", c.capabilities);
        const ProviderInstance instance{c.remote ? std::optional(otherComputer) : std::nullopt,
                                        ProviderID::claudeCode};
        try {
            // The remote path does not exist here. The start must still get as far as the agent's
            // command, because a remote folder is not looked up on this disk.
            runTask(launcher->startSession(c.remote ? QStringLiteral("/nowhere/here") : work.path(), instance));
        } catch (const CorvaneError& error) {
            // No computer is reachable through the process manager yet: the remote start ends there.
            EXPECT_TRUE(c.remote) << c.name;
        }
        ASSERT_FALSE(agent->asked->isEmpty()) << c.name;
        // The command is recorded before the hand-over fails, so the options of a remote start can
        // be checked too.
        const LaunchOptions options = agent->asked->last().options;
        EXPECT_EQ(options.hooks.has_value(), c.hooks) << c.name;
        EXPECT_EQ(options.statusLine.has_value(), c.hooks) << c.name;
        EXPECT_EQ(options.remoteControl, c.remoteControl) << c.name;
        EXPECT_EQ(options.embeddedSession, c.embedded) << c.name;
        EXPECT_EQ(options.extraArguments, QStringList()) << c.name;
        if (c.hooks) {
            EXPECT_EQ(options.hooks, manager->hookDelivery()) << c.name;
            // The relay is made for one execution, so it has to match the id that went into the
            // same options.
            EXPECT_EQ(options.statusLine, manager->statusLineRelay(options.execution)) << c.name;
        }
    }
    // Uses the launcher left by the last case, whose settings include the Codex argument.
    start(work.path(), ProviderInstance::local(ProviderID::codex));
    EXPECT_EQ(codex->asked->last().options.extraArguments, QStringList{QStringLiteral("--search")});
}

TEST_F(LauncherTest, StartsAreRefusedWithThePartsErrors) {
    QTemporaryDir scratchFolder;
    const QString file = scratchFolder.filePath(QStringLiteral("a-file"));
    writeFile(file, "not a folder");
    // An agent missing from the registry altogether is refused in the same way as one that is not
    // installed.
    registry->remove(ProviderInstance::local(ProviderID::codex));
    // The other computer is registered here but never marked as connected, which the last refusal
    // depends on.
    registerOtherComputer();
    makeLauncher();

    *claude->answer = ProviderAvailability::unusable(QStringLiteral("claude --version did not answer"));
    EXPECT_EQ(expectThrows([&] { start(work.path(), ProviderInstance::local(ProviderID::claudeCode)); }),
              (Refusal{CorvaneError::Kind::providerUnusable, ProviderID::claudeCode, QString()}));
    // Without this the launcher would go on using the earlier answer, and the new one below would
    // not be seen.
    launcher->forgetAvailability();
    *claude->answer = ProviderAvailability::notInstalled();
    EXPECT_EQ(expectThrows([&] { start(work.path(), ProviderInstance::local(ProviderID::claudeCode)); }).kind,
              CorvaneError::Kind::providerNotInstalled);
    EXPECT_EQ(expectThrows([&] { start(work.path(), ProviderInstance::local(ProviderID::codex)); }),
              (Refusal{CorvaneError::Kind::providerNotInstalled, ProviderID::codex, QString()}));

    // A file where the folder should be: refused before any identity or launch command is made.
    launcher->forgetAvailability();
    *claude->answer = ProviderAvailability::installed("/usr/bin/claude", "2.1.0", everyLaunchCapability);
    try {
        start(file, ProviderInstance::local(ProviderID::claudeCode));
        FAIL() << "started";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::projectFolderMissing);
        // The error names the path it was given, so the person can see which folder was meant.
        EXPECT_EQ(error.url(), file);
    }
    EXPECT_TRUE(claude->asked->isEmpty());
    EXPECT_TRUE(store->asked.isEmpty());

    // A computer that is not connected: nothing else is asked.
    const int probesBefore = *remoteClaude->probes;
    EXPECT_EQ(expectThrows([&] { start(QStringLiteral("/srv/work"), {otherComputer, ProviderID::claudeCode}); }),
              (Refusal{CorvaneError::Kind::launchFailed, ProviderID::claudeCode,
                       QStringLiteral("its computer is not connected")}));
    EXPECT_EQ(*remoteClaude->probes, probesBefore);
    EXPECT_TRUE(remoteClaude->asked->isEmpty());
    // None of the refused starts asked for an index pass.
    EXPECT_TRUE(passes.isEmpty());
}

TEST_F(LauncherTest, AResumeTakesOrDefersTheRemoteControl) {
    makeLauncher();
    const QString conversation = QStringLiteral("6f1c1d0e-3a51-4a6b-9a57-7fdbd2a0b9a1");
    // The rejoined field is the entry the execution is expected to carry after the resume, or
    // nothing.
    struct Case {
        const char* name;
        ProviderID provider;
        Policy policy;
        bool remoteControl;
        std::optional<QString> rejoined;
    };
    // Claiming switches remote control on for both agents, but only Claude Code rejoins an entry,
    // named by the conversation's id. Deferring leaves remote control off and rejoins nothing.
    const QList<Case> cases{
        {"Claude Code claims", ProviderID::claudeCode, Policy::claim, true, conversation},
        {"Claude Code defers", ProviderID::claudeCode, Policy::deferToExisting, false, std::nullopt},
        {"Codex claims", ProviderID::codex, Policy::claim, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString key = toRaw(c.provider) + u':' + conversation;
        const auto launched = runTask(
            launcher->resume(stored(key, work.path(), work.path(), c.provider), std::nullopt, c.policy));
        const auto agent = c.provider == ProviderID::claudeCode ? claude : codex;
        EXPECT_EQ(agent->asked->last().resuming, ProviderSessionID(conversation)) << c.name;
        EXPECT_EQ(agent->asked->last().options.remoteControl, c.remoteControl) << c.name;
        // A resume goes on with the conversation's own id, so no new one is generated or
        // requested.
        EXPECT_EQ(agent->asked->last().options.requestedSessionID, std::nullopt) << c.name;
        EXPECT_EQ(launched.execution.rejoinedEntry, c.rejoined) << c.name;
        // The session keeps its stored key and is identified from the start, unlike a new Codex
        // session with its provisional key.
        EXPECT_EQ(launched.session.rawValue(), key) << c.name;
        EXPECT_TRUE(launched.isIdentified()) << c.name;
    }
}

// Quitting cancels the launches under way: one that had not reached the process manager starts nothing.
TEST_F(LauncherTest, ACancelledStartOrResumeStartsNoProcess) {
    makeLauncher();
    CancellationSource quitting;
    // The token is cancelled before either call, so both launches see it before a process exists.
    quitting.cancel();
    const ProviderInstance here = ProviderInstance::local(ProviderID::claudeCode);
    EXPECT_THROW(runTask(launcher->startSession(work.path(), here, quitting.token())), CancellationError);
    const QString key = QStringLiteral("claude:0b7e0c2e-4c0e-4a43-9d55-2b1e2b6f0f11");
    EXPECT_THROW(runTask(launcher->resume(stored(key, work.path(), work.path()), std::nullopt, Policy::claim,
                                          quitting.token())),
                 CancellationError);
    EXPECT_TRUE(manager->liveExecutions().isEmpty());
    EXPECT_TRUE(passes.isEmpty()) << "no index pass for a launch that did not happen";
}

TEST_F(LauncherTest, ResumesAreRefusedWithThePartsErrors) {
    makeLauncher();
    const QString key = QStringLiteral("claude:0b7e0c2e-4c0e-4a43-9d55-2b1e2b6f0f10");
    const auto unsupported = Refusal{CorvaneError::Kind::resumeUnsupported, ProviderID::claudeCode, QString()};

    // The key and the folder are valid, so the deleted transcript is the one reason for this
    // refusal.
    const auto deleted = stored(key, work.path(), work.path(), ProviderID::claudeCode,
                                SessionAvailability::transcriptDeleted);
    EXPECT_EQ(expectThrows([&] { runTask(launcher->resume(deleted, std::nullopt, Policy::claim)); }).kind,
              CorvaneError::Kind::transcriptDeleted);

    // A provisional key holds an execution's id and no conversation id, so there is nothing the
    // agent could resume.
    const auto provisional = stored(QStringLiteral("launch:") + ExecutionID().description(), work.path(), work.path());
    EXPECT_EQ(expectThrows([&] { runTask(launcher->resume(provisional, std::nullopt, Policy::claim)); }),
              unsupported);

    // The agent still declares that it can resume but refuses this one. The error then carries the
    // installed version, 2.1.0.
    claude->resumes = false;
    try {
        runTask(launcher->resume(stored(key, work.path(), work.path()), std::nullopt, Policy::claim));
        FAIL() << "resumed";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::resumeUnsupported);
        EXPECT_EQ(error.version(), QStringLiteral("2.1.0"));
    }

    // Here the capability itself is missing from the new answer, and the refusal comes from that.
    launcher->forgetAvailability();
    *claude->answer = ProviderAvailability::installed("/usr/bin/claude", "1.0", {ProviderCapabilities::remoteControl});
    EXPECT_EQ(expectThrows([&] { runTask(launcher->resume(stored(key, work.path(), work.path()), std::nullopt,
                                                           Policy::claim)); }),
              unsupported);
    EXPECT_TRUE(passes.isEmpty());
}

TEST_F(LauncherTest, TheResumeFolderIsTheDeepestCheckoutBelowTheProject) {
    const QString p = scratch.filePath(QStringLiteral("P"));
    QDir().mkpath(p + QStringLiteral("/a/b/c"));
    const auto summary = [&](const QString& working) {
        return stored(QStringLiteral("claude:s"), p, working);
    };
    // Nothing below the project is a checkout yet, so the project folder itself is chosen.
    EXPECT_EQ(SessionLauncher::resumeFolder(summary(p + QStringLiteral("/a/b/c"))), p);
    // A linked worktree has a file named .git instead of a folder, and that has to count as a
    // checkout too. From a/b/c the search now ends at a/b.
    writeFile(p + QStringLiteral("/a/b/.git"), "gitdir: elsewhere\n");
    EXPECT_EQ(SessionLauncher::resumeFolder(summary(p + QStringLiteral("/a/b/c"))), p + QStringLiteral("/a/b"));
    // Both a/b and a/b/c are checkouts now, and the deeper one wins.
    QDir().mkpath(p + QStringLiteral("/a/b/c/.git"));
    EXPECT_EQ(SessionLauncher::resumeFolder(summary(p + QStringLiteral("/a/b/c"))), p + QStringLiteral("/a/b/c"));
    // A working directory outside the project is ignored in favour of the project folder.
    EXPECT_EQ(SessionLauncher::resumeFolder(summary(scratch.filePath(QStringLiteral("elsewhere")))), p);

    // On another computer only the agent's own worktrees count, and nothing is asked of the disk.
    const QString tree = QStringLiteral("/srv/P/.claude/worktrees/fix");
    // The path is cut back to the root of the worktree: /srv/P/.claude/worktrees/fix/src becomes
    // /srv/P/.claude/worktrees/fix.
    EXPECT_EQ(SessionLauncher::machineResumeFolder(stored("claude:s", "/srv/P", tree + QStringLiteral("/src"))),
              tree);
    // Without the worktree part in the path, a deeper folder gives just the project, since whether
    // it is a checkout cannot be told from its name.
    EXPECT_EQ(SessionLauncher::machineResumeFolder(stored("claude:s", "/srv/P", "/srv/P/a/b")),
              QStringLiteral("/srv/P"));
}

TEST_F(LauncherTest, ALocalResumeNeedsAnExistingFolder) {
    makeLauncher();
    const QString gone = scratch.filePath(QStringLiteral("gone"));
    const QString key = QStringLiteral("claude:0b7e0c2e-4c0e-4a43-9d55-2b1e2b6f0f10");
    // The given folder is the caller's choice and goes before the one in the summary. The missing
    // field is the path the error must name.
    struct Case {
        const char* name;
        SessionSummary summary;
        std::optional<QString> given;
        QString missing;
    };
    // In the second case the session's own folder exists, yet the resume is refused: a given
    // folder that is gone is not replaced by the stored one. With neither a folder nor a project,
    // the error names the root.
    const QList<Case> cases{
        {"the chosen folder is gone", stored(key, gone, gone), std::nullopt, gone},
        {"a given folder is gone", stored(key, work.path(), work.path()), gone, gone},
        {"no folder at all and no project", stored(key, std::nullopt, std::nullopt), std::nullopt,
         QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        try {
            runTask(launcher->resume(c.summary, c.given, Policy::claim));
            // Records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << c.name;
        } catch (const CorvaneError& error) {
            EXPECT_EQ(error.kind(), CorvaneError::Kind::projectFolderMissing) << c.name;
            EXPECT_EQ(error.url(), c.missing) << c.name;
        }
    }
    // A session marked as having lost its folder is not refused for that alone.
    auto marked = stored(key, work.path(), work.path(), ProviderID::claudeCode, SessionAvailability::folderMissing);
    // The mark may be out of date. The folder exists on disk, and that decides.
    EXPECT_EQ(runTask(launcher->resume(marked, std::nullopt, Policy::claim)).execution.workingDirectory, work.path());
}

// Other computers: the process manager cannot reach one yet, so each launch ends at its hand-over; what
// is checked is what the launcher decided before it.
TEST_F(LauncherTest, ARemoteResumeTestsOnlyAProjectMarkedMissing) {
    registerOtherComputer();
    connected = true;
    makeLauncher();
    const QString key = QStringLiteral("claude:0b7e0c2e-4c0e-4a43-9d55-2b1e2b6f0f10@") + otherComputer.rawValue();
    auto missing = stored(key, QStringLiteral("/srv/P"), QStringLiteral("/srv/P/a"));
    // The summary is built by hand to mark the project as missing; only the key is taken from the
    // one above.
    auto fields = SessionSummary::Fields{.key = missing.key(),
                                         .project = ProjectRef{.path = QStringLiteral("/srv/P"), .isMissing = true},
                                         .workingDirectory = QStringLiteral("/srv/P/a"),
                                         .projectDirectory = QStringLiteral("/srv/P")};
    const SessionSummary marked(fields);

    try {
        runTask(launcher->resume(marked, std::nullopt, Policy::claim));
        FAIL() << "resumed";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::projectFolderMissing);
        EXPECT_EQ(error.url(), QStringLiteral("/srv/P"));
    }
    // The refusal comes before the agent is asked for a command, so the size of one checked below
    // belongs to the second resume alone.
    EXPECT_TRUE(remoteClaude->asked->isEmpty());

    // A folder given by the caller takes the place of the missing project, so this resume gets
    // past the folder test and ends at the hand-over.
    EXPECT_EQ(expectThrows([&] {
                  runTask(launcher->resume(marked, QStringLiteral("/srv/elsewhere"), Policy::claim));
              }).text,
              QStringLiteral("its computer is not connected"));
    ASSERT_EQ(remoteClaude->asked->size(), 1);
    EXPECT_EQ(remoteClaude->asked->last().folder, QStringLiteral("/srv/elsewhere"));
    EXPECT_EQ(remoteClaude->asked->last().resuming, ProviderSessionID(QStringLiteral("0b7e0c2e-4c0e-4a43-9d55-2b1e2b6f0f10")));
    EXPECT_FALSE(remoteClaude->asked->last().options.hooks.has_value());
}

TEST_F(LauncherTest, ARemoteStartWithAPresetIdentifierAsksUnderTheComputersKey) {
    registerOtherComputer();
    connected = true;
    makeLauncher();
    // The computer counts as connected for the launcher, so this failure comes from the hand-over,
    // after the id was chosen.
    EXPECT_EQ(expectThrows([&] { start(QStringLiteral("/not/here/either"), {otherComputer, ProviderID::claudeCode}); })
                  .kind,
              CorvaneError::Kind::launchFailed);
    // The first candidate was free, so one question to the store was enough.
    ASSERT_EQ(store->asked.size(), 1);
    // The key asked about includes the computer, so the same id on this computer would be a
    // different session.
    EXPECT_EQ(store->asked.first().machine(), otherComputer);
    EXPECT_EQ(store->asked.first().providerSessionID(), remoteClaude->asked->last().options.requestedSessionID);
    EXPECT_EQ(machineQuestions, 1);
}

} // namespace
} // namespace corvane::test::launcher
