/*
 * Checks how a project's files are gathered: git is asked first, and a walk of the folder takes
 * over when git gives no usable answer. The fixture builds a temporary tree with a home folder in
 * it and runs the lister against real git, against a builder that yields no command, or against a
 * runner with a canned result. The two routes follow different rules, since git reports tracked
 * files in folders such as build that the walk skips. Limits show up in the listing itself,
 * through isComplete and a notice.
 */
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"

#include "ProjectFilesTestSupport.h"
#include "QStringPrinting.h"
#include "support/GitRun.h"

#include <QLocale>
#include <QProcess>

#include <stdexcept>

using namespace corvane;
using namespace std::chrono_literals;
using Listing = ProjectFileLister::Listing;

namespace {

// Has the form of a transient save name, 32 lower-case hex digits between prefix and suffix, so no
// listing below may show it.
const QString stagingName = QStringLiteral(".corvane-save-0123456789abcdef0123456789abcdef.part");

void gitInFolder(const QString& folder, const QStringList& arguments) {
    test::runGit(folder, arguments);
}

// The returned closure holds its own copy of the git settings, so it stays valid after this
// function returns and can be copied into several listers.
ProjectFileLister::GitCommandBuilder realGit() {
    const GitCommands git(GitCommands::Fields{.executable = QStringLiteral("/usr/bin/git")});
    return [git](const QStringList& arguments, const QString& folder, std::chrono::nanoseconds timeout,
                 qint64 outputLimit) { return git.command(arguments, folder, timeout, outputLimit); };
}

// Lets the tests compare which paths were listed without fixing the order in which git or the walk
// delivers them.
QStringList sorted(QStringList paths) {
    paths.sort();
    return paths;
}

// Answers every command with one result, or throws.
class CannedRunner final : public CommandRunning {
public:
    explicit CannedRunner(std::optional<CommandResult> result)
        : m_result(std::move(result)) {}
    // The command is recorded before the throw, so a run that cannot start still counts as one
    // request.
    QCoro::Task<CommandResult> run(Command command) override {
        commands.append(command);
        if (!m_result) throw std::runtime_error("cannot start");
        co_return CommandResult(*m_result); // a copy: co_return moves from lvalues
    }
    QList<Command> commands;

private:
    // Empty stands for a program that cannot be started, as opposed to one that ran and failed
    // with an exit code.
    std::optional<CommandResult> m_result;
};

// Notices are worded in the person's locale; the tests fix it.
class ProjectListing : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Builds a new lister for each call, so nothing a lister holds can carry over between two
    // listings; a runner passed in can be shared.
    Listing list(const QString& path, bool showingHidden,
                 std::shared_ptr<CommandRunning> runner = std::make_shared<SystemCommandRunner>(500ms),
                 ProjectFileLister::GitCommandBuilder git = realGit()) {
        const ProjectFileLister lister(std::move(runner), std::move(git), home);
        return test::runTask(lister.files(path, showingHidden));
    }

    // Must be declared before home, whose initializer creates a folder in it; members are
    // initialized in the order of their declaration.
    test::TemporaryFolder tree;
    QString home = tree.make("home/");
};

} // namespace

