/*
 * Drives a Markdown preview over a real editor buffer and checks what it shows, where it is
 * scrolled and what it reports back. Each test writes a document through the fixture, opens a view
 * on it and waits for the first draw, then edits, restyles, scrolls or destroys the view. Time for
 * the typing pause comes from the fixture's clock, which the tests advance by hand, while parses
 * and builds finish as the event loop is run. The counters parses(), draws(), wholeBuilds() and
 * insetChanges() let a test tell work that was done from work that was skipped.
 */
#include "CorvaneUI/Editors/BufferFixture.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText.h"
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Paragraphs on lines 1, 3, 5, …: the line of paragraph i is 2i + 1.
QString paragraphs(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Paragraph %1 with enough words to be a line.\n\n").arg(i);
    return text;
}

// Holds one document, its buffer and the view on it, and records what the view reports through its
// callbacks. Calling open() again replaces the buffer, so a test that opens twice destroys the old
// view first.
class PreviewViewTest : public ::testing::Test {
protected:
    // Returns once something has been drawn, which for a long document may be just its first
    // screens. The assertion at the end leaves this function and not the test that called it, so
    // after a timeout the test body still goes on.
    void open(const QString& text, MarkdownPreviewView::Inputs inputs = {}) {
        files.write(QStringLiteral("doc.md"), text.toUtf8());
        buffer = files.open(QStringLiteral("doc.md"));
        // Callbacks a test passes itself are kept; the recorders fill in just the empty ones.
        if (!inputs.onScrolled) inputs.onScrolled = [this](int line) { reported.append(line); };
        if (!inputs.onLink)
            inputs.onLink = [this](const QString& link) -> std::optional<QString> {
                routed.append(link);
                return answer;
            };
        view = std::make_unique<MarkdownPreviewView>(*buffer, inputs, files.clock);
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(test::runUntil([&] { return view->draws() >= 1; }));
    }
    // Lets the 150 ms pause pass and the render that follows finish.
    void renderAgain() {
        // The count is read before the clock moves, so a draw from earlier work cannot satisfy the
        // wait. It suits edits that end in a draw; where none is expected the wait would fail.
        const int drawn = view->draws();
        files.clock.advance(MarkdownPreviewView::pause);
        ASSERT_TRUE(test::runUntil([&] { return view->draws() > drawn; }));
    }
    QScrollBar& bar() { return *view->textView().verticalScrollBar(); }

    // Members are destroyed in reverse order: the view goes before the buffer it was made on, and
    // both go before the clock in files.
    test::BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    std::unique_ptr<MarkdownPreviewView> view;
    // Source lines passed to onScrolled, in order. open() does not clear it, so it gathers over
    // the whole test.
    QList<int> reported;
    QStringList routed;
    // What the link recorder returns. It is read through the fixture at each click, so a test may
    // set it after open(); until then the recorder answers with nothing.
    std::optional<QString> answer;
};

TEST_F(PreviewViewTest, TheColumnFitsTheBodySize) {
    open(QStringLiteral("text\n"));
    // The clock is not advanced in this test, so a restyle that waited for the typing pause would
    // not arrive and the next wait would time out.
    const int drawn = view->draws();
    buffer->setFontSize(14);
    ASSERT_TRUE(test::runUntil([&] { return view->draws() == drawn + 1; })) << "restyled without a pause";
    MarkdownPreviewTextView& text = view->textView();
    EXPECT_EQ(text.bodySize, 15);
    // Width taken by everything around the viewport. Adding it to a wanted width makes the
    // viewport exactly that wide, whatever the style's frame and scroll bar measure.
    const int chrome = view->width() - text.viewport()->width();
    // At 1000 the sides take 2 × 155 and leave a column of 690, which is 46 times the body size of
    // 15. At 700 centring 690 would leave 5 a side, but the expected side is 18, so the column
    // narrows to 664 instead.
    for (const auto& [width, side] : {std::pair{1000, 155}, {700, 18}}) {
        view->resize(width + chrome, 600);
        ASSERT_EQ(text.viewport()->width(), width);
        const QTextFrameFormat root = text.document()->rootFrame()->frameFormat();
        EXPECT_EQ(root.leftMargin(), side) << width;
        EXPECT_EQ(root.rightMargin(), side) << width;
        EXPECT_EQ(root.topMargin(), 14);
        EXPECT_EQ(root.bottomMargin(), 14);
    }
    const int changes = text.insetChanges();
    text.fitInset();
    // Changes the height alone. The margins depend on the width, so neither this nor the direct
    // call before it may count as a change.
    view->resize(view->width(), 500);
    EXPECT_EQ(text.insetChanges(), changes) << "not set again while unchanged";
}

