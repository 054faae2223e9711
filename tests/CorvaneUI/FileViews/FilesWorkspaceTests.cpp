/*
 * Drives the split, the files panel, the alerts and the finder as real Qt widgets over one files
 * controller, and compares their geometry and the controller's state with fixed numbers. Input
 * arrives as synthetic mouse events or as direct calls on the views and the controller. Geometry
 * is read after settle(), which only runs the event queue, while the results of file work are
 * awaited with runUntil. Answers to alerts also wait on the fixture's clock, so those tests
 * advance it by hand before they look for the outcome.
 */
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorSplit.h"
#include "CorvaneUI/FileViews/FileAlertsView.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/FileViews/FilesWorkspace.h"
#include "CorvaneUI/FileViews/OpenFileView.h"
#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include "CorvaneUI/Files/FilesFixture.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Placement = WorkspaceFiles::Placement;

// Passed as the room when a test stores a panel width, so that no workspace width limits the
// value. A workspace not yet laid out reports the same figure from measuredWidth().
constexpr double infinite = std::numeric_limits<double>::infinity();

// Handling a resize posts layout requests, and handling those can post more, so the queue is run
// several times before geometry is read. This does not wait for timers or background work; tests
// that depend on them use runUntil.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Delivers one left-button event directly, so its handler has finished when this returns. The
// buttons argument is the set still held: the default suits a press or a move, and a release has
// to pass Qt::NoButton.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF global,
               Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local = widget->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags a handle's grip by the offsets in turn, from its centre, and lets go.
void drag(SplitHandle& handle, const QList<QPointF>& offsets) {
    QWidget* grip = handle.grip();
    // Taken once, in global coordinates, so every offset is measured from here even if the grip
    // moves under the pointer during the drag.
    const QPointF start = grip->mapToGlobal(QPointF(grip->rect().center()));
    sendMouse(grip, QEvent::MouseButtonPress, start);
    for (const QPointF& offset : offsets)
        sendMouse(grip, QEvent::MouseMove, start + offset);
    // value() gives a zero point for an index out of range, so an empty list becomes a press and a
    // release in place.
    sendMouse(grip, QEvent::MouseButtonRelease, start + offsets.value(offsets.size() - 1), Qt::NoButton);
}

void doubleClick(SplitHandle& handle) {
    QWidget* grip = handle.grip();
    sendMouse(grip, QEvent::MouseButtonDblClick, grip->mapToGlobal(QPointF(grip->rect().center())));
}

// The split's geometry: the editor's length along the split, the primary's, and where the divider lies.
TEST(EditorSplit, LengthsByPlacementFractionAndRoom) {
    // Lengths run along the split: widths for beside, heights for below. The divider's pixel comes
    // off the primary's share: 0.45 of 1,000 is 450 for the editor, and 1,000 - 450 - 1 leaves
    // 549. At 0.15 the editor would get 150 and is raised to 280. In 500 the primary and the
    // divider keep 320, so the editor gets 180, less than its own minimum. Below, 0.2 of 400 is 80
    // and becomes 110.
    const struct {
        Placement placement;
        QSize size;
        double fraction;
        bool showsEditor;
        int editor;
        int primary;
    } cases[] = {
        {Placement::beside, {1000, 600}, 0.45, true, 450, 549},
        // The editor's minimum, then the primary's winning over it.
        {Placement::beside, {1000, 600}, 0.15, true, 280, 719},
        {Placement::beside, {500, 600}, 0.45, true, 180, 319},
        {Placement::beside, {1000, 600}, 0.85, true, 680, 319},
        {Placement::below, {800, 400}, 0.2, true, 110, 289},
        {Placement::below, {800, 400}, 0.45, true, 180, 219},
        // Less room than the primary's minimum: the editor gets nothing, never a negative length.
        {Placement::beside, {300, 600}, 0.45, true, 0, 299},
        // Without a tab the primary takes everything and there is no divider.
        {Placement::beside, {1000, 600}, 0.45, false, 0, 1000},
        {Placement::below, {800, 400}, 0.45, false, 0, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " " << c.fraction);
        const EditorSplit::Settings settings{
            .placement = c.placement, .fraction = c.fraction, .showsEditor = c.showsEditor};
        const bool beside = c.placement == Placement::beside;
        EXPECT_EQ(EditorSplit::editorLength(settings, beside ? c.size.width() : c.size.height()), c.editor);

        EditorSplit split(settings, nullptr, nullptr, nullptr);
        split.show();
        split.resize(c.size);
        settle();
        const QRect primary = split.primary()->geometry();
        EXPECT_EQ(beside ? primary.width() : primary.height(), c.primary);
        EXPECT_EQ(beside ? primary.height() : primary.width(), beside ? c.size.height() : c.size.width());
        if (!c.showsEditor) {
            EXPECT_EQ(split.handle(), nullptr);
            EXPECT_TRUE(!split.editor() || split.editor()->isHidden());
            continue;
        }
        const QRect divider = split.handle()->geometry();
        const QRect editor = split.editor()->geometry();
        EXPECT_EQ(beside ? divider.x() : divider.y(), c.primary);
        EXPECT_EQ(beside ? divider.width() : divider.height(), 1);
        EXPECT_EQ(beside ? editor.x() : editor.y(), c.primary + 1);
        EXPECT_EQ(beside ? editor.width() : editor.height(), c.editor);
    }
}

