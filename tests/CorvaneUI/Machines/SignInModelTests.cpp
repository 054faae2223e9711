// The sign-in model with real programs in its terminal and a scripted master on the virtual clock.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneUI/Machines/SignInModel.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcessEnvironment>
#include <QUuid>

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using SignInKind = SignInModel::State::Kind;

namespace {

// Gone, or ended and not yet reaped.
bool signInProcessEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The second field is the program's name in parentheses, which may itself hold spaces or
    // parentheses, so the search is for the last one. The state letter stands two places on: in
    // "412 (sh) S 1" the parenthesis is at 7 and the "S" at 9.
    const qsizetype close = text.lastIndexOf(')');
    // "Z" marks a process that has ended but not been reaped. Text without a parenthesis, as from
    // a read that came too late, counts as ended as well.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Live processes whose command line holds `marker`.
int signInProcessesWith(const QByteArray& marker) {
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // /proc also lists entries that are no processes. Ended ones are skipped, so a zombie does
        // not keep a test waiting for zero.
        if (!number || signInProcessEnded(pid)) continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker)) ++count;
    }
    return count;
}

// The whole environment is handed on so that the shell finds programs such as sleep and cat on its
// PATH.
QMap<QString, QString> signInEnvironment() {
    QMap<QString, QString> values;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        values.insert(key, system.value(key));
    return values;
}

// What `masterIsUp` answers: `reply` when set, else no; with `hang`, it never answers.
struct Master {
    // Read after a hanging question is let go, so a test can set the answer while the question
    // waits.
    std::optional<bool> reply;
    bool hang = false;
    int asked = 0;
    // The hanging questions' ends: a question answers once its end goes.
    std::vector<ChannelSender<int>> waiting;
    void release() { waiting.clear(); }
};

// Two kinds of time run here. The programs start and end in real time, which waitFor() waits out;
// the model's questions and pauses run on the virtual clock, which advanceUntil() moves. Tests
// about an end therefore wait for the process first and then measure virtual time.
class SignInModelTest : public ::testing::Test {
protected:
    SignInCommand command(const QString& script) {
        // After `sh -c script`, the next argument becomes the shell's $0. The marker does nothing
        // in the script but shows in the process's command line, where signInProcessesWith() finds
        // it. The lambda holds its own share of `master`, so a question may outlive the model that
        // asked it.
        return SignInCommand{.executable = QStringLiteral("/bin/sh"),
                             .arguments = {QStringLiteral("-c"), script, marker},
                             .environment = signInEnvironment(),
                             .masterIsUp = [master = master]() -> QCoro::Task<bool> {
                                 ++master->asked;
                                 if (master->hang) {
                                     Channel<int> hanging;
                                     // The stored sender is what keeps the question open;
                                     // release() drops it, next() then finishes and the reply is
                                     // read. `hang` stays set, so a later question hangs again.
                                     master->waiting.push_back(hanging.sender());
                                     auto next = hanging.next();
                                     co_await std::move(next);
                                 }
                                 co_return master->reply.value_or(false);
                             }};
    }
    std::unique_ptr<SignInModel> made(const QString& script, SignInModel::MakeTerminal maker = {}) {
        return std::make_unique<SignInModel>(command(script), registry, clock, std::move(maker));
    }
    // Moves the virtual clock in steps of 50 ms until `done`, at most `limit` of it; the virtual time taken.
    std::chrono::nanoseconds advanceUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit = 10s) {
        // Settling after each small step lets the model's tasks run and set their next timers
        // before time moves on; one big jump would not. A condition already met takes no time, and
        // one that is always false simply passes `limit`, so 1 s is 20 steps.
        std::chrono::nanoseconds taken{0};
        settle();
        while (!done() && taken < limit) {
            clock.advance(50ms);
            taken += 50ms;
            settle();
        }
        return taken;
    }
    // A question left hanging answers, so that its task ends with the test.
    void TearDown() override {
        master->release();
        settle();
    }
    static void settle() {
        // Handling one event may post another, so a single pass could stop halfway through a
        // chain.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }
    static bool waitFor(const std::function<bool()>& done) {
        return runUntil(done, 20s);
    }

    // Unique to each test, so that counting processes does not pick up those of another test.
    const QString marker = QStringLiteral("signin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::shared_ptr<Master> master = std::make_shared<Master>();
    VirtualClock clock;
    TerminalViewRegistry registry{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock};
};

QString signInScreen(CorvaneTerminalView* view) {
    QString text;
    // The view may go while a test is polling; no view reads as an empty screen.
    if (!view) return text;
    for (const auto& line : view->visibleLines())
        text += line.text + u'\n';
    return text;
}

} // namespace

