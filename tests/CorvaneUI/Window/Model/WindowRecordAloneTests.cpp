// The window's saved record and the runner's sessions in the window, made over every part below them with a
// real runner, without the window model: the record takes each part's slice and hands it back, and what the
// runner holds becomes tabs once the record has restored.

#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/FilesFixture.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowPartsRunnerSupport.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowState.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Builds the save and restore machinery of one primary window on top of the base fixture, then
// drives it through the store, the clock and the runner's callbacks. A saved row goes from the
// store through the record into the layout, and later changes go back the same way after the save
// delay. Sessions held by the runner reach the shared open list through the running-sessions part,
// which is handed the record as well. Both tests depend on the order: the first checks what holds
// before and after the restore, the second wires the runner and restores before it adds sessions.
class WindowRecordAloneTest : public WindowActionPartsTest {
protected:
    void SetUp() override {
        WindowActionPartsTest::SetUp();
        // The base set-up must run first, since the pointers dereferenced from here on are filled
        // there. Each part is then made after those it is given: git before files, edits and files
        // before the record, record and preview before the running sessions.
        edits = makeEdits(*threads, *shells, disk.services, world.runner.get());
        git = std::make_unique<WindowGit>(WindowGit::Services{
            .clock = *clock, .windowID = WindowID::primary(), .visibility = visibility, .tabs = *tabs});
        files = std::make_unique<WindowFiles>(WindowFiles::Services{.clock = *clock,
                                                                    .windowID = WindowID::primary(),
                                                                    .openSessions = open,
                                                                    .visibility = visibility,
                                                                    .layout = *layout,
                                                                    .git = *git,
                                                                    .fileServices = &disk.services,
                                                                    .tabs = *tabs});
        // The filter callbacks do nothing, so no filter state enters a saved row or is applied
        // from one.
        record = std::make_unique<WindowRecord>(WindowRecord::Services{
            .windowID = WindowID::primary(),
            .store = *store,
            .clock = *clock,
            .openSessions = open,
            .browser = *browser,
            .layout = *layout,
            .list = *list,
            .tabs = *tabs,
            .threads = *threads,
            .shells = *shells,
            .edits = *edits,
            .files = *files,
            .runner = world.runner.get(),
            .filter = {.save = [](WindowState&) {}, .apply = [](const WindowState&) {}}});
        // Passes the restored flag on to the list and the thread follower. The record is also the
        // context object, so the connection ends with it.
        QObject::connect(record.get(), &WindowRecord::hasRestoredChanged, record.get(), [this] {
            list->setRestored(record->hasRestored());
            threads->setRestored(record->hasRestored());
        });
        preview = makePreview();
        running = std::make_unique<RunningSessions>(RunningSessions::Services{
            .windowID = WindowID::primary(),
            .openSessions = open,
            .browser = *browser,
            .welcome = welcome,
            .visibility = visibility,
            .tabs = *tabs,
            .threads = *threads,
            .shells = *shells,
            .record = *record,
            .preview = *preview,
            .runner = world.runner.get(),
            .windows = [] { return std::optional<QList<RunningSessions*>>(); },
            .isWindowVisible = [] { return true; },
        });
        QObject::connect(threads.get(), &ThreadFollower::runningSessionsAsked, running.get(),
                         &RunningSessions::listRunningSessions);
    }
    void TearDown() override {
        // Pending work finishes while the parts still exist; they then go in reverse order of
        // creation, before the base fixture takes down what they were built from.
        settle();
        running.reset();
        preview.reset();
        record.reset();
        files.reset();
        git.reset();
        edits.reset();
        WindowActionPartsTest::TearDown();
    }

    // Reads the row from the store itself, not from the record, so a check sees what was really
    // written. The result is empty when there is no row.
    std::optional<QByteArray> savedRow() {
        return runTask(store->uiState(QString(WindowRecord::windowStateKey)));
    }
    // Lets the save delay pass and the write that follows reach the store.
    void passSaveDelay() {
        clock->advance(WindowRecord::saveDelay);
        settle();
    }

