/*
 * Drives an editor view through the inputs a window hands it, and checks which page it shows,
 * where that page stands and what it reports back. The Editor fixture owns the window, the pages
 * and the buffers, and records the callbacks. A typical test opens buffers, fills an Inputs value,
 * calls make once and then setInputs for later updates. Some effects hold as soon as setInputs
 * returns and others wait for the event loop, so where a test calls spinLoop is part of what it
 * checks. Pages can outlive the view that shows them; the later tests cover who keeps them and
 * when they are torn down.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorPage.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Files/EditorPages.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;

QByteArray numberedLines(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    return text;
}

// A window with the editor view over the window's pages, and the buffers it shows.
struct Editor {
    Editor() {
        window.resize(500, 400);
        pages.setOnLetGo([this](const QUuid& tab, const EditorPlace& place) { letGo.append({tab, place}); });
    }
    // The body runs while the members are still alive, so a callback made during teardown finds
    // its lists. The view goes first because its inputs point at `pages`. Deferred deletions are
    // sent by hand, as no event loop runs after this.
    ~Editor() {
        view.reset();
        pages.dropAll();
        // The pages' sheets go at the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The list holds a reference until the fixture goes, so the buffer stays alive for views and
    // pages even when a test keeps no handle of its own.
    std::shared_ptr<EditorBuffer> open(const QString& name, const QByteArray& text, bool writable = true) {
        files.write(name, text);
        std::shared_ptr<EditorBuffer> buffer = files.open(name, writable);
        buffers.append(buffer);
        return buffer;
    }

    // Requests, place, theme and focus keep their defaults until a test sets them. The callbacks
    // capture the fixture and not the view, so they can still run after the view has gone.
    EditorView::Inputs inputs(const std::shared_ptr<EditorBuffer>& buffer, std::optional<QUuid> tab) {
        EditorView::Inputs made;
        made.buffer = buffer;
        made.tab = tab;
        made.pages = &pages;
        made.onEscape = [this] { ++escapes; };
        made.onFocused = [this] { ++focused; };
        made.onLineShown = [this](int serial) { linesShown.append(serial); };
        return made;
    }

    // The view is a child of the window and is also owned by `view`. That works because the
    // pointer is reset before the window dies, and a destroyed widget takes itself off its
    // parent's list.
    EditorView& make(EditorView::Inputs made) {
        view = std::make_unique<EditorView>(std::move(made), &window);
        view->setGeometry(0, 0, 500, 400);
        window.show();
        return *view;
    }

    // Needs a page in the view: `textView()` is null once the page has been dropped, so a test of
    // that case asks the view directly.
    EditorTextView& text() const { return *view->textView(); }
    int scrolled() const { return text().verticalScrollBar()->value(); }
    EditorRange selection() const {
        const QTextCursor cursor = text().textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    // Leaves the anchor at `from` and the caret at the far end. Setting the cursor can scroll the
    // text to the caret, so a test that needs an exact scroll value sets it after this call, and
    // one that scrolls first reads the place only afterwards.
    void select(qint64 from, qint64 length) const {
        QTextCursor cursor = text().textCursor();
        cursor.setPosition(static_cast<int>(from));
        cursor.setPosition(static_cast<int>(from + length), QTextCursor::KeepAnchor);
        text().setTextCursor(cursor);
    }

    BufferFixture files;
    QList<std::shared_ptr<EditorBuffer>> buffers;
    QWidget window;
    EditorPages pages;
    std::unique_ptr<EditorView> view;
    QList<std::pair<QUuid, EditorPlace>> letGo;
    int escapes = 0;
    int focused = 0;
    QList<int> linesShown;
};

TEST(EditorView, ALineRequestIsServedOncePerSerialAndOnlyForItsTab) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(300));
    const QUuid tab = QUuid::createUuid();
    auto inputs = editor.inputs(buffer, tab);
    inputs.lineRequest = WorkspaceFiles::LineRequest{TextLocation(200), tab, 1};
    editor.make(inputs);
    // Shown on the next turn, not during the update.
    EXPECT_TRUE(editor.linesShown.isEmpty());
    test::spinLoop();
    EXPECT_EQ(editor.linesShown, QList<int>{1});
    const qint64 line200 = buffer->text().indexOf(QStringLiteral("line 200\n"));
    EXPECT_EQ(editor.selection(), (EditorRange{line200, 8}));

    editor.view->setInputs(inputs);
    // Serial 2 is new but names another tab, so it is neither shown nor recorded, and `lineSerial`
    // stays at 1.
    inputs.lineRequest = WorkspaceFiles::LineRequest{TextLocation(3), QUuid::createUuid(), 2};
    editor.view->setInputs(inputs);
    test::spinLoop();
    EXPECT_EQ(editor.linesShown, QList<int>{1});
    EXPECT_EQ(editor.view->lineSerial(), 1);
    EXPECT_EQ(editor.selection(), (EditorRange{line200, 8}));
}

TEST(EditorView, AFindRequestMadeBeforeTheViewIsNotPerformedTheNextIs) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(20));
    auto inputs = editor.inputs(buffer, QUuid::createUuid());
    // Serial 4 is there when the view is made, so the view counts it as seen, and handing it over
    // again changes nothing. Serial 5 is new and opens the bar before setInputs returns, whereas a
    // line request waits for the next turn.
    inputs.findRequest = WorkspaceFiles::FindRequest{WorkspaceFiles::FindAction::showFindInterface, 4};
    editor.make(inputs);
    test::spinLoop();
    EXPECT_FALSE(editor.view->page()->findBar()->isVisible());

    editor.view->setInputs(inputs);
    EXPECT_FALSE(editor.view->page()->findBar()->isVisible());
    inputs.findRequest->serial = 5;
    editor.view->setInputs(inputs);
    EXPECT_TRUE(editor.view->page()->findBar()->isVisible());
    EXPECT_EQ(editor.view->findSerial(), 5);
}

TEST(EditorView, ComingBackToATabShowsItsPageWhereItWasAtOnce) {
    Editor editor;
    const auto a = editor.open("a.txt", numberedLines(400));
    const auto b = editor.open("b.txt", numberedLines(400));
    const QUuid tabA = QUuid::createUuid();
    const QUuid tabB = QUuid::createUuid();
    editor.make(editor.inputs(a, tabA));
    test::spinLoop();
    editor.select(1200, 7);
    editor.text().verticalScrollBar()->setValue(150);
    EditorPage* pageA = editor.view->page();

    // A widget gains focus only in an active window, and activation can arrive through the event
    // loop, so the test waits for it before switching tabs.
    editor.window.activateWindow();
    editor.text().setFocus();
    ASSERT_TRUE(test::runUntil([&] { return editor.text().hasFocus(); }));

    editor.view->setInputs(editor.inputs(b, tabB));
    test::spinLoop();
    EXPECT_EQ(editor.view->page()->shownBuffer(), b.get());
    EXPECT_EQ(editor.scrolled(), 0);
    // The keyboard goes with the text shown.
    EXPECT_TRUE(editor.text().hasFocus());

    editor.view->setInputs(editor.inputs(a, tabA));
    // Within the update itself: no frame shows it elsewhere first.
    EXPECT_EQ(editor.view->page(), pageA);
    EXPECT_EQ(editor.scrolled(), 150);
    test::spinLoop();
    EXPECT_EQ(editor.scrolled(), 150);
    EXPECT_EQ(editor.selection(), (EditorRange{1200, 7}));
    // The order runs from the tab shown last to the one shown longest ago.
    EXPECT_EQ(editor.pages.order(), (QList<QUuid>{tabA, tabB}));
}

TEST(EditorView, ComingBackToWrappedLinesShowsTheSameTopAtOnce) {
    Editor editor;
    QByteArray wrapped;
    // A run of 150 letters is wider than the view, so each line takes several rows and the top of
    // the view can fall inside a line. The test compares `top`, an offset into the text, and not
    // the scroll bar's value.
    for (int i = 0; i < 300; ++i)
        wrapped += QByteArray::number(i) + ' ' + QByteArray(150, 'w') + ' ' + QByteArray(150, 'v') + '\n';
    const auto a = editor.open("a.txt", wrapped);
    const auto b = editor.open("b.txt", numberedLines(10));
    const QUuid tabA = QUuid::createUuid();
    editor.make(editor.inputs(a, tabA));
    test::spinLoop();
    editor.text().verticalScrollBar()->setValue(200);
    test::spinLoop();
    const EditorPlace before = editor.text().place();
    ASSERT_GT(before.top, 0);

    editor.view->setInputs(editor.inputs(b, QUuid::createUuid()));
    test::spinLoop();
    editor.view->setInputs(editor.inputs(a, tabA));
    // The top has to be right before any turn of the event loop. The whole place, with its
    // selection, is compared after one.
    EXPECT_EQ(editor.text().place().top, before.top);
    test::spinLoop();
    EXPECT_EQ(editor.text().place(), before);
}

TEST(EditorView, AfterAResizeOrATextSizeChangeTheSavedPlaceComesBack) {
    // Both runs change the layout while the first page is put away, one by the view's size and one
    // by the font. The page cannot then come back just as it stood, which `isLaidOutAsPutAway`
    // reports, and the place is checked after the next turn instead.
    for (const bool resizing : {true, false}) {
        SCOPED_TRACE(resizing ? "resized" : "text size");
        Editor editor;
        const auto a = editor.open("a.txt", numberedLines(400));
        const auto b = editor.open("b.txt", numberedLines(10));
        const QUuid tabA = QUuid::createUuid();
        editor.make(editor.inputs(a, tabA));
        test::spinLoop();
        editor.text().verticalScrollBar()->setValue(120);
        editor.select(1500, 0);
        const EditorPlace before = editor.text().place();
        ASSERT_GT(before.top, 0);

        editor.view->setInputs(editor.inputs(b, QUuid::createUuid()));
        if (resizing)
            editor.view->resize(300, 250);
        else
            a->setFontSize(18);
        test::spinLoop();
        editor.view->setInputs(editor.inputs(a, tabA));
        EXPECT_FALSE(editor.view->page()->isLaidOutAsPutAway());
        test::spinLoop();
        EXPECT_EQ(editor.text().place(), before);
    }
}

TEST(EditorView, APlaceGivenToANewPageAppliesOnTheNextTurnOrStaysSaved) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(400));
    const QUuid tab = QUuid::createUuid();
    const qint64 top = buffer->text().indexOf(QStringLiteral("line 100\n"));
    const EditorPlace place{EditorRange{top + 20, 4}, top};
    auto inputs = editor.inputs(buffer, tab);
    inputs.place = place;
    editor.make(inputs);
    EXPECT_EQ(editor.selection(), (EditorRange{0, 0}));
    EXPECT_EQ(editor.view->placeToRestore(), place);
    test::spinLoop();
    EXPECT_EQ(editor.text().place(), place);

    // Put away before that turn, the page keeps the place to show next time.
    const QUuid other = QUuid::createUuid();
    // A second tab gets a new page with the same place, and the view is destroyed before the event
    // loop turns. `savedPlace` must then give the place that was asked for, not the start of the
    // text, where the page still stands.
    inputs.tab = other;
    editor.view->setInputs(inputs);
    editor.view.reset();
    const auto kept = std::dynamic_pointer_cast<EditorPage>(editor.pages.page(other, *buffer));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->savedPlace(), place);
    EXPECT_FALSE(kept->hasOrigin());
    test::spinLoop();
    // The kept page outlived the view that showed it.
    ASSERT_NE(kept->textView(), nullptr);
    EXPECT_EQ(kept->textView()->buffer(), buffer.get());
    EXPECT_EQ(kept->sheet()->parentWidget(), nullptr);
}

TEST(EditorView, AReadOnlyBufferBecomesEditableAtTheNextUpdate) {
    Editor editor;
    const auto buffer = editor.open("a.txt", "text\n");
    buffer->setProtectedReason(EditorBuffer::protectedHere());
    const auto inputs = editor.inputs(buffer, QUuid::createUuid());
    editor.make(inputs);
    EXPECT_TRUE(editor.text().isReadOnly());
    // Qt's own read-only switch leaves selection by mouse only, so the keyboard flag has to be set
    // besides it for the caret keys to select text.
    EXPECT_TRUE(editor.text().textInteractionFlags() & Qt::TextSelectableByKeyboard);
    buffer->setProtectedReason(std::nullopt);
    editor.view->setInputs(inputs);
    EXPECT_FALSE(editor.text().isReadOnly());
}

TEST(EditorView, EscapeGoesToThePaneUnlessAnInputMethodComposes) {
    Editor editor;
    const auto buffer = editor.open("a.txt", "text\n");
    editor.make(editor.inputs(buffer, QUuid::createUuid()));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor.text(), &escape);
    EXPECT_EQ(editor.escapes, 1);

    // Preedit text with nothing committed leaves the view composing. Escape then belongs to the
    // input method, which can use it to cancel, so the pane's count stays at 1.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(&editor.text(), &composing);
    ASSERT_TRUE(editor.text().isComposing());
    QCoreApplication::sendEvent(&editor.text(), &escape);
    EXPECT_EQ(editor.escapes, 1);
}

TEST(EditorView, AThemeChangeRepaintsEverythingAndTouchesNoText) {
    Editor editor;
    const auto buffer = editor.open("a.md", "# Title\n\nplain *stressed*\n");
    auto inputs = editor.inputs(buffer, QUuid::createUuid());
    editor.make(inputs);
    // Highlighting waits for a pause on the fixture's clock, and its result then arrives through
    // the event loop. The spans are current once their revision equals the text's.
    editor.files.clock.advance(EditorBuffer::highlightPause);
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    test::spinLoop();
    const qint64 revision = buffer->textRevision();
    const int undoSteps = buffer->undoManager()->count();
    // Gives the colour of the first stretch that covers offset 3, the `i` of the title. A stretch
    // is half open, so `to` lies outside it. With no match the colour is invalid and the
    // comparison fails.
    const auto headingColour = [&] {
        for (const auto& colour : editor.text().colouring())
            if (colour.from <= 3 && 3 < colour.to) return colour.format.foreground().color();
        return QColor();
    };
    EXPECT_EQ(headingColour(), toQColor(EditorPalette(TerminalTheme::corvaneLight()).heading));

    // The new colours have to be in place when setInputs returns, as no turn follows. The
    // revision, undo count and dirty flag show that they are laid over the text and not made as
    // edits to it.
    inputs.theme = TerminalTheme::corvaneDark();
    editor.view->setInputs(inputs);
    const EditorPalette dark(TerminalTheme::corvaneDark());
    EXPECT_EQ(headingColour(), toQColor(dark.heading));
    EXPECT_EQ(editor.text().palette().color(QPalette::Base), toQColor(dark.background));
    EXPECT_EQ(editor.text().caretColour(), toQColor(dark.caret));
    EXPECT_EQ(editor.view->page()->ruler()->palette(), dark);
    EXPECT_EQ(buffer->textRevision(), revision);
    EXPECT_EQ(buffer->undoManager()->count(), undoSteps);
    EXPECT_FALSE(buffer->isDirty());
}

TEST(EditorView, AHundredThousandCharacterLineLaysOutAndScrolls) {
    Editor editor;
    // The long line is a single word, so it has to break inside itself. The text has only four
    // blocks, so a maximum above 100 shows that the bar counts wrapped rows. The long line starts
    // at offset 6, so a larger `top` lies past its first row. The last break opens an empty block,
    // number 3.
    const auto buffer = editor.open("a.txt", "first\n" + QByteArray(100000, 'w') + "\nlast\n");
    editor.make(editor.inputs(buffer, QUuid::createUuid()));
    test::spinLoop();
    QScrollBar* bar = editor.text().verticalScrollBar();
    EXPECT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum());
    test::spinLoop();
    EXPECT_GT(editor.text().place().top, 6);
    editor.text().moveCursor(QTextCursor::End);
    EXPECT_EQ(editor.text().textCursor().blockNumber(), 3);
}

TEST(EditorView, ATextSizeChangeReachesRulerAndTypingFontWithoutAnUpdate) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(5));
    editor.make(editor.inputs(buffer, QUuid::createUuid()));
    // Only the buffer is told and no setInputs follows, so the page has to learn of the new size
    // from the buffer.
    buffer->setFontSize(20);
    test::spinLoop();
    EXPECT_EQ(editor.view->page()->ruler()->textFont(), buffer->textFont());
    EXPECT_EQ(editor.text().font(), buffer->textFont());
}

TEST(EditorView, TheColouringInViewIsDrawnWhereverTheTextScrolls) {
    Editor editor;
    QByteArray text;
    for (int i = 0; i < 400; ++i) {
        text += "# Heading " + QByteArray::number(i) + "\n\nSome *stressed* words.\n\n";
        // A fenced block far longer than the view, one stretch from before the view to after it.
        if (i == 200) {
            text += "```\n";
            for (int line = 0; line < 300; ++line)
                text += "fenced code line " + QByteArray::number(line) + "\n";
            text += "```\n\n";
        }
    }
    const auto buffer = editor.open("a.md", text);
    editor.make(editor.inputs(buffer, QUuid::createUuid()));
    editor.files.clock.advance(EditorBuffer::highlightPause);
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    test::spinLoop();
    // A heading in view is drawn in the heading's colour, at the top and at the end of the text.
    const QColor heading = toQColor(editor.view->page()->colouring()->palette().heading);
    // Draws the viewport into an image and counts the pixels close to a colour in the caret's
    // rectangle at `offset`, widened by 80 to take in the letters after it. A channel may differ
    // by up to 23, which admits the softened edges of glyphs, and 11 matches are enough. The
    // rectangle is cut to the image, so an offset out of view gives false. An invalid `expected`,
    // the default, stands for the heading colour.
    const auto drawnAt = [&](qint64 offset, QColor expected = {}) {
        if (!expected.isValid()) expected = heading;
        QTextCursor cursor(buffer->textStorage());
        cursor.setPosition(int(offset));
        const QRect line = editor.text().cursorRect(cursor).adjusted(0, 0, 80, 0);
        const QImage grab = editor.text().viewport()->grab().toImage();
        int count = 0;
        for (int y = std::max(0, line.top()); y <= std::min(grab.height() - 1, line.bottom()); ++y)
            for (int x = std::max(0, line.left()); x <= std::min(grab.width() - 1, line.right()); ++x)
                if (const QColor pixel = grab.pixelColor(x, y);
                    std::abs(pixel.red() - expected.red()) < 24 &&
                    std::abs(pixel.green() - expected.green()) < 24 &&
                    std::abs(pixel.blue() - expected.blue()) < 24)
                    ++count;
        return count > 10;
    };
    const qint64 last = buffer->text().lastIndexOf(QStringLiteral("# Heading 399"));
    EXPECT_TRUE(drawnAt(2));
    editor.text().verticalScrollBar()->setValue(editor.text().verticalScrollBar()->maximum());
    EXPECT_TRUE(drawnAt(last + 2));
    // The middle of the fenced block at the top: its stretch began far above what is in view.
    const qint64 fenced = buffer->text().indexOf(QStringLiteral("fenced code line 150"));
    // These lines are too short to wrap, so rows and blocks match, and the block number is the
    // scroll value that puts its line on top.
    editor.text().verticalScrollBar()->setValue(buffer->textStorage()->findBlock(int(fenced)).blockNumber());
    const QColor code = toQColor(editor.view->page()->colouring()->palette().code);
    EXPECT_TRUE(drawnAt(fenced + 2, code));
    // The heading colour must fail at the same spot; otherwise the check before it could pass with
    // two colours too close to tell apart.
    EXPECT_FALSE(drawnAt(fenced + 2));
    // And in the lines below it.
    EXPECT_TRUE(drawnAt(buffer->text().indexOf(QStringLiteral("fenced code line 155")) + 2, code));
    editor.text().verticalScrollBar()->setValue(0);
    EXPECT_TRUE(drawnAt(2));
}

TEST(EditorView, APutAwayPageColoursNothingUntilShownAgain) {
    Editor editor;
    const auto buffer = editor.open("a.md", "# One\n\ntext\n");
    const QUuid first = QUuid::createUuid();
    editor.make(editor.inputs(buffer, first));
    // ASSERT_TRUE in a lambda returns from the lambda only, so a failed wait marks the test as
    // failed but lets the rest of it run.
    const auto settle = [&] {
        editor.files.clock.advance(EditorBuffer::highlightPause);
        ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
        test::spinLoop();
    };
    settle();
    EditorPage* hidden = editor.view->page();
    const qint64 painted = hidden->colouring()->colouredRevision();

    // The same file in another tab: its own page, while the first is put away.
    editor.view->setInputs(editor.inputs(buffer, QUuid::createUuid()));
    // The buffer's spans move on while the first page is hidden. The page on show has to follow
    // them, and the hidden one has to stay at its old revision.
    test::typeInto(*buffer, buffer->length(), QStringLiteral("\n# Two\n"));
    settle();
    EXPECT_EQ(hidden->colouring()->colouredRevision(), painted);
    EXPECT_EQ(editor.view->page()->colouring()->colouredRevision(), buffer->spansRevision());

    // The page catches up inside setInputs, with no turn in between, so stale colours do not get a
    // frame on screen.
    editor.view->setInputs(editor.inputs(buffer, first));
    EXPECT_EQ(editor.view->page(), hidden);
    EXPECT_EQ(hidden->colouring()->colouredRevision(), buffer->spansRevision());
}

TEST(EditorView, UndoAndRedoReachTheFocusedEditorsHistory) {
    Editor editor;
    const auto buffer = editor.open("a.txt", "text\n");
    auto* field = new QLineEdit(&editor.window);
    editor.make(editor.inputs(buffer, QUuid::createUuid()));
    // The viewport is a child of the text view, so the lookup has to work from a widget inside the
    // editor as well as from the view itself.
    const auto target = EditorView::undoTarget(editor.text().viewport());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->stack, buffer->undoManager());
    EXPECT_TRUE(target->editable);
    EXPECT_FALSE(EditorView::undoTarget(field));
    EXPECT_FALSE(EditorView::undoTarget(nullptr));

    buffer->setProtectedReason(EditorBuffer::protectedHere());
    // A protected buffer still yields a target, with `editable` false, so a caller has to look at
    // both.
    EXPECT_FALSE(EditorView::undoTarget(&editor.text())->editable);
}

// Pages.

TEST(EditorPages, ASeventhTabLetsTheLongestAgoGoWithItsPlaceOnce) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(400));
    QList<QUuid> tabs;
    for (int i = 0; i < 7; ++i)
        tabs.append(QUuid::createUuid());
    editor.make(editor.inputs(buffer, tabs[0]));
    test::spinLoop();
    editor.text().verticalScrollBar()->setValue(90);
    editor.select(700, 3);
    const EditorPlace first = editor.text().place();
    // Held weakly, so that the check further down can see the last reference go. A shared pointer
    // here would keep the page alive by itself.
    const std::weak_ptr<EditorPages::Page> firstPage = editor.pages.page(tabs[0], *buffer);

    // After tab 5 six pages are kept. Tab 6 brings the seventh, so tab 0, shown longest ago, is
    // let go, and the callback gets the place that page had before it was put away.
    for (int i = 1; i < 7; ++i)
        editor.view->setInputs(editor.inputs(buffer, tabs[i]));
    ASSERT_EQ(editor.letGo.size(), 1);
    EXPECT_EQ(editor.letGo[0].first, tabs[0]);
    EXPECT_EQ(editor.letGo[0].second, first);
    EXPECT_EQ(editor.pages.count(), 6);
    EXPECT_TRUE(firstPage.expired());
    EXPECT_EQ(buffer->liveViews().size(), 6);

    // Showing one of the six again only moves it to the front.
    editor.view->setInputs(editor.inputs(buffer, tabs[3]));
    EXPECT_EQ(editor.letGo.size(), 1);
    EXPECT_EQ(editor.pages.order().first(), tabs[3]);
}

TEST(EditorPages, APageIsTornDownOnlyWhenItsTabGoesOrShowsAnotherFile) {
    Editor editor;
    const auto a = editor.open("a.txt", "a\n");
    const auto b = editor.open("b.txt", "b\n");
    const QUuid tab = QUuid::createUuid();
    auto page = std::make_shared<EditorPage>(*a, QSize(300, 200));
    editor.pages.keep(page, tab);
    // Keeping the same page for the same tab again must not count as replacing it, which would
    // tear down the page still in use.
    editor.pages.keep(page, tab);
    EXPECT_FALSE(page->isTornDown());
    EXPECT_EQ(editor.pages.page(tab, *a), page);

    // This lookup has an effect: asking for the tab with another buffer tears down the page kept
    // there and gives null.
    EXPECT_EQ(editor.pages.page(tab, *b), nullptr);
    EXPECT_TRUE(page->isTornDown());

    auto closed = std::make_shared<EditorPage>(*b, QSize(300, 200));
    editor.pages.keep(closed, tab);
    editor.pages.drop(tab);
    EXPECT_TRUE(closed->isTornDown());
    // Neither a changed file nor a dropped tab reaches the callback, unlike a page pushed out by
    // newer tabs.
    EXPECT_TRUE(editor.letGo.isEmpty());

    // A torn-down page follows its buffer no more, and its views go.
    EXPECT_TRUE(b->liveViews().isEmpty());
    // Both changes come before the deferred deletion is sent, while the page's widgets can still
    // exist, so a page still listening would react here.
    b->setFontSize(19);
    test::typeInto(*b, 0, QStringLiteral("x"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed->textView(), nullptr);
    EXPECT_EQ(closed->sheet(), nullptr);
}

TEST(EditorPages, AReadOnlyPageIsSelectableNotEditable) {
    Editor editor;
    const auto buffer = editor.open("a.txt", "read only\n", false);
    ASSERT_FALSE(buffer->isEditable());
    EditorPage page(*buffer, QSize(300, 200));
    EXPECT_TRUE(page.textView()->isReadOnly());
    EXPECT_TRUE(page.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(page.textView()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

TEST(EditorPages, TwoViewsOfOnePagesShareAPageOneAtATime) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(50));
    const QUuid tab = QUuid::createUuid();
    editor.make(editor.inputs(buffer, tab));
    EditorPage* page = editor.view->page();
    // The same pages and tab give the same page, and a widget has one parent, so the sheet moves
    // to the second view and the first is left with none. Declared after the fixture, this view
    // also goes before the fixture's teardown.
    EditorView second(editor.inputs(buffer, tab), &editor.window);
    EXPECT_EQ(second.page(), page);
    EXPECT_EQ(editor.view->page(), nullptr);
    EXPECT_EQ(page->sheet()->parentWidget(), &second);
    EXPECT_EQ(page->holder, &second);
    // The first lets go of nothing it no longer holds.
    editor.view.reset();
    EXPECT_EQ(page->sheet()->parentWidget(), &second);
}

// Lifetimes.

TEST(EditorView, AViewGoneWithWorkQueuedTouchesNothingAndStillReports) {
    Editor editor;
    const auto buffer = editor.open("a.md", "# One\n\ntext\n");
    const QUuid tab = QUuid::createUuid();
    auto inputs = editor.inputs(buffer, tab);
    // Focus, line request and place are all handed over, and the view is destroyed before a turn
    // can serve them. The focus and the line still have to be reported once each.
    inputs.focuses = true;
    inputs.lineRequest = WorkspaceFiles::LineRequest{TextLocation(2), tab, 7};
    inputs.place = EditorPlace{EditorRange{3, 0}, 0};
    editor.make(inputs);
    test::typeInto(*buffer, 0, QStringLiteral("x"));
    editor.files.clock.advance(EditorBuffer::highlightPause);
    editor.view.reset();
    test::spinLoop();
    EXPECT_EQ(editor.focused, 1);
    EXPECT_EQ(editor.linesShown, QList<int>{7});
}

TEST(EditorView, AWindowClosingUnderAShownPageLeavesTheViewSound) {
    Editor editor;
    const auto buffer = editor.open("a.txt", numberedLines(30));
    const QUuid tab = QUuid::createUuid();
    auto inputs = editor.inputs(buffer, tab);
    editor.make(inputs);
    // The request is waiting when dropAll takes the page from under the view. It must still be
    // reported, though no text is left to show the line in.
    inputs.lineRequest = WorkspaceFiles::LineRequest{TextLocation(2), tab, 1};
    editor.view->setInputs(inputs);
    editor.pages.dropAll();
    test::spinLoop();
    EXPECT_EQ(editor.linesShown, QList<int>{1});
    EXPECT_EQ(editor.view->textView(), nullptr);
    // The next update shows a fresh page.
    editor.view->setInputs(inputs);
    ASSERT_NE(editor.view->textView(), nullptr);
    EXPECT_FALSE(editor.view->page()->isTornDown());
}

} // namespace
} // namespace corvane
