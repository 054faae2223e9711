/*
 * Checks that questions about remote paths are answered from a shared table of mirrored files, and
 * that a question the table cannot answer yet is refused with a reason. The fixture builds one
 * state with a copied file, a listed file without a copy, a small file kept as text, and known and
 * denied folders; a test then marks the listing complete through the table and asks. The watcher
 * and signal tests need no state: they announce or fire first and read the streams afterwards, so
 * they rest on what was buffered.
 */
#include "CorvaneCore/Mirror/MirrorFileSystem.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Mirror/MirrorWatcher.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Files/MirrorError.h"

#include "support/Coroutines.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace mirrorfilesystemtests {

using namespace std::chrono_literals;

// The refusal's case and path, or what else was thrown.
template <class Call>
QString refusalOf(Call call) {
    // A call that returns gives "answered", so a missing refusal shows as readable text.
    // Exceptions of other types pass through and fail the test.
    try {
        call();
        return "answered";
    } catch (const MirrorError& error) {
        return (error.kind() == MirrorError::Kind::pending ? "pending " : "notMirrored ") + error.path();
    } catch (const MirrorFileSystemError& error) {
        return "folderNotListed " + error.path();
    } catch (const SystemError& error) {
        return error.description();
    }
}

class MirrorFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        MirrorState state = MirrorState::fresh("0123456789ab");
        state.roots = {{"claude", "/r", {{"p", 2, "*.jsonl", "appendOnly"}, {".", 1, "*.json", "small"}}}};
        // A size below zero is reported as 0: this entry's -5 comes back as size 0, with inode 11
        // and time 1000.5 unchanged.
        state.executables.insert("/usr/bin/claude", {11, -5, 1000.5});
        addCopy(state, "/r/p/a/t.jsonl", "line one\nline two\n");
        MirrorState::Entry waiting{"appendOnly"};
        waiting.listed = MirrorState::Stat{1, 50, 10};
        state.files.insert("/r/p/a/waiting.jsonl", waiting);
        MirrorState::Entry small{"small"};
        // The text lies in the state itself, 14 bytes to match copy.bytes below; no copy file is
        // written for it here.
        small.small = "{\"small\":true}";
        MirrorState::Copy copy;
        copy.bytes = 14;
        copy.localInode = 99;
        copy.modified = 1234.0;
        small.copy = copy;
        state.files.insert("/r/settings.json", small);
        state.existingFolders = {"/r/p", "/r/p/empty"};
        state.deniedFolders = {"/r/p/no"};
        table = std::make_shared<MirrorTable>(dir.path() + "/mirror", state);
        files = std::make_unique<MirrorFileSystem>(table);
    }

    void addCopy(MirrorState& state, const QString& path, const QByteArray& bytes) {
        const QString location = dir.path() + "/mirror/" + MirrorPath::copyName(path);
        MirrorFiles::write(bytes, location, 0, true);
        MirrorState::Entry entry{"appendOnly"};
        entry.listed = MirrorState::Stat{1, bytes.size(), 10};
        MirrorState::Copy copy;
        copy.bytes = bytes.size();
        copy.remoteInode = 1;
        copy.modified = 2000.25;
        // 42 is made up and has nothing to do with the file just written. Metadata gives it back,
        // so the answer comes from the entry and not from a look at the disk.
        copy.localInode = 42;
        entry.copy = copy;
        state.files.insert(path, entry);
    }

    // Lifts the refusal that holds before a complete listing. With sinceLoad false, a path absent
    // from the state stays pending instead of counting as missing.
    void listed(bool sinceLoad = true) {
        table->change(false, [&](MirrorState& state) {
            state.hasCompleteListing = true;
            state.listedSinceLoad = sinceLoad;
        });
    }

    // Declared first, so destroyed last: the file system and the table go before their folder is
    // removed.
    QTemporaryDir dir;
    std::shared_ptr<MirrorTable> table;
    std::unique_ptr<MirrorFileSystem> files;
};