TEST_F(SignInModelTest, SshThatEndsWithNoAnswerEndsWithItsOutputKept) {
    auto model = made(QStringLiteral("sleep 0.3; echo 'no route to host'"));
    model->start();
    ASSERT_EQ(model->state().kind, SignInKind::running);
    ASSERT_TRUE(model->terminalView());
    const qint64 pid = *model->pid();
    // The virtual clock has not moved yet, so the time measured next starts after the program's
    // real end.
    ASSERT_TRUE(waitFor([&] { return signInProcessEnded(pid); }));
    const auto taken = advanceUntil([&] { return model->state().kind == SignInKind::ended; });
    EXPECT_EQ(model->state().kind, SignInKind::ended);
    // Three seconds of further questions after the end, with 200 ms to spare for the 50 ms steps
    // and the polling.
    EXPECT_LE(taken, 3s + 200ms);
    ASSERT_TRUE(model->terminalView()) << "the output went with the end";
    EXPECT_TRUE(waitFor([&] { return signInScreen(model->terminalView()).contains(u"no route to host"); }));
    // The end alone keeps the view; stop() is what lets it go.
    runTask(model->stop());
    EXPECT_FALSE(model->terminalView());
}

TEST_F(SignInModelTest, AYesSoonAfterTheEndSignsIn) {
    auto model = made(QStringLiteral("sleep 0.3"));
    model->start();
    const qint64 pid = *model->pid();
    ASSERT_TRUE(waitFor([&] { return signInProcessEnded(pid); }));
    // The last question takes a second of its three to say yes.
    master->hang = true;
    master->reply = true;
    // Questions asked before now may already have been answered no. Waiting for the count to rise
    // makes sure that a question asked with `hang` set is the one held open.
    const int asked = master->asked;
    advanceUntil([&] { return master->asked > asked; });
    advanceUntil([] { return false; }, 1s);
    EXPECT_EQ(model->state().kind, SignInKind::running);
    master->release();
    // As `hang` is still set, a new question would get no answer: the yes has to come from the one
    // just released.
    advanceUntil([&] { return model->state().kind != SignInKind::running; }, 1s);
    EXPECT_EQ(model->state().kind, SignInKind::signedIn);
    EXPECT_TRUE(waitFor([&] { return !model->terminalView(); })) << "the view outlived the sign-in";
}

TEST_F(SignInModelTest, AYesWhileSshRunsSignsInAndEndsIt) {
    auto model = made(QStringLiteral("read line"));
    model->start();
    // `read line` waits for input that never comes, so the program does not end by itself. A
    // second question shows that a no leaves the model asking.
    advanceUntil([&] { return master->asked >= 2; });
    EXPECT_GE(master->asked, 2) << "no question after a no";
    master->reply = true;
    advanceUntil([&] { return model->state().kind == SignInKind::signedIn; });
    EXPECT_EQ(model->state().kind, SignInKind::signedIn);
    EXPECT_TRUE(waitFor([&] { return !model->terminalView() && signInProcessesWith(marker.toUtf8()) == 0; }));
    EXPECT_FALSE(model->pid());
}

// The clock stands still once the question is asked: the yes is seen when it comes, not at the next poll.
TEST_F(SignInModelTest, AYesIsSeenWhenItComes) {
    master->hang = true;
    auto model = made(QStringLiteral("read line"));
    model->start();
    advanceUntil([&] { return master->asked >= 1; });
    ASSERT_EQ(model->state().kind, SignInKind::running);
    master->reply = true;
    master->release();
    // runUntil() runs the event loop without touching the virtual clock, so no poll can fall due
    // in the meantime.
    EXPECT_TRUE(runUntil([&] { return model->state().kind == SignInKind::signedIn; }, 2s));
    EXPECT_TRUE(waitFor([&] { return !model->terminalView(); })) << "the view outlived the sign-in";
}

TEST_F(SignInModelTest, AQuestionThatNeverAnswersDoesNotHideTheEnd) {
    master->hang = true;
    auto model = made(QStringLiteral("sleep 0.2"));
    model->start();
    const qint64 pid = *model->pid();
    ASSERT_TRUE(waitFor([&] { return signInProcessEnded(pid); }));
    // The question stays open until TearDown(), so the wait after the end must have a limit of its
    // own rather than last until an answer.
    const auto taken = advanceUntil([&] { return model->state().kind == SignInKind::ended; });
    EXPECT_EQ(model->state().kind, SignInKind::ended);
    EXPECT_LE(taken, 3s + 200ms);
}