// The callback here records the fractions asked for and applies none of them, so the settings keep
// 0.45 throughout and both offsets of the drag start from the same geometry.
TEST(EditorSplit, TheDividerAsksForFractionsAndResets) {
    QList<double> asked;
    QWidget* made = nullptr;
    EditorSplit::Settings settings{.placement = Placement::beside, .fraction = 0.45, .showsEditor = false};
    EditorSplit split(
        settings, nullptr,
        [&](QWidget* parent) {
            made = new QWidget(parent);
            return made;
        },
        [&](double fraction) { asked.append(fraction); });
    split.show();
    split.resize(1000, 600);
    settle();
    // The editor is made once it first shows.
    EXPECT_EQ(made, nullptr);
    settings.showsEditor = true;
    split.apply(settings);
    settle();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(split.editor(), made);

    // From the divider's place, 1,000 less the editor's 450: 30 to the right and back, each measured from
    // the start, which returns the fraction exactly.
    drag(*split.handle(), {{30, 0}, {0, 0}});
    // 30 to the right leaves the editor 420 of 1,000, so 0.42. The move back gives 450 again, so
    // 0.45, and the release at that same point adds no third entry.
    EXPECT_EQ(asked, (QList<double>{0.42, 0.45}));

    asked.clear();
    doubleClick(*split.handle());
    settings.placement = Placement::below;
    split.apply(settings);
    settle();
    EXPECT_EQ(split.handle()->axis(), SplitHandle::Axis::vertical);
    doubleClick(*split.handle());
    // A double click asks for 0.5 beside and for 0.45 below.
    EXPECT_EQ(asked, (QList<double>{0.5, 0.45}));

    // Hidden again, the editor stays made and out of sight.
    settings.showsEditor = false;
    split.apply(settings);
    EXPECT_EQ(split.editor(), made);
    EXPECT_TRUE(made->isHidden());
    EXPECT_EQ(split.handle(), nullptr);
}

// A workspace over the window's files controller following a real folder, with a placeholder editor.
class FilesWorkspaceTest : public ::testing::Test, public FilesFixture {
protected:
    // Needs files to be set, since the workspace takes it by reference. Each factory stores the
    // widget it makes in the fixture; editor stays null until a tab is first shown.
    FilesWorkspace& make() {
        FilesWorkspace::Parts parts;
        parts.terminal = [this](QWidget* parent) { return terminal = new QWidget(parent); };
        parts.footer = [this](QWidget* parent) {
            footer = new QWidget(parent);
            footer->setFixedHeight(22);
            return footer;
        };
        parts.editor = [this](QWidget* parent) { return editor = new QWidget(parent); };
        workspace = std::make_unique<FilesWorkspace>(*files, std::move(parts));
        workspace->show();
        return *workspace;
    }

