/*
 * Exercises BufferStore with real local files and a fake file system standing for another
 * computer. The tests follow file change events from the watcher to a hint and on to a reload or a
 * conflict, and count the watches kept while buffers are opened, released and moved. Others cover
 * saving several buffers in turn, the wording of the question asked before quitting, and a store
 * destroyed in the middle of a save. Store calls that are coroutines are driven to their end with
 * runTask, while effects that arrive through the event loop are awaited with runUntil.
 */
#include "StoreFixture.h"

#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::StoreFixture;
using Hint = BufferStore::FolderHint;

// The time is fixed, so two changes differ only in path, flags and entry, which are what the cases
// below vary.
ProjectFileChange change(const QString& path, FileChangeFlags flags = {},
                         std::optional<SeenEntry> seen = {}) {
    return ProjectFileChange{path, Date(0), flags, seen};
}

// Only the inode varies, so file(7) and file(8) carry stamps that differ in nothing else.
SeenEntry file(quint64 inode) {
    return SeenEntry{SeenEntry::Kind::file, FileStamp{inode, 1, FileTime{1, 0}}};
}

TEST(BufferStoreWatches, HintsOfBatches) {
    struct Case {
        const char* what;
        QList<ProjectFileChange> changes;
        QString folder;
        bool folding;
        std::optional<Hint> hint;
    };
    // A hint holds a flag, the paths right inside the folder, and a stamp. The flag is true when
    // the watched path itself is named or a rescan is asked for. Without folding "/P/A" lies
    // outside "/p" and gives no hint; with folding it is handed on as "/p/a". A stamp is passed on
    // only if the last change to the file carried an entry: 7 then 8 gives 8, but 7 then none
    // gives no stamp.
    const QList<Case> cases = {
        {"two levels down", {change("/p/sub/deep/x")}, "/p/sub/", false, std::nullopt},
        {"right inside", {change("/p/a"), change("/q/b")}, "/p", false, Hint{false, {"/p/a"}, std::nullopt}},
        {"a rescan",
         {change("/elsewhere", FileChangeFlags::mustRescan)},
         "/p",
         false,
         Hint{true, {}, std::nullopt}},
        {"the file with its entry",
         {change("/p/f", {}, file(7))},
         "/p/f",
         false,
         Hint{true, {}, file(7).stamp}},
        {"the later of two entries",
         {change("/p/f", {}, file(7)), change("/p/f", {}, file(8))},
         "/p/f",
         false,
         Hint{true, {}, file(8).stamp}},
        {"one without entry",
         {change("/p/f", {}, file(7)), change("/p/f")},
         "/p/f",
         false,
         Hint{true, {}, std::nullopt}},
        {"another case, folding", {change("/P/A")}, "/p", true, Hint{false, {"/p/a"}, std::nullopt}},
        {"another case, not folding", {change("/P/A")}, "/p", false, std::nullopt},
    };
    for (const Case& each : cases)
        EXPECT_EQ(BufferStore::hint(ProjectFileEvent::changes(each.changes), each.folder, each.folding),
                  each.hint)
            << each.what;
    // Captures from here on, so the list below holds only the message of the failed start. Such an
    // event gives no hint, and the log is where its reason shows up.
    test::LogCapture log;
    EXPECT_EQ(BufferStore::hint(ProjectFileEvent::startFailed("no room"), "/p", false), std::nullopt);
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"an open file's folder could not be watched: no room"});
}

// Local files share one watch on their folder, whereas files on the other computer get a watch
// each, even in the same folder.
TEST(BufferStoreWatches, OneWatchPerFolderHereAndPerFileThere) {
    StoreFixture files(true);
    const QUuid tab = QUuid::createUuid();
    auto a = files.openText(files.put("a.txt", "a"), tab);
    auto b = files.openText(files.put("b.txt", "b"), tab);
    EXPECT_EQ(files.store->watchCount(), 1);
    // The other file in the folder is still open, so the shared watch has to outlive this release
    // and go with the last one.
    files.store->release(a, tab);
    EXPECT_EQ(files.store->watchCount(), 1);
    files.store->release(b, tab);
    EXPECT_EQ(files.store->watchCount(), 0);

    files.remote->put("/srv/a", "a");
    files.remote->put("/srv/b", "b");
    // The local watch is gone by now, so the count of 2 comes from these two files alone.
    files.openThere("/srv/a");
    files.openThere("/srv/b");
    EXPECT_EQ(files.store->watchCount(), 2);
}

