/*
 * Checks the reading side of LocalProjectFileSystem on real temporary folders: listing, stat,
 * reading and peeking, resolving paths, and opening for reading. Each test builds its files and
 * links, runs the returned task to its end and compares the result. Across the calls a missing
 * entry mostly comes back as an empty optional, while a folder read as a file or a malformed path
 * is an error. The last tests cover how the roots given at construction are resolved, and that a
 * task may outlive the file system that made it.
 */
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"

#include "ProjectFilesTestSupport.h"

#include <QLocale>

using namespace corvane;
using test::runTask;

namespace {

// 8 MiB, or 8388608 bytes: above the small files here and below the 9 MiB one.
constexpr qint64 editorLimit = 8 * 1024 * 1024;

QStringList namesOf(const FolderListing& listing) {
    QStringList names;
    for (const auto& entry : listing.entries)
        names.append(entry.name);
    return names;
}

} // namespace

TEST(LocalReading, ListingsNameEntriesByTheFolderAsGivenAndResolveThemCanonically) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.make("real/b.txt", "bb");
    folder.make("real/sub/");
    folder.make("other/");
    folder.link("real/to-other", folder.path("other"));
    folder.link("real/broken", "gone");
    const QString via = folder.link("via", real);
    const LocalProjectFileSystem fs;

    // The order must not depend on the user's locale. Folders come first, and a link to a folder
    // counts as one, while a broken link is sorted among the files.
    for (const QLocale& locale : test::orderLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const test::DefaultLocale under(locale);
        EXPECT_EQ(namesOf(runTask(fs.list(via + "/", false))), QStringList({"sub", "to-other", "b.txt", "broken"}));
    }
    const FolderListing listing = runTask(fs.list(via + "/", false));
    EXPECT_TRUE(listing.isComplete);
    EXPECT_TRUE(listing.isWritable);
    EXPECT_EQ(listing.unshowableCount, 0);
    ASSERT_EQ(namesOf(listing), QStringList({"sub", "to-other", "b.txt", "broken"}));
    const auto& sub = listing.entries[0];
    // The path keeps the link the caller came through, without doubling the slash that was given,
    // while the resolved path goes through the real folder.
    EXPECT_EQ(sub.path, via + "/sub");
    EXPECT_EQ(sub.resolvedPath, real + "/sub");
    EXPECT_EQ(sub.stat.kind, FileStat::Kind::folder);
    const auto& link = listing.entries[1];
    EXPECT_EQ(link.resolvedPath, folder.path("other"));
    EXPECT_EQ(link.stat.symlinkTarget, folder.path("other"));
    EXPECT_TRUE(link.isFolder());
    const auto& broken = listing.entries[3];
    EXPECT_EQ(broken.stat.kind, FileStat::Kind::missing);
    // The target is the text stored in the link, so it is reported even though nothing exists
    // there; only the resolved path is absent.
    EXPECT_EQ(broken.stat.symlinkTarget, "gone");
    EXPECT_EQ(broken.resolvedPath, std::nullopt);
    EXPECT_FALSE(broken.isFolder());

    EXPECT_TRUE(runTask(fs.list(folder.make("empty/"), true)).entries.isEmpty());
    // Unlike stat and read, which answer with an empty optional, listing a missing folder is an
    // error.
    test::expectProjectFileError(fs.list(folder.path("missing"), false),
                                 ProjectFileError::denied("No such file or directory"));
    // The root already ends in a slash, so a plain join would give names such as "//tmp".
    for (const auto& entry : runTask(fs.list("/", false)).entries)
        EXPECT_EQ(entry.path, "/" + entry.name);
}

TEST(LocalReading, StatFollowsLinksAndDescribesBrokenOnes) {
    test::TemporaryFolder folder;
    const QString file = folder.make("file", "12345");
    // Includes the set-user-id bit, so the check below covers the special bits as well as the nine
    // permission bits.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 04751), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder.path("hard")).constData()),
              0);
    // A link to itself can never be followed to an end. It is described like a broken link instead
    // of raising an error.
    folder.link("self", "self");
    folder.link("to-file", "file");
    const LocalProjectFileSystem fs;

    const auto stat = runTask(fs.stat(folder.path("to-file")));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->kind, FileStat::Kind::regular);
    EXPECT_EQ(stat->symlinkTarget, "file");
    EXPECT_EQ(stat->size, 5);
    EXPECT_EQ(stat->mode, 04751);
    EXPECT_EQ(stat->linkCount, 2);
    EXPECT_TRUE(stat->isWritable);

    const auto self = runTask(fs.stat(folder.path("self")));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->kind, FileStat::Kind::missing);
    EXPECT_EQ(self->symlinkTarget, "self");
    EXPECT_FALSE(self->isWritable);

    EXPECT_EQ(runTask(fs.stat(folder.path("missing"))), std::nullopt);
    // A path that goes through a regular file counts as missing, the same as a name that is not
    // there.
    EXPECT_EQ(runTask(fs.stat(folder.path("file/below"))), std::nullopt);
    // As a C string this path would stop at "fi" and could name another file, so it is refused as
    // a whole.
    test::expectProjectFileError(fs.stat(folder.path("fi") + QChar(0) + "le"),
                                 ProjectFileError::denied("Invalid argument"));
}

