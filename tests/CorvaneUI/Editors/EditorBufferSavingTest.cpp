/*
 * Runs an editor buffer's saves against real files in a temporary folder and against a fake remote
 * file system that can hold, fail or leave unanswered a save. A typical test opens a buffer, types
 * into it, changes the file behind its back, and then compares the save's result with the bytes on
 * disk, the dirty flag, the conflict and the cue. The buffer learns of outside changes through
 * checkDisk() or through the read a save makes first, so the order of those calls decides the
 * outcome. The last test checks only the wording of cues.
 */
#include "BufferFixture.h"

#include "CorvaneUI/Editors/SaveCueWording.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::BufferFixture;
using test::FakeProjectFileSystem;
using Conflict = EditorBuffer::Conflict;
using Result = EditorBuffer::SaveResult;
using Cue = EditorBuffer::SaveCue;

const QString savingRemotePath = QStringLiteral("/srv/notes.txt");

// The struct starts zeroed, so a path that can't be read gives 0 rather than garbage.
quint64 inodeOf(const QString& path) {
    struct stat status {};
    ::stat(path.toLocal8Bit().constData(), &status);
    return status.st_ino;
}

TEST(EditorBufferSaving, ACleanBufferWritesNothingUnlessItsFileWasDeleted) {
    BufferFixture files;
    files.remote->put(savingRemotePath, "one");
    auto buffer = files.openRemote(savingRemotePath);
    // A save with nothing to write still reports success; the call count is what shows that the
    // file system was left alone.
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::saved);
    EXPECT_EQ(files.remote->calls().saves, 0);

    files.remote->remove(savingRemotePath);
    // Without this check the buffer would still believe its file exists, and the clean save below
    // would write nothing.
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(buffer->conflict(), Conflict::deleted());
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::saved);
    EXPECT_EQ(files.remote->contents(savingRemotePath), QByteArray("one"));
    EXPECT_EQ(buffer->conflict(), std::nullopt);
}

TEST(EditorBufferSaving, AnOutsideChangeIsOverwrittenOnlyWhenThePersonSaysSo) {
    BufferFixture files;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    test::typeInto(*buffer, 0, "x");
    files.write("a.txt", "two\n");
    test::runTask(buffer->checkDisk());

    // The buffer holds "xone\n" and the disk "two\n". A plain save stops at the conflict and
    // leaves the file alone.
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::needsOverwriteConfirmation);
    EXPECT_EQ(files.contents("a.txt"), "two\n");

    // Newer bytes meanwhile: asked again, and the conflict holds them.
    files.write("a.txt", "three\n");
    // Consent covers only the bytes the conflict holds. It holds "two\n" but the disk now has
    // "three\n", so this save writes nothing, moves the conflict to the newer bytes and asks
    // again.
    EXPECT_EQ(test::runTask(buffer->save(true)).kind, Result::Kind::needsOverwriteConfirmation);
    EXPECT_EQ(buffer->conflict(), Conflict::changed("three\n"));
    EXPECT_EQ(files.contents("a.txt"), "three\n");

    // The disk still matches the conflict, so the same call now goes through.
    EXPECT_EQ(test::runTask(buffer->save(true)).kind, Result::Kind::saved);
    EXPECT_EQ(files.contents("a.txt"), "xone\n");
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_EQ(buffer->conflict(), std::nullopt);
}