TEST_F(ProjectListing, AsksGitInsideARepository) {
    const QString repo = tree.make("home/repo/");
    gitInFolder(repo, {"init", "-q"});
    for (const char* file :
         {"src/a.c", "src/.env", ".github/workflows/ci.yml", "node_modules/x.js", "build/out.o", ".gitignore",
          "ignored.log", "notes.md", "sub/.DS_Store", "x.tmp.0123abcd"})
        tree.make(QStringLiteral("home/repo/") + file, "x\n");
    tree.make("home/repo/src/" + stagingName, "x\n");
    test::writeFile(repo + "/.gitignore", "*.log\n");
    // Naming node_modules and build here makes them tracked. notes.md and sub/.DS_Store stay
    // untracked, and ignored.log matches the rule written to .gitignore.
    gitInFolder(repo, {"add", "src", ".github", ".gitignore", "node_modules", "build"});
    gitInFolder(repo, {"commit", "-q", "-m", "first"});

    // The tracked files in build and node_modules are expected here, though the walk leaves such
    // folders out. The transient name is dropped although git would report it as untracked.
    const QStringList visible{"build/out.o", "node_modules/x.js", "notes.md", "src/a.c"};
    const Listing plain = list(repo, false);
    EXPECT_EQ(sorted(plain.paths), sorted(visible)) << "tracked and untracked, not ignored, not hidden";
    EXPECT_TRUE(plain.isComplete);
    EXPECT_EQ(plain.notice, std::nullopt);

    const Listing shown = list(repo + "/", true);
    // On this route .DS_Store is an ordinary hidden name and comes back with the flag; the walk
    // leaves it out either way.
    EXPECT_EQ(sorted(shown.paths), sorted(visible + QStringList{".github/workflows/ci.yml", ".gitignore",
                                                                "src/.env", "sub/.DS_Store"}));

    // The lister is what the local file system answers with.
    const LocalProjectFileSystem files(
        LocalProjectFileSystem::Setup{.home = home,
                                      .lister = std::make_shared<ProjectFileLister>(
                                          std::make_shared<SystemCommandRunner>(500ms), realGit(), home)});
    EXPECT_EQ(test::runTask(files.listProject(repo, false)), plain);
    // Without a lister in its setup the file system answers with an empty listing and does not
    // fail.
    EXPECT_EQ(test::runTask(LocalProjectFileSystem().listProject(repo, false)), Listing{});

    // The lister and the file system may go while their listings run.
    auto lister =
        std::make_unique<ProjectFileLister>(std::make_shared<SystemCommandRunner>(500ms), realGit(), home);
    auto listing = lister->files(repo, false);
    // The task is still unfinished when its lister goes, so it has to own what it needs; reading
    // members of the lister after this point would be a use after free.
    lister.reset();
    EXPECT_EQ(test::runTask(std::move(listing)), plain);
    auto system = std::make_unique<LocalProjectFileSystem>(
        LocalProjectFileSystem::Setup{.home = home,
                                      .lister = std::make_shared<ProjectFileLister>(
                                          std::make_shared<SystemCommandRunner>(500ms), realGit(), home)});
    auto fromSystem = system->listProject(tree.path("home/plain-gone"), false);
    system.reset();
    EXPECT_EQ(test::runTask(std::move(fromSystem)), Listing{});
}

TEST_F(ProjectListing, WalksAFolderOutsideRepositories) {
    const QString folder = tree.make("home/plain/");
    for (const char* file :
         {"a.txt", "sub/b.txt", ".env", ".hidden/c.txt", "node_modules/x.js", "build/out.o", "deep/dist/y.js",
          "app.app/Contents/info", "wt/.git", ".DS_Store", "x.tmp.0123abcd"})
        tree.make(QStringLiteral("home/plain/") + file, "x\n");
    tree.make("home/plain/" + stagingName, "x\n");
    // Neither link may appear in the results: following "linked" would list sub/b.txt a second
    // time, and a link upwards could make a walk endless.
    tree.link("home/plain/link.txt", folder + "/a.txt");
    tree.link("home/plain/linked", folder + "/sub");
    // A pipe is neither a file nor a folder, and opening one to read can block until a writer
    // comes.
    EXPECT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);

    const Listing plain = list(folder, false);
    // The skipped folder names count at any depth, as deep/dist shows, while app.app is walked
    // like an ordinary folder.
    EXPECT_EQ(sorted(plain.paths), QStringList({"a.txt", "app.app/Contents/info", "sub/b.txt"}));
    EXPECT_TRUE(plain.isComplete);
    EXPECT_EQ(plain.notice, std::nullopt);
    EXPECT_EQ(sorted(list(folder, true).paths),
              QStringList({".env", ".hidden/c.txt", "a.txt", "app.app/Contents/info", "sub/b.txt"}));

    EXPECT_EQ(list(tree.path("home/missing"), false), Listing{});
    // Without git, a repository is walked like any folder.
    const QString repo = tree.make("home/repo/");
    gitInFolder(repo, {"init", "-q"});
    tree.make("home/repo/r.txt", "x\n");
    // Returns no command at all, so the runner has nothing to run and the lister goes straight to
    // the walk.
    const auto noGit = [](const QStringList&, const QString&, std::chrono::nanoseconds, qint64) {
        return std::optional<Command>();
    };
    EXPECT_EQ(list(repo, false, std::make_shared<SystemCommandRunner>(500ms), noGit).paths,
              QStringList{"r.txt"});
}

