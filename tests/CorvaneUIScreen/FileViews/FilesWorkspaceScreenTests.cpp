// The files workspace drawn in a real window: the panel over a real folder, a stand-in terminal and editor.
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/FileViews/FilesWorkspace.h"
#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/Files/FilesFixture.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Placement = WorkspaceFiles::Placement;

QWidget* filled(QWidget* parent, const QColor& color) {
    auto* widget = new QWidget(parent);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

class FilesWorkspaceScreens : public ::testing::Test, public FilesFixture {};

TEST_F(FilesWorkspaceScreens, BesideAndBelowWithTheDividersWhereTheTablesPutThem) {
    put("src/main.cpp");
    put("notes.txt");
    followHere();
    files->setPanelVisible(true);
    files->setPlacement(Placement::beside);
    const QColor terminalColor(30, 30, 36), editorColor(250, 248, 230), footerColor(200, 220, 240);
    FilesWorkspace::Parts parts;
    parts.terminal = [&](QWidget* parent) { return filled(parent, terminalColor); };
    parts.editor = [&](QWidget* parent) { return filled(parent, editorColor); };
    parts.footer = [&](QWidget* parent) {
        QWidget* footer = filled(parent, footerColor);
        footer->setFixedHeight(24);
        return footer;
    };
    FilesWorkspace workspace(*files, std::move(parts));
    workspace.resize(1000, 624);
    workspace.show();
    FilePanel& panel = *workspace.panel();
    ASSERT_TRUE(runUntil([&] { return panel.tree().outline().model()->rowCount() == 2; }, 5s));
    openHere("notes.txt");
    QTest::qWait(50);

    const QColor separator = workspace.panelHandle()->palette().color(QPalette::Mid);
    const auto column = [](const QImage& image, int x, int y) {
        const qreal ratio = image.devicePixelRatio();
        return colorAt(image, QPointF(x * ratio, y * ratio).toPoint());
    };

    // Beside: the panel's 240 (1,000 leaves more than the room of 760), then in the 759 left the editor's
    // 0.45 (342) behind the terminal's 416.
    const QImage beside = grabWindow(&workspace);
    ASSERT_FALSE(beside.isNull()) << "the workspace was never exposed";
    const QString keptBeside = keepImages("FilesWorkspaceBeside", {{"beside", beside}});
    EXPECT_EQ(workspace.panel()->width(), 240);
    EXPECT_TRUE(sameColor(column(beside, 240, 300), separator, 8)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 241 + 200, 300), terminalColor)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 241 + 416, 300), separator, 8)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 241 + 418, 300), editorColor)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 500, 612), footerColor)) << keptBeside.toStdString();

    // Below: the panel's 240 of 1,000 less the room of 480 (so 240 still); the editor's 0.45 of the 600 high
    // split (270) under the terminal's 329.
    files->setPlacement(Placement::below);
    QTest::qWait(50);
    const QImage below = grabWindow(&workspace);
    const QString keptBelow = keepImages("FilesWorkspaceBelow", {{"below", below}});
    EXPECT_TRUE(sameColor(column(below, 240, 300), separator, 8)) << keptBelow.toStdString();
    EXPECT_TRUE(sameColor(column(below, 600, 200), terminalColor)) << keptBelow.toStdString();
    EXPECT_TRUE(sameColor(column(below, 600, 329), separator, 8)) << keptBelow.toStdString();
    EXPECT_TRUE(sameColor(column(below, 600, 331), editorColor)) << keptBelow.toStdString();
}

} // namespace
} // namespace corvane::test