TEST(BufferStoreWatches, NoWatchInTheHomeFolderOrWithoutAWatcher) {
    // Has to be in place before homePath is asked below, because notes.txt is written into
    // whatever folder that returns.
    test::TemporaryHome home;
    StoreFixture unwatched(false);
    unwatched.openText(unwatched.put("a.txt", "a"));
    EXPECT_EQ(unwatched.store->watchCount(), 0);

    StoreFixture files(true);
    // Resolves symbolic links, so the file is named by its real path even if the home folder is
    // reached through a link.
    const QString inHome = QDir(QDir::homePath()).canonicalPath() + "/notes.txt";
    test::writeFile(inHome, "n");
    files.openText(inHome);
    EXPECT_EQ(files.store->watchCount(), 0);
}

TEST(BufferStoreWatches, AShellRewritingAnOpenFileReachesItsBuffer) {
    StoreFixture files(true);
    // Nothing in this test advances a clock, so the delay between an event and its check has to
    // pass by itself while runUntil waits.
    files.store->setClock(nullptr);
    const QString clean = files.put("clean.txt", "old\n");
    const QString dirty = files.put("dirty.txt", "old\n");
    auto cleanBuffer = files.openText(clean);
    auto dirtyBuffer = files.openText(dirty);
    // Makes this buffer dirty before the file changes. The same outside write then reloads the
    // clean buffer but gives this one a conflict and leaves its text alone.
    test::typeInto(*dirtyBuffer, 0, "mine ");
    test::spinLoop();
    // The first argument after the script of sh -c becomes $0 and the next $1, so clean is $0 and
    // dirty is $1. Passing the paths this way spares quoting them inside the script. The call
    // blocks until the shell ends, so both files are written before the event loop runs again.
    ASSERT_EQ(
        QProcess::execute("sh", {"-c", "printf 'new\\n' > \"$0\"; printf 'new\\n' > \"$1\"", clean, dirty}),
        0);
    EXPECT_TRUE(test::runUntil([&] { return cleanBuffer->text() == QStringLiteral("new\n"); },
                               std::chrono::seconds(1)));
    EXPECT_TRUE(test::runUntil([&] { return dirtyBuffer->conflict().has_value(); }, std::chrono::seconds(1)));
    EXPECT_EQ(dirtyBuffer->text(), QStringLiteral("mine old\n"));
}

