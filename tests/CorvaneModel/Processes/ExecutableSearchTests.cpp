/*
 * Checks the search for a program along PATH and the form that pathKey brings a path to. The
 * search tests pass the environment as a map and a FakeFileSystem that records metadata looks, so
 * they can check both what was found and where the search looked; tests of permissions use real
 * files in a temporary home. Finding candidates and deciding whether one can be run are separate
 * steps: the first keeps what exists, the second picks the first that may be executed.
 */
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Processes/ExecutableSearch.h"

#include "support/FakeFileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using test::FakeFileSystem;

// A file of `mode` permissions in `folder`.
QString placeFile(const QString& folder, const QString& name, QFile::Permissions mode) {
    const QString path = folder + u'/' + name;
    test::writeFile(path, "#!/bin/sh\nexit 0\n");
    // Set after writing, so the file ends up with `mode`, whatever permissions it was created
    // with.
    QFile::setPermissions(path, mode);
    return path;
}

constexpr auto runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Differs from `runnable` only in the execute bit, so that bit alone decides the outcome.
constexpr auto plain = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

TEST(ExecutableSearch, LooksInTheFoldersOfThePathInOrderSkippingEmptyPieces) {
    FakeFileSystem files;
    const QStringList found =
        ExecutableSearch::candidates(QStringLiteral("sh"), {{"PATH", "/usr/bin::/bin:"}}, files);
    // The two colons in a row and the one at the end give empty pieces. They cause no look at the
    // current folder; the other pieces are tried from left to right.
    EXPECT_EQ(files.paths(FakeFileSystem::Call::metadata), QStringList({"/usr/bin/sh", "/bin/sh"}));
    EXPECT_EQ(found, QStringList({"/usr/bin/sh", "/bin/sh"}));
}

TEST(ExecutableSearch, AnAbsentOrEmptyPathFindsNothing) {
    FakeFileSystem files;
    EXPECT_TRUE(ExecutableSearch::candidates(QStringLiteral("sh"), {}, files).isEmpty());
    EXPECT_TRUE(ExecutableSearch::candidates(QStringLiteral("sh"), {{"PATH", ""}}, files).isEmpty());
    EXPECT_TRUE(ExecutableSearch::candidates(QStringLiteral("sh"), {{"PATH", ":::"}}, files).isEmpty());
    // The variable name is matched by case, so `Path` is not taken for PATH.
    EXPECT_TRUE(ExecutableSearch::candidates(QStringLiteral("sh"), {{"Path", "/bin"}}, files).isEmpty());
    // With no folder to search, the file system is not asked at all.
    EXPECT_TRUE(files.paths(FakeFileSystem::Call::metadata).isEmpty());
    EXPECT_FALSE(ExecutableSearch::firstExecutable(QStringLiteral("sh"), {}, files));
}

TEST(ExecutableSearch, KeepsEveryCandidateThatExistsAndLeavesRunningToTheCaller) {
    test::TemporaryHome home;
    const QString first = home.filePath(QStringLiteral("first"));
    const QString second = home.filePath(QStringLiteral("second"));
    const QString third = home.filePath(QStringLiteral("third"));
    const QString missing = home.filePath(QStringLiteral("missing"));
    // A folder named like the program: it exists, so it is a candidate, but it cannot be run.
    QDir().mkpath(first + QStringLiteral("/tool"));
    QDir().mkpath(second);
    QDir().mkpath(third);
    placeFile(second, QStringLiteral("tool"), plain);
    const QString program = placeFile(third, QStringLiteral("tool"), runnable);

    FakeFileSystem files;
    files.fail(missing + QStringLiteral("/tool"), FakeFileSystem::Call::metadata);
    // The slash at the end of `second` must not show up as a double slash in the candidate.
    const QMap<QString, QString> environment{
        {"PATH", QStringList({missing, first, second + u'/', third, third}).join(u':')}};
    // A folder, a plain file and a refused look stay candidates or are skipped as the file system says;
    // the same folder listed twice gives the same file twice.
    EXPECT_EQ(
        ExecutableSearch::candidates(QStringLiteral("tool"), environment, files),
        QStringList({first + QStringLiteral("/tool"), second + QStringLiteral("/tool"), program, program}));
    // Passes over the refused look, the folder and the plain file to reach the first entry that
    // may run.
    EXPECT_EQ(ExecutableSearch::firstExecutable(QStringLiteral("tool"), environment, files), program);
    EXPECT_FALSE(
        ExecutableSearch::firstExecutable(QStringLiteral("tool"), {{"PATH", first + u':' + second}}, files));
}

