/*
 * Checks how LocalProjectFileSystem creates, moves, renames, removes and lists entries, using real
 * temporary folders and comparing exact errors and the names left behind. Most operations go
 * through the public object and runTask; the exclusive rename and the move between volumes are
 * also called directly. Harder conditions are staged with the system itself: a second file system
 * at /dev/shm, a child process in which a chosen system call fails, a thread that swaps a folder
 * for a link, and names written as raw bytes. Tests that need another volume skip themselves where
 * there is none.
 */
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/FileCopyPlan.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "support/ChildBody.h"
#include "support/FailingCalls.h"
#include "support/FailingCallsOnPaths.h"
#include "support/FileSizeLimit.h"

#include "ProjectFilesTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>

using namespace corvane;
using test::runTask;

namespace {

// A file system whose Trash is a temporary data folder's.
struct TrashedFolder {
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    // Puts the data home inside the temporary folder, so removed entries land where trash() looks
    // and not among the user's own.
    TrashedFolder() { environment.set("XDG_DATA_HOME", folder.make("data/")); }
    QString trash(const QString& relative) const { return folder.path("data/Trash/" + relative); }
};

} // namespace

TEST(LocalEntries, CreatingNeverReplacesAnEntryAndMakesMissingFolders) {
    test::TemporaryFolder folder;
    folder.make("file", "keep");
    folder.make("dir/");
    // A link to nothing still occupies its name. A check that followed the link would find the
    // name free, and a create that followed it would make `nowhere`, which is looked for below.
    folder.link("dangling", "nowhere");
    const LocalProjectFileSystem fs;
    for (const char* taken : {"file", "dir", "dangling"}) {
        test::expectProjectFileError(fs.createEmpty(folder.path(taken)), ProjectFileError::exists());
        test::expectProjectFileError(fs.createFolder(folder.path(taken)), ProjectFileError::exists());
    }
    EXPECT_EQ(test::contentsOf(folder.path("file")), "keep");
    EXPECT_FALSE(test::entryExists(folder.path("nowhere")));

    // Neither `a` nor `a/b` exists yet; creating the file makes both.
    const FileStat file = runTask(fs.createEmpty(folder.path("a/b/new.txt")));
    EXPECT_EQ(file.kind, FileStat::Kind::regular);
    EXPECT_EQ(file.size, 0);
    // With mask 027, 0777 becomes 0750. The mask belongs to the whole process, so the old one is
    // put back right after the call.
    const mode_t mask = ::umask(027);
    const FileStat made = runTask(fs.createFolder(folder.path("c/d/new")));
    ::umask(mask);
    EXPECT_EQ(made.kind, FileStat::Kind::folder);
    EXPECT_EQ(made.mode, 0750) << "0777 less the creation mask";
    EXPECT_TRUE(QFileInfo(folder.path("c/d")).isDir());

    // The same system error is reported as failed by createEmpty and as denied by createFolder;
    // both kinds are pinned here.
    test::expectProjectFileError(fs.createEmpty(folder.path("file/below")),
                                 ProjectFileError::failed("Not a directory"));
    test::expectProjectFileError(fs.createFolder(folder.path("file/below")),
                                 ProjectFileError::denied("Not a directory"));
    // As a C string this path would end at the null character and name `x`. It has to be refused,
    // and the final list of names shows that no `x` was made.
    test::expectProjectFileError(fs.createEmpty(folder.path("x") + QChar(0) + "y"),
                                 ProjectFileError::failed("Invalid argument"));
    EXPECT_EQ(test::everyName(folder.root()), QStringList({"a", "c", "dangling", "dir", "file"}));
}