// Events lost to a full kernel queue cannot name the files they were about: every open file under the
// watch is checked again, and each changed one reloads once.
TEST(BufferStoreWatches, AnOverflowedQueueReloadsEveryChangedOpenFileOnce) {
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    // A file that can't be opened, or that holds no number, gives 0 and skips the test. A limit
    // above a million skips it too, as the loop below makes one more touch than the limit.
    const int limit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : 0;
    if (limit <= 0 || limit > 1'000'000) GTEST_SKIP() << "no reachable queue limit";
    StoreFixture files(true);
    files.store->setClock(nullptr);
    QList<std::shared_ptr<EditorBuffer>> buffers;
    QHash<const EditorBuffer*, int> reloads;
    // An overflow event names no watch, so it can't tell which of the two folders lost events.
    // That is why files of both must be looked at again.
    for (const char* folder : {"one", "two"})
        for (int i = 0; i < 10; ++i) {
            auto buffer = files.openText(files.put(QStringLiteral("%1/f%2.txt").arg(folder).arg(i), "old\n"));
            const EditorBuffer* key = buffer.get();
            // Connected after opening, so only later changes of the text are counted. A reload is
            // one edit and raises the count by one.
            QObject::connect(buffer.get(), &EditorBuffer::textRevisionChanged, buffer.get(),
                             [&reloads, key] { ++reloads[key]; });
            buffers.append(buffer);
        }
    // These two are never opened. Touching them fills the queue with events that concern no
    // buffer.
    const QString a = files.put("one/a", "a");
    const QString b = files.put("one/b", "b");
    test::spinLoop();
    {
        // Keeps the watcher from reading while it lives, so events pile up in the kernel. The end
        // of the block lets reading go on, and must come before the wait below.
        const SystemFileWatcher::ReadingHold hold;
        for (const auto& buffer : buffers)
            test::writeFile(buffer->resolvedLocation().path, "new\n");
        // Alternating files: the kernel merges only identical successive events.
        const QByteArray first = QFile::encodeName(a);
        const QByteArray second = QFile::encodeName(b);
        // Runs from 0 to limit inclusive, one touch more than the queue can hold: a limit of 16384
        // gives 16385 touches. A null time argument sets the times to now, which raises an event
        // without changing the contents.
        for (int i = 0; i <= limit; ++i)
            ASSERT_EQ(::utimensat(AT_FDCWD, (i % 2 ? first : second).constData(), nullptr, 0), 0);
    }
    EXPECT_TRUE(test::runUntil(
        [&] {
            return std::all_of(buffers.begin(), buffers.end(),
                               [](const auto& buffer) { return buffer->text() == QStringLiteral("new\n"); });
        },
        std::chrono::seconds(5)));
    // A surplus reload would come after the texts are already right, so the loop runs once more
    // before the counts are compared with 1.
    test::spinLoop();
    for (const auto& buffer : buffers)
        EXPECT_EQ(reloads.value(buffer.get()), 1) << buffer->resolvedLocation().path.toStdString();
}

TEST(BufferStoreSaving, SaveAllStopsAtTheFirstThatNeedsAnAnswer) {
    StoreFixture files;
    auto first = files.openText(files.put("1.txt", "one"));
    auto second = files.openText(files.put("2.txt", "two"));
    auto third = files.openText(files.put("3.txt", "three"));
    for (const auto& buffer : {first, second, third})
        test::typeInto(*buffer, 0, "x");
    // The second file now differs from what its dirty buffer was opened with, so saving it would
    // overwrite an outside change.
    test::writeFile(files.real("2.txt"), "outside");
    // The files are taken in the order 1, 2, 3. The first is saved, the second stops the run with
    // its problem, and the third is never tried: it stays dirty and its file still holds "three".
    const BufferStore::SaveAllAnswer answer = test::runTask(files.store->saveAll());
    EXPECT_FALSE(answer.saved);
    EXPECT_EQ(answer.problem,
              std::optional<QString>("“2.txt” changed on disk since it was opened. Save it from its "
                                     "editor, where you can choose which version to keep."));
    EXPECT_FALSE(first->isDirty());
    EXPECT_TRUE(third->isDirty());
    EXPECT_EQ(files.contents("3.txt"), "three");

    // Left aside by the question: saved, and the set emptied.
    files.store->setUnsaveableAtQuit({second->id()});
    // With the second passed over nothing needs an answer, so the third is saved and the result
    // counts as a success.
    const BufferStore::SaveAllAnswer rest = test::runTask(files.store->saveAll());
    EXPECT_EQ(rest, (BufferStore::SaveAllAnswer{true, std::nullopt}));
    EXPECT_FALSE(third->isDirty());
    EXPECT_TRUE(files.store->unsaveableAtQuit().isEmpty());
}