TEST(ExecutableSearch, ARelativePieceIsTakenFromTheCurrentFolder) {
    FakeFileSystem files;
    // The result is not needed here; the recorded look shows that `bin` was made absolute before
    // the file system was asked.
    ExecutableSearch::candidates(QStringLiteral("tool"), {{"PATH", "bin"}}, files);
    EXPECT_EQ(files.paths(FakeFileSystem::Call::metadata),
              QStringList({QDir::current().absoluteFilePath(QStringLiteral("bin/tool"))}));
}

TEST(ExecutableSearch, OnlyARegularFileThisUserMayRunIsExecutable) {
    test::TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("bin"));
    QDir().mkpath(folder + QStringLiteral("/folder"));
    const QString program = placeFile(folder, QStringLiteral("program"), runnable);
    const QString text = placeFile(folder, QStringLiteral("text"), plain);
    // A link is judged by what it points to, so this one counts as executable and the next, which
    // leads to a missing file, does not.
    QFile::link(program, folder + QStringLiteral("/link"));
    QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/dangling"));

    EXPECT_TRUE(ExecutableSearch::isExecutableFile(program));
    EXPECT_TRUE(ExecutableSearch::isExecutableFile(folder + QStringLiteral("/link")));
    EXPECT_TRUE(ExecutableSearch::isExecutableFile(QStringLiteral("/bin/sh")));
    EXPECT_FALSE(ExecutableSearch::isExecutableFile(folder + QStringLiteral("/folder")));
    EXPECT_FALSE(ExecutableSearch::isExecutableFile(folder + QStringLiteral("/dangling")));
    EXPECT_FALSE(ExecutableSearch::isExecutableFile(folder + QStringLiteral("/missing")));
    EXPECT_FALSE(ExecutableSearch::isExecutableFile(QString()));
    // Root may read anything but runs only files that carry an execute bit.
    EXPECT_FALSE(ExecutableSearch::isExecutableFile(text));
}

TEST(PathKey, DropsTrailingSlashesButKeepsTheRoot) {
    // Only slashes at the end are removed. Single and double dots stay as written, so two
    // spellings of one folder can have different keys. A path of slashes alone becomes a single
    // slash, and an empty path stays empty.
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/Users/me/project", "/Users/me/project"},
        {"/Users/me/project/", "/Users/me/project"},
        {"/Users/me/project///", "/Users/me/project"},
        {"/", "/"},
        {"//", "/"},
        {"///", "/"},
        {"", ""},
        {"/a/./b/../c/", "/a/./b/../c"},
        {"/Work/My Project/", "/Work/My Project"},
        {"relative/", "relative"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(pathKey(QString::fromUtf8(row.path)), QString::fromUtf8(row.key)) << row.path;
}

TEST(PathKey, AURLKeysByItsPlainPath) {
    // The escape %20 is decoded, so a URL and a plain path for the same folder get the same key.
    EXPECT_EQ(pathKey(QUrl(QStringLiteral("file:///Work/My%20Project/"))),
              QStringLiteral("/Work/My Project"));
    // fromLocalFile takes `#` and `%` as part of the name, and the key gives them back unescaped.
    EXPECT_EQ(pathKey(QUrl::fromLocalFile(QStringLiteral("/Work/a#b%c/"))), QStringLiteral("/Work/a#b%c"));
    EXPECT_EQ(pathKey(QUrl(QStringLiteral("file:///"))), QStringLiteral("/"));
    EXPECT_EQ(pathKey(QUrl(QStringLiteral("file:////"))), QStringLiteral("/"));
}
