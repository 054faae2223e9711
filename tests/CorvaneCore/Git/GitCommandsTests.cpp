/*
 * Checks how git commands are built and how git's answers are turned into values. The first tests
 * compare environments and argument lists without starting a process; the reader tests then feed
 * made-up results to the parsers. ReadsRealGitAnswers joins the two halves by running built
 * commands through SystemCommandRunner in temporary repositories and parsing what comes back. The
 * GitCommitScript fixture runs the commit command's shell wrapper with a small script in git's
 * place, and judges it by its exit status and the files left behind. Marker and pid files share
 * the token c42, so the names written by a test must match the token runCommit passes.
 */
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "tests/CorvaneCore/Git/GitTestSupport.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using Env = GitCommands::Environment;

// Puts the expected "-C" and folder before the arguments a test names. The folder is compared as
// plain text, so it must be spelled as the builder leaves it, without a trailing slash.
QStringList gitArgs(const QString& folder, const QStringList& rest) {
    return QStringList{"-C", folder} + rest;
}

// The person's map comes before the process's, the order GitCommands takes them in. Swapping them
// would turn round which HOME wins in the next test. The git path is a fixed text here and is not
// looked up on disk.
GitCommands localCommands(const Env& person, const Env& process = {}) {
    return GitCommands(QStringLiteral("/usr/bin/git"), person, process);
}

} // namespace

