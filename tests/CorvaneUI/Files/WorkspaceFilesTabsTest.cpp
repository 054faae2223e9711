/*
 * Follows tabs through WorkspaceFiles from opening and restoring to closing and dropping, with
 * local files on disk and a remote computer whose reads can be held. Each test follows a folder
 * first, because tabs are kept per folder. The tabs returned by openHere() and settled() are
 * copies, so a later state has to be fetched again by ID. Buffers come from services shared by all
 * windows of a fixture; that is why several tests also check which buffers and holders are left.
 */
#include "FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QFile>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = WorkspaceFiles::EditorContent::Kind;

// Inserts at the start of the document, where a new cursor stands. The change goes through the
// buffer's own document and so makes the buffer dirty.
void typeInto(EditorBuffer& buffer, const QString& text) {
    QTextCursor cursor(buffer.textStorage());
    cursor.insertText(text);
}

TEST(WorkspaceFilesOpening, OneTabPerFileAndALineTheSecondTimeIsARequest) {
    FilesFixture fixture;
    fixture.put("a.txt", "one\ntwo\n");
    fixture.put("b.txt");
    fixture.followHere();
    const auto first = fixture.openHere("a.txt");
    EXPECT_EQ(first.content.kind(), Kind::text);
    fixture.openHere("b.txt");
    // The file is already open, so no tab is added. The line becomes a request addressed to the
    // existing tab's ID.
    fixture.files->open(fixture.url("a.txt"), TextLocation(2), true);
    EXPECT_EQ(fixture.titles(), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(fixture.files->editor()->id, first.id);
    ASSERT_TRUE(fixture.files->lineRequest());
    EXPECT_EQ(fixture.files->lineRequest()->editor, first.id);
    EXPECT_EQ(fixture.files->lineRequest()->location, TextLocation(2));
    EXPECT_TRUE(fixture.files->wantsEditorFocus());
    // Opening counts the editor once per new tab.
    EXPECT_EQ(fixture.usage.count(UsageWeek::Event::used(UsageWeek::Feature::editor)), 2);
}

TEST(WorkspaceFilesOpening, ALinkAndItsTargetShareOneTab) {
    FilesFixture fixture;
    fixture.put("target.txt");
    ASSERT_TRUE(QFile::link(fixture.real("target.txt"), fixture.real("link.txt")));
    fixture.followHere();
    fixture.openHere("target.txt");
    fixture.files->open(fixture.url("link.txt"), std::nullopt, false);
    // The link's target may only be known after open() returns, so the test waits for the strip to
    // hold one tab.
    ASSERT_TRUE(runUntil([&] { return fixture.files->tabs().size() == 1; }));
    EXPECT_EQ(fixture.titles(), QStringList{"target.txt"});
}

TEST(WorkspaceFilesOpening, AFailedTabReopensUnderANewIdInPlace) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.followHere();
    fixture.openHere("a.txt");
    const auto failed = fixture.openHere("missing.txt");
    // Brings a.txt to the front, so that the check on editor() below proves that reopening also
    // selects the tab.
    fixture.openHere("a.txt");
    ASSERT_EQ(failed.content.kind(), Kind::failed);
    fixture.put("missing.txt");
    fixture.files->open(fixture.url("missing.txt"), std::nullopt, false);
    const auto again = fixture.files->tabs()[1];
    // The new ID tells the second attempt from the failed one, while the tab keeps index 1 in the
    // strip.
    EXPECT_NE(again.id, failed.id);
    EXPECT_EQ(fixture.files->editor()->id, again.id);
    EXPECT_EQ(fixture.settled(again.id).content.kind(), Kind::text);
    EXPECT_EQ(fixture.titles(), (QStringList{"a.txt", "missing.txt"}));
}

TEST(WorkspaceFilesOpening, TabsArePerRoot) {
    FilesFixture fixture;
    fixture.put("one/a.txt");
    fixture.followHere("one");
    fixture.openHere("one/a.txt");
    fixture.followHere("two");
    EXPECT_TRUE(fixture.files->tabs().isEmpty());
    fixture.openHere("one/a.txt");
    // editors() counts the tabs of all folders, tabs() only those of the followed one. The same
    // file is open once under each folder.
    EXPECT_EQ(fixture.files->editors().size(), 2);
    fixture.followHere("one");
    EXPECT_EQ(fixture.titles(), QStringList{"a.txt"});
}

