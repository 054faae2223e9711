/*
 * Builds WatchChannelScript objects from sets of parameters and compares the sh text they produce
 * with what is expected: the opening variables, the generated functions and the find and stat
 * commands. linuxParameters and macParameters give a valid starting point, and each test changes
 * just what it is about. The generated script is handed to the shells for a syntax check only and
 * is never run here, so what the commands would print is not tested. Text is compared exactly in
 * many places, so a changed space or a new order in the generator fails a test.
 */
#include "CorvaneCore/Mirror/WatchChannelScript.h"

#include "../Machines/MachinesTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace watchscripttests {

using Kind = RemoteWatchPattern::Kind;
using Parameters = WatchChannelScript::Parameters;
using StatDialect = RemoteConnectReport::StatDialect;

// Made of letters, digits and underscores, the only characters that the constructor accepts in a
// mark.
const QString mark = QStringLiteral("CORVANE_WATCH_0123abcd");

// The find and stat settings are left at their defaults, which the Linux tests take as GNU. The
// default transcript depth puts one folder level between the transcripts folder and a file.
Parameters linuxParameters(QList<RemoteWatchPattern> patterns = {}) {
    Parameters parameters;
    parameters.awk = QStringLiteral("awk");
    parameters.runtimeFolder = QStringLiteral("/run/user/1000/corvane");
    parameters.transcripts = QStringLiteral("/home/u/.claude/projects");
    parameters.patterns = std::move(patterns);
    parameters.procRoot = QStringLiteral("/proc");
    return parameters;
}

Parameters macParameters(QList<RemoteWatchPattern> patterns = {}) {
    // Starts from the Linux values and changes only the process dialect, find and stat, so paths
    // and patterns are the same for both systems.
    Parameters parameters = linuxParameters(std::move(patterns));
    parameters.processes = WatchChannelScript::ProcessDialect::darwin;
    parameters.findIsGNU = false;
    parameters.stat = StatDialect::bsd;
    return parameters;
}

// The lines of the function that begins with the line.
QStringList functionLines(const QString& body, const QString& opening) {
    const QStringList lines = body.split(u'\n');
    // The opening has to equal the whole line. The end is the first line after it that is just
    // "}", so an indented brace inside the function does not cut it short.
    const qsizetype first = lines.indexOf(opening);
    if (first < 0) return {};
    const qsizetype last = lines.indexOf(QStringLiteral("}"), first);
    return lines.mid(first, last - first + 1);
}

// sh reads the whole script without running it.
void expectParses(const RemoteScript& script) {
    // With -n a shell reads commands without carrying them out, so an unclosed quote or an empty
    // function body shows up while a command inside a file name does not run.
    for (const auto& shell : test::posixShells()) {
        const auto run = test::runShell(shell.command, {"-n"}, script.data(), QDir::tempPath(),
                                        test::scriptEnvironment(QDir::tempPath()));
        EXPECT_EQ(run.exitCode, 0) << shell.name << ": " << run.error.toStdString();
    }
}

