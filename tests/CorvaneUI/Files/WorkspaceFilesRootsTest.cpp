/*
 * Checks how the controller changes its root folder and how the finder lists and opens files below
 * that root. A local root is followed at once, while a remote one is asked for with
 * followMachineRoot and completed by found, which must name the same location. Trees are kept for
 * folders that were left and reused on return. Finder results are paths relative to the root, and
 * opening one closes the finder, raises the reveal counter and may pass on a line to jump to.
 */
#include "FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include <QFile>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Following a root resets Go to Line and the panel's selection only if the folder really differs.
// The base path with "/" added counts as the same folder, so even the tree object stays.
TEST(WorkspaceFilesRoots, TheSameFolderWithATrailingSlashKeepsEverything) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.followHere();
    auto& files = *fixture.files;
    files.setPanelVisible(true);
    fixture.openHere("a.txt");
    files.showGoToLine();
    files.panelSelectionChanged(fixture.url(""), {fixture.url("a.txt")});
    const auto tree = files.tree();
    files.followRoot(QUrl::fromLocalFile(fixture.base + "/"));
    EXPECT_EQ(files.tree(), tree);
    EXPECT_TRUE(files.isGoToLineVisible());
    EXPECT_EQ(files.panelSelectedFiles(), QList<QUrl>{fixture.url("a.txt")});

    // Another folder resets them; following no folder clears the root.
    files.followRoot(fixture.url("sub"));
    EXPECT_FALSE(files.isGoToLineVisible());
    EXPECT_TRUE(files.panelSelectedFiles().isEmpty());
    files.followRoot(std::nullopt, QStringLiteral("No folder"));
    EXPECT_FALSE(files.rootLocation());
    EXPECT_FALSE(files.tree());
    EXPECT_EQ(files.rootProblem(), QStringLiteral("No folder"));
}

// followMachineRoot answers true as long as the root's file system is still needed, even when
// asked twice, and false once it is there.
TEST(WorkspaceFilesRoots, AnotherComputersFileSystemArrivesLate) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    auto& files = *fixture.files;
    files.setPanelVisible(true);
    const FileLocation root{fixture.machine(), "/srv"};
    EXPECT_TRUE(files.followMachineRoot(root));
    EXPECT_TRUE(files.isAskingForFileSystem());
    EXPECT_FALSE(files.tree());
    EXPECT_TRUE(files.followMachineRoot(root));

    // A path that differs by a trailing "/" is not the root asked for.
    files.found(fixture.remote, FileLocation{fixture.machine(), "/srv/"});
    EXPECT_FALSE(files.hasRootFileSystem());
    files.found(fixture.remote, root);
    EXPECT_FALSE(files.isAskingForFileSystem());
    ASSERT_TRUE(files.tree());
    const auto tree = files.tree();
    EXPECT_FALSE(files.followMachineRoot(root));
    EXPECT_EQ(files.tree(), tree);

    // Coming back to the folder reuses its tree and its file system.
    fixture.followHere();
    // The tree left behind is kept but stops watching its folder, so it costs no updates while out
    // of view.
    EXPECT_FALSE(tree->isWatching());
    EXPECT_FALSE(files.followMachineRoot(root));
    EXPECT_EQ(files.tree(), tree);
}

TEST(WorkspaceFilesRoots, AFolderReturnedToReusesItsTreeRefreshedForTheHiddenSetting) {
    FilesFixture fixture;
    fixture.put("p/a.txt");
    auto& files = *fixture.files;
    files.setPanelVisible(true);
    fixture.followHere("p");
    const auto tree = files.tree();
    ASSERT_TRUE(tree);
    // Read instead of assumed, so the test holds whichever way the setting starts.
    const bool hidden = tree->showsHidden();
    fixture.followHere("q");
    // Changed while the tree of "p" is not the current one, so only the return to "p" can bring it
    // up to date.
    fixture.services.setShowsHiddenFiles(!hidden);
    fixture.followHere("p");
    EXPECT_EQ(files.tree(), tree);
    EXPECT_EQ(tree->showsHidden(), !hidden);
}

// Each call replaces the known set and returns what was not in it: after {b}, the set {a, b}
// yields {a}, and the same set again yields nothing.
TEST(WorkspaceFilesRoots, ConnectedComputersAnswerWhatIsNew) {
    FilesFixture fixture;
    const auto a = *MachineID::fromRaw("aaaaaaaaaaaa");
    const auto b = *MachineID::fromRaw("bbbbbbbbbbbb");
    fixture.files->machinesConnected({b});
    EXPECT_EQ(fixture.files->machinesConnected({a, b}), QSet<MachineID>{a});
    EXPECT_TRUE(fixture.files->machinesConnected({a, b}).isEmpty());
}