    void layOut(int width, int height = 600) {
        workspace->resize(width, height);
        settle();
    }

    // The controller has to be following the folder already, so tests call followHere() first.
    void openTab() {
        put("a.txt");
        openHere("a.txt");
        settle();
    }

    QWidget* terminal = nullptr;
    QWidget* footer = nullptr;
    QWidget* editor = nullptr;
    // Destroyed before the FilesFixture base, because a derived class's members go first. The
    // views thus disappear while their controller still exists; the test that wants the other
    // order resets files itself.
    std::unique_ptr<FilesWorkspace> workspace;
};

TEST_F(FilesWorkspaceTest, ThePanelNarrowsWithTheWorkspaceButNeverGrowsBeyondItsWidth) {
    followHere();
    files->setPanelVisible(true);
    files->setPanelWidth(300, infinite);
    FilesWorkspace::Parts parts;
    const FilesWorkspace unshown(*files, std::move(parts));
    // Not measured yet: the stored width.
    EXPECT_EQ(unshown.measuredWidth(), infinite);
    EXPECT_EQ(unshown.shownPanelWidth(), 300);
    FilesWorkspace& shown = make();

    openTab();
    // The widths follow from the room left to the rest. Beside, 1,000 gives the panel 240 and
    // leaves 760; below, 700 gives 220 and leaves 480. At 600 beside, 760 is more than there is,
    // and the panel stops at its minimum of 160. With plenty of room it stops at the stored 300.
    const struct {
        Placement placement;
        int workspace;
        int panel;
    } cases[] = {
        {Placement::beside, 600, 160}, {Placement::beside, 1000, 240}, {Placement::beside, 1200, 300},
        {Placement::below, 700, 220},  {Placement::below, 2000, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workspace);
        files->setPlacement(c.placement);
        layOut(c.workspace);
        EXPECT_EQ(shown.panel()->width(), c.panel);
        EXPECT_EQ(shown.panelHandle()->geometry().x(), c.panel);
        EXPECT_EQ(shown.split().mapTo(&shown, QPoint(0, 0)).x(), c.panel + 1);
        EXPECT_EQ(shown.split().width(), c.workspace - c.panel - 1);
    }
    // Without a tab, below's room counts beside too.
    files->setPlacement(Placement::beside);
    // With the tab closed, 700 - 480 gives 220 again, where keeping 760 free for an editor beside
    // would have forced the minimum of 160.
    files->closeEditor();
    settle();
    layOut(700);
    EXPECT_FALSE(files->editor().has_value());
    EXPECT_EQ(shown.panel()->width(), 220);
}

TEST_F(FilesWorkspaceTest, DraggingThePanelDividerStoresTheWidthTheRoomAllows) {
    followHere();
    files->setPanelVisible(true);
    files->setPlacement(Placement::beside);
    FilesWorkspace& shown = make();
    openTab();
    // The dragged width is bounded before it is stored. 240 + 360 = 600 is cut to 480 in a
    // workspace of 2,000, and 240 - 140 = 100 is raised to 160. In 1,000 the same 600 is cut to
    // 240, which leaves 760 for the rest.
    const struct {
        int workspace;
        double by;
        double stored;
    } cases[] = {
        // From the default 240.
        {2000, 360, 480},
        {2000, -140, 160},
        {1000, 360, 240},
    };
    for (const auto& c : cases) {
        // Restored for each case, as the drag before it has stored another width. The layout that
        // follows puts the handle where the next drag must start.
        files->setPanelWidth(240, infinite);
        layOut(c.workspace);
        drag(*shown.panelHandle(), {{c.by, 0}});
        EXPECT_EQ(files->panelWidth(), c.stored) << c.workspace << " " << c.by;
    }
    files->setPanelWidth(400, infinite);
    layOut(2000);
    doubleClick(*shown.panelHandle());
    EXPECT_EQ(files->panelWidth(), 240);
}

