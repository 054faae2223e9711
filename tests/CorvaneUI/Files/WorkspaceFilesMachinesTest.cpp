/*
 * Checks how a window's file tabs react when a remote computer is removed, reconnects, or has a
 * folder moved. The tests edit a machine row or the remote file system, let queued work run, and
 * compare the tabs before and after. Tab ids carry much of the proof: a kept id means the tab was
 * left alone, a new one that it was read again. Tests that depend on the machines model attach the
 * window to it with followMachines.
 */
#include "FilesFixture.h"
#include "support/MachinesWorld.h"

#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;
using ContentKind = WorkspaceFiles::EditorContent::Kind;

// The destructor calls stop() on fixture.files, so a test that resets the controller has to put
// another in its place. The row starts switched off, which makes the first connect() a real change
// of state.
class WorkspaceFilesMachines : public ::testing::Test {
protected:
    WorkspaceFilesMachines() {
        fixture.remote->put("/srv/p/a.txt", "a\n");
        fixture.remote->put("/srv/p/b.txt", "b\n");
        fixture.remote->put("/srv/q/c.txt", "c\n");
        machines.put({.id = "studio", .name = "studio", .state = MachineState::off()});
    }
    ~WorkspaceFilesMachines() override { fixture.files->stop(); }

    // Sets state and date in a single edit. Repeating a date stands for the same connection,
    // unless a disconnected state was seen in between.
    void connect(double since) {
        machines.edit("studio", [&](MachineRow& row) {
            row.state = MachineState::connected();
            row.connectedAt = Date(since);
        });
    }
    WorkspaceFiles::Editor openThere(const QString& path) {
        fixture.files->open(FileLocation{fixture.machine(), path}, std::nullopt, false);
        return fixture.settled(fixture.files->editor()->id);
    }

    // Declared before the fixture so that it is destroyed after it: the window's files follow this
    // model.
    ModelMachines machines;
    // Its other computer is the machines row "studio".
    FilesFixture fixture{{.machine = machineOf(QStringLiteral("studio"))}};
};

TEST_F(WorkspaceFilesMachines, ARemovedComputerLeavesTheWindow) {
    fixture.files->followMachines(machines.model);
    fixture.files->setPanelVisible(true);
    fixture.followThere("/srv/p");
    openThere("/srv/p/a.txt");
    openThere("/srv/p/b.txt");
    fixture.followThere("/srv/q");
    const auto c = openThere("/srv/q/c.txt");
    fixture.files->compare(c.buffer());
    // Following /srv/q keeps the tree of /srv/p, so the removal has two trees to clear and not
    // just the one shown.
    ASSERT_EQ(fixture.files->trees().size(), 2);
    ASSERT_TRUE(fixture.files->savedState().remoteRoots);
    const int saves = fixture.stateChanges;

    machines.removeMachine(fixture.machine());
    EXPECT_TRUE(fixture.files->editors().isEmpty());
    EXPECT_TRUE(fixture.files->trees().isEmpty());
    EXPECT_FALSE(fixture.files->tree());
    EXPECT_FALSE(fixture.files->comparing());
    EXPECT_GT(fixture.stateChanges, saves);
    const auto remote = fixture.files->savedState().remoteRoots;
    EXPECT_TRUE(!remote || remote->isEmpty());
    // Buffers belong to the services and not to the window, so closing the tabs must release them
    // there too.
    EXPECT_TRUE(fixture.services.buffers().buffers().isEmpty());

    // The destructor stops the files a second time, so stop() has to bear being called twice.
    fixture.files->stop();
    EXPECT_EQ(machines.model.removalFollowerCount(), 0);
}