TEST(WorkspaceFilesOpening, ATabClosedDuringItsReadLeavesNoHolder) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    fixture.followThere("/srv");
    fixture.remote->holdReads(true);
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    // The tab exists, with its ID, as soon as open() returns and before its read has ended.
    const QUuid id = fixture.files->editor()->id;
    ASSERT_TRUE(runUntil([&] { return fixture.remote->waitingReads() > 0; }));
    fixture.files->closeTab(id);
    fixture.remote->holdReads(false);
    ASSERT_TRUE(runUntil([&] {
        // Both checks are needed: the closed tab must not be registered as a holder, and the
        // buffer made by the late read must not stay open without one.
        return fixture.services.buffers().holders({fixture.machine(), "/srv/a.txt"}).isEmpty() &&
               fixture.services.buffers().buffers().isEmpty();
    }));
    EXPECT_TRUE(fixture.files->editors().isEmpty());
}

TEST(WorkspaceFilesOpening, ACardWithFocusLeavesNoFocusAndDropsItsLine) {
    FilesFixture fixture;
    QByteArray binary(64, '\0');
    fixture.put("image.bin", binary);
    fixture.followHere();
    const auto tab = fixture.openHere("image.bin", TextLocation(3), true);
    EXPECT_EQ(tab.content.kind(), Kind::card);
    EXPECT_FALSE(fixture.files->wantsEditorFocus());
    EXPECT_FALSE(fixture.files->lineRequest());
}

TEST(WorkspaceFilesRestoring, OnlyTheFrontTabIsReadAndPathsOutsideTheRootStay) {
    FilesFixture fixture;
    fixture.put("p/a.txt");
    fixture.put("p/b.txt");
    fixture.put("p/c.txt");
    fixture.put("p2/x.txt");
    const QString root = fixture.real("p");
    WorkspaceFiles::SavedState state;
    // The last two paths test the folder boundary. With root ".../p", the first is ".../p2/x.txt",
    // which shares the prefix but not the folder. The other begins with ".../p/" and leaves it
    // through "..". Both are skipped, which leaves three tabs.
    state.openTabs = QHash<QString, QStringList>{
        {root, {root + "/a.txt", root + "/b.txt", root + "/c.txt", root + "2/x.txt", root + "/../p2/x.txt"}}};
    state.openFiles = QHash<QString, QString>{{root, root + "/b.txt"}};
    fixture.files->restore(state, [](const MachineID&) { return true; });
    fixture.followHere("p");
    EXPECT_EQ(fixture.titles(), (QStringList{"a.txt", "b.txt", "c.txt"}));
    const auto tabs = fixture.files->tabs();
    EXPECT_EQ(fixture.files->editor()->id, tabs[1].id);
    EXPECT_EQ(fixture.settled(tabs[1].id).content.kind(), Kind::text);
    // The tabs are fetched anew, since `tabs` was copied before the front tab was read. The other
    // two stay loading, and unread() lists them until they are selected.
    EXPECT_EQ(fixture.files->tabs()[0].content.kind(), Kind::loading);
    EXPECT_EQ(fixture.files->tabs()[2].content.kind(), Kind::loading);
    EXPECT_EQ(fixture.files->unread(), (QSet<QUuid>{tabs[0].id, tabs[2].id}));
    fixture.files->selectTab(tabs[2].id, false);
    EXPECT_EQ(fixture.settled(tabs[2].id).content.kind(), Kind::text);
}

TEST(WorkspaceFilesRestoring, ASkippedFrontMakesTheLastTabFront) {
    FilesFixture fixture;
    const QString root = fixture.real("p");
    fixture.put("p/a.txt");
    fixture.put("p/b.txt");
    WorkspaceFiles::SavedState state;
    state.openTabs = QHash<QString, QStringList>{{root, {root + "/a.txt", root + "/b.txt"}}};
    // This front file lies outside the folder and isn't in its tab list, so no tab can match it.
    // The last tab, b.txt, takes the front.
    state.openFiles = QHash<QString, QString>{{root, "/elsewhere/c.txt"}};
    fixture.files->restore(state, [](const MachineID&) { return true; });
    fixture.followHere("p");
    EXPECT_EQ(fixture.files->editor()->title(), QStringLiteral("b.txt"));
}

