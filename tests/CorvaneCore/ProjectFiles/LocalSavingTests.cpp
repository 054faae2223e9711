/*
 * Checks that LocalProjectFileSystem replaces a file only while the disk still holds the bytes the
 * caller expects, and that it otherwise reports what it found. A save compares the contents,
 * stages the new bytes beside the file and renames them into place. The tests cover each stage:
 * the comparison, a change made between it and the rename, what the new file keeps of the old one,
 * and links, refusals and leftover staging files. Many of them finish by listing the folder,
 * because a save must leave no extra names behind whether it succeeds or not.
 */
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"

#include "CorvaneCore/ProjectFiles/FileSaver.h"

#include "ProjectFilesTestSupport.h"

#include <QDir>

#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace corvane;
using test::runTask;

namespace {

// No value means that no file is expected, which differs from empty bytes, which mean an empty
// file.
SaveExpectation expecting(std::optional<QByteArray> bytes) {
    return SaveExpectation::contents(std::move(bytes));
}

// Uses lstat, so for a link it describes the link itself and not its target.
struct stat statusOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status;
}

} // namespace

TEST(LocalSaving, WritesOnlyWhileTheDiskHoldsWhatIsExpected) {
    // In all three optional fields, no value means that the file does not exist.
    struct Case {
        const char* name;
        std::optional<QByteArray> onDisk;
        std::optional<QByteArray> expected;
        SaveOutcome outcome;
        std::optional<QByteArray> after;
    };
    const QByteArray old("old text\n");
    // The one-byte case has the same length on both sides, "old text" against "old test", so
    // comparing sizes would not be enough to catch it.
    for (const Case& c : std::initializer_list<Case>{
             {"a new file", std::nullopt, std::nullopt, SaveOutcome::saved({}), QByteArray("new")},
             {"a file where none was expected", old, std::nullopt, SaveOutcome::changedOnDisk(old), old},
             {"a file deleted since it was read", std::nullopt, old, SaveOutcome::changedOnDisk(std::nullopt),
              std::nullopt},
             {"a file changed in one byte", old, QByteArray("old test\n"), SaveOutcome::changedOnDisk(old),
              old},
             {"the expected file", old, old, SaveOutcome::saved({}), QByteArray("new")},
             {"an empty file", QByteArray(""), QByteArray(""), SaveOutcome::saved({}), QByteArray("new")},
         }) {
        test::TemporaryFolder folder;
        const QString path = folder.path("file.txt");
        if (c.onDisk) {
            folder.make("file.txt", *c.onDisk);
        }
        const LocalProjectFileSystem fs;
        for (const bool droppingAccessList : {false, true}) {
            // A successful save has already changed the file, so a second one would no longer find
            // what it expects. The outcomes that write nothing can be repeated with the other
            // flag.
            if (droppingAccessList && c.outcome.kind() == SaveOutcome::Kind::saved) continue;
            EXPECT_EQ(runTask(fs.save("new", path, expecting(c.expected), false, droppingAccessList)),
                      c.outcome)
                << c.name;
        }
        EXPECT_EQ(test::entryExists(path), c.after.has_value()) << c.name;
        if (c.after) {
            EXPECT_EQ(test::contentsOf(path), *c.after) << c.name;
        }
        EXPECT_EQ(test::everyName(folder.root()), c.after ? QStringList{"file.txt"} : QStringList{})
            << c.name << ": nothing is left beside the file";
    }
}

