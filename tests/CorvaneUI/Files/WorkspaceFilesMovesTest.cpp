/*
 * Checks what happens to open tabs, buffers and saved state when files are moved or removed. Moves
 * are made on disk first and then announced through the services' entryMoved, which is how the
 * window learns of them. Removals go through askToRemove, which may raise an alert first, or
 * through remove, which acts without asking. Results are read back from the tabs, the alert and
 * the disk, and a location without a machine means this computer. Much of the work is
 * asynchronous, so checks wait for a visible result or let pending work run.
 */
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "FilesFixture.h"

#include <QFile>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;
using Alert = WorkspaceFiles::Alert;

// Inserts at the start of the document, where a new cursor stands, and leaves the buffer dirty
// with the file on disk unchanged.
void typeInto(EditorBuffer& buffer, const QString& text) {
    QTextCursor cursor(buffer.textStorage());
    cursor.insertText(text);
}

// Moves an entry of this computer as the file panel does and tells every window.
void movedHere(FilesFixture& fixture, const QString& from, const QString& to) {
    const auto local = std::make_shared<LocalProjectFileSystem>(fixture.services.fileSystems().local);
    // Waits for the move to finish on disk before it is announced, so a tab that reads again finds
    // the file at its new path.
    const FileMove move = runTask(local->moveEntry(fixture.real(from), fixture.real(to)));
    fixture.services.entryMoved(move, {std::nullopt, fixture.real(from)}, {std::nullopt, fixture.real(to)},
                                local);
}

QString inTrash(const FilesFixture& fixture, const QString& name) {
    return fixture.home.path() + "/data/Trash/files/" + name;
}

TEST(WorkspaceFilesMoves, RenamingAFolderKeepsItsTabsAndEdits) {
    FilesFixture fixture;
    fixture.put("dir/a.txt");
    fixture.put("dir/b.md", "# b\n");
    fixture.put("plain.txt");
    fixture.followHere();
    const auto a = fixture.openHere("dir/a.txt");
    typeInto(*a.buffer(), "mine ");
    const auto b = fixture.openHere("dir/b.md");
    // Acts on the current tab, which is dir/b.md, so that the later change of extension has a
    // preview to end.
    fixture.files->togglePreview();
    ASSERT_TRUE(fixture.files->showsPreview());
    const auto plain = fixture.openHere("plain.txt");
    const int saves = fixture.stateChanges;

    // The folder's rename must reach the tabs of files inside it. The second move starts from the
    // path the first one produced, so it finds its tab only if that one was applied.
    movedHere(fixture, "dir", "renamed");
    movedHere(fixture, "renamed/b.md", "renamed/b.txt");
    const auto tabs = fixture.files->tabs();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0].id, a.id);
    EXPECT_EQ(tabs[0].location.path, fixture.real("renamed/a.txt"));
    EXPECT_EQ(tabs[0].url, fixture.url("renamed/a.txt"));
    // It must be the same buffer and not a fresh reading of the file, or the typed text would be
    // lost.
    EXPECT_EQ(tabs[0].buffer(), a.buffer());
    EXPECT_TRUE(tabs[0].buffer()->isDirty());
    EXPECT_EQ(tabs[0].fileKey, a.buffer()->id());
    EXPECT_EQ(tabs[1].id, b.id);
    EXPECT_EQ(tabs[1].location.path, fixture.real("renamed/b.txt"));
    // Named b.txt now, the file is no longer Markdown and has nothing to preview.
    EXPECT_FALSE(tabs[1].showsPreview);
    // Compares the whole tab, so no field of a file outside the folder may change.
    EXPECT_EQ(tabs[2], plain);
    EXPECT_GT(fixture.stateChanges, saves);
}