TEST(WorkspaceFilesFinder, ListsUnsavedAndRecentFilesOfTheRoot) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    fixture.remote->put("/srv/b.txt", "b\n");
    fixture.remote->put("/srv/c.txt", "c\n");
    fixture.followThere("/srv");
    auto& files = *fixture.files;
    // Opened in the order a, b, c, so tabs()[1] is b.txt. Each file is waited for, since the edit
    // below needs a loaded buffer.
    for (const char* name : {"/srv/a.txt", "/srv/b.txt", "/srv/c.txt"}) {
        files.open(FileLocation{fixture.machine(), name}, std::nullopt, false);
        fixture.settled(files.editor()->id);
    }
    QTextCursor(files.tabs()[1].buffer()->textStorage()).insertText("edit ");
    // Selecting a.txt makes the order of use a, c, b. With a.txt left out as the file in the
    // editor, c and b remain.
    files.selectTab(files.tabs()[0].id, false);
    files.showFinder();
    EXPECT_TRUE(files.isFinderVisible());
    EXPECT_EQ(files.finder().unsaved(), QStringList{"b.txt"});
    // The file in the editor is left out of the recent files.
    EXPECT_EQ(files.finder().recent(), (QStringList{"c.txt", "b.txt"}));
    ASSERT_TRUE(runUntil([&] { return !files.finder().isLoading(); }));
    files.showFinder();
    // Showing a finder that is already visible asks for the keyboard again. The first showing is
    // not counted, or this would be 2.
    EXPECT_EQ(files.finderFocusRequest(), 1);

    // A remembered line goes only with its own query.
    files.showFinder("a", TextLocation(2));
    files.showFinder("b", std::nullopt);
    // Kept as a base, so the check below counts just the one reveal caused by opening the result.
    const int reveals = files.revealRequest();
    files.openFinderResult("a.txt");
    EXPECT_FALSE(files.lineRequest());
    EXPECT_FALSE(files.isFinderVisible());
    EXPECT_EQ(files.revealRequest(), reveals + 1);
    EXPECT_EQ(files.editor()->location.path, "/srv/a.txt");
}

TEST(WorkspaceFilesFinder, AResultOpensAtItsLineAndIsRevealed) {
    FilesFixture fixture;
    fixture.put("sub/a.txt", "1\n2\n3\n");
    fixture.followHere();
    auto& files = *fixture.files;
    files.showFinder("a", TextLocation(2));
    files.openFinderResult("sub/a.txt");
    EXPECT_FALSE(files.isFinderVisible());
    EXPECT_EQ(files.revealRequest(), 1);
    ASSERT_TRUE(files.editor());
    EXPECT_EQ(files.editor()->url, fixture.url("sub/a.txt"));
    fixture.settled(files.editor()->id);
    // The line request can arrive later than the tab, so it is waited for.
    ASSERT_TRUE(runUntil([&] { return files.lineRequest().has_value(); }));
    EXPECT_EQ(files.lineRequest()->location.line(), 2);

    // The line is forgotten once used.
    files.openFinderResult("sub/a.txt");
    EXPECT_EQ(files.revealRequest(), 2);
}

TEST(WorkspaceFilesFinder, AnUnknownComputerIsItsComputer) {
    FilesFixture fixture;
    fixture.remote->scriptProjectListing(
        ProjectFileLister::Listing{{}, false, QStringLiteral("Its files can't be listed right now.")});
    fixture.followThere("/srv");
    fixture.files->showFinder();
    // The listing runs in the background, and its notice appears only once it has ended.
    ASSERT_TRUE(runUntil([&] { return fixture.files->finder().notice().has_value(); }));
    EXPECT_TRUE(fixture.files->finder().notice()->contains(QStringLiteral("its computer")))
        << fixture.files->finder().notice()->toStdString();
}

TEST(WorkspaceFilesFinder, ProjectFilesEndingInAText) {
    FilesFixture fixture;
    fixture.put("src/main.cpp");
    fixture.put("lib/util.cpp");
    fixture.followHere();
    auto& files = *fixture.files;
    files.showFinder();
    // The first lookup below is meant to meet a finished listing, so that the later one starts
    // from a result gone stale.
    ASSERT_TRUE(runUntil([&] {
        return files.finder().listedPaths({std::nullopt, fixture.base}).has_value();
    }));
    EXPECT_EQ(runTask(files.projectFilesEndingIn("main.cpp", fixture.url(""))), QStringList{"src/main.cpp"});

    // The single match went since the finder listed it: the folder is listed again.
    ASSERT_TRUE(QFile::remove(fixture.real("src/main.cpp")));
    fixture.put("app/main.cpp");
    EXPECT_EQ(runTask(files.projectFilesEndingIn("main.cpp", fixture.url(""))), QStringList{"app/main.cpp"});

    fixture.remote->put("/srv/x/util.cpp", "u\n");
    // The remote folder is not the followed root, so its file system is handed in. The answer is
    // relative to the folder given, "x/util.cpp" and not the full path.
    EXPECT_EQ(runTask(files.projectFilesEndingIn("util.cpp", FileLocation{fixture.machine(), "/srv"},
                                                 fixture.remote)),
              QStringList{"x/util.cpp"});
}

} // namespace
} // namespace corvane::test
