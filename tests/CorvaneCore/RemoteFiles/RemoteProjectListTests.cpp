/*
 * Checks the file listing of a remote project from two sides. Hand-made gzip answers go straight
 * into RemoteFileScripts::parseProjectList, while scripts from listProject run through an
 * SSHCommandRunner against a local sshd whose shell is the test parameter. An answer is a run of
 * NUL-terminated records: a section word such as git or walk, then paths, then a closing record of
 * token, tab and status. The SSH fixture gives each test its own folder under the sshd's home, and
 * list() joins request, run and reading into one call.
 */
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectList.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "../RemoteScripts/HostingShells.h"
#include "support/Coroutines.h"
#include "support/GitRun.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using Listing = ProjectFileLister::Listing;

namespace {

QByteArray listGzipped(const QByteArray& bytes) {
    QProcess gzip;
    gzip.start("gzip", {"-1", "-c"});
    gzip.write(bytes);
    // gzip finishes only at the end of its input. Without this close, waitForFinished would sit
    // out its 30 seconds and the output would lack its tail.
    gzip.closeWriteChannel();
    gzip.waitForFinished(30000);
    return gzip.readAllStandardOutput();
}

const QString listToken = "CORVANE_LIST_0123456789abcdef0123456789abcdef";

// Sets only the output and the truncation flag; the other fields of the result keep their
// defaults.
Listing parsed(const QByteArray& records, bool showingHidden = false, bool truncated = false) {
    RemoteRunResult result;
    result.output = listGzipped(records);
    result.isTruncated = truncated;
    return RemoteFileScripts::parseProjectList(result, listToken, showingHidden);
}

// Turns the parser's throw into a value that can be compared. nullopt means that a listing came
// back; an exception of another type passes through and fails the test.
std::optional<QString> failureOf(const RemoteRunResult& result) {
    try {
        RemoteFileScripts::parseProjectList(result, listToken, false);
    } catch (const ProjectFileError& error) {
        return error.text();
    }
    return std::nullopt;
}

TEST(RemoteProjectListAnswers, readsEachKindOfAnswer) {
    // A case completes this with a status and a NUL. Without such a record the parser takes the
    // section as cut short, as the two "without its end" cases show.
    const QByteArray end = listToken.toUtf8() + "\t";
    const QString home = QStringLiteral("Open File doesn\u2019t list the home folder. Use the file panel to find files here.");
    const QString tooMany = "The repository lists more files than Open File can show.";
    struct Case {
        const char* name;
        QByteArray records;
        Listing expected;
    };
    // QByteArray(1, 0) is one NUL byte, which a plain literal can't carry into a QByteArray. In
    // the git case four paths go in and only "a" comes out: the hidden file, the .git content and
    // the leftover save file go without a notice. In the walk case "./b" loses its "./", .DS_Store
    // goes silently, and the name with \xff is counted in the notice and makes the listing
    // incomplete. Status 128 after git drops that section and lets the next one, home, answer.
    const Case cases[] = {
        {"missing", QByteArray("missing\0", 8), {{}, false, "The project's folder is not there."}},
        {"git", "git" + QByteArray(1, 0) + "a" + QByteArray(1, 0) + "d/.env" + QByteArray(1, 0) + ".git/x/.git"
                    + QByteArray(1, 0) + "s/.corvane-save-0123456789abcdef0123456789abcdef.part" + QByteArray(1, 0)
                    + end + "0" + QByteArray(1, 0),
         {{"a"}, true, std::nullopt}},
        {"git without its end", "git" + QByteArray(1, 0) + "a" + QByteArray(1, 0), {{"a"}, false, tooMany}},
        {"git failed, then home", "git" + QByteArray(1, 0) + end + "128" + QByteArray(1, 0) + "home" + QByteArray(1, 0),
         {{}, false, home}},
        {"walk", "walk" + QByteArray(1, 0) + "./b" + QByteArray(1, 0) + "./bad\xff" + QByteArray(1, 0)
                     + "./caf\xc3\xa9 \xf0\x9f\x90\x99" + QByteArray(1, 0) + "./d/.DS_Store" + QByteArray(1, 0) + end
                     + "0" + QByteArray(1, 0),
         {{"b", QStringLiteral("caf\u00e9 \U0001F419")}, false, "1 name can't be shown"}},
        {"walk without its end", "walk" + QByteArray(1, 0) + "./b" + QByteArray(1, 0),
         {{"b"}, false, "Only the first " + QLocale().toString(20000) + " files of this folder are listed."}},
    };
    for (const Case& one : cases) EXPECT_EQ(parsed(one.records), one.expected) << one.name;

    EXPECT_EQ(parsed("git" + QByteArray(1, 0) + ".env" + QByteArray(1, 0) + end + "0" + QByteArray(1, 0), true).paths,
              QStringList{".env"});
    // A git section that failed with nothing after it: cut off when the answer was cut, else a failure.
    const QByteArray failedGit = "git" + QByteArray(1, 0) + end + "1" + QByteArray(1, 0);
    EXPECT_EQ(parsed(failedGit, false, true), (Listing{{}, false, "Open File's list was cut off."}));
    RemoteRunResult result;
    result.output = listGzipped(failedGit);
    EXPECT_EQ(failureOf(result), "Open File's list stopped after git");
    result.output = listGzipped("other" + QByteArray(1, 0));
    EXPECT_EQ(failureOf(result), "Open File's list answered something else");
    // With no NUL at all, not even the section word is whole.
    result.output = listGzipped("unterminated");
    EXPECT_EQ(failureOf(result), "Open File's list stopped before it began");
    result.output = "not gzip at all";
    EXPECT_EQ(failureOf(result), "Open File's list did not read");
}

TEST(RemoteProjectListAnswers, aCutAnswerKeepsWhatArrivedAndSaysItWasCut) {
    QByteArray records = "git" + QByteArray(1, 0);
    for (int i = 0; i < 5000; ++i) records += "src/file-" + QByteArray::number(i) + ".txt" + QByteArray(1, 0);
    records += listToken.toUtf8() + "\t0" + QByteArray(1, 0);
    QByteArray compressed = listGzipped(records);
    // A gzip stream ends in an eight-byte trailer, so dropping nine bytes also takes the last byte
    // of the compressed data, while the half breaks off in the middle. isTruncated is not set
    // here, so the cut has to show in the bytes alone.
    for (const qsizetype cut : {compressed.size() - 9, compressed.size() / 2}) {
        RemoteRunResult result;
        result.output = compressed.left(cut);
        const Listing listing = RemoteFileScripts::parseProjectList(result, listToken, false);
        EXPECT_FALSE(listing.isComplete) << cut;
        EXPECT_EQ(listing.notice, "The repository lists more files than Open File can show.");
        // How many paths survive depends on the compressor, so only bounds are checked. All 5000
        // may remain when just the tail is lost.
        EXPECT_GT(listing.paths.size(), 0);
        EXPECT_LE(listing.paths.size(), 5000);
    }
}

// The list scripts over a private sshd whose /bin/sh is dash (with GNU head's NUL records), then BusyBox
// (with the portable cap).
class ProjectListOverSsh : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        sshd = HostingSshds::with(GetParam());
        ASSERT_TRUE(sshd) << "the sshd fixture did not start";
        // The random suffix keeps this folder apart from others in the same home, and the hostile
        // part makes every path of a test pass through the script's quoting.
        base = sshd->home() + "/" + QString::fromUtf8(HostileNames::hostileFolderName()) + "-"
             + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ASSERT_TRUE(QDir().mkpath(base));
        runner = std::make_shared<SSHCommandRunner>(
            SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}},
            std::make_shared<SystemCommandRunner>(500ms));
        dialect.home = sshd->home();
        dialect.git = QStringLiteral("/usr/bin/git");
        dialect.headTakesNUL = GetParam().isEmpty();
    }
    // Runs even when an ASSERT stopped SetUp, so sshd may be null and base empty. An empty QDir
    // means the current directory, which removeRecursively would then delete. The check for PWNED
    // comes first because the removal would take its evidence away.
    void TearDown() override {
        if (sshd) { EXPECT_FALSE(HostileNames::pwnedUnder(sshd->home())); }
        if (!base.isEmpty()) QDir(base).removeRecursively();
    }

    // Makes an empty file along with its parent folders. The ASSERT leaves only this helper: the
    // test is marked failed but goes on.
    void file(const QString& relative) const {
        const QString path = base + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile made(path);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << relative.toStdString();
    }
    // The request carries the script, its limits and the reader for its result. The 90 seconds
    // bound the wait in runTask, apart from the request's own timeout. The status is checked with
    // EXPECT because ASSERT can't be used in a function that returns a value.
    Listing list(const QString& folder, bool showingHidden = false) const {
        const auto request = RemoteFileScripts::listProject(folder, showingHidden, dialect);
        const RemoteRunResult result = runTask(runner->run(request.script, request.timeout, request.outputLimit), 90s);
        EXPECT_EQ(result.exitStatus, 0) << result.errorText.toStdString();
        return request.answer(result);
    }
    static QStringList sorted(QStringList paths) {
        paths.sort();
        return paths;
    }

    // Borrowed from HostingSshds; the fixture doesn't delete it.
    LocalSshd* sshd = nullptr;
    QString base;
    std::shared_ptr<SSHCommandRunner> runner;
    // Tests change this between calls of list() to act as another computer, for example one
    // without git.
    RemoteFileDialect dialect;
};