TEST(BufferStoreSaving, ProblemTextsOfAnotherComputer) {
    using Answer = test::FakeProjectFileSystem::SaveAnswer;
    struct Case {
        Answer answer;
        QString problem;
    };
    // A lost answer leaves the outcome open, so its text says "may not have been saved". An
    // unreachable computer is certain, so its text says "wasn't saved".
    const QList<Case> cases = {
        {{Answer::Kind::unknownNotLanded, {}},
         "“a.txt” may not have been saved: its computer didn't answer. Your "
         "edits are kept."},
        {{Answer::Kind::fails,
          ProjectFileError::machineUnreachable(*test::FakeProjectFileSystem().machine())},
         "“a.txt” wasn't saved: its computer is unreachable. Your edits are kept."},
    };
    // The fixture is made anew for each case, so no dirty buffer or prepared answer is carried
    // over to the next.
    for (const Case& each : cases) {
        StoreFixture files;
        files.remote->put("/srv/a.txt", "a");
        auto buffer = files.openThere("/srv/a.txt");
        test::typeInto(*buffer, 0, "x");
        files.remote->answerSaves(each.answer);
        EXPECT_EQ(test::runTask(files.store->saveAll()).problem, std::optional(each.problem));
    }
}

TEST(BufferStoreQuitting, TheQuestionNamesTheFilesThatCannotBeSaved) {
    StoreFixture files(false, {.machine = test::machineOf("build")});
    test::ModelMachines machines;
    const MachineID build = *files.remote->machine();
    // The id is the same word the fixture's machine was made from, which ties the row, and with it
    // the name "Build", to the open file.
    const test::MachineRow row{.id = "build", .name = "Build", .state = MachineState::off()};
    machines.publish({row});
    files.remote->put("/srv/notes.md", "n");
    auto there = files.openThere("/srv/notes.md");
    test::typeInto(*there, 0, "x");

    // Without a machines model the file counts as saveable.
    EXPECT_EQ(files.store->quitPrompt()->title,
              QStringLiteral("Save the changes to “notes.md” on its computer before quitting?"));
    // From here on the prompt can look up the computer's name and state. Before this it could only
    // say "on its computer".
    files.store->follow(&machines.model);
    test::MachineRow connected = row;
    connected.state = MachineState::connected();
    machines.publish({connected});
    EXPECT_EQ(files.store->quitPrompt()->title,
              QStringLiteral("Save the changes to “notes.md” on Build before quitting?"));
    // Publishing the row as off again must turn the same dirty file from saveable into one that
    // can't be saved, with no change to the buffer.
    machines.publish({row});
    const auto away = files.store->quitPrompt();
    EXPECT_EQ(away->title, QStringLiteral("“notes.md” on Build has unsaved changes."));
    EXPECT_EQ(away->body,
              QStringLiteral(
                  "Build is not connected, so it can't be saved. Your changes will be lost if you quit."));
    // With nothing that can be saved, cancelling comes first rather than the choice that loses the
    // edits.
    EXPECT_EQ(away->buttons.first().choice, UnsavedFilesPrompt::Choice::cancel);
    // The store has noted the file behind the question under its key. The saveAll below leaves
    // that file out, so no save is sent to a computer that isn't connected.
    EXPECT_EQ(files.store->unsaveableAtQuit(), QSet{there->id()});

    // One file that can be saved beside one that can't: the first button now offers to save the
    // others.
    auto here = files.openText(files.put("a.txt", "a"));
    test::typeInto(*here, 0, "x");
    EXPECT_EQ(files.store->quitPrompt()->buttons.first().title, QStringLiteral("Save Others"));
    test::runTask(files.store->saveAll());
    EXPECT_FALSE(here->isDirty());
    EXPECT_TRUE(there->isDirty());
    // The file was left out altogether, not tried and failed, and the set is emptied once saveAll
    // is done.
    EXPECT_EQ(files.remote->calls().saves, 0);
    EXPECT_TRUE(files.store->unsaveableAtQuit().isEmpty());
    // The machines were declared after the fixture and are destroyed before it, so the store has
    // to let go of their model first.
    files.store->follow(nullptr);
}

