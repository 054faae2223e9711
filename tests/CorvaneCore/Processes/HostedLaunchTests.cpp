/*
 * Checks how a launched program's environment is handed over in a file: the file's bytes are
 * compared exactly, and the shell wrapper that reads it is both compared as text and run for real.
 * The tests that run it write a file with `environmentFile` into a temporary folder, then pass it
 * to `runWrapper` with a working folder and a command, and look at the exit code and output. Where
 * the command is `env -0`, `parseNulEnvironment` turns that output back into a map to compare. The
 * wrapper deletes the file after reading it, so a run needs a freshly written one.
 */
#include "CorvaneCore/Platform/HostedLaunch.h"

#include "CorvaneCore/ProjectFiles/QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The literal is split before the 9 because a hex escape takes in every hex digit after it:
// joined, `\xa7` and `9` would read as the single escape `\xa79`. The two escaped bytes are the
// UTF-8 form of the section sign.
const QByteArray header =
    "# Written by Corvane for one launch; read once and deleted (architecture.md \xc2\xa7"
    "9.5.1).\n";

TEST(HostedLaunch, EnvironmentFileBytes) {
    struct Case {
        const char* name;
        QMap<QString, QString> environment;
        QStringList unsetting;
        QSet<QString> leaving;
        QByteArray body;
    };
    // Each body is what follows the header. Exports come first in map order, then the unsets,
    // which is why TMUX in the last case is exported and still ends up unset. A single quote
    // inside a value closes the quoting, adds an escaped quote and opens it again, so `it's`
    // becomes `'it'\''s'`; newlines, dollars, backticks and backslashes need no escape. Names that
    // fail the portable check are dropped from the unset list too: of the four given, only GONE
    // yields a line.
    const QList<Case> cases{
        {"empty", {}, {}, {}, ""},
        {"sorted by name, upper case first",
         {{"PATH", "/bin"}, {"alpha", "1"}, {"HOME", "/h"}, {"Zed", "2"}, {"LANG", "C"}},
         {},
         {},
         "export HOME='/h'\nexport LANG='C'\nexport PATH='/bin'\nexport Zed='2'\nexport alpha='1'\n"},
        {"quotes and the rest stand as they are",
         {{"MSG", "it's"}, {"RAW", "a\nb $X `y` \"z\" \\"}},
         {},
         {},
         "export MSG='it'\\''s'\nexport RAW='a\nb $X `y` \"z\" \\'\n"},
        {"names that are not portable leave no trace",
         {{"A-B", "1"},
          {"X.Y", "1"},
          {"1ABC", "1"},
          {"", "1"},
          {QStringLiteral("K\u00e4se"), "1"},
          {"_ok9", "1"}},
         {"A-B", "", "1ABC", "GONE"},
         {},
         "export _ok9='1'\nunset GONE\n"},
        {"left names and a shell's own are not exported",
         {{"TERM", "dumb"},
          {"TMUX", "/s,1,0"},
          {"PWD", "/"},
          {"OLDPWD", "/"},
          {"SHLVL", "3"},
          {"_", "x"},
          {"KEEP", "k"}},
         {},
         HostedLaunch::tmuxOwned(),
         "export KEEP='k'\n"},
        {"an exported name that is also unset ends unset",
         {{"TMUX", "/s,1,0"}},
         HostedLaunch::serverAddress(),
         {},
         "export TMUX='/s,1,0'\nunset TMUX\nunset TMUX_PANE\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostedLaunch::environmentFile(c.environment, c.unsetting, c.leaving), header + c.body)
            << c.name;
    }
}

TEST(HostedLaunch, PortableNames) {
    for (const char* name : {"A", "_", "a_B9", "_1"})
        EXPECT_TRUE(HostedLaunch::isPortableName(name)) << name;
    // The first entry is a null QString, so a missing name must be refused just like a malformed
    // one.
    for (const QString& name : {QString(), QStringLiteral("9A"), QStringLiteral("A-B"), QStringLiteral("A B"),
                                QStringLiteral("A=B"), QStringLiteral("\u00c4")}) {
        EXPECT_FALSE(HostedLaunch::isPortableName(name)) << name.toStdString();
    }
}

TEST(HostedLaunch, RejoinedEntryFromMetadata) {
    using Entry = HostedLaunch::RejoinedEntry;
    struct Case {
        QMap<QString, QString> metadata;
        Entry expected;
    };
    // The flag is false in one case only: a remote control name without a rejoined entry beside
    // it. Both "none" and an empty value give no entry but keep the flag true, and so does
    // metadata with neither key.
    const QList<Case> cases{
        {{{"CORVANE_REJOINED_ENTRY", "none"}, {"CORVANE_REMOTE_CONTROL_NAME", "n"}}, {std::nullopt, true}},
        {{{"CORVANE_REJOINED_ENTRY", ""}}, {std::nullopt, true}},
        {{{"CORVANE_REJOINED_ENTRY", "bridge-7"}}, {QStringLiteral("bridge-7"), true}},
        {{{"CORVANE_REMOTE_CONTROL_NAME", "n"}}, {std::nullopt, false}},
        {{}, {std::nullopt, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostedLaunch::rejoinedEntry(c.metadata), c.expected);
}

TEST(HostedLaunch, WrapperScriptText) {
    // The order in this text matters. The tools have absolute paths because the loop unsets PATH
    // along with all but five names. The file is sourced after that loop, or its own exports would
    // be wiped, and is removed only if sourcing succeeded. `shift 2` then drops the file and the
    // folder, leaving the command for `exec`.
    EXPECT_EQ(HostedLaunch::wrapper(),
              QStringLiteral("for v in $('/usr/bin/env' | '/usr/bin/sed' -n "
                             "'s/^\\([A-Za-z_][A-Za-z0-9_]*\\)=.*/\\1/p'); do case \"$v\" in "
                             "TMUX|TMUX_PANE|TERM|TERM_PROGRAM|TERM_PROGRAM_VERSION) ;; *) unset \"$v\" "
                             "2>/dev/null ;; esac; done; . \"$1\" && '/bin/rm' -f \"$1\"; cd \"$2\" || exit "
                             "125; shift 2; exec \"$@\""));
}

struct WrapperRun {
    int exitCode = -1;
    QByteArray output;
};

// Runs the wrapper under /bin/sh (dash here) as a tmux pane would, with `inherited` as the environment the
// pane got.
WrapperRun runWrapper(const QString& wrapper, const QString& file, const QString& folder,
                      const QStringList& command, const QMap<QString, QString>& inherited) {
    // Filled from `inherited` alone, so variables of the test process don't mix with those a case
    // sets up.
    QProcessEnvironment environment;
    for (auto it = inherited.cbegin(); it != inherited.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    // After `-c` and the script, the first word becomes `$0`, so the file is `$1`, the folder `$2`
    // and the command starts at `$3`, as the wrapper's `shift 2` expects.
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), wrapper, QStringLiteral("corvane-env"), file, folder} +
                      command);
    process.waitForFinished(10000);
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Splitting at NUL instead of at newlines keeps values of several lines whole. The output ends
// with a NUL, which leaves an empty last piece to skip. Only the first equals sign divides:
// `A=b=c` gives the name `A` and the value `b=c`.
QMap<QString, QString> parseNulEnvironment(const QByteArray& output) {
    QMap<QString, QString> result;
    for (const QByteArray& piece : output.split('\0')) {
        if (piece.isEmpty()) continue;
        const qsizetype equals = piece.indexOf('=');
        result.insert(QString::fromUtf8(piece.left(equals)), QString::fromUtf8(piece.mid(equals + 1)));
    }
    return result;
}

TEST(HostedLaunch, WrapperGivesTheProgramExactlyTheFileAndTmuxsOwn) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HostedLaunch::environmentFileName);
    // Each value would come out changed if the shell expanded it or split it while sourcing the
    // file; the newline at the end of LINES would be lost in a command substitution. TERM is here
    // to show that the file does not carry it.
    const QMap<QString, QString> computed{
        {"PATH", "/usr/bin:/bin"},
        {"QUOTES", "it's \"quoted\""},
        {"LINES", "one\ntwo\n"},
        {"DOLLAR", "$HOME ${PATH} $(false)"},
        {"TICKS", "`echo no`"},
        {"BACKSLASH", "a\\nb\\"},
        {"EMPTY", ""},
        {"UNICODE", QStringLiteral("gr\u00fc\u00dfe")},
        {"TERM", "vt100"},
    };
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(HostedLaunch::environmentFile(computed, {}, HostedLaunch::tmuxOwned()));
    // Closing writes out what QFile still buffers; the shell has to find the complete file.
    out.close();
    ASSERT_TRUE(out.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    // STALE must disappear and HOME too, since the computed set has neither. The other four are
    // names the wrapper keeps.
    const QMap<QString, QString> inherited{{"STALE", "from the server"}, {"HOME", "/nowhere"},
                                           {"TERM", "screen"},           {"TMUX", "/tmp/s,1,0"},
                                           {"TMUX_PANE", "%1"},          {"TERM_PROGRAM", "tmux"}};
    const WrapperRun run = runWrapper(HostedLaunch::wrapper(), file, dir.path(),
                                      {QStringLiteral("/usr/bin/env"), QStringLiteral("-0")}, inherited);
    ASSERT_EQ(run.exitCode, 0);
    // TERM goes in as `vt100` and is expected as `screen`: `tmuxOwned` keeps it out of the file
    // and the wrapper leaves the inherited one alone.
    QMap<QString, QString> expected = computed;
    expected.remove(QStringLiteral("TERM"));
    expected.insert(QStringLiteral("TERM"), QStringLiteral("screen"));
    expected.insert(QStringLiteral("TMUX"), QStringLiteral("/tmp/s,1,0"));
    expected.insert(QStringLiteral("TMUX_PANE"), QStringLiteral("%1"));
    expected.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("tmux"));
    QMap<QString, QString> seen = parseNulEnvironment(run.output);
    // The shell's own record of the folders it left and entered.
    seen.remove(QStringLiteral("PWD"));
    seen.remove(QStringLiteral("OLDPWD"));
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(QFile::exists(file)) << "the wrapper deletes the file once read";
}