TEST_F(PreviewViewTest, FocusAndFindRequestsAreServedOnceAfterTheKeyboardCame) {
    MarkdownPreviewView::Inputs inputs;
    // Serial 4 is already there when the view is made, so it counts as served; the later requests
    // need a different serial to act.
    inputs.findRequest = TextFindRequest{TextFindAction::showFindInterface, 4};
    open(QStringLiteral("alpha beta alpha\n"), inputs);
    EXPECT_FALSE(view->findBar().isVisible()) << "a request present at creation is not performed";
    int focused = 0;
    // The callback is deferred to the event loop, so the count is still 0 right after the call and
    // the focus can be checked once it has run.
    view->takeKeyboard([&] { ++focused; });
    EXPECT_EQ(focused, 0) << "on the next turn";
    ASSERT_TRUE(test::runUntil([&] { return focused == 1; }));
    EXPECT_EQ(QApplication::focusWidget(), &view->textView());
    EXPECT_TRUE(isEditors(&view->textView()));
    EXPECT_TRUE(isEditors(view->textView().viewport())) << "the keyboard routing counts it as the editor's";

    view->setFindRequest(TextFindRequest{TextFindAction::showFindInterface, 5});
    EXPECT_TRUE(view->findBar().isVisible());
    // The matches in "alpha beta alpha" start at 0 and 11. Serial 6 selects the first, 7 the
    // second, and 8 finds none further on and returns to 0.
    view->findBar().field().setText(QStringLiteral("alpha"));
    view->setFindRequest(TextFindRequest{TextFindAction::nextMatch, 6});
    EXPECT_EQ(view->textView().textCursor().selectionStart(), 0);
    view->setFindRequest(TextFindRequest{TextFindAction::nextMatch, 6});
    EXPECT_EQ(view->textView().textCursor().selectionStart(), 0) << "the same serial is served once";
    view->setFindRequest(TextFindRequest{TextFindAction::nextMatch, 7});
    EXPECT_EQ(view->textView().textCursor().selectionStart(), 11);
    view->setFindRequest(TextFindRequest{TextFindAction::nextMatch, 8});
    EXPECT_EQ(view->textView().textCursor().selectionStart(), 0) << "wraps";

    view.reset();
    int late = 0;
    auto other = std::make_unique<MarkdownPreviewView>(*buffer, MarkdownPreviewView::Inputs{}, files.clock);
    other->takeKeyboard([&] { ++late; });
    // Destroyed before the event loop has run, so the callback is still pending. It must run all
    // the same, since whoever asked may be waiting for it.
    other.reset();
    EXPECT_TRUE(test::runUntil([&] { return late == 1; })) << "called also when the preview has gone";
}

TEST_F(PreviewViewTest, OpensAtTheStartLineWithoutReporting) {
    MarkdownPreviewView::Inputs inputs;
    inputs.startLine = 120;
    open(paragraphs(200), inputs);
    ASSERT_TRUE(test::runUntil([&] { return bar().value() > 0; }));
    EXPECT_EQ(view->topLine(), 119) << "the last mark at or before the line";
    EXPECT_TRUE(reported.isEmpty());

    MarkdownPreviewView::Inputs early;
    early.startLine = 0;
    // The view was made on the buffer that the next open() replaces, so it has to go first.
    view.reset();
    open(paragraphs(200), early);
    test::spinLoop();
    EXPECT_EQ(bar().value(), 0);
    EXPECT_EQ(view->topLine(), 1);
}