TEST(LocalEntries, NothingIsMadeMovedOrRemovedInsideAProtectedRootOrAboveOne) {
    test::TemporaryFolder folder;
    const QString agent = folder.make("home/.agent/");
    folder.make("home/.agent/history", "h");
    folder.make("home/project/file", "f");
    // The text of a path through this link never mentions the protected root, so the refusal
    // depends on following the link.
    folder.link("home/project/agent-link", agent);
    const LocalProjectFileSystem fs({.protectedRoots = {agent}, .home = folder.path("home")});
    const ProjectFileError refused = ProjectFileError::protectedPath();

    test::expectProjectFileError(fs.createEmpty(folder.path("home/project/agent-link/new")), refused);
    test::expectProjectFileError(fs.createFolder(agent + "/sub"), refused);
    test::expectProjectFileError(fs.moveEntry(folder.path("home/project/file"), agent + "/file"), refused);
    test::expectProjectFileError(fs.moveEntry(agent + "/history", folder.path("home/history")), refused);
    // Moving or removing a folder above the protected root would take the root along. "/" gets a
    // different error because it has no parent folder to be an entry of.
    for (const QString& holder : {folder.path("home"), folder.root(), QStringLiteral("/")}) {
        test::expectProjectFileError(
            fs.removeEntry(holder),
            holder == u"/" ? ProjectFileError::failed("\"/\" is not an entry of a folder") : refused);
        test::expectProjectFileError(
            fs.moveEntry(holder, folder.path("elsewhere")),
            holder == u"/" ? ProjectFileError::failed("\"/\" is not an entry of a folder") : refused);
    }
    EXPECT_TRUE(test::entryExists(folder.path("home/project/file")));
    EXPECT_FALSE(test::entryExists(agent + "/new"));
}

TEST(LocalEntries, MovesAndRenames) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.make("real/a.txt", "a");
    folder.make("real/taken.txt", "t");
    folder.make("real/box/inner/", {});
    folder.make("real/boxes/");
    folder.make("real/target", "link target");
    folder.link("real/link", "target");
    // A second way to the same folder. Calls below go in through `via`, while the results are
    // expected with paths under `real`.
    const QString via = folder.link("via", real);
    // Makes two names for one file. The plain system rename between such names reports success and
    // changes nothing, so the rename below must be refused as an existing name instead of passing
    // for done.
    ASSERT_EQ(::link(QFile::encodeName(real + "/a.txt").constData(),
                     QFile::encodeName(real + "/hard.txt").constData()),
              0);
    const LocalProjectFileSystem fs;

    EXPECT_EQ(runTask(fs.renameEntry(via + "/a.txt", "a.txt")), (FileMove{real + "/a.txt", real + "/a.txt"}))
        << "the same name answers at once, with physical paths";
    test::expectProjectFileError(fs.renameEntry(via + "/a.txt", "hard.txt"), ProjectFileError::exists());
    test::expectProjectFileError(fs.renameEntry(via + "/a.txt", "taken.txt"), ProjectFileError::exists());
    // Differs only in case from the old name and is still a real rename, unlike the identical name
    // above.
    EXPECT_EQ(runTask(fs.renameEntry(via + "/a.txt", "A.txt")), (FileMove{real + "/a.txt", real + "/A.txt"}));
    EXPECT_EQ(test::contentsOf(real + "/taken.txt"), "t");

    test::expectProjectFileError(fs.moveEntry(real + "/box", real + "/box/inner/box"),
                                 ProjectFileError::failed("a folder can't be moved into itself"));
    // `boxes/box` begins with the same letters as `box` but is not inside it, so the test for
    // moving into itself must compare whole path components and not just leading text.
    EXPECT_EQ(runTask(fs.moveEntry(real + "/box", real + "/boxes/box")),
              (FileMove{real + "/box", real + "/boxes/box"}));
    // From `boxes` the relative target `target` leads nowhere, so the move must handle the link
    // itself and not what it points to.
    EXPECT_EQ(runTask(fs.moveEntry(via + "/link", real + "/boxes/link")).to, real + "/boxes/link");
    EXPECT_TRUE(test::isLink(real + "/boxes/link")) << "the link itself moved";
    EXPECT_EQ(test::contentsOf(real + "/target"), "link target");

    test::expectProjectFileError(fs.moveEntry(real + "/gone", real + "/x"),
                                 ProjectFileError::failed("it is no longer there"));
    // Unlike the create calls, a move does not make missing parent folders: `none` is absent from
    // the final list.
    test::expectProjectFileError(fs.moveEntry(real + "/A.txt", real + "/none/x"),
                                 ProjectFileError::failed("the folder it would go into is not there"));
    // A regular file in the parent's place gets the same answer as a missing folder.
    test::expectProjectFileError(fs.moveEntry(real + "/A.txt", real + "/target/x"),
                                 ProjectFileError::failed("the folder it would go into is not there"));
    // As a destination, "." and ".." are refused as names; as a source, they are refused as not
    // being entries. For "/..", mid(1) drops the slash, leaving ".." for the message.
    for (const char* bad : {"/.", "/.."}) {
        test::expectProjectFileError(
            fs.moveEntry(real + "/A.txt", real + bad),
            ProjectFileError::failed(
                QStringLiteral("\"%1\" can't be used as a name").arg(QString(bad).mid(1))));
        test::expectProjectFileError(
            fs.moveEntry(real + bad, folder.path("x")),
            ProjectFileError::failed("\"" + real + bad + "\" is not an entry of a folder"));
        test::expectProjectFileError(
            fs.removeEntry(real + bad),
            ProjectFileError::failed("\"" + real + bad + "\" is not an entry of a folder"));
    }
    // Nothing follows the slash, so the name that is refused is empty.
    test::expectProjectFileError(fs.moveEntry(real + "/A.txt", "/"),
                                 ProjectFileError::failed("\"\" can't be used as a name"));
    EXPECT_EQ(test::everyName(real), QStringList({"A.txt", "boxes", "hard.txt", "taken.txt", "target"}));
}