TEST_F(ProjectListing, LeavesOutPathsThatAreNotUtf8) {
    const QString plain = tree.make("home/plain/");
    const QString repo = tree.make("home/repo/");
    gitInFolder(repo, {"init", "-q"});
    for (const QString& folder : {plain, repo}) {
        const QByteArray root = QFile::encodeName(folder);
        // Beside each odd name, a neighbour named with the replacement character its text would show.
        ASSERT_EQ(::mkdir((root + "/dir-\xfe").constData(), 0755), 0);
        // The bytes 0xfe and 0xff do not occur in UTF-8, while ef bf bd is the valid encoding of
        // U+FFFD. Both "bad" names would decode to the same text, so the lister has to judge the
        // bytes: searching the decoded text for U+FFFD would also drop the valid neighbour.
        for (const QByteArray& name : {QByteArray("bad-\xff.txt"), QByteArray("bad-\xef\xbf\xbd.txt"),
                                       QByteArray("dir-\xfe/inner.txt")}) {
            // Written under a plain name and then renamed through raw bytes, because a QString
            // cannot carry the odd bytes.
            test::writeFile(QFile::decodeName(root + "/x"), "x");
            ASSERT_EQ(::rename((root + "/x").constData(), (root + '/' + name).constData()), 0);
        }
    }
    const auto noGit = [](const QStringList&, const QString&, std::chrono::nanoseconds, qint64) {
        return std::optional<Command>();
    };
    const QStringList expected{QStringLiteral("bad-\uFFFD.txt")};
    EXPECT_EQ(list(plain, false, std::make_shared<SystemCommandRunner>(500ms), noGit).paths, expected);
    EXPECT_EQ(list(repo, false).paths, expected) << "as git lists them";
    // The temporary folder's removal goes through decoded names, which cannot reach these.
    for (const QString& folder : {plain, repo}) {
        const QByteArray root = QFile::encodeName(folder);
        ::unlink((root + "/bad-\xff.txt").constData());
        ::unlink((root + "/dir-\xfe/inner.txt").constData());
        ::rmdir((root + "/dir-\xfe").constData());
    }
}

TEST_F(ProjectListing, StopsTheWalkAtTwentyThousandFiles) {
    const QString folder = tree.make("home/many/");
    // Twenty folders of a thousand files make exactly 20,000, the limit itself.
    for (int sub = 0; sub < 20; ++sub) {
        const QString inner = tree.make(QStringLiteral("home/many/%1/").arg(sub));
        for (int file = 0; file < 1000; ++file)
            test::writeFile(QStringLiteral("%1/%2").arg(inner).arg(file), {});
    }
    const Listing exactly = list(folder, false);
    EXPECT_EQ(exactly.paths.size(), 20000);
    EXPECT_EQ(QSet<QString>(exactly.paths.begin(), exactly.paths.end()).size(), 20000);
    // Reaching the limit already counts as incomplete, even though nothing was left out here. The
    // set above shows that no path is counted twice.
    EXPECT_FALSE(exactly.isComplete);
    EXPECT_EQ(exactly.notice, QStringLiteral("Only the first 20,000 files of this folder are listed."));

    test::writeFile(folder + "/extra", {});
    EXPECT_EQ(list(folder, false).paths.size(), 20000);

    // Takes away the extra file and one more, from 20,001 to 19,999, the largest count still
    // reported as complete.
    ASSERT_EQ(::unlink(QFile::encodeName(folder + "/extra").constData()), 0);
    ASSERT_EQ(::unlink(QFile::encodeName(folder + "/0/0").constData()), 0);
    const Listing under = list(folder, false);
    EXPECT_EQ(under.paths.size(), 19999);
    EXPECT_TRUE(under.isComplete);
}