    FilesFixture disk;
    WindowVisibility visibility;
    std::unique_ptr<SessionEdits> edits;
    std::unique_ptr<WindowGit> git;
    std::unique_ptr<WindowFiles> files;
    std::unique_ptr<WindowRecord> record;
    std::unique_ptr<WindowPreview> preview;
    std::unique_ptr<RunningSessions> running;
};

} // namespace

TEST_F(WindowRecordAloneTest, NothingIsSavedBeforeTheRestoreWhichHandsEachPartItsSlice) {
    WindowState saved;
    saved.sidebarWidth = 300;
    saved.shells = ShellLayout{.placement = PanePlacement::beside, .fraction = 0.3};
    runTask(store->setUIState(encode(saved), QString(WindowRecord::windowStateKey)));

    // Changed before the restore for two checks: it must not cause a write over the seeded row,
    // and it must outlast the restore.
    layout->setOverviewCardSize(WindowLayout::OverviewCardSize::large);
    EXPECT_TRUE(record->saveHeldOff());
    passSaveDelay();
    EXPECT_EQ(savedRow(), encode(saved)) << "the saved row is left as it was";

    runTask(record->restore());
    EXPECT_TRUE(record->hasRestored());
    EXPECT_TRUE(list->hasRestored());
    EXPECT_EQ(layout->sidebarWidth(), 300);
    EXPECT_EQ(layout->shellPlacement(), PanePlacement::beside);
    EXPECT_EQ(layout->shellFraction(), 0.3);
    EXPECT_EQ(layout->overviewCardSize(), WindowLayout::OverviewCardSize::large)
        << "the person's change is kept";

    // Now that the restore is done, an ordinary change must reach the store.
    layout->setShellPlacement(PanePlacement::below);
    passSaveDelay();
    ASSERT_TRUE(runUntil([&] {
        const std::optional<QByteArray> row = savedRow();
        return row && decodeWindowState(*row).shells->placement == PanePlacement::below;
    }));
    // The width of 300 is still in the row though only the placement changed, so a save writes the
    // other parts' values too.
    EXPECT_EQ(decodeWindowState(*savedRow()).sidebarWidth, 300);
}

TEST_F(WindowRecordAloneTest, RecordedAndLiveSessionsBecomeTabsUnlessATabStandsForThem) {
    // Wired before any session is put, so that the first one reaches the open list through the
    // runner's callback.
    running->wireRunner();
    runTask(record->restore());
    world.put(runner::entry(QStringLiteral("claude:recorded")));
    EXPECT_EQ(keysOf(open.sessions()), QStringList{"claude:recorded"});
    EXPECT_TRUE(welcome.hasFinished());

    // Entries taken in without the recording slot, then listed in one change: neither the one hung up nor
    // the one that ended.
    auto onRecorded = std::exchange(world.runner->onRecorded, nullptr);
    world.put(runner::entry(QStringLiteral("claude:two"), 200));
    const RunningSession hangingUp = runner::entry(QStringLiteral("claude:hanging"), 300);
    world.put(hangingUp);
    // This entry has already exited when the runner takes it in, whereas the hanging one goes in
    // live and is stopped afterwards.
    RunningSession ended = runner::entry(QStringLiteral("claude:ended"), 50);
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    runTask(world.runner->stop(hangingUp.session, StopMode::hangUp));
    world.runner->onRecorded = onRecorded;
    int changes = 0;
    // The variable keeps the previous handler, which does not run while the counter stands in for
    // it.
    const auto counting = std::exchange(open.onChange, [&] { ++changes; });
    // Called by hand to trigger the listing. Of the four sessions put, one already has a tab, one
    // is hanging up and one has ended, so just "claude:two" is added, in a single change.
    world.runner->onWritingChanged();
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:recorded", "claude:two"}));
    EXPECT_EQ(changes, 1);
    world.runner->onWritingChanged();
    EXPECT_EQ(changes, 1) << "nothing unlisted leaves the list untouched";
    // The counter refers to a local variable, so it must be replaced before the test returns and
    // teardown runs.
    open.onChange = counting;
}
