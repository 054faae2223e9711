/*
 * Checks how SystemError words and compares itself and how SystemFileSystem lists folders, reads
 * metadata and reads bytes, using real files. Each file system test builds its own QTemporaryDir,
 * so no state passes between tests and their order does not matter. Failures are expected in two
 * forms: listing and reading throw a SystemError, which expectSystemError catches and hands back
 * for closer checks, while metadata answers with an empty optional for a path that leads nowhere.
 */
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace corvane;

namespace {

// Returns a copy of the caught error, so callers can check its operation and code. When nothing is
// thrown, the test is marked failed but goes on, with a placeholder whose code is 0. Other
// exception types pass through.
template <class F>
SystemError expectSystemError(F&& f) {
    try {
        f();
    } catch (const SystemError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a SystemError";
    return SystemError(QString(), std::nullopt, 0);
}

} // namespace

TEST(SystemError, DescribesItselfFromOperationPathAndMessageOrErrno) {
    EXPECT_EQ(
        SystemError("run", QStringLiteral("/usr/bin/git"), 0, QStringLiteral("timed out")).description(),
        "run /usr/bin/git: timed out");
    // With neither a message nor an errno, the text falls back to "failed", and a missing path
    // leaves no extra space.
    EXPECT_EQ(SystemError("readdir", std::nullopt, 0).description(), "readdir: failed");
    const SystemError denied("stat", QStringLiteral("/secret"), EACCES);
    EXPECT_EQ(denied.description(), "stat /secret: " + QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_STREQ(denied.what(), denied.description().toUtf8().constData());
    EXPECT_FALSE(denied.isNotFound());
    EXPECT_TRUE(SystemError("open", std::nullopt, ENOENT).isNotFound());
    // ENOTDIR counts as not found too: a path that runs through a plain file cannot exist.
    EXPECT_TRUE(SystemError("open", std::nullopt, ENOTDIR).isNotFound());
    EXPECT_NE(SystemError("open", std::nullopt, ENOENT), SystemError("open", QStringLiteral("/"), ENOENT));
}

TEST(SystemFileSystem, ListsEveryEntryWithFoldersMarked) {
    QTemporaryDir root;
    const SystemFileSystem files;
    EXPECT_TRUE(files.contentsOfDirectory(root.path()).isEmpty());

    test::writeFile(root.filePath(".hidden"), "h");
    test::writeFile(root.filePath("sub/inner"), "i");
    // The link points to a folder, yet it is expected without the trailing "/": only real folders
    // get the mark.
    QFile::link(root.filePath("sub"), root.filePath("link"));
    const QString accented = QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x94 notes");
    test::writeFile(root.filePath(accented), "a");
    QStringList entries = files.contentsOfDirectory(root.path());
    // Directory order is unspecified, so the entries are sorted; the expected list is already
    // written in that order.
    entries.sort();
    const QString base = root.path() + u'/';
    const QStringList expected{base + ".hidden", base + accented, base + "link", base + "sub/"};
    EXPECT_EQ(entries, expected);
    // A folder given with its trailing "/" lists the same paths.
    entries = files.contentsOfDirectory(base);
    entries.sort();
    EXPECT_EQ(entries, expected);
}

TEST(SystemFileSystem, ListingAFileOrAMissingFolderFails) {
    QTemporaryDir root;
    test::writeFile(root.filePath("file"), "x");
    const SystemFileSystem files;
    const SystemError notAFolder =
        expectSystemError([&] { files.contentsOfDirectory(root.filePath("file")); });
    EXPECT_EQ(notAFolder.operation(), "opendir");
    EXPECT_EQ(notAFolder.code(), ENOTDIR);
    EXPECT_TRUE(notAFolder.isNotFound());
    EXPECT_TRUE(expectSystemError([&] { files.contentsOfDirectory(root.filePath("none")); }).isNotFound());
}

TEST(SystemFileSystem, MetadataFollowsLinksAndIsAbsentForMissingPaths) {
    QTemporaryDir root;
    test::writeFile(root.filePath("file"), "12345");
    QFile::link(root.filePath("file"), root.filePath("link"));
    QFile::link(root.filePath("gone"), root.filePath("dangling"));
    const SystemFileSystem files;
    const auto viaLink = files.metadata(root.filePath("link"));
    ASSERT_TRUE(viaLink.has_value());
    EXPECT_EQ(viaLink->size, 5u);
    EXPECT_EQ(viaLink, files.metadata(root.filePath("file")));
    EXPECT_NEAR(viaLink->modifiedAt.secondsSince(Date::now()), 0, 60);
    EXPECT_EQ(files.metadata(root.filePath("dangling")), std::nullopt);
    EXPECT_EQ(files.metadata(root.filePath("missing")), std::nullopt);
    // Looking below a plain file is absence here, not an error.
    EXPECT_EQ(files.metadata(root.filePath("file/below")), std::nullopt);
}

TEST(SystemFileSystem, ReadsWholeFilesAndRanges) {
    QTemporaryDir root;
    test::writeFile(root.filePath("file"), "0123456789");
    const SystemFileSystem files;
    const QString file = root.filePath("file");
    EXPECT_EQ(files.read(file), "0123456789");
    struct Case {
        quint64 from;
        qint64 upTo;
        QByteArray expected;
    };
    // The second number is a count, not an end offset: 2 and 3 give bytes 2 to 4. A count beyond
    // the end is cut short, and a start at the end (10) or past it (50) gives empty bytes, not an
    // error.
    for (const Case& c :
         {Case{2, 3, "234"}, Case{7, 100, "789"}, Case{10, 5, ""}, Case{50, 5, ""}, Case{0, 0, ""}})
        EXPECT_EQ(files.read(file, c.from, c.upTo), c.expected) << c.from << " " << c.upTo;
    EXPECT_EQ(files.read(root.filePath("missing"), 0, 0), QByteArray()) << "a count of 0 touches nothing";
    // The same missing path with a count above 0 does get opened, and so throws.
    const SystemError missing = expectSystemError([&] { files.read(root.filePath("missing"), 0, 4); });
    EXPECT_EQ(missing.operation(), "open");
    EXPECT_TRUE(missing.isNotFound());
    EXPECT_TRUE(expectSystemError([&] { files.read(root.filePath("missing")); }).isNotFound());
}
