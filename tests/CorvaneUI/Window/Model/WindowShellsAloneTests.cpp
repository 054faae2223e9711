// The shells beside a session made over the tabs and the list alone, with a runner and without one.

#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "support/MachinesWorld.h"

namespace corvane::test {
namespace {

// Builds a listed session with no execution. Folder and project are both optional, so a case can
// leave out either or both.
SessionSummary besideSession(const QString& key, std::optional<QString> folder,
                             std::optional<QString> project = std::nullopt) {
    SessionSummary::Fields fields{.key = runner::key(key), .workingDirectory = std::move(folder)};
    if (project) fields.project = ProjectRef{.path = *project};
    return runner::listed(key, std::nullopt, fields);
}

// Works with the window's parts directly, without an application model. The list is made before
// the shells that are built over it.
class WindowShellsAloneTest : public WindowPartsWithListTest {
protected:
    void SetUp() override {
        WindowPartsWithListTest::SetUp();
        makeList(world.runner.get(), &machines.model);
        shells = makeShells(world.runner.get(), &machines.model);
    }
    void TearDown() override {
        // Lets queued work finish while the shells still exist, then destroys them before the base
        // class takes down the tabs and list they were built over.
        settle();
        shells.reset();
        WindowPartsWithListTest::TearDown();
    }

    SessionShells& registry() { return world.runner->shells(); }

    // The shells are given raw pointers into the world and the machines. Declared in this order,
    // both outlive the shells even if the teardown is skipped.
    runner::RunnerWorld world;
    ModelMachines machines;
    std::unique_ptr<WindowShells> shells;
};

TEST_F(WindowShellsAloneTest, WhetherAShellMayOpen) {
    // Only this computer is put in, so `far` counts as connected and `away` does not.
    machines.put({.id = "studio", .name = "studio"});
    const MachineID away = *MachineID::fromRaw(QStringLiteral("ffeeddccbbaa"));
    const QString far = QStringLiteral("claude:a@") + runner::otherMachine().rawValue();
    auto bare = makeShells(nullptr, &machines.model);
    RunningSession live = runner::entry("claude:live");
    // Recording a live execution gives claude:live a folder to start in, although its listed
    // session has neither folder nor project.
    world.runner->record(live, live.session);
    const struct {
        const char* name;
        SessionSummary session;
        bool withRunner;
        bool can;
    } cases[] = {
        {"a folder here", besideSession("claude:a", "/gone/away"), true, true},
        {"a project only", besideSession("claude:a", std::nullopt, "/w/p"), true, true},
        {"nothing to start in", besideSession("claude:a", std::nullopt), true, false},
        {"a live execution writes it", besideSession("claude:live", std::nullopt), true, true},
        {"no runner", besideSession("claude:a", "/w"), false, false},
        {"a connected computer", besideSession(far, "/home/me"), true, true},
        {"a computer not connected", besideSession("claude:a@" + away.rawValue(), "/home/me"), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ((c.withRunner ? shells : bare)->canOpenShell(c.session), c.can) << c.name;
    // Without an argument the question is about the front session, and no tab is open here.
    EXPECT_FALSE(shells->canOpenShell()) << "no front session";
}

TEST_F(WindowShellsAloneTest, TogglingFollowsThePane) {
    const SessionSummary session = besideSession("claude:a", QStringLiteral("/work/a"));
    tabs->setOpenSession(session);
    const Execution one{.id = ExecutionID(),
                        .workingDirectory = QStringLiteral("/work/a"),
                        .launchedAt = Date(50),
                        .host = ExecutionHost::tmux("/tmp/nowhere", "x"),
                        .role = ExecutionRole::shell};
    // Adopting registers the shell as already running, so no tmux server is needed and the path in
    // its host is never used to launch one.
    runTask(registry().adopt({{one, session.key()}}));
    ASSERT_TRUE(registry().hasShells(session.key()));

    registry().setHidden(true, session.key());
    shells->toggleShells();
    EXPECT_FALSE(registry().hidden().contains(session.key())) << "a hidden pane shows";
    EXPECT_EQ(shells->shellToFocus(), one.id) << "and its front shell is asked for the keyboard";

    // Taking the keyboard clears the request. The request seen after the next toggle is therefore
    // a new one, and a shown pane without the keyboard is focused instead of hidden.
    shells->shellTookFocus(one.id);
    shells->toggleShells();
    EXPECT_EQ(shells->shellToFocus(), one.id) << "shown without the keyboard: the front shell is focused";

    // Placement starts at below, so two toggles go to beside and back.
    layout->toggleShellPlacement();
    EXPECT_EQ(layout->shellPlacement(), WindowLayout::Placement::beside);
    layout->toggleShellPlacement();
    EXPECT_EQ(layout->shellPlacement(), WindowLayout::Placement::below);
}

} // namespace
} // namespace corvane::test
