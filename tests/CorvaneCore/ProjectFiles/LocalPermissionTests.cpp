// Refusals of permission, which root never meets: the checks run in a child of this test program as
// another user, on entries root made for it.
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"

#include "ProjectFilesTestSupport.h"

#include <QCoreApplication>
#include <QProcess>

using namespace corvane;
using test::runTask;

namespace {

// Carries the prepared folder's path from the parent test to the child process. When it is unset
// the child test skips itself, as in an ordinary run of the whole program.
constexpr const char* folderVariable = "CORVANE_TEST_PERMISSION_FOLDER";
// Arguments for setpriv. Dropping the supplementary groups matters as much as changing the user,
// since a group inherited from root could still open what the test expects to be closed.
const QStringList asOtherUser{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")};

// A failed assertion returns from this helper only; the calling test is marked as failed but
// carries on.
void chmodOrFail(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

} // namespace

// Runs only as the child of the next test.
TEST(LocalPermissions, Child) {
    const QString root = qEnvironmentVariable(folderVariable);
    if (root.isEmpty()) GTEST_SKIP() << "runs only under LocalPermissions.RefusalsAsAnotherUser";
    // Root passes the permission checks, so under root the refusals below would not occur.
    ASSERT_NE(::geteuid(), 0u);
    const LocalProjectFileSystem fs({.home = root + "/home"});
    const QString secret = root + "/secret";
    const QString closed = root + "/closed";

    test::expectProjectFileError(fs.read(secret, 1 << 20), ProjectFileError::denied("it cannot be read"));
    test::expectProjectFileError(fs.peek(secret), ProjectFileError::denied("it cannot be read"));
    // Reading the status needs only search permission on the folder above, so it succeeds where
    // reading the contents is refused.
    EXPECT_FALSE(runTask(fs.stat(secret))->isWritable);
    // The folder has mode 0700 and belongs to root: listing it needs read permission, and reaching
    // "inner" needs search permission, so both are refused.
    test::expectProjectFileError(fs.list(closed, true), ProjectFileError::denied("Permission denied"));
    test::expectProjectFileError(fs.stat(closed + "/inner"), ProjectFileError::denied("Permission denied"));
    // A file of a group this user is not in: its save cannot keep the group, and says so.
    const QString theirs = root + "/saving/theirs.txt";
    // The file belongs to this user but to group 0. The replacement can keep the owner but not
    // that group, so only the group is reported as lost.
    EXPECT_EQ(runTask(fs.save("new", theirs, SaveExpectation::contents("old"), false, false)),
              SaveOutcome::saved(SaveLoss::group));
    EXPECT_EQ(test::contentsOf(theirs), "new");
    // A file of another user that this one may write: it becomes this user's, and the save says so.
    const QString shared = root + "/saving/shared.txt";
    // Here the owner is 12345 and the group is this user's own. An ordinary user cannot give a
    // file away, so the owner is what gets lost.
    EXPECT_EQ(runTask(fs.save("new", shared, SaveExpectation::contents("old"), false, false)),
              SaveOutcome::saved(SaveLoss::owner));
    EXPECT_EQ(test::contentsOf(shared), "new");
    // A file of this user made read-only: renaming over it needs only the folder, but it is refused.
    const QString readOnly = root + "/saving/read-only.txt";
    test::expectProjectFileError(fs.save("new", readOnly, SaveExpectation::contents("old"), false, false),
                                 ProjectFileError::denied("This file is read-only on disk."));
    EXPECT_EQ(test::contentsOf(readOnly), "old");
    EXPECT_FALSE(runTask(fs.stat(readOnly))->isWritable);
    // Hidden entries are included, so a staging file left by any of the three saves would show up.
    EXPECT_EQ(QDir(root + "/saving").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"read-only.txt", "shared.txt", "theirs.txt"}));

    // The refusal comes back inside the result's variant rather than as a failure of the task,
    // unlike read() above.
    const OpenedReading opened = runTask(fs.openReading(secret, 1 << 20));
    EXPECT_EQ(opened.reading, (std::variant<std::optional<FileReading>, ProjectFileError>(
                                  ProjectFileError::denied("it cannot be read"))));
}

TEST(LocalPermissions, RefusalsAsAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the child as another user";
    // Runs "test -x" as the other user, which also covers the folders leading to the program.
    if (QProcess::execute(QStringLiteral("/usr/bin/setpriv"),
                          asOtherUser + QStringList{QStringLiteral("/usr/bin/test"), QStringLiteral("-x"),
                                                    QCoreApplication::applicationFilePath()}) != 0)
        GTEST_SKIP() << "the other user cannot run this test program where it lies";
    test::TemporaryFolder folder;
    // Lets the other user enter the folder; without this each path below it would be refused for
    // the wrong reason.
    chmodOrFail(folder.root(), 0755);
    chmodOrFail(folder.make("secret", "only root reads this"), 0600);
    folder.make("closed/");
    folder.make("closed/inner", "x");
    chmodOrFail(folder.path("closed"), 0700);
    folder.make("home/");
    const QString theirs = folder.make("saving/theirs.txt", "old");
    // Saving puts a new file in place of the old one, so the child must be able to create and
    // rename entries in this folder.
    ASSERT_EQ(::chown(QFile::encodeName(folder.path("saving")).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 0), 0);
    const QString shared = folder.make("saving/shared.txt", "old");
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 12345, 65534), 0);
    chmodOrFail(shared, 0666);
    const QString readOnly = folder.make("saving/read-only.txt", "old");
    ASSERT_EQ(::chown(QFile::encodeName(readOnly).constData(), 65534, 65534), 0);
    // The child owns this file and its folder, so only the missing write bits can lead to the
    // refusal.
    chmodOrFail(readOnly, 0444);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(folderVariable), folder.root());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/usr/bin/setpriv"),
                asOtherUser + QStringList{QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--gtest_color=no"),
                                          QStringLiteral("--gtest_filter=LocalPermissions.Child")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // A child that skipped its test would also exit with 0, so the line counting one passed test
    // proves that the checks really ran. Colour is turned off above so that this text appears
    // without escape codes.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
