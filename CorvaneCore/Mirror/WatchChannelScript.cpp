/*
 * Builds the shell text of one watch loop from a computer's facts. The constructor checks the
 * parameters first and throws before it generates anything. It then writes variable assignments,
 * generated shell functions and the fixed body read from Qt resources, and last a tail that pipes
 * vq_main through the awk reducer. The find and stat commands differ by findIsGNU and stat, but
 * the line layout has to stay the same: file lists give inode, size, time, path, and folder lists
 * give path, a tab, type, inode, size, time.
 */
#include "CorvaneCore/Mirror/WatchChannelScript.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include <QFile>
#include <QHashFunctions>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// Stands in for a Codex folder that was not given, so the loop's variables still hold a path
// instead of an empty text.
const QString& absentCodexFolder() {
    // A folder that cannot exist, so that every look at the Codex folders finds nothing.
    static const QString folder = QStringLiteral("/nonexistent/corvane-no-codex");
    return folder;
}

QString scriptQuoted(const QString& text) { return RemoteQuoting::singleQuoted(text); }

// There is no error for callers to handle: qFatal ends the process when the resource cannot be
// opened.
QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("the watch loop resource %s is missing", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// Compares against ASCII ranges on purpose, since QChar's own letter test would let accented and
// other non-ASCII letters through. "run_7" passes; "run-7" and an empty mark fail.
bool isMarkText(const QString& mark) {
    if (mark.isEmpty()) return false;
    return std::all_of(mark.cbegin(), mark.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

QString repeated(const QString& text, int times) { return times > 0 ? text.repeated(times) : QString(); }

// The first check that fails decides which Refusal is thrown. The generators further down rely on
// these rules and do not test them again.
void checkParameters(const WatchChannelScript::Parameters& parameters, const QString& startMark) {
    using Refusal = WatchChannelScript::Refusal;
    if (parameters.processes == WatchChannelScript::ProcessDialect::linux && !parameters.findIsGNU)
        throw Refusal::linuxNeedsGNUFind();
    if (parameters.stat == RemoteConnectReport::StatDialect::unknown) throw Refusal::unknownStat();
    // Written so that a tick that is not a number fails too.
    if (!(parameters.interval > 0) || parameters.fullListingEvery <= 0) throw Refusal::interval();
    if (parameters.transcriptDepth < 1)
        throw Refusal::pattern(QStringLiteral("a transcript sits one level or more below its folder"));
    // find's -name sees the last part of a path alone, so a name with a slash could never match.
    // Depth 1 means directly inside the pattern's folder.
    for (const RemoteWatchPattern& pattern : parameters.patterns) {
        if (pattern.depth < 1 || pattern.name.isEmpty() || pattern.name.contains(u'/') ||
            !pattern.root.startsWith(u'/'))
            throw Refusal::pattern(pattern.directory() +
                                   QStringLiteral(": a pattern needs a depth of 1 or more and a name without /"));
        if (pattern.kind == RemoteWatchPattern::Kind::small && pattern.depth != 1)
            throw Refusal::pattern(pattern.directory() + QStringLiteral(": a small pattern is read from its folder alone"));
    }
    // The reducer puts the mark inside an awk pattern.
    if (!isMarkText(startMark)) throw Refusal::mark();
}

// Its text replaces VQ_STAT_WATCHED in the fixed body and works on the paths in "$@". Both forms
// follow a symbolic link given as an argument and print the time with a fraction. The type
// differs: GNU find gives one letter such as "d", BSD stat a mode text such as "drwxr-xr-x".
QString statWatchedCommand(const WatchChannelScript::Parameters& parameters) {
    return parameters.findIsGNU ? QStringLiteral("find -H \"$@\" -maxdepth 0 -printf '%p\\t%y %i %s %T@\\n'")
                                : QStringLiteral("stat -L -f '%N%t%Sp %i %z %Fm' \"$@\"");
}

// The patterns that share one directory, so that a single find clause can serve them together.
struct ListingGroup {
    QString directory;
    // Ancestors are found by comparing whole path components, so /a/b is not taken for a parent of
    // /a/bc.
    QStringList pieces;
    QString prefix;
    // The largest depth among the tests: how far below the directory find has to go.
    int depth = 0;
    QList<std::pair<int, QString>> tests;
    // Positions in the group list of the groups whose directories lie below this one.
    QList<qsizetype> nested;
};

} // namespace

// An empty folder and "." give the same text, which lets fullListing put such patterns into one
// group.
QString RemoteWatchPattern::directory() const {
    return folder.isEmpty() || folder == u'.' ? root : root + u'/' + folder;
}

size_t qHash(const RemoteWatchPattern& pattern, size_t seed) noexcept {
    return qHashMulti(seed, pattern.root, pattern.folder, pattern.depth, pattern.name, int(pattern.kind));
}

// m_what is built from description(), which reads m_kind and m_text, so it has to stay declared
// after both. Keeping the bytes in the object lets what() return a pointer that lives as long as
// the exception.
WatchChannelScript::Refusal::Refusal(Kind kind, QString text)
    : m_kind(kind), m_text(std::move(text)), m_what(description().toUtf8()) {}

QString WatchChannelScript::Refusal::description() const {
    switch (m_kind) {
    case Kind::pattern: return m_text;
    case Kind::linuxNeedsGNUFind: return QStringLiteral("on Linux the watch channel needs GNU find");
    case Kind::unknownStat: return QStringLiteral("the computer's stat is neither GNU's nor BSD's");
    case Kind::interval: return QStringLiteral("the tick must be a positive number of seconds");
    case Kind::mark: return QStringLiteral("the start mark can only hold letters, digits and underscores");
    }
    return {};
}

QString WatchChannelScript::functions() { return resourceText(QStringLiteral(":/corvane/watch/watch-loop.sh")); }
QString WatchChannelScript::reducer() { return resourceText(QStringLiteral(":/corvane/watch/watch-reducer.awk")); }
QString WatchChannelScript::agentScanner() {
    return resourceText(QStringLiteral(":/corvane/watch/watch-agents.awk"));
}

// A lone "/" is kept, because cutting it would leave an empty path: "/a//" becomes "/a" and "/"
// stays "/".
QString WatchChannelScript::withoutTrailingSlash(const QString& text) {
    QString result = text;
    while (result.size() > 1 && result.endsWith(u'/')) result.chop(1);
    return result;
}

QString WatchChannelScript::escapedForFind(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // The backslash goes in ahead of the character it protects: "a[1]" becomes "a\[1\]".
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\') result += u'\\';
        result += c;
    }
    return result;
}

// GNU find is preferred whatever stat is, as it gives the time with a fraction; both stat forms
// give whole seconds.
QString WatchChannelScript::listFilesCommand(const Parameters& parameters) {
    if (parameters.findIsGNU) return QStringLiteral("find \"$@\" -maxdepth 0 -printf '%i %s %T@ %p\\n'");
    if (parameters.stat == RemoteConnectReport::StatDialect::gnu) return QStringLiteral("stat -c '%i %s %Y %n' \"$@\"");
    return QStringLiteral("stat -f '%i %z %m %N' \"$@\"");
}

// A tab, line feed or carriage return in a name would break the one-line-per-entry layout. Such an
// entry is caught by the first branch, which prints a "dirbad" control line in its place, and the
// -o keeps it from the normal output.
QString WatchChannelScript::listDirsCommand(const Parameters& parameters) {
    if (parameters.findIsGNU)
        return QStringLiteral("find -H \"$@\" -mindepth 1 -maxdepth 1 -ignore_readdir_race \\( \\( -name \"*$vq_tab*\" "
                              "-o -name \"*$vq_nl*\" -o -name \"*$vq_cr*\" \\) -printf \"$VQ_MARK dirbad\\n\" \\) -o "
                              "-printf '%p\\t%y %i %s %T@\\n'");
    return QStringLiteral("find -H \"$@\" -mindepth 1 -maxdepth 1 \\( \\( -name \"*$vq_tab*\" -o -name \"*$vq_nl*\" -o "
                          "-name \"*$vq_cr*\" \\) -exec printf '%s\\n' \"$VQ_MARK dirbad\" \\; \\) -o -exec stat -f "
                          "'%N%t%Sp %i %z %Fm' {} +");
}

// Writes the shell function vq_full_patterns. Patterns are grouped by directory, then either one
// find walks all the directories or each gets its own, depending on whether one group's reach runs
// into another's directory.
QString WatchChannelScript::fullListing(const Parameters& parameters) {
    QList<ListingGroup> groups;
    for (const RemoteWatchPattern& pattern : parameters.patterns) {
        const QString directory = pattern.directory();
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const ListingGroup& g) { return g.directory == directory; });
        if (group == groups.end()) {
            ListingGroup made;
            made.directory = directory;
            made.pieces = directory.split(u'/', Qt::SkipEmptyParts);
            const QString trimmed = withoutTrailingSlash(directory);
            made.prefix = trimmed == u'/' ? QString() : escapedForFind(trimmed);
            groups.append(made);
            // Taken anew from the list, since append may move the elements and leave the earlier
            // iterator invalid.
            group = groups.end() - 1;
        }
        group->depth = std::max(group->depth, pattern.depth);
        group->tests.append({pattern.depth, pattern.name});
    }

    // One find is enough unless an inner directory lies within an outer group's depth. With /a at
    // depth 1 and /a/b, the distance 1 is not below 1, so they share; with /a at depth 3, 1 is
    // below 3 and each group gets its own find.
    bool shared = true;
    for (qsizetype a = 0; a < groups.size(); ++a) {
        for (qsizetype b = 0; b < groups.size(); ++b) {
            const ListingGroup& outer = groups[a];
            const ListingGroup& inner = groups[b];
            if (a == b || outer.pieces.size() >= inner.pieces.size()) continue;
            if (inner.pieces.mid(0, outer.pieces.size()) != outer.pieces) continue;
            groups[a].nested.append(b);
            // Within the outer group's reach its find would list the inner group's files by the outer's tests.
            if (inner.pieces.size() - outer.pieces.size() < outer.depth) shared = false;
        }
    }

    // Without GNU's -printf the matched files are handed to stat in batches, and this suffix
    // applies to whatever the whole find expression lets through.
    QString statSuffix;
    if (!parameters.findIsGNU)
        statSuffix = QStringLiteral(" -exec ") +
                     (parameters.stat == RemoteConnectReport::StatDialect::gnu
                          ? QStringLiteral("stat -c '%i %s %Y %n'")
                          : QStringLiteral("stat -f '%i %z %m %N'")) +
                     QStringLiteral(" {} +");

    const QString level = QStringLiteral("/*");
    // Builds the parenthesised find expression for one group. It captures shared, so it must run
    // after the nesting loop has settled that value.
    auto clause = [&](const ListingGroup& group) {
        const QString& p = group.prefix;
        QSet<int> depths;
        for (const auto& test : group.tests) depths.insert(test.first);
        QStringList names;
        for (const auto& [depth, name] : group.tests) {
            QStringList test{QStringLiteral("\\("), QStringLiteral("-name"), scriptQuoted(name), QStringLiteral("-path"),
                             scriptQuoted(p + repeated(level, depth))};
            // -path's "*" also matches "/": this makes the depth exact where the group's limit does not.
            if (depths.size() > 1)
                test << QStringLiteral("! -path") << scriptQuoted(p + repeated(level, depth + 1));
            test << QStringLiteral("\\)");
            names.append(test.join(u' '));
        }
        QStringList pieces{QStringLiteral("\\( -path"), scriptQuoted(p + level)};
        if (shared)
            for (const qsizetype nested : group.nested)
                pieces << QStringLiteral("! -path") << scriptQuoted(groups[nested].prefix + level);
        // Directories at the group's own depth are pruned, because files below them are too deep
        // for its tests. The shared find needs this, as its -maxdepth is that of the deepest
        // group.
        const QString atDepth = scriptQuoted(p + repeated(level, group.depth));
        // With GNU find an unreadable directory gets a "denied" line and is pruned before find
        // tries to open it. In the other form the stat suffix follows the whole expression, so
        // -false after -prune keeps pruned directories from reaching stat.
        if (parameters.findIsGNU)
            pieces << QStringLiteral("\\( \\( -type d -path") << atDepth
                   << QStringLiteral("-prune \\) -o \\( -type d \\( ! -readable -o ! -executable \\) -printf "
                                     "\"$VQ_MARK denied %p\\n\" -prune \\) -o \\( -type f \\(")
                   << names.join(QStringLiteral(" -o "))
                   // A line feed in a path would cut its line in two, the first piece a path that does not exist.
                   << QStringLiteral("\\) \\( -path \"*$vq_nl*\" -printf \"$VQ_MARK dirbad\\n\" -o -printf '%i %s %T@ "
                                     "%p\\n' \\) \\) \\) \\)");
        else
            pieces << QStringLiteral("\\( \\( -type d -path") << atDepth
                   << QStringLiteral("-prune -false \\) -o \\( -type f \\(") << names.join(QStringLiteral(" -o "))
                   << QStringLiteral("\\) \\) \\) \\)");
        return pieces.join(u' ');
    };

    // find's own messages are dropped; a non-zero exit status is kept by setting vq_ok to failed.
    const QString ending = statSuffix + QStringLiteral(" 2>/dev/null || vq_ok=failed");
    QStringList lines{QStringLiteral("vq_full_patterns() {")};
    if (groups.isEmpty()) {
        // A shell function needs at least one command in its body, and ":" does nothing.
        lines << QStringLiteral("  :");
    } else if (shared) {
        lines << QStringLiteral("  set --");
        int deepest = 0;
        QStringList clauses;
        for (const ListingGroup& group : groups) {
            // The directory joins find's arguments only when vq_dir succeeds. A single arg call
            // fills both places in one pass, so a "%1" inside the directory itself is left alone.
            lines << QStringLiteral("  vq_dir %1 && set -- \"$@\" %1").arg(scriptQuoted(group.directory));
            deepest = std::max(deepest, group.depth);
            clauses << clause(group);
        }
        // With no directory left, GNU find would fall back to walking the current folder.
        lines << QStringLiteral("  [ $# -gt 0 ] || return 0");
        lines << QStringLiteral("  find -H \"$@\" -mindepth 1 -maxdepth ") + QString::number(deepest) +
                     QStringLiteral(" \\( ") + clauses.join(QStringLiteral(" -o ")) + QStringLiteral(" \\)") + ending;
    } else {
        for (const ListingGroup& group : groups) {
            const QString directory = scriptQuoted(group.directory);
            lines << QStringLiteral("  if vq_dir ") + directory + QStringLiteral("; then");
            lines << QStringLiteral("    find -H ") + directory + QStringLiteral(" -mindepth 1 -maxdepth ") +
                         QString::number(group.depth) + QStringLiteral(" \\( ") + clause(group) +
                         QStringLiteral(" \\)") + ending;
            lines << QStringLiteral("  fi");
        }
    }
    lines << QStringLiteral("}");
    return lines.join(u'\n');
}