TEST(WorkspaceFilesClosing, CloseFollowsUseAndTheLastTabGivesTheTerminalTheKeyboard) {
    FilesFixture fixture;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        fixture.put(name);
    fixture.followHere();
    const auto a = fixture.openHere("a.txt");
    const auto b = fixture.openHere("b.txt");
    const auto c = fixture.openHere("c.txt");
    // Three selections set the use order to b, c, a, the latest first. Closing b therefore shows
    // c, and closing c shows a.
    fixture.files->selectTab(a.id, false);
    fixture.files->selectTab(c.id, false);
    fixture.files->selectTab(b.id, false);
    fixture.files->closeTab(b.id);
    EXPECT_EQ(fixture.files->editor()->id, c.id);
    EXPECT_EQ(fixture.terminalFocus, 0);
    fixture.files->closeTab(c.id);
    fixture.files->closeTab(a.id);
    EXPECT_TRUE(fixture.files->editors().isEmpty());
    // The count goes up once, for the last tab; the two closes before it leave the keyboard alone.
    EXPECT_EQ(fixture.terminalFocus, 1);
    EXPECT_TRUE(fixture.services.buffers().buffers().isEmpty());
}

TEST(WorkspaceFilesClosing, UnsavedEditsAskFirstUnlessAnotherTabHoldsThem) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.put("b.txt");
    fixture.followHere();
    const auto a = fixture.openHere("a.txt");
    const auto b = fixture.openHere("b.txt");
    typeInto(*a.buffer(), "edit ");

    // Close Other Tabs leaves the unsaved tab and is then not offered.
    EXPECT_FALSE(fixture.files->canCloseOtherTabs(b.id));
    fixture.files->closeOtherTabs(b.id);
    EXPECT_EQ(fixture.titles(), (QStringList{"a.txt", "b.txt"}));

    fixture.files->closeTab(a.id);
    ASSERT_TRUE(fixture.files->alert());
    EXPECT_TRUE(fixture.files->alert()->as<WorkspaceFiles::Alert::CloseUnsaved>());
    // The tab in question comes to the front along with the alert, although b.txt was selected
    // before.
    EXPECT_EQ(fixture.files->editor()->id, a.id);

    // Another window's tab of the same file keeps the edits: either closes at once.
    WorkspaceFiles other(fixture.services, &fixture.clock);
    fixture.wire(other);
    other.followRoot(QUrl::fromLocalFile(fixture.base));
    other.open(fixture.url("a.txt"), std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return other.buffer() != nullptr; }));
    // Compares the shared pointers: both windows edit one buffer, not two copies of the text.
    EXPECT_EQ(other.buffer(), a.buffer());
    // Clears the first alert, so that the check below can only see one raised by the second close.
    fixture.files->setAlert(std::nullopt);
    fixture.files->closeTab(a.id);
    EXPECT_FALSE(fixture.files->alert());
    EXPECT_EQ(fixture.titles(), QStringList{"b.txt"});
    EXPECT_TRUE(other.buffer()->isDirty());
    other.stop();
    // No tab holds the file any more, yet its edits are still listed among the unsaved keys.
    EXPECT_TRUE(fixture.services.buffers().unsavedKeys().contains(a.fileKey));
}

TEST(WorkspaceFilesDropping, DroppedFilesLandBeforeTheTargetAndTheLastIsSelected) {
    FilesFixture fixture;
    for (const char* name : {"A", "T", "B", "X", "Y"})
        fixture.put(name);
    QDir().mkpath(fixture.real("folder"));
    fixture.followHere();
    fixture.openHere("A");
    const auto t = fixture.openHere("T");
    fixture.openHere("B");
    // A drop that holds only a folder opens nothing and returns false.
    EXPECT_FALSE(fixture.files->dropFiles({fixture.url("folder")}, t.id));
    EXPECT_TRUE(fixture.files->dropFiles({fixture.url("X"), fixture.url("Y")}, t.id));
    // Both files go in before T and keep their order, so A, T, B becomes A, X, Y, T, B.
    EXPECT_EQ(fixture.titles(), (QStringList{"A", "X", "Y", "T", "B"}));
    EXPECT_EQ(fixture.files->editor()->title(), QStringLiteral("Y"));
    EXPECT_TRUE(fixture.files->wantsEditorFocus());

    // Another window's diff tab arrives as its file.
    QUrl dragged = fixture.url("B");
    // The fragment carries a random ID, which matches no tab of this window. B is already open as
    // a file, so its tab moves in front of T and no second one is added.
    dragged.setFragment("corvane-diff-tab=" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_TRUE(fixture.files->dropFiles({dragged}, t.id));
    EXPECT_EQ(fixture.titles(), (QStringList{"A", "X", "Y", "B", "T"}));
}

TEST(WorkspaceFilesDropping, ARootOnAnotherComputerRefusesDroppedFiles) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    fixture.put("x.txt");
    fixture.followThere("/srv");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    // The target tab is valid, so the refusal comes from the folder being on another computer than
    // the file.
    EXPECT_FALSE(fixture.files->dropFiles({fixture.url("x.txt")}, fixture.files->editor()->id));
}

} // namespace
} // namespace corvane::test