TEST_F(FilesWorkspaceTest, TheEditorSitsWhereTheControllerSaysAndItsDividerStoresBoundedFractions) {
    followHere();
    files->setPanelVisible(false);
    files->setPlacement(Placement::beside);
    FilesWorkspace& shown = make();
    layOut(1000, 622);
    // Hidden panel, no tab: the terminal over the whole width, the footer under it.
    EXPECT_TRUE(shown.panel()->isHidden());
    EXPECT_TRUE(shown.panelHandle()->isHidden());
    // 622 less the footer's fixed 22 leaves 600.
    EXPECT_EQ(terminal->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_EQ(footer->geometry().y(), 600);
    EXPECT_EQ(editor, nullptr);

    openTab();
    EXPECT_EQ(terminal->width(), 549);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->geometry(), QRect(550, 0, 450, 600));

    // Far to either side stops at the bounds; a move of a pixel in 1,000 changes nothing stored.
    drag(*shown.split().handle(), {{-600, 0}});
    // Pulling left enlarges the editor: 450 + 600 is more than the whole width, so the fraction
    // stops at 0.85.
    EXPECT_DOUBLE_EQ(files->editorFraction(), 0.85);
    drag(*shown.split().handle(), {{900, 0}});
    EXPECT_DOUBLE_EQ(files->editorFraction(), 0.15);
    settle();
    // The stored 0.15 asks for 150 of 1,000, but the layout still gives the editor its minimum of
    // 280.
    EXPECT_EQ(editor->width(), 280);
    doubleClick(*shown.split().handle());
    EXPECT_DOUBLE_EQ(files->editorFraction(), 0.5);

    files->setPlacement(Placement::below);
    settle();
    EXPECT_EQ(shown.split().handle()->axis(), SplitHandle::Axis::vertical);
    // The fraction of 0.5 carries over to the new placement: half of the 600 above the footer is
    // 300, and the terminal and the divider share the other half as 299 and 1.
    EXPECT_EQ(editor->geometry(), QRect(0, 300, 1000, 300));
    doubleClick(*shown.split().handle());
    EXPECT_DOUBLE_EQ(files->editorFraction(), 0.45);
}

TEST_F(FilesWorkspaceTest, ThePanelFollowsTheControllerAndAsksItForNewFiles) {
    put("src/main.cpp");
    put("notes.txt");
    files->setPanelVisible(true);
    FilesWorkspace& shown = make();
    FilePanel& panel = *shown.panel();
    EXPECT_EQ(panel.shownTitle(), QStringLiteral("Files"));
    EXPECT_FALSE(panel.canCreateFile());

    followHere();
    // The folder is read in the background, so both the tree and its rows are awaited. There are
    // two, src and notes.txt; main.cpp lies inside src and is not counted.
    ASSERT_TRUE(
        runUntil([&] { return panel.showsTree() && panel.tree().outline().model()->rowCount() == 2; }));
    EXPECT_EQ(panel.shownTitle(), QFileInfo(base).fileName());
    EXPECT_EQ(panel.shownHelp(), base);
    EXPECT_TRUE(panel.canCreateFile());

    // The front tab's file is the selected row.
    openHere("notes.txt");
    ASSERT_TRUE(runUntil([&] {
        const auto nodes = panel.tree().coordinator().selectedNodes();
        return nodes.size() == 1 && nodes[0]->name() == QStringLiteral("notes.txt");
    }));

    panel.pressNewFile();
    ASSERT_TRUE(files->alert().has_value());
    const auto* asked = files->alert()->as<WorkspaceFiles::Alert::NewFile>();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->folder.path, base);

    // A root that cannot be read says so in the tree's place.
    files->followRoot(std::nullopt, QStringLiteral("The folder is gone."));
    ASSERT_TRUE(runUntil([&] { return panel.shownSentence() == QStringLiteral("The folder is gone."); }));
}

TEST_F(FilesWorkspaceTest, AHiddenFilesSwitchInAnotherWindowReachesThisTree) {
    put(".hidden");
    put("shown.txt");
    services.setShowsHiddenFiles(false);
    files->setPanelVisible(true);
    FilesWorkspace& shown = make();
    followHere();
    // The same model is read before and after the switch, so the changed setting has to update it
    // in place, not swap in another.
    QAbstractItemModel& rows = *shown.panel()->tree().outline().model();
    ASSERT_TRUE(runUntil([&] { return rows.rowCount() == 1; }));

    // The two controllers have only services and the clock in common, so the setting has to travel
    // through services.
    WorkspaceFiles other(services, &clock);
    other.setShowsHiddenFiles(true);
    ASSERT_TRUE(runUntil([&] { return rows.rowCount() == 2; }));
    EXPECT_TRUE(files->tree()->showsHidden());
}