TEST(LocalReading, ReadsWholeFilesUpToTheLimitAndHeadsBeyondIt) {
    test::TemporaryFolder folder;
    const QByteArray small(5000, 's');
    QByteArray large(9 * 1024 * 1024, 'l');
    // Marks the first byte, so that a head taken from anywhere but the start would not match.
    large[0] = 'L';
    folder.make("small", small);
    folder.make("large", large);
    folder.make("medium", QByteArray(20000, 'm'));
    folder.make("dir/");
    folder.link("broken", "gone");
    const LocalProjectFileSystem fs;

    const auto whole = runTask(fs.read(folder.path("small"), editorLimit));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->isWhole);
    EXPECT_EQ(whole->data, small);
    EXPECT_EQ(whole->stat.size, 5000);

    const auto head = runTask(fs.read(folder.path("large"), editorLimit));
    ASSERT_TRUE(head);
    EXPECT_FALSE(head->isWhole);
    EXPECT_EQ(head->data, large.left(8000));
    // The file has 5000 bytes, over the limit of 10 but under the head's 8000, so the head happens
    // to hold all of it.
    EXPECT_EQ(runTask(fs.read(folder.path("small"), 10))->data, small)
        << "a head holds up to 8000 bytes, whatever the limit";
    // One byte below the file's size is enough to make the result a head. The flag, not the length
    // of the data, tells the two apart.
    EXPECT_EQ(runTask(fs.read(folder.path("small"), 4999))->isWhole, false);

    // A broken link is followed and found missing, so it reads the same as a missing file.
    EXPECT_EQ(runTask(fs.read(folder.path("missing"), editorLimit)), std::nullopt);
    EXPECT_EQ(runTask(fs.read(folder.path("broken"), editorLimit)), std::nullopt);
    test::expectProjectFileError(fs.read(folder.path("dir"), editorLimit), ProjectFileError::notRegular());

    const auto peek = runTask(fs.peek(folder.path("medium")));
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->head, QByteArray(8000, 'm'));
    const auto folderPeek = runTask(fs.peek(folder.path("dir")));
    ASSERT_TRUE(folderPeek);
    EXPECT_EQ(folderPeek->stat.kind, FileStat::Kind::folder);
    EXPECT_TRUE(folderPeek->head.isEmpty());
    EXPECT_EQ(runTask(fs.peek(folder.path("missing"))), std::nullopt);
}

TEST(LocalReading, ReadsIntoTheStorageGivenWhenItIsUnsharedAndHasRoom) {
    test::TemporaryFolder folder;
    QByteArray text(100000, 't');
    // Marks the last byte, so that a read that stops short or leaves old bytes at the end is
    // noticed.
    text[99999] = 'T';
    folder.make("text", text);
    const QString path = folder.path("text");

    QByteArray roomy;
    roomy.reserve(150000);
    const char* room = roomy.constData();
    const auto into = LocalProjectFileSystem::readBlocking(path, editorLimit, std::move(roomy));
    ASSERT_TRUE(into);
    EXPECT_EQ(into->data, text);
    // The same address as before the call shows that the bytes went into the storage handed over:
    // 150000 reserved bytes hold the 100000 without a new allocation.
    EXPECT_EQ(into->data.constData(), room);

    QByteArray tight;
    tight.reserve(10);
    // Ten reserved bytes are too few, so the storage must grow; the result has to be complete all
    // the same.
    EXPECT_EQ(LocalProjectFileSystem::readBlocking(path, editorLimit, std::move(tight))->data, text);

    QByteArray shared("keep");
    shared.reserve(200000);
    // Passed without a move, so the argument and this variable share one block. There is ample
    // room, but writing into it would change the caller's "keep".
    EXPECT_EQ(LocalProjectFileSystem::readBlocking(path, editorLimit, shared)->data, text);
    EXPECT_EQ(shared, "keep") << "storage shared with other bytes is never written";

    QByteArray huge;
    // 8 MiB of room for a file of 100000 bytes. Keeping the whole block would tie up far more
    // memory than the text needs.
    huge.reserve(8 << 20);
    const auto shorter = LocalProjectFileSystem::readBlocking(path, editorLimit, std::move(huge));
    EXPECT_EQ(shorter->data, text);
    EXPECT_LT(shorter->data.capacity(), 1 << 20) << "a short file keeps no room it was given for a long one";

    // A file longer than its stat says is read to its end.
    const auto status =
        LocalProjectFileSystem::readBlocking(QStringLiteral("/proc/self/status"), editorLimit);
    ASSERT_TRUE(status);
    // Files under /proc report a size of zero although they have contents, so the reported size
    // cannot decide when reading stops.
    EXPECT_EQ(status->stat.size, 0);
    EXPECT_TRUE(status->data.startsWith("Name:"));
    EXPECT_TRUE(status->data.endsWith('\n'));
}

