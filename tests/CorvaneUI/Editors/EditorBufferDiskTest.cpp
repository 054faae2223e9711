/*
 * Tests how EditorBuffer keeps up with its file when something else changes, removes or moves it.
 * A heard event schedules a check after a short delay, a check reads the file, and the outcome is
 * a reload, a conflict or no change, depending on unsaved edits and on a save under way. Local
 * files are really written, while the fake remote can hold reads and saves halfway, so a test can
 * place another action in between. Delays pass only when a test advances the fixture's clock.
 */
#include "BufferFixture.h"

#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;
using Conflict = EditorBuffer::Conflict;

const QString diskRemotePath = QStringLiteral("/srv/notes.txt");

TEST(EditorBufferDisk, HeardEventsWithinTheDelayGiveOneCheckAfterTheLast) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    auto buffer = files.openRemote(diskRemotePath);
    buffer->scheduleCheckHeard(std::nullopt);
    files.clock.advance(std::chrono::milliseconds(50));
    buffer->scheduleCheckHeard(std::nullopt);
    files.clock.advance(std::chrono::milliseconds(100));
    buffer->scheduleCheckHeard(std::nullopt);
    // Every event starts the delay of 120 ms again. The last came at 150 ms, so 119 ms later
    // nothing has been read, although the first event is 269 ms old by then.
    files.clock.advance(std::chrono::milliseconds(119));
    test::spinLoop();
    EXPECT_EQ(files.remote->calls().reads, 0);
    files.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(test::runUntil([&] { return files.remote->calls().reads == 1; }));
    // Lets a second check show itself, as three events must lead to a single read.
    test::spinLoop();
    EXPECT_EQ(files.remote->calls().reads, 1);
}

TEST(EditorBufferDisk, AnotherComputersEventWithTheLastSeenStampNeedsNoCheck) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    auto buffer = files.openRemote(diskRemotePath);
    // The stamp is the one the buffer saw when it read the file, so the event tells it nothing new
    // and the read is saved.
    buffer->scheduleCheckHeard(files.remote->stampOf(diskRemotePath));
    files.clock.advance(std::chrono::seconds(1));
    test::spinLoop();
    EXPECT_EQ(files.remote->calls().reads, 0);

    // A save waiting for its answer is settled by the next read, whatever the stamp.
    files.remote->answerSaves({.kind = test::FakeProjectFileSystem::SaveAnswer::Kind::unknownLanded});
    test::typeInto(*buffer, 0, "x");
    EXPECT_EQ(test::runTask(buffer->save()).kind, EditorBuffer::SaveResult::Kind::unknown);
    buffer->scheduleCheckHeard(files.remote->stampOf(diskRemotePath));
    files.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(test::runUntil([&] { return files.remote->calls().reads == 1; }));
}

TEST(EditorBufferDisk, AnEventDuringASaveWaitsForTheSaveToEnd) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    auto buffer = files.openRemote(diskRemotePath);
    test::typeInto(*buffer, 0, "x");
    files.remote->holdSaves(true);
    auto saving = buffer->save();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingSaves() == 1; }));
    // A stamp made up to match neither the opened nor the saved file, so the check is still due
    // once the save has ended.
    FileStamp heard{9, 9, {9, 0}};
    buffer->scheduleCheckHeard(heard);
    // Far more than the delay. The check must not read while the save is held, as it could meet
    // the file before or after the write.
    files.clock.advance(std::chrono::seconds(1));
    test::spinLoop();
    EXPECT_EQ(files.remote->calls().reads, 0);

    files.remote->holdSaves(false);
    EXPECT_EQ(test::runTask(std::move(saving)).kind, EditorBuffer::SaveResult::Kind::saved);
    // The delay is counted anew from the end of the save, so a full 120 ms has to pass.
    files.clock.advance(std::chrono::milliseconds(120));
    EXPECT_TRUE(test::runUntil([&] { return files.remote->calls().reads == 1; }));
}