// Reverses the usual order of destruction. There are no expectations: what the test shows is that
// the calls after the reset run to their end.
TEST_F(FilesWorkspaceTest, AControllerGoneFirstLeavesTheViewsHarmless) {
    put("a.txt");
    followHere();
    files->setPanelVisible(true);
    files->setPlacement(Placement::beside);
    FilesWorkspace& shown = make();
    openTab();
    layOut(1200);
    files->setAlert(WorkspaceFiles::Alert{WorkspaceFiles::Alert::NewFolder{{std::nullopt, base}}});
    QWidget window;
    FileAlertsView* alerts =
        FileAlertsView::forWorkspace(&window, *files, clock, [](const MachineID&) { return std::nullopt; });
    // The press leaves its work waiting on the clock. With the controller reset before the clock
    // advances, the delayed step comes due when there is no controller left to act on.
    alerts->press(0);
    files.reset();
    clock.advance(150ms);
    letWorkRun();
    layOut(900);
    drag(*shown.panelHandle(), {{40, 0}});
    drag(*shown.split().handle(), {{40, 0}});
    shown.panel()->pressNewFile();
}

TEST_F(FilesWorkspaceTest, TheContentPlaceHoldsTheTree) {
    QWidget* holder = nullptr;
    QWidget* below = nullptr;
    FilePanel::Window window;
    // Gets the tree and the parent to use, and returns the widget to place in the panel. Adding
    // the tree to this layout makes it a child of holder, and the panel must leave it there.
    window.content = [&](QWidget* tree, QWidget* parent) {
        holder = new QWidget(parent);
        auto* column = new QVBoxLayout(holder);
        column->addWidget(tree);
        below = new QWidget(holder);
        column->addWidget(below);
        return holder;
    };
    followHere();
    std::unique_ptr<FilePanel> panel(FilePanel::forWorkspace(*files, window));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(panel->treeArea().parentWidget(), holder);
    EXPECT_EQ(holder->parentWidget(), panel.get());
    EXPECT_GE(panel->layout()->indexOf(holder), 0);
}

TEST_F(FilesWorkspaceTest, ARemoteRootAwayReadsItsComputersState) {
    const MachineBadge badge{machine(), QStringLiteral("studio"), QStringLiteral("desktopcomputer")};
    // Captured by reference below, so assigning it later changes the next answer without a new
    // panel. While empty it means that nothing is known of the machine.
    std::optional<MachineState> state;
    FilePanel::Window window;
    window.machineBadge = [&](const std::optional<MachineID>& id) -> std::optional<MachineBadge> {
        if (id == machine()) return badge;
        return std::nullopt;
    };
    window.machineState = [&](const MachineID&) { return state; };
    std::unique_ptr<FilePanel> panel(FilePanel::forWorkspace(*files, window));
    files->followMachineRoot(FileLocation{machine(), QStringLiteral("/srv/project")});
    settle();
    EXPECT_EQ(panel->shownTitle(), QStringLiteral("project"));
    EXPECT_TRUE(panel->showsMachineIcon());
    EXPECT_EQ(panel->shownHelp(), QStringLiteral("studio: /srv/project"));
    // Not connected and not known: counts as away.
    EXPECT_TRUE(FilePanel::isAway(FilePanel::inputsOf(*files, window)));
    // isAway() works on inputs collected at the call, so the new state counts without an event
    // round.
    state = MachineState::connected();
    EXPECT_FALSE(FilePanel::isAway(FilePanel::inputsOf(*files, window)));
}