TEST(LocalReading, ResolvingAndOpeningForReading) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.make("real/file", "contents");
    folder.make("real/dir/");
    folder.link("via", real);
    folder.link("dangling", folder.path("real/not-yet"));
    const LocalProjectFileSystem fs;

    EXPECT_EQ(runTask(fs.resolve(folder.path("via/file"))), real + "/file");
    // The last part does not exist yet, as with a file about to be created. The folder before it
    // is still resolved, and the trailing slash is dropped.
    EXPECT_EQ(runTask(fs.resolve(folder.path("via/new.txt/"))), real + "/new.txt");

    const OpenedReading dangling = runTask(fs.openReading(folder.path("dangling"), editorLimit));
    // A dangling link resolves to the place it points to and is marked as a link, with an empty
    // reading because nothing is there yet.
    EXPECT_EQ(dangling, (OpenedReading{real + "/not-yet", true, std::optional<FileReading>()}));

    const OpenedReading throughFolderLink = runTask(fs.openReading(folder.path("via/file"), editorLimit));
    EXPECT_EQ(throughFolderLink.resolved, real + "/file");
    EXPECT_FALSE(throughFolderLink.isLink) << "only a link at the path itself counts";
    const auto* reading = std::get_if<std::optional<FileReading>>(&throughFolderLink.reading);
    ASSERT_TRUE(reading && *reading);
    EXPECT_EQ((*reading)->data, "contents");

    const OpenedReading ofFolder = runTask(fs.openReading(folder.path("real/dir"), editorLimit));
    // The error sits in the reading's variant, so the caller still gets the rest of the result.
    EXPECT_EQ(ofFolder.reading,
              (std::variant<std::optional<FileReading>, ProjectFileError>(ProjectFileError::notRegular())));
}

TEST(LocalReading, ProjectListingWithoutAListerIsEmptyAndComplete) {
    const LocalProjectFileSystem fs;
    EXPECT_EQ(runTask(fs.listProject("/tmp", true)), ProjectFileLister::Listing{});
}

TEST(LocalReading, BuildsItsRootsThroughRealpath) {
    test::TemporaryFolder folder;
    const QString real = folder.make("agent/");
    folder.link("agent-link", real);
    const LocalProjectFileSystem fs({.protectedRoots = {folder.path("agent-link/"), folder.path("missing/")},
                                     .home = folder.root() + "/"});
    // The link is replaced by the folder it leads to. A root that does not exist cannot be
    // resolved and is kept as given, without its trailing slash.
    EXPECT_EQ(fs.protectedRoots(), QStringList({real, folder.path("missing")}));
    EXPECT_EQ(fs.home(), folder.root());
    EXPECT_EQ(fs.machine(), std::nullopt);
    EXPECT_TRUE(fs.isCaseSensitive());
}

TEST(LocalReading, TasksAndStreamsOutliveTheValueThatMadeThem) {
    test::TemporaryFolder folder;
    folder.make("file", "bytes");
    // The file system is destroyed when the lambda returns, before the task is run to its end, so
    // the task must hold all it needs from it.
    QCoro::Task<std::optional<FileReading>> reading = [&] {
        const LocalProjectFileSystem fs;
        return fs.read(folder.path("file"), 100);
    }();
    QCoro::Task<FileStat> making = [&] {
        const LocalProjectFileSystem fs;
        return fs.createFolder(folder.path("made"));
    }();
    EXPECT_EQ(runTask(std::move(reading))->data, "bytes");
    EXPECT_EQ(runTask(std::move(making)).kind, FileStat::Kind::folder);
}