TEST_F(PreviewViewTest, ReportsThePersonsScrollingAndKeepsTheTopAcrossRebuilds) {
    open(paragraphs(200));
    test::spinLoop();
    ASSERT_TRUE(reported.isEmpty());
    view->scrollToLocation(view->output()->marks[50].location, false);
    EXPECT_TRUE(reported.isEmpty()) << "a scroll made without reporting";
    bar().setValue(bar().value() + 1);
    ASSERT_EQ(reported, QList<int>({101})) << "a tracked scroll reports its new top line";
    bar().setValue(bar().value() + 1);
    EXPECT_EQ(reported.size(), 1) << "within the text of one mark: nothing";

    // Typing far below keeps the top; the top line did not change, so nothing is reported.
    test::typeInto(*buffer, buffer->length(), QStringLiteral("\nmore\n"));
    renderAgain();
    EXPECT_EQ(view->topLine(), 101);
    EXPECT_EQ(reported.size(), 1);
    // The top stays at source line 101, now inside the paragraph that begins at line 100 (one line
    // joined the first paragraph): reported, since the person scrolled.
    test::typeInto(*buffer, 0, QStringLiteral("New\n"));
    renderAgain();
    EXPECT_EQ(view->topLine(), 100);
    EXPECT_EQ(reported, QList<int>({101, 100}));
}

TEST_F(PreviewViewTest, FollowsAnchorsAndRoutesOtherLinks) {
    int beeps = 0;
    // The player is shared beyond this test and the lambda refers to a local, so the previous one
    // is kept and put back at the end.
    const auto previous = beep::setPlayer([&] { ++beeps; });
    open(QStringLiteral("# Top\n\n") + paragraphs(100) + QStringLiteral("# Café Menu\n\ntail\n"));
    view->linkClicked(QStringLiteral("#CAF%C3%89-MENU"));
    EXPECT_EQ(view->topLine(), 203) << "lowercased and percent-decoded";
    EXPECT_EQ(reported, QList<int>({203})) << "an anchor jump counts as the person's scroll";
    view->linkClicked(QStringLiteral("#nowhere"));
    EXPECT_EQ(beeps, 1);
    view->linkClicked(QStringLiteral("#"));
    EXPECT_EQ(beeps, 1) << "an empty name does nothing";

    answer = QStringLiteral("top");
    view->linkClicked(QStringLiteral("other.md#top"));
    view->linkClicked(QStringLiteral("javascript:alert(1)"));
    // The list holds just these two, so the links that begin with # were handled within the view
    // and did not reach the router.
    EXPECT_EQ(routed, QStringList({QStringLiteral("other.md#top"), QStringLiteral("javascript:alert(1)")}));
    EXPECT_EQ(view->topLine(), 1) << "the answered anchor is scrolled to";
    beep::setPlayer(previous);
}

TEST_F(PreviewViewTest, RendersOncePerPauseAndDropsOvertakenRenders) {
    open(QStringLiteral("one\n"));
    const int parses = view->parses();
    // Keys fall at 0, 50 and 100 ms and the loop leaves the clock at 150. Another 99 makes 249,
    // one short of 150 ms after the last key; the final 1 ms completes the pause, and the three
    // keys cost one parse.
    for (int i = 0; i < 3; ++i) {
        test::typeInto(*buffer, buffer->length(), QStringLiteral(" x"));
        files.clock.advance(50ms);
    }
    files.clock.advance(99ms);
    test::spinLoop();
    EXPECT_EQ(view->parses(), parses) << "the last key's pause has not passed";
    files.clock.advance(1ms);
    ASSERT_TRUE(test::runUntil([&] { return view->parses() == parses + 1; }));
    // The parse is counted before its result is drawn, so the text is awaited too; otherwise the
    // draw count read next could miss this draw. The typed text follows a line break, which
    // Markdown shows as a space.
    ASSERT_TRUE(test::runUntil(
        [&] { return view->textView().toPlainText().startsWith(QStringLiteral("one x x x")); }));

    // Overtaken while parsing: the newer revision's render applies.
    const int drawn = view->draws();
    test::typeInto(*buffer, buffer->length(), QStringLiteral(" y"));
    files.clock.advance(MarkdownPreviewView::pause);
    // Typed after the pause ran out but before the event loop could deliver the parse result, so
    // the result belongs to an older revision by the time it arrives.
    test::typeInto(*buffer, buffer->length(), QStringLiteral(" z"));
    test::spinLoop();
    EXPECT_EQ(view->draws(), drawn) << "the stale parse applies nothing";
    renderAgain();
    EXPECT_EQ(view->draws(), drawn + 1);
    EXPECT_TRUE(view->textView().toPlainText().contains(QStringLiteral("y z")));
}

