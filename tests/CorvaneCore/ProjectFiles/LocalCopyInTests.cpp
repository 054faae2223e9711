/*
 * Exercises LocalProjectFileSystem::copyIn on real temporary folders: a test lays out sources and
 * a destination, runs the copy to its end with runTask, then reads back the destination, the
 * progress reports and the returned FileCopy. The CopyPlace of a test points XDG_DATA_HOME into
 * its own temporary folder, so an entry that a copy replaces ends up in a trash the test can look
 * into. Failures are compared with exact ProjectFileError values, so a change of message text
 * fails here too.
 */
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"

#include "ProjectFilesTestSupport.h"

#include <QDir>

using namespace corvane;
using test::runTask;

namespace {

struct CopyPlace {
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    QList<FileCopyProgress> reports;
    CopyPlace() { environment.set("XDG_DATA_HOME", folder.make("data/")); }
    // The handler keeps a pointer to this CopyPlace, so the place must stay where it is until the
    // copy ends. Reports of successive copies pile up in one list, which later expectations count
    // on.
    FileCopyProgressHandler progress() {
        return [this](FileCopyProgress report) { reports.append(report); };
    }
};

} // namespace

TEST(LocalCopyIn, CopiesFilesFoldersAndLinksThroughAStagingEntry) {
    CopyPlace place;
    const test::TemporaryFolder& folder = place.folder;
    folder.make("source/tree/run.sh", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(folder.path("source/tree/run.sh")).constData(), 0755);
    // The target is relative to the link's own folder, so the copied link leads to the copied
    // script, not back to the source.
    folder.link("source/tree/link", "run.sh");
    folder.make("source/file.txt", "12345");
    folder.link("source/link", "file.txt");
    const QString into = folder.make("into/");
    const LocalProjectFileSystem fs;

    // The empty optional in the expected result says that nothing was replaced.
    EXPECT_EQ(runTask(fs.copyIn(folder.path("source/file.txt"), into + "/copy.txt", false, place.progress())),
              (FileCopy{into + "/copy.txt", std::nullopt}));
    EXPECT_EQ(test::contentsOf(into + "/copy.txt"), "12345");
    EXPECT_EQ(place.reports, (QList<FileCopyProgress>{{5, 5}}));

    // The plan given here has no items, yet the tree arrives complete. Its 10-byte script shows up
    // only as the {0, 0} report checked below.
    runTask(fs.copyIn(FileCopyPlan{}, folder.path("source/tree"), into + "/tree", false, place.progress()));
    EXPECT_EQ(test::contentsOf(into + "/tree/run.sh"), "#!/bin/sh\n");
    EXPECT_TRUE(QFileInfo(into + "/tree/run.sh").isExecutable());
    EXPECT_TRUE(test::isLink(into + "/tree/link"));
    runTask(fs.copyIn(folder.path("source/link"), into + "/link", false, place.progress()));
    EXPECT_TRUE(test::isLink(into + "/link")) << "a link is copied as a link";
    // The first pair is still the one from file.txt. The link adds {0, 0}: the five bytes of the
    // file it points to are not counted.
    EXPECT_EQ(place.reports, (QList<FileCopyProgress>{{5, 5}, {0, 0}, {0, 0}}));
    EXPECT_EQ(test::everyName(into), QStringList({"copy.txt", "link", "tree"})) << "no staging entry is left";
}

TEST(LocalCopyIn, ReplacesOnlyWhenAskedAndSendsTheOldEntryToTheTrash) {
    CopyPlace place;
    const test::TemporaryFolder& folder = place.folder;
    folder.make("new.txt", "new");
    const QString into = folder.make("into/");
    folder.make("into/same.txt", "old");
    const LocalProjectFileSystem fs;

    // The refused copy must leave the old text alone and report no progress. The single report
    // counted at the end belongs to the second copy.
    test::expectProjectFileError(
        fs.copyIn(folder.path("new.txt"), into + "/same.txt", false, place.progress()),
        ProjectFileError::exists());
    EXPECT_EQ(test::contentsOf(into + "/same.txt"), "old");
    // The removal names the place the old entry was taken from, not where it lies in the trash.
    EXPECT_EQ(runTask(fs.copyIn(folder.path("new.txt"), into + "/same.txt", true, place.progress())),
              (FileCopy{into + "/same.txt", FileRemoval{FileRemoval::Kind::trashed, into + "/same.txt"}}));
    EXPECT_EQ(test::contentsOf(into + "/same.txt"), "new");
    EXPECT_EQ(test::contentsOf(folder.path("data/Trash/files/same.txt")), "old");
    EXPECT_EQ(place.reports.size(), 1);
    EXPECT_EQ(test::everyName(into), QStringList{"same.txt"});
}