TEST(LocalSaving, KeepsTheFilesModeGroupAndAttributes) {
    test::TemporaryFolder folder;
    const QString script = folder.make("run.sh", "#!/bin/sh\necho old\n");
    const QByteArray native = QFile::encodeName(script);
    // Root gives the file to another user and group (which clears set-id bits, so the mode comes after).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    }
    // The set-group-id bit is the one most easily lost, since changing the owner or group of a
    // file can clear it.
    ASSERT_EQ(::chmod(native.constData(), 02751), 0);
    // Not every file system takes user attributes; where setting one fails, the check further down
    // is left out.
    const bool attributes = ::setxattr(native.constData(), "user.corvane-test", "kept", 4, 0) == 0;
    const struct stat before = statusOf(script);

    const LocalProjectFileSystem fs;
    EXPECT_EQ(
        runTask(fs.save("#!/bin/sh\necho new\n", script, expecting(test::contentsOf(script)), false, false)),
        SaveOutcome::saved({}));
    const struct stat after = statusOf(script);
    EXPECT_EQ(test::contentsOf(script), "#!/bin/sh\necho new\n");
    // A new inode shows that a new file took the name, so mode, owner, group and attributes had to
    // be carried over to it one by one.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was replaced, not written in place";
    EXPECT_EQ(after.st_mode & 07777, 02751u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (attributes) {
        // Filled with zeros because the attribute is stored as four bytes without a terminator;
        // the string comparison needs one.
        char value[16] = {};
        EXPECT_EQ(::getxattr(native.constData(), "user.corvane-test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(test::everyName(folder.root()), QStringList{"run.sh"});
}

TEST(LocalSaving, SavesThroughLinksAndAsksBeforeSplittingHardLinks) {
    test::TemporaryFolder folder;
    const QString target = folder.make("real/target.txt", "one");
    const QString link = folder.link("link.txt", "real/target.txt");
    const QString hard = folder.path("real/hard.txt");
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(hard).constData()), 0);
    const LocalProjectFileSystem fs;

    // The target has two names, so replacing it would part them. The save reports the count of 2
    // and writes nothing until the caller agrees.
    EXPECT_EQ(runTask(fs.save("two", link, expecting("one"), false, false)), SaveOutcome::splitsHardLink(2));
    EXPECT_EQ(test::contentsOf(target), "one");
    // With the first flag set the split is accepted. The save goes through the link to its target,
    // whose name gets the new file, while the other name stays with the old inode.
    EXPECT_EQ(runTask(fs.save("two", link, expecting("one"), true, false)), SaveOutcome::saved({}));
    EXPECT_EQ(test::contentsOf(target), "two");
    EXPECT_EQ(test::contentsOf(hard), "one") << "the other link keeps the old bytes";
    EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode)) << "the link stays a link";
    EXPECT_EQ(test::everyName(folder.path("real")), QStringList({"hard.txt", "target.txt"}));
}

TEST(LocalSaving, Refusals) {
    test::TemporaryFolder folder;
    const QString agent = folder.make("agent/");
    folder.make("agent/history", "h");
    // The link lies outside the protected folder and only its target is inside, so the check must
    // be made on the resolved path.
    folder.link("innocent", agent + "/history");
    folder.make("dir/");
    const LocalProjectFileSystem fs({.protectedRoots = {agent}});

    test::expectProjectFileError(fs.save("x", folder.path("innocent"), expecting("h"), true, false),
                                 ProjectFileError::protectedPath());
    EXPECT_EQ(test::contentsOf(agent + "/history"), "h");
    // A folder is refused both when nothing is expected there and when an empty file is.
    for (const auto& expectation : {std::optional<QByteArray>(), std::optional<QByteArray>("")})
        test::expectProjectFileError(fs.save("x", folder.path("dir"), expecting(expectation), false, false),
                                     ProjectFileError::failed("reading it before the save: Is a directory"));
    test::expectProjectFileError(fs.save("x", folder.path("no/such/folder.txt"), expecting({}), false, false),
                                 ProjectFileError::failed("No such file or directory"));
    // Missing parent folders are not created by a save.
    EXPECT_FALSE(test::entryExists(folder.path("no")));
    test::expectProjectFileError(fs.save("x", "/dev/null", expecting(""), false, false),
                                 ProjectFileError::failed("it is not a regular file"));
    // Refused as a whole; cut at the null character the path would name "a", and the save would
    // create it.
    test::expectProjectFileError(fs.save("x", folder.path("a") + QChar(0) + "b", expecting({}), false, false),
                                 ProjectFileError::failed("reading it before the save: Invalid argument"));
    EXPECT_EQ(test::everyName(folder.root()), QStringList({"agent", "dir", "innocent"}));
}

TEST(LocalSaving, AChangeBetweenTheComparisonAndTheRenameIsAQuestion) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> meanwhile;
        SaveOutcome outcome;
        QByteArray after;
    };
    const QByteArray old("old text\n");
    const auto setTime = [](const QString& path) {
        // A fixed time in the past, so the file's time differs from the one the save saw although
        // its bytes are the same.
        const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a write of other bytes", [](const QString& path) { test::writeFile(path, "theirs\n"); },
              SaveOutcome::changedOnDisk(QByteArray("theirs\n")), QByteArray("theirs\n")},
             {"the file put back by another program with other bytes",
              [](const QString& path) {
                  // Written elsewhere and renamed over, so the path leads to a different inode
                  // than the one the save compared.
                  test::writeFile(path + ".new", "THEIR TEXT\n");
                  ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(),
                                     QFile::encodeName(path).constData()),
                            0);
              },
              SaveOutcome::changedOnDisk(QByteArray("THEIR TEXT\n")), QByteArray("THEIR TEXT\n")},
             {"the file removed", [](const QString& path) { QFile::remove(path); },
              SaveOutcome::changedOnDisk(std::nullopt), QByteArray()},
             // Only touched: the same bytes are compared again and saved over.
             {"its time changed", setTime, SaveOutcome::saved({}), QByteArray("new")},
         }) {
        test::TemporaryFolder folder;
        const QString path = folder.make("file.txt", old);
        int runs = 0;
        // The hook runs just before the new file is placed, and again if the save starts over.
        // Interfering only on the first run lets the touched file pass on the second comparison.
        FileSaver::setBeforePlacingForTesting([&] {
            if (runs++ == 0) c.meanwhile(path);
        });
        const LocalProjectFileSystem fs;
        EXPECT_EQ(runTask(fs.save("new", path, expecting(old), false, false)), c.outcome) << c.name;
        // Cleared before the next round, because the hook refers to variables of this one.
        FileSaver::setBeforePlacingForTesting({});
        EXPECT_EQ(test::contentsOf(path), c.after) << c.name;
        // No staging file is left beside it.
        EXPECT_EQ(test::everyName(folder.root()).size(), c.after.isEmpty() ? 0 : 1) << c.name;
    }
}

