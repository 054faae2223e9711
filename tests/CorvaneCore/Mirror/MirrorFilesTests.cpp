/*
 * Checks the file operations behind a mirror on real files in a temporary folder: writing at an
 * offset, swapping whole files, setting times, reading a tail, judging a copy and clearing strays.
 * Where a call changes files, the test looks at the disk afterwards, so the files left behind
 * count as much as the result or the error. Symlinks, a FIFO and a second temporary folder show
 * what happens when a path does not lead to a plain file of the mirror.
 */
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace mirrorfilestests {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A failed ASSERT returns from this helper alone, and the calling test goes on. The bytes are
// flushed when file is destroyed at the end.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// lstat describes a link itself, not its target. If it fails, the zeroed struct comes back.
struct stat statusOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

class MirrorFilesTest : public ::testing::Test {
protected:
    QString at(const QString& name) const { return dir.path() + u'/' + name; }
    QTemporaryDir dir;
};

TEST_F(MirrorFilesTest, writeSetsTheEndRightAfterTheBytes) {
    put(at("long"), QByteArray(150, 'l'));
    // Offset 100 plus 10 bytes makes 110 the new length: the last 40 of the 150 old bytes go, and
    // the 50-byte file below has its gap from 50 to 100 filled with zero bytes.
    MirrorFiles::write(QByteArray(10, 'w'), at("long"), 100, false);
    EXPECT_EQ(contents(at("long")), QByteArray(100, 'l') + QByteArray(10, 'w'));
    put(at("short"), QByteArray(50, 's'));
    MirrorFiles::write(QByteArray(10, 'w'), at("short"), 100, false);
    EXPECT_EQ(contents(at("short")), QByteArray(50, 's') + QByteArray(50, '\0') + QByteArray(10, 'w'));

    try {
        MirrorFiles::write("x", at("missing"), 0, false);
        FAIL();
    } catch (const SystemError& error) {
        EXPECT_EQ(error.operation(), "open");
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), at("missing"));
    }
    // The last argument has missing folders made; without it the write above fails with ENOENT.
    // The new file gets mode 0600 and the new folders 0700, for the owner alone.
    MirrorFiles::write("x", at("a/b/c/made"), 0, true);
    EXPECT_EQ(contents(at("a/b/c/made")), "x");
    EXPECT_EQ(statusOf(at("a/b/c/made")).st_mode & 0777, 0600u);
    EXPECT_EQ(statusOf(at("a/b")).st_mode & 0777, 0700u);
    // C calls end a path at its first zero byte, so without a refusal this would write to a file
    // called nul.
    EXPECT_THROW(MirrorFiles::write("x", at(QString::fromUtf8("nul\0name", 8)), 0, true), SystemError);
    EXPECT_FALSE(QFile::exists(at("nul")));
}

