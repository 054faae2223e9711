/*
 * Checks how an editor buffer tracks its text: when it counts as dirty, what each edit records,
 * where carets land, what can be undone, why a file opens read-only and how long cues stay. Edits
 * go through typing helpers or through replace() and replaceAll(), and their effect is read from
 * the revision, the edit log and the undo stack. Cue timing runs on a fake clock, so time passes
 * only when a test advances it.
 */
#include "BufferFixture.h"

#include "CorvaneUI/Machines/MachineWording.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;

TEST(EditorBufferText, TypingAndDeletingACharacterTurnsDirtyThenCleanOnce) {
    BufferFixture files;
    files.write("a.txt", "hello\nworld\n");
    auto buffer = files.open("a.txt");
    int cleaned = 0;
    // Despite its name the callback fires when the buffer turns clean, here without any save. The
    // revision still counts both edits, since it never runs backwards when text is restored.
    buffer->setOnSaved([&] { ++cleaned; });
    EXPECT_FALSE(buffer->isDirty());

    test::typeInto(*buffer, 3, "x");
    EXPECT_TRUE(buffer->isDirty());
    test::eraseFrom(*buffer, 3, 1);
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(buffer->textRevision(), 2);
}

TEST(EditorBufferText, EditsThatRestoreTheSavedTextLeaveItClean) {
    BufferFixture files;
    files.write("a.txt", "one two three\n");
    {
        // A word replaced by another of the same length, then typed back.
        auto buffer = files.open("a.txt");
        // Ranges are start and length, so {4, 3} is "two". The length stays 13 with its newline,
        // so comparing lengths alone would miss this change.
        buffer->replace({4, 3}, "six", "Replace", true);
        EXPECT_TRUE(buffer->isDirty());
        test::eraseFrom(*buffer, 4, 3);
        test::typeInto(*buffer, 4, "two");
        EXPECT_FALSE(buffer->isDirty());
        EXPECT_EQ(buffer->text(), "one two three\n");
    }
    {
        // A change of length, then its undo.
        auto buffer = files.open("a.txt");
        test::typeInto(*buffer, 0, "zero ");
        EXPECT_TRUE(buffer->isDirty());
        buffer->undoManager()->undo();
        EXPECT_FALSE(buffer->isDirty());
        EXPECT_EQ(buffer->text(), "one two three\n");
    }
}

TEST(EditorBufferText, ReplaceAllChangesOnlyWhatDiffers) {
    BufferFixture files;
    files.write("a.txt", QStringLiteral("a\U0001F600b").toUtf8());
    auto buffer = files.open("a.txt");

    // Identical text is no edit at all: no revision and no undo step.
    buffer->replaceAll(buffer->text(), "Same", true);
    EXPECT_EQ(buffer->textRevision(), 0);
    EXPECT_EQ(buffer->undoManager()->count(), 0);

    buffer->replaceAll(QStringLiteral("a\U0001F601b"), "Emoji", true);
    ASSERT_EQ(buffer->edits().size(), 1);
    // The two emoji share their first UTF-16 unit, so a plain unit-by-unit comparison would report
    // {2, 1} and cut the surrogate pair in half. The range is widened to the whole pair at 1, and
    // delta is 0 because both take two units.
    EXPECT_EQ(buffer->edits().last().range, (EditorRange{1, 2}));
    EXPECT_EQ(buffer->edits().last().delta, 0);
    EXPECT_EQ(buffer->text(), QStringLiteral("a\U0001F601b"));
}

TEST(EditorBufferText, ReplacingKeepsEveryViewsCaretByTheRules) {
    // "0123456789", (3, 4) replaced by "ab": the old end is 7, the change of length -2.
    struct Case {
        int caret;
        int expected;
    };
    // Carets up to the start stay put. Inside the replaced range they keep their place but stop at
    // the new end, 3 + 2 = 5, so 4 stays and 6 becomes 5. From the old end on they shift by -2: 7
    // gives 5 and 9 gives 7.
    const Case cases[] = {{2, 2}, {3, 3}, {4, 4}, {6, 5}, {7, 5}, {9, 7}};
    for (const Case& c : cases) {
        BufferFixture files;
        files.write("a.txt", "0123456789");
        auto buffer = files.open("a.txt");
        QPlainTextEdit view;
        view.setDocument(buffer->textStorage());
        buffer->attach(&view);
        QTextCursor caret(buffer->textStorage());
        caret.setPosition(c.caret);
        view.setTextCursor(caret);

        buffer->replace({3, 4}, "ab", "Replace", true);
        EXPECT_EQ(view.textCursor().position(), c.expected) << "caret at " << c.caret;
        EXPECT_FALSE(view.textCursor().hasSelection());
    }
}

