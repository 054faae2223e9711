/*
 * Checks the parts WorkspaceFiles is built from: the tab strip, the alerts and the file panel. The
 * strip tests mostly work on plain Tabs values built by strip(), without disk or window, and
 * compare the visible order with the order of use. The alert tests compare IDs made from the kind,
 * the computer and the paths. The panel tests use a whole fixture and count its state changes, to
 * show that a call which changes nothing saves nothing.
 */
#include "FilesFixture.h"

#include "CorvaneUI/Files/FileTreeModel.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Editor = WorkspaceFiles::Editor;
using Tabs = WorkspaceFiles::Tabs;
using Alert = WorkspaceFiles::Alert;

// Builds a tab without touching the disk: the key is the path as given, with no links resolved,
// and an empty machine means this computer. Each call makes a new ID, so two tabs of one path are
// still different tabs.
Editor fileTab(const QString& path) {
    return Editor{.id = QUuid::createUuid(),
                  .location = {std::nullopt, path},
                  .url = QUrl::fromLocalFile(path),
                  .fileKey = {std::nullopt, path}};
}

// The diff target is always a.txt in /p, whatever `path` says, so callers pass /p/a.txt to keep
// the two in line. The file key stays that of the plain file tab.
Editor diffTab(const QString& path, GitDiffSide side) {
    Editor tab = fileTab(path);
    tab.diffTarget = GitDiffTarget{{std::nullopt, QStringLiteral("/p")}, QStringLiteral("a.txt"), side};
    return tab;
}

// Each tab is selected as it is added, so the last one is in front and `used` is the reverse of
// the strip: strip({a, b}) gives b, a.
Tabs strip(const QList<Editor>& editors) {
    Tabs tabs;
    for (const auto& editor : editors) {
        tabs.files.append(editor);
        tabs.select(editor.id);
    }
    return tabs;
}

QStringList order(const Tabs& tabs) {
    QStringList names;
    for (const auto& tab : tabs.files)
        names.append(tab.title());
    return names;
}

TEST(WorkspaceFilesTabs, SelectingReplacingAndRemovingKeepTheUseOrder) {
    const Editor a = fileTab("/p/A"), b = fileTab("/p/B");
    Tabs tabs = strip({a, b});
    tabs.select(a.id);
    // Selecting the front tab again must not list it twice: `used` goes from b, a to a, b and
    // stays there.
    tabs.select(a.id);
    EXPECT_EQ(tabs.used, (QList<QUuid>{a.id, b.id}));

    // An unknown id changes nothing.
    const Tabs before = tabs;
    tabs.replace(QUuid::createUuid(), fileTab("/p/C"));
    EXPECT_EQ(tabs, before);

    // A replaced tab takes its place in the strip, in the use order and in front.
    const Editor c = fileTab("/p/C");
    // The new tab has an ID of its own, so the ID has to be swapped in `used` and `selected` too.
    // A stale one there would point to no tab.
    tabs.replace(a.id, c);
    EXPECT_EQ(order(tabs), (QStringList{"C", "B"}));
    EXPECT_EQ(tabs.used, (QList<QUuid>{c.id, b.id}));
    EXPECT_EQ(tabs.selected, c.id);

    // The last used tab goes: the selection stays and there is no front tab.
    Tabs single = strip({a});
    single.remove(a.id);
    // `selected` may name a tab that no longer exists, so whether there is a front tab has to be
    // asked of front(), which returns null here.
    EXPECT_EQ(single.selected, a.id);
    EXPECT_EQ(single.front(), nullptr);
}

TEST(WorkspaceFilesTabs, MovingTakesThePlaceOfTheOtherTab) {
    const Editor a = fileTab("/p/A"), b = fileTab("/p/B"), c = fileTab("/p/C"), d = fileTab("/p/D");
    // A moved tab takes the index of the other one. Going right it ends up behind it: A moves from
    // 0 to 2, giving B, C, A, D. Going left it ends up before it: D moves from 3 to 1, giving A,
    // D, B, C. The same tab or an unknown ID changes nothing.
    const struct {
        QUuid moved;
        QUuid onto;
        QStringList expected;
    } cases[] = {
        {a.id, c.id, {"B", "C", "A", "D"}},
        {d.id, b.id, {"A", "D", "B", "C"}},
        {a.id, a.id, {"A", "B", "C", "D"}},
        {QUuid::createUuid(), b.id, {"A", "B", "C", "D"}},
    };
    for (const auto& each : cases) {
        Tabs tabs = strip({a, b, c, d});
        tabs.move(each.moved, each.onto);
        EXPECT_EQ(order(tabs), each.expected);
    }
}