TEST_F(MirrorFilesTest, replaceAndMoveSwapWholeFiles) {
    MirrorFiles::replace(at("new/folder/file"), "first");
    EXPECT_EQ(contents(at("new/folder/file")), "first");
    MirrorFiles::replace(at("new/folder/file"), "second");
    EXPECT_EQ(contents(at("new/folder/file")), "second");
    // Hidden files are listed too, so a temporary file left in the folder would show.
    EXPECT_EQ(QDir(at("new/folder")).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
    // The folder made into a file: the replacement cannot be written, the old contents stay.
    put(at("kept"), "old");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    // Mode 0500 forbids new names in the folder, while the file itself stays writable: a write in
    // place would succeed and lose the old text. Root is not held back by the mode, so the check
    // is skipped for it.
    if (::geteuid() != 0) {
        EXPECT_THROW(MirrorFiles::replace(at("kept"), "new"), SystemError);
        EXPECT_EQ(contents(at("kept")), "old");
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);

    put(at("src"), "moved");
    MirrorFiles::move(at("src"), at("d1/d2/dst"));
    EXPECT_EQ(contents(at("d1/d2/dst")), "moved");
    try {
        // The first move took src away, so this rename fails; the error names the destination, not
        // the missing source.
        MirrorFiles::move(at("src"), at("d1/d2/dst"));
        FAIL();
    } catch (const SystemError& error) {
        EXPECT_EQ(error.operation(), "rename");
        EXPECT_EQ(error.path(), at("d1/d2/dst"));
    }
}

TEST_F(MirrorFilesTest, modificationTimeSplitsAndLeavesTheAccessTime) {
    put(at("t"), "x");
    // Sets the access time to 77 s and leaves the modification time alone through UTIME_OMIT, so
    // the check below can tell whether setModified touched it.
    const struct timespec access[2] = {{77, 5}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, QFile::encodeName(at("t")).constData(), access, 0);
    MirrorFiles::setModified(at("t"), 12.25);
    const struct stat status = statusOf(at("t"));
    EXPECT_EQ(status.st_mtim.tv_sec, 12);
    EXPECT_EQ(status.st_mtim.tv_nsec, 250000000);
    EXPECT_EQ(status.st_atim.tv_sec, 77);
    // The fraction rounds to 1000000000 ns, one more than tv_nsec may hold, so it must carry into
    // the seconds and give 1001.
    MirrorFiles::setModified(at("t"), 1000.9999999999);
    EXPECT_EQ(statusOf(at("t")).st_mtim.tv_sec, 1001);
    MirrorFiles::setModified(at("nothing here"), 5);
}

TEST_F(MirrorFilesTest, tailReadsTheBytesEndingAtTheGivenLength) {
    put(at("f"), "0123456789ABCDEF");
    // The first number is where the tail ends, the second its greatest length: 10 and 3 give bytes
    // 7 to 9. Length 0 gives an empty array, but a file shorter than the given end gives nullopt,
    // not the bytes it has.
    EXPECT_EQ(MirrorFiles::tail(at("f"), 10, 64), QByteArray("0123456789"));
    EXPECT_EQ(MirrorFiles::tail(at("f"), 10, 3), QByteArray("789"));
    EXPECT_EQ(MirrorFiles::tail(at("f"), 0, 64), QByteArray());
    put(at("five"), "01234");
    EXPECT_EQ(MirrorFiles::tail(at("five"), 10, 64), std::nullopt);
    EXPECT_EQ(MirrorFiles::tail(at("none"), 10, 64), std::nullopt);
}

TEST_F(MirrorFilesTest, checksAnswerForTheFileAtThePathAndNothingElse) {
    using Kind = MirrorFiles::Check::Kind;
    put(at("exact"), "12345");
    put(at("long"), "123456");
    put(at("short"), "1234");
    put(at("other"), "12345");
    QDir().mkpath(at("folder"));
    const quint64 exact = statusOf(at("exact")).st_ino;
    const quint64 longInode = statusOf(at("long")).st_ino;
    struct Case {
        const char* name;
        QString path;
        std::optional<quint64> inode;
        MirrorFiles::Check check;
    };
    // All cases are checked against length 5. Holds and unusable carry inode 0; trimmed carries
    // the inode of the file it cut, which stays the same because the cut is made in place.
    const QList<Case> cases{
        {"exact", at("exact"), exact, {Kind::holds, 0}},
        {"any inode", at("exact"), std::nullopt, {Kind::holds, 0}},
        {"one byte longer", at("long"), longInode, {Kind::trimmed, longInode}},
        {"one byte shorter", at("short"), std::nullopt, {Kind::unusable, 0}},
        {"another inode", at("other"), exact, {Kind::unusable, 0}},
        {"a folder", at("folder"), std::nullopt, {Kind::unusable, 0}},
        {"missing", at("missing"), std::nullopt, {Kind::unusable, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MirrorFiles::check(c.path, 5, c.inode), c.check) << c.name;
    EXPECT_EQ(contents(at("long")), "12345");
    EXPECT_EQ(contents(at("short")), "1234");

    // A link planted at a copy's path, to a longer file outside: refused, the outside file untouched.
    QTemporaryDir outside;
    put(outside.path() + "/victim", "a longer file outside");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path() + "/victim").constData(),
                        QFile::encodeName(at("link")).constData()),
              0);
    EXPECT_EQ(MirrorFiles::check(at("link"), 5, std::nullopt).kind, Kind::unusable);
    EXPECT_EQ(contents(outside.path() + "/victim"), "a longer file outside");
    // A FIFO there does not hold the check.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    // Length 0 would fit an empty FIFO, so it is the type of the file that must lead to the
    // refusal.
    EXPECT_EQ(MirrorFiles::check(at("fifo"), 0, std::nullopt).kind, Kind::unusable);
}

TEST_F(MirrorFilesTest, removeEverythingKeepsOnlyNamedFilesAndFoldersHoldingThem) {
    const QString r = at("r");
    put(r + "/d1/kept", "k");
    put(r + "/d1/stray", "s");
    put(r + "/.hidden/stray", "s");
    put(r + "/d2/linked-target", "t");
    QDir().mkpath(r + "/e1/e2/e3");
    ASSERT_EQ(::symlink(QFile::encodeName(r + "/d2/linked-target").constData(),
                        QFile::encodeName(r + "/d1/alias").constData()),
              0);
    QTemporaryDir outside;
    put(outside.path() + "/precious", "p");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(r + "/to-outside").constData()),
              0);
    // Kept by its resolved path only.
    MirrorFiles::removeEverything(r, {r + "/d1/kept", r + "/d1/alias"});
    EXPECT_TRUE(QFile::exists(r + "/d1/kept"));
    EXPECT_FALSE(QFile::exists(r + "/d1/stray"));
    EXPECT_FALSE(QFileInfo::exists(r + "/.hidden"));
    // e1 held nothing but empty folders, so the whole chain goes, while r itself stays.
    EXPECT_FALSE(QFileInfo::exists(r + "/e1"));
    EXPECT_TRUE(QFileInfo(r + "/d1/alias").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(r + "/to-outside")) << "a link that is not kept goes as a link";
    EXPECT_TRUE(QFile::exists(outside.path() + "/precious"));
    EXPECT_TRUE(QFileInfo(r).isDir());

    put(r + "/d3/by-target", "b");
    ASSERT_EQ(::symlink(QFile::encodeName(r + "/d3/by-target").constData(),
                        QFile::encodeName(r + "/d3/link").constData()),
              0);
    MirrorFiles::removeEverything(r, {r + "/d1/kept", r + "/d3/by-target"});
    EXPECT_TRUE(QFile::exists(r + "/d3/by-target"));
    EXPECT_TRUE(QFileInfo(r + "/d3/link").isSymLink()) << "its target is kept";

    MirrorFiles::removeEverything(at("no such folder"), {});
}

} // namespace mirrorfilestests
} // namespace corvane