// Both maps are filtered and merged: GIT_WORK_TREE goes from the process's map just as GIT_DIR
// goes from the person's. Where both name a variable the person's value wins, so HOME is
// /home/person, while PATH, which the person lacks, comes from the process. The fixed values go on
// last: LC_ALL turns from de_CH.UTF-8 into C, and GIT_OPTIONAL_LOCKS from 1 into 0.
TEST(GitCommands, EnvironmentDropsRepositorySelectingAndSpeaksC) {
    const Env process{{"PATH", "/usr/bin"}, {"GIT_WORK_TREE", "/elsewhere"}, {"HOME", "/process-home"}};
    const Env person{{"GIT_DIR", "/other/.git"},     {"GIT_INDEX_FILE", "/x"},   {"GIT_COMMON_DIR", "/c"},
                     {"GIT_OBJECT_DIRECTORY", "/o"}, {"GIT_NAMESPACE", "n"},     {"GIT_PREFIX", "p/"},
                     {"HOME", "/home/person"},       {"LANG", "de_CH.UTF-8"},    {"LC_ALL", "de_CH.UTF-8"},
                     {"LC_TIME", "en_GB.UTF-8"},     {"GIT_OPTIONAL_LOCKS", "1"}};
    const GitCommands commands = localCommands(person, process);
    const Env expected{{"PATH", "/usr/bin"},
                       {"HOME", "/home/person"},
                       {"LANG", "de_CH.UTF-8"},
                       {"LC_TIME", "en_GB.UTF-8"},
                       {"LC_ALL", "C"},
                       {"GIT_OPTIONAL_LOCKS", "0"},
                       {"GIT_NO_LAZY_FETCH", "1"},
                       {"GIT_TERMINAL_PROMPT", "0"}};
    EXPECT_EQ(commands.environment(), expected);
    // With nothing inherited, the map compared above has to be complete in itself: PATH would be
    // missing for git if the merge did not carry it over.
    EXPECT_FALSE(commands.inheritsEnvironment());
    // The locale is kept aside with the LC_ALL that environment() has replaced by C. Without this
    // copy the commit below could not get de_CH.UTF-8 back.
    EXPECT_EQ(commands.personsLocale(),
              (Env{{"LANG", "de_CH.UTF-8"}, {"LC_ALL", "de_CH.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}));

    // Commits run in the person's locale, with no editor.
    const auto commit = commands.commitCommand("ctoken", "/run", "message", "/r", 5s);
    // The builders return an optional. ASSERT leaves the test here if it is empty, before the
    // dereferences below.
    ASSERT_TRUE(commit);
    Env commitExpected = expected;
    // insert replaces the value already under a key, so the C from the expected map gives way to
    // the person's LC_ALL; the two keys after it are additions.
    commitExpected.insert("LC_ALL", "de_CH.UTF-8");
    commitExpected.insert("GIT_EDITOR", "true");
    commitExpected.insert("CORVANE_SEARCH_PATH", GitCommands::defaultSearchPath());
    EXPECT_EQ(commit->environment, commitExpected);
}

// A commit needs to know the character set, so LANG is filled in unless the person's variables
// already settle it. LC_CTYPE settles it and LC_TIME does not, which is why the second case gets
// no LANG and the third gets C.UTF-8. An empty optional in the table means that the key must be
// absent, which differs from being present with an empty value.
TEST(GitCommands, CommitEnvironmentAddsLangOnlyWhenThePersonNamesNoLocale) {
    struct Case {
        const char* name;
        Env person;
        std::optional<QString> lang;
        std::optional<QString> ctype;
    };
    const Case cases[] = {
        {"no locale: LANG from the current locale", {{"HOME", "/h"}}, "C.UTF-8", std::nullopt},
        {"LC_CTYPE alone is enough", {{"LC_CTYPE", "fr_FR.UTF-8"}}, std::nullopt, "fr_FR.UTF-8"},
        {"LC_TIME alone is not", {{"LC_TIME", "fr_FR.UTF-8"}}, "C.UTF-8", std::nullopt},
    };
    // A default-constructed QLocale takes the current default. setDefault changes it for the whole
    // process, so it has to be put back for later tests; the loop uses EXPECT and not ASSERT, as
    // an early return would skip the restoring line.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases) {
        const Env environment = localCommands(c.person).commitEnvironment();
        EXPECT_EQ(environment.contains("LANG") ? std::optional(environment.value("LANG")) : std::nullopt,
                  c.lang)
            << c.name;
        EXPECT_EQ(environment.contains("LC_CTYPE") ? std::optional(environment.value("LC_CTYPE"))
                                                   : std::nullopt,
                  c.ctype)
            << c.name;
        // None of these people set LC_ALL, so the C that ordinary calls use must be taken out for
        // a commit. Left in, it would override both LANG and LC_CTYPE.
        EXPECT_FALSE(environment.contains("LC_ALL")) << c.name;
    }
    QLocale::setDefault(saved);

    // Another computer keeps its own locale: no LANG is added, and "C" is dropped.
    const Env machine = GitCommands::forMachine("/opt/git").commitEnvironment();
    EXPECT_FALSE(machine.contains("LANG"));
    EXPECT_FALSE(machine.contains("LC_ALL"));
    // Taking the locale out must leave the other fixed variables in place: a commit on another
    // computer still may not prompt on a terminal.
    EXPECT_EQ(machine.value("GIT_TERMINAL_PROMPT"), "0");
}

// The predicate plays the list of installed locales, so the outcome does not hang on this
// computer. The name is tried with .UTF-8 added and any @ modifier cut off: sr_RS@latin ends as
// sr_RS.UTF-8. If that is not installed, C.UTF-8 is the answer. For @euro nothing is left before
// the @, and the bare .UTF-8 is turned down even though the predicate would accept it.
TEST(GitCommands, LangForALocaleFallsBackWhenNotInstalled) {
    const auto only = [](QString installed) {
        return [installed](const QString& name) { return name == installed; };
    };
    EXPECT_EQ(GitCommands::langFor("de_CH", only("de_CH.UTF-8")), "de_CH.UTF-8");
    EXPECT_EQ(GitCommands::langFor("sr_RS@latin", only("sr_RS.UTF-8")), "sr_RS.UTF-8");
    EXPECT_EQ(GitCommands::langFor("de_CH", only("en_US.UTF-8")), "C.UTF-8");
    EXPECT_EQ(GitCommands::langFor("@euro", only(".UTF-8")), "C.UTF-8");
    // These two ask the real system, so the computer running the tests must have C.UTF-8
    // installed.
    EXPECT_TRUE(GitCommands::isInstalledLocale("C.UTF-8"));
    EXPECT_FALSE(GitCommands::isInstalledLocale("xx_NOWHERE.UTF-8"));
}

// For another computer the map holds just the call's own variables, and the rest comes from that
// computer through inheritance. This is the reverse of a local value, which carries a complete map
// and inherits nothing. The missing locale is an empty optional, not an empty map;
// commitEnvironment() on such a value adds no LANG.
TEST(GitCommands, MachineValueKeepsTheRemoteEnvironment) {
    const GitCommands commands = GitCommands::forMachine("/opt/git/bin/git");
    EXPECT_EQ(commands.environment(), GitCommands::callEnvironment());
    EXPECT_TRUE(commands.inheritsEnvironment());
    EXPECT_FALSE(commands.personsLocale());
    const auto command = commands.command(GitCommands::headArguments(), "/srv/r/", 5s, 100);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->executable, "/opt/git/bin/git");
    EXPECT_TRUE(command->inheritsEnvironment);
}

// Compares whole argument lists in order, since git reads words differently before and after "--".
// The person's map sets two pathspec variables on purpose, to show that the commands taking
// pathspecs override them.
TEST(GitCommands, BuildersGiveTheArgumentLists) {
    const GitCommands commands =
        localCommands({{"GIT_LITERAL_PATHSPECS", "1"}, {"GIT_ICASE_PATHSPECS", "1"}});
    // The expected map is the ordinary environment with the pathspec variables laid over it. With
    // GIT_LITERAL_PATHSPECS left at 1, git would take ":(literal)" as part of the file name and no
    // path would match.
    Env pathspec = commands.environment();
    for (auto it = GitCommands::pathspecEnvironment().begin(); it != GitCommands::pathspecEnvironment().end();
         ++it)
        pathspec.insert(it.key(), it.value());
    // Makes sure the overlay really changed the person's 1 to 0. Otherwise the comparisons below
    // could pass with both sides wrong in the same way.
    ASSERT_EQ(pathspec.value("GIT_LITERAL_PATHSPECS"), "0");

    struct Case {
        const char* name;
        std::optional<Command> command;
        QStringList arguments;
        Env environment;
    };
    const QString r = "/work/r";
    // The status case passes "/work/r/" and expects "/work/r", so the slash is dropped. In the
    // stage case each path follows "--" and gets its own ":(literal)": "-x" cannot be read as an
    // option, "*.c" matches no other file, and ":(top)y" stays a name. The untracked diff compares
    // two files with --no-index and uses no pathspecs, so "[ab]" goes in bare and the environment
    // is the ordinary one.
    const Case cases[] = {
        {"status", commands.command(GitCommands::statusArguments(), r + "/", 10s, 99),
         gitArgs(r, {"-c", "core.preloadIndex=false", "status", "--porcelain=v2", "--branch", "--no-renames",
                     "-z"}),
         commands.environment()},
        {"resolve", commands.command(GitCommands::resolveArguments(), r, 5s, 99),
         gitArgs(r, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--absolute-git-dir",
                     "--git-common-dir"}),
         commands.environment()},
        {"stage",
         commands.pathspecCommand(GitCommands::stageArguments(), {"*.c", "-x", ":(top)y"}, r, 30s, 99),
         gitArgs(r, {"add", "-A", "--", ":(literal)*.c", ":(literal)-x", ":(literal):(top)y"}), pathspec},
        {"staged diff", commands.diffCommand(GitDiffSide::staged, "a b", r, 10s, 99),
         gitArgs(r, {"diff", "--cached", "--no-ext-diff", "--no-color", "--no-renames", "--submodule=short",
                     "--", ":(literal)a b"}),
         pathspec},
        {"unstaged diff", commands.diffCommand(GitDiffSide::unstaged, "a", r, 10s, 99),
         gitArgs(r, {"diff", "--no-ext-diff", "--no-color", "--no-renames", "--submodule=short", "--",
                     ":(literal)a"}),
         pathspec},
        {"untracked diff", commands.diffCommand(GitDiffSide::untracked, "[ab]", r, 10s, 99),
         gitArgs(r, {"diff", "--no-index", "--no-ext-diff", "--no-color", "--", "/dev/null", "[ab]"}),
         commands.environment()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.command) << c.name;
        EXPECT_EQ(c.command->executable, "/usr/bin/git") << c.name;
        EXPECT_EQ(c.command->arguments, c.arguments) << c.name;
        EXPECT_EQ(c.command->environment, c.environment) << c.name;
        // The folder travels in "-C" and not as a working directory, so it must not be set in both
        // places.
        EXPECT_FALSE(c.command->workingDirectory) << c.name;
        EXPECT_FALSE(c.command->standardInput) << c.name;
        EXPECT_EQ(c.command->outputLimit, 99) << c.name;
    }

    // The flag true gives "-s", which makes git drop comment lines as well as surplus blank space.
    // The message goes in by standard input, unchanged, and does not appear among the arguments.
    const auto strip = commands.stripspaceCommand("subject\n# note\n", true, r, 5s);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->arguments, gitArgs(r, {"stripspace", "-s"}));
    EXPECT_EQ(strip->standardInput, QByteArray("subject\n# note\n"));

    const auto commit = commands.commitCommand("c0123", "/run/m", "héllo", r, 600s);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->executable, "/bin/sh");
    // mid(2) leaves the first two arguments unchecked here; the GitCommitScript tests cover them
    // by running the command. The git path, "-C" and the folder follow as separate words, so none
    // of them needs quoting for the shell.
    EXPECT_EQ(commit->arguments.mid(2), (QStringList{"sh", "/run/m", "c0123", "6", "/usr/bin/git", "-C", r,
                                                     "commit", "-q", "-F", "-"}));
    // The accented letter takes two bytes in UTF-8, so the message is 6 bytes long, and a line
    // feed that is not part of it makes the input 7.
    EXPECT_EQ(commit->standardInput, QByteArray("h\xc3\xa9llo\n"));
    EXPECT_EQ(commit->timeout, 600s);
}