TEST(EditorBufferSaving, AHardLinkIsSplitOnceAskedAndAScriptKeepsItsMode) {
    BufferFixture files;
    const QString script = files.write("run.sh", "#!/bin/sh\necho one\n");
    ::chmod(script.toLocal8Bit().constData(), 0755);
    // A second name for the same file brings its link count to 2, the number the save reports
    // back.
    ASSERT_EQ(::link(script.toLocal8Bit().constData(), files.path("other").toLocal8Bit().constData()), 0);
    auto buffer = files.open("run.sh");
    // The first line with its newline takes 10 characters and "echo " another 5, so offset 15 is
    // just before "one".
    test::typeInto(*buffer, 15, "two ");

    EXPECT_EQ(test::runTask(buffer->save()), Result::hardLink(2));
    EXPECT_EQ(files.contents("run.sh"), "#!/bin/sh\necho one\n");
    // The second argument agrees to the split. The other name keeps the old bytes, which means the
    // save put a new file under this name instead of writing into the shared one.
    EXPECT_EQ(test::runTask(buffer->save(false, true)).kind, Result::Kind::saved);
    EXPECT_EQ(files.contents("run.sh"), "#!/bin/sh\necho two one\n");
    EXPECT_EQ(files.contents("other"), "#!/bin/sh\necho one\n");
    EXPECT_TRUE(QFileInfo(script).isExecutable());

    // Linked anew, yet the plain save below doesn't ask: the answer given earlier still counts for
    // this buffer. Different inodes show that the link was split again.
    ASSERT_EQ(::link(script.toLocal8Bit().constData(), files.path("again").toLocal8Bit().constData()), 0);
    test::typeInto(*buffer, 0, "\n");
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::saved);
    EXPECT_NE(inodeOf(script), inodeOf(files.path("again")));
}

TEST(EditorBufferSaving, TextTypedDuringASaveStaysUnsavedAndASecondSaveWaitsForTheFirst) {
    BufferFixture files;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    test::typeInto(*buffer, 0, "x");
    auto first = buffer->save();
    // Typed after save() was called but before its task is run to the end. The save writes the
    // text as it stood at the call, "xone\n", so the "y" keeps the buffer dirty.
    test::typeInto(*buffer, 0, "y");
    EXPECT_EQ(test::runTask(std::move(first)).kind, Result::Kind::saved);
    EXPECT_EQ(files.contents("a.txt"), "xone\n");
    EXPECT_TRUE(buffer->isDirty());

    files.remote->put(savingRemotePath, "one");
    auto remote = files.openRemote(savingRemotePath);
    test::typeInto(*remote, 0, "x");
    files.remote->holdSaves(true);
    auto saving = remote->save();
    auto waiting = remote->save();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingSaves() == 1; }));
    // Gives the second save a chance to reach the file system, so that a count of 1 means it is
    // waiting and not merely late.
    test::spinLoop();
    EXPECT_EQ(files.remote->calls().saves, 1);
    files.remote->holdSaves(false);
    EXPECT_EQ(test::runTask(std::move(saving)).kind, Result::Kind::saved);
    EXPECT_EQ(test::runTask(std::move(waiting)).kind, Result::Kind::saved);
    // By the time the second save gets its turn the first has left the buffer clean, so it
    // succeeds without another write.
    EXPECT_EQ(files.remote->calls().writes, 1);
}

TEST(EditorBufferSaving, ASaveWithoutAnswerIsSettledAtTheNextRead) {
    using Answer = FakeProjectFileSystem::SaveAnswer;
    // One way an unanswered save can turn out, with the cue and dirty flag expected once the file
    // has been read again.
    struct Case {
        Answer::Kind answer;
        // What the file holds before the next read; empty: what the save left.
        QByteArray meanwhile;
        Cue cue;
        bool dirty;
    };
    // The next read is compared with both sides of the save. Finding "xone" means it landed,
    // finding the old "one" means it didn't, and "other" matches neither, so somebody else has
    // written since.
    const Case cases[] = {
        {Answer::Kind::unknownLanded, {}, Cue::saved({}), false},
        {Answer::Kind::unknownNotLanded, {}, Cue::of(Cue::Kind::didNotLand), true},
        {Answer::Kind::unknownNotLanded, "other", Cue::of(Cue::Kind::changedSince), true},
    };
    for (const Case& c : cases) {
        BufferFixture files;
        files.remote->put(savingRemotePath, "one");
        auto buffer = files.openRemote(savingRemotePath);
        test::typeInto(*buffer, 0, "x");
        files.remote->answerSaves({.kind = c.answer});
        EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::unknown);
        // Until that read the buffer commits to neither outcome: it keeps the submitted text for
        // comparison and stays dirty.
        EXPECT_EQ(buffer->saveCue(), Cue::of(Cue::Kind::checking));
        EXPECT_TRUE(buffer->submitted().has_value());
        EXPECT_TRUE(buffer->isDirty());
        if (!c.meanwhile.isEmpty()) files.remote->put(savingRemotePath, c.meanwhile);
        test::runTask(buffer->checkDisk());
        EXPECT_EQ(buffer->saveCue(), c.cue);
        EXPECT_EQ(buffer->isDirty(), c.dirty);
        EXPECT_EQ(buffer->submitted(), std::nullopt);
        EXPECT_EQ(buffer->text(), "xone");
    }
}