TEST_F(MirrorFileSystemTest, beforeTheFirstListingOnlyExecutablesAnswer) {
    const auto claude = files->metadata("/usr/bin/claude");
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->inode, 11u);
    EXPECT_EQ(claude->size, 0u);
    EXPECT_EQ(claude->modifiedAt, Date::fromUnix(1000.5));
    EXPECT_EQ(refusalOf([&] { files->metadata("/r/p/a/t.jsonl"); }), "pending /r/p/a/t.jsonl");
    EXPECT_EQ(refusalOf([&] { files->read("/r/p/a/t.jsonl"); }), "pending /r/p/a/t.jsonl");
    EXPECT_EQ(refusalOf([&] { files->contentsOfDirectory("/r/p"); }), "pending /r/p");
}

TEST_F(MirrorFileSystemTest, answersWithRemotePathsFromTheTable) {
    listed();
    EXPECT_EQ(files->contentsOfDirectory("/r"), (QStringList{"/r/p/", "/r/settings.json"}));
    // The path is normalised to /r/p first. Its three folders come from three places: a from the
    // files below it, empty from existingFolders and no from deniedFolders.
    EXPECT_EQ(files->contentsOfDirectory("/r/p/./a/../"),
              (QStringList{"/r/p/a/", "/r/p/empty/", "/r/p/no/"}));
    EXPECT_EQ(files->contentsOfDirectory("/r/p/a"), (QStringList{"/r/p/a/t.jsonl", "/r/p/a/waiting.jsonl"}));
    EXPECT_EQ(files->contentsOfDirectory("/r/p/empty"), QStringList{});

    EXPECT_EQ(files->read("/r//p/a/t.jsonl"), "line one\nline two\n");
    EXPECT_EQ(files->read("/r/p/a/t.jsonl", 5, 3), "one");
    // The second line starts at offset 9, so offset 10 skips its first letter, and the length of
    // 1000 is cut to the 8 bytes left of 18.
    EXPECT_EQ(files->read("/r/p/a/t.jsonl", 10, 1000), "ine two\n");
    const auto metadata = files->metadata("/r/p/a/t.jsonl");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(*metadata, (FileMetadata{42, 18, Date::fromUnix(2000.25), 0}));
    EXPECT_EQ(files->metadata("/r/p"), (FileMetadata{0, 0, Date::distantPast(), 0}));
    // The default open reads pieces as the indexer does.
    const auto open = files->open("/r/p/a/t.jsonl");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->read(0, 4), "line");

    // A small file comes from the state's text, even with its copy file gone.
    QFile::remove(table->copyPath("/r/settings.json"));
    EXPECT_EQ(files->read("/r/settings.json"), "{\"small\":true}");
    EXPECT_EQ(files->read("/r/settings.json", 2, 5), "small");
    // Offset 10 is the r of true, with 4 of the 14 bytes left. Offset 14 is the end itself and
    // gives no bytes, not an error.
    EXPECT_EQ(files->read("/r/settings.json", 10, 100), "rue}");
    EXPECT_EQ(files->read("/r/settings.json", 14, 5), "");
    EXPECT_EQ(files->read("/r/settings.json", 0, 0), "");
    EXPECT_EQ(files->metadata("/r/settings.json"), (FileMetadata{99, 14, Date::fromUnix(1234.0), 0}));
}