// Without a git path each builder answers with an empty optional. Callers must test for it before
// running anything; no command with an empty executable is handed out.
TEST(GitCommands, NoExecutableBuildsNothing) {
    const GitCommands commands(std::nullopt, {}, {});
    EXPECT_FALSE(commands.command({"status"}, "/r", 1s, 1));
    EXPECT_FALSE(commands.pathspecCommand({"add"}, {"a"}, "/r", 1s, 1));
    EXPECT_FALSE(commands.diffCommand(GitDiffSide::untracked, "a", "/r", 1s, 1));
    EXPECT_FALSE(commands.commitCommand("c", "", "m", "/r", 1s));
    EXPECT_FALSE(commands.stripspaceCommand("m", false, "/r", 1s));
}

// The located path is tried first, then the alternatives in their order: with just /c/git
// executable, /a/git and /b/git are passed over. If none works the located path is returned all
// the same, so a command is still built and the failure shows when it is started.
TEST(GitCommands, ProgramFallsBackToAnExecutableAlternative) {
    struct Case {
        const char* name;
        QStringList executables;
        QString program;
    };
    const Case cases[] = {
        {"located still executable", {"/a/git", "/b/git"}, "/a/git"},
        {"located gone, second alternative works", {"/c/git"}, "/c/git"},
        {"none executable: the located path anyway", {}, "/a/git"},
    };
    for (const Case& c : cases) {
        const QStringList executables = c.executables;
        // The lambda holds its own copy of the list, so it does not depend on the loop's
        // variables. Because the check is passed in, none of these paths has to exist.
        const GitCommands commands(GitCommands::Fields{
            .executable = "/a/git",
            .alternatives = {"/b/git", "/c/git"},
            .isExecutable = [executables](const QString& path) { return executables.contains(path); }});
        EXPECT_EQ(commands.program(), c.program) << c.name;
        // command() must make the same choice as program(), or the path shown and the path run
        // could differ.
        EXPECT_EQ(commands.command({"status"}, "/r", 1s, 1)->executable, c.program) << c.name;
    }
}

