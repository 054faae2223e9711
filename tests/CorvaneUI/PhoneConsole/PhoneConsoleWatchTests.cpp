// The console's start-up watch over the scripted agent's real menus and screens, on the virtual clock: the
// folder-trust menu answered by the program, every other menu handed to the person, the screen shown when
// nothing comes up, its pauses, coming up, and the two other places the program types into the console.
#include "PhoneConsoleLifeSupport.h"

namespace corvane::test::phone {
namespace life_tests {

namespace {

// Gives the time of the earliest read that showed a menu, relying on the port listing its reads in
// the order they were made. It is empty when no read showed one, so callers check it before
// subtracting.
std::optional<MonotonicInstant> firstMenuRead(const ScriptedPort& port) {
    for (const auto& [at, isMenu] : port.reads)
        if (isMenu) return at;
    return std::nullopt;
}

} // namespace

// Measures the delay on the virtual clock, from the first read that showed the menu to the first
// key pressed. The menu counts as answered when the scripted agent writes down its choice, not
// when the key is sent.
TEST_F(ConsoleRoad, TheTrustMenuIsAnsweredOnlyOnceItHasStoodASecondAndAHalf) {
    write("scripted-steps", "menu trust\n");
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    ASSERT_TRUE(stepUntil([&] { return exists("scripted-menu-result"); }));
    EXPECT_EQ(read("scripted-menu-result").trimmed(), "chose: Yes, I trust this folder");
    const auto seen = firstMenuRead(*port);
    ASSERT_TRUE(seen && !port->pressedAt.isEmpty());
    EXPECT_GE(port->pressedAt.first() - *seen, 1500ms);
    // The extra second leaves room for the pause between reads and the steps of the test's clock.
    // A menu first read at 2 s must be answered from 3.5 s on and before 4.5 s.
    EXPECT_LT(port->pressedAt.first() - *seen, 2500ms);
    EXPECT_FALSE(console->ownQuestion());
    // Then the agent goes on to its console.
    EXPECT_TRUE(runUntil([&] { return exists("scripted-session"); }, 20s));
}

// The port swallows Enter, so each press is counted but the menu stays on screen. That drives the
// watch through its repeated tries until it gives up and raises the question itself.
TEST_F(ConsoleRoad, ATrustMenuThatStaysIsAnsweredThreeTimesThenHandedToThePerson) {
    write("scripted-steps", "menu trust\n");
    port->swallowed = TerminalKey::enter;
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    ASSERT_TRUE(stepUntil([&] { return console->ownQuestion().has_value(); }));
    EXPECT_EQ(port->presses(TerminalKey::enter), 3);
    ASSERT_FALSE(console->ownQuestion()->options.isEmpty());
    EXPECT_EQ(console->ownQuestion()->options.first().label, "Yes, I trust this folder");
    // The condition is never true, so this runs through all 20 steps of 250 ms, about five
    // seconds. That is well beyond the second and a half before an answer, so a fourth press would
    // have shown up by then.
    stepUntil([] { return false; }, 250ms, 20);
    EXPECT_EQ(port->presses(TerminalKey::enter), 3);
}

TEST_F(ConsoleRoad, ACheckboxMenuGoesToThePersonAtOnceAndTheirAnswerToTheAgent) {
    write("scripted-steps", "menu boxes\n");
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    const ExecutionID id = console->current()->execution;
    ASSERT_TRUE(stepUntil([&] { return console->ownQuestion().has_value(); }));
    EXPECT_TRUE(port->pressed.isEmpty());
    EXPECT_EQ(console->ownQuestion()->kind, StartupMenu::Kind::checkboxes);
    const auto seen = firstMenuRead(*port);
    ASSERT_TRUE(seen);
    // An exact zero is possible because the virtual clock stands still between steps: the read and
    // the question it raises fall on the same instant.
    EXPECT_EQ(phone.world.clock->monotonicNow() - *seen, 0ms) << "taken on the read that first showed it";

    // The cursor moved by the person in the terminal: the same question, not replaced.
    int changes = 0;
    // Connected only after the question is up, so its first appearance is not counted and any
    // change from here on is a replacement.
    QObject::connect(console.get(), &PhoneConsole::ownQuestionChanged, [&] { ++changes; });
    // Pressed through the port and not through the console, as a key typed in the terminal would
    // be. The screen now differs from the one the question was made from.
    ASSERT_TRUE(runTask(port->press({TerminalKey::down}, id)));
    const qsizetype readsBefore = port->reads.size();
    // Three more reads give the watch several chances to compare the moved cursor with the
    // question it holds.
    ASSERT_TRUE(stepUntil([&] { return port->reads.size() >= readsBefore + 3; }));
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(console->ownQuestion());

    // The option is named by its label. The question goes away at once, before the agent has
    // reacted, and the result file then shows that the tick really reached the agent.
    console->answerOwnQuestion(PhoneConsole::OwnAnswer{PhoneConsole::OwnAnswer::Tick{{QStringLiteral("git")}}});
    EXPECT_FALSE(console->ownQuestion());
    ASSERT_TRUE(stepUntil([&] { return exists("scripted-menu-result"); }));
    EXPECT_EQ(read("scripted-menu-result").trimmed(), "ticked: git");
}

TEST_F(ConsoleRoad, AReadUnderWayWhenThePersonAnswersIsNotUsed) {
    write("scripted-steps", "menu choice\n");
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    ASSERT_TRUE(stepUntil([&] { return console->ownQuestion().has_value(); }));
    // The next cycle's read begins, and the person answers before it is back.
    const qsizetype readsBefore = port->reads.size();
    // Half a second is the pause between reads in the first minute, so this makes the next read
    // due. The answer follows with no step in between, which leaves that read unfinished.
    phone.world.advance(500ms);
    console->answerOwnQuestion(PhoneConsole::OwnAnswer{PhoneConsole::OwnAnswer::Choose{"3. No, exit"}});
    ASSERT_FALSE(console->ownQuestion());
    // Waits until the late read is counted and the port has nothing under way. Checked any
    // earlier, the missing question would prove nothing, as the read could still bring it back.
    ASSERT_TRUE(runUntil([&] { return port->reads.size() > readsBefore && port->isIdle(); }));
    EXPECT_FALSE(console->ownQuestion()) << "the menu the read saw is the one already answered";
    ASSERT_TRUE(stepUntil([&] { return exists("scripted-menu-result"); }));
    EXPECT_EQ(read("scripted-menu-result").trimmed(), "chose: 3. No, exit");
}

TEST_F(ConsoleRoad, AScreenWithoutAMenuIsShownAfterAMinuteAndReadEverMoreSlowly) {
    write("scripted-steps", "screen Signing in to the console\n");
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    const MonotonicInstant began = phone.world.clock->monotonicNow();
    const auto since = [&] { return phone.world.clock->monotonicNow() - began; };
    // Stops just short of the minute, where the status must still be starting and no screen shown.
    ASSERT_TRUE(stepUntil([&] { return since() >= 59s; }));
    EXPECT_FALSE(console->startupScreen());
    EXPECT_EQ(console->status().kind, PhoneConsole::Status::Kind::starting);
    ASSERT_TRUE(stepUntil([&] { return console->startupScreen().has_value(); }));
    EXPECT_TRUE(console->startupScreen()->contains("Signing in to the console"));
    EXPECT_EQ(console->status(), PhoneConsole::Status::notUp());
    // Larger steps cover the long stretch, and ending after 420 s lets the slowest band gather
    // reads that have a following one.
    ASSERT_TRUE(stepUntil([&] { return since() >= 430s; }, 1s));

    // The pause after each read, by the time since the watch began.
    struct Band {
        std::chrono::seconds from, to;
        std::chrono::milliseconds pause;
    };
    // The bands leave gaps around 60 s and 300 s, where the pause changes, so a read close to a
    // change is held to neither value.
    for (const Band& band : {Band{0s, 59s, 500ms}, Band{61s, 290s, 10s}, Band{310s, 420s, 60s}}) {
        SCOPED_TRACE(band.from.count());
        int gaps = 0;
        for (qsizetype i = 1; i < port->reads.size(); ++i) {
            // A gap belongs to the band of its earlier read. For reads at 70 s and 80 s, the first
            // lies in the second band and the gap of 10 s is within the 10 to 11 s allowed.
            const auto at = port->reads[i - 1].first - began;
            if (at < band.from || at > band.to) continue;
            ++gaps;
            // A step of the test's clock may come between.
            const auto gap = port->reads[i].first - port->reads[i - 1].first;
            EXPECT_GE(gap, band.pause);
            EXPECT_LE(gap, band.pause + 1s);
        }
        // Without this, a band that no read fell into would pass unchecked.
        EXPECT_GT(gaps, 0);
    }
}

// The question is left unanswered on purpose: the reported bridge alone must bring the console up,
// drop the question and save the session's id.
TEST_F(ConsoleRoad, ABridgeBringsItUpEvenWithAMenuShown) {
    write("scripted-steps", "menu choice\n");
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    const ExecutionID id = console->current()->execution;
    ASSERT_TRUE(stepUntil([&] { return console->ownQuestion().has_value(); }));
    live(id, {QStringLiteral("bridge-1")}, PhoneWorld::activity(SessionState::waitingForInput()), "s1");
    ASSERT_TRUE(stepUntil([&] { return console->current() && console->current()->isUp; }));
    EXPECT_EQ(console->status(), PhoneConsole::Status::running(console->name()));
    EXPECT_TRUE(console->name().startsWith(QStringLiteral("Corvane · ")));
    EXPECT_TRUE(console->name().contains(QStringLiteral("studio")));
    EXPECT_FALSE(console->ownQuestion());
    EXPECT_FALSE(console->startupScreen());
    const auto saved = PhoneConsoleState::read(phone.consoleFolder());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessionID, ProviderSessionID(QStringLiteral("s1")));
}

TEST_F(ConsoleLife, ComingUpWantsAClearWhenTheConversationCarriesAnotherBuildsInstructions) {
    const QString mark = PhoneConsole::consoleBuild(buildText);
    struct Case {
        const char* name;
        // The console's own build text, from which its mark is made. Without it there is nothing
        // to compare, so even a differing saved mark asks for no clear.
        std::optional<QString> build;
        std::optional<QString> saved;
        bool wantsClear;
    };
    const QList<Case> cases = {
        {"the same mark", buildText, mark, false},
        {"another mark", buildText, QStringLiteral("old mark"), true},
        {"a saved conversation without a mark", buildText, std::nullopt, true},
        {"no mark of its own", std::nullopt, QStringLiteral("old mark"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QDir(phone.consoleFolder()).filePath("state.json"));
        PhoneConsoleState{ProviderSessionID(QStringLiteral("saved-1")), c.saved, helperPath}.write(phone.consoleFolder());
        // Set before the console is made and launched, so that this round's console works with
        // this case's build.
        build = c.build;
        make(false);
        runTask(console->launch());
        ASSERT_TRUE(console->current());
        // The case only means something when the saved conversation was picked up, since its mark
        // is the one compared.
        ASSERT_TRUE(console->current()->resumed);
        const ExecutionID id = console->current()->execution;
        // Called directly, so the decision is tested without waiting for the watch or a bridge.
        runTask(console->cameUp(id));
        EXPECT_EQ(console->current()->wantsClear, c.wantsClear);
        // The agent is stopped and the console dropped before the next round makes its own in the
        // same folder.
        runTask(port->stop(id));
        console.reset();
    }
}

TEST_F(ConsoleRoad, AClearTypesItsCommandWaitsAndPressesEnterButNotWhenTypingFails) {
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    // Kept to compare with later: the file changes once the agent has acted on the command, which
    // the typed line alone would not show.
    const QByteArray before = read("scripted-session");
    live(id, {QStringLiteral("bridge-1")}, PhoneWorld::activity(SessionState::waitingForInput()), "first");

    // The console and the id are passed as arguments, so the coroutine holds its own copies. It
    // returns true only after the clear has finished, and that is what the expectation checks.
    EXPECT_TRUE(drive(phone, [](PhoneConsole* c, ExecutionID e) -> QCoro::Task<bool> {
        co_await c->clear(e);
        co_return true;
    }(console.get(), id), 400, [&] { return port->isIdle(); }));
    ASSERT_EQ(port->typed.size(), 1);
    EXPECT_EQ(port->typed.first().second, "/clear");
    ASSERT_EQ(port->pressed, QList<TerminalKey>{TerminalKey::enter});
    // The pause between the typed text and Enter, taken from the port's own times: at least 400 ms
    // and below 700 ms.
    EXPECT_GE(port->pressedAt.first() - port->typed.first().first, 400ms);
    EXPECT_LT(port->pressedAt.first() - port->typed.first().first, 700ms);
    EXPECT_TRUE(runUntil([&] { return keys().contains("line: /clear"); }));
    EXPECT_TRUE(runUntil([&] { return read("scripted-session") != before; }));
    EXPECT_EQ(console->current()->clearedFrom, ProviderSessionID(QStringLiteral("first")));
    EXPECT_EQ(console->current()->clearTries, 1);

    // The port still records the failed attempt, so the typed count rises to two while the presses
    // stay at one.
    port->typeFails = true;
    live(id, {QStringLiteral("bridge-1")}, PhoneWorld::activity(SessionState::waitingForInput()), "second");
    runTask(console->clear(id));
    // Longer than the pause before Enter, so an Enter waiting on the clock would come due here.
    phone.world.advance(1s);
    EXPECT_EQ(port->typed.size(), 2);
    EXPECT_EQ(port->pressed.size(), 1) << "no Enter after typing failed";
    EXPECT_EQ(console->current()->clearedFrom, ProviderSessionID(QStringLiteral("first"))) << "filled on the first try";
    // The failed try is counted too, while the session cleared from stays the first one although
    // the agent now reports the second.
    EXPECT_EQ(console->current()->clearTries, 2);
}

} // namespace life_tests
} // namespace corvane::test::phone