TEST(LocalEntries, RenamingExclusivelyNeverReplacesADestinationThatAppeared) {
    test::TemporaryFolder folder;
    folder.make("from", "from");
    folder.make("to", "appeared after every check");
    folder.make("dir/");
    folder.make("dir-to/");
    // Called directly, past the checks of moveEntry, to show that the rename itself refuses when a
    // destination turns up after those checks.
    EXPECT_EQ(LocalProjectFileSystem::renameExclusively(folder.path("from"), folder.path("to")), -1);
    EXPECT_EQ(errno, EEXIST);
    // The system's plain rename would replace an empty folder with another folder, so this case
    // can pass only with an exclusive rename.
    EXPECT_EQ(LocalProjectFileSystem::renameExclusively(folder.path("dir"), folder.path("dir-to")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test::contentsOf(folder.path("to")), "appeared after every check");
    EXPECT_EQ(LocalProjectFileSystem::renameExclusively(folder.path("from"), folder.path("free")), 0);
    EXPECT_EQ(test::contentsOf(folder.path("free")), "from");
}

TEST(LocalEntries, MovesAcrossFileSystemsWithLinksKept) {
    struct stat shm, tmp;
    // A rename can't cross devices, so differing device numbers are what force the move to copy
    // and then remove. On one shared device this test would show nothing.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another writable file system here";
    test::TemporaryFolder folder;
    QTemporaryDir other(QStringLiteral("/dev/shm/corvane-test-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    folder.make("tree/sub/file", "bytes");
    ::chmod(QFile::encodeName(folder.path("tree/sub/file")).constData(), 0750);
    // The parent becomes 0500 just after this link is made. An ordinary user can't add or remove
    // entries in such a folder, so the move has to write the copy's contents before giving it that
    // mode, and needs write permission on the source folder to empty it.
    folder.link("tree/sub/link", "file");
    ::chmod(QFile::encodeName(folder.path("tree/sub")).constData(), 0500);
    folder.make("single", "one");
    const LocalProjectFileSystem fs;

    const QString moved = other.path() + "/moved";
    EXPECT_EQ(runTask(fs.moveEntry(folder.path("tree"), moved)), (FileMove{folder.path("tree"), moved}));
    EXPECT_FALSE(test::entryExists(folder.path("tree")));
    EXPECT_EQ(test::contentsOf(moved + "/sub/file"), "bytes");
    EXPECT_EQ(QFileInfo(moved + "/sub/file").permissions() & QFile::ExeOwner, QFile::ExeOwner);
    EXPECT_TRUE(test::isLink(moved + "/sub/link"));
    struct stat sub;
    ASSERT_EQ(::stat(QFile::encodeName(moved + "/sub").constData(), &sub), 0);
    EXPECT_EQ(sub.st_mode & 0777, 0500u);

    folder.make("taken-later", "x");
    // Both names are on one volume here. The refusal leaves `single` in place, which the next move
    // needs.
    test::expectProjectFileError(fs.moveEntry(folder.path("single"), folder.path("taken-later")),
                                 ProjectFileError::exists());
    EXPECT_EQ(runTask(fs.moveEntry(folder.path("single"), other.path() + "/single")).to,
              other.path() + "/single");
    EXPECT_EQ(test::everyName(other.path()), QStringList({"moved", "single"})) << "no staging entry is left";
    ::chmod(QFile::encodeName(moved + "/sub").constData(), 0700);
}

// In a child of its own: moves `arguments[0]` into the folder `arguments[1]` as "moved", with the call
// `arguments[2]` failing with the code `arguments[3]` (none: writes stop 1 KiB into a file) on every
// descriptor or, given `arguments[4]`, on those of the paths ending so, and reports how it went.
const test::ChildBody moveFailing("LocalEntries.moveFailing", [](const QStringList& arguments) -> QByteArray {
    // Declared at this level so that a limit stays in force during the move. Limits and call
    // filters apply to the process from then on, hence the child.
    std::optional<test::FileSizeLimit> limit;
    const QByteArray ending = arguments[4].toUtf8();
    // No call number means the size limit, in which case the error code is not used. Otherwise the
    // call fails everywhere for an empty ending, or just on paths with that ending.
    if (arguments[2].isEmpty())
        limit.emplace(1024);
    else if (ending.isEmpty() ? !test::failCalls({arguments[2].toLong()}, arguments[3].toInt())
                              : !test::failCallsOnPaths(
                                    arguments[2].toLong(),
                                    [ending](const QByteArray& path) { return path.endsWith(ending); },
                                    arguments[3].toInt()))
        return "unfiltered";
    const std::optional<OpenedFolder> destination = OpenedFolder::open(arguments[1], false);
    if (!destination) return "no destination";
    // The outcome goes back as text because it crosses a process boundary. The "failed: " prefix
    // has to match what the rows of the test expect.
    try {
        localfiles::moveAcrossVolumes(arguments[0], *destination, "moved");
    } catch (const ProjectFileError& error) {
        return "failed: " + error.text().toUtf8();
    }
    return "moved";
});

// The source goes only once its copy is on the other volume's disk: a write cut short, a close or a flush
// that fails stops the move with the source whole and nothing of the copy left. What is flushed is what the
// move wrote, each file and folder of it, not the whole disk.
TEST(LocalEntries, AMoveToAnotherVolumeRemovesTheSourceOnlyOnceItsCopyIsOnTheDisk) {
    struct stat shm, tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another writable file system here";
    // Eight times the 1024-byte limit, so writing this file is cut short, while the five bytes of
    // `small` fit.
    const QByteArray large(8192, 'l');
    const auto failed = [](int code) {
        return "failed: " + QString::fromLocal8Bit(std::strerror(code)).toUtf8();
    };
    struct Row {
        const char* name;
        // The call made to fail with `code`; none: writes stop 1 KiB into a file.
        std::optional<long> failing;
        // In the row without a failing call this serves only the expected report; there the limit
        // itself brings about the error.
        int code;
        QByteArray report;
        // Where it fails: on a descriptor of a path ending so ("destination": the folder moved into); empty:
        // on every one.
        QString on = {};
    };
    // The last two rows expect success. A failing syncfs must make no difference, and EINVAL from
    // fsync is taken as a volume's inability to flush, whereas EIO from the same call stops the
    // move.
    const QList<Row> rows{
        {"a write cut short", std::nullopt, EFBIG, failed(EFBIG)},
        {"a close that reports a lost write", SYS_close, EIO, failed(EIO)},
        {"a copied file's flush", SYS_fsync, EIO, failed(EIO), "/large"},
        {"a copied folder's flush", SYS_fsync, EIO, failed(EIO), "/sub"},
        {"the flush of its new name", SYS_fsync, EIO, failed(EIO), "destination"},
        {"a flush of the whole disk, which it does not wait for", SYS_syncfs, EIO, "moved"},
        // Some network and FUSE volumes cannot flush a folder at all.
        {"a volume that cannot flush a folder", SYS_fsync, EINVAL, "moved"},
    };
    // Every row gets new folders on both volumes, since a successful move consumes its source.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TemporaryFolder folder;
        QTemporaryDir other(QStringLiteral("/dev/shm/corvane-test-XXXXXX"));
        ASSERT_TRUE(other.isValid());
        folder.make("tree/large", large);
        folder.make("tree/sub/small", "small");
        const QString source = folder.path("tree");

        // The random name of the destination folder is known only now, so the word "destination"
        // in a row is exchanged for its path here. A missing call number travels as an empty
        // string.
        const std::optional<QByteArray> report =
            test::inChild("LocalEntries.moveFailing",
                          {source, other.path(), row.failing ? QString::number(*row.failing) : QString(),
                           QString::number(row.code), row.on == u"destination" ? other.path() : row.on});
        ASSERT_TRUE(report);
        // Skipping leaves the whole test, not just this row. The first row uses no filter, so it
        // has been checked by then.
        if (*report == "unfiltered") GTEST_SKIP() << "the kernel refused a seccomp filter here";
        EXPECT_EQ(*report, row.report);
        // The full tree is looked for on the side that should hold it: the new place after a move,
        // the source after a failure. The checks that follow make sure the other side holds
        // nothing.
        const QString kept = *report == "moved" ? other.path() + "/moved" : source;
        EXPECT_EQ(test::contentsOf(kept + "/large"), large);
        EXPECT_EQ(test::contentsOf(kept + "/sub/small"), "small");
        EXPECT_EQ(test::everyName(other.path()), *report == "moved" ? QStringList{"moved"} : QStringList());
        EXPECT_EQ(test::entryExists(source), *report != "moved");
    }
}

TEST(LocalEntries, RemovalGoesToTheTrash) {
    TrashedFolder place;
    const test::TemporaryFolder& folder = place.folder;
    folder.make("project/notes.txt", "first");
    folder.make("project/dir/inner", "x");
    folder.link("project/dangling", "nowhere");
    LocalProjectFileSystem fs;

    EXPECT_EQ(runTask(fs.removeEntry(folder.path("project/notes.txt"))),
              (FileRemoval{FileRemoval::Kind::trashed, folder.path("project/notes.txt")}));
    // A second file under the same name makes the trash find another name: the first stays
    // `notes.txt`, this one becomes `notes.txt.2`.
    folder.make("project/notes.txt", "second");
    // The system itself rejects a trailing slash after a regular file, so the removal has to drop
    // it before looking the entry up.
    runTask(fs.removeEntry(folder.path("project/notes.txt/")));
    runTask(fs.removeEntry(folder.path("project/dir")));
    runTask(fs.removeEntry(folder.path("project/dangling")));
    EXPECT_EQ(test::everyName(folder.path("project")), QStringList());
    EXPECT_EQ(test::contentsOf(place.trash("files/notes.txt")), "first");
    EXPECT_EQ(test::contentsOf(place.trash("files/notes.txt.2")), "second");
    EXPECT_EQ(test::contentsOf(place.trash("files/dir/inner")), "x");
    EXPECT_TRUE(test::isLink(place.trash("files/dangling")));
    // The record carries the number of the trashed file in its own name, but its Path is the
    // original one without ".2", which is what a restore needs.
    const QByteArray info = test::contentsOf(place.trash("info/notes.txt.2.trashinfo"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(folder.path("project/notes.txt")) +
                                "\nDeletionDate="))
        << info.constData();
    test::expectProjectFileError(fs.removeEntry(folder.path("project/notes.txt")),
                                 ProjectFileError::failed("it is no longer there"));

    folder.make("project/kept", "k");
    // Stands in for a trash that can't take the entry. EACCES comes out as denied, and the entry
    // must still be there: a failed trash does not turn into outright deletion.
    fs.setTrash([](const QString& path) { throw SystemError(QStringLiteral("rename"), path, EACCES); });
    test::expectProjectFileError(fs.removeEntry(folder.path("project/kept")),
                                 ProjectFileError::denied("Permission denied"));
    EXPECT_TRUE(test::entryExists(folder.path("project/kept")));
}

TEST(LocalEntries, BadInputGetsClearErrorsAndChangesNothing) {
    test::TemporaryFolder folder;
    const QString project = folder.make("project/");
    // A name that is not UTF-8 is not listed; its text, with a replacement character, names nothing.
    const QByteArray invalid = QFile::encodeName(project) + "/bad-\xff-name";
    // Decoding turns the byte 0xff into the replacement character, so this first creates a file
    // with a valid name. The raw rename that follows gives it the invalid bytes, which a QString
    // can't carry.
    test::writeFile(QFile::decodeName(invalid), {});
    ASSERT_EQ(::rename(QFile::encodeName(QFile::decodeName(invalid)).constData(), invalid.constData()), 0);
    const LocalProjectFileSystem fs;
    EXPECT_TRUE(runTask(fs.list(project, true)).entries.isEmpty());
    const QString listed = QFile::decodeName(invalid);
    ASSERT_TRUE(listed.contains(QChar(0xfffd)));
    const QString nul = project + "/a" + QChar(0) + "b";

    // The decoded text encodes to different bytes than the file's real name, so it must count as
    // gone and not lead to some other entry.
    test::expectProjectFileError(fs.removeEntry(listed), ProjectFileError::failed("it is no longer there"));
    test::expectProjectFileError(fs.moveEntry(listed, project + "/renamed"),
                                 ProjectFileError::failed("it is no longer there"));
    test::expectProjectFileError(fs.createFolder(nul), ProjectFileError::denied("Invalid argument"));
    test::expectProjectFileError(fs.moveEntry(project, folder.path("x\ny/z")),
                                 ProjectFileError::failed("the folder it would go into is not there"));
    // The message writes the null character as a backslash and a zero, so the text is not cut off
    // or left with an invisible character.
    test::expectProjectFileError(fs.renameEntry(project, QStringLiteral("a") + QChar(0) + "b"),
                                 ProjectFileError::failed("\"a\\0b\" can't be used as a name"));
    test::expectProjectFileError(
        fs.moveEntry(project + "/..", folder.path("x")),
        ProjectFileError::failed("\"" + project + "/..\" is not an entry of a folder"));
    EXPECT_EQ(test::everyName(folder.root()), QStringList{"project"});
    struct stat status;
    // Asked with the raw bytes, since no decoded path reaches this file.
    EXPECT_EQ(::lstat(invalid.constData(), &status), 0) << "the oddly named file is still there";
    // The temporary folder's removal goes through decoded names, which cannot reach this one.
    ::unlink(invalid.constData());
    EXPECT_EQ(runTask(fs.createEmpty(project + "/line\nbreak")).kind, FileStat::Kind::regular)
        << "a line break is an ordinary character of a name";
}

TEST(LocalEntries, WritesLandWhereTheirCheckLooked) {
    test::TemporaryFolder folder;
    const QString agent = folder.make("agent/");
    folder.make("agent/sub/");
    const QString project = folder.make("project/");
    // For the system, `link/..` is the parent of the link's target, `agent`; read as text it is
    // `project`. Checking one reading and writing by the other would put a file into the protected
    // root.
    folder.link("project/link", agent + "/sub");
    const LocalProjectFileSystem fs({.protectedRoots = {agent}});
    // "link/.." reads as the project folder, though the system would take it to the agent's folder.
    struct Case {
        const char* name;
        std::function<void(const QString& path)> write;
    };
    // The copy and the move make their own source just before use, so the rows don't depend on one
    // another.
    const Case cases[] = {
        {"empty", [&](const QString& path) { runTask(fs.createEmpty(path)); }},
        {"folder", [&](const QString& path) { runTask(fs.createFolder(path)); }},
        {"saved",
         [&](const QString& path) {
             runTask(fs.save("x", path, SaveExpectation::contents({}), false, false));
         }},
        {"copied",
         [&](const QString& path) { runTask(fs.copyIn(folder.make("copy-source", "c"), path, false, {})); }},
        {"moved",
         [&](const QString& path) { runTask(fs.moveEntry(folder.make("project/source", "s"), path)); }},
    };
    // For the first row, `project/link/../empty` has to end up as `project/empty`. The two lists
    // after the loop show that nothing landed in `agent` or `agent/sub`.
    for (const Case& c : cases) {
        c.write(project + "/link/../" + c.name);
        EXPECT_TRUE(test::entryExists(project + "/" + c.name)) << c.name;
    }
    EXPECT_EQ(test::everyName(agent), QStringList{"sub"});
    EXPECT_EQ(test::everyName(agent + "/sub"), QStringList{});
}

TEST(LocalEntries, AFolderSwappedForALinkMeanwhileLeadsNoWriteIntoAProtectedRoot) {
    test::TemporaryFolder folder;
    const QString agent = folder.make("agent/");
    const QString target = folder.make("agent/d/");
    folder.make("project/d/");
    // The link leads here for the whole test. The swapping renames only the two names under
    // `project`, so this path stays valid for the final check.
    folder.link("project/swap", target);
    const QByteArray real = QFile::encodeName(folder.path("project/d"));
    const QByteArray swap = QFile::encodeName(folder.path("project/swap"));
    const LocalProjectFileSystem fs({.protectedRoots = {agent}});

    // The exchange is atomic: `project/d` exists at every moment, now as the real folder and now
    // as the link into the protected root. A write that checks the path and then opens it again by
    // name could be led astray in between.
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done)
            ::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, swap.constData(), RENAME_EXCHANGE);
    });
    // Many rounds, because a single one may miss the moment between check and write. The round
    // number keeps the names from colliding.
    for (int round = 0; round < 300; ++round) {
        const QString path = folder.path("project/d/") + QString::number(round);
        // Being refused and being written are both acceptable while the folder keeps changing, so
        // the project error is dropped. Only what reaches the protected folder is judged.
        const auto attempt = [](auto task) {
            try {
                runTask(std::move(task));
            } catch (const ProjectFileError&) {
            }
        };
        attempt(fs.save("x", path + "-saved", SaveExpectation::contents({}), false, false));
        attempt(fs.createEmpty(path + "-empty"));
        attempt(fs.createFolder(path + "-folder"));
        attempt(fs.moveEntry(folder.make("project/" + QString::number(round), "s"), path + "-moved"));
        // The source is made again because the move just before may have taken it.
        attempt(
            fs.copyIn(folder.make("project/" + QString::number(round), "s"), path + "-copied", false, {}));
    }
    // The thread must have stopped before the folder is read and before its captured variables go
    // away.
    done = true;
    swapper.join();
    EXPECT_EQ(test::everyName(target), QStringList{});
}