TEST(EditorBufferSaving, ALostGroupIsToldOnce) {
    BufferFixture files;
    files.remote->put(savingRemotePath, "one");
    files.remote->setSaveLoss(SaveLoss::group);
    auto buffer = files.openRemote(savingRemotePath);
    test::typeInto(*buffer, 0, "x");
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::saved);
    EXPECT_EQ(buffer->saveCue(), Cue::saved(SaveLoss::group));
    EXPECT_EQ(MachineWording::saveCue(*buffer->saveCue(), "Studio", std::nullopt),
              "Saved on Studio; its group couldn't be kept.");
    // The loss setting on the fake isn't reset, so this save loses the group as well. The cue
    // leaves it out because it was already told, while lostOnLastSave() still reports it.
    test::typeInto(*buffer, 0, "y");
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::saved);
    EXPECT_EQ(buffer->saveCue(), Cue::saved({}));
    EXPECT_EQ(buffer->lostOnLastSave(), SaveLoss::group);
}

TEST(EditorBufferSaving, FailedSavesKeepTheTextAndSayWhy) {
    const MachineID machine = *MachineID::fromRaw("0123456789ab");
    // The name is the computer's as the buffer was opened with it; underlying is compared only for
    // results of kind failed.
    struct Case {
        ProjectFileError error;
        QString name;
        Result::Kind kind;
        QString underlying;
    };
    // Trouble reaching the machine gives unreachable and a cue, while an error about the file
    // itself gives failed and a fileNotSaved error. An empty name falls back to "its computer".
    const Case cases[] = {
        {ProjectFileError::machineNotConnected(machine), "Studio", Result::Kind::unreachable, {}},
        {ProjectFileError::tooManyChannels(), "Studio", Result::Kind::unreachable, {}},
        {ProjectFileError::denied("Permission denied"), "Studio", Result::Kind::failed,
         "Permission denied on Studio"},
        {ProjectFileError::denied("Permission denied"), "", Result::Kind::failed,
         "Permission denied on its computer"},
        {ProjectFileError::corrupt(), "Studio", Result::Kind::failed,
         "what reached Studio was not what was sent, so the file was left as it was"},
    };
    for (const Case& c : cases) {
        BufferFixture files;
        files.remote->put(savingRemotePath, "one");
        auto buffer = files.openRemote(savingRemotePath, c.name);
        test::typeInto(*buffer, 0, "x");
        // Sets up a conflict first, so the checks below can tell that a failed overwrite doesn't
        // clear it.
        files.remote->put(savingRemotePath, "two");
        test::runTask(buffer->checkDisk());
        files.remote->answerSaves({.kind = FakeProjectFileSystem::SaveAnswer::Kind::fails, .error = c.error});
        const Result result = test::runTask(buffer->save(true));
        EXPECT_EQ(result.kind, c.kind) << c.error.description().toStdString();
        if (c.kind == Result::Kind::unreachable) {
            EXPECT_EQ(result.unreachableError, c.error);
            EXPECT_EQ(buffer->saveCue(), Cue::notSaved(c.error));
        } else {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->kind(), CorvaneError::Kind::fileNotSaved);
            EXPECT_EQ(result.error->underlying(), c.underlying);
        }
        EXPECT_EQ(buffer->text(), "xone");
        EXPECT_TRUE(buffer->isDirty());
        // Still the bytes the buffer was opened with. The "two" seen by the disk check lives in
        // the conflict alone, and a failed save moves neither.
        EXPECT_EQ(buffer->diskData(), QByteArray("one"));
        EXPECT_EQ(buffer->conflict(), Conflict::changed("two"));
    }

    // This computer's failure speaks with the error's own clause.
    BufferFixture files;
    files.write("a.txt", "one\n");
    auto local = files.open("a.txt");
    test::typeInto(*local, 0, "x");
    // A folder in the file's place makes the read before the write fail, so the error names that
    // step and nothing is written.
    QFile::remove(files.path("a.txt"));
    ASSERT_TRUE(QDir(files.folder.path()).mkdir("a.txt"));
    const Result result = test::runTask(local->save(true));
    EXPECT_EQ(result.kind, Result::Kind::failed);
    if (result.error) EXPECT_EQ(result.error->underlying(), "reading it before the save: Is a directory");
    EXPECT_EQ(local->text(), "xone\n");
    EXPECT_TRUE(local->isDirty());
}