TEST(EditorBufferText, UndoOfAReplacementOffersARedoOfTheSameName) {
    BufferFixture files;
    files.write("a.txt", "old text");
    auto buffer = files.open("a.txt");
    QUndoStack* undo = buffer->undoManager();

    buffer->replaceAll("new text", EditorBuffer::reloadActionName(), true);
    EXPECT_EQ(undo->undoText(), "Reload from Disk");
    undo->undo();
    EXPECT_EQ(buffer->text(), "old text");
    EXPECT_TRUE(undo->canRedo());
    EXPECT_EQ(undo->redoText(), "Reload from Disk");
    undo->redo();
    EXPECT_EQ(buffer->text(), "new text");

    // Puts something on the history, so that its absence after the next call means something.
    test::typeInto(*buffer, 0, "x");
    // With false as the last argument the replacement can't be undone, and it drops the earlier
    // history too: the old steps hold positions in text that no longer exists. The document's own
    // undo must be empty as well as the stack.
    buffer->replaceAll("plain", "Quiet", false);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());
    EXPECT_FALSE(buffer->textStorage()->isUndoAvailable());
    EXPECT_EQ(buffer->text(), "plain");
}

TEST(EditorBufferText, TheEditLogKeepsTheLast512Edits) {
    BufferFixture files;
    files.write("a.txt", "");
    auto buffer = files.open("a.txt");
    for (int i = 0; i < 600; ++i)
        test::typeInto(*buffer, i, "x");
    ASSERT_EQ(buffer->edits().size(), 512);
    // Each keystroke is one revision, numbered from 1. Of 600, the last 512 start at 600 - 512 + 1
    // = 89.
    EXPECT_EQ(buffer->edits().first().revision, 89);
    EXPECT_EQ(buffer->edits().last().revision, 600);
    EXPECT_EQ(buffer->edits().last().range, (EditorRange{599, 1}));
}

TEST(EditorBufferText, TheCurrentFontSizeNotifiesNobodyAndAViewAttachedTwiceIsListedOnce) {
    BufferFixture files;
    files.write("a.txt", "text");
    auto buffer = files.open("a.txt");
    QSignalSpy fonts(buffer.get(), &EditorBuffer::textFontChanged);
    // 12 is already the size in use, so no signal is sent.
    buffer->setFontSize(12);
    EXPECT_EQ(fonts.count(), 0);
    buffer->setFontSize(15);
    EXPECT_EQ(fonts.count(), 1);
    EXPECT_EQ(buffer->textFont().pointSizeF(), 15);
    // A font change isn't a text change and must not look like one to whoever follows the
    // revision.
    EXPECT_EQ(buffer->textRevision(), 0);

    QPlainTextEdit first;
    auto second = std::make_unique<QPlainTextEdit>();
    buffer->attach(&first);
    buffer->attach(second.get());
    // Attaching again moves the view to the end of the list instead of adding it twice.
    buffer->attach(&first);
    EXPECT_EQ(buffer->liveViews(), (QList<QPlainTextEdit*>{second.get(), &first}));
    // No detach call is needed; a destroyed view drops out of liveViews().
    second.reset();
    EXPECT_EQ(buffer->liveViews(), (QList<QPlainTextEdit*>{&first}));
}

TEST(EditorBufferText, ReadOnlyReasons) {
    BufferFixture files;
    const QString path = "/srv/notes.txt";
    files.remote->put(path, "text");

    auto local = [&](std::optional<bool> writable) {
        files.write("a.txt", "text");
        return files.open("a.txt", writable)->readOnlyReason();
    };
    EXPECT_EQ(local(false), "This file is read-only on disk.");
    EXPECT_EQ(local(true), std::nullopt);

    // The last byte begins a sequence that never completes, which makes the file invalid as UTF-8.
    files.write("latin.txt", "caf\xe9");
    EXPECT_EQ(files.open("latin.txt")->readOnlyReason(),
              "This file is not UTF-8. Corvane edits UTF-8 files only, so it is open read-only.");

    auto protectedHere = files.open("a.txt");
    protectedHere->setProtectedReason(EditorBuffer::protectedHere());
    EXPECT_EQ(protectedHere->readOnlyReason(), EditorBuffer::protectedHere());

    struct Case {
        QString name;
        bool writable;
        bool protectedThere;
        std::optional<ReadOnlyCause> cause;
        std::optional<QString> expected;
    };
    // Most rows keep writable true, so that protection or the cause alone has to make the buffer
    // read-only. The first row has no reason and must stay editable.
    const Case cases[] = {
        {"Studio", true, false, std::nullopt, std::nullopt},
        {"Studio", false, false, std::nullopt, "This file is read-only on Studio."},
        {"", false, false, std::nullopt, "This file is read-only on its computer."},
        {"Studio", true, true, std::nullopt,
         "This file is part of an agent\u2019s own data on Studio, which Corvane never changes. It is open "
         "read-only."},
        {"Studio", true, false, ReadOnlyCause::noDigestTool,
         "Read-only: Studio has no sha256sum, shasum or openssl"},
        {"Studio", true, false, ReadOnlyCause::noBase64Decoder, "Read-only: Studio's base64 can't decode"},
        {"Studio", true, false, ReadOnlyCause::noRuntimeFolder,
         "Read-only: Corvane's folder on Studio couldn't be made"},
    };
    for (const Case& c : cases) {
        auto buffer = files.openRemote(path, c.name, c.writable);
        buffer->setProtectedThere(c.protectedThere);
        buffer->setReadOnlyCause(c.cause);
        EXPECT_EQ(buffer->readOnlyReason(), c.expected) << c.expected.value_or("none").toStdString();
    }
}