TEST(WatchChannelScriptTests, refusesWhatTheLoopCannotRunWithTheFirstFailingCheck) {
    using Refusal = WatchChannelScript::Refusal;
    struct Case {
        const char* what;
        // Gets fresh copies of the valid parameters and of the mark, so a refusal can only come
        // from what the case itself changes.
        std::function<void(Parameters&, QString&)> change;
        QString text;
    };
    // The first case breaks two rules at once, and its text shows that the find check comes before
    // the stat check. In the texts about patterns, a folder of "." or "" is left out, so "/r"
    // stands alone, while "x" gives "/r/x". Not-a-number fails the test for a positive tick just
    // as 0 does.
    const Case cases[] = {
        {"Linux without GNU find, its stat unknown", [](Parameters& p, QString&) { p.findIsGNU = false; p.stat = StatDialect::unknown; },
         "on Linux the watch channel needs GNU find"},
        {"an unknown stat", [](Parameters& p, QString&) { p.stat = StatDialect::unknown; },
         "the computer's stat is neither GNU's nor BSD's"},
        {"a tick of 0", [](Parameters& p, QString&) { p.interval = 0; }, "the tick must be a positive number of seconds"},
        {"a tick that is not a number", [](Parameters& p, QString&) { p.interval = std::nan(""); },
         "the tick must be a positive number of seconds"},
        {"a cadence of 0", [](Parameters& p, QString&) { p.fullListingEvery = 0; },
         "the tick must be a positive number of seconds"},
        {"a transcript depth of 0", [](Parameters& p, QString&) { p.transcriptDepth = 0; },
         "a transcript sits one level or more below its folder"},
        {"a small pattern of depth 2",
         [](Parameters& p, QString&) { p.patterns = {{"/r", "sessions", 2, "*.json", Kind::small}}; },
         "/r/sessions: a small pattern is read from its folder alone"},
        {"a name with a slash", [](Parameters& p, QString&) { p.patterns = {{"/r", ".", 1, "a/b", Kind::whole}}; },
         "/r: a pattern needs a depth of 1 or more and a name without /"},
        {"an empty name", [](Parameters& p, QString&) { p.patterns = {{"/r", "", 1, "", Kind::whole}}; },
         "/r: a pattern needs a depth of 1 or more and a name without /"},
        {"a depth of 0", [](Parameters& p, QString&) { p.patterns = {{"/r", "x", 0, "*", Kind::whole}}; },
         "/r/x: a pattern needs a depth of 1 or more and a name without /"},
        {"a relative root", [](Parameters& p, QString&) { p.patterns = {{"r/x", ".", 1, "*.jsonl", Kind::appendOnly}}; },
         "r/x: a pattern needs a depth of 1 or more and a name without /"},
        {"a mark with a dash", [](Parameters&, QString& m) { m = "a-b"; },
         "the start mark can only hold letters, digits and underscores"},
        {"an empty mark", [](Parameters&, QString& m) { m.clear(); },
         "the start mark can only hold letters, digits and underscores"},
    };
    for (const Case& c : cases) {
        Parameters parameters = linuxParameters();
        QString startMark = mark;
        c.change(parameters, startMark);
        try {
            WatchChannelScript(parameters, false, startMark);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Refusal& refusal) {
            EXPECT_EQ(refusal.description(), c.text) << c.what;
        }
    }
    // A Mac without GNU find takes the BSD forms.
    EXPECT_NO_THROW(WatchChannelScript(macParameters(), false, mark));
}

TEST(WatchChannelScriptTests, opensWithTheSeventeenVariablesQuoted) {
    Parameters parameters = linuxParameters();
    // Written out as 0.05 in the script, without an exponent or a rounding to whole seconds.
    parameters.interval = 0.05;
    parameters.fullListingEvery = 5;
    // A single quote cannot stand inside single quotes in sh, so the text is closed, an escaped
    // quote added and the text opened again: 'it'\''s'.
    parameters.runtimeFolder = QStringLiteral("/run/it's");
    parameters.tmux = QStringLiteral("/usr/bin/tmux");
    // Both slashes at the end are taken off, as the script's patterns add their own slash after
    // the folder.
    parameters.codexSessions = QStringLiteral("/x/sessions//");
    parameters.listsSince = 1735512345678;
    // The largest value of an unsigned 64-bit number, which would come out negative if it passed
    // through a signed one.
    parameters.paceSince = 18446744073709551615u;
    const WatchChannelScript script(parameters, true, mark);
    EXPECT_TRUE(script.isOnce);
    EXPECT_EQ(script.script.startMark, mark);
    const QStringList lines = script.script.body.split(u'\n');
    const QStringList expected{"VQ_MARK='CORVANE_WATCH_0123abcd'",
                               "VQ_OS='linux'",
                               "VQ_INTERVAL='0.05'",
                               "VQ_FULL_EVERY='5'",
                               "VQ_ONCE='1'",
                               "VQ_PROC='/proc'",
                               "VQ_LISTS_SINCE='1735512345678'",
                               "VQ_PACE_SINCE='18446744073709551615'",
                               "VQ_AWK='awk'",
                               "VQ_PREFER_MAWK='1'",
                               "VQ_TMUX='/usr/bin/tmux'",
                               "VQ_RUNTIME='/run/it'\\''s'",
                               "VQ_TRANSCRIPTS='/home/u/.claude/projects'",
                               "VQ_CODEX_SESSIONS='/x/sessions'",
                               "VQ_CODEX_LOCKS='/nonexistent/corvane-no-codex'"};
    // The list is compared by position, so the order of the variables is part of the check as
    // well.
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    // Only the opening of this variable is compared, as its value is a whole awk program.
    EXPECT_TRUE(lines.value(15).startsWith(QStringLiteral("VQ_DIFF='")));
    // A path of nothing but slashes keeps one. Taking all of them off would leave an empty path
    // where the root was meant.
    EXPECT_EQ(WatchChannelScript::withoutTrailingSlash(QStringLiteral("//")), QStringLiteral("/"));
    EXPECT_EQ(WatchChannelScript::withoutTrailingSlash(QStringLiteral("/")), QStringLiteral("/"));
    expectParses(script.script);

    const QStringList tail = lines.mid(lines.size() - 8);
    EXPECT_EQ(tail.value(0), QStringLiteral("vq_awk=$VQ_AWK"));
    // mawk buffers its input and output when it works in a pipe, so without "-W interactive"
    // records would wait until a buffer is full and ticks would arrive late.
    EXPECT_EQ(tail.value(5), QStringLiteral("  *mawk*) vq_main | LC_ALL=C VQ_MARK=\"$VQ_MARK\" \"$vq_awk\" -W interactive \"$VQ_DIFF\" ;;"));
    EXPECT_EQ(tail.value(7), QStringLiteral("esac"));
}

