// Launches held at a start-up screen: what a hold keeps, the watch's reviews, stopping and cancelling, and
// the person's answers pressed into the real menus of a scripted start-up screen in a tmux pane.
#include "PhoneConsoleTestSupport.h"

#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include <QElapsedTimer>
#include <QFile>

namespace corvane::test::phone {
namespace holding_tests {

using namespace std::chrono_literals;
using Screen = PhoneConsole::WaitingLaunch::Screen;
using Answer = PhoneConsole::OwnAnswer;

StartupMenu choiceMenu(QString words, qsizetype cursor) {
    StartupMenu menu{.words = std::move(words)};
    for (const char* label : {"1. Yes", "2. No"})
        menu.options.append({.label = label, .isCursor = menu.options.size() == cursor});
    return menu;
}

class PhoneQuestions : public ::testing::Test {
protected:
    PhoneQuestions() {
        phone.sessions = &watched;
        phone.makeConsole();
    }
    // The console goes before the port it was given.
    ~PhoneQuestions() override { phone.console.reset(); }

    QString resultFile() const { return QDir(work.path()).filePath("result"); }
    QString result() const {
        QFile file(resultFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    QString folderName() const { return QDir(work.path()).dirName(); }

    // A launch started at the scripted start-up menu, held and relayed by its reply window.
    std::optional<PhoneConsole::WaitingLaunch> startAtMenu(const QString& mode, const QString& quirk = {},
                                                           std::optional<QString> prompt = std::nullopt) {
        QFile::remove(resultFile());
        phone.program = QStringLiteral("bash '%1/startup/menu.sh' %2 '%3' %4")
                            .arg(QString::fromUtf8(test::fixturesDir()), mode, resultFile(), quirk);
        phone.console->setAnswerStartedAt(std::nullopt);
        // The clock waits for the program to draw its menu in real time, however loaded the machine.
        const qsizetype before = phone.launched.size();
        bool drawn = false;
        const QString reply =
            drive(phone, phone.console->start(ProjectKey(std::nullopt, work.path()), std::nullopt, prompt), 400,
                  [&] {
                      if (phone.launched.size() > before && !drawn) drawn = newestShowsAMenu(phone);
                      return watched.isIdle() && (phone.launched.size() == before || drawn);
                  });
        const auto waiting = phone.console->waiting();
        EXPECT_TRUE(waiting && waiting->screen.question() && waiting->isRelayed) << reply.toStdString();
        // Later replies close their window at once.
        phone.console->setAnswerStartedAt(phone.world.clock->monotonicNow() - 20s);
        return waiting;
    }

    // Presses in virtual time alone: the clock stands still while the pane is read or typed into.
    QString pressed(const Answer& answer, const StartupMenu& menu, const PhoneConsole::WaitingLaunch& waiting) {
        return drive(phone, phone.console->press(answer, menu, waiting), 400, [this] { return watched.isIdle(); });
    }

    bool logged(const QString& line) const {
        for (const auto& entry : phone.console->log())
            if (entry.text == line) return true;
        return false;
    }

    PhoneWorld phone;
    WatchedSessions watched{*phone.world.runner, phone.world.clock};
    QTemporaryDir work;
};

TEST_F(PhoneQuestions, AMovedCursorKeepsWhenTheQuestionWasShownAndAnotherQuestionDoesNot) {
    const PhoneConsole::PhoneLaunch launch{.key = key("launch:a"), .folder = "a", .folderForLog = "a"};
    ASSERT_TRUE(phone.console->hold(launch, Screen{choiceMenu("Trust it?", 0)}, true));
    const MonotonicInstant shownAt = phone.console->waiting()->shownAt;
    phone.world.advance(1s);

    ASSERT_TRUE(phone.console->hold(launch, Screen{choiceMenu("Trust it?", 1)}, false));
    EXPECT_EQ(phone.console->waiting()->shownAt, shownAt);
    EXPECT_TRUE(phone.console->waiting()->isRelayed);
    EXPECT_EQ(phone.console->waiting()->screen.question()->cursor(), 1);

    ASSERT_TRUE(phone.console->hold(launch, Screen{choiceMenu("Use the new model?", 1)}, false));
    EXPECT_GT(phone.console->waiting()->shownAt, shownAt);
    EXPECT_FALSE(phone.console->waiting()->isRelayed);
    EXPECT_EQ(phone.console->waiting()->since, shownAt);
}

TEST_F(PhoneQuestions, MayStopIsAskedOfTheScreenOnlyForAnotherComputer) {
    const SessionKey far = SessionKey::launch(ExecutionID(), otherMachine());
    const QString menuScreen = QStringLiteral(
        "Agent 2.1 starting\n\n──────────────────────────────\n Do you trust the files in this folder?\n\n"
        " ❯ 1. Yes, proceed\n   2. No, exit\n\n Enter to confirm · Esc to cancel\n");
    ASSERT_TRUE(StartupQuestionScreen::read(menuScreen).isMenu());
    struct Case {
        const char* name;
        SessionKey key;
        std::optional<QString> screen;
        std::optional<Screen> shown;
        bool mayStop;
    };
    const QList<Case> cases = {
        {"here, whatever it shows", key("launch:a"), std::nullopt, std::nullopt, true},
        {"far, no screen", far, std::nullopt, Screen{QStringLiteral("x")}, false},
        {"far, a menu", far, menuScreen, std::nullopt, true},
        {"far, the text shown", far, "Press Enter", Screen{QStringLiteral("Press Enter")}, true},
        {"far, another text", far, "$ make", Screen{QStringLiteral("Press Enter")}, false},
        {"far, a text after a menu was shown", far, "$ make", Screen{choiceMenu("Trust it?", 0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watched.farScreens.clear();
        if (c.screen) watched.farScreens.insert(c.key, *c.screen);
        EXPECT_EQ(runTask(phone.console->mayStop(PhoneConsole::PhoneLaunch{.key = c.key}, c.shown)), c.mayStop);
    }
}

TEST_F(PhoneQuestions, ReviewsLetGoOfWhatNoLongerWaits) {
    // Gone: the runner knows no such session.
    const PhoneConsole::PhoneLaunch gone{.key = key("launch:gone"), .folderForLog = "gone"};
    phone.console->hold(gone, Screen{QStringLiteral("x")}, false);
    EXPECT_FALSE(runTask(phone.console->review(*phone.console->waiting(), false)));
    EXPECT_FALSE(phone.console->waiting());

    // Answered at the computer: up in the Code list; the line only for a launch with a prompt.
    for (const bool withPrompt : {false, true}) {
        SCOPED_TRACE(withPrompt ? "with a prompt" : "without one");
        phone.launched.clear();
        auto waiting = startAtMenu("choice", {}, withPrompt ? std::optional<QString>("hi") : std::nullopt);
        ASSERT_TRUE(waiting);
        phone.sees(phone.launched.first(), {"bridge-1"});
        phone.applySurvey();
        EXPECT_FALSE(runTask(phone.console->review(*waiting, false)));
        EXPECT_FALSE(phone.console->waiting());
        EXPECT_EQ(logged("Didn't type the first prompt into the session in " + folderName() +
                         ": its question was answered at the computer"),
                  withPrompt);
    }
}

TEST_F(PhoneQuestions, TheWatchFindsATextScreenBecomeAMenuAndKeepsTheLaunchWhole) {
    auto waiting = startAtMenu("choice");
    ASSERT_TRUE(waiting);
    const SessionKey launched = waiting->launch.key;
    phone.console->release(*waiting, false);
    ASSERT_TRUE(phone.console->hold(waiting->launch, Screen{QStringLiteral("Loading…")}, true));

    phone.world.advance(30s);
    ASSERT_TRUE(runUntil([&] { return phone.console->waiting() && phone.console->waiting()->screen.question(); }));
    EXPECT_EQ(phone.console->waiting()->launch, waiting->launch);
    EXPECT_FALSE(phone.console->waiting()->isRelayed);
    EXPECT_EQ(phone.console->waiting()->shownAt, phone.world.clock->monotonicNow());

    // Its watch goes on reviewing the same launch.
    const qsizetype reads = watched.reads.size();
    phone.world.advance(30s);
    EXPECT_EQ(phone.console->waiting()->launch.key, launched);
    phone.world.advance(30s);
    EXPECT_EQ(phone.console->waiting()->launch.key, launched);
    EXPECT_EQ(watched.reads.size(), reads);
}

TEST_F(PhoneQuestions, AQuestionWaitingTenMinutesIsStoppedHereAndLeftAloneElsewhere) {
    auto waiting = startAtMenu("choice");
    ASSERT_TRUE(waiting);
    PhoneConsole::WaitingLaunch old = *waiting;
    old.since = phone.world.clock->monotonicNow() - 600s;
    EXPECT_FALSE(drive(phone, phone.console->review(old, false)));
    EXPECT_TRUE(logged("Stopped the launch in " + folderName() + ": its question waited ten minutes"));
    EXPECT_EQ(phone.console->nextReplyLeads(), (QStringList{ConsoleReplies::questionTimedOut(waiting->launch.folder)}));
    EXPECT_FALSE(phone.world.runner->sessionLaunchedAs(waiting->launch.key));

    // Another computer's launch whose screen cannot be read is only let go of.
    RunningSession far = entry("launch:far");
    far.session = SessionKey::launch(ExecutionID(), otherMachine());
    phone.world.runner->record(far, far.session);
    const PhoneConsole::PhoneLaunch farLaunch{.key = far.session, .folderForLog = "site"};
    phone.console->hold(farLaunch, Screen{QStringLiteral("Press Enter")}, true);
    old = *phone.console->waiting();
    old.since = phone.world.clock->monotonicNow() - 601s;
    const qsizetype lines = phone.console->log().size();
    EXPECT_FALSE(runTask(phone.console->review(old, false)));
    EXPECT_FALSE(phone.console->waiting());
    EXPECT_EQ(phone.console->log().size(), lines);
    EXPECT_TRUE(phone.world.runner->sessionLaunchedAs(far.session)->isLive);
}

TEST_F(PhoneQuestions, CancelStopsTheLaunchAndSaysSo) {
    auto waiting = startAtMenu("choice");
    ASSERT_TRUE(waiting);
    EXPECT_EQ(drive(phone, phone.console->cancel(*waiting)), ConsoleReplies::cancelled(waiting->launch.folder));
    EXPECT_TRUE(logged("Cancelled the launch in " + folderName()));
    EXPECT_FALSE(phone.console->waiting());
    EXPECT_FALSE(phone.world.runner->sessionLaunchedAs(waiting->launch.key));
}

TEST_F(PhoneQuestions, AnswersArePressedIntoTheMenuAndFollowedToTheirReply) {
    struct Case {
        const char* name;
        QString mode;
        Answer answer;
        QString reply;
        QString line;
        QString result;
    };
    const QList<Case> cases = {
        {"ticks 3 and 1, in menu order", "boxes", Answer{Answer::Tick{{"web", "files"}}},
         ConsoleReplies::enabled({"files", "web"}), "Enabled files, web in ", "ticked: files web"},
        {"ticks none", "boxes", Answer{Answer::Tick{{}}}, ConsoleReplies::enabled({}),
         "Enabled none of the MCP servers in ", "ticked:"},
        {"rejects all", "boxes", Answer{Answer::RejectAll{}}, ConsoleReplies::rejectedAll.toString(),
         "Rejected all of the MCP servers in ", "rejected"},
        {"chooses", "choice", Answer{Answer::Choose{"3. No, exit"}}, ConsoleReplies::answered(u"3. No, exit"),
         "Answered '3. No, exit' in ", "chose: 3. No, exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto waiting = startAtMenu(c.mode);
        ASSERT_TRUE(waiting);
        const QString reply = pressed(c.answer, *waiting->screen.question(), *waiting);
        EXPECT_TRUE(reply.startsWith(c.reply)) << reply.toStdString();
        EXPECT_TRUE(logged(c.line + folderName()));
        EXPECT_TRUE(runUntil([&] { return result() == c.result; })) << result().toStdString();
        EXPECT_FALSE(phone.console->waiting());
    }
}

TEST_F(PhoneQuestions, AChangedOrStuckMenuIsAskedAgain) {
    struct Case {
        const char* name;
        QString quirk;
        QString lead;
        QString words;
    };
    const QList<Case> cases = {
        {"another question came up", "other-question", ConsoleReplies::questionChanged.toString(),
         "Use the new model by default?"},
        {"the cursor sticks", "cursor-sticks", "", "Do you trust the files in this folder?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto waiting = startAtMenu("choice", c.quirk);
        ASSERT_TRUE(waiting);
        const qsizetype lines = phone.console->log().size();
        const QString reply =
            pressed(Answer{Answer::Choose{"2. Yes, and don't ask again"}}, *waiting->screen.question(), *waiting);
        const auto now = phone.console->waiting();
        ASSERT_TRUE(now && now->screen.question()) << reply.toStdString();
        EXPECT_TRUE(now->screen.question()->words.startsWith(c.words));
        EXPECT_TRUE(now->isRelayed);
        EXPECT_TRUE(reply.startsWith(c.lead)) << reply.toStdString();
        EXPECT_TRUE(reply.contains(c.words)) << reply.toStdString();
        // Nothing was answered.
        EXPECT_EQ(phone.console->log().size(), lines);
        EXPECT_EQ(result(), "");
        phone.console->letGoOfLaunches();
    }
}

TEST_F(PhoneQuestions, AMenuThatGivesWayToAPlainScreenIsLetGoAndFollowed) {
    auto waiting = startAtMenu("choice", "gives-way");
    ASSERT_TRUE(waiting);
    const qsizetype lines = phone.console->log().size();
    const QString reply =
        pressed(Answer{Answer::Choose{"2. Yes, and don't ask again"}}, *waiting->screen.question(), *waiting);
    EXPECT_TRUE(reply.startsWith(ConsoleReplies::screenChanged)) << reply.toStdString();
    EXPECT_FALSE(phone.console->waiting());
    // Nothing was answered, and the program chose nothing.
    EXPECT_EQ(phone.console->log().size(), lines);
    EXPECT_EQ(result(), "");
    phone.console->letGoOfLaunches();
}

TEST_F(PhoneQuestions, TheFirstKeyWaitsFromTheQuestionAndAStayingQuestionIsReadTwelveTimes) {
    auto waiting = startAtMenu("choice");
    ASSERT_TRUE(waiting);
    // Enter is answered as pressed but never sent: the question stays on the real screen.
    watched.swallowed = TerminalKey::enter;
    struct Case {
        std::chrono::milliseconds sinceShown;
        std::chrono::milliseconds wait;
    };
    for (const Case& c : {Case{200ms, 1300ms}, Case{5000ms, 0ms}}) {
        SCOPED_TRACE(c.sinceShown.count());
        PhoneConsole::WaitingLaunch asked = *waiting;
        const MonotonicInstant at = phone.world.clock->monotonicNow();
        asked.shownAt = at - c.sinceShown;
        const qsizetype reads = watched.reads.size();
        const qsizetype presses = watched.presses.size();
        pressed(Answer{Answer::Choose{"1. Yes, proceed"}}, *waiting->screen.question(), asked);
        ASSERT_GT(watched.reads.size(), reads);
        EXPECT_EQ(watched.reads[reads] - at, c.wait);
        ASSERT_EQ(watched.presses.size(), presses + 1);
        // Twelve reads of the staying question, then the follow's own, which finds it and holds it again.
        EXPECT_EQ(watched.reads.size() - watched.readsBeforePress.last(), 13);
        ASSERT_TRUE(phone.console->waiting());
        waiting = phone.console->waiting();
    }
    EXPECT_EQ(result(), "");
}

TEST_F(PhoneQuestions, TheConsoleCanGoWhileAPressIsUnderWay) {
    auto waiting = startAtMenu("choice");
    ASSERT_TRUE(waiting);
    auto pressing = [](QCoro::Task<QString> press) -> QCoro::Task<void> {
        try {
            co_await std::move(press);
        } catch (const CancellationError&) {
        }
    }(phone.console->press(Answer{Answer::Choose{"3. No, exit"}}, *waiting->screen.question(), *waiting));
    // Past the wait before the first key, into the keys.
    ASSERT_TRUE(runUntil([&] {
        phone.world.advance(50ms);
        return !watched.presses.isEmpty();
    }));
    const qsizetype pressed = watched.presses.size();
    phone.console.reset();
    for (int i = 0; i < 40; ++i)
        phone.world.advance(250ms);
    // No key is pressed for a console that has gone.
    EXPECT_EQ(watched.presses.size(), pressed);
}


// The person's next message while a launch waits, answered through `respond` as the phone sends it.
class PhoneWaitingMessages : public PhoneQuestions {
protected:
    QString say(const QString& text) {
        // A launch given up ends in real time: while it is stopped the clock stands still for a moment of
        // that at each step, so that a loaded machine does not run out the stop's wait in virtual time.
        QElapsedTimer stopping;
        const auto idle = [&] {
            if (!watched.isIdle()) return false;
            if (!watched.isStopping()) return true;
            if (!stopping.isValid()) stopping.start();
            if (stopping.elapsed() < 1000) return false;
            stopping.invalidate();
            return true;
        };
        const ConsoleReply reply = drive(phone, phone.console->respond(text), 400, idle);
        EXPECT_EQ(reply.kind, ConsoleReply::Kind::answer) << text.toStdString();
        return QString::fromStdString(reply.answer);
    }
    // Held again as a screen the person has not been shown.
    void unshown(const PhoneConsole::WaitingLaunch& waiting) {
        phone.console->release(waiting, false);
        ASSERT_TRUE(phone.console->hold(waiting.launch, waiting.screen, false));
    }
    QString question(const PhoneConsole::WaitingLaunch& waiting) const {
        return ConsoleReplies::question(PhoneConsoleDetail::questionIn(*waiting.screen.question(), waiting.launch.path));
    }
};

TEST_F(PhoneWaitingMessages, AQuestionIsAnsweredOnlyOnceShown) {
    auto waiting = startAtMenu("choice");
    ASSERT_TRUE(waiting);
    const StartupMenu menu = *waiting->screen.question();
    unshown(*waiting);
    phone.console->setProposal(PhoneConsole::Proposal{.action = {PhoneConsole::Proposal::Action::NewFolder{"x", std::nullopt}},
                                                      .madeAt = phone.world.clock->now(),
                                                      .line = "x",
                                                      .shown = true});
    // Even a valid number is not pressed before the question was shown.
    EXPECT_EQ(say("1"), ConsoleReplies::joined(ConsoleReplies::questionCameUp, question(*waiting)));
    EXPECT_TRUE(watched.presses.isEmpty());
    EXPECT_FALSE(phone.console->proposal());
    EXPECT_TRUE(phone.console->waiting()->isRelayed);

    EXPECT_EQ(say("9"), ConsoleReplies::notAChoice(ConsoleQuestionKind::singleChoice(3)));
    EXPECT_EQ(say("what is this?"), ConsoleReplies::joined(ConsoleReplies::questionWaits, question(*waiting)));
    EXPECT_TRUE(watched.presses.isEmpty());
    const QString answered = say("2");
    EXPECT_TRUE(answered.startsWith(ConsoleReplies::answered(menu.options[1].label))) << answered.toStdString();
    EXPECT_TRUE(runUntil([&] { return result() == "chose: " + menu.options[1].label; })) << result().toStdString();
}

TEST_F(PhoneWaitingMessages, CancelStopsTheLaunchShownOrNot) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        auto waiting = startAtMenu("choice");
        ASSERT_TRUE(waiting);
        if (!shown) unshown(*waiting);
        EXPECT_EQ(say("cancel"), ConsoleReplies::cancelled(waiting->launch.folder));
        EXPECT_FALSE(phone.console->waiting());
        EXPECT_FALSE(phone.world.runner->sessionLaunchedAs(waiting->launch.key));
    }
}

TEST_F(PhoneWaitingMessages, APlainScreenTakesNoNumberAndAnotherCommandGivesItUp) {
    phone.program = QStringLiteral("printf 'Choose a theme, then press Enter'; exec sleep 1000");
    phone.console->setAnswerStartedAt(std::nullopt);
    drive(phone, phone.console->start(ProjectKey(std::nullopt, work.path()), std::nullopt, std::nullopt), 400,
          [this] { return watched.isIdle(); });
    const auto waiting = phone.console->waiting();
    ASSERT_TRUE(waiting && waiting->screen.text());
    const QString screen = ConsoleReplies::waitingAtTheMac(waiting->launch.path, *waiting->screen.text());

    unshown(*waiting);
    EXPECT_EQ(say("2"), ConsoleReplies::joined(ConsoleReplies::questionCameUp, screen));
    EXPECT_EQ(say("2"), ConsoleReplies::nothingToPress.toString());
    EXPECT_EQ(say("yes"), ConsoleReplies::joined(ConsoleReplies::questionWaits, screen));
    EXPECT_TRUE(watched.presses.isEmpty());

    const QString listed = say("list");
    EXPECT_EQ(listed, ConsoleReplies::joined(ConsoleReplies::questionAbandoned(waiting->launch.folder),
                                             ConsoleReplies::list({}, 1, false)));
    EXPECT_FALSE(phone.console->waiting());
    EXPECT_FALSE(phone.world.runner->sessionLaunchedAs(waiting->launch.key));
    EXPECT_TRUE(logged("Stopped the launch in " + folderName() +
                       ": something else was written while its question waited"));
}

} // namespace holding_tests
} // namespace corvane::test::phone