TEST(WorkspaceFilesMoves, FailedTabsReadAgainAndOthersStay) {
    FilesFixture fixture;
    fixture.followHere();
    fixture.files->open(fixture.url("missing.txt"), std::nullopt, false);
    const auto failed = fixture.settled(fixture.files->editor()->id);
    ASSERT_TRUE(failed.hasFailed());
    fixture.files->openDiff(GitDiffTarget{{std::nullopt, fixture.base}, "d.txt", GitDiffSide::unstaged},
                            false);
    const auto diff = *fixture.files->editor();
    // The same path on another computer.
    fixture.put("there.txt");
    fixture.remote->put(fixture.real("there.txt"), "x\n");

    // The files appear only after the tabs were opened, so the first tab still shows its failure
    // when the move arrives.
    fixture.put("missing.txt");
    fixture.put("d.txt");
    movedHere(fixture, "missing.txt", "found.txt");
    movedHere(fixture, "d.txt", "e.txt");
    // A diff tab keeps its location although d.txt became e.txt.
    EXPECT_EQ(fixture.files->tabs()[1].location, diff.location);
    // The tab is read again under its old id, unlike after a reconnection, where a failed tab is
    // replaced by one with a new id.
    const auto reread = fixture.settled(failed.id);
    EXPECT_EQ(reread.location.path, fixture.real("found.txt"));
    EXPECT_EQ(reread.content.kind(), WorkspaceFiles::EditorContent::Kind::text);

    // Another computer's move leaves this computer's tabs alone.
    const FileMove there{fixture.real("found.txt"), fixture.real("gone.txt")};
    // Only the announcement is made and no file is moved. Its path equals that of the open tab, so
    // the machine alone tells them apart.
    fixture.services.entryMoved(there, {fixture.machine(), there.from}, {fixture.machine(), there.to},
                                fixture.remote);
    EXPECT_EQ(fixture.files->tabs()[0].location.path, fixture.real("found.txt"));
}

TEST(WorkspaceFilesMoves, SavedTabsOfAFolderNotShownFollowQuietly) {
    FilesFixture fixture;
    fixture.put("p/a.txt");
    fixture.put("q/b.txt");
    WorkspaceFiles::SavedState state;
    state.openTabs = QHash<QString, QStringList>{{fixture.real("p"), {fixture.real("p/a.txt")}}};
    state.openFiles = QHash<QString, QString>{{fixture.real("p"), fixture.real("p/a.txt")}};
    fixture.files->restore(state, [](const MachineID&) { return true; });
    fixture.followHere("q");
    // Counted after following, so that a change made by following itself is not taken for one made
    // by the move.
    const int saves = fixture.stateChanges;
    movedHere(fixture, "p/a.txt", "p/c.txt");
    EXPECT_EQ(fixture.stateChanges, saves);
    // The list stays filed under folder p while the path inside it changes from p/a.txt to
    // p/c.txt.
    EXPECT_EQ(fixture.files->savedState().openTabs->value(fixture.real("p")),
              QStringList{fixture.real("p/c.txt")});
}