TEST(WatchChannelScriptTests, theTranscriptFunctionsCheckEveryFolderLevelForLinks) {
    Parameters parameters = linuxParameters();
    const QString body = WatchChannelScript(parameters, false, mark).script.body;
    // At the default depth the glob has one "*" for the folder between. Cutting the last part off
    // the path gives that folder, which is skipped when it is a link, just as a file that is a
    // link is skipped.
    EXPECT_EQ(functionLines(body, "vq_transcript_glob() {"),
              (QStringList{"vq_transcript_glob() {", "  vq_tf=''", "  for vq_f in \"$VQ_TRANSCRIPTS\"/*/\"$1\".jsonl; do",
                           "    [ -f \"$vq_f\" ] && [ ! -h \"$vq_f\" ] || continue",
                           "    vq_g=$vq_f; vq_g=${vq_g%/*}; [ -h \"$vq_g\" ] && continue; vq_tf=$vq_tf$vq_f$vq_nl",
                           "  done", "}"}));
    // The same checks for a single path, answered by the return value: 1 for a link at either
    // level or for something that is no file, 0 otherwise.
    EXPECT_EQ(functionLines(body, "vq_transcript_holds() {"),
              (QStringList{"vq_transcript_holds() {", "  [ -f \"$1\" ] && [ ! -h \"$1\" ] || return 1",
                           "  vq_g=$1; vq_g=${vq_g%/*}; [ -h \"$vq_g\" ] && return 1; return 0", "}"}));
    parameters.transcriptDepth = 1;
    const QString shallow = WatchChannelScript(parameters, false, mark).script.body;
    // At depth 1 the files lie directly in the transcripts folder. There is no folder between, so
    // the glob loses its "*" and the climbing step disappears, while the check of the file itself
    // is not affected.
    EXPECT_TRUE(shallow.contains("  for vq_f in \"$VQ_TRANSCRIPTS\"/\"$1\".jsonl; do\n"));
    EXPECT_TRUE(shallow.contains("    vq_g=$vq_f; vq_tf=$vq_tf$vq_f$vq_nl\n"));
    EXPECT_TRUE(shallow.contains("  vq_g=$1; return 0\n"));
}