TEST(BufferStoreQuitting, PromptWording) {
    using File = UnsavedFilesPrompt::File;
    using Choice = UnsavedFilesPrompt::Choice;
    // The third argument is the remark for a list of files and the fourth the full sentence for a
    // question about this file alone. A File made from just a name counts as saveable.
    const File away(
        "b.txt", QStringLiteral("Build"), QStringLiteral("(Build is not connected, so it can't be saved)"),
        QStringLiteral(
            "Build is not connected, so it can't be saved. Your changes will be lost if you quit."));
    // With no unsaved file there is nothing to ask, so no prompt is made at all.
    EXPECT_EQ(UnsavedFilesPrompt::make(QList<File>{}), std::nullopt);
    const auto one = UnsavedFilesPrompt::make(QStringList{"notes.md"});
    EXPECT_EQ(one->title, QStringLiteral("Save the changes to “notes.md” before quitting?"));
    EXPECT_EQ(one->buttons,
              (QList<UnsavedFilesPrompt::Button>{
                  {"Save", Choice::saveAll}, {"Don’t Save", Choice::discard}, {"Cancel", Choice::cancel}}));

    // The body lists at most eight names. Nine files give f1 to f8 and "and 1 more", since 9 - 8 =
    // 1, while exactly eight are listed in full without that line.
    QStringList nine;
    for (int i = 1; i <= 9; ++i)
        nine.append(QStringLiteral("f%1").arg(i));
    EXPECT_TRUE(UnsavedFilesPrompt::make(nine)->body.startsWith("• f1\n"));
    EXPECT_TRUE(UnsavedFilesPrompt::make(nine)->body.contains("• f8\n• and 1 more\n\n"));
    EXPECT_FALSE(UnsavedFilesPrompt::make(nine.mid(0, 8))->body.contains("more"));
    EXPECT_EQ(UnsavedFilesPrompt::make(nine)->buttons.first().title, QStringLiteral("Save All"));

    // A mixed list keeps its order and puts the remark beside the file it concerns. The closing
    // text warns that choosing to save the others still loses the changes to that one.
    const auto others = UnsavedFilesPrompt::make(QList<File>{File("a.txt"), away, File("c.txt")});
    EXPECT_EQ(others->title, QStringLiteral("3 files have unsaved changes."));
    EXPECT_EQ(others->body,
              QStringLiteral("• a.txt\n• b.txt (Build is not connected, so it can't be saved)\n• c.txt\n\n"
                             "Save Others saves the rest. Changes to files that can't be saved will be "
                             "lost if you quit."));
    // If no file can be saved there is no save button, and Cancel comes before the choice to
    // discard.
    const auto none = UnsavedFilesPrompt::make(QList<File>{away, away});
    EXPECT_EQ(none->title, QStringLiteral("2 files have unsaved changes."));
    EXPECT_TRUE(none->body.endsWith("None of them can be saved now. Your changes will be lost if you quit."));
    EXPECT_EQ(none->buttons, (QList<UnsavedFilesPrompt::Button>{{"Cancel", Choice::cancel},
                                                                {"Don’t Save", Choice::discard}}));
}