TEST(WorkspaceFilesMoves, SharedPiecesOfTheOperations) {
    const MachineID there = *MachineID::fromRaw("0123456789ab");
    const FileLocation a{std::nullopt, "/a"}, ab{std::nullopt, "/a/b"}, c{std::nullopt, "/c"},
        aThere{there, "/a/b"}, aSlash{std::nullopt, "/a/"};
    // /a/b goes away because removing or moving /a already takes it along; /c lies in neither and
    // stays.
    EXPECT_EQ(WorkspaceFiles::outermost({a, ab, c}), (QList<FileLocation>{a, c}));
    // The same path on another computer is not inside this computer's /a.
    EXPECT_EQ(WorkspaceFiles::outermost({a, aThere}), (QList<FileLocation>{a, aThere}));
    // A trailing slash does not put a folder inside itself, so both spellings are kept.
    EXPECT_EQ(WorkspaceFiles::outermost({a, aSlash}), (QList<FileLocation>{a, aSlash}));

    EXPECT_EQ(WorkspaceFiles::before({}, "deleted"), QString());
    // One earlier name is quoted, two or more become a count, and none gives an empty string. The
    // leading full stop lets the result be appended to an error text.
    EXPECT_EQ(WorkspaceFiles::before({"x.txt"}, "deleted"),
              QStringLiteral(". \u201cx.txt\u201d was deleted before it"));
    EXPECT_EQ(WorkspaceFiles::before({"x", "y"}, "moved"), QStringLiteral(". 2 items were moved before it"));

    WorkspaceFiles::Removal removal{{a, ab, c}, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(removal.subject(), QStringLiteral("3 items"));
    removal.entries = {ab};
    // A single entry is named by the last part of its path, so /a/b gives b.
    EXPECT_EQ(removal.subject(), QStringLiteral("\u201cb\u201d"));

    EXPECT_EQ(WorkspaceFiles::wentToTrash("a.txt", {FileRemoval::Kind::trashed, "/a.txt"}),
              QStringLiteral("; the \u201ca.txt\u201d that was there is in the Trash"));
    EXPECT_EQ(WorkspaceFiles::wentToTrash("a.txt", {FileRemoval::Kind::deleted, "/a.txt"}),
              QStringLiteral("; the \u201ca.txt\u201d that was there was deleted"));
}

TEST(WorkspaceFilesRemoval, ThisComputersSavedFilesGoToTheTrashAtOnce) {
    FilesFixture fixture;
    fixture.put("dir/inside.txt");
    fixture.put("other.txt");
    fixture.followHere();
    const auto inside = fixture.openHere("dir/inside.txt");
    // inside.txt is listed along with its own folder. Once the folder has gone it could not be
    // found, so it must not be removed separately.
    fixture.files->askToRemove({{std::nullopt, fixture.real("dir")},
                                {std::nullopt, fixture.real("dir/inside.txt")},
                                {std::nullopt, fixture.real("other.txt")}});
    // other.txt is the last entry, so its disappearance shows that the folder before it has been
    // dealt with.
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(fixture.real("other.txt")); }));
    EXPECT_FALSE(fixture.files->alert());
    // Found below dir in the Trash, the file went with its folder in one piece.
    EXPECT_TRUE(QFile::exists(inTrash(fixture, "dir/inside.txt")));
    EXPECT_TRUE(QFile::exists(inTrash(fixture, "other.txt")));
    EXPECT_TRUE(QFile::exists(fixture.home.path() + "/data/Trash/info/dir.trashinfo"));
    EXPECT_TRUE(fixture.files->tabs().isEmpty());
    EXPECT_FALSE(fixture.services.buffers().buffers().contains(inside.fileKey));
}

TEST(WorkspaceFilesRemoval, UnsavedEditsOrAnotherComputerAsk) {
    FilesFixture fixture;
    fixture.put("file10.txt");
    fixture.put("file2.txt");
    fixture.followHere();
    typeInto(*fixture.openHere("file10.txt").buffer(), "x");
    typeInto(*fixture.openHere("file2.txt").buffer(), "x");
    fixture.files->askToRemove(
        {{std::nullopt, fixture.real("file10.txt")}, {std::nullopt, fixture.real("file2.txt")}});
    ASSERT_TRUE(runUntil([&] { return fixture.files->alert().has_value(); }));
    const auto* asked = fixture.files->alert()->as<Alert::Remove>();
    ASSERT_TRUE(asked);
    // Numbers in names compare by value, so file2 comes before file10 although it was opened and
    // listed second.
    EXPECT_EQ(asked->removal.unsaved, (QStringList{"file2.txt", "file10.txt"}));
    EXPECT_TRUE(asked->removal.trashes());
    EXPECT_TRUE(QFile::exists(fixture.real("file2.txt")));

    // Cleared so that the next wait cannot end on the old alert.
    fixture.files->setAlert(std::nullopt);
    fixture.remote->put("/srv/x.txt", "x\n");
    fixture.files->askToRemove({{fixture.machine(), "/srv/x.txt"}});
    ASSERT_TRUE(runUntil([&] { return fixture.files->alert().has_value(); }));
    asked = fixture.files->alert()->as<Alert::Remove>();
    ASSERT_TRUE(asked);
    // Nothing in this test gives the machine a name, so the question uses a general wording.
    EXPECT_EQ(asked->removal.machineName, QStringLiteral("its computer"));

    // A mixed selection does nothing.
    fixture.files->setAlert(std::nullopt);
    fixture.files->askToRemove(
        {{fixture.machine(), "/srv/x.txt"}, {std::nullopt, fixture.real("file2.txt")}});
    // Gives a wrongly raised alert time to appear before its absence is checked.
    letWorkRun();
    EXPECT_FALSE(fixture.files->alert());
}