TEST_P(ProjectListOverSsh, aRepositoryListsGitsFilesAndHiddenOnesOnlyWhenAsked) {
    // "$(touch PWNED)" would leave a file behind if a shell expanded it, and "-leading" would pass
    // for an option if it reached a command bare.
    for (const char* name : {"tracked.txt", "src/$(touch PWNED).c", "untracked.txt", "ignored.log", ".env",
                             ".config/app.yml", "-leading"})
        file(name);
    QFile ignore(base + "/.gitignore");
    ASSERT_TRUE(ignore.open(QIODevice::WriteOnly));
    ignore.write("*.log\n");
    ignore.close();
    runGit(base, {"init", "-q"});
    runGit(base, {"add", "tracked.txt", "src"});

    // Leaving out hidden names neither makes the listing incomplete nor adds a notice.
    const Listing shown = list(base);
    EXPECT_TRUE(shown.isComplete);
    EXPECT_EQ(shown.notice, std::nullopt);
    EXPECT_EQ(sorted(shown.paths), (QStringList{"-leading", "src/$(touch PWNED).c", "tracked.txt", "untracked.txt"}));
    EXPECT_EQ(sorted(list(base, true).paths), (QStringList{"-leading", ".config/app.yml", ".env", ".gitignore",
                                                          "src/$(touch PWNED).c", "tracked.txt", "untracked.txt"}));

    // Without git on the computer the same folder is walked.
    dialect.git.reset();
    // A walk knows nothing of .gitignore, so ignored.log turns up here. The content of .git stays
    // out even though hidden files are asked for.
    EXPECT_EQ(sorted(list(base, true).paths),
              (QStringList{"-leading", ".config/app.yml", ".env", ".gitignore", "ignored.log", "src/$(touch PWNED).c",
                           "tracked.txt", "untracked.txt"}));
}