TEST(EditorBufferDisk, RequestsDuringACheckGiveOneMorePass) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    auto buffer = files.openRemote(diskRemotePath);
    files.remote->holdReads(true);
    auto checking = buffer->checkDisk();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 1; }));
    // Both calls return while the first read is still held. They only leave a note that another
    // pass is wanted, so the two together cost one more read: 1 + 1 = 2.
    test::runTask(buffer->checkDisk());
    test::runTask(buffer->checkDisk());
    files.remote->holdReads(false);
    test::runTask(std::move(checking));
    EXPECT_EQ(files.remote->calls().reads, 2);
}

TEST(EditorBufferDisk, AMoveDuringARead_ReadsAgainAtTheNewPath) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    files.remote->put("/srv/moved.txt", "two");
    auto buffer = files.openRemote(diskRemotePath);
    files.remote->holdReads(true);
    auto checking = buffer->checkDisk();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 1; }));
    const FileLocation moved{files.remote->machine(), "/srv/moved.txt"};
    // The held read was started for the old path. Its answer must not be applied under the new
    // name, so it is dropped and the second read fetches "two".
    buffer->move(moved, moved, FileKey{moved.machine, moved.path});
    files.remote->holdReads(false);
    test::runTask(std::move(checking));
    EXPECT_EQ(files.remote->calls().reads, 2);
    EXPECT_EQ(buffer->text(), "two");
    EXPECT_FALSE(buffer->isDirty());
}

TEST(EditorBufferDisk, ACheckThatMeetsASaveAppliesNothingAndRunsAfterIt) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    auto buffer = files.openRemote(diskRemotePath);
    test::typeInto(*buffer, 0, "x");
    files.remote->holdSaves(true);
    auto saving = buffer->save();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingSaves() == 1; }));
    // Changes the file behind the held save, so the check and the save will both meet contents the
    // buffer has never seen.
    files.remote->put(diskRemotePath, "changed meanwhile");
    // Reads once but applies nothing, since the save under way may be about to change the same
    // file.
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), std::nullopt);
    EXPECT_EQ(files.remote->calls().reads, 1);

    files.remote->holdSaves(false);
    // The save finds other contents than the buffer was opened with and asks instead of
    // overwriting them.
    EXPECT_EQ(test::runTask(std::move(saving)).kind,
              EditorBuffer::SaveResult::Kind::needsOverwriteConfirmation);
    // Nobody asks for this check: it is the one put off above, and only now may it set the
    // conflict. The typed text stays.
    EXPECT_TRUE(test::runUntil([&] { return files.remote->calls().reads == 2; }));
    EXPECT_EQ(buffer->conflict(), Conflict::changed("changed meanwhile"));
    EXPECT_EQ(buffer->text(), "xone");
}

TEST(EditorBufferDisk, ACleanBufferReloadsAsOneUndoableStep) {
    BufferFixture files;
    files.write("a.txt", "one\ntwo\nthree\n");
    auto buffer = files.open("a.txt");
    files.write("a.txt", "one\n2\nthree\n");
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->text(), "one\n2\nthree\n");
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_TRUE(buffer->showsOutsideReload());
    ASSERT_EQ(buffer->undoManager()->count(), 1);
    EXPECT_EQ(buffer->undoManager()->undoText(), "Reload from Disk");
    ASSERT_EQ(buffer->edits().size(), 1);
    // The range is counted in the new text: "one" and its line break take 4 characters, and the
    // "2" that replaces "two" is 1 long. The lines around it are not touched.
    EXPECT_EQ(buffer->edits().last().range, (EditorRange{4, 1}));
    buffer->undoManager()->undo();
    EXPECT_EQ(buffer->text(), "one\ntwo\nthree\n");
    // Undo brings back a text that is no longer the one on disk, so the buffer has to count as
    // unsaved.
    EXPECT_TRUE(buffer->isDirty());

    // Protected data: no undo step, and no cue for a buffer that may not be edited.
    auto guarded = files.open("a.txt");
    guarded->setProtectedReason(EditorBuffer::protectedHere());
    files.write("a.txt", "other\n");
    test::runTask(guarded->checkDisk());
    EXPECT_EQ(guarded->text(), "other\n");
    EXPECT_FALSE(guarded->undoManager()->canUndo());
    // The document keeps an undo stack of its own, so the old protected text must not remain
    // reachable there either.
    EXPECT_FALSE(guarded->textStorage()->isUndoAvailable());
    EXPECT_FALSE(guarded->showsOutsideReload());
}