TEST(WorkspaceFilesRemoval, TheFirstFailureEndsItNamingWhatWentBefore) {
    FilesFixture fixture;
    fixture.put("one.txt");
    fixture.put("three.txt");
    // two.txt was not created. So one.txt goes to the Trash, two.txt fails, and three.txt is not
    // tried.
    runTask(fixture.files->remove({{std::nullopt, fixture.real("one.txt")},
                                   {std::nullopt, fixture.real("two.txt")},
                                   {std::nullopt, fixture.real("three.txt")}}));
    EXPECT_FALSE(QFile::exists(fixture.real("one.txt")));
    EXPECT_TRUE(QFile::exists(fixture.real("three.txt")));
    ASSERT_TRUE(fixture.files->alert());
    const auto* failed = fixture.files->alert()->as<Alert::Failed>();
    ASSERT_TRUE(failed);
    // Only the ending is compared, since the text before it describes the failure itself.
    EXPECT_TRUE(failed->error.underlying()->endsWith(
        QStringLiteral(". \u201cone.txt\u201d was moved to the Trash before it")))
        << failed->error.underlying()->toStdString();
}

TEST(WorkspaceFilesRemoval, ProtectedDataIsRefusedBeforeTheFileSystem) {
    TemporaryHome home;
    QTemporaryDir folder;
    // Symbolic links in the temporary path are resolved, so the protected root is given in its
    // real form.
    const QString base = QDir(folder.path()).canonicalPath();
    const QString agent = base + "/agent";
    writeFile(agent + "/data.json", "{}\n");
    writeFile(base + "/link/keep.txt", "x\n");
    FileServices services(FileSystems(LocalProjectFileSystem({.protectedRoots = {agent}})), nullptr);
    WorkspaceFiles files(services);
    // Covers the protected folder, a file in it, the folder that holds it, and the home folder.
    for (const QString& path : {agent, agent + "/data.json", base, QDir::homePath()}) {
        // Without this, an alert from the previous path could pass for a refusal of this one.
        files.setAlert(std::nullopt);
        runTask(files.remove({{std::nullopt, path}}));
        ASSERT_TRUE(files.alert()) << path.toStdString();
        const auto* failed = files.alert()->as<Alert::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_TRUE(failed->error.underlying()->startsWith(
            QStringLiteral("it is, or holds, data Corvane never changes")));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

TEST(WorkspaceFilesRemoval, AControllerGoneWhileARemovalWaitsTouchesNothing) {
    FilesFixture fixture;
    *fixture.slowLookups = true;
    fixture.remote->put("/srv/one.txt", "1\n");
    fixture.put("here.txt");
    auto removing = fixture.files->remove({{fixture.machine(), "/srv/one.txt"}});
    fixture.files->askToRemove({{std::nullopt, fixture.real("here.txt")}});
    // Both the removal and the question are still pending on slow lookups when their controller is
    // destroyed.
    fixture.files.reset();
    letWorkRun();
    // The remote file still has its contents, so the pending removal did not go on without its
    // controller.
    EXPECT_TRUE(fixture.remote->contents("/srv/one.txt"));
}

} // namespace
} // namespace corvane