TEST_P(ProjectListOverSsh, aFolderWithoutRepositoryIsWalkedWithoutItsBulkyFolders) {
    for (const char* name : {"a.txt", "deep/b.txt", "node_modules/x/y.js", "deep/__pycache__/c.pyc", ".hidden/d",
                             "deep/.cache/e"})
        file(name);
    // The literal is split because a hex escape takes every hex digit that follows: "\xfebyte"
    // would read as \xfeb and "yte".
    const QByteArray unshowable = QFile::encodeName(base) + "/bad\xff\xfe" "byte";
    // A QString can't hold these invalid UTF-8 bytes, so the file is made with the system call
    // instead of file().
    const int made = ::open(unshowable.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(made, 0);
    ::close(made);

    const Listing walked = list(base);
    EXPECT_EQ(sorted(walked.paths), (QStringList{"a.txt", "deep/b.txt"}));
    EXPECT_FALSE(walked.isComplete);
    EXPECT_EQ(walked.notice, "1 name can't be shown");
    EXPECT_EQ(list(base + "/missing"), (Listing{{}, false, "The project's folder is not there."}));
}

TEST_P(ProjectListOverSsh, theHomeAndAboveAnswerHomeUnlessInARepository) {
    const Listing home{{}, false, QStringLiteral("Open File doesn\u2019t list the home folder. Use the file panel to find files here.")};
    // The rule covers the home with or without a trailing slash and the folders above it, up to
    // the root.
    for (const QString& folder : {sshd->home(), sshd->home() + "/", QFileInfo(sshd->home()).path(), QString("/")})
        EXPECT_EQ(list(folder), home) << folder.toStdString();
    file("inside.txt");
    EXPECT_EQ(list(base).paths, QStringList{"inside.txt"}) << "a folder in the home is walked";

    // A home that is itself a repository lists git's files.
    const QString repositoryHome = base + "/home";
    QDir().mkpath(repositoryHome);
    file("home/kept.txt");
    runGit(repositoryHome, {"init", "-q"});
    // Moving the home onto the repository shows the order of the rules: git is tried first, and
    // the home answer comes only when git finds nothing.
    dialect.home = repositoryHome;
    EXPECT_EQ(list(repositoryHome).paths, QStringList{"kept.txt"});
}

TEST_P(ProjectListOverSsh, aWalkStopsAfterTwentyThousandFiles) {
    // Plain folders the walk must go through: git would list them otherwise.
    QDir().mkpath(base + "/many");
    // f0 to f19999 fill the limit exactly, which must still count as complete. Only the file added
    // later goes past it, so the walk has to tell 20,000 from 20,001.
    for (int i = 0; i < 20000; ++i) {
        const int made = ::open(QFile::encodeName(base + "/many/f" + QString::number(i)).constData(),
                                O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(made, 0);
        ::close(made);
    }
    const Listing all = list(base + "/many");
    EXPECT_EQ(all.paths.size(), 20000);
    EXPECT_TRUE(all.isComplete);
    EXPECT_EQ(all.notice, std::nullopt);

    file("many/one-more");
    // The notice groups its digits by the default locale, so that is pinned for the literal
    // "20,000" below. The default holds for the whole process and is set back right after the
    // call.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Listing cut = list(base + "/many");
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(cut.paths.size(), 20000);
    EXPECT_FALSE(cut.isComplete);
    EXPECT_EQ(cut.notice, "Only the first 20,000 files of this folder are listed.");
}

INSTANTIATE_TEST_SUITE_P(Shells, ProjectListOverSsh, ::testing::Values(QString(), QStringLiteral("/bin/busybox")),
                         [](const auto& shell) { return shell.param.isEmpty() ? "dash" : "busybox"; });

// The refusal comes while the script is being built, so this test needs neither sshd nor runner.
TEST(RemoteProjectListScript, refusesARelativeFolderBeforeAnythingIsSent) {
    EXPECT_THROW(RemoteFileScripts::listProject("relative/folder", false, RemoteFileDialect{}), ProjectFileError);
}

} // namespace