// Throws from checkParameters before any text is built. The order of the text matters: assignments
// and generated functions come first, then the body, then the tail that starts the loop.
WatchChannelScript::WatchChannelScript(const Parameters& parameters, bool once, const QString& startMark)
    : isOnce(once) {
    checkParameters(parameters, startMark);
    auto decimal = [](auto value) { return QString::number(value); };
    // An absent tmux or transcripts becomes an empty value, while absent Codex folders become a
    // path. The "%g" format writes 2.0 as "2" and 0.5 as "0.5".
    const std::pair<const char*, QString> variables[] = {
        {"VQ_MARK", startMark},
        {"VQ_OS", parameters.processes == ProcessDialect::linux ? QStringLiteral("linux") : QStringLiteral("darwin")},
        {"VQ_INTERVAL", QString::asprintf("%g", parameters.interval)},
        {"VQ_FULL_EVERY", decimal(parameters.fullListingEvery)},
        {"VQ_ONCE", once ? QStringLiteral("1") : QStringLiteral("0")},
        {"VQ_PROC", parameters.procRoot},
        {"VQ_LISTS_SINCE", decimal(parameters.listsSince)},
        {"VQ_PACE_SINCE", decimal(parameters.paceSince)},
        {"VQ_AWK", parameters.awk},
        {"VQ_PREFER_MAWK", parameters.prefersMawk ? QStringLiteral("1") : QStringLiteral("0")},
        {"VQ_TMUX", parameters.tmux.value_or(QString())},
        {"VQ_RUNTIME", parameters.runtimeFolder},
        {"VQ_TRANSCRIPTS", parameters.transcripts.value_or(QString())},
        {"VQ_CODEX_SESSIONS",
         parameters.codexSessions ? withoutTrailingSlash(*parameters.codexSessions) : absentCodexFolder()},
        {"VQ_CODEX_LOCKS", parameters.codexLocks ? withoutTrailingSlash(*parameters.codexLocks) : absentCodexFolder()},
        {"VQ_DIFF", reducer()},
        {"VQ_AGENTS", agentScanner()},
    };
    // These are plain assignments without export, which is why the tail passes VQ_MARK to awk
    // explicitly.
    QStringList lines;
    for (const auto& [name, value] : variables) lines << QString::fromLatin1(name) + u'=' + scriptQuoted(value);

    // Holds a call for each small pattern. The closing ":" keeps the function valid when there are
    // none.
    lines << QStringLiteral("vq_small_patterns() {");
    for (const RemoteWatchPattern& pattern : parameters.patterns)
        if (pattern.kind == RemoteWatchPattern::Kind::small)
            lines << QStringLiteral("  vq_small_in ") + scriptQuoted(pattern.directory()) + u' ' +
                         scriptQuoted(pattern.name);
    lines << QStringLiteral("  :") << QStringLiteral("}");

    lines << QStringLiteral("vq_root_patterns() {");
    // Serves only to skip repeats; the lines follow the order of the patterns, which keeps the
    // text the same for the same parameters.
    QSet<QString> roots;
    for (const RemoteWatchPattern& pattern : parameters.patterns)
        if (!roots.contains(pattern.root)) {
            roots.insert(pattern.root);
            lines << QStringLiteral("  vq_say_root ") + scriptQuoted(pattern.root);
        }
    lines << QStringLiteral("  :") << QStringLiteral("}");

    lines << fullListing(parameters);

    const int below = parameters.transcriptDepth - 1;
    lines << QStringLiteral("vq_transcript_glob() {") << QStringLiteral("  vq_tf=''")
          << QStringLiteral("  for vq_f in \"$VQ_TRANSCRIPTS\"") + repeated(QStringLiteral("/*"), below) +
                 QStringLiteral("/\"$1\".jsonl; do")
          << QStringLiteral("    [ -f \"$vq_f\" ] && [ ! -h \"$vq_f\" ] || continue")
          << QStringLiteral("    vq_g=$vq_f; ") +
                 repeated(QStringLiteral("vq_g=${vq_g%/*}; [ -h \"$vq_g\" ] && continue; "), below) +
                 QStringLiteral("vq_tf=$vq_tf$vq_f$vq_nl")
          << QStringLiteral("  done") << QStringLiteral("}");

    // Puts one known path through the same file and symbolic link tests, without running the glob
    // again.
    lines << QStringLiteral("vq_transcript_holds() {")
          << QStringLiteral("  [ -f \"$1\" ] && [ ! -h \"$1\" ] || return 1")
          << QStringLiteral("  vq_g=$1; ") +
                 repeated(QStringLiteral("vq_g=${vq_g%/*}; [ -h \"$vq_g\" ] && return 1; "), below) +
                 QStringLiteral("return 0")
          << QStringLiteral("}");

    lines << QStringLiteral("vq_list_files() {") << QStringLiteral("  ") + listFilesCommand(parameters)
          << QStringLiteral("}");
    lines << QStringLiteral("vq_list_dirs() {") << QStringLiteral("  ") + listDirsCommand(parameters)
          << QStringLiteral("}");

    QString body = functions();
    // The join below adds a line feed of its own.
    if (body.endsWith(u'\n')) body.chop(1);
    // Spliced in rather than wrapped in a function, which would cost one more process every tick.
    body.replace(QStringLiteral("VQ_STAT_WATCHED"), statWatchedCommand(parameters));
    lines << body;

    // Has to follow the body, whose vq_bounded and vq_main it calls. Status 137 is 128 + 9, a
    // process ended by SIGKILL, and is taken as no answer. The version text decides the call: mawk
    // gets -W interactive, since it otherwise buffers its input and would hold back the loop's
    // lines.
    lines << QStringLiteral("vq_awk=$VQ_AWK")
          << QStringLiteral("if [ \"$VQ_PREFER_MAWK\" = 1 ]; then vq_m=$(command -v mawk 2>/dev/null) && [ -x "
                            "\"$vq_m\" ] && vq_awk=$vq_m; fi")
          // An awk that stopped answering since the connect is not given the loop's stream.
          << QStringLiteral("vq_awkv=$(vq_bounded 5 \"$vq_awk\" -W version 2>&1)")
          << QStringLiteral("if [ $? = 137 ]; then printf '%s did not answer within 5 s\\n' \"$vq_awk\" >&2; exit 1; fi")
          << QStringLiteral("case $vq_awkv in")
          // The stream is bytes: in a UTF-8 locale gawk's patterns match nothing in a name that is not UTF-8.
          << QStringLiteral("  *mawk*) vq_main | LC_ALL=C VQ_MARK=\"$VQ_MARK\" \"$vq_awk\" -W interactive \"$VQ_DIFF\" ;;")
          << QStringLiteral("  *) vq_main | LC_ALL=C VQ_MARK=\"$VQ_MARK\" \"$vq_awk\" \"$VQ_DIFF\" ;;")
          << QStringLiteral("esac");

    // The mark given here is the one in VQ_MARK, so the loop's control lines and the script's
    // start mark agree.
    script = RemoteScript{startMark, lines.join(u'\n')};
}

// Covers the same two members that operator== compares, so equal scripts have equal hashes.
size_t qHash(const WatchChannelScript& script, size_t seed) noexcept {
    return qHashMulti(seed, script.script, script.isOnce);
}

} // namespace corvane
