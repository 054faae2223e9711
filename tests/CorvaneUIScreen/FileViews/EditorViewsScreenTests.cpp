// One buffer in editor views of real windows of different widths, and the keyboard watch of a window, as
// the X server shows and reports them.
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/screen/Person.h"
#include "support/screen/Screenshots.h"

#include <QFile>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include "support/LocalBuffer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::runUntil;


// A window holding one editor view of the buffer, framed and scrolled so that only text is drawn.
struct EditorWindow {
    // With no margins, frame or scroll bars the viewport fills the window, so the tests can
    // compare pixel columns of a grab with viewport widths. The buffer is only borrowed and must
    // outlive the window, which is why each test declares it first.
    EditorWindow(EditorBuffer* buffer, int width) {
        window.setAttribute(Qt::WA_DontShowOnScreen, false);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new EditorTextView(&window);
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(view);
        view->setBuffer(buffer);
        window.resize(width, 240);
        test::paintWhite(window);
        window.show();
    }

    // The box of drawn pixels, the caret hidden.
    QRect drawn() {
        // A caret is drawn pixels too and would stretch the box, so its width is set to zero
        // before the grab; it stays zero for the view afterwards.
        view->setCursorWidth(0);
        const QImage grab = test::grabWindow(&window);
        return test::drawnBox(grab, Qt::white, 60);
    }

    QWidget window;
    // Owned by `window` as its child, so it is gone once the window is destroyed and must not be
    // deleted by hand.
    EditorTextView* view = nullptr;
};

// The middle line is 60 words of five characters joined by single spaces, 359 characters in all,
// so it has to wrap while its two neighbours do not. `i % 7` keeps each number to one digit.
QByteArray longLines() {
    QByteArray words;
    for (int i = 0; i < 60; ++i)
        words += "word" + QByteArray::number(i % 7) + " ";
    return "short\n" + words.trimmed() + "\nend\n";
}

TEST(EditorViewsScreen, OneBufferInANarrowAndAWideWindowCutsNoLine) {
    QTemporaryDir folder;
    const QString path = folder.filePath("a.txt");
    test::writeFile(path, longLines());
    auto buffer = test::localBuffer(path, 11);
    // Held by pointer because this window has to be closed and then destroyed while the wide one
    // lives on.
    auto narrow = std::make_unique<EditorWindow>(buffer.get(), 300);
    EditorWindow wide(buffer.get(), 900);
    // The buffer has one layout width for all its views, and with both windows shown it must
    // settle on the narrow one's viewport.
    ASSERT_TRUE(runUntil([&] { return buffer->layoutWidth() == narrow->view->viewport()->width(); }));

    const int narrowWidth = narrow->view->viewport()->width();
    // A line cut by the view runs to its last column; a wrapped one ends inside the layout's margin. The
    // grabs are taken again until the windows have painted their last layout.
    QRect narrowBox;
    // In a viewport of 300 the box may end at column 296 at most, while a cut line would run on to
    // 299.
    EXPECT_TRUE(runUntil([&] {
        narrowBox = narrow->drawn();
        return narrowBox.right() < narrowWidth - 3;
    })) << test::keepImages("NarrowCut", {{"narrow", test::grabWindow(&narrow->window)}}).toStdString();
    QRect wideBox;
    // The wide window draws the same layout, so its text also ends within the narrow width
    // although it has 900 to fill.
    EXPECT_TRUE(runUntil([&] {
        wideBox = wide.drawn();
        return wideBox.right() <= narrowWidth;
    })) << test::keepImages("WideWraps", {{"wide", test::grabWindow(&wide.window)}}).toStdString();
    // The buffer has three lines, so more than four line heights shows that the long one wrapped.
    // It also rejects a blank grab, whose null box has a right edge of -1 and would pass the wait
    // above.
    EXPECT_GT(narrowBox.height(), 4 * narrow->view->fontMetrics().lineSpacing());

    // Closed, the narrow window's view stays alive but hidden.
    narrow->window.close();
    // Hidden views no longer hold the layout back: from 300 it must grow past 600, which the
    // window of 900 has room for.
    ASSERT_TRUE(runUntil([&] { return buffer->layoutWidth() > narrowWidth + 300; }));
    QRect widened;
    ASSERT_TRUE(runUntil([&] {
        widened = wide.drawn();
        return widened.right() > narrowWidth + 300;
    })) << test::keepImages("WideAlone", {{"wide", test::grabWindow(&wide.window)}}).toStdString();
    EXPECT_LT(widened.right(), wide.view->viewport()->width());
    // The view is destroyed along with its window, and the buffer must then list the wide view
    // alone.
    narrow.reset();
    EXPECT_EQ(buffer->liveViews(), (QList<QPlainTextEdit*>{wide.view}));
}

