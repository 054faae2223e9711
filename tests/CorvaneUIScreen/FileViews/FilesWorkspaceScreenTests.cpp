// The files workspace drawn in a real window: the panel over a real folder, a stand-in terminal and editor.
#include "CorvaneUI/FileViews/EditorPane.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/FileViews/FilesWorkspace.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"
#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/Files/FilesFixture.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Placement = WorkspaceFiles::Placement;

// A child widget paints no background by itself, so `setAutoFillBackground` is what makes the
// colour appear in a grab. The parent owns the returned widget.
QWidget* filled(QWidget* parent, const QColor& color) {
    auto* widget = new QWidget(parent);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

class FilesWorkspaceScreens : public ::testing::Test, public FilesFixture {};

// Both placements are checked at single pixels: one on each divider and one inside each
// neighbouring part, so that a divider moved by one pixel already fails.
TEST_F(FilesWorkspaceScreens, BesideAndBelowWithTheDividersWhereTheTablesPutThem) {
    put("src/main.cpp");
    put("notes.txt");
    followHere();
    files->setPanelVisible(true);
    files->setPlacement(Placement::beside);
    // The three colours are far enough apart for one pixel to tell which part lies there.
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
    // 624 less the footer's fixed 24 leaves the 600 of height that the split is worked out from.
    workspace.resize(1000, 624);
    workspace.show();
    FilePanel& panel = *workspace.panel();
    // Two top rows are expected, the folder `src` and `notes.txt`; `main.cpp` sits inside the
    // folder and does not count.
    ASSERT_TRUE(runUntil([&] { return panel.tree().outline().model()->rowCount() == 2; }, 5s));
    openHere("notes.txt");
    QTest::qWait(50);

    // Taken from the handle's own palette, so the expected divider colour follows the style in
    // use.
    const QColor separator = workspace.panelHandle()->palette().color(QPalette::Mid);
    // Positions are given in the workspace's logical units and scaled here to the grab's device
    // pixels.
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
    // The panel covers x 0 to 239 and its divider x 240, so the split starts at 241. The
    // terminal's 416 end at 656, the second divider is 657 and the editor begins at 658, sampled
    // one further in. 416 + 1 + 342 make up the 759.
    EXPECT_TRUE(sameColor(column(beside, 240, 300), separator, 8)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 241 + 200, 300), terminalColor)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 241 + 416, 300), separator, 8)) << keptBeside.toStdString();
    EXPECT_TRUE(sameColor(column(beside, 241 + 418, 300), editorColor)) << keptBeside.toStdString();
    // The footer covers y 600 to 623, so 612 is its middle.
    EXPECT_TRUE(sameColor(column(beside, 500, 612), footerColor)) << keptBeside.toStdString();

    // Below: the panel's 240 of 1,000 less the room of 480 (so 240 still); the editor's 0.45 of the 600 high
    // split (270) under the terminal's 329.
    files->setPlacement(Placement::below);
    QTest::qWait(50);
    const QImage below = grabWindow(&workspace);
    const QString keptBelow = keepImages("FilesWorkspaceBelow", {{"below", below}});
    EXPECT_TRUE(sameColor(column(below, 240, 300), separator, 8)) << keptBelow.toStdString();
    EXPECT_TRUE(sameColor(column(below, 600, 200), terminalColor)) << keptBelow.toStdString();
    // The terminal covers y 0 to 328, the divider is 329 and the editor starts at 330: 329 + 1 +
    // 270 make up the 600. An x of 600 lies well inside the part to the right of the panel.
    EXPECT_TRUE(sameColor(column(below, 600, 329), separator, 8)) << keptBelow.toStdString();
    EXPECT_TRUE(sameColor(column(below, 600, 331), editorColor)) << keptBelow.toStdString();
}

// The widest laid-out line of the source and the room its viewport gives it.
struct Widths {
    // Widths are in the document's logical units, so they compare directly with `room`, without
    // the pixel ratio.
    qreal widest = 0;
    int room = 0;
    // Counts laid-out lines, not blocks: a paragraph wrapped into five lines adds five. Zero means
    // that nothing has been laid out yet.
    int lines = 0;
};
// Walks every block and takes the natural width of each line, which is the text's own extent and
// not the width the line was offered. A block without laid-out lines adds nothing.
Widths sourceWidths(EditorTextView& text) {
    Widths widths{.room = text.viewport()->width()};
    for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (!layout) continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            widths.widest = std::max(widths.widest, layout->lineAt(i).naturalTextWidth());
            ++widths.lines;
        }
    }
    return widths;
}

