// Launches followed through and after their reply, over the real runner and tmux: the first prompt typed
// once the session is ready, and what keeps it from being typed or gives the launch up instead.
#include "PhoneConsoleTestSupport.h"

#include <QFile>

namespace corvane::test::phone {
namespace following_tests {

using namespace std::chrono_literals;

class PhoneFollowing : public ::testing::Test {
protected:
    PhoneFollowing() {
        phone.sessions = &watched;
        phone.makeConsole();
        QDir(phone.home.path()).mkpath("app");
        // Asks for bracketed pastes and keeps every byte typed, so that a line of any length arrives whole.
        phone.program = QStringLiteral("printf '\\033[?2004h'; stty -icanon; exec cat > '%1'").arg(typedFile());
    }

    QString typedFile() const { return QDir(phone.files.path()).filePath("typed"); }
    QByteArray typed() const {
        QFile file(typedFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ProjectKey here() const { return ProjectKey(std::nullopt, QDir(phone.home.path()).filePath("app")); }
    SessionKey launchKey() const { return SessionKey::launch(phone.launched.value(0)); }

    // Starts with the prompt and lets the reply window close at once, leaving the launch to its follower.
    void startFollowed(std::optional<QString> prompt) {
        phone.console->setAnswerStartedAt(phone.world.clock->monotonicNow() - 17s);
        const QString reply = drive(phone, phone.console->start(here(), std::nullopt, prompt));
        EXPECT_TRUE(reply.startsWith("Starting")) << reply.toStdString();
        ASSERT_EQ(phone.launched.size(), 1);
        EXPECT_TRUE(phone.console->isFollowing(launchKey()));
    }

    void sees(QSet<QString> bridges, std::optional<SessionState> state) {
        phone.sees(phone.launched.first(), std::move(bridges),
                   state ? std::optional(PhoneWorld::activity(*state)) : std::nullopt);
        phone.applySurvey();
    }

    ~PhoneFollowing() override { phone.console.reset(); }

    // Moves the clock a step at a time until the condition holds; false once `limit` has passed. The
    // clock stands still while a pane is read, and for a moment of real time while a launch is stopped,
    // so that a loaded machine makes no check or stop late in virtual time.
    bool advanceUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s,
                      std::chrono::milliseconds step = 250ms) {
        for (auto passed = 0ms; passed < limit; passed += step) {
            runUntil([&] { return watched.isIdle(); });
            if (watched.isStopping()) runUntil([&] { return !watched.isStopping(); }, 1s);
            if (condition()) return true;
            phone.world.advance(step);
        }
        return condition();
    }

    bool logged(const QString& line) const {
        for (const auto& entry : phone.console->log())
            if (entry.text == line) return true;
        return false;
    }

    PhoneWorld phone;
    WatchedSessions watched{*phone.world.runner, phone.world.clock};
};

TEST_F(PhoneFollowing, TypesTheFirstPromptOnceTheSessionIsReady) {
    startFollowed(QStringLiteral("hello there"));
    sees({"bridge-1"}, SessionState::waitingForInput());
    ASSERT_TRUE(advanceUntil([&] { return logged("Typed the first prompt into the session in app"); }));
    EXPECT_TRUE(runUntil([&] { return typed() == "\x1b[200~hello there\x1b[201~\n"; })) << typed().toStdString();
    EXPECT_TRUE(runUntil([&] {
        const auto screen = runTask(phone.world.runner->screen(launchKey()));
        return screen && screen->contains("hello there");
    }));
    EXPECT_TRUE(advanceUntil([&] { return !phone.console->isFollowing(launchKey()); }));
}

TEST_F(PhoneFollowing, APromptReadyInTheReplyWindowArrivesWholeAndWithoutItsControls) {
    // The launcher's survey sees the session up and ready from its start.
    phone.world.launcher.startSession = [this, inner = phone.world.launcher.startSession](
                                            QString at, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        const SessionLauncher::Launch launch = co_await inner(at, instance);
        phone.sees(launch.execution.id, {"bridge-1"}, PhoneWorld::activity(SessionState::waitingForInput()));
        co_return launch;
    };
    QString bulk;
    for (int line = 0; bulk.size() < 100 * 1024; ++line)
        bulk += QStringLiteral("line %1 of the long prompt; ").arg(line);
    const QString prompt = "look\x1b[201~\x03\x1b[A here\x07" + bulk;

    const QString reply = drive(phone, phone.console->start(here(), std::nullopt, prompt));
    EXPECT_EQ(reply, ConsoleReplies::started(ConsoleReplies::place(u"app", std::nullopt),
                                             ConsoleReplies::PromptFate::sent));
    // The one paste end is the program's own; the controls are gone and the rest is there in full.
    const QByteArray expected = "\x1b[200~look[201~[A here" + bulk.toUtf8() + "\x1b[201~\n";
    EXPECT_TRUE(runUntil([&] { return typed().size() >= expected.size(); }, 20s)) << typed().size();
    EXPECT_EQ(typed(), expected);
    EXPECT_TRUE(logged("Typed the first prompt into the session in app"));
    EXPECT_EQ(phone.console->followerCount(), 0);
}

TEST_F(PhoneFollowing, ASessionSeenBusyIsNotTypedIntoOnceReady) {
    startFollowed(QStringLiteral("hello"));
    sees({"bridge-1"}, SessionState::running());
    phone.world.advance(2s);
    EXPECT_TRUE(phone.console->isFollowing(launchKey()));
    sees({"bridge-1"}, SessionState::waitingForInput());
    ASSERT_TRUE(advanceUntil([&] {
        return logged("Didn't type the first prompt into the session in app: it was in use at the computer");
    }));
    EXPECT_FALSE(logged("Typed the first prompt into the session in app"));
    EXPECT_TRUE(advanceUntil([&] { return !phone.console->isFollowing(launchKey()); }));
    phone.world.advance(2s);
    EXPECT_EQ(typed(), "");
}

TEST_F(PhoneFollowing, ASessionWhoseIndexHasAFirstPromptIsNotTypedInto) {
    // The launch is known under its conversation's key, which the index already holds with a prompt.
    const SessionKey indexed = SessionKey::session(claudeHere(), ProviderSessionID("s1"));
    DiscoveryBatch batch;
    DiscoveredSession made{indexed, ProviderID::claudeCode, ProviderSessionID("s1")};
    made.workingDirectory = here().path();
    made.lastActivityAt = phone.world.clock->now();
    batch.sessions.append(made);
    QueryChunk prompts;
    prompts.source = QuerySource{"claude:transcript:/t/s1", ProviderID::claudeCode, QuerySource::Kind::transcript,
                                 "/sources/s1"};
    prompts.queries = {{indexed, {UserQuery(0, QStringLiteral("typed at the computer"))}}};
    prompts.mode = QueryChunk::Mode::replaceAll;
    prompts.cursor.inode = 1;
    prompts.cursor.byteOffset = 100;
    batch.queryChunks.append(prompts);
    runTask(phone.store->apply(std::move(batch), claudeHere(), {}, std::nullopt));
    const auto summary = runTask(phone.store->session(indexed));
    ASSERT_TRUE(summary && summary->firstQuery());

    phone.world.launcher.startSession = [indexed, inner = phone.world.launcher.startSession](
                                            QString at, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        const SessionLauncher::Launch launch = co_await inner(at, instance);
        co_return SessionLauncher::Launch{launch.execution, indexed};
    };
    phone.console->setAnswerStartedAt(phone.world.clock->monotonicNow() - 17s);
    drive(phone, phone.console->start(here(), std::nullopt, QStringLiteral("hello")));
    ASSERT_TRUE(phone.console->isFollowing(indexed));
    sees({"bridge-1"}, SessionState::waitingForInput());
    ASSERT_TRUE(advanceUntil([&] {
        return logged("Didn't type the first prompt into the session in app: it was in use at the computer");
    }));
    EXPECT_TRUE(advanceUntil([&] { return !phone.console->isFollowing(indexed); }));
    EXPECT_FALSE(logged("Typed the first prompt into the session in app"));
    phone.world.advance(1s);
    EXPECT_EQ(typed(), "");
}

TEST_F(PhoneFollowing, ALaunchWithoutAPromptIsLetGoOnceInTheCodeList) {
    startFollowed(std::nullopt);
    sees({"bridge-1"}, std::nullopt);
    EXPECT_TRUE(advanceUntil([&] { return !phone.console->isFollowing(launchKey()); }, 3s));
    EXPECT_TRUE(phone.world.runner->sessionLaunchedAs(launchKey())->isLive);
    EXPECT_EQ(phone.console->log().size(), 1);
}

TEST_F(PhoneFollowing, ALocalLaunchNeverUpIsStoppedAfterSixHundredChecks) {
    startFollowed(QStringLiteral("hello"));
    const MonotonicInstant began = phone.world.clock->monotonicNow();
    const QString stopped = "Stopped the launch in app: it wasn't up after ten minutes";
    ASSERT_TRUE(advanceUntil([&] { return logged(stopped); }, 700s, 1s));
    // One check a second, the first a second in, the stop after the last.
    EXPECT_GE(phone.world.clock->monotonicNow() - began, 600s);
    EXPECT_LE(phone.world.clock->monotonicNow() - began, 602s);
    EXPECT_EQ(phone.console->nextReplyLeads(), (QStringList{ConsoleReplies::notUpInTime(u"app")}));
    EXPECT_FALSE(phone.console->isFollowing(launchKey()));
    // The runner stopped and forgot it: its pane is gone.
    EXPECT_FALSE(phone.world.runner->sessionLaunchedAs(launchKey()));
    EXPECT_FALSE(runTask(phone.world.runner->screen(launchKey())));
}

TEST_F(PhoneFollowing, ALaunchThatOutlivesItsStopIsToldAsNotStopped) {
    // Ignores the hang-up and the terminate signal the runner's stop sends.
    phone.program = QStringLiteral("trap '' HUP TERM; while :; do sleep 1; done");
    startFollowed(std::nullopt);
    const QString notStopped = "Couldn't stop the launch in app, not up after ten minutes";
    ASSERT_TRUE(advanceUntil([&] { return logged(notStopped); }, 700s, 1s));
    EXPECT_EQ(phone.console->nextReplyLeads(), (QStringList{ConsoleReplies::couldNotStop(u"app")}));
    EXPECT_TRUE(phone.world.runner->sessionLaunchedAs(launchKey())->isLive);
}

} // namespace following_tests
} // namespace corvane::test::phone