TEST(LocalCopyIn, Refusals) {
    CopyPlace place;
    const test::TemporaryFolder& folder = place.folder;
    const QString tree = folder.make("tree/");
    folder.make("tree/sub/file", "x");
    const QString agent = folder.make("agent/");
    // A pipe is neither file, folder nor link. The last row needs it, so the test stops if it
    // can't be made.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path("pipe")).constData(), 0600), 0);
    const LocalProjectFileSystem fs({.protectedRoots = {agent}});

    struct Case {
        QString source;
        QString destination;
        bool replacing;
        ProjectFileError error;
    };
    // Copying `tree` to `tree/sub/tree` would put the copy inside what is being read. Copying
    // `tree/sub` over `tree` would send the source away with the entry it replaces, so it is
    // refused even though replacing was asked for.
    for (const Case& c : {
             Case{tree, tree + "/sub/tree", false,
                  ProjectFileError::failed("a folder can't be copied into itself")},
             Case{tree + "/sub", tree, true,
                  ProjectFileError::failed("it is inside the item it would replace")},
             Case{tree, agent + "/tree", false, ProjectFileError::protectedPath()},
             Case{folder.path("gone"), tree + "/gone", false,
                  ProjectFileError::failed("it is no longer there")},
             Case{tree + "/sub/file", folder.path("nowhere/file"), false,
                  ProjectFileError::failed("the folder it would go into is not there")},
             Case{tree + "/sub/file", tree + "/..", false,
                  ProjectFileError::failed("\"..\" can't be used as a name")},
             Case{folder.path("pipe"), tree + "/pipe", false,
                  ProjectFileError::denied("it is not a file, a folder or a link")},
         })
        test::expectProjectFileError(fs.copyIn(c.source, c.destination, c.replacing, place.progress()),
                                     c.error);
    // Checked once after the loop, so one report from any row fails it: a refusal comes before any
    // progress is told.
    EXPECT_TRUE(place.reports.isEmpty());
    EXPECT_EQ(test::everyName(tree), QStringList{"sub"});
    EXPECT_EQ(test::everyName(tree + "/sub"), QStringList{"file"});
    EXPECT_EQ(test::everyName(agent), QStringList{});
}

TEST(LocalCopyIn, AFailureAfterTheOldEntryWentToTheTrashSaysWhereItWent) {
    CopyPlace place;
    const test::TemporaryFolder& folder = place.folder;
    folder.make("new.txt", "new");
    const QString into = folder.make("into/");
    folder.make("into/same.txt", "old");
    const QString away = folder.make("away/");
    LocalProjectFileSystem fs;
    // Another program puts a file at the name as soon as the old one is gone.
    fs.setTrash([away](const QString& path) {
        QFile::rename(path, away + "/same.txt");
        test::writeFile(path, "someone else's");
    });
    // Caught by hand because a FileCopyFailure carries two facts to check: the error, and what had
    // already become of the old entry.
    try {
        runTask(fs.copyIn(folder.path("new.txt"), into + "/same.txt", true, place.progress()));
        ADD_FAILURE() << "the copy replaced an entry that appeared";
    } catch (const FileCopyFailure& failure) {
        // The old entry is gone from its name although the copy failed, so the failure has to pass
        // on the removal that a successful copy would have returned.
        EXPECT_EQ(failure.replaced(), (FileRemoval{FileRemoval::Kind::trashed, into + "/same.txt"}));
        EXPECT_EQ(failure.error(), ProjectFileError::exists());
    }
    EXPECT_EQ(test::contentsOf(into + "/same.txt"), "someone else's");
    // The other program's file is the only entry, so the staged copy was cleared away after the
    // failure.
    EXPECT_EQ(test::everyName(into), QStringList{"same.txt"});
}