TEST(BufferStoreMoves, RenamingAFolderRekeysItsBuffersAndWhatFollowsThem) {
    StoreFixture files;
    files.remote->put("/srv/p/a.txt", "a");
    files.remote->put("/srv/p/b.txt", "b");
    files.remote->put("/srv/q.txt", "q");
    const QUuid tab = QUuid::createUuid();
    auto a = files.openThere("/srv/p/a.txt", tab);
    auto b = files.openThere("/srv/p/b.txt");
    auto q = files.openThere("/srv/q.txt");
    // A copy of the key before the move. The buffer's own id changes below, and the old key is
    // needed to look up the result and to show that the store no longer knows it.
    const FileKey oldA = a->id();
    test::typeInto(*a, 0, "x");
    // Entered under the old key, so the test can see that the move rewrites this set as well.
    files.store->setUnsaveableAtQuit({oldA});
    // Whatever lies under /srv/p is given the new prefix: /srv/p/a.txt becomes /srv/r/a.txt. The
    // result maps old keys to buffers and has two entries, as /srv/q.txt lies outside the folder.
    const auto moved = files.store->move(FileMove{"/srv/p", "/srv/r"}, "/srv/p", "/srv/r", files.remote);
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(moved.value(oldA), a);
    EXPECT_EQ(a->id(), (FileKey{files.remote->machine(), "/srv/r/a.txt"}));
    EXPECT_EQ(a->location().path, QStringLiteral("/srv/r/a.txt"));
    // The tab that held the buffer holds it under the new key too; otherwise a later release by
    // that tab would not find it.
    EXPECT_EQ(files.store->holders(a->id()), QSet{tab});
    EXPECT_EQ(files.store->unsaveableAtQuit(), QSet{a->id()});
    EXPECT_EQ(files.store->buffers().value(a->id()), a);
    EXPECT_FALSE(files.store->buffers().contains(oldA));
    // One watch for each of the three remote files, as before the move: none is lost and none is
    // left behind at an old path.
    EXPECT_EQ(files.store->watchCount(), 3);
    // A move onto itself moves nothing and must not take the buffers for files in their own way.
    EXPECT_TRUE(files.store->move(FileMove{"/srv/r", "/srv/r"}, "/srv/r", "/srv/r", files.remote).isEmpty());

    // Onto an open file that does not move: the moving buffer stays.
    test::LogCapture log;
    EXPECT_TRUE(
        files.store->move(FileMove{"/srv/r/b.txt", "/srv/q.txt"}, "/srv/r/b.txt", "/srv/q.txt", files.remote)
            .isEmpty());
    // Two buffers can't share one key, so b keeps its place and q stays registered under its own.
    // The refusal goes to the log.
    EXPECT_EQ(b->id().path, QStringLiteral("/srv/r/b.txt"));
    EXPECT_EQ(files.store->buffers().value(q->id()), q);
    EXPECT_EQ(log.take(QtCriticalMsg),
              QStringList{"a move landed on a file still open; the moved buffer stays where it was"});
    // The same clash can be asked about before moving: the answer is the open buffer at the
    // target.
    EXPECT_EQ(files.store->bufferInTheWay(FileMove{"/srv/r/b.txt", "/srv/q.txt"}, *files.remote), q);
}

TEST(BufferStoreMoves, CaseMattersOnlyWhereTheFileSystemTellsCase) {
    for (const bool caseSensitive : {true, false}) {
        StoreFixture files;
        files.remote = std::make_shared<test::FakeProjectFileSystem>(
            test::FakeProjectFileSystem::Setup{.isCaseSensitive = caseSensitive});
        // Built anew after the remote has been replaced, so that the store works with the file
        // system whose case rule is being tested.
        files.store = std::make_unique<BufferStore>(files.storeFileSystems());
        files.remote->put("/p/Foo/x", "x");
        files.openThere("/p/Foo/x");
        // The file was opened under "/p/Foo" and is looked up under "/p/foo". That finds nothing
        // where case matters and the one buffer where it doesn't.
        EXPECT_EQ(files.store->buffersUnder("/p/foo", *files.remote).size(), caseSensitive ? 0 : 1);
    }
}

// The two buffers are still held here when the store goes, so what is tested is late work that
// would reach back into the store itself.
TEST(BufferStoreLifetime, AStoreThatGoesWithWatchesAndSavesUnderWayTouchesNothingFreed) {
    StoreFixture files(true);
    files.remote->put("/srv/a.txt", "a");
    auto there = files.openThere("/srv/a.txt");
    auto here = files.openText(files.put("b.txt", "b"));
    test::typeInto(*there, 0, "x");
    files.remote->holdSaves(true);
    auto saving = files.store->saveAll();
    // The save must really have reached the other computer before the store goes; otherwise the
    // coroutine would not be suspended in the middle of it.
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingSaves() == 1; }));
    files.store.reset();
    // Lets the held save answer after the store is gone. The coroutine must then end with a
    // cancellation and not carry on with the store's members.
    files.remote->holdSaves(false);
    EXPECT_THROW(test::runTask(std::move(saving)), CancellationError);
    // The folder was watched by the store that is gone. Running the loop after this write would
    // deliver any event still bound for it.
    test::writeFile(files.real("b.txt"), "changed");
    test::spinLoop();
}

} // namespace
} // namespace corvane