TEST_F(PreviewViewTest, ThemeAndFontRestyleWithoutParsing) {
    open(paragraphs(200));
    view->scrollToLocation(view->output()->marks[60].location, false);
    const int parses = view->parses();
    const int drawn = view->draws();
    view->setTheme(TerminalTheme::corvaneDark());
    ASSERT_TRUE(test::runUntil([&] { return view->draws() == drawn + 1; }));
    EXPECT_EQ(view->topLine(), 121);
    EXPECT_EQ(view->palette(), EditorPalette(TerminalTheme::corvaneDark()));
    view->setTheme(TerminalTheme::corvaneDark());
    // Gives an unwanted draw the chance to happen before the count is checked.
    test::spinLoop();
    EXPECT_EQ(view->draws(), drawn + 1) << "the same palette again does nothing";
    buffer->setFontSize(18);
    ASSERT_TRUE(test::runUntil([&] { return view->draws() == drawn + 2; }));
    EXPECT_EQ(view->parses(), parses);
    EXPECT_EQ(view->textView().bodySize, 19);
    EXPECT_EQ(view->topLine(), 121);
}

TEST_F(PreviewViewTest, WholeBuildsAreMadeAwayAndEditsChangeTheShownTextInPlace) {
    open(paragraphs(20));
    QTextDocument* first = view->textView().document();
    // Wherever the document was built, it must belong to the GUI thread once shown, since the
    // widget uses it there.
    EXPECT_EQ(first->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(view->wholeBuilds(), 1);
    test::typeInto(*buffer, 0, QStringLiteral("Typed "));
    renderAgain();
    EXPECT_EQ(view->textView().document(), first) << "an edit is applied to the shown document";
    EXPECT_EQ(view->wholeBuilds(), 1);
    EXPECT_TRUE(view->textView().toPlainText().startsWith(QStringLiteral("Typed Paragraph 0")));

    // A build overtaken before it ends applies nothing: the later theme's is shown, once.
    const int drawn = view->draws();
    view->setTheme(TerminalTheme::corvaneDark());
    // Follows with no turn of the event loop between, so the dark build cannot have been applied
    // yet.
    view->setTheme(TerminalTheme::corvaneLight());
    ASSERT_TRUE(test::runUntil([&] { return view->draws() > drawn; }));
    test::spinLoop();
    EXPECT_EQ(view->draws(), drawn + 1);
    QTextDocument* rebuilt = view->textView().document();
    EXPECT_NE(rebuilt, first);
    // Being a child of the text view, the document is deleted along with it.
    EXPECT_EQ(rebuilt->parent(), &view->textView());
    const QColor light = toQColor(EditorPalette(TerminalTheme::corvaneLight()).foreground);
    // The colour of the first fragment of the first block shows which theme's build was applied.
    EXPECT_EQ(rebuilt->begin().begin().fragment().charFormat().foreground().color(), light);
    EXPECT_EQ(view->topLine(), 1);
}

TEST_F(PreviewViewTest, ALongDocumentShowsItsFirstScreensWhileTheWholeIsBuilt) {
    MarkdownPreviewView::Inputs inputs;
    inputs.startLine = 2001;
    const int blocks = int(MarkdownPreviewView::headFrom) + 500;
    open(paragraphs(blocks), inputs);
    // The whole text may already have replaced the first screens when open() returns, so their
    // size is checked just when a single draw has happened.
    if (view->draws() == 1) {
        EXPECT_EQ(view->output()->blockStarts.size(), MarkdownPreviewView::headBlocks);
    }
    ASSERT_TRUE(test::runUntil([&] { return view->output()->blockStarts.size() == blocks; }));
    EXPECT_EQ(view->draws(), 2);
    EXPECT_EQ(view->wholeBuilds(), 2);
    ASSERT_TRUE(test::runUntil([&] { return bar().value() > 0; }));
    EXPECT_EQ(view->topLine(), 2001) << "the start line waited for the whole text";
    EXPECT_TRUE(reported.isEmpty());

    QTextDocument* shown = view->textView().document();
    // Adds no line, so the start line stays 2001 and the number of blocks is unchanged.
    test::typeInto(*buffer, 0, QStringLiteral("Typed "));
    renderAgain();
    EXPECT_EQ(view->textView().document(), shown) << "an edit changes the whole text in place";
    EXPECT_EQ(view->output()->blockStarts.size(), blocks);
    EXPECT_EQ(view->topLine(), 2001);
}

// A table too wide for the column scrolls sideways; a long table's line for more rows draws more of it.
TEST_F(PreviewViewTest, WideTablesScrollSidewaysAndLongOnesDrawMoreWhenAsked) {
    QString wide = QStringLiteral("|");
    QString rule = QStringLiteral("|");
    for (int i = 0; i < 300; ++i) {
        wide += QStringLiteral(" c |");
        rule += QStringLiteral(" - |");
    }
    QString text = wide + u'\n' + rule + u'\n' + wide + QStringLiteral("\n\n| n |\n|--|\n");
    for (int row = 1; row <= 250; ++row)
        text += QStringLiteral("| row %1 |\n").arg(row);
    open(text);
    QScrollBar* sideways = view->textView().horizontalScrollBar();
    EXPECT_TRUE(test::runUntil([&] { return sideways->isVisible() && sideways->maximum() > 0; }));
    const auto plain = [&] { return view->textView().document()->toPlainText(); };
    // The first draw stops after 100 of the 250 rows, and following the link adds the next 100, up
    // to row 200.
    EXPECT_TRUE(plain().contains(QStringLiteral("row 100")));
    EXPECT_FALSE(plain().contains(QStringLiteral("row 101")));
    view->textView().onLink(MarkdownPreviewText::moreRowsLink(5));
    EXPECT_TRUE(test::runUntil([&] { return plain().contains(QStringLiteral("row 200")); }));
    EXPECT_FALSE(plain().contains(QStringLiteral("row 201")));
    EXPECT_TRUE(routed.isEmpty()) << "the line for more rows is the preview's own";
}

TEST_F(PreviewViewTest, TakenDownWhileAWholeBuildRunsTouchesNothingFreed) {
    open(paragraphs(400));
    view->setTheme(TerminalTheme::corvaneDark());
    view.reset();
    // Lets the worker finish and hand over its result, which the loop then delivers although the
    // view has gone. Nothing is compared here: a touch of freed memory would show as a crash or in
    // a memory checker.
    QThreadPool::globalInstance()->waitForDone();
    test::spinLoop();
    // And while the first build of a new view runs.
    view = std::make_unique<MarkdownPreviewView>(*buffer, MarkdownPreviewView::Inputs{}, files.clock);
    // Stops once the parse is counted and before waiting for any draw, so the view is destroyed
    // around its first build.
    ASSERT_TRUE(test::runUntil([&] { return view->parses() == 1; }));
    view.reset();
    QThreadPool::globalInstance()->waitForDone();
    test::spinLoop();
    // And between a long document's first screens and the whole of it.
    view.reset();
    open(paragraphs(int(MarkdownPreviewView::headFrom) + 500));
    view.reset();
    QThreadPool::globalInstance()->waitForDone();
    test::spinLoop();
}

TEST_F(PreviewViewTest, TooLongTextsShowTheNoticeUntilTrimmed) {
    // Mostly a comment, which the model drops: the limit is the text's, not what it renders.
    QString text = QStringLiteral("# Big\n\n<!--");
    // The 4 stands for the closing "-->" and newline, so the filler brings the text to exactly the
    // limit.
    text += QString(MarkdownPreview::sizeLimit - text.size() - 4, u'a') + QStringLiteral("-->\n");
    ASSERT_EQ(text.size(), MarkdownPreview::sizeLimit);
    open(text);
    EXPECT_TRUE(view->output().has_value()) << "exactly the limit still previews";
    test::typeInto(*buffer, buffer->length(), QStringLiteral("b"));
    files.clock.advance(MarkdownPreviewView::pause);
    // Waits on output(), which is empty while the notice stands in for a rendered document.
    ASSERT_TRUE(test::runUntil([&] { return !view->output().has_value(); }));
    EXPECT_EQ(view->textView().toPlainText(),
              QStringLiteral("This file is too long to preview. Its source is in the editor: Ctrl+Shift+M."));
    // Removing the one extra character brings the text back to the limit, and the preview must
    // return.
    test::eraseFrom(*buffer, buffer->length() - 1, 1);
    renderAgain();
    EXPECT_TRUE(view->output().has_value());
}

} // namespace
} // namespace corvane