TEST(LocalSaving, NeverReadsWhatIsNoRegularFile) {
    test::TemporaryFolder folder;
    // These devices never come to an end, so reading one to compare its contents would not finish.
    folder.link("random", "/dev/urandom");
    folder.link("zeros", "/dev/zero");
    // Nobody writes to this pipe, so opening it for reading in the usual blocking way would hang
    // the save.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path("pipe")).constData(), 0600), 0);
    const LocalProjectFileSystem fs;
    for (const char* name : {"random", "zeros", "pipe"}) {
        for (const auto& expectation : {std::optional<QByteArray>(), std::optional<QByteArray>("")})
            test::expectProjectFileError(fs.save("x", folder.path(name), expecting(expectation), true, false),
                                         ProjectFileError::failed("it is not a regular file"));
    }
    // Still a link and still a pipe: a refused save must not have put a regular file in their
    // place.
    EXPECT_TRUE(test::isLink(folder.path("random")));
    EXPECT_TRUE(S_ISFIFO(statusOf(folder.path("pipe")).st_mode));
    EXPECT_EQ(test::everyName(folder.root()), QStringList({"pipe", "random", "zeros"}));
}

TEST(LocalSaving, RemovesStagingFilesThatEarlierSavesLeftBehind) {
    test::TemporaryFolder folder;
    const QString hex = "0123456789abcdef0123456789abcdef";
    // Sets both times back by the given hours, and on a link it would change the link itself.
    const auto age = [&](const QString& path, int hours) {
        const timespec when{::time(nullptr) - hours * 3600, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    struct Case {
        QString name;
        bool folder;
        int hours;
        bool kept;
    };
    // Only the first entry meets every condition: the exact name with 32 small hexadecimal digits,
    // a regular file, and old enough. At 25 hours a file goes and at 23 it stays, since a recent
    // one may belong to a save still running. The replaced digits keep the names distinct, and
    // each other entry breaks one condition.
    const Case cases[] = {
        {".corvane-save-" + hex + ".part", false, 25, false},
        {".corvane-save-" + hex.toUpper() + ".part", false, 48, true},
        {".corvane-save-" + QString(hex).replace('0', '1') + ".part", false, 23, true},
        {".corvane-save-" + QString(hex).replace('0', '2') + ".part", true, 48, true},
        {".corvane-save-" + hex + ".partial", false, 48, true},
    };
    for (const Case& c : cases) {
        const QString path = folder.make(c.name + (c.folder ? "/" : ""), "left over");
        age(path, c.hours);
    }
    const QString file = folder.make("file.txt", "old");
    // The same name as the file that gets removed, and old enough too, but in a subfolder that the
    // first save does not write to.
    const QString other = folder.make("other/" + cases[0].name, "left over");
    age(other, 48);

    const LocalProjectFileSystem fs;
    ASSERT_EQ(runTask(fs.save("new", file, expecting("old"), false, false)), SaveOutcome::saved({}));
    for (const Case& c : cases)
        EXPECT_EQ(test::entryExists(folder.path(c.name)), c.kept) << qPrintable(c.name);
    EXPECT_TRUE(test::entryExists(other)) << "a folder no save went to keeps its own";
    // Saving a file that did not exist before has no old file to replace, yet it still clears the
    // folder it writes to.
    ASSERT_EQ(runTask(fs.save("n", folder.path("other/new.txt"), expecting({}), false, false)),
              SaveOutcome::saved({}));
    EXPECT_FALSE(test::entryExists(other)) << "a new file's save clears its folder too";
}
