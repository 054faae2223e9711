// Closing a tab together with its shells, with real login shells in a private tmux server: a shell that
// ends at its hang-up lets the tab close, one that ignores the hang-up keeps it after the wait runs out.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class EndShellsTest : public TmuxRunnerWindowTest {
protected:
    void SetUp() override {
        TmuxRunnerWindowTest::SetUp();
        world.runner->start();
    }

    std::unique_ptr<AppModel> endingWindow() {
        return makeAdjusted([&](AppModel::Services& s) {
            s.runner = world.runner.get();
            s.machines = &machines.model;
        });
    }

    // An ended session with one started shell beside it, as the front tab.
    std::optional<ExecutionID> tabWithShell(AppModel& model, const SessionSummary& session) {
        open.add(session);
        model.tabs().open(session, false);
        model.windowShells().newShell();
        SessionShells& shells = world.runner->shells();
        if (!runUntil([&] { return shells.hasShells(session.key()); }, 20s)) return std::nullopt;
        return shells.shells(session.key()).first().id();
    }

    // Types the line until the shell has taken it, shown by `done`.
    void typeUntil(const ExecutionID& shell, const QByteArray& line, const std::function<bool()>& done) {
        const auto stream = world.processes->io(shell);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(runUntil(
            [&] {
                runTask(stream->send(line));
                return runUntil(done, 500ms);
            },
            20s));
    }
};

SessionSummary endingSession(const QString& key, const QString& folder) {
    SessionSummary::Fields fields{.key = runner::key(key), .workingDirectory = folder};
    fields.firstQuery = QStringLiteral("first prompt");
    return runner::listed(key, std::nullopt, fields);
}

} // namespace

TEST_F(EndShellsTest, AShellThatEndsAtItsHangUpLetsTheTabClose) {
    auto model = endingWindow();
    const SessionSummary session = endingSession("claude:ends", work.path());
    ASSERT_TRUE(tabWithShell(*model, session));
    model->actions().closeOrStop(session);
    EXPECT_FALSE(model->windowShells().closingShells()) << "nothing runs at its prompt";
    // The last shell's end takes the tab off; the close after the wait moves the front.
    ASSERT_TRUE(runUntil([&] { return !open.contains(session.key()) && !model->tabs().openSession(); }, 20s));
    EXPECT_FALSE(world.runner->shells().hasShells(session.key()));
    EXPECT_EQ(beeps, 0);
}

TEST_F(EndShellsTest, AShellIgnoringTheHangUpKeepsTheTabOnceTheWaitRunsOut) {
    auto model = endingWindow();
    const SessionSummary session = endingSession("claude:stays", work.path());
    const std::optional<ExecutionID> shell = tabWithShell(*model, session);
    ASSERT_TRUE(shell);
    const QString marker = work.filePath("trapped");
    typeUntil(*shell, "trap '' HUP; touch " + marker.toUtf8() + "\n", [&] { return QFile::exists(marker); });

    QElapsedTimer took;
    took.start();
    const bool ended = runTask(model->windowShells().endShells(session.key()), 30s);
    EXPECT_FALSE(ended);
    EXPECT_GE(took.elapsed(), std::chrono::milliseconds(WindowShells::shellEndWait).count() - 100);
    EXPECT_TRUE(world.runner->shells().hasShells(session.key()));

    runTask(model->windowShells().closeWithShellsNow(session), 30s);
    EXPECT_TRUE(open.contains(session.key())) << "the tab stays while a shell remains";
    // Tidy up: a hard stop ends it.
    typeUntil(*shell, "exit\n", [&] { return !world.runner->shells().hasShells(session.key()); });
}

} // namespace corvane::test