TEST(EditorViewsScreen, TextTypedInOneViewShowsInTheOther) {
    test::Person person;
    ASSERT_TRUE(person.isReady());
    QTemporaryDir folder;
    const QString path = folder.filePath("a.txt");
    test::writeFile(path, "first\n");
    auto buffer = test::localBuffer(path, 11);
    EditorWindow left(buffer.get(), 400);
    EditorWindow right(buffer.get(), 400);
    // Windows of 400 placed 450 apart leave a gap of 50, so neither covers the other when it is
    // grabbed.
    right.window.move(left.window.x() + 450, left.window.y());
    const QImage before = test::grabWindow(&right.window);
    ASSERT_FALSE(before.isNull());

    // The window is given the focus first and the view is clicked next, so that the typed keys
    // reach the left view.
    person.focus(&left.window);
    person.click(left.view);
    person.type("hello");
    ASSERT_TRUE(runUntil([&] { return buffer->text().contains("hello"); }));
    QImage after;
    // The right window gets neither click nor key, so a change in its pixels has come through the
    // shared buffer. The wait starts once the buffer holds the text, leaving only the painting to
    // wait for.
    ASSERT_TRUE(runUntil([&] {
        after = test::grabWindow(&right.window);
        return test::changedShare(before, after) > 0;
    })) << test::keepImages("TypedElsewhere", {{"before", before}, {"after", after}}).toStdString();
    EXPECT_TRUE(buffer->isDirty());
}

TEST(EditorViewsScreen, AnOutsideChangeOfOneLineLeavesCaretsAndScrollingAlone) {
    QTemporaryDir folder;
    const QString path = folder.filePath("a.txt");
    QByteArray text;
    // Numbers from 1001 to 1300 all have four digits, so each line's name is found at one place
    // only by the `indexOf` calls below.
    for (int i = 1; i <= 300; ++i)
        text += "line " + QByteArray::number(1000 + i) + "\n";
    test::writeFile(path, text);
    auto buffer = test::localBuffer(path, 11);
    EditorWindow first(buffer.get(), 400);
    EditorWindow second(buffer.get(), 400);
    for (auto* view : {first.view, second.view})
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A long scroll range shows that the text has been laid out; places restored before that could
    // not be scrolled to.
    ASSERT_TRUE(runUntil([&] { return first.view->verticalScrollBar()->maximum() > 100; }));

    first.view->restore(
        EditorPlace{{buffer->text().indexOf("line 1200"), 0}, buffer->text().indexOf("line 1190")});
    second.view->restore(
        EditorPlace{{buffer->text().indexOf("line 1050") + 3, 2}, buffer->text().indexOf("line 1040")});
    // The places are read back from the views instead of reusing the restored values, so the
    // comparison is with what each view really took.
    const EditorPlace firstPlace = first.view->place();
    const EditorPlace secondPlace = second.view->place();
    const int firstScroll = first.view->verticalScrollBar()->value();
    const int secondScroll = second.view->verticalScrollBar()->value();

    // The new text is as long as the old, so no offset behind it shifts and the places can be
    // compared for equality.
    text.replace("line 1120", "LINE 1120");
    test::writeFile(path, text);
    test::runTask(buffer->checkDisk());
    // Without this check, unmoved carets would prove nothing, since the change might not have been
    // taken in.
    ASSERT_TRUE(buffer->text().contains("LINE 1120"));
    EXPECT_EQ(first.view->place(), firstPlace);
    EXPECT_EQ(second.view->place(), secondPlace);
    EXPECT_EQ(first.view->verticalScrollBar()->value(), firstScroll);
    EXPECT_EQ(second.view->verticalScrollBar()->value(), secondScroll);
}