TEST(EditorBufferSaving, LineEndsAndUnusualCharactersSurviveAnEditOfAnotherLine) {
    BufferFixture files;
    const QByteArray original =
        "first\xc2\xa0line\r\nsecond\xe2\x80\xa8half\r\nthird\xc2\x85still third\r\nlast\r\n";
    files.write("a.txt", original);
    auto buffer = files.open("a.txt");
    ASSERT_EQ(buffer->readOnlyReason(), std::nullopt);
    // The position is looked up in text(), not in the bytes: there a CRLF is a single newline and
    // a multi-byte character is shorter, so byte offsets would point elsewhere.
    test::typeInto(*buffer, buffer->text().indexOf("last"), "the ");
    EXPECT_EQ(test::runTask(buffer->save()).kind, Result::Kind::saved);
    QByteArray expected = original;
    // "last" occurs once in the original, so everything else, including the escaped characters in
    // mid-line, must come back byte for byte.
    expected.replace("last", "the last");
    EXPECT_EQ(files.contents("a.txt"), expected);
}

TEST(EditorBufferSaving, ASaveCuesWords) {
    const MachineID machine = *MachineID::fromRaw("0123456789ab");
    EXPECT_EQ(
        MachineWording::saveCue(Cue::saved(SaveLoss::group | SaveLoss::attributes), "Studio", std::nullopt),
        "Saved on Studio; its group and attributes couldn't be kept.");
    // The machine's state, passed separately, supplies the "still connecting" reason; the cue
    // carries only the error.
    EXPECT_EQ(MachineWording::saveCue(Cue::notSaved(ProjectFileError::machineNotConnected(machine)), "Studio",
                                      MachineState::connecting()),
              "Not saved: Studio is still connecting. Your edits are kept.");
    EXPECT_EQ(MachineWording::saveCue(Cue::of(Cue::Kind::checking), "Studio", std::nullopt),
              "Studio didn't answer; checking whether the save landed");
    EXPECT_EQ(MachineWording::saveCue(Cue::of(Cue::Kind::didNotLand), "Studio", std::nullopt),
              "Studio's file is as it was before the save. Your edits are kept.");
    EXPECT_EQ(MachineWording::saveCue(Cue::of(Cue::Kind::changedSince), "Studio", std::nullopt),
              "The save's answer never came, and Studio's file has changed since. Your edits are kept.");
}

} // namespace
} // namespace corvane