// Encodes a text as UTF-16 with a byte order mark, the low byte of each unit first: "o" becomes 6F
// 00. A character outside the basic plane is two units and so takes four bytes.
QByteArray utf16LittleEndian(const QString& text) {
    QByteArray data("\xFF\xFE");
    for (const QChar unit : text) {
        data += char(unit.unicode() & 0xFF);
        data += char(unit.unicode() >> 8);
    }
    return data;
}

TEST(EditorBufferDisk, AReloadEditsOnlyWhatChangedAndKeepsWhatTheDocumentCannotReadOnly) {
    struct Case {
        QByteArray before;
        QByteArray after;
        QString text;
        // None: the document cannot keep the new text as it is.
        std::optional<EditorRange> edited;
        std::optional<QString> reason;
    };
    const QString unkeepable = EditorBuffer::unkeepableText();
    // The expected range is position and length in the new text after decoding, where CRLF counts
    // as one character and a byte order mark as none. One range spans the first to the last
    // difference, so "one\ntwo" to "One\ntwO" gives 0 and 7. The two emoji differ only in the
    // second half of their surrogate pair, yet the range is 1 and 2, the whole pair.
    const Case cases[] = {
        {"one\ntwo\nthree\n", "one\n2\nthree\n", "one\n2\nthree\n", EditorRange{4, 1}, {}},
        {"one\n", "one\ntwo\n", "one\ntwo\n", EditorRange{4, 4}, {}},
        {"one\ntwo\n", "one\n", "one\n", EditorRange{4, 0}, {}},
        {"one\ntwo", "One\ntwO", "One\ntwO", EditorRange{0, 7}, {}},
        // The whole character, never half of a surrogate pair or of a UTF-8 sequence.
        {"a\xF0\x9F\x98\x80"
         "b",
         "a\xF0\x9F\x98\x81"
         "b",
         QStringLiteral("a\U0001F601b"),
         EditorRange{1, 2},
         {}},
        {"caf\xC3\xA9\n", "caf\xC3\xA8\n", QStringLiteral("caf\u00E8\n"), EditorRange{3, 1}, {}},
        {"one\r\ntwo\r\n", "one\r\n2\r\n", "one\n2\n", EditorRange{4, 1}, {}},
        {"\xEF\xBB\xBFone\n", "\xEF\xBB\xBFOne\n", "One\n", EditorRange{0, 1}, {}},
        {utf16LittleEndian("one\ntwo\n"), utf16LittleEndian("one\n2\n"), "one\n2\n", EditorRange{4, 1},
         TextFile::decode(utf16LittleEndian("")).readOnlyReason()},
        // What arrives with the change decides alone: the rest is the saved text, which the document keeps.
        {"one\ntwo\n", "one\nt\rwo\n", "one\nt\nwo\n", std::nullopt, unkeepable},
        {"one\r\ntwo\r\n", "one\r\nt\rwo\r\n", "one\nt\nwo\n", std::nullopt, unkeepable},
        {"one\n", "one\n\xE2\x80\xA9x", "one\n\nx", std::nullopt, unkeepable},
        {"one\n", "one\n\xEF\xB7\x90", "one\n\n", std::nullopt, unkeepable},
    };
    for (const Case& c : cases) {
        // Shown in hex, as the cases differ in line ends and marks that would not show as text.
        SCOPED_TRACE(c.after.toHex().constData());
        BufferFixture files;
        files.write("a.txt", c.before);
        auto buffer = files.open("a.txt");
        // A QString copy shares its data until one side is written. Holding one here shows that
        // the reload doesn't alter a text that others still hold.
        const QString before = buffer->savedText();
        files.write("a.txt", c.after);
        test::runTask(buffer->checkDisk());
        EXPECT_EQ(buffer->text(), c.text);
        EXPECT_EQ(buffer->savedText(), c.text);
        EXPECT_EQ(before, TextFile::decode(c.before).text) << "a copy of the old saved text stays as it was";
        // The bytes are kept just as they are on disk, with marks and CRLF, while the text above
        // has plain line breaks.
        EXPECT_EQ(buffer->diskData(), c.after);
        EXPECT_EQ(buffer->format(), TextFile::decode(c.after).format);
        EXPECT_FALSE(buffer->isDirty());
        EXPECT_EQ(buffer->formatReason(), c.reason);
        if (c.edited) {
            ASSERT_EQ(buffer->edits().size(), 1);
            EXPECT_EQ(buffer->edits().last().range, *c.edited);
        }
    }
}