TEST_F(WorkspaceFilesMachines, AReconnectionReadsTheFailedTabsAgain) {
    fixture.files->followMachines(machines.model);
    fixture.followThere("/srv/p");
    const auto text = openThere("/srv/p/b.txt");
    fixture.remote->setAway(ProjectFileError::machineNotConnected(fixture.machine()));
    const auto failed = openThere("/srv/p/a.txt");
    ASSERT_TRUE(failed.hasFailed());
    // Cleared before connecting, or the new reading would fail as the first one did.
    fixture.remote->setAway(std::nullopt);

    connect(100);
    ASSERT_TRUE(runUntil([&] { return !fixture.files->tabs()[1].hasFailed(); }));
    const auto tabs = fixture.files->tabs();
    EXPECT_EQ(tabs[0].id, text.id);
    EXPECT_NE(tabs[1].id, failed.id);
    // The replacement tab no longer counts as failed while it is still loading, so its content is
    // checked only once it has settled.
    const auto reread = fixture.settled(tabs[1].id);
    EXPECT_EQ(reread.content.kind(), ContentKind::text);
    EXPECT_EQ(reread.location, failed.location);
}

TEST_F(WorkspaceFilesMachines, TheSameConnectionIsNotReadTwice) {
    connect(100);
    fixture.followThere("/srv/p");
    fixture.remote->setAway(ProjectFileError::machineNotConnected(fixture.machine()));
    const auto failed = openThere("/srv/p/a.txt");
    fixture.remote->setAway(std::nullopt);
    // Connected when the window starts following.
    fixture.files->followMachines(machines.model);
    // Changes that leave the connection as it was.
    for (int i = 0; i < 10; ++i) {
        machines.edit("studio", [i](MachineRow& row) { row.home = QStringLiteral("/home/%1").arg(i); });
        letWorkRun();
    }
    EXPECT_EQ(fixture.files->tabs()[0].id, failed.id);

    // Seen disconnected, then connected with the same date: a new connection all the same.
    machines.setState("studio", MachineState::connecting());
    // Lets the disconnected state be noticed before the next edit. The date is 100 again, so
    // nothing else would mark a new connection.
    letWorkRun();
    connect(100);
    ASSERT_TRUE(runUntil([&] { return fixture.files->tabs()[0].id != failed.id; }));
}

TEST_F(WorkspaceFilesMachines, AControllerGoneBeforeItsLookTouchesNothing) {
    fixture.files->followMachines(machines.model);
    connect(5);
    // Destroyed before any queued work has run, so a look that connect() caused would find its
    // controller gone.
    fixture.files.reset();
    letWorkRun();
    EXPECT_EQ(machines.model.removalFollowerCount(), 0);
    EXPECT_EQ(machines.model.listeners(), 0);
    fixture.files = std::make_unique<WorkspaceFiles>(fixture.services, &fixture.clock);
}

TEST_F(WorkspaceFilesMachines, ASaveAskedForDuringAMoveWaitsAndWritesWhereTheFileWent) {
    fixture.remote->put("/srv/r/kept.txt", "r\n");
    fixture.followThere("/srv/p");
    const auto a = openThere("/srv/p/a.txt");
    ASSERT_TRUE(a.buffer());
    // A new cursor stands at the start of the document, so "a" becomes "mine a".
    QTextCursor(a.buffer()->textStorage()).insertText(QStringLiteral("mine "));

    // The move has copied the folder and not yet removed it, as one to another volume does for a while.
    fixture.remote->holdMoves(true);
    auto moving = fixture.files->move({FileLocation{fixture.machine(), "/srv/p"}},
                                      FileLocation{fixture.machine(), "/srv/r"});
    ASSERT_TRUE(runUntil([&] { return fixture.remote->waitingMoves() == 1; }));
    // Asked for while the move is held, when the buffer still names the old path.
    auto saving = a.buffer()->save();
    // A save that wrote the old place now would be removed with it.
    runUntil([&] { return saving.isReady(); }, std::chrono::milliseconds(500));
    EXPECT_EQ(fixture.remote->contents("/srv/p/a.txt"), QByteArray("a\n"));
    fixture.remote->holdMoves(false);
    ASSERT_TRUE(runUntil([&] { return moving.isReady() && saving.isReady(); }));

    EXPECT_EQ(fixture.remote->contents("/srv/r/p/a.txt"), QByteArray("mine a\n"));
    // A late write to the old path would have created the file anew after the move removed it.
    EXPECT_FALSE(fixture.remote->contents("/srv/p/a.txt"));
    EXPECT_FALSE(a.buffer()->isDirty());
    EXPECT_EQ(a.buffer()->location().path, "/srv/r/p/a.txt");
}

} // namespace
} // namespace corvane