TEST(WatchChannelScriptTests, smallFilesAndRootsComeFromThePatternsInOrder) {
    // Two patterns share one root, and the first is not a small one, so each of the functions
    // below has something to leave out.
    const QList<RemoteWatchPattern> patterns{{"/home/u/.codex", "sessions", 4, "*.jsonl", Kind::appendOnly},
                                             {"/home/u/.codex", ".", 1, "*.json", Kind::small},
                                             {"/home/u/.claude", "sessions", 1, "[0-9]*.json", Kind::small}};
    const QString body = WatchChannelScript(linuxParameters(patterns), false, mark).script.body;
    // Only the small patterns are listed, and "." adds nothing to the path. The name patterns are
    // quoted so that the shell passes them on as they are and does not expand them here.
    EXPECT_EQ(functionLines(body, "vq_small_patterns() {"),
              (QStringList{"vq_small_patterns() {", "  vq_small_in '/home/u/.codex' '*.json'",
                           "  vq_small_in '/home/u/.claude/sessions' '[0-9]*.json'", "  :", "}"}));
    // A root is said once, at the place where it first appears, even when several patterns use it.
    EXPECT_EQ(functionLines(body, "vq_root_patterns() {"),
              (QStringList{"vq_root_patterns() {", "  vq_say_root '/home/u/.codex'", "  vq_say_root '/home/u/.claude'",
                           "  :", "}"}));
    const QString none = WatchChannelScript(linuxParameters(), false, mark).script.body;
    // The ":" does nothing, but sh does not accept a function with an empty body, so it has to be
    // there when no pattern adds a line.
    EXPECT_EQ(functionLines(none, "vq_small_patterns() {"), (QStringList{"vq_small_patterns() {", "  :", "}"}));
    EXPECT_EQ(functionLines(none, "vq_root_patterns() {"), (QStringList{"vq_root_patterns() {", "  :", "}"}));
    EXPECT_EQ(functionLines(none, "vq_full_patterns() {"), (QStringList{"vq_full_patterns() {", "  :", "}"}));
}

TEST(WatchChannelScriptTests, foldersFarEnoughApartShareOneFind) {
    const QList<RemoteWatchPattern> patterns{{"/a", "projects", 2, "*.jsonl", Kind::appendOnly},
                                             {"/a", "sessions", 4, "*.jsonl", Kind::appendOnly}};
    // Only folders that pass vq_dir become arguments, and without any the function returns before
    // find. The shared -maxdepth is 4, the greater of 2 and 4, so each folder's own clause prunes
    // at its own depth: "projects" stops at two levels. A folder that cannot be read or entered
    // gives a "denied" line. A path with a line feed gives "dirbad" in place of a record, which it
    // would otherwise split in two.
    EXPECT_EQ(WatchChannelScript::fullListing(linuxParameters(patterns)),
              "vq_full_patterns() {\n"
              "  set --\n"
              "  vq_dir '/a/projects' && set -- \"$@\" '/a/projects'\n"
              "  vq_dir '/a/sessions' && set -- \"$@\" '/a/sessions'\n"
              "  [ $# -gt 0 ] || return 0\n"
              "  find -H \"$@\" -mindepth 1 -maxdepth 4 \\( "
              "\\( -path '/a/projects/*' \\( \\( -type d -path '/a/projects/*/*' -prune \\) -o \\( -type d \\( ! -readable "
              "-o ! -executable \\) -printf \"$VQ_MARK denied %p\\n\" -prune \\) -o \\( -type f \\( \\( -name '*.jsonl' "
              "-path '/a/projects/*/*' \\) \\) \\( -path \"*$vq_nl*\" -printf \"$VQ_MARK dirbad\\n\" -o -printf '%i %s %T@ %p\\n' \\) \\) \\) \\) -o "
              "\\( -path '/a/sessions/*' \\( \\( -type d -path '/a/sessions/*/*/*/*' -prune \\) -o \\( -type d \\( ! "
              "-readable -o ! -executable \\) -printf \"$VQ_MARK denied %p\\n\" -prune \\) -o \\( -type f \\( \\( -name "
              "'*.jsonl' -path '/a/sessions/*/*/*/*' \\) \\) \\( -path \"*$vq_nl*\" -printf \"$VQ_MARK dirbad\\n\" -o -printf '%i %s %T@ %p\\n' \\) \\) \\) \\)"
              " \\) 2>/dev/null || vq_ok=failed\n"
              "}");
    // The BSD forms, which no computer here has.
    EXPECT_EQ(WatchChannelScript::fullListing(macParameters({patterns.first()})),
              "vq_full_patterns() {\n"
              "  set --\n"
              "  vq_dir '/a/projects' && set -- \"$@\" '/a/projects'\n"
              "  [ $# -gt 0 ] || return 0\n"
              "  find -H \"$@\" -mindepth 1 -maxdepth 2 \\( \\( -path '/a/projects/*' \\( \\( -type d -path "
              "'/a/projects/*/*' -prune -false \\) -o \\( -type f \\( \\( -name '*.jsonl' -path '/a/projects/*/*' \\) \\) "
              "\\) \\) \\) \\) -exec stat -f '%i %z %m %N' {} + 2>/dev/null || vq_ok=failed\n"
              "}");
}

