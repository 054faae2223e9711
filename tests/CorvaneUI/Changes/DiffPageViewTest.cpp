/*
 * Exercises a page that wraps a diff list and handles the keyboard for it: scrolling, Escape, undo
 * and taking the focus. A helper window sets the page beside an outside button and has its own
 * undo action, so tests can see which keys the page holds back. Scrolling and Escape are expected
 * to work from the list as well as from the page. Focus requests are queued, so their callbacks
 * are awaited through the event loop.
 */
#include "CorvaneUI/Changes/DiffPageView.h"

#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "support/Coroutines.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The line numbers run from 1 to match the hunk's range. The list comes back without a parent, and
// callers hand it to a page.
DiffHunkList* longList(int count) {
    LineDiff::Hunk hunk{1, count, 1, count, {}};
    for (int i = 1; i <= count; ++i)
        hunk.lines.append(LineDiff::Line{LineDiff::Kind::context, QString::number(i), i, i, false});
    return new DiffHunkList({.hunks = {hunk},
                             .title = [](const LineDiff::Hunk&) { return QStringLiteral("title"); },
                             .spoken = [](const LineDiff::Line& line) { return line.text; },
                             .notes = {},
                             .background = Qt::white,
                             .fontSize = 12,
                             .numberWidth = std::nullopt});
}

// A window with a field outside the page, a page over a long diff, and Undo in the window.
struct PageWindow {
    // The callbacks below hold this, so a PageWindow must stay where it was built.
    PageWindow(int lines = 400) {
        auto* layout = new QVBoxLayout(&window);
        outside = new QPushButton(QStringLiteral("outside"), &window);
        outside->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(outside);
        list = longList(lines);
        page = new DiffPageView(list, &window);
        page->setOnEscape([this] { ++escapes; });
        layout->addWidget(page);
        undo = new QAction(&window);
        undo->setShortcut(QKeySequence::Undo);
        QObject::connect(undo, &QAction::triggered, [this] { ++undos; });
        // A shortcut added to the window works wherever the focus is inside it, unless the focused
        // widget claims the key first.
        window.addAction(undo);
        window.resize(500, 400);
        window.show();
        // The scroll range is known once the layout is done. Without this wait the maximum could
        // still be 0 and the scrolling keys would move nothing.
        EXPECT_TRUE(test::runUntil([this] { return bar()->maximum() > 0; }));
    }
    QScrollBar* bar() const { return list->verticalScrollBar(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(page, Qt::Key(key), modifiers);
    }

    QWidget window;
    QPushButton* outside;
    DiffHunkList* list;
    DiffPageView* page;
    QAction* undo;
    int escapes = 0;
    int undos = 0;
};

TEST(DiffPageView, PageKeysScrollTheFirstScrollAreaWhateverTheModifiers) {
    PageWindow shown;
    EXPECT_EQ(shown.page->scrollArea(), shown.list);
    EXPECT_EQ(keyboardRole(shown.page), KeyboardRole::diffPage);
    QScrollBar* bar = shown.bar();
    shown.press(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    shown.press(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    shown.press(Qt::Key_Down);
    const int line = bar->value();
    EXPECT_GE(line, 16);
    shown.press(Qt::Key_Up);
    EXPECT_EQ(bar->value(), 0);
    shown.press(Qt::Key_PageDown);
    const int page = bar->value();
    // A page is the viewport's height less two lines, which keeps some text in sight, and at least
    // one line.
    EXPECT_EQ(page, std::max(shown.list->viewport()->height() - 2 * line, line));
    // Shift does not turn Space around here: it goes on to the second page, and Ctrl with Page Up
    // then comes back by one.
    shown.press(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 2 * page);
    shown.press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), page);
    // Keys from inside the list reach the page too.
    QTest::keyClick(shown.list, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    shown.press(Qt::Key_Escape);
    QTest::keyClick(shown.list, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(shown.escapes, 2);
}

TEST(DiffPageView, PageDownInATwoLineViewMovesOneLine) {
    PageWindow shown;
    shown.list->setFixedHeight(32);
    ASSERT_TRUE(test::runUntil([&] { return shown.list->viewport()->height() == 32; }));
    // With a step of 16, 32 - 2 * 16 = 0, and a larger step would go below zero, so the page key
    // falls back to one line.
    const int line = std::max(shown.bar()->singleStep(), 16);
    shown.press(Qt::Key_PageDown);
    EXPECT_EQ(shown.bar()->value(), line);
}

TEST(DiffPageView, TakesTheKeyboardOnceAndKeepsUndoFromTheWindow) {
    PageWindow shown;
    shown.window.activateWindow();
    // Window shortcuts fire just in the active window, so the undo counts below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    shown.outside->setFocus();
    int served = 0;
    shown.page->takeKeyboard([&] { ++served; });
    // Deferred to the next turn of the event loop.
    EXPECT_EQ(served, 0);
    ASSERT_TRUE(test::runUntil([&] { return served == 1; }));
    EXPECT_EQ(shown.window.focusWidget(), shown.page);
    // A focus already inside the page stays where it is.
    shown.list->setFocus();
    shown.page->takeKeyboard([&] { ++served; });
    ASSERT_TRUE(test::runUntil([&] { return served == 2; }));
    EXPECT_EQ(shown.window.focusWidget(), shown.list);

    QTest::keyClick(shown.list, Qt::Key_Z, Qt::ControlModifier);
    QTest::keySequence(shown.page, QKeySequence::Redo);
    // The outside button's undo further down does reach the action, which shows that this zero
    // comes from the page and not from a dead shortcut.
    EXPECT_EQ(shown.undos, 0);
    shown.outside->setFocus();
    QTest::keySequence(shown.outside, QKeySequence::Undo);
    EXPECT_EQ(shown.undos, 1);
}

TEST(DiffPageView, AQueuedRequestOutlivesThePage) {
    auto* page = new DiffPageView(longList(3));
    page->show();
    bool served = false;
    page->takeKeyboard([&] { served = true; });
    delete page;
    // The callback runs though its page is gone, so a caller waiting for it is not left hanging.
    // Waiting here also keeps served in scope until the callback has written to it.
    EXPECT_TRUE(test::runUntil([&] { return served; }));
}

} // namespace
} // namespace corvane