TEST(EditorBufferText, FilesTheDocumentCannotKeepOpenReadOnlyAndClean) {
    // The document can't give these bytes back exactly; with mixed line ends, for instance, the
    // text no longer tells which line ended in CRLF.
    const QByteArray contents[] = {"one\r\ntwo\nthree\n", "one\rtwo\n", "one\xe2\x80\xa9two\n"};
    for (const QByteArray& bytes : contents) {
        BufferFixture files;
        files.write("a.txt", bytes);
        auto buffer = files.open("a.txt");
        EXPECT_EQ(buffer->readOnlyReason(), EditorBuffer::unkeepableText()) << bytes.toStdString();
        EXPECT_FALSE(buffer->isDirty());
        // The saved text is kept in the document's converted form. Compared with the raw bytes,
        // the buffer would be dirty from the start.
        EXPECT_EQ(buffer->savedText(), buffer->text());
    }
    // CRLF on each line is a single style that can be put back on saving, so this file stays
    // editable though its text shows plain newlines.
    BufferFixture files;
    files.write("a.txt", "one\r\ntwo\r\n");
    auto crlf = files.open("a.txt");
    EXPECT_EQ(crlf->readOnlyReason(), std::nullopt);
    EXPECT_EQ(crlf->text(), "one\ntwo\n");
}

TEST(EditorBufferText, SaveCuesAppearOnlyForAnotherComputerAndHideOnTime) {
    BufferFixture files;
    files.write("a.txt", "text");
    auto local = files.open("a.txt");
    local->show(EditorBuffer::SaveCue::saved({}));
    EXPECT_EQ(local->saveCue(), std::nullopt);

    files.remote->put("/srv/a.txt", "text");
    auto buffer = files.openRemote("/srv/a.txt");
    const auto checking = EditorBuffer::SaveCue::of(EditorBuffer::SaveCue::Kind::checking);
    buffer->show(checking);
    buffer->show(checking);
    // The checking cue starts no timer, as it has to stay until the outcome is known.
    EXPECT_EQ(files.clock.sleeperCount(), 0);
    EXPECT_EQ(buffer->saveCue(), checking);

    const auto saved = EditorBuffer::SaveCue::saved({});
    buffer->show(saved);
    files.clock.advance(std::chrono::seconds(2));
    // Showing the same cue again restarts its four seconds. At 5.9 seconds it is still up, though
    // the first showing would have ended at 4; it goes at 2 + 4 = 6.
    buffer->show(saved);
    files.clock.advance(std::chrono::milliseconds(3900));
    EXPECT_EQ(buffer->saveCue(), saved);
    files.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(buffer->saveCue(), std::nullopt);
}

TEST(EditorBufferText, AnEditHidesTheReloadCue) {
    BufferFixture files;
    files.write("a.txt", "text");
    auto buffer = files.open("a.txt");
    buffer->showOutsideReloadCue();
    EXPECT_TRUE(buffer->showsOutsideReload());
    test::typeInto(*buffer, 0, "x");
    EXPECT_FALSE(buffer->showsOutsideReload());
    // The edit must also cancel the cue's timer, not just hide the cue.
    EXPECT_EQ(files.clock.sleeperCount(), 0);

    buffer->showOutsideReloadCue();
    // With no edit the cue ends by itself after four seconds.
    files.clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(buffer->showsOutsideReload());
}

} // namespace
} // namespace corvane