TEST_F(FilesWorkspaceTest, TheAlertsOfTheControllerAreAnsweredThroughItsOperations) {
    followHere();
    QWidget window;
    window.show();
    FileAlertsView* alerts =
        FileAlertsView::forWorkspace(&window, *files, clock, [](const MachineID&) { return std::nullopt; });
    files->askForNewFolder(std::nullopt);
    ASSERT_NE(alerts->dialog(), nullptr);
    ASSERT_NE(alerts->nameField(), nullptr);
    // The slash asks for nested folders: made does not exist yet and is created along with inside.
    alerts->nameField()->setText(QStringLiteral("made/inside"));
    alerts->press(0);
    // Gone at once, made a moment later.
    EXPECT_FALSE(files->alert().has_value());
    EXPECT_EQ(alerts->dialog(), nullptr);
    // Running the queued work without moving the clock must create nothing, because the operation
    // waits for its delay to pass.
    letWorkRun();
    EXPECT_FALSE(QFileInfo(real("made")).exists());
    clock.advance(150ms);
    ASSERT_TRUE(runUntil([&] { return QFileInfo(real("made/inside")).isDir(); }));

    // A refused name comes back as a failure, shown in its turn.
    files->askForNewFile(std::nullopt);
    alerts->press(0);
    clock.advance(150ms);
    ASSERT_TRUE(
        runUntil([&] { return files->alert() && files->alert()->as<WorkspaceFiles::Alert::Failed>(); }));
    EXPECT_NE(alerts->dialog(), nullptr);
}

TEST_F(FilesWorkspaceTest, SavingOnCloseAsksAboutAnOutsideChangeInItsTurnAndClosesOnceSaved) {
    const QString path = put("a.txt", "one\n");
    followHere();
    const auto tab = openHere("a.txt");
    // A fresh cursor stands at position 0, so the buffer now begins with "mine one". The file is
    // then rewritten from outside, and the two conflict.
    QTextCursor(tab.buffer()->textStorage()).insertText(QStringLiteral("mine "));
    writeFile(path, "theirs\n");
    QWidget window;
    window.show();
    FileAlertsView* alerts =
        FileAlertsView::forWorkspace(&window, *files, clock, [](const MachineID&) { return std::nullopt; });
    files->closeTab(tab.id);
    ASSERT_NE(alerts->dialog(), nullptr);
    const QString asked = *alerts->shownID();

    // The first button saves. The save finds the changed file and raises a second alert instead of
    // writing, and thenClose carries the wish to close the tab through that question.
    alerts->press(0);
    EXPECT_FALSE(files->alert().has_value());
    clock.advance(150ms);
    ASSERT_TRUE(
        runUntil([&] { return files->alert() && files->alert()->as<WorkspaceFiles::Alert::Overwrite>(); }));
    EXPECT_TRUE(files->alert()->as<WorkspaceFiles::Alert::Overwrite>()->thenClose);
    ASSERT_NE(alerts->dialog(), nullptr);
    EXPECT_NE(alerts->shownID(), asked);

    // "Save Anyway" saves over the outside change and closes the tab.
    alerts->press(0);
    clock.advance(150ms);
    ASSERT_TRUE(runUntil([&] { return files->tabs().isEmpty(); }));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("mine one\n"));
}

TEST_F(FilesWorkspaceTest, TheFinderOpensAResultAndHides) {
    put("docs/guide.md");
    followHere();
    files->showFinder();
    ASSERT_TRUE(files->isFinderVisible());
    std::unique_ptr<OpenFileView> card(
        OpenFileView::forWorkspace(*files, [](const MachineID&) { return QStringLiteral("studio"); }));
    // This computer's folder: no computer named.
    EXPECT_EQ(card->field().placeholderText(), OpenFileView::prompt(std::nullopt));
    // Goes straight to the operations behind the card, with a path relative to the root. The
    // finder hides at once, but the file opens later, hence the wait.
    OpenFileView::hostOf(*files).openResult(QStringLiteral("docs/guide.md"));
    EXPECT_FALSE(files->isFinderVisible());
    ASSERT_TRUE(runUntil([&] { return files->editor().has_value(); }));
    EXPECT_EQ(files->editor()->location.path, real("docs/guide.md"));
}

} // namespace
} // namespace corvane::test