TEST(EditorBufferDisk, SuccessiveReloadsFollowTheFile) {
    // Each step is compared with the text before it: changes in place, in another format, and back.
    const QByteArray steps[] = {
        "one\ntwo\nthree\n",
        "one\n2\nthree\n",
        "one\n2\nthree\nfour\n",
        "\xEF\xBB\xBFone\n2\nthree\nfour\n",
        "\xEF\xBB\xBFone\n2\nthree\nfour\n",
        "\xEF\xBB\xBFone\r\n2\r\nthree\r\n",
        "\xEF\xBB\xBFone\r\n2\r\n3\r\n",
        "\xEF\xBB\xBFone\r\n2\r3\r\n",
        "\xEF\xBB\xBFone\r\n2\r\n3\r\n",
        "\xC3\xA9\r\n2\r\n3\r\n",
        "\xC3\xA8\r\n2\r\n3\r\n",
    };
    BufferFixture files;
    // The loop writes the first step again, so its first check meets a file with the same contents
    // and must leave the buffer as it is. The byte order mark step is repeated for the same
    // reason.
    files.write("a.txt", steps[0]);
    auto buffer = files.open("a.txt");
    for (const QByteArray& step : steps) {
        SCOPED_TRACE(step.toHex().constData());
        files.write("a.txt", step);
        test::runTask(buffer->checkDisk());
        const TextFile file = TextFile::decode(step);
        // A lone CR between CRLF line ends survives decoding, but the document turns it into a
        // line break. The buffer's text can then not equal the decoded one, so only the other
        // steps compare them.
        if (!file.text.contains(u'\r')) {
            EXPECT_EQ(buffer->text(), file.text);
        }
        // Holds for the lone CR too: the saved text follows what the document shows; otherwise the
        // buffer would look dirty without an edit.
        EXPECT_EQ(buffer->savedText(), buffer->text());
        EXPECT_EQ(buffer->format(), file.format);
        EXPECT_EQ(buffer->diskData(), step);
        EXPECT_FALSE(buffer->isDirty());
        EXPECT_EQ(buffer->formatReason(),
                  file.text.contains(u'\r') ? std::optional(EditorBuffer::unkeepableText()) : std::nullopt);
    }
}

TEST(EditorBufferDisk, ReloadFromDiskReplacesUnsavedTextWithTheFile) {
    BufferFixture files;
    files.write("a.txt", "one\ntwo\n");
    auto buffer = files.open("a.txt");
    // A first reload, so that the second compares against a saved text the buffer no longer shows.
    files.write("a.txt", "one\nthree\n");
    test::runTask(buffer->checkDisk());
    test::typeInto(*buffer, 0, "x");
    files.write("a.txt", "one\nfour\n");
    // Saved text, shown text and file all differ now. Changing only what differs between the saved
    // text and the file would leave the typed "x" in place, so the shown text must be what is
    // replaced.
    test::runTask(buffer->reloadFromDisk());
    EXPECT_EQ(buffer->text(), "one\nfour\n");
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_EQ(buffer->conflict(), std::nullopt);
    // The reload threw away unsaved text, and one undo has to bring it back.
    buffer->undoManager()->undo();
    EXPECT_EQ(buffer->text(), "xone\nthree\n");
    EXPECT_TRUE(buffer->isDirty());
}

