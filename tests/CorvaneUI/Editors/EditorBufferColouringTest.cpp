/*
 * Tests when EditorBuffer has its text parsed for colouring and which results it keeps. The
 * fixture takes a replacement highlighter and a clock moved by hand, so a test decides how much
 * time passes after a keystroke and sees what text the parse was given. Spans carry the revision
 * they were computed for, and runUntil waits for that number to reach the one expected. The last
 * test covers the edit history that tells which part of a text changed since a given revision.
 */
#include "BufferFixture.h"

#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"

#include <QSemaphore>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace corvane {
namespace {

using test::BufferFixture;
using EditedSince = EditorBuffer::EditedSince;

// A parse that counts itself, answers one span over the whole text and can be held until released.
struct CountingParse {
    // Shared pointers, because the returned function takes copies of them and may still run when
    // the test looks at the counters. They are atomic because a held parse blocks its own thread
    // while the test goes on in another.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<QSemaphore> released = std::make_shared<QSemaphore>();

    std::function<QList<MarkdownSpan>(const QString&)> function() const {
        return [count = count, holding = holding, released = released](const QString& text) {
            // Counted before the wait, so a test can see that a held parse has begun.
            ++*count;
            if (*holding) released->acquire();
            // The span is at least one long, even for an empty text.
            return QList<MarkdownSpan>{
                MarkdownSpan{0, std::max<qsizetype>(text.size(), 1), MarkdownSpan::Element::strong}};
        };
    }
};

TEST(EditorBufferColouring, AFileThatIsNotMarkdownIsNeverParsed) {
    BufferFixture files;
    CountingParse parse;
    files.highlighter = parse.function();
    files.write("a.txt", "# Title\n");
    auto buffer = files.open("a.txt");
    test::typeInto(*buffer, 0, "x");
    // Far longer than the pause before a parse, so a parse that was wrongly scheduled would have
    // run by now.
    files.clock.advance(std::chrono::seconds(1));
    test::spinLoop();
    EXPECT_EQ(*parse.count, 0);
    // The revision stays at -1 for a text that has never been coloured.
    EXPECT_EQ(buffer->spansRevision(), -1);
}

TEST(EditorBufferColouring, TypingLeadsToOneParseAPauseAfterTheLastKey) {
    BufferFixture files;
    CountingParse parse;
    files.highlighter = parse.function();
    files.write("a.md", "# Title\n");
    auto buffer = files.open("a.md");
    // The parse on opening needs no advance of the clock; only edits wait for the pause.
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == 0; }));
    EXPECT_EQ(*parse.count, 1);

    for (int key = 0; key < 10; ++key) {
        test::typeInto(*buffer, buffer->length(), "x");
        files.clock.advance(std::chrono::milliseconds(20));
    }
    // The loop has already let 20 ms pass after the last key, so this makes 59 ms and the next
    // advance 60, when the parse is due. Keys 20 ms apart keep putting it off, so ten of them lead
    // to one parse, for revision 10.
    files.clock.advance(std::chrono::milliseconds(39));
    test::spinLoop();
    EXPECT_EQ(*parse.count, 1);
    files.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == 10; }));
    EXPECT_EQ(*parse.count, 2);
    EXPECT_EQ(buffer->spans().first().length, buffer->length());
}

TEST(EditorBufferColouring, AnOvertakenParseStoresNothing) {
    BufferFixture files;
    CountingParse parse;
    files.highlighter = parse.function();
    files.write("a.md", "# Title\n");
    auto buffer = files.open("a.md");
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == 0; }));

    *parse.holding = true;
    test::typeInto(*buffer, 0, "a");
    files.clock.advance(EditorBuffer::highlightPause);
    // The second parse has started with the text of revision 1 and now waits for the semaphore.
    ASSERT_TRUE(test::runUntil([&] { return *parse.count == 2; }));
    // Moves the text on to revision 2 while that parse is held, so its result no longer fits.
    test::typeInto(*buffer, 0, "b");
    *parse.holding = false;
    // The hold is cleared first, so this one permit frees the waiting parse and the next runs
    // straight through.
    parse.released->release();
    test::spinLoop();
    // Still the revision of the first parse: the spans for revision 1 were dropped when they
    // arrived.
    EXPECT_EQ(buffer->spansRevision(), 0);
    files.clock.advance(EditorBuffer::highlightPause);
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == 2; }));
    EXPECT_EQ(buffer->spans().first().length, buffer->length());
}

