// A window's root view on a real X server: its toolbar, the sidebar listing the indexed sessions, the
// workspace beside it, the sidebar's hiding and the program's own parts, seen through grabs.
#include "../../CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Root/RootToolbar.h"
#include "CorvaneUI/Root/RootView.h"
#include "CorvaneUI/Root/WindowPanes.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Workspace/SessionSwitcherPanel.h"
#include "CorvaneUI/Workspace/WorkspaceView.h"
#include "support/screen/Screenshots.h"

#include <QListView>
#include <QMainWindow>

using namespace corvane;
using namespace corvane::test;

namespace {

const QColor rootWorkspaceFill(20, 60, 140);

QWidget* rootFilledWorkspace(QWidget* parent) {
    auto* area = new QWidget(parent);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, rootWorkspaceFill);
    area->setPalette(palette);
    area->setAutoFillBackground(true);
    return area;
}

} // namespace

TEST_F(WindowModelTest, AWindowShowsItsToolbarSidebarAndWorkspace) {
    for (const QString& key : {QStringLiteral("claude:one"), QStringLiteral("claude:two")})
        insert({.key = key, .cwd = QStringLiteral("/work/app"), .projectDir = QStringLiteral("/work/app")});
    auto model = make();
    QMainWindow window;
    auto* view = new RootView(rootModel(*model), {}, {.workspace = rootFilledWorkspace});
    window.setCentralWidget(view);
    window.resize(1200, 700);
    window.show();
    auto* list = view->findChild<SessionListView*>();
    ASSERT_NE(list, nullptr);
    // Folders start folded: the group's header alone.
    ASSERT_TRUE(runUntil([&] { return list->listModel().rowCount() >= 1; }));
    settle();

    const QImage shown = grabWindow(&window);
    ASSERT_FALSE(shown.isNull());
    const int sidebar = view->panes().sidebarColumn()->width();
    EXPECT_EQ(sidebar, 320);
    const QPoint panes = view->panes().mapTo(&window, QPoint(0, 0));
    const int middle = panes.y() + view->panes().height() / 2;
    // The workspace fills the right of the panes; the sidebar is not that colour.
    EXPECT_TRUE(sameColor(colorAt(shown, QPoint(panes.x() + sidebar + 200, middle)), rootWorkspaceFill, 6))
        << keepImages("root-workspace", {{"shown", shown}}).toStdString();
    EXPECT_FALSE(sameColor(colorAt(shown, QPoint(panes.x() + sidebar / 2, middle)), rootWorkspaceFill, 30));
    // The sidebar draws its rows; the toolbar its buttons at both ends.
    const QColor listBack =
        colorAt(shown, QPoint(panes.x() + sidebar - 12, panes.y() + view->panes().height() - 12));
    EXPECT_TRUE(
        drawnBox(shown.copy(panes.x(), panes.y(), sidebar - 20, view->panes().height()), listBack).isValid());
    const QRect bar(view->toolbar().mapTo(&window, QPoint(0, 0)), view->toolbar().size());
    const QColor barBack = colorAt(shown, QPoint(bar.center().x(), bar.center().y()));
    const QRect drawn = drawnBox(shown.copy(bar), barBack);
    ASSERT_TRUE(drawn.isValid()) << keepImages("root-toolbar", {{"shown", shown}}).toStdString();
    EXPECT_LT(drawn.left(), 80);
    EXPECT_GT(drawn.right(), bar.width() - 80);

    // Hidden, the sidebar gives its room to the workspace.
    model->layout().setSidebarVisible(false);
    settle();
    const QImage hidden = grabWindow(&window);
    EXPECT_TRUE(sameColor(colorAt(hidden, QPoint(panes.x() + 40, middle)), rootWorkspaceFill, 6))
        << keepImages("root-hidden", {{"hidden", hidden}}).toStdString();
}

// The program's own parts: the front session's preview and status bar fill the workspace, and the
// switcher floats over the panes.
TEST_F(WindowModelTest, AWindowOfTheProgramShowsTheFrontSessionAndTheSwitcher) {
    for (const QString& key : {QStringLiteral("claude:front"), QStringLiteral("claude:other")})
        insert({.key = key, .cwd = QStringLiteral("/work/app"), .projectDir = QStringLiteral("/work/app")});
    auto model = make();
    QMainWindow window;
    auto* view = new RootView(rootModel(*model), {}, standardRootParts(*model));
    window.setCentralWidget(view);
    window.resize(1200, 700);
    window.show();
    auto* list = view->findChild<SessionListView*>();
    // Folders start folded: the group's header alone.
    ASSERT_TRUE(runUntil([&] { return list->listModel().rowCount() >= 1; }));
    model->tabs().setOpenSession(summaryOf(QStringLiteral("claude:front")));
    settle();
    auto* workspace = view->findChild<WorkspaceView*>();
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(runUntil([&] { return workspace->sessionSide() && workspace->statusBar(); }));

    const QImage shown = grabWindow(&window);
    const QRect side(workspace->mapTo(&window, QPoint(0, 0)), workspace->size());
    const QColor back = colorAt(shown, QPoint(side.right() - 4, side.top() + 4));
    EXPECT_TRUE(drawnBox(shown.copy(side), back).isValid())
        << keepImages("root-program-parts", {{"shown", shown}}).toStdString();

    model->newSessions().showSwitcher();
    settle();
    auto* switcher = view->findChild<SessionSwitcherPanel*>();
    ASSERT_NE(switcher, nullptr);
    EXPECT_TRUE(runUntil([&] { return switcher->isVisible(); }));
    const QImage over = grabWindow(&window);
    EXPECT_GT(changedShare(shown, over), 0.05) << keepImages("root-program-switcher", {{"over", over}}).toStdString();
}