TEST(EditorBufferDisk, AComposingBufferGetsAConflictInsteadOfAReload) {
    BufferFixture files;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    QPlainTextEdit view;
    view.setDocument(buffer->textStorage());
    // The buffer learns from its attached views whether one of them is composing.
    buffer->attach(&view);
    // Text still being composed is not part of the document, so the buffer is clean and would
    // otherwise reload. Replacing the text under the input method would disturb the composition.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(&view, &composing);
    ASSERT_TRUE(buffer->isComposing());
    files.write("a.txt", "two\n");
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), Conflict::changed("two\n"));
    EXPECT_EQ(buffer->text(), "one\n");
}

TEST(EditorBufferDisk, ADirtyBufferWhoseFileHoldsItsTextTurnsClean) {
    BufferFixture files;
    files.write("a.txt", "one\r\ntwo\r\n");
    auto buffer = files.open("a.txt");
    // Gives the text "one!\ntwo\n", which written with the file's CRLF line ends is just what the
    // file gets next.
    test::typeInto(*buffer, 3, "!");
    files.write("a.txt", "one!\r\ntwo\r\n");
    test::runTask(buffer->checkDisk());
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_EQ(buffer->conflict(), std::nullopt);
    // Only the typing counted as an edit. Turning clean changes the saved state and not the text,
    // so views have nothing to redraw.
    EXPECT_EQ(buffer->textRevision(), 1);
    EXPECT_EQ(buffer->diskData(), QByteArray("one!\r\ntwo\r\n"));
}

TEST(EditorBufferDisk, ConflictsFollowTheDisk) {
    BufferFixture files;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    test::typeInto(*buffer, 0, "x");

    files.write("a.txt", "two\n");
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), Conflict::changed("two\n"));
    buffer->keepMine();
    EXPECT_TRUE(buffer->conflictKept());
    // The file is the same as when the user chose to keep their own text, so the check must not
    // bring the question back.
    test::runTask(buffer->checkDisk());
    EXPECT_TRUE(buffer->conflictKept());

    // Contents the user has not decided about. The earlier choice doesn't cover them, so the
    // conflict is open again.
    files.write("a.txt", "three\n");
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), Conflict::changed("three\n"));
    EXPECT_FALSE(buffer->conflictKept());

    QFile::remove(files.path("a.txt"));
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), Conflict::deleted());

    // The file again holds what the buffer was opened with. The conflict is gone, but the typed
    // "x" is still unsaved.
    files.write("a.txt", "one\n");
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), std::nullopt);
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_EQ(buffer->text(), "xone\n");

    // A clean buffer's file that goes is a conflict too; its text stays.
    auto clean = files.open("a.txt");
    QFile::remove(files.path("a.txt"));
    test::runTask(clean->checkDisk());
    EXPECT_EQ(clean->conflict(), Conflict::deleted());
    EXPECT_EQ(clean->text(), "one\n");
}

TEST(EditorBufferDisk, ReloadFromDiskOfAMissingOrUnreadableFileKeepsTheText) {
    BufferFixture files;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    test::typeInto(*buffer, 0, "x");
    QFile::remove(files.path("a.txt"));
    // With no file to load there is nothing to replace the text with, so it stays and the buffer
    // reports the file as deleted.
    test::runTask(buffer->reloadFromDisk());
    EXPECT_EQ(buffer->text(), "xone\n");
    EXPECT_EQ(buffer->conflict(), Conflict::deleted());

    files.remote->put(diskRemotePath, "one");
    auto away = files.openRemote(diskRemotePath);
    test::typeInto(*away, 0, "x");
    // A failed read says nothing about the file, unlike one that finds it missing. So there is no
    // conflict, the last known contents stay, and the failure is logged once.
    files.remote->setAway(ProjectFileError::machineUnreachable(*files.remote->machine()));
    test::LogCapture log;
    test::runTask(away->reloadFromDisk());
    EXPECT_EQ(away->text(), "xone");
    EXPECT_TRUE(away->isDirty());
    EXPECT_EQ(away->diskData(), QByteArray("one"));
    EXPECT_EQ(away->conflict(), std::nullopt);
    EXPECT_EQ(log.take(QtCriticalMsg).size(), 1);
}