TEST(WorkspaceFilesTabs, KeysAndDiffSides) {
    Tabs tabs = strip({diffTab("/p/a.txt", GitDiffSide::unstaged), fileTab("/p/a.txt")});
    // A diff tab never answers for a file, even with the same key.
    EXPECT_EQ(tabs.indexShowing({std::nullopt, "/p/a.txt"}), 1);
    GitDiffTarget untracked{{std::nullopt, "/p"}, "a.txt", GitDiffSide::untracked};
    // Untracked and unstaged count as one side: the tab was made as unstaged and still answers for
    // an untracked target. The titles below follow the same rule. Staged is a side of its own and
    // finds nothing.
    EXPECT_EQ(tabs.indexShowingDiff(untracked), 0);
    untracked.side = GitDiffSide::staged;
    EXPECT_EQ(tabs.indexShowingDiff(untracked), std::nullopt);
    EXPECT_EQ(diffTab("/p/a.txt", GitDiffSide::untracked).title(), QStringLiteral("a.txt — Unstaged"));
    EXPECT_EQ(diffTab("/p/a.txt", GitDiffSide::staged).title(), QStringLiteral("a.txt — Staged"));
}

TEST(WorkspaceFilesTabs, OnlyAnotherComputersBufferRekeysItsTab) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.remote->put("/srv/b.txt", "b\n");
    const auto here = runTask(fixture.services.buffers().open(fixture.url("a.txt"), QUuid::createUuid()));
    const auto there = runTask(
        fixture.services.buffers().open(FileLocation{fixture.machine(), "/srv/b.txt"}, QUuid::createUuid()));
    // std::get throws if the open ended in anything but a buffer, so a failed setup can't go
    // unnoticed.
    const auto hereBuffer = std::get<std::shared_ptr<EditorBuffer>>(here);
    const auto thereBuffer = std::get<std::shared_ptr<EditorBuffer>>(there);

    // Both tabs start with a key that differs from that of the buffer they are about to get, so a
    // change of key shows.
    Editor local = fileTab("/elsewhere/a.txt");
    Editor remote = fileTab("/srv/link.txt");
    remote.location.machine = remote.fileKey.machine = fixture.machine();
    Tabs tabs = strip({local, remote});
    tabs.setContent(WorkspaceFiles::EditorContent::text(hereBuffer), local.id);
    tabs.setContent(WorkspaceFiles::EditorContent::text(thereBuffer), remote.id);
    // The local tab keeps its key although its buffer belongs to another path. The remote tab
    // takes over its buffer's key, so /srv/link.txt becomes /srv/b.txt.
    EXPECT_EQ(tabs.files[0].fileKey, (FileKey{std::nullopt, "/elsewhere/a.txt"}));
    EXPECT_EQ(tabs.files[1].fileKey, thereBuffer->id());
}

TEST(WorkspaceFilesAlerts, IdentitiesAndSubjects) {
    const FileLocation one{std::nullopt, "/p/one.txt"};
    const FileLocation two{std::nullopt, "/p/two"};
    const FileLocation third{std::nullopt, "/p/three"};
    const WorkspaceFiles::Removal removal{{one, two}, {}, std::nullopt, std::nullopt};
    const WorkspaceFiles::Removal thereRemoval{{one}, {}, MachineID::fromRaw("0123456789ab"), "studio"};
    const WorkspaceFiles::DropClash clash{{QUrl::fromLocalFile("/x/a"), QUrl::fromLocalFile("/x/b")},
                                          {std::nullopt, "/p"},
                                          true,
                                          {"a"},
                                          {},
                                          std::nullopt};
    const CorvaneError error = CorvaneError::fileNotSaved("file:///p/a", "no room");
    // An ID is the kind, the machine and the paths, joined by colons. This computer has an empty
    // machine, hence the double colon in "new::/p". Several paths are joined by NUL, which can't
    // occur in a path, so two lists never run together. Both failure kinds use only the error's
    // message: the extra "again" leaves the ID as it is.
    const struct {
        Alert alert;
        QString id;
    } cases[] = {
        {{Alert::Remove{removal}}, QStringLiteral("remove::/p/one.txt") + QChar(u'\0') + "/p/two"},
        {{Alert::Remove{thereRemoval}}, QStringLiteral("remove:0123456789ab:/p/one.txt")},
        {{Alert::ReplaceOnDrop{clash}}, QStringLiteral("drop::/p:/x/a") + QChar(u'\0') + "/x/b"},
        {{Alert::NewFile{{std::nullopt, "/p"}}}, QStringLiteral("new::/p")},
        {{Alert::NewFolder{{MachineID::fromRaw("0123456789ab"), "/srv"}}},
         QStringLiteral("folder:0123456789ab:/srv")},
        {{Alert::Failed{error}}, "failed:" + error.userMessage()},
        {{Alert::FailedOnMachine{error, "again"}}, "failed:" + error.userMessage()},
    };
    for (const auto& each : cases)
        EXPECT_EQ(each.alert.id(), each.id);
    EXPECT_EQ(thereRemoval.subject(), QStringLiteral("“one.txt”"));
    // This removal names another computer, and there the files don't go to a trash.
    EXPECT_FALSE(thereRemoval.trashes());
    // A single item is named in curly quotes, while three are only counted.
    EXPECT_EQ((WorkspaceFiles::Removal{{one, two, third}, {}, {}, {}}.subject()), QStringLiteral("3 items"));
    EXPECT_EQ(clash.subject(), QStringLiteral("“a”"));
}