TEST(LocalEntries, NamesThatAreNotUtf8AreNeverTakenForANeighbour) {
    test::TemporaryFolder folder;
    const QString project = folder.make("project/");
    const QByteArray root = QFile::encodeName(project);
    // Beside each odd name, a neighbour named with the replacement character its text would show.
    const auto makeRaw = [&](const QByteArray& relative, const QByteArray& bytes) {
        // Opened with raw bytes because a QString can't express these names. O_EXCL makes the call
        // fail if the name is already taken, so no earlier file is overwritten.
        const int descriptor = ::open((root + '/' + relative).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(descriptor, 0) << relative.constData();
        ASSERT_EQ(::write(descriptor, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(descriptor);
    };
    // The byte 0xff is not valid UTF-8, while the bytes of the next name are the UTF-8 form of the
    // replacement character. Decoded, both names read the same.
    makeRaw("bad-\xff-name", "odd");
    makeRaw("bad-\xef\xbf\xbd-name", "neighbour");
    ASSERT_EQ(::mkdir((root + "/dir-\xfe").constData(), 0755), 0);
    makeRaw("dir-\xfe/inner", "odd");
    const LocalProjectFileSystem fs;

    // The two left out are named as `ls -b` names them, so that a terminal finds each.
    QProcess ls;
    // The locale decides what `ls` can print: under UTF-8 the neighbour's name appears as it is,
    // while a stray byte becomes an octal escape, 0xff as \377 and 0xfe as \376.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    ls.setProcessEnvironment(environment);
    ls.setWorkingDirectory(project);
    ls.start(QStringLiteral("ls"), {QStringLiteral("-b")});
    ASSERT_TRUE(ls.waitForFinished(30000));
    QStringList namedByLs = QString::fromUtf8(ls.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The neighbour can be shown, so it is taken out to leave just the names that a listing has to
    // report separately.
    namedByLs.removeAll(QStringLiteral("bad-\uFFFD-name"));
    EXPECT_EQ(namedByLs, QStringList({"bad-\\377-name", "dir-\\376"}));
    for (const bool showingHidden : {false, true}) {
        const FolderListing listing = runTask(fs.list(project, showingHidden));
        ASSERT_EQ(listing.entries.size(), 1);
        EXPECT_EQ(listing.entries[0].name, QStringLiteral("bad-\uFFFD-name"));
        // The odd file and the odd folder. What lies inside the folder is not counted.
        EXPECT_EQ(listing.unshowableCount, 2);
        // Sorted for the comparison, so the test asks nothing about the order in which the names
        // are reported.
        QStringList named = listing.unshowableNames;
        named.sort();
        EXPECT_EQ(named, namedByLs);
        EXPECT_FALSE(listing.isComplete);
        EXPECT_EQ(listing.notice, QStringLiteral("2 names can't be shown"));
        // Reading by the listed path must give the neighbour's bytes; "odd" would mean that the
        // listing had mixed up the two files.
        EXPECT_EQ(runTask(fs.read(listing.entries[0].path, 1 << 20))->data, "neighbour");
    }
    const FileCopyPlan plan = FileCopyPlan::of(project, "copy");
    // The odd folder counts once and is not entered, so its `inner` adds nothing to this number.
    EXPECT_EQ(plan.skipped, 2);
    QStringList copied;
    for (const FileCopyPlan::Item& item : plan.items)
        copied.append(FileCopyPlan::pathOf(item));
    EXPECT_EQ(copied, QStringList({"copy", "copy/bad-\uFFFD-name"}));
    // The nine letters of "neighbour". The three bytes in each skipped file are left out of the
    // total, so progress can reach it.
    EXPECT_EQ(plan.bytes, 9);
    // The temporary folder's removal goes through decoded names, which cannot reach these.
    ::unlink((root + "/bad-\xff-name").constData());
    ::unlink((root + "/dir-\xfe/inner").constData());
    ::rmdir((root + "/dir-\xfe").constData());
}