// The local reader takes exactly three absolute lines, each ended by a line feed; the machine
// reader also allows a fourth that names the ref format. An older git echoes an option it does not
// know, so a fourth line reading --show-ref-format counts as the files format. With three lines
// the format is files too. Anything else is refused whole and not repaired, because a wrongly
// split path would point to another folder.
TEST(GitCommands, LocationReadersAcceptOnlyTheirShapes) {
    // The fields stand in the order of the answer: top folder, git folder, common git folder. The
    // last two are equal except in a linked worktree.
    const GitWorktreeLocation main{"/r", "/r/.git", "/r/.git"};
    struct Case {
        const char* name;
        QByteArray output;
        std::optional<GitWorktreeLocation> local;
        std::optional<GitMachineLocation> machine;
    };
    const Case cases[] = {
        {"three paths", "/r\n/r/.git\n/r/.git\n", main, GitMachineLocation{main, GitRefFormat::files}},
        // An empty line may be a line feed that ends a folder's name: the answer is not read.
        {"blank lines between", "/r\n\n/r/.git\n\n/r/.git\n", std::nullopt, std::nullopt},
        {"root ending in a line feed", "/r\n\n/r/.git\n/r/.git\n", std::nullopt, std::nullopt},
        {"root holding a line feed", "/r\n/s\n/r/.git\n/r/.git\n", std::nullopt, std::nullopt},
        {"no line end after the last", "/r\n/r/.git\n/r/.git", std::nullopt, std::nullopt},
        {"reftable", "/r\n/r/.git\n/r/.git\nreftable\n", std::nullopt,
         GitMachineLocation{main, GitRefFormat::reftable}},
        {"unknown option echoed", "/r\n/r/.git\n/r/.git\n--show-ref-format\n", std::nullopt,
         GitMachineLocation{main, GitRefFormat::files}},
        {"two lines", "/r\n/r/.git\n", std::nullopt, std::nullopt},
        {"relative line", "/r\n.git\n/r/.git\n", std::nullopt, std::nullopt},
        {"untrimmed line", " /r\n/r/.git\n/r/.git\n", std::nullopt, std::nullopt},
        {"five lines", "/r\n/r/.git\n/r/.git\nfiles\nx\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitCommands::location(test::commandResult(0, c.output)), c.local) << c.name;
        EXPECT_EQ(GitCommands::machineLocation(test::commandResult(0, c.output)), c.machine) << c.name;
    }
}

// The name comes from the folder that holds the common git folder, not from the worktree's own
// folder: /w/feature shares /src/app/.git and is called app. A slash at the end of the common
// folder makes no difference.
TEST(GitCommands, RepositoryNameOfALinkedWorktreeIsTheRepository) {
    EXPECT_EQ((GitWorktreeLocation{"/src/app", "/src/app/.git", "/src/app/.git/"}.repositoryName()), "app");
    EXPECT_EQ((GitWorktreeLocation{"/w/feature", "/src/app/.git/worktrees/feature", "/src/app/.git"}
                   .repositoryName()),
              "app");
}

// The answer must be two lines, the commit and then the full ref name. Just refs/heads/ is cut
// off, so a branch name keeps its own slashes, as in feature/x. The word HEAD in the second line
// means detached, and the label is then the first seven characters of the commit.
TEST(GitCommands, HeadAndBranchReaders) {
    const QString full = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        const char* name;
        QByteArray output;
        std::optional<GitHeadAnswer> answer;
    };
    const Case cases[] = {
        {"branch", (full + "\nrefs/heads/feature/x\n").toUtf8(),
         GitHeadAnswer{GitHead::branch("feature/x"), full}},
        {"detached", (full + "\nHEAD\n").toUtf8(), GitHeadAnswer{GitHead::detached("0123456"), full}},
        {"one line", full.toUtf8(), std::nullopt},
        {"three lines", (full + "\nrefs/heads/a\nx\n").toUtf8(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitCommands::head(test::commandResult(0, c.output)), c.answer) << c.name;

    // Surrounding space is trimmed first. Outside refs/heads/ just "refs/" is removed, so a remote
    // branch stays distinct from a local one of the same name; a name with no prefix passes
    // through.
    EXPECT_EQ(GitCommands::branchName(" refs/heads/main\n"), "main");
    EXPECT_EQ(GitCommands::branchName("refs/remotes/origin/main"), "remotes/origin/main");
    EXPECT_EQ(GitCommands::branchName("main"), "main");

    // Either wording is enough: the first text has no "unknown revision", and the second has no
    // "ambiguous argument". The exit code is 128 in all three calls, so the words decide and not
    // the code.
    EXPECT_TRUE(GitCommands::saysUnborn(test::commandResult(128, {}, "fatal: ambiguous argument 'HEAD': unknown")));
    EXPECT_TRUE(GitCommands::saysUnborn(test::commandResult(128, {}, "fatal: bad revision: unknown revision")));
    EXPECT_FALSE(GitCommands::saysUnborn(test::commandResult(128, {}, "fatal: not a git repository")));
}

// The words of the result are trimmed and shortened, then sorted into not a repository, refused or
// unavailable. Exit code 128 turns up in all three groups, so it cannot tell them apart; it is
// mentioned just where there are no words. A byte that is not UTF-8 becomes the replacement
// character and the rest of the text is kept.
TEST(GitCommands, FailureOfAResult) {
    // The words that would mean "refused" start after 700 characters, beyond the cut.
    const QString longText = QString(700, u'x') + " Permission denied";
    struct Case {
        const char* name;
        CommandResult result;
        GitObservation observation;
    };
    const Case cases[] = {
        {"not a repository",
         test::commandResult(128, {}, "fatal: not a git repository (or any of the parent directories): .git\n"),
         GitObservation::notARepository()},
        {"folder gone", test::commandResult(128, {}, "fatal: cannot change to '/gone': No such file or directory\n"),
         GitObservation::notARepository()},
        {"dubious ownership",
         test::commandResult(128, {}, "\nfatal: detected dubious ownership in repository at '/r'\n"),
         GitObservation::refused("fatal: detected dubious ownership in repository at '/r'")},
        {"permission", test::commandResult(128, {}, "fatal: cannot change to '/r': Permission denied"),
         GitObservation::refused("fatal: cannot change to '/r': Permission denied")},
        {"empty text", test::commandResult(128, {}, "  \n"), GitObservation::unavailable("git exited 128")},
        {"other", test::commandResult(1, {}, "error: something\n"), GitObservation::unavailable("error: something")},
        // The cut comes first, so words beyond 600 characters no longer classify.
        {"long text cut", test::commandResult(128, {}, longText.toUtf8()),
         GitObservation::unavailable(QString(600, u'x') + QChar(0x2026))},
        {"invalid UTF-8", test::commandResult(128, {}, "bad \xff byte"),
         GitObservation::unavailable("bad \xef\xbf\xbd byte")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitCommands::failure(c.result), c.observation) << c.name;
}

TEST(GitCommands, FailureOfAThrownError) {
    // make_exception_ptr copies its argument by static type. The auto parameter keeps SystemError
    // as SystemError, so the classifier can still catch it as such; a std::exception parameter
    // would slice it.
    const auto of = [](auto error) { return std::make_exception_ptr(error); };
    EXPECT_EQ(
        GitCommands::failure(of(SystemError("spawn", "/gone/git", ENOENT, "No such file or directory")), 5s),
        GitObservation::unavailable("Git could not be started: No such file or directory."));
    // With no text of its own, the error's description() fills the sentence. It is computed here
    // because the system's wording for ENOENT may vary.
    EXPECT_EQ(GitCommands::failure(of(SystemError("spawn", "/gone/git", ENOENT)), 5s),
              GitObservation::unavailable("Git could not be started: " +
                                          SystemError("spawn", "/gone/git", ENOENT).description() + "."));
    // The limit is cut to whole seconds, not rounded: 2500 ms is told as 2 seconds.
    EXPECT_EQ(GitCommands::failure(of(SystemError("run", std::nullopt, 0, "timed out")), 2500ms),
              GitObservation::unavailable("Git did not answer within 2 seconds."));
    EXPECT_EQ(GitCommands::failure(of(std::runtime_error("other")), 30s),
              GitObservation::unavailable("Git did not answer within 30 seconds."));
}

// Standard error is preferred, then standard output, then the exit code. Each is trimmed before it
// is judged empty, so an error text of one line feed gives way to "out".
TEST(GitCommands, WordsForThePerson) {
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(GitCommands::words(test::commandResult(1, "out\n", " err \n")), "err");
    EXPECT_EQ(GitCommands::words(test::commandResult(1, " out\n", "\n")), "out");
    EXPECT_EQ(GitCommands::words(test::commandResult(3, "", "")), "git exited 3");
    // The cut applies above 600 characters: 601 become 600 and an ellipsis, while exactly 600 stay
    // as they are.
    EXPECT_EQ(GitCommands::words(test::commandResult(1, "", QByteArray(601, 'e'))), QString(600, u'e') + ellipsis);
    EXPECT_EQ(GitCommands::words(test::commandResult(1, "", QByteArray(600, 'e'))), QString(600, u'e'));
    // A character outside the basic plane counts once, and is never split.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    // Each of these characters takes two QChars, so the kept text is 1200 QChars long. A cut at
    // 600 QChars would keep half as many.
    EXPECT_EQ(GitCommands::words(test::commandResult(1, "", emoji.repeated(601).toUtf8())),
              emoji.repeated(600) + ellipsis);

    // A failed commit may have spoken on both streams, so both are kept, standard error first and
    // a line feed between them.
    EXPECT_EQ(GitCommands::commitWords(test::commandResult(1, "out\n", "hook said no\n")), "hook said no\nout");
    EXPECT_EQ(GitCommands::commitWords(test::commandResult(1, "out", "")), "out");
    EXPECT_EQ(GitCommands::commitWords(test::commandResult(9, "", "")), "git exited 9");
    // Long commit output is cut at the front, the opposite of words(): of 32100 characters the
    // last 32000 stay, and the ellipsis takes the place of the 100 a's. What a hook prints last
    // survives.
    const QByteArray hookNoise = QByteArray(100, 'a') + QByteArray(32000, 'z');
    EXPECT_EQ(GitCommands::commitWords(test::commandResult(1, "", hookNoise)), ellipsis + QString(32000, u'z'));
}

TEST(GitCommands, BatchesStayUnderTheArgumentLimit) {
    const QStringList fixed{"-C", "/work/r", "add", "-A", "--"};
    // Counts the fixed words as they take up room in an argument list, one byte more than their
    // text: 3 + 8 + 4 + 3 + 3 = 21 for these five.
    qint64 base = 0;
    for (const QString& word : fixed)
        base += word.toUtf8().size() + 1;

    QStringList paths;
    for (int index = 0; index < 10000; ++index)
        paths.append(QStringLiteral("dir/files-%1.txt").arg(index, 6, 10, QChar('0')));
    // The sums depend on this length. A path costs 20 bytes, 10 for ":(literal)" and 1 for its
    // end, 31 in all. A batch therefore holds 3225 paths, 21 + 3225 * 31 = 99996 bytes, and 10000
    // paths need four batches.
    ASSERT_EQ(paths.first().size(), 20);
    const QList<QStringList> batches = GitCommands::batches(paths, fixed);
    EXPECT_GT(batches.size(), 1);
    QStringList joined;
    for (const QStringList& batch : batches) {
        qint64 bytes = base;
        for (const QString& path : batch)
            bytes += path.toUtf8().size() + 11;
        EXPECT_LE(bytes, 100000);
        joined += batch;
    }
    // Joined again, the batches must give the input back: no path lost, doubled or moved.
    EXPECT_EQ(joined, paths);
    // Each batch but the last was closed only because the next path did not fit.
    for (qsizetype index = 0; index + 1 < batches.size(); ++index) {
        qint64 bytes = base;
        for (const QString& path : batches[index])
            bytes += path.toUtf8().size() + 11;
        // With the numbers above, one more path would bring 99996 to 100027. This rules out
        // batches that keep the limit but are needlessly small, each of which would cost another
        // git process.
        EXPECT_GT(bytes + batches[index + 1].first().toUtf8().size() + 11, 100000);
    }

    // No paths must give no batch at all. One empty batch would run "git add -A --" with no
    // pathspec, which stages the whole work tree.
    EXPECT_TRUE(GitCommands::batches({}, fixed).isEmpty());
    const QString huge(120000, u'h');
    // A path too long for the limit gets a batch to itself; it is neither dropped nor allowed to
    // stop the rest. Its neighbours stay in separate batches, which keeps the order.
    EXPECT_EQ(GitCommands::batches({"a", huge, "b"}, fixed), (QList<QStringList>{{"a"}, {huge}, {"b"}}));
}

TEST(GitCommands, UnmatchedPathsAreReadFromGitsWords) {
    const QString error = "error: pathspec ':(literal)gone.txt' did not match any file(s) known to git\n"
                          "error: pathspec ':(literal)a b' did not match any file(s) known to git\n";
    // The quoted name has to match in full: "gone" is not reported although "gone.txt" begins with
    // it. The ":(literal)" that the builder put in front is taken off before comparing.
    EXPECT_EQ(GitCommands::unmatched(error, {"gone.txt", "a b", "kept", "gone"}),
              (QSet<QString>{"gone.txt", "a b"}));
    EXPECT_TRUE(GitCommands::unmatched("fatal: other", {"a"}).isEmpty());
}

// Real git: the readers understand what git 2.39 answers.
TEST(GitCommands, ReadsRealGitAnswers) {
    QTemporaryDir temporary;
    const QString root = temporary.path() + "/repo";
    test::makeRepository(root);
    test::runGit(root, {"worktree", "add", "-q", "-b", "side", temporary.path() + "/linked"});
    const QString unborn = temporary.path() + "/unborn";
    test::makeRepository(unborn, false);
    // Resolving is asked from this subfolder below, to show that the answer names the top folder
    // and not the folder asked from.
    QDir().mkpath(root + "/sub/deeper");

    SystemCommandRunner runner(500ms);
    // The process's GIT_DIR points to a folder that does not exist. If it reached git, it would
    // override the search that starts at "-C", and the answers below would fail.
    const GitCommands commands(QStringLiteral("/usr/bin/git"), {{"PATH", "/usr/bin:/bin"}},
                               {{"GIT_DIR", temporary.path() + "/elsewhere"}});
    const auto run = [&](const QStringList& arguments, const QString& folder) {
        return test::runTask(runner.run(*commands.command(arguments, folder, 10s, 1 << 20)));
    };

    const GitWorktreeLocation main{root, root + "/.git", root + "/.git"};
    EXPECT_EQ(GitCommands::location(run(GitCommands::resolveArguments(), root + "/sub/deeper")), main);

    // Folders whose names hold line feeds: the joint answer is refused, the values one by one are whole.
    for (const QString& name : {QStringLiteral("re\npo"), QStringLiteral("repo\n"), QStringLiteral("\n")}) {
        const QString odd = temporary.path() + "/" + name;
        test::makeRepository(odd);
        EXPECT_FALSE(GitCommands::location(run(GitCommands::resolveArguments(), odd)));
        for (const bool onMachine : {false, true}) {
            // locationOfValues tells the values apart by position alone, so they must be gathered
            // in the order resolveValues gives. Each is asked in a call of its own, and
            // singleValue may remove just the one line feed git adds: for "repo\n" the output ends
            // in two, and trimming both would name another folder.
            QStringList values;
            for (const QString& value : GitCommands::resolveValues(onMachine))
                values.append(*GitCommands::singleValue(run(GitCommands::valueArguments(value), odd)));
            EXPECT_EQ(GitCommands::locationOfValues(values),
                      (GitMachineLocation{{odd, odd + "/.git", odd + "/.git"}, GitRefFormat::files}));
        }
    }
    // In a linked worktree the git folder lies inside the main repository's .git/worktrees, while
    // the common folder is the main .git itself. This is the case where the two differ.
    const GitWorktreeLocation linked{temporary.path() + "/linked", root + "/.git/worktrees/linked",
                                     root + "/.git"};
    EXPECT_EQ(GitCommands::location(run(GitCommands::resolveArguments(), temporary.path() + "/linked")),
              linked);
    EXPECT_EQ(linked.repositoryName(), "repo");

    const auto head = GitCommands::head(run(GitCommands::headArguments(), root));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->head, GitHead::branch("main"));
    // Detaching changes the repository for the rest of the test, so it has to come after the check
    // that reads the branch.
    test::runGit(root, {"checkout", "-q", "--detach"});
    const auto detached = GitCommands::head(run(GitCommands::headArguments(), root));
    ASSERT_TRUE(detached && detached->commit);
    EXPECT_EQ(detached->head, GitHead::detached(detached->commit->left(7)));

    // With no commit yet, asking for HEAD fails, and the failure must be recognised as unborn and
    // not as an error. The branch name is then fetched with a separate question, which git can
    // answer without a commit.
    const CommandResult unbornHead = run(GitCommands::headArguments(), unborn);
    EXPECT_NE(unbornHead.exitCode, 0);
    EXPECT_TRUE(GitCommands::saysUnborn(unbornHead));
    EXPECT_EQ(GitCommands::branchName(run(GitCommands::unbornArguments(), unborn).outputText()), "main");

    // The temporary folder contains repositories but is not in one, as git searches upwards and
    // not down. A missing folder fails earlier, at "-C", and gets the same verdict.
    EXPECT_EQ(GitCommands::failure(run(GitCommands::resolveArguments(), temporary.path())),
              GitObservation::notARepository());
    EXPECT_EQ(GitCommands::failure(run(GitCommands::resolveArguments(), temporary.path() + "/missing")),
              GitObservation::notARepository());
}

// The commit shell, run by /bin/sh, with git played by a script that records that it ran.
class GitCommitScript : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // invalid folder.
        ASSERT_TRUE(m_temporary.isValid());
        m_markers = m_temporary.path() + "/markers";
        QDir().mkpath(m_markers);
        m_fakeGit = m_temporary.path() + "/git";
        // The script keeps its standard input and arguments in files beside itself; the .ran file
        // doubles as proof that it was started. Status 7 is unlike 0 and 86, so a test can tell
        // that the wrapper passed on git's own status.
        test::writeFile(m_fakeGit, "#!/bin/sh\ncat > \"$0.input\"\necho \"$@\" > \"$0.ran\"\nexit 7\n");
        QFile::setPermissions(m_fakeGit, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The token c42 ends the names of the marker and pid files, and the tests below write files
    // with those names. The folder /r need not exist, since the played git does not open it.
    CommandResult runCommit(const QString& markers, const QByteArray& message) {
        const GitCommands commands(m_fakeGit, {{"PATH", "/usr/bin:/bin"}}, {});
        SystemCommandRunner runner(500ms);
        return test::runTask(runner.run(*commands.commitCommand("c42", markers, message, "/r", 10s)));
    }

    // Each test gets a new fixture, and with it a new folder that is deleted with its contents at
    // the end. The .ran and .input files of one test therefore cannot mislead another.
    QTemporaryDir m_temporary;
    QString m_markers;
    QString m_fakeGit;
};

TEST_F(GitCommitScript, HandsGitExactlyTheMessageAndCleansUp) {
    const CommandResult result = runCommit(m_markers, "two\nlines");
    EXPECT_EQ(result.exitCode, 7);
    // The command's input carries a line feed after the message, but git receives the message
    // without it: the wrapper passes on the message's own bytes and no more.
    EXPECT_EQ(test::readFile(m_fakeGit + ".input"), QByteArray("two\nlines"));
    EXPECT_EQ(test::readFile(m_fakeGit + ".ran"), QByteArray("-C /r commit -q -F -\n"));
    EXPECT_TRUE(QDir(m_markers).isEmpty()) << QDir(m_markers).entryList().join(' ').toStdString();
}

// The marker is there before the command starts, so the wrapper must look for it before it starts
// git. Status 86 tells a stopped commit from one that git refused. The marker is used up: the
// folder is empty afterwards, so it cannot stop a later run.
TEST_F(GitCommitScript, AStopMarkerFoundFirstEndsWith86AndRunsNoGit) {
    test::writeFile(m_markers + "/corvane-stop-c42", {});
    const CommandResult result = runCommit(m_markers, "message");
    EXPECT_EQ(result.exitCode, 86);
    EXPECT_FALSE(QFile::exists(m_fakeGit + ".ran"));
    EXPECT_TRUE(QDir(m_markers).isEmpty());
}

TEST_F(GitCommitScript, AnEmptyMarkerFolderSkipsPidFileAndMarker) {
    const CommandResult result = runCommit("", "message");
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_TRUE(QFile::exists(m_fakeGit + ".ran"));
    // Joining an empty folder name with the file name would give this path in the root folder, so
    // the wrapper has to test for the empty name first.
    EXPECT_FALSE(QFile::exists("/corvane-commit-c42"));
}

// The pid file belongs to whoever created it. The wrapper neither overwrites nor removes one that
// it finds, and its commit goes ahead regardless.
TEST_F(GitCommitScript, APidFileOfAnotherScriptIsLeftInPlace) {
    test::writeFile(m_markers + "/corvane-commit-c42", "1\n");
    const CommandResult result = runCommit(m_markers, "message");
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(test::readFile(m_markers + "/corvane-commit-c42"), QByteArray("1\n"));
}

// Under dash and busybox sh, in a marker folder with a hostile name, with the default search path handed
// over (this computer) or asked of getconf (another computer, whose command sets it empty over whatever
// the person's environment holds).
TEST_F(GitCommitScript, RunsUnderEveryShellWithHostileNamesAndEitherSearchPath) {
    // The played git also records the search path variable, the contents of the folder after "-C",
    // and its input. In the shell, "${X-unset}" gives "unset" just for a missing variable, so one
    // that is set but empty would be recorded differently.
    test::writeFile(
        m_fakeGit,
        "#!/bin/sh\ncat > \"$0.input\"\nprintf '%s' \"${CORVANE_SEARCH_PATH-unset}\" > \"$0.env\"\n"
        "ls \"$2\" > \"$0.seen\"\nexit 7\n");
    // A planted "rm" and "head" that would record being run.
    const QString planted = m_temporary.path() + "/planted";
    QDir().mkpath(planted);
    for (const char* name : {"rm", "head"}) {
        test::writeFile(planted + "/" + name, "#!/bin/sh\ntouch \"$0.ran\"\n");
        QFile::setPermissions(planted + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    test::ScopedEnvironment environment;
    // Set in this process, the variable reaches the cases that inherit the environment. There it
    // would lead the wrapper to the planted programs if the command did not set it itself.
    environment.set("CORVANE_SEARCH_PATH", planted);
    struct Case {
        const char* name;
        QStringList shell;
        bool local;
    };
    const Case cases[] = {{"dash, handed", {"/bin/sh"}, true},
                          {"dash, asked", {"/bin/sh"}, false},
                          {"busybox, handed", {"/usr/bin/busybox", "sh"}, true},
                          {"busybox, asked", {"/usr/bin/busybox", "sh"}, false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name holds a space, both kinds of quote, a command substitution, a line feed and a
        // last line that looks like an option. Unquoted use would split it, and evaluating it
        // would create a file called pwned. The counter gives each case a folder of its own.
        const QString markers =
            m_temporary.path() + "/m " + QString::number(index++) + " it's \"$(touch pwned)\"\n-x";
        QDir().mkpath(markers);
        // The planted folder leads PATH, so a wrapper that looked up rm or head there would run
        // the planted ones. Local cases have a locale map and inherit nothing; the others have no
        // locale and inherit.
        GitCommands::Fields fields{.executable = m_fakeGit,
                                   .environment = {{"PATH", planted + ":/usr/bin:/bin"}},
                                   .inheritsEnvironment = !c.local,
                                   .alternatives = {},
                                   .isExecutable = [](const QString&) { return true; },
                                   .personsLocale = c.local ? std::optional<Env>(Env{}) : std::nullopt};
        // The marker folder is also passed as the repository folder. That is what lets the played
        // git list it while the commit is running.
        auto command = *GitCommands(fields).commitCommand("c42", markers, "two\nlines", markers, 10s);
        ASSERT_EQ(command.executable, "/bin/sh");
        command.executable = c.shell.first();
        // busybox needs "sh" as its first argument to act as a shell, so it goes in front of the
        // built list. For /bin/sh, mid(1) is empty and the list stays as it was.
        command.arguments = c.shell.mid(1) + command.arguments;
        SystemCommandRunner runner(500ms);
        const CommandResult result = test::runTask(runner.run(command));
        EXPECT_EQ(result.exitCode, 7) << result.errorText().toStdString();
        EXPECT_EQ(test::readFile(m_fakeGit + ".input"), QByteArray("two\nlines"));
        // The wrapper uses the variable for itself and must unset it before git starts, or git and
        // its hooks would see it.
        EXPECT_EQ(test::readFile(m_fakeGit + ".env"), QByteArray("unset"));
        // The pid file was there while git ran, and is gone after.
        EXPECT_TRUE(test::readFile(m_fakeGit + ".seen").contains("corvane-commit-c42"));
        EXPECT_TRUE(QDir(markers).isEmpty()) << QDir(markers).entryList().join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(planted + "/rm.ran"));
        EXPECT_FALSE(QFile::exists(planted + "/head.ran"));

        // A pid file already there is another script's: left alone, and git still runs.
        test::writeFile(markers + "/corvane-commit-c42", "1\n");
        EXPECT_EQ(test::runTask(runner.run(command)).exitCode, 7);
        EXPECT_EQ(test::readFile(markers + "/corvane-commit-c42"), QByteArray("1\n"));
        // The wrapper leaves this file alone, so the test has to remove it. Otherwise the folder
        // could not be empty after the next run.
        QFile::remove(markers + "/corvane-commit-c42");

        // A stop marker found first: 86, no git, both files gone.
        QFile::remove(m_fakeGit + ".input");
        test::writeFile(markers + "/corvane-stop-c42", {});
        EXPECT_EQ(test::runTask(runner.run(command)).exitCode, 86);
        // This proves that git did not run because the .input file of the earlier runs was removed
        // just before.
        EXPECT_FALSE(QFile::exists(m_fakeGit + ".input"));
        EXPECT_TRUE(QDir(markers).isEmpty());
        // A substitution carried out by the shell would leave its file in the folder the shell ran
        // in, so both likely places are checked.
        EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));
        EXPECT_FALSE(QFile::exists(markers + "/pwned"));
    }
}