TEST(WatchChannelScriptTests, aFolderWithinAnothersReachGetsAFindOfItsOwn) {
    // The search of "/a" goes two levels down and so passes through "/a/b", which is also a
    // starting folder.
    const QList<RemoteWatchPattern> patterns{{"/a", ".", 2, "*.jsonl", Kind::appendOnly},
                                             {"/a", "b", 1, "*.json", Kind::small}};
    const QString listing = WatchChannelScript::fullListing(linuxParameters(patterns));
    const QStringList lines = listing.split(u'\n');
    // Eight lines: the opening, three for each folder's own block, and the closing brace.
    ASSERT_EQ(lines.size(), 8) << listing.toStdString();
    EXPECT_EQ(lines[1], "  if vq_dir '/a'; then");
    EXPECT_TRUE(lines[2].startsWith("    find -H '/a' -mindepth 1 -maxdepth 2 \\( \\( -path '/a/*' \\( \\( -type d"));
    // With a find for each folder the outer one needs no exclusion, as the two do not share
    // clauses.
    EXPECT_FALSE(lines[2].contains("! -path"));
    EXPECT_EQ(lines[4], "  if vq_dir '/a/b'; then");
    EXPECT_TRUE(lines[5].startsWith("    find -H '/a/b' -mindepth 1 -maxdepth 1 \\( \\( -path '/a/b/*' "));
    EXPECT_TRUE(lines[5].endsWith(" \\) 2>/dev/null || vq_ok=failed"));

    // Deep enough below: one find, the outer clause leaving the inner folder's files to its own.
    const QString shared = WatchChannelScript::fullListing(
        linuxParameters({{"/a", ".", 1, "*.jsonl", Kind::appendOnly}, {"/a", "b/c", 1, "*.jsonl", Kind::appendOnly}}));
    EXPECT_TRUE(shared.contains("\\( -path '/a/*' ! -path '/a/b/c/*' \\( \\( -type d -path '/a/*' -prune"))
        << shared.toStdString();
    // The depth is counted from each starting folder, so 1 is enough for both, though "/a/b/c"
    // lies deeper than "/a".
    EXPECT_TRUE(shared.contains("-maxdepth 1 "));
}

TEST(WatchChannelScriptTests, depthsAreMadeExactOnlyWhereAFolderMixesThem) {
    const QString mixed = WatchChannelScript::fullListing(
        linuxParameters({{"/p", ".", 1, "*.json", Kind::small}, {"/p", ".", 2, "*.jsonl", Kind::appendOnly}}));
    EXPECT_TRUE(mixed.contains("\\( \\( -name '*.json' -path '/p/*' ! -path '/p/*/*' \\) -o "
                               "\\( -name '*.jsonl' -path '/p/*/*' ! -path '/p/*/*/*' \\) \\)"))
        << mixed.toStdString();
    const QString single = WatchChannelScript::fullListing(linuxParameters({{"/p", ".", 2, "*.jsonl", Kind::appendOnly}}));
    // With a single depth, the path pattern rules out what is too high and -maxdepth what is too
    // low, so nothing has to be excluded.
    EXPECT_FALSE(single.contains("! -path"));
}

TEST(WatchChannelScriptTests, globCharactersAreEscapedOnlyWhereFindMatchesAndQuotesAreQuoted) {
    // A backslash goes before each of the characters that find reads as a pattern, the backslash
    // itself included.
    EXPECT_EQ(WatchChannelScript::escapedForFind(QStringLiteral("/a*b?c[d]e\\f")), QStringLiteral("/a\\*b\\?c\\[d\\]e\\\\f"));
    const QList<RemoteWatchPattern> patterns{{"/x*y/[z]", ".", 1, "*.jsonl", Kind::appendOnly},
                                             {"/it's", ".", 1, "*.jsonl", Kind::appendOnly}};
    const QString listing = WatchChannelScript::fullListing(linuxParameters(patterns));
    // Here the path is an argument naming one folder, and the quotes already keep the shell from
    // expanding it. An added backslash would name a different folder.
    EXPECT_TRUE(listing.contains("  vq_dir '/x*y/[z]' && set -- \"$@\" '/x*y/[z]'\n")) << listing.toStdString();
    // The same folder inside -path is a pattern, so its own "*" and brackets are escaped and just
    // the last "*" stays open.
    EXPECT_TRUE(listing.contains("-path '/x\\*y/\\[z\\]/*'"));
    EXPECT_FALSE(listing.contains("-path '/x*y"));
    EXPECT_TRUE(listing.contains("  vq_dir '/it'\\''s' && set -- \"$@\" '/it'\\''s'\n"));
    EXPECT_TRUE(listing.contains("-path '/it'\\''s/*'"));
    // The root itself: its prefix is empty.
    const QString root = WatchChannelScript::fullListing(linuxParameters({{"/", ".", 1, "*.jsonl", Kind::appendOnly}}));
    EXPECT_TRUE(root.contains("\\( -path '/*' \\( \\( -type d -path '/*' -prune"));
}