TEST(EditorBufferColouring, EachParseIsHandedTheTextAsItIsAfterTheEditsSinceTheLast) {
    BufferFixture files;
    auto seen = std::make_shared<QString>();
    files.highlighter = [seen](const QString& text) {
        *seen = text;
        return QList<MarkdownSpan>();
    };
    files.write("a.md", "# Title\n\nfirst line\nsecond line\n");
    auto buffer = files.open("a.md");
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    EXPECT_EQ(*seen, buffer->text());

    // Each step edits the text; several steps come before one parse.
    const std::function<void()> steps[] = {
        [&] { test::typeInto(*buffer, 3, "x"); },
        [&] { test::typeInto(*buffer, 0, "start "); },
        [&] { test::typeInto(*buffer, buffer->length(), "end"); },
        [&] { test::eraseFrom(*buffer, 8, 6); },
        [&] { test::typeInto(*buffer, 10, "one\ntwo\u2028three\n"); },
        [&] {
            // Each position refers to the text as the edit before left it, so a parse that was
            // handed the edits in the wrong order would get another text.
            test::typeInto(*buffer, 1, "a");
            test::eraseFrom(*buffer, 5, 3);
            test::typeInto(*buffer, buffer->length() - 2, "\n\n");
        },
        [&] { buffer->undoManager()->undo(); },
        [&] { buffer->replaceAll(QStringLiteral("all\nnew\n"), QStringLiteral("Replace"), true); },
        [&] { test::eraseFrom(*buffer, 0, buffer->length()); },
        [&] { test::typeInto(*buffer, 0, "again\n"); },
    };
    int step = 0;
    for (const auto& edit : steps) {
        edit();
        files.clock.advance(EditorBuffer::highlightPause);
        // The two revisions agree only once a parse of the latest text has been stored, so what
        // was seen last is then the text to compare. This holds for the step that erases
        // everything, too.
        ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
        EXPECT_EQ(*seen, buffer->text()) << "step " << step;
        ++step;
    }
}

TEST(EditorBufferColouring, TextsPastTheSizeLimitAreNotColoured) {
    BufferFixture files;
    CountingParse parse;
    files.highlighter = parse.function();
    // One character past the limit. Erasing one below leaves exactly the limit, which is still
    // parsed.
    files.write("a.md", QByteArray(MarkdownHighlighter::sizeLimit + 1, 'x'));
    auto buffer = files.open("a.md");
    EXPECT_TRUE(buffer->spans().isEmpty());
    // The revision is 0, not -1: the text counts as dealt with, with no spans, and nobody needs to
    // wait for a parse.
    EXPECT_EQ(buffer->spansRevision(), 0);
    test::eraseFrom(*buffer, 0, 1);
    files.clock.advance(EditorBuffer::highlightPause);
    ASSERT_TRUE(test::runUntil([&] { return buffer->spansRevision() == 1; }));
    EXPECT_EQ(*parse.count, 1);
    EXPECT_FALSE(buffer->spans().isEmpty());
}

TEST(EditorBufferColouring, EditedSpanCoversWhatChangedSinceARevision) {
    BufferFixture files;
    files.write("a.txt", QByteArray(20, 'x'));
    auto buffer = files.open("a.txt");
    for (int i = 0; i < 4; ++i)
        test::typeInto(*buffer, 15, "y");
    test::typeInto(*buffer, 10, "a");
    test::typeInto(*buffer, 3, "b");
    // Since revision 4 an "a" came in at 10 and then a "b" at 3, which pushed the "a" to 11. One
    // span from 3 to the end of the "a" at 12 covers both, so its length is 9.
    EXPECT_EQ(buffer->editedSpan(4), (EditedSince{EditedSince::Kind::edited, {3, 9}}));
    EXPECT_EQ(buffer->editedSpan(6).kind, EditedSince::Kind::unchanged);
    // Revision 6 is the current one. A revision that lies ahead, or -1, can't be followed through
    // the history, so everything counts as changed.
    EXPECT_EQ(buffer->editedSpan(7).kind, EditedSince::Kind::everything);
    EXPECT_EQ(buffer->editedSpan(-1).kind, EditedSince::Kind::everything);

    auto long_ = files.open("a.txt");
    for (int i = 0; i < 600; ++i)
        test::typeInto(*long_, 0, "z");
    // The history reaches back 512 edits. From 88 to 600 there are exactly 512, which can still be
    // joined to a span; from 87 there are 513, so the answer is everything.
    for (int revision : {0, 87})
        EXPECT_EQ(long_->editedSpan(revision).kind, EditedSince::Kind::everything) << revision;
    for (int revision : {88, 599})
        EXPECT_EQ(long_->editedSpan(revision).kind, EditedSince::Kind::edited) << revision;
    EXPECT_EQ(long_->editedSpan(600).kind, EditedSince::Kind::unchanged);
}

} // namespace
} // namespace corvane