TEST_F(MirrorFileSystemTest, refusesWhatItCannotAnswerYetOrDoesNotCopy) {
    listed();
    struct Case {
        const char* name;
        std::function<void()> call;
        QString refusal;
    };
    // Pending means the answer may still come, notMirrored that the roots and their patterns do
    // not cover the path, and the last two cases that a complete listing did not find it. The
    // failed read names the path as the caller spelled it, with /./ left in.
    const QList<Case> cases{
        {"listed, not copied: metadata", [&] { files->metadata("/r/p/a/waiting.jsonl"); },
         "pending /r/p/a/waiting.jsonl"},
        {"listed, not copied: read", [&] { files->read("/r/p/a/waiting.jsonl", 0, 5); },
         "pending /r/p/a/waiting.jsonl"},
        {"outside every root", [&] { files->read("/elsewhere/x.jsonl"); }, "notMirrored /elsewhere/x.jsonl"},
        {"outside: folder", [&] { files->contentsOfDirectory("/elsewhere"); }, "notMirrored /elsewhere"},
        {"not a pattern file", [&] { files->read("/r/p/a/x.txt"); }, "notMirrored /r/p/a/x.txt"},
        {"denied folder", [&] { files->contentsOfDirectory("/r/p/no"); }, "pending /r/p/no"},
        {"denied, no copy", [&] { files->read("/r/p/no/x.jsonl"); }, "pending /r/p/no/x.jsonl"},
        {"folder not listed", [&] { files->contentsOfDirectory("/r/p/gone"); }, "folderNotListed /r/p/gone"},
        {"file not in the state", [&] { files->read("/r/p/a/./new.jsonl"); },
         "read /r/p/a/./new.jsonl: No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(c.call), c.refusal) << c.name;
    EXPECT_EQ(files->metadata("/r/p/a/new.jsonl"), std::nullopt);
    EXPECT_EQ(files->metadata("/elsewhere/x.jsonl"), std::nullopt);
    EXPECT_EQ(files->metadata("/r/p/gone"), std::nullopt);
    // The copy went between the look and the read.
    QFile::remove(table->copyPath("/r/p/a/t.jsonl"));
    // The entry still records a copy, so the missing file must turn into pending and not into a
    // system error, for whole and ranged reads alike.
    EXPECT_EQ(refusalOf([&] { files->read("/r/p/a/t.jsonl"); }), "pending /r/p/a/t.jsonl");
    EXPECT_EQ(refusalOf([&] { files->read("/r/p/a/t.jsonl", 0, 3); }), "pending /r/p/a/t.jsonl");

    // Not listed since this load: a missing file or folder may yet come.
    listed(false);
    EXPECT_EQ(refusalOf([&] { files->read("/r/p/a/new.jsonl"); }), "pending /r/p/a/new.jsonl");
    EXPECT_EQ(refusalOf([&] { files->contentsOfDirectory("/r/p/gone"); }), "pending /r/p/gone");
}

TEST_F(MirrorFileSystemTest, everyResolveMarksThePathAsRead) {
    EXPECT_EQ(refusalOf([&] { files->read("/r/p/a/t.jsonl"); }), "pending /r/p/a/t.jsonl");
    EXPECT_TRUE(table->lastRead("/r/p/a/t.jsonl"));
    listed();
    files->read("/r/./p/a/t.jsonl", 0, 1);
    EXPECT_TRUE(table->lastRead("/r/p/a/t.jsonl"));
    // The mark is kept under the normalised path; the spelling with /./ gets none of its own.
    EXPECT_FALSE(table->lastRead("/r/./p/a/t.jsonl"));
}

TEST_F(MirrorFileSystemTest, readsWhileTheTableChangesOnAnotherThread) {
    listed();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            // Refusals are swallowed because the answers do not matter here, just that reading
            // goes on while the table changes.
            try {
                files->read("/r/p/a/t.jsonl");
                files->contentsOfDirectory("/r/p/a");
                files->metadata("/r/p/a/t.jsonl");
            } catch (const std::exception&) {
            }
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i)
        table->change(i % 2 == 0, [&](MirrorState& state) {
            // Even rounds grow the map by a new file, 1000 in all; odd rounds edit the entry that
            // the reader is asking for.
            if (i % 2 == 0)
                state.files.insert(QStringLiteral("/r/p/a/n%1.jsonl").arg(i),
                                   MirrorState::Entry{"appendOnly"});
            else
                state.files["/r/p/a/t.jsonl"].failures = i;
        });
    while (reads < 10)
        std::this_thread::yield();
    stop = true;
    // The thread uses locals by reference, so it must end before they go; destroying a std::thread
    // that is still joinable ends the program.
    reader.join();
}

template <class T>
QList<T> take(QCoro::AsyncGenerator<T>& stream, qsizetype count) {
    // The closure lives to the end of this full expression, so the references it captured hold
    // while runTask drives the coroutine.
    return test::runTask(
        [&]() -> QCoro::Task<QList<T>> {
            QList<T> taken;
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                taken.append(*it);
                // Leaves before advancing, because another co_await would wait for a value that
                // may not come.
                if (taken.size() == count) break;
                co_await ++it;
            }
            co_return taken;
        }(),
        10s);
}

QStringList pathsOf(const QList<FileChange>& changes) {
    QStringList paths;
    for (const auto& change : changes)
        paths << change.path;
    return paths;
}

