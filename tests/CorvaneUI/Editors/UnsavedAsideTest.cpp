#include "BufferFixture.h"

#include "CorvaneUI/Editors/UnsavedAside.h"

#include "support/ChildBody.h"
#include "support/FailingCalls.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace corvane {
namespace {

using test::BufferFixture;

const QDateTime quitAt(QDate(2024, 5, 6), QTime(7, 8, 9));

int modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Two buffers of files with one name in two folders, one of them larger than a write cut short lets through.
struct TwoBuffers {
    BufferFixture files;
    QList<std::shared_ptr<EditorBuffer>> buffers;
    QString large;
    QString small;

    TwoBuffers() {
        QDir(files.folder.path()).mkpath(QStringLiteral("a"));
        QDir(files.folder.path()).mkpath(QStringLiteral("b"));
        large = files.write(QStringLiteral("a/notes.md"), QByteArray(8192, 'l'));
        small = files.write(QStringLiteral("b/notes.md"), "small\n");
        buffers = {files.open(QStringLiteral("a/notes.md")), files.open(QStringLiteral("b/notes.md"))};
        test::typeInto(*buffers[0], 0, QStringLiteral("never saved "));
        test::typeInto(*buffers[1], 0, QStringLiteral("never saved "));
    }
};

TEST(UnsavedAside, EachBufferIsKeptOwnerOnlyWithTheListOfWhereItCameFrom) {
    TwoBuffers two;
    QTemporaryDir support;
    const UnsavedAside::Kept kept = UnsavedAside::keep(two.buffers, support.path(), quitAt);
    const QString folder = support.filePath(QStringLiteral("Unsaved/2024-05-06 07.08.09"));
    EXPECT_EQ(kept.folder, folder);
    EXPECT_EQ(kept.kept, (QStringList{two.large, two.small}));
    EXPECT_EQ(kept.lost, QStringList());
    EXPECT_EQ(test::fileContents(folder + QStringLiteral("/notes.md")), two.buffers[0]->text().toUtf8());
    EXPECT_EQ(test::fileContents(folder + QStringLiteral("/notes 2.md")), "never saved small\n");
    EXPECT_EQ(test::fileContents(folder + QStringLiteral("/Locations.txt")),
              ("notes.md\t" + two.large + "\nnotes 2.md\t" + two.small + "\n").toUtf8());
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/notes.md")), 0600);
    // The files themselves are as they were.
    EXPECT_EQ(test::fileContents(two.small), "small\n");
}

// In a child of its own: keeps two buffers aside in the folder `arguments[0]` with the call `arguments[1]`
// failing with EIO (none: writes stop 1 KiB into a file), and reports what was kept and lost, "small" and "large".
const test::ChildBody keepFailing("UnsavedAside.keepFailing", [](const QStringList& arguments) -> QByteArray {
    TwoBuffers two;
    std::optional<test::FileSizeLimit> limit;
    if (arguments[1].isEmpty())
        limit.emplace(1024);
    else if (!test::failCalls({arguments[1].toLong()}, EIO))
        return "unfiltered";
    const UnsavedAside::Kept kept = UnsavedAside::keep(two.buffers, arguments[0], quitAt);
    const auto named = [&](QStringList paths) {
        paths.replaceInStrings(two.small, QStringLiteral("small")).replaceInStrings(two.large, QStringLiteral("large"));
        return paths.join(u',');
    };
    return (named(kept.kept) + u'|' + named(kept.lost)).toUtf8();
});

// A copy counts as kept only once it is on the disk: a write cut short, a flush or a close that fails makes
// it lost, and leaves nothing under its name that looks like a whole copy.
TEST(UnsavedAside, ACopyThatDidNotReachTheDiskIsLostAndNotLeftBehind) {
    struct Row {
        const char* name;
        // The call made to fail with EIO; none: writes stop 1 KiB into a file.
        std::optional<long> failing;
        bool smallKept;
    };
    const QList<Row> rows{
        {"a write cut short", std::nullopt, true},
        {"a flush that fails", SYS_fsync, false},
        {"a close that reports a lost write", SYS_close, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir support;
        const std::optional<QByteArray> report = test::inChild(
            "UnsavedAside.keepFailing",
            {support.path(), row.failing ? QString::number(*row.failing) : QString()});
        ASSERT_TRUE(report);
        if (*report == "unfiltered") GTEST_SKIP() << "the kernel refused a seccomp filter here";
        const QString folder = support.filePath(QStringLiteral("Unsaved/2024-05-06 07.08.09"));
        if (row.smallKept) {
            EXPECT_EQ(*report, "small|large");
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                      (QStringList{QStringLiteral("Locations.txt"), QStringLiteral("notes 2.md")}));
            EXPECT_EQ(test::fileContents(folder + QStringLiteral("/notes 2.md")), "never saved small\n");
        } else {
            EXPECT_EQ(*report, "|large,small");
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }
}

} // namespace
} // namespace corvane