// A window with an editor view and a file tree beside it.
struct PanelWindow {
    PanelWindow() {
        auto* layout = new QHBoxLayout(&window);
        tree = new QTreeView(&window);
        // Only the tree is marked by hand; the editor view counts as an editor without a mark set
        // here.
        markKeyboardRole(tree, KeyboardRole::fileTree);
        editor = new EditorTextView(&window);
        layout->addWidget(tree);
        layout->addWidget(editor);
        window.resize(600, 300);
        window.show();
    }
    QWidget window;
    QTreeView* tree = nullptr;
    EditorTextView* editor = nullptr;
};

TEST(KeyboardWatchScreen, AClickIntoTheFileTreeIsReportedAtOnceAndOnTheNextTurn) {
    test::Person person;
    ASSERT_TRUE(person.isReady());
    // Declared before the watch, whose callback appends to it by reference.
    QList<std::pair<bool, bool>> reports;
    KeyboardWatch watch([&](bool editor, bool panel) { reports.append({editor, panel}); });
    EXPECT_EQ(watch.panelHasKeyboard(), std::nullopt);

    auto panel = std::make_unique<PanelWindow>();
    watch.watch(&panel->window);
    // Watching the same window a second time must not double the reports; the exact list compared
    // below would show it.
    watch.watch(&panel->window);
    person.focus(&panel->window);
    person.click(panel->editor);
    // Focusing and clicking may bring several reports on the way, so only the last one is looked
    // at.
    ASSERT_TRUE(runUntil([&] { return !reports.isEmpty() && reports.last() == std::pair(true, false); }));
    EXPECT_EQ(watch.panelHasKeyboard(), false);

    reports.clear();
    person.click(panel->tree);
    ASSERT_TRUE(runUntil([&] { return reports.size() >= 2; }));
    // The condition never holds, so this just runs the event loop for 50 ms and gives an unwanted
    // third report time to arrive.
    test::runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(reports, (QList<std::pair<bool, bool>>{{false, true}, {false, true}}));
    EXPECT_EQ(watch.panelHasKeyboard(), true);

    // With its only watched window destroyed, the watch must answer as it did before it had one:
    // neither true nor false.
    panel.reset();
    EXPECT_EQ(watch.panelHasKeyboard(), std::nullopt);
}

TEST(KeyboardWatchScreen, WidgetsInsideAnEditorPageCountAsTheEditor) {
    PanelWindow panel;
    EXPECT_TRUE(EditorTextView::isEditors(panel.editor));
    EXPECT_TRUE(EditorTextView::isEditors(panel.editor->viewport()));
    QWidget page;
    markKeyboardRole(&page, KeyboardRole::diffPage);
    // Unmarked itself, this widget counts as an editor's through its marked parent. It is declared
    // after `page` and so destroyed first; otherwise `page` would delete a child that lives on the
    // stack.
    QWidget inside(&page);
    EXPECT_TRUE(EditorTextView::isEditors(&inside));
    EXPECT_FALSE(EditorTextView::isEditors(panel.tree));
    // The window holds an editor but is not inside one: the search goes up through parents, not
    // down through children.
    EXPECT_FALSE(EditorTextView::isEditors(&panel.window));
    EXPECT_FALSE(EditorTextView::isEditors(nullptr));
}

} // namespace
} // namespace corvane