// The source was laid out at one width, its preview showed while the editor moved to the other place, and
// the source came back: its lines wrap inside the room it has there, and again at the width after.
TEST_F(FilesWorkspaceScreens, TheSourceWrapsToItsPlaceAfterMovingWhileItsPreviewShowed) {
    // One line of 850 characters, too long for either place, so its wrapping shows which width it
    // was laid out for.
    QString paragraph;
    for (int i = 0; i < 120; ++i)
        paragraph += QStringLiteral("word%1 ").arg(i);
    put("README.md", (QStringLiteral("# Orchard\n\n") + paragraph + QStringLiteral("\n")).toUtf8());
    followHere();
    files->setPanelVisible(true);
    // Each pass of the loop builds a new pane that dies with its workspace. The guarded pointer
    // then turns null by itself, so the next pass does not see a dangling pane.
    QPointer<EditorPane> pane;
    FilesWorkspace::Parts parts;
    parts.terminal = [&](QWidget* parent) { return filled(parent, QColor(30, 30, 36)); };
    parts.editor = [&](QWidget* parent) {
        pane = new EditorPane(*files, EditorPane::Window{}, clock, parent);
        return pane.data();
    };
    parts.footer = [&](QWidget* parent) { return filled(parent, QColor(200, 220, 240)); };

    // Both directions are needed because a move can make the editor narrower or wider, and stale
    // lines then fail in different ways.
    for (const auto& [first, second] :
         {std::pair{Placement::below, Placement::beside}, std::pair{Placement::beside, Placement::below}}) {
        SCOPED_TRACE(first == Placement::below ? "below, then beside" : "beside, then below");
        files->setPlacement(first);
        // The parts are copied, not moved, since the second pass needs them again.
        FilesWorkspace workspace(*files, parts);
        workspace.resize(1200, 700);
        workspace.show();
        openHere("README.md");
        ASSERT_TRUE(runUntil([&] { return pane != nullptr; }, 5s));
        pane->updateNow();
        // Gives null while there is no editor view or while its text is hidden behind the preview,
        // so the waits below can poll it at any moment.
        const auto source = [&]() -> EditorTextView* {
            EditorTextView* text = pane->editorView() ? pane->editorView()->textView() : nullptr;
            return text && text->isVisible() ? text : nullptr;
        };
        ASSERT_TRUE(runUntil([&] { return source() && sourceWidths(*source()).lines > 1; }, 5s));
        // Kept to prove later that the move really changed the width.
        const int firstRoom = source()->viewport()->width();

        // The order matters: the preview has to cover the source before the placement changes, so
        // that the source misses the move while hidden, and only then is it brought back.
        files->togglePreview();
        pane->updateNow();
        ASSERT_TRUE(runUntil([&] { return pane->preview() && pane->preview()->isVisible(); }, 5s));
        files->setPlacement(second);
        QTest::qWait(50);
        files->togglePreview();
        pane->updateNow();
        ASSERT_TRUE(runUntil([&] { return source() != nullptr; }, 5s));
        // With equal widths the old wrapping would still fit, and the check below would pass
        // without proving anything.
        ASSERT_NE(source()->viewport()->width(), firstRoom) << "the move did not change the editor's width";
        // The widest line must lie between 0.6 of the room and the room itself. In a room of 400,
        // text still wrapped for 900 fails the upper bound and text still wrapped for 200 fails
        // the lower one, which asks for more than 240.
        EXPECT_TRUE(runUntil(
            [&] {
                const Widths now = sourceWidths(*source());
                return now.widest <= now.room && now.widest > now.room * 0.6;
            },
            5s))
            << "widest line " << sourceWidths(*source()).widest << " in " << sourceWidths(*source()).room;
        const QImage grab = grabWindow(&workspace);
        keepImages(first == Placement::below ? "SourceMovedBeside" : "SourceMovedBelow", {{"after", grab}});

        // A later width takes the text again.
        workspace.resize(1000, 700);
        // The same two bounds, this time with the source visible while its width changes.
        EXPECT_TRUE(runUntil(
            [&] {
                const Widths now = sourceWidths(*source());
                return now.widest <= now.room && now.widest > now.room * 0.6;
            },
            5s))
            << "widest line " << sourceWidths(*source()).widest << " in " << sourceWidths(*source()).room;
        // `files` outlives the workspace, so the tab is closed to let the next pass open the file
        // afresh.
        files->closeTab(files->editor()->id);
    }
}

// A file still being read from another computer: the editor turns a small spinner in the middle of its place,
// and the text takes its place once read.
TEST_F(FilesWorkspaceScreens, AFileStillBeingReadTurnsASmallSpinner) {
    remote->put("/srv/a.txt", "a\n");
    // Reads are held back before the file is opened, so the loading state lasts until the test
    // releases it.
    remote->holdReads(true);
    followThere("/srv");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new EditorPane(*files, EditorPane::Window{}, clock, &window);
    layout->addWidget(pane);
    window.resize(700, 500);
    window.show();
    files->open(FileLocation{machine(), "/srv/a.txt"}, std::nullopt, false);
    pane->updateNow();
    // Asserted before looking for spinners, because the checks below make sense only while the
    // read is pending.
    ASSERT_EQ(pane->shownNow(), EditorPane::Shown::loading);
    EXPECT_TRUE(spinnersTurn(&window, QStringLiteral("EditorLoading")));
    const QList<QRect> boxes = spinnerBoxes(&window);
    if (boxes.size() == 1) {
        // The place is mapped into the window's coordinates, the ones the spinner's box is
        // measured in.
        const QRect place(pane->other()->mapTo(&window, QPoint(0, 0)), pane->other()->size());
        // The distance is the sum of both offsets: one off in x and one in y passes, two and one
        // fails. This leaves room for the rounding of the centres.
        EXPECT_LE((boxes.first().center() - place.center()).manhattanLength(), 2);
    }
    // The read is released before `settled` is called for the tab, as it could not finish while
    // held; the pane is then updated to show the result.
    remote->holdReads(false);
    settled(files->editor()->id);
    pane->updateNow();
    EXPECT_EQ(pane->shownNow(), EditorPane::Shown::text);
    // Polled, since the spinner may still be on the window for a moment after the state has
    // changed.
    EXPECT_TRUE(runUntil([&] { return spinnerBoxes(&window).isEmpty(); }, 5s));
}

} // namespace
} // namespace corvane::test
