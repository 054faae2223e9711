/*
 * Checks how Markdown is coloured in an editor view and how those colours keep up with edits,
 * themes, fonts and input methods. The buffer parses its text after a pause and marks the spans
 * with the revision they belong to; the colouring turns spans that match the text into coloured
 * stretches held by the view, not by the shared document. Time comes from the fixture's clock, so
 * a test decides when the pause is over. Between an edit and settle() the spans are out of date,
 * and several tests look at just that moment.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"

#include <QInputMethodEvent>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;

// A file shown in a view with its ruler and colouring, its spans caught up.
struct Coloured {
    // The parse is awaited before paint(), so the first painting finds spans that match the text,
    // and a test starts with a fully coloured view.
    explicit Coloured(const QByteArray& text, const QString& name = QStringLiteral("a.md")) {
        files.write(name, text);
        buffer = files.open(name);
        view.resize(500, 400);
        view.setBuffer(buffer.get());
        ruler = new LineNumberRuler(view, buffer->textFont());
        colouring = new EditorColouring(view);
        view.show();
        settle();
        colouring->paint(EditorPalette(TerminalTheme::corvaneLight()));
    }
    // Lets the buffer's parse after a pause run, and the colouring follow it.
    void settle() {
        files.clock.advance(EditorBuffer::highlightPause);
        // A buffer that is not Markdown is not waited for; its colouring is expected to stay
        // empty.
        if (buffer->isMarkdown()) {
            EXPECT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
        }
        // Equal revisions mean that the spans are ready, not that the colouring has seen them;
        // this turn of the event loop lets it follow.
        test::spinLoop();
    }
    // The foreground the view's colouring gives a character; none when uncoloured.
    std::optional<QColor> colourAt(qint64 offset) const {
        std::optional<QColor> found;
        for (const EditorTextView::Colour& colour : view.colouring())
            if (colour.from <= offset && offset < colour.to &&
                colour.format.hasProperty(QTextFormat::ForegroundBrush))
                found = colour.format.foreground().color();
        return found;
    }

    // The order matters when this is torn down: the view goes before the buffer it shows, and the
    // buffer before the fixture that opened it.
    BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    EditorTextView view;
    LineNumberRuler* ruler = nullptr;
    EditorColouring* colouring = nullptr;
};

QByteArray sections(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "# Heading " + QByteArray::number(i) + "\n\nSome *stressed* words.\n\n";
    return text;
}

TEST(EditorColouring, ColoursMarkdownAsTheViewsOwnSelections) {
    Coloured shown("# Title\n\nplain *stressed*\n");
    const EditorPalette palette(TerminalTheme::corvaneLight());
    // In this text the heading covers offsets 0 to 6, "plain" starts at 9 and the emphasis at 15,
    // so 3, 10 and 17 fall into the heading, the plain words and the emphasis.
    EXPECT_EQ(shown.colourAt(3), toQColor(palette.heading));
    EXPECT_EQ(shown.colourAt(10), std::nullopt);
    EXPECT_EQ(shown.colourAt(17), toQColor(palette.emphasis));
    EXPECT_EQ(shown.view.palette().color(QPalette::Text), toQColor(palette.foreground));
    EXPECT_EQ(shown.view.palette().color(QPalette::Base), toQColor(palette.background));
    EXPECT_EQ(shown.view.palette().color(QPalette::Highlight), toQColor(palette.selection));
    EXPECT_EQ(shown.view.caretColour(), toQColor(palette.caret));
    // The shared document holds no colour.
    const QTextCharFormat format = shown.buffer->textStorage()->begin().charFormat();
    EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
}

TEST(EditorColouring, AnEditRecoloursOnlyTheChangedRegion) {
    Coloured shown(sections(200));
    const qsizetype total = shown.view.colouring().size();
    // At least three stretches for each of the 200 sections, which makes the limit of 8 below a
    // real one.
    EXPECT_GE(total, 600);
    // The offset just after the word "Heading", so the typed letter gives "Headings 100" and lies
    // inside the heading.
    const qint64 at = shown.buffer->text().indexOf("Heading 100") + 7;
    const qsizetype before = shown.colouring->lastTouched();
    test::typeInto(*shown.buffer, at, QStringLiteral("s"));
    // Until the spans catch up with the text nothing is repainted.
    EXPECT_EQ(shown.colouring->lastTouched(), before);
    shown.settle();
    EXPECT_GT(shown.colouring->lastTouched(), 0);
    EXPECT_LE(shown.colouring->lastTouched(), 8);
    EXPECT_EQ(shown.view.colouring().size(), total);
    EXPECT_EQ(shown.colourAt(at), toQColor(shown.colouring->palette().heading));

    // Turning a paragraph into a heading colours it, and only it.
    const qint64 words = shown.buffer->text().indexOf("Some", at);
    test::typeInto(*shown.buffer, words, QStringLiteral("## "));
    shown.settle();
    EXPECT_LE(shown.colouring->lastTouched(), 8);
    // "## Some" has its "m" at offset 5, well inside the new heading.
    EXPECT_EQ(shown.colourAt(words + 5), toQColor(shown.colouring->palette().heading));
}

// Recolouring just the changed region is a shortcut; this holds it to the result of colouring the
// final text from nothing, offset by offset.
TEST(EditorColouring, ColouringEditByEditEndsAsColouringAfresh) {
    Coloured shown(sections(6) + "> a quoted *line* here\n\n```\nsome code\nmore\n```\n\n" + sections(6));
    // Settles after each edit, so that each one is coloured by itself and errors can add up. Doing
    // the edits in one go would test a single recolouring.
    const auto edit = [&](qint64 at, qint64 erased, const QString& typed) {
        test::eraseFrom(*shown.buffer, at, erased);
        test::typeInto(*shown.buffer, at, typed);
        shown.settle();
    };
    edit(shown.buffer->text().indexOf("Some", 100), 0, QStringLiteral("## "));
    // Erases "ress" and leaves "*st**x**ed*", strong text nested in the emphasis.
    edit(shown.buffer->text().indexOf("*stressed*", 200) + 3, 4, QStringLiteral("**x**"));
    edit(shown.buffer->text().indexOf("# Heading 7"), 1, {});
    edit(shown.buffer->text().indexOf("words", 300), 0, QStringLiteral("`code` "));
    // Inside stretches that enclose the edit.
    edit(shown.buffer->text().indexOf("quoted") + 2, 0, QStringLiteral("q"));
    edit(shown.buffer->text().indexOf("some code") + 4, 0, QStringLiteral("xy"));
    edit(shown.buffer->text().indexOf("more"), 2, {});
    // A fence at the top changes how the text after it is read, far beyond the four typed
    // characters. Erasing it again must bring the earlier colours back.
    edit(0, 0, QStringLiteral("```\n"));
    edit(0, 4, {});

    Coloured fresh(shown.buffer->text().toUtf8());
    // Offsets can be compared just as long as both texts are the same.
    ASSERT_EQ(fresh.buffer->text(), shown.buffer->text());
    for (qint64 offset = 0; offset < shown.buffer->length(); ++offset)
        ASSERT_EQ(shown.colourAt(offset), fresh.colourAt(offset)) << offset;
}

// Until the next parse the colours travel with the text they were painted on, as cursors would.
TEST(EditorColouring, ColoursFollowEditsBeforeTheSpansCatchUp) {
    enum class Look { none, heading, emphasis };
    // The expected offsets count in the text after the edit. An insertion at the edge of a stretch
    // pushes that edge along: "xy" at 0 moves the heading to 2 and stays uncoloured, while "s" at
    // 7 moves its end to 8 and takes its colour. Erasing 7 characters from 5 on cuts the heading
    // to end at 5 and brings the emphasis from 15 to 8.
    struct Case {
        qint64 at;
        qint64 erased;
        QString typed;
        std::vector<std::pair<qint64, Look>> expected;
    };
    // "# Title\n\nplain *stressed*\n": the heading ends at 7, the emphasis runs from 15 to 25.
    const std::vector<Case> cases = {
        {0,
         0,
         QStringLiteral("xy"),
         {{0, Look::none}, {4, Look::heading}, {8, Look::heading}, {17, Look::emphasis}}},
        {7, 0, QStringLiteral("s"), {{7, Look::heading}, {15, Look::none}, {16, Look::emphasis}}},
        {10, 0, QStringLiteral("xy"), {{3, Look::heading}, {16, Look::none}, {17, Look::emphasis}}},
        {9, 6, {}, {{8, Look::none}, {9, Look::emphasis}, {18, Look::emphasis}, {19, Look::none}}},
        {5, 7, {}, {{4, Look::heading}, {5, Look::none}, {7, Look::none}, {8, Look::emphasis}}},
        {16, 3, QStringLiteral("STRE"), {{16, Look::emphasis}, {20, Look::emphasis}, {25, Look::emphasis}}},
    };
    for (const Case& edit : cases) {
        SCOPED_TRACE(edit.at);
        Coloured shown("# Title\n\nplain *stressed*\n");
        const EditorPalette& palette = shown.colouring->palette();
        test::eraseFrom(*shown.buffer, edit.at, edit.erased);
        test::typeInto(*shown.buffer, edit.at, edit.typed);
        // The clock has not moved, so no new parse has run, and the colours checked below can only
        // be the old ones carried along.
        ASSERT_NE(shown.buffer->spansRevision(), shown.buffer->textRevision());
        for (const auto& [offset, look] : edit.expected) {
            SCOPED_TRACE(offset);
            const std::optional<QColor> wanted =
                look == Look::none
                    ? std::nullopt
                    : std::optional(toQColor(look == Look::heading ? palette.heading : palette.emphasis));
            EXPECT_EQ(shown.colourAt(offset), wanted);
        }
    }
}

TEST(EditorColouring, NothingIsColouredWhileAnInputMethodComposes) {
    Coloured shown("# Title\n\nwords\n");
    shown.view.setFocus();
    QTextCursor caret(shown.buffer->textStorage());
    // The caret goes to the end, away from offset 0, where the test types during the composition.
    caret.setPosition(static_cast<int>(shown.buffer->length()));
    shown.view.setTextCursor(caret);
    // Text being composed and nothing committed, which puts the view into the composing state.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(&shown.view, &composing);
    ASSERT_TRUE(shown.view.isComposing());

    const qint64 coloured = shown.colouring->colouredRevision();
    test::typeInto(*shown.buffer, 0, QStringLiteral("#"));
    // This waits for the parse as well, so the spans are current and it is the colouring alone
    // that holds back.
    shown.settle();
    EXPECT_EQ(shown.colouring->colouredRevision(), coloured);

    QInputMethodEvent committed;
    // The commit ends the composition and changes the text; after the next parse the colouring has
    // caught up with both edits.
    committed.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(&shown.view, &committed);
    shown.settle();
    EXPECT_EQ(shown.colouring->colouredRevision(), shown.buffer->textRevision());
}

TEST(EditorColouring, AThemeChangeRepaintsEverythingAndLeavesTheTextAlone) {
    Coloured shown(sections(20));
    // Gives the buffer an edit in its history, so the later checks compare a revision and an undo
    // count that have already moved.
    test::typeInto(*shown.buffer, 0, QStringLiteral("x"));
    shown.settle();
    const qint64 revision = shown.buffer->textRevision();
    const int undo = shown.buffer->undoManager()->count();
    const qsizetype total = shown.view.colouring().size();

    const EditorPalette dark(TerminalTheme::corvaneDark());
    shown.colouring->paint(dark);
    // The count is twice the number of stretches: with 60 of them it is 120.
    EXPECT_EQ(shown.colouring->lastTouched(), 2 * total);
    EXPECT_EQ(shown.colourAt(shown.buffer->text().indexOf("Heading 3")), toQColor(dark.heading));
    EXPECT_EQ(shown.view.palette().color(QPalette::Base), toQColor(dark.background));
    // The ruler gets its palette through the colouring; the test does not set it.
    EXPECT_EQ(shown.ruler->palette(), dark);
    EXPECT_EQ(shown.buffer->textRevision(), revision);
    EXPECT_EQ(shown.buffer->undoManager()->count(), undo);

    // The same palette again only compares.
    shown.colouring->paint(dark);
    EXPECT_EQ(shown.colouring->lastTouched(), 2 * total);
    EXPECT_EQ(shown.colouring->colouredRevision(), shown.buffer->spansRevision());
}

TEST(EditorColouring, SpansPastTheEndAreSkipped) {
    BufferFixture files;
    // Replaces the parser with fixed spans. In "abcdef" the second runs from 1 to 12, past the end
    // at 6, and has to be left out whole instead of being cut to fit; the first, from 0 to 2,
    // stays.
    files.highlighter = [](const QString& text) {
        return QList<MarkdownSpan>{
            {.location = 0, .length = 2, .kind = MarkdownSpan::Element::strong},
            {.location = 1, .length = text.size() + 5, .kind = MarkdownSpan::Element::heading},
        };
    };
    files.write("a.md", "abcdef");
    auto buffer = files.open("a.md");
    EditorTextView view;
    view.setBuffer(buffer.get());
    EditorColouring colouring(view);
    files.clock.advance(EditorBuffer::highlightPause);
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    colouring.paint(EditorPalette(TerminalTheme::corvaneLight()));
    ASSERT_EQ(view.colouring().size(), 1);
    EXPECT_EQ(view.colouring().first().to, 2);
}

TEST(EditorColouring, ATextSizeChangeReachesTheRulerByItself) {
    Coloured shown("# Title\n");
    // Nothing but the buffer is told of the new size; the ruler is expected to pick it up through
    // the event loop.
    shown.buffer->setFontSize(20);
    EXPECT_TRUE(test::runUntil([&] { return shown.ruler->textFont() == shown.buffer->textFont(); }));
    EXPECT_EQ(shown.ruler->labelFont().pointSizeF(), 18);
    EXPECT_EQ(shown.view.font(), shown.buffer->textFont());
}

TEST(EditorColouring, PlainTextStaysUncoloured) {
    // The file's name makes it plain text, although the text would be a heading and an emphasis in
    // Markdown. The view still takes its basic colours from the palette.
    Coloured shown("# Not a heading\n*nor stressed*\n", QStringLiteral("notes.txt"));
    EXPECT_TRUE(shown.view.colouring().isEmpty());
    EXPECT_EQ(shown.view.palette().color(QPalette::Text), toQColor(shown.colouring->palette().foreground));
}

TEST(EditorColouring, AViewDestroyedWithAnObservationQueuedTouchesNothing) {
    BufferFixture files;
    files.write("a.md", "# Title\n");
    auto buffer = files.open("a.md");
    // Made with new so that the test picks the moment the view is destroyed.
    auto* view = new EditorTextView;
    view->setBuffer(buffer.get());
    new LineNumberRuler(*view, buffer->textFont());
    new EditorColouring(*view);
    buffer->setFontSize(30);
    files.clock.advance(EditorBuffer::highlightPause);
    // The font change and the end of the pause have just been set off and the event loop has not
    // run since. What is still queued is delivered below, after the view is gone.
    delete view;
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    test::spinLoop();
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(EditorColouring, AnotherBufferInTheViewIsColouredAfresh) {
    Coloured shown("# Title\n");
    test::BufferFixture files;
    files.write("b.md", "plain\n\n*stressed*\n");
    auto other = files.open("b.md");
    files.clock.advance(EditorBuffer::highlightPause);
    // The second buffer's spans are ready before it is shown, so the colouring can use them at
    // once.
    ASSERT_TRUE(test::runUntil([&] { return other->spansRevision() == other->textRevision(); }));
    shown.view.setBuffer(other.get());
    shown.colouring->colourIfCurrent();
    // Offset 0 was in the heading of the first buffer, so a colour left over from it would show
    // here. Offset 9 is the "t" of "*stressed*", which starts at 7.
    EXPECT_EQ(shown.colourAt(0), std::nullopt);
    EXPECT_EQ(shown.colourAt(9), toQColor(shown.colouring->palette().emphasis));
}

} // namespace
} // namespace corvane