TEST(EditorBufferDisk, AfterAMoveTheCheckReadsTheNewPathAndColouringFollowsTheName) {
    BufferFixture files;
    files.write("a.txt", "# Title\n");
    files.write("b.md", "# Other\n");
    auto buffer = files.open("a.txt");
    EXPECT_FALSE(buffer->isMarkdown());
    const FileLocation moved{std::nullopt, files.path("b.md")};
    // The move starts a check by itself: no checkDisk is called here and the clock stands still,
    // yet the text of the new file arrives.
    buffer->move(moved, moved, FileKey{std::nullopt, moved.path});
    EXPECT_TRUE(buffer->isMarkdown());
    EXPECT_TRUE(test::runUntil([&] { return buffer->text() == "# Other\n"; }));
    // The reload is an edit like any other, so its colouring waits for the pause.
    files.clock.advance(EditorBuffer::highlightPause);
    EXPECT_TRUE(test::runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    EXPECT_FALSE(buffer->spans().isEmpty());

    const FileLocation back{std::nullopt, files.path("a.txt")};
    // Under a name that isn't Markdown the spans go at once, without waiting for a pause, and the
    // text counts as coloured as it is.
    buffer->move(back, back, FileKey{std::nullopt, back.path});
    EXPECT_FALSE(buffer->isMarkdown());
    EXPECT_TRUE(buffer->spans().isEmpty());
    EXPECT_EQ(buffer->spansRevision(), buffer->textRevision());
}

TEST(EditorBufferDisk, AFileGrownPastTheReadLimitChangesNothing) {
    BufferFixture files;
    files.write("a.txt", "small\n");
    auto buffer = files.open("a.txt");
    // One byte more than a buffer may open. The check gives up without taking this for a conflict,
    // and the contents known before stay as they were.
    files.write("a.txt", QByteArray(EditorBuffer::openLimit + 1, 'x'));
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->text(), "small\n");
    EXPECT_EQ(buffer->conflict(), std::nullopt);
    EXPECT_EQ(buffer->diskData(), QByteArray("small\n"));
}

TEST(EditorBufferDisk, AMachineWithoutFileSystemChangesNothing) {
    BufferFixture files;
    files.remote->put(diskRemotePath, "one");
    auto buffer = files.openRemote(diskRemotePath);
    // Another machine takes the fixture's place, so the file systems handed out below have none
    // for the machine the file is on.
    files.remote = std::make_shared<test::FakeProjectFileSystem>(
        test::FakeProjectFileSystem::Setup{.machine = MachineID::fromRaw("ba9876543210")});
    // Built directly from its parts, because opening would need the file system that is missing
    // here. The location and key still name the first machine.
    auto orphan = std::make_unique<EditorBuffer>(EditorBuffer::Opening{
        .location = buffer->location(),
        .resolvedPath = diskRemotePath,
        .key = buffer->id(),
        .fileSystems = files.fileSystems(),
        .fontSize = 12,
        .data = "one",
        .decoded = TextFile::decode("one"),
        .clock = &files.clock,
    });
    test::typeInto(*orphan, 0, "x");
    // Without a file system the check can't learn anything, so it ends without touching the text.
    test::runTask(orphan->checkDisk());
    EXPECT_EQ(orphan->text(), "xone");
    const auto result = test::runTask(orphan->save());
    // A save must report that it couldn't reach the computer and leave the buffer dirty, so that
    // the edits are not taken for saved.
    EXPECT_EQ(result.kind, EditorBuffer::SaveResult::Kind::unreachable);
    EXPECT_EQ(result.unreachableError, ProjectFileError::machineNotConnected(*buffer->machine()));
    EXPECT_TRUE(orphan->isDirty());
}

} // namespace
} // namespace corvane