TEST(WorkspaceFilesAlerts, BufferAlertsNameTheirFileKey) {
    FilesFixture fixture;
    fixture.put("a.txt");
    const auto buffer = std::get<std::shared_ptr<EditorBuffer>>(
        runTask(fixture.services.buffers().open(fixture.url("a.txt"), QUuid::createUuid())));
    // The leading colon follows the empty machine of a local file, so the first ID reads "close::"
    // and then the path. The link count and the other arguments don't enter the IDs.
    const QString key = ":" + fixture.real("a.txt");
    EXPECT_EQ((Alert{Alert::CloseUnsaved{buffer}}.id()), "close" + QString(":") + key);
    EXPECT_EQ((Alert{Alert::Overwrite{buffer, false, {}}}.id()), "overwrite:" + key);
    EXPECT_EQ((Alert{Alert::SplitHardLink{buffer, 2, false, {}}}.id()), "link:" + key);
    EXPECT_EQ((Alert{Alert::DropAccessList{buffer, false, {}}}.id()), "acl:" + key);
}

TEST(WorkspaceFilesPanel, ANewWindowsDefaults) {
    FilesFixture fixture;
    const auto& files = *fixture.files;
    EXPECT_FALSE(files.isPanelVisible());
    EXPECT_EQ(files.panelWidth(), 240);
    EXPECT_EQ(files.placement(), WorkspaceFiles::Placement::below);
    EXPECT_EQ(files.editorFraction(), 0.45);
    EXPECT_TRUE(files.tabs().isEmpty());
    EXPECT_FALSE(files.editor());
}

TEST(WorkspaceFilesPanel, WidthsAndFractionsAreClampedAndSavedOnlyWhenTheyChange) {
    FilesFixture fixture;
    auto& files = *fixture.files;
    // Only asks what would fit into a workspace 500 wide. The stored 240 stays and nothing is
    // saved, as the count of two after the two setters shows.
    EXPECT_EQ(files.panelWidthInWorkspaceOf(500), 160);
    files.setPanelWidth(600, 2000);
    EXPECT_EQ(files.panelWidth(), 480);
    files.setPanelWidth(100, 2000);
    EXPECT_EQ(files.panelWidth(), 160);
    EXPECT_EQ(fixture.stateChanges, 2);

    // Beside the terminal with a tab selected, the editor keeps its room.
    fixture.put("a.txt");
    fixture.followHere();
    fixture.openHere("a.txt");
    files.setPlacement(WorkspaceFiles::Placement::beside);
    files.setPanelWidth(300, 1000);
    // The 300 asked for is within the limits of 160 and 480, but in a workspace of 1000 the editor
    // beside the terminal leaves the panel only 240.
    EXPECT_EQ(files.panelWidth(), 240);

    files.setEditorFraction(0.05);
    EXPECT_EQ(files.editorFraction(), 0.15);
    files.setEditorFraction(0.45);
    const int saves = fixture.stateChanges;
    // A step of 0.0005 is too small to count: the old fraction stays and no save follows.
    files.setEditorFraction(0.4505);
    EXPECT_EQ(files.editorFraction(), 0.45);
    EXPECT_EQ(fixture.stateChanges, saves);

    files.setPlacement(WorkspaceFiles::Placement::beside);
    EXPECT_EQ(fixture.stateChanges, saves);
}

TEST(WorkspaceFilesPanel, ShowingTwiceCountsOnceAndHidingForgetsTheSelection) {
    FilesFixture fixture;
    auto& files = *fixture.files;
    fixture.followHere();
    int trees = 0;
    // Counts only signals that come with a tree, so the one sent when the panel is hidden wouldn't
    // add to it. Showing the panel twice must build one tree.
    QObject::connect(&files, &WorkspaceFiles::treeChanged, [&] { trees += files.tree() != nullptr; });
    files.setPanelVisible(true);
    files.setPanelVisible(true);
    EXPECT_EQ(fixture.usage, (QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::files)}));
    EXPECT_EQ(trees, 1);
    EXPECT_EQ(fixture.stateChanges, 1);
    ASSERT_TRUE(files.tree());
    EXPECT_TRUE(files.tree()->isWatching());

    files.panelSelectionChanged(fixture.url(""), {fixture.url("a"), fixture.url("b")});
    files.setPanelVisible(false);
    EXPECT_TRUE(files.panelSelectedFiles().isEmpty());
    EXPECT_FALSE(files.panelSelectionFolder());
    EXPECT_FALSE(files.tree());
    files.setPanelVisible(true);
    // The selection is gone for good and doesn't come back when the panel is shown again.
    EXPECT_TRUE(files.panelSelectedFiles().isEmpty());
}

} // namespace
} // namespace corvane::test