TEST_F(ProjectListing, RefusesTheHomeFolderAndAbove) {
    tree.make("home/a.txt", "x\n");
    // A refusal is marked incomplete and carries a notice, so it can be told from a folder that is
    // merely empty.
    const Listing refused{
        .paths = {},
        .isComplete = false,
        .notice = QStringLiteral(
            "Open File doesn\u2019t list the home folder. Use the file panel to find files here.")};
    for (const QString& folder : {home, home + "/", tree.root(), QStringLiteral("/")})
        EXPECT_EQ(list(folder, false), refused) << qPrintable(folder);

    // A home folder that is a repository is listed by git.
    gitInFolder(home, {"init", "-q"});
    // Git's answer comes before the refusal, which guards the walk alone.
    EXPECT_EQ(list(home, false).paths, QStringList{"a.txt"});
}

TEST_F(ProjectListing, ReadsGitOutputCutAtItsLimit) {
    const QString folder = tree.make("home/plain/");
    // The one file the walk would find. Seeing it in a result proves that the lister fell back
    // from git.
    tree.make("home/plain/walked.txt");
    const auto result = [](const QByteArray& output, bool truncated, int exitCode = 0) {
        return CommandResult{.exitCode = exitCode, .standardOutput = output, .isTruncated = truncated};
    };
    const QString repoNotice = QStringLiteral("The repository lists more files than Open File can show.");
    struct Case {
        const char* name;
        std::optional<CommandResult> result;
        Listing expected;
    };
    // The byte counts are given because the literals contain NULs. In cut output the piece after
    // the last NUL may be half a path, so "par" is dropped; in whole output the unterminated "b"
    // is kept and the empty entry before it skipped. Exit code 128 and a runner that throws both
    // lead to the walk, without a notice.
    for (const Case& c : std::initializer_list<Case>{
             {"cut inside a path", result(QByteArray("a\0b\0par", 7), true), {{"a", "b"}, false, repoNotice}},
             {"cut after a NUL", result(QByteArray("a\0b\0", 4), true), {{"a", "b"}, false, repoNotice}},
             {"whole", result(QByteArray("a\0\0b", 4), false), {{"a", "b"}, true, std::nullopt}},
             {"a path that is not UTF-8, and names to drop",
              result(QByteArray("x\xff.c") + '\0' + "d/x.tmp.0123abcd" + '\0' + ".DS_Store" + '\0' + "d/" +
                         stagingName.toUtf8() + '\0',
                     false),
              {{".DS_Store"}, true, std::nullopt}},
             {"not a repository", result("fatal", false, 128), {{"walked.txt"}, true, std::nullopt}},
             {"git cannot start", std::nullopt, {{"walked.txt"}, true, std::nullopt}},
         }) {
        auto runner = std::make_shared<CannedRunner>(c.result);
        EXPECT_EQ(list(folder, true, runner), c.expected) << c.name;
        // Checked before the second listing, which adds a command of its own to the same runner.
        // An assertion that stops the test is needed because the next lines index the list.
        ASSERT_EQ(runner->commands.size(), 1) << c.name;
        EXPECT_EQ(runner->commands[0].arguments,
                  QStringList({"-C", folder, "ls-files", "-z", "--cached", "--others", "--exclude-standard",
                               "--deduplicate"}));
        EXPECT_EQ(runner->commands[0].timeout, 10s);
        // The limit is 16 MiB, or 16,777,216 bytes; output beyond it arrives marked as truncated.
        EXPECT_EQ(runner->commands[0].outputLimit, 16 * 1024 * 1024);
        EXPECT_EQ(list(folder, true, runner), c.expected) << c.name << ", asked again";
    }
}

TEST(ProjectFileLister, HiddenPaths) {
    // One component that begins with a dot hides the whole path, wherever it stands, and the empty
    // component in "a//.b/c" does no harm. A dot inside or at the end of a name does not count.
    for (const char* hidden : {".env", "src/.env", ".github/workflows/ci.yml", "a//.b/c"})
        EXPECT_TRUE(ProjectFileLister::isHiddenPath(QString::fromUtf8(hidden))) << hidden;
    for (const char* visible : {"src/a.env", "a/b.c/d", "x.", ""})
        EXPECT_FALSE(ProjectFileLister::isHiddenPath(QString::fromUtf8(visible))) << visible;
}