TEST(MirrorWatcherTests, announcementsReachOnlyTheFoldersTheyConcern) {
    const auto watcher = MirrorWatcher::make();
    auto everything = watcher->changes({"/"});
    auto underA = watcher->changes({"/r/a"});
    auto exactB = watcher->changes({"/r/a/b"});
    auto underAb = watcher->changes({"/r/ab"});
    auto none = watcher->changes({});
    auto spelled = watcher->changes({"/r/./x/../a//"});
    // Takes /r but leaves out /r/a/tmp and what lies below it. Whole path parts are compared, so
    // /r/a/tmpx still arrives.
    auto events = watcher->events({"/r"}, {"/r/a/tmp"});
    // A subscription counts from the call, before its stream is first read, and even when it names
    // no folder.
    EXPECT_EQ(watcher->subscriberCount(), 7);
    const Date at = Date::fromUnix(5);
    // An empty announcement makes no event; otherwise it would be delivered[0] below.
    watcher->announce({}, at);
    watcher->announce({"/r/a/b", "/r/b"}, at);
    watcher->announce({"/r/a/tmp/x", "/r/a/tmp", "/r/a/tmpx"}, at);
    // These paths close the run: one delivered wrongly to a stream earlier on would come before
    // them and shift the lists compared below. Within one announcement the paths arrive sorted.
    watcher->announce({"/r/ab/end", "/r/a/end", "/r/a/b/end", "/zz/end"}, at);

    EXPECT_EQ(pathsOf(take(everything, 9)),
              (QStringList{"/r/a/b", "/r/b", "/r/a/tmp", "/r/a/tmp/x", "/r/a/tmpx", "/r/a/b/end", "/r/a/end",
                           "/r/ab/end", "/zz/end"}));
    EXPECT_EQ(pathsOf(take(underA, 6)),
              (QStringList{"/r/a/b", "/r/a/tmp", "/r/a/tmp/x", "/r/a/tmpx", "/r/a/b/end", "/r/a/end"}));
    EXPECT_EQ(pathsOf(take(exactB, 2)), (QStringList{"/r/a/b", "/r/a/b/end"}));
    EXPECT_EQ(pathsOf(take(underAb, 1)), QStringList{"/r/ab/end"});
    EXPECT_EQ(pathsOf(take(spelled, 1)), QStringList{"/r/a/b"});
    const auto delivered = take(events, 3);
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(pathsOf(delivered[0].changeList()), (QStringList{"/r/a/b", "/r/b"}));
    EXPECT_EQ(pathsOf(delivered[1].changeList()), QStringList{"/r/a/tmpx"});
    EXPECT_EQ(delivered[1].changeList().first(), (FileChange{"/r/a/tmpx", at, {}}));
    // /zz/end lies outside /r and is left out, while the rest of its batch is kept.
    EXPECT_EQ(pathsOf(delivered[2].changeList()), (QStringList{"/r/a/b/end", "/r/a/end", "/r/ab/end"}));
    (void)none;
}

TEST(MirrorWatcherTests, aDroppedStreamEndsItsSubscription) {
    const auto watcher = MirrorWatcher::make();
    {
        auto stream = watcher->changes({"/"});
        auto other = watcher->events({"/"}, {});
        EXPECT_EQ(watcher->subscriberCount(), 2);
    }
    EXPECT_EQ(watcher->subscriberCount(), 0);
    watcher->announce({"/a"}, Date::fromUnix(1));
    // A stream that outlives its watcher ends nothing when it goes.
    auto orphan = std::make_unique<QCoro::AsyncGenerator<FileChange>>(MirrorWatcher::make()->changes({"/"}));
    orphan.reset();
}

TEST(MirrorSignalTests, aListenerThatDoesNotReadKeepsTheEightNewest) {
    MirrorSignal signal;
    auto listener = signal.stream();
    auto second = signal.stream();
    // With the fire inside the task this makes 21 unread signals, of which the listener must still
    // hold eight.
    for (int i = 0; i < 20; ++i)
        signal.fire();
    const int kept = test::runTask(
        [&]() -> QCoro::Task<int> {
            int count = 0;
            signal.fire();
            {
                // Gone listeners are forgotten at the next fire.
                auto dropped = std::move(second);
            }
            for (int i = 0; i < 8; ++i)
                if (co_await listener.next()) ++count;
            co_return count;
        }(),
        10s);
    EXPECT_EQ(kept, 8);
    // The first fire after second was dropped, so the one that meets a listener already gone.
    signal.fire();
}

} // namespace mirrorfilesystemtests
} // namespace corvane