TEST(WatchChannelScriptTests, theListCommandsFollowTheComputersTools) {
    // Three computers: one with GNU find, one with BSD find and stat, and one with GNU stat but
    // without GNU find.
    Parameters gnu = linuxParameters();
    Parameters bsd = macParameters();
    Parameters gnuStat = macParameters();
    gnuStat.stat = StatDialect::gnu;
    // GNU find prints the values itself, and -maxdepth 0 keeps it to the given paths without going
    // into folders. The stat forms give the same four fields in the same order: inode, size, time
    // and path.
    EXPECT_EQ(WatchChannelScript::listFilesCommand(gnu), "find \"$@\" -maxdepth 0 -printf '%i %s %T@ %p\\n'");
    EXPECT_EQ(WatchChannelScript::listFilesCommand(gnuStat), "stat -c '%i %s %Y %n' \"$@\"");
    EXPECT_EQ(WatchChannelScript::listFilesCommand(bsd), "stat -f '%i %z %m %N' \"$@\"");
    // Only the end is compared, which holds the format: the path comes first, then a tab, then
    // type, inode, size and time with its fraction.
    EXPECT_TRUE(WatchChannelScript::listDirsCommand(gnu).endsWith("-printf '%p\\t%y %i %s %T@\\n'"));
    // BSD's %Sp writes the mode as letters, and the first of them tells the type. %Fm gives the
    // time with a fraction, where %m gives whole seconds.
    EXPECT_TRUE(WatchChannelScript::listDirsCommand(bsd).endsWith("-exec stat -f '%N%t%Sp %i %z %Fm' {} +"));
    EXPECT_TRUE(WatchChannelScript::fullListing(macParameters({{"/a", ".", 1, "*", Kind::whole}}))
                    .contains("-exec stat -f '%i %z %m %N' {} +"));
    Parameters gnuStatListing = gnuStat;
    gnuStatListing.patterns = {{"/a", ".", 1, "*", Kind::whole}};
    EXPECT_TRUE(WatchChannelScript::fullListing(gnuStatListing)
                    .contains("-exec stat -c '%i %s %Y %n' {} +"));

    const QString linuxBody = WatchChannelScript(gnu, false, mark).script.body;
    const QString macBody = WatchChannelScript(bsd, false, mark).script.body;
    EXPECT_FALSE(linuxBody.contains("VQ_STAT_WATCHED"));
    // The function holds the very command that listDirsCommand() returns, so the checks of that
    // command above hold for the script as well.
    EXPECT_EQ(functionLines(macBody, "vq_list_dirs() {").value(1), "  " + WatchChannelScript::listDirsCommand(bsd));
    for (const QString& body : {linuxBody, macBody}) expectParses({mark, body});
}

TEST(WatchChannelScriptTests, everyGeneratedScriptParsesUnderEachShell) {
    // These names hold a quote, a command substitution, a leading dash, spaces and a double quote.
    // Any of them left unquoted could end a string early or change how the rest of the script is
    // read.
    const QList<RemoteWatchPattern> hostile{{"/h/it's $(touch PWNED)", ".", 2, "*.jsonl", Kind::appendOnly},
                                            {"/h/-x", "a b", 1, "[0-9]*.json", Kind::small},
                                            {"/h/-x", "a b/c\"d", 3, "*", Kind::whole}};
    // The last set has no patterns, so the functions made of nothing but ":" are read by each
    // shell too.
    for (const Parameters& parameters : {linuxParameters(hostile), macParameters(hostile), linuxParameters()})
        expectParses(WatchChannelScript(parameters, false, mark).script);
}

} // namespace watchscripttests
} // namespace corvane