TEST(HostedLaunch, WrapperEntersTheFolderOrEnds125) {
    QTemporaryDir dir;
    // The space in the name makes the run fail if the wrapper ever uses the folder unquoted.
    const QString folder = dir.filePath(QStringLiteral("work dir"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = dir.filePath(HostedLaunch::environmentFileName);
    const auto writeFile = [&] {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(HostedLaunch::environmentFile({{"PATH", "/usr/bin:/bin"}}, {}, {}));
    };
    writeFile();
    WrapperRun run = runWrapper(HostedLaunch::wrapper(), file, folder, {QStringLiteral("/bin/pwd")}, {});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.trimmed(), QFile::encodeName(folder));

    // The first run deleted the file, so it is written again. Without it, sourcing would fail
    // before the wrapper got to the missing folder.
    writeFile();
    run = runWrapper(HostedLaunch::wrapper(), file, dir.filePath(QStringLiteral("gone")),
                     {QStringLiteral("/bin/pwd")}, {});
    EXPECT_EQ(run.exitCode, 125);
    // The file is gone even though the launch failed, because reading and removing it come before
    // `cd`.
    EXPECT_FALSE(QFile::exists(file));
}

TEST(HostedLaunch, ToolPathWithASingleQuoteStaysOneWord) {
    QTemporaryDir dir;
    const QString tools = dir.filePath(QStringLiteral("it's tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    // Links to the real tools give them paths with both a quote and a space. Badly quoted, such a
    // path would break the script's syntax or fall apart into several words.
    for (const char* tool : {"/usr/bin/env", "/usr/bin/sed", "/bin/rm"}) {
        ASSERT_TRUE(QFile::link(tool, tools + u'/' + QFileInfo(tool).fileName()));
    }
    const QString file = dir.filePath(HostedLaunch::environmentFileName);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(HostedLaunch::environmentFile({{"ONLY", "this"}}, {}, {}));
    out.close();
    const QString wrapper = HostedLaunch::wrapperScript(
        tools + QStringLiteral("/env"), tools + QStringLiteral("/sed"), tools + QStringLiteral("/rm"));
    // `X` is neither in the file nor among the kept names, so its absence shows that the linked
    // `env` and `sed` really ran; the deleted file shows the same for `rm`.
    const WrapperRun run = runWrapper(wrapper, file, dir.path(),
                                      {QStringLiteral("/usr/bin/env"), QStringLiteral("-0")}, {{"X", "1"}});
    ASSERT_EQ(run.exitCode, 0);
    QMap<QString, QString> seen = parseNulEnvironment(run.output);
    seen.remove(QStringLiteral("PWD"));
    seen.remove(QStringLiteral("OLDPWD"));
    EXPECT_EQ(seen, (QMap<QString, QString>{{"ONLY", "this"}}));
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
} // namespace corvane