TEST_F(SignInModelTest, AMissingProgramEndsAndAThrowingMakerFails) {
    SignInCommand missing = command({});
    missing.executable = QStringLiteral("/nonexistent/ssh");
    SignInModel model(missing, registry, clock);
    model.start();
    // The terminal is made; the program may already have ended by the time the watch first looks.
    ASSERT_NE(model.state().kind, SignInKind::failed);
    ASSERT_NE(model.state().kind, SignInKind::starting);
    // The program's end comes in real time, which a loaded machine makes longer than advancing the clock takes:
    // the clock goes on in step with real time until then, at most the 20 s the end may take.
    std::chrono::nanoseconds taken{0};
    // The condition itself moves the clock, 50 ms each time it is tried.
    EXPECT_TRUE(waitFor([&] {
        if (taken < 20s) {
            clock.advance(50ms);
            taken += 50ms;
        }
        settle();
        return model.state().kind == SignInKind::ended;
    })) << int(model.state().kind);
    runTask(model.stop());

    // An error thrown by the maker does not leave start(): it becomes the failed state with the
    // error's text, there is no view, and a later stop() leaves that state as it is.
    auto failing = made(QStringLiteral("true"), [](const SignInCommand&) -> std::shared_ptr<StandaloneTerminal> {
        throw PseudoTerminal::Failure(QStringLiteral("no pseudo-terminal left"));
    });
    failing->start();
    EXPECT_EQ(failing->state(), SignInModel::State::failed(QStringLiteral("no pseudo-terminal left")));
    EXPECT_FALSE(failing->terminalView());
    runTask(failing->stop());
    EXPECT_EQ(failing->state().kind, SignInKind::failed);
}

TEST_F(SignInModelTest, StartAndStopAtAnyTime) {
    auto model = made(QStringLiteral("cat"));
    // Stopping before any start changes nothing, and start() still works afterwards. The second
    // start() below must not launch another program, hence the count of one.
    runTask(model->stop());
    EXPECT_EQ(model->state().kind, SignInKind::starting);
    model->start();
    model->start();
    EXPECT_EQ(signInProcessesWith(marker.toUtf8()), 1);

    // What the person types reaches ssh's terminal and no log line.
    LogCapture log;
    const QString typed = QStringLiteral("typed-") + QUuid::createUuid().toString(QUuid::Id128);
    for (const QChar c : typed) {
        // The key code is 0, so the character travels as the event's text alone. It comes back on
        // the screen through the terminal, which shows that it arrived.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(model->terminalView(), &key);
    }
    EXPECT_TRUE(waitFor([&] { return signInScreen(model->terminalView()).contains(typed); }));
    runTask(model->stop());
    EXPECT_EQ(model->state().kind, SignInKind::running);
    EXPECT_FALSE(model->terminalView());
    EXPECT_TRUE(waitFor([&] { return signInProcessesWith(marker.toUtf8()) == 0; }));
    // Longer than the three seconds that follow a program's end, so a watch still running would
    // have moved the state by now.
    advanceUntil([] { return false; }, 5s);
    EXPECT_EQ(model->state().kind, SignInKind::running) << "a stopped sign-in moved on";
    EXPECT_TRUE(log.take().filter(typed).isEmpty());
}

// Weak pointers, so that keeping track does not itself keep a terminal alive.
TEST_F(SignInModelTest, AModelGoneWhileItsQuestionAndPauseWaitLeavesNothing) {
    // The terminals too: a model that goes ends its terminal without waiting, and the end lets it go.
    std::vector<std::weak_ptr<StandaloneTerminal>> terminals;
    const auto keepingTrack = [&](const SignInCommand& command) {
        auto terminal = SignInModel::defaultTerminal(command);
        terminals.push_back(terminal);
        return terminal;
    };
    master->hang = true;
    auto model = made(QStringLiteral("read line"), keepingTrack);
    model->start();
    advanceUntil([&] { return master->asked >= 1; });
    // This model goes with its question open; the sender in `master->waiting` holds that question
    // until TearDown().
    model.reset();
    master->hang = false;
    auto paused = made(QStringLiteral("read line"), keepingTrack);
    paused->start();
    // The count is already one from the first model, so two means the second model has asked. That
    // question is answered no at once, and the model goes 100 ms later, during its pause.
    advanceUntil([&] { return master->asked >= 2; });
    clock.advance(100ms);
    paused.reset();
    advanceUntil([] { return false; }, 5s);
    EXPECT_TRUE(waitFor([&] { return signInProcessesWith(marker.toUtf8()) == 0; }));
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(terminals.begin(), terminals.end(), [](const auto& held) { return held.expired(); });
    })) << "a terminal outlived its ended program";
}
