/*
 * Types into a find bar, and sends it actions, over a real text edit, then reads the result from
 * the edit's selection. In the shared window's text "one" starts at 0, 8 and 18 and "two" at 4, so
 * a selection start tells which match was found. The beep test also swaps the shared beep player
 * for a counter.
 */
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct Window {
    QWidget window;
    QPlainTextEdit* text = new QPlainTextEdit(QStringLiteral("one two one three one"), &window);
    TextFindBar* bar = new TextFindBar(*text, &window);

    Window() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(text);
        column->addWidget(bar);
        window.show();
        // A widget reports hasFocus() only in the active window, so the window is shown and
        // activated before a test starts.
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    int selected() const { return text->textCursor().selectionStart(); }
};

TEST(TextFindBar, SearchesAsTypedAndStepsWithReturn) {
    Window w;
    w.bar->perform(TextFindAction::showFindInterface);
    ASSERT_TRUE(w.bar->isVisible());
    QTest::keyClicks(&w.bar->field(), QStringLiteral("one"));
    // Typing searches without stepping on: after "o", "n" and "e" the match is still the one at 0.
    EXPECT_EQ(w.selected(), 0);
    QTest::keyClick(&w.bar->field(), Qt::Key_Return);
    EXPECT_EQ(w.selected(), 8);
    QTest::keyClick(&w.bar->field(), Qt::Key_Return);
    EXPECT_EQ(w.selected(), 18);
    QTest::keyClick(&w.bar->field(), Qt::Key_Return);
    EXPECT_EQ(w.selected(), 0) << "wraps to the start";
    QTest::keyClick(&w.bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(w.selected(), 18) << "and backwards to the end";
    w.bar->perform(TextFindAction::previousMatch);
    EXPECT_EQ(w.selected(), 8);
    QTest::keyClick(&w.bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(w.bar->isVisible());
    EXPECT_TRUE(w.text->hasFocus()) << "the keyboard back in the text";
}

TEST(TextFindBar, UsesTheSelectionAndBeepsWhenNothingMatches) {
    int beeps = 0;
    // The lambda refers to a local count, so the old player must be back before this test returns.
    // The checks below are EXPECT, not ASSERT, so a failing one still reaches the restore.
    const auto previous = beep::setPlayer([&] { ++beeps; });
    Window w;
    QTextCursor cursor = w.text->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    w.text->setTextCursor(cursor);
    w.bar->perform(TextFindAction::setSearchString);
    EXPECT_EQ(w.bar->field().text(), QStringLiteral("two"));
    w.bar->perform(TextFindAction::showFindInterface);
    QTest::keyClicks(&w.bar->field(), QStringLiteral("zzz"));
    // Each typed letter may search and beep, so the exact count is left open.
    EXPECT_GE(beeps, 1);
    EXPECT_EQ(w.selected(), 4) << "the search's start stays selected";
    beep::setPlayer(previous);
}

} // namespace
} // namespace corvane
