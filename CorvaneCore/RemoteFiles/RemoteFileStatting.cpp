/*
 * Builds the shell scripts that stat, peek at and resolve paths on another computer, and reads the
 * answers back into FileStat, FilePeek and path values. Each builder checks its paths, joins the
 * shell functions for the GNU or BSD tools with the calls, and returns a request whose reader is
 * the matching parse function. A stat answer is lines closed by "end", which tells a cut output
 * from a whole one; a resolved path is closed by a zero byte instead. The record layout in the
 * shell text and the word counts in statRecord must change together.
 */
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QStringDecoder>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

// vq_st answers by its status: 0 with vq_rec set, 1 when nothing is there, 2 with the tool's words
// in vq_err. Errors are merged into vq_raw by 2>&1, because the case tells absence from refusal by
// the wording. A link that find cannot follow is still an entry, so it is looked at again with -P
// and recorded as not writable. The record has eleven words, the last being the link's target in
// base64, or - for none.
const QString gnuStatFunctions = QStringLiteral(
    "vq_st() {\n"
    "  vq_raw=$(find -L -- \"$1\" -maxdepth 0 \\( -writable -printf w -o -printf - \\) -printf ' %y %Y %i %s %T@ %m %n %U %G' 2>&1)\n"
    "  case $vq_raw in\n"
    "    [w-]' '*) ;;\n"
    "    *': No such file or directory'|*': Not a directory'|*': Too many levels of symbolic links')\n"
    "      if [ ! -h \"$1\" ]; then\n"
    "        case $vq_raw in *': Too many levels of symbolic links') vq_err=$vq_raw; return 2 ;; esac\n"
    "        return 1\n"
    "      fi\n"
    "      vq_raw=$(find -P -- \"$1\" -maxdepth 0 -printf '- l L %i %s %T@ %m %n %U %G' 2>/dev/null)\n"
    "      case $vq_raw in '- '*) ;; *) return 1 ;; esac ;;\n"
    "    *) vq_err=${vq_raw:-it could not be looked at}; return 2 ;;\n"
    "  esac\n"
    "  vq_lk=-\n"
    "  if [ -h \"$1\" ]; then vq_lk=$(readlink -- \"$1\" 2>/dev/null | vq_b64); [ -n \"$vq_lk\" ] || vq_lk=-; fi\n"
    "  vq_rec=\"$vq_raw $vq_lk\"\n"
    "}\n"
    "vq_post() { find -L -- \"$1\" \"$2\" -maxdepth 0 \\( -writable -printf w -o -printf - \\) -printf ' %y %Y %i %s %T@ %m %n %U %G\\n' 2>/dev/null; }\n"
    "vq_attrs() { find -- \"$1\" -maxdepth 0 -printf '%m %G %n %U' 2>/dev/null; }\n");

// Same functions and statuses as the GNU text, but the record has ten words: the full octal mode
// behind an o stands for both type words. That o also tells a record from an error message. The
// stat format has no writable test, so [ -w ] adds the flag afterwards. vq_attrs must keep the GNU
// order: mode, group, link count, owner.
const QString bsdStatFunctions = QStringLiteral(
    "vq_st() {\n"
    "  vq_raw=$(stat -L -f 'o%p %i %z %Fm %Lp %l %u %g' -- \"$1\" 2>&1)\n"
    "  case $vq_raw in\n"
    "    o*) ;;\n"
    "    *': No such file or directory'|*': Not a directory'|*': Too many levels of symbolic links')\n"
    "      if [ ! -h \"$1\" ]; then\n"
    "        case $vq_raw in *': Too many levels of symbolic links') vq_err=$vq_raw; return 2 ;; esac\n"
    "        return 1\n"
    "      fi\n"
    "      vq_raw=$(stat -f 'o%p %i %z %Fm %Lp %l %u %g' -- \"$1\" 2>/dev/null)\n"
    "      case $vq_raw in o*) ;; *) return 1 ;; esac ;;\n"
    "    *) vq_err=${vq_raw:-it could not be looked at}; return 2 ;;\n"
    "  esac\n"
    "  if [ -w \"$1\" ]; then vq_raw=\"w $vq_raw\"; else vq_raw=\"- $vq_raw\"; fi\n"
    "  vq_lk=-\n"
    "  if [ -h \"$1\" ]; then vq_lk=$(readlink -- \"$1\" 2>/dev/null | vq_b64); [ -n \"$vq_lk\" ] || vq_lk=-; fi\n"
    "  vq_rec=\"$vq_raw $vq_lk\"\n"
    "}\n"
    "vq_post() {\n"
    "  vq_pa=$(stat -L -f 'o%p %i %z %Fm %Lp %l %u %g' -- \"$1\" 2>/dev/null)\n"
    "  if vq_pb=$(stat -L -f 'o%p %i %z %Fm %Lp %l %u %g' -- \"$2\" 2>/dev/null); then\n"
    "    if [ -w \"$2\" ]; then vq_pb=\"w $vq_pb\"; else vq_pb=\"- $vq_pb\"; fi\n"
    "    printf '%s %s\\n%s\\n' - \"$vq_pa\" \"$vq_pb\"\n"
    "  else\n"
    "    printf '%s %s\\n' - \"$vq_pa\"\n"
    "  fi\n"
    "}\n"
    "vq_attrs() { stat -f '%Lp %g %l %u' -- \"$1\" 2>/dev/null; }\n");

// The error words pass through vq_b64 because a message could span lines, and the readers take one
// line as the answer.
const QString statAnswerFunctionText = QStringLiteral(
    "vq_stat() {\n"
    "  vq_st \"$1\"\n"
    "  case $? in 0) printf 'stat\\t%s\\n' \"$vq_rec\" ;; 2) printf 'denied\\t%s\\n' \"$(printf '%s' \"$vq_err\" | vq_b64)\" ;; *) printf 'none\\n' ;; esac\n"
    "}\n");

// Stats of many paths from one find (GNU) or one stat (BSD) run over all of them. Its record lines become the
// positional parameters, each beginning with its path and the batch's token; a path whose line is missing (absent,
// refused, or an entry that changed meanwhile) is asked again alone through vq_stat, which words its answer
// exactly. A path holding a line feed would span lines, so it is always asked alone.
bool batchable(const QString& path) { return !path.contains(u'\n'); }

// The caller must write its vq_take calls in the order of paths, since only the first remaining
// record is compared. With /a, /b and /c and no /b there, the records are those of /a and /c: /b
// does not match the head and is asked alone, then /c still finds its record. The key goes bare
// into shell text and into a format, so it must hold no blank, quote, backslash or percent sign.
QString batchStatLines(const QStringList& paths, const QString& key, const RemoteFileDialect& dialect) {
    QString quoted;
    for (const QString& path : paths)
        if (batchable(path)) quoted += u' ' + singleQuoted(path);
    // A find without paths would look at the current folder. vq_take then stays undefined, and
    // stats calls it only for batchable paths.
    if (quoted.isEmpty()) return {};
    const bool gnu = dialect.flavour == RemoteFileDialect::Flavour::gnu;
    QString lines = QStringLiteral("vq_key=") + key + u'\n';
    if (gnu)
        lines += QStringLiteral("vq_out=$(find -L --") + quoted +
                 QStringLiteral(" -maxdepth 0 -printf '%p") + key +
                 QStringLiteral("' \\( -writable -printf w -o -printf - \\) -printf ' %y %Y %i %s %T@ %m %n %U %G\\n' "
                                "2>/dev/null)\n");
    else
        lines += QStringLiteral("vq_out=$(stat -L -f '%N") + key + QStringLiteral("o%p %i %z %Fm %Lp %l %u %g' --") +
                 quoted + QStringLiteral(" 2>/dev/null)\n");
    // Splitting at vq_nl alone, with globbing off, keeps a path with blanks or a * in one record.
    // The quotes in the case pattern make path and key match as plain text, and the key behind the
    // path keeps /a from matching the record of /ab.
    lines += QStringLiteral("set -f; IFS=$vq_nl; set -- $vq_out; unset IFS; set +f\n"
                            "vq_take() {\n"
                            "  case $2 in \"$1$vq_key\"*) ;; *) return 1 ;; esac\n"
                            "  vq_raw=${2#\"$1$vq_key\"}\n");
    // find has already written the flag into its record; the BSD record begins with the o word and
    // gets the flag here.
    if (!gnu)
        lines += QStringLiteral("  if [ -w \"$1\" ]; then vq_raw=\"w $vq_raw\"; else vq_raw=\"- $vq_raw\"; fi\n");
    lines += QStringLiteral("  vq_lk=-\n"
                            "  if [ -h \"$1\" ]; then vq_lk=$(readlink -- \"$1\" 2>/dev/null | vq_b64); "
                            "[ -n \"$vq_lk\" ] || vq_lk=-; fi\n"
                            "  printf 'stat\\t%s %s\\n' \"$vq_raw\" \"$vq_lk\"\n"
                            "}\n");
    return lines;
}

// The path ends with a zero byte, the one byte it cannot hold; a line feed may be part of a name.
QString resolveLine(const QString& path) {
    return QStringLiteral("if vq_resolve ") + singleQuoted(path) +
           QStringLiteral("; then printf 'resolved\\n%s\\000' \"$vq_r\"; else printf 'unresolved\\n'; fi");
}

void checkEach(const QStringList& paths) {
    for (const QString& path : paths) checkAbsolute(path);
}

ProjectFileError statFailure(const char* text) { return ProjectFileError::failed(QString::fromLatin1(text)); }

// Refuses bytes that are not UTF-8 instead of replacing them, since a path with replacement
// characters would name another entry. Stateless makes a sequence cut at the end an error too.
// hasError must be asked after the decode into text.
std::optional<QString> absoluteText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || !text.startsWith(u'/')) return std::nullopt;
    return text;
}

// One "resolved" or "unresolved" answer at the head of `rest`, which it then leaves after it.
std::optional<std::optional<QString>> takeResolved(QByteArrayView& rest) {
    // The outer optional says whether an answer was there, the inner one whether it named a path.
    // In "resolved", line feed, "/srv/x", zero byte, "end", the first nine bytes go, the zero byte
    // is then found at 6, and rest is left at "end".
    if (rest.startsWith("resolved\n")) {
        rest = rest.sliced(9);
        const qsizetype end = rest.indexOf('\0');
        if (end < 0) throw statFailure("the resolved path was cut off");
        const auto path = absoluteText(rest.first(end).toByteArray());
        if (!path) throw statFailure("the resolved path is not text");
        rest = rest.sliced(end + 1);
        return std::optional<QString>(*path);
    }
    if (rest.startsWith("unresolved\n")) {
        rest = rest.sliced(11);
        return std::optional<QString>();
    }
    return std::nullopt;
}

// The list returned is never empty, which the callers' first() relies on. If only "end" came,
// first() is that word and statAnswer refuses it.
QStringList answerLines(const RemoteRunResult& result) {
    QStringList lines;
    for (const QByteArray& line : completeLines(result.output)) lines.append(QString::fromUtf8(line));
    if (lines.isEmpty() || lines.last() != u"end") throw statFailure("the stat stopped part way");
    return lines;
}

} // namespace

QString statFunctions(const RemoteFileDialect& dialect) {
    return dialect.flavour == RemoteFileDialect::Flavour::gnu ? gnuStatFunctions : bsdStatFunctions;
}

QString statAnswerFunction() { return statAnswerFunctionText; }

// Expects the eight words of the BSD format and gives nothing if one of them does not read. A
// first word of o40755 masks to 0040000, a folder. The uid and groups are those of the account
// whose write access is worked out below.
std::optional<FileStat> bsdStat(const QStringList& words, std::optional<quint32> uid, const QSet<quint32>& groups) {
    if (words.size() < 8 || !words[0].startsWith(u'o')) return std::nullopt;
    const auto bytes = [&](int i) { return words[i].toLatin1(); };
    const auto full = integer<quint32>(bytes(0).sliced(1), 8);
    const auto inode = integer<quint64>(bytes(1));
    const auto size = integer<qint64>(bytes(2));
    const auto modified = fileTime(bytes(3));
    const auto mode = integer<quint16>(bytes(4), 8);
    const auto links = integer<qint64>(bytes(5));
    const auto owner = integer<quint32>(bytes(6));
    const auto group = integer<quint32>(bytes(7));
    if (!full || !inode || !size || !modified || !mode || !links || !owner || !group) return std::nullopt;
    FileStat stat;
    switch (*full & 0170000) {
    case 0100000: stat.kind = FileStat::Kind::regular; break;
    case 0040000: stat.kind = FileStat::Kind::folder; break;
    // vq_st follows links first, so a mode that still says link stands for one whose target could
    // not be reached.
    case 0120000: stat.kind = FileStat::Kind::missing; break;
    default: stat.kind = FileStat::Kind::other;
    }
    // An empty target, not an absent one, marks a link whose target these words do not give;
    // statRecord puts its own decoded value in place.
    if ((*full & 0170000) == 0120000) stat.symlinkTarget = QString();
    stat.inode = *inode;
    stat.size = *size;
    stat.modified = *modified;
    stat.mode = quint16(*mode & 07777);
    stat.linkCount = *links;
    stat.uid = *owner;
    stat.gid = *group;
    // Only the first class that fits counts: with mode 0464 the owner gets false although the
    // group may write. Uid 0 gets true whatever the bits say. Without a uid the answer is false,
    // and statRecord sets it from the script's flag.
    if (!uid) stat.isWritable = false;
    else if (*uid == 0) stat.isWritable = true;
    else if (*uid == *owner) stat.isWritable = (*mode & 0200) != 0;
    else if (groups.contains(*group)) stat.isWritable = (*mode & 0020) != 0;
    else stat.isWritable = (*mode & 0002) != 0;
    return stat;
}

std::optional<FileStat> statRecord(const QString& record, const RemoteFileDialect& dialect) {
    const QStringList words = record.split(u' ');
    std::optional<QString> link;
    if (!words.isEmpty() && words.last() != u"-") {
        const auto decoded =
            QByteArray::fromBase64Encoding(words.last().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The two encodings are equal only for pure ASCII, so a word with any other character is
        // refused.
        if (!decoded || words.last().toLatin1() != words.last().toUtf8()) return std::nullopt;
        QByteArray target = *decoded;
        // readlink ends its output with a line feed that is encoded along: L3Nydgo= decodes to
        // /srv and a line feed. One is cut, so a line feed of the target's own stays.
        if (target.endsWith('\n')) target.chop(1);
        link = QString::fromUtf8(target);
    }
    if (dialect.flavour == RemoteFileDialect::Flavour::bsd) {
        // The flag, eight stat words and the link make ten. split keeps empty words, so a doubled
        // blank changes the count and the record is refused.
        if (words.size() != 10) return std::nullopt;
        auto stat = bsdStat(words.mid(1, 8), std::nullopt, {});
        if (!stat) return std::nullopt;
        stat->symlinkTarget = link;
        stat->isWritable = words[0] == u"w";
        return stat;
    }
    if (words.size() != 11) return std::nullopt;
    return gnuStat(words.mid(0, 10), link);
}

// An empty result means only that nothing is there. A record that does not read falls through to
// the last throw, so it cannot pass for absence.
std::optional<FileStat> statAnswer(const QString& line, const RemoteFileDialect& dialect) {
    if (line == u"none") return std::nullopt;
    if (line == u"denied") throw ProjectFileError::denied(QStringLiteral("Permission denied"));
    if (line.startsWith(u"denied\t")) throw ProjectFileError::denied(deniedWords(line.toUtf8()));
    if (line.startsWith(u"stat\t"))
        if (auto stat = statRecord(line.sliced(5), dialect)) return stat;
    throw statFailure("the stat did not read");
}

RemoteFileRequest<std::optional<FileStat>> stat(const QString& path, const RemoteFileDialect& dialect) {
    checkAbsolute(path);
    return {.script = script(statFunctions(dialect) + statAnswerFunctionText + QStringLiteral("vq_stat ") +
                             singleQuoted(path) + QStringLiteral("\nprintf 'end\\n'")),
            .timeout = std::chrono::seconds(15),
            .outputLimit = 65536,
            .stagingFile = std::nullopt,
            .reader = [dialect](const RemoteRunResult& result) { return parseStat(result, dialect); }};
}

RemoteFileRequest<std::optional<FilePeek>> peek(const QString& path, const RemoteFileDialect& dialect) {
    checkAbsolute(path);
    // -f and -r follow links, so a link to a readable file gives its bytes too. Redirection keeps
    // the file's name from being read as an option. # is outside the base64 alphabet and so can
    // close the encoded lines; 8000 bytes become 10668 characters, well under the limit.
    const QString body = statFunctions(dialect) + statAnswerFunctionText + QStringLiteral("vq_p=") +
                         singleQuoted(path) +
                         QStringLiteral("\nvq_stat \"$vq_p\"\n"
                                        "if [ -f \"$vq_p\" ] && [ -r \"$vq_p\" ]; then\n"
                                        "  printf 'head\\n'\n"
                                        "  head -c 8000 < \"$vq_p\" 2>/dev/null | base64\n"
                                        "  printf '#\\n'\n"
                                        "fi\n"
                                        "printf 'end\\n'");
    return {.script = script(body),
            .timeout = std::chrono::seconds(15),
            .outputLimit = 131072,
            .stagingFile = std::nullopt,
            .reader = [dialect](const RemoteRunResult& result) { return parsePeek(result, dialect); }};
}

// No "end" is printed here: the zero byte behind the path shows that it came whole.
RemoteFileRequest<QString> resolve(const QString& path, const RemoteFileDialect& dialect) {
    checkAbsolute(path);
    return {.script = script(resolveFunction(dialect) + resolveLine(path)),
            .timeout = std::chrono::seconds(15),
            .outputLimit = 65536,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) { return parseResolve(result); }};
}

RemoteFileRequest<QList<StatResult>> stats(const QStringList& paths, const RemoteFileDialect& dialect) {
    checkEach(paths);
    // The marks end in _0, _1 and so on and the batch's key in _K, so neither can be taken for the
    // other.
    const QString token = RemoteToken::make(QStringLiteral("CORVANE_STAT_"));
    QStringList marks;
    QString body = statFunctions(dialect) + statAnswerFunctionText;
    if (!paths.isEmpty()) body += batchStatLines(paths, token + QStringLiteral("_K"), dialect);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        marks.append(token + u'_' + QString::number(i));
        const QString quoted = singleQuoted(paths[i]);
        // Every path gets a mark, one answer and an "end" of its own, so parseStats can read each
        // section alone. shift drops a record only once it has been used.
        body += QStringLiteral("printf '%s\\n' '") + marks.last() + QStringLiteral("'\n") +
                (batchable(paths[i]) ? QStringLiteral("if vq_take ") + quoted +
                                           QStringLiteral(" \"$1\"; then shift; else vq_stat ") + quoted +
                                           QStringLiteral("; fi")
                                     : QStringLiteral("vq_stat ") + quoted) +
                QStringLiteral("\nprintf 'end\\n'\n");
    }
    // Both limits grow with the count: 250 paths get 40 seconds and 4161536 bytes. Whole-number
    // division adds nothing below ten paths.
    const qint64 n = paths.size();
    return {.script = script(body),
            .timeout = std::chrono::seconds(15 + n / 10),
            .outputLimit = n * 16384 + 65536,
            .stagingFile = std::nullopt,
            .reader = [marks, dialect](const RemoteRunResult& result) { return parseStats(result, marks, dialect); }};
}

RemoteFileRequest<QList<std::optional<QString>>> resolveAll(const QStringList& paths, const RemoteFileDialect& dialect) {
    checkEach(paths);
    QString body = resolveFunction(dialect);
    for (const QString& path : paths) body += resolveLine(path) + u'\n';
    // One "end" closes the whole list. The answers carry no marks and are told apart by their
    // order alone.
    body += QStringLiteral("printf 'end\\n'\n");
    const qint64 n = paths.size();
    return {.script = script(body),
            .timeout = std::chrono::seconds(15),
            .outputLimit = n == 0 ? 65536 : n * 65536,
            .stagingFile = std::nullopt,
            .reader = [n](const RemoteRunResult& result) { return parseResolveAll(result, n); }};
}

std::optional<FileStat> parseStat(const RemoteRunResult& result, const RemoteFileDialect& dialect) {
    return statAnswer(answerLines(result).first(), dialect);
}

std::optional<FilePeek> parsePeek(const RemoteRunResult& result, const RemoteFileDialect& dialect) {
    const QStringList lines = answerLines(result);
    const auto stat = statAnswer(lines.first(), dialect);
    if (!stat) return std::nullopt;
    FilePeek peek{.stat = *stat, .head = {}};
    // The stat's line, then a readable file's first bytes from "head" to "#", then "end". A line anywhere else is
    // not the script's: read past, it could be a stray "end" that makes a cut answer look whole.
    if (lines.size() > 2) {
        if (lines[1] != u"head") throw statFailure("the file's first bytes did not read");
        const qsizetype end = lines.size() - 2;
        if (end < 2 || lines[end] != u"#") throw statFailure("the file's first bytes were cut off");
        QByteArray text;
        for (qsizetype i = 2; i < end; ++i) text += lines[i].toLatin1();
        // Decoding aborts on a byte outside the alphabet, so white space within the lines has to
        // go first.
        text = text.simplified().replace(' ', QByteArray());
        const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw statFailure("the file's first bytes did not read");
        // The script looked at the path again after the stat and may have met another entry, so
        // bytes are kept only where the stat said regular.
        if (stat->kind == FileStat::Kind::regular) peek.head = *decoded;
    }
    return peek;
}

// Gives one result for each mark, in the same order; a ProjectFileError becomes that path's result
// and leaves the others standing.
QList<StatResult> parseStats(const RemoteRunResult& result, const QStringList& marks,
                             const RemoteFileDialect& dialect) {
    const QByteArray& output = result.output;
    // Where each mark's line starts and ends; none once one is missing.
    QList<std::optional<std::pair<qsizetype, qsizetype>>> places;
    qsizetype from = 0;
    for (const QString& mark : marks) {
        // The line feed is part of the search, or the mark ending in _1 would also fit the start
        // of _10.
        const QByteArray line = mark.toLatin1() + '\n';
        const qsizetype at = output.indexOf(line, from);
        if (at < 0) {
            from = output.size();
            places.append(std::nullopt);
            continue;
        }
        places.append(std::pair{at, at + line.size()});
        from = at + line.size();
    }
    QList<StatResult> results;
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (!places[i]) {
            results.append(statFailure("the stat stopped part way"));
            continue;
        }
        qsizetype end = output.size();
        for (qsizetype j = i + 1; j < places.size(); ++j)
            if (places[j]) {
                end = places[j]->first;
                break;
            }
        RemoteRunResult part = result;
        // If the output breaks off within the second of three sections, the first result stands,
        // the second fails in answerLines for want of "end", and the third has no mark.
        part.output = output.sliced(places[i]->second, end - places[i]->second);
        try {
            results.append(parseStat(part, dialect));
        } catch (const ProjectFileError& error) {
            results.append(error);
        }
    }
    return results;
}

QString parseResolve(const RemoteRunResult& result) {
    QByteArrayView rest(result.output);
    const auto answer = takeResolved(rest);
    if (!answer) throw statFailure("the computer did not say where the path leads");
    if (!*answer) throw statFailure("the path could not be resolved");
    return **answer;
}

QList<std::optional<QString>> parseResolveAll(const RemoteRunResult& result, qint64 count) {
    QByteArrayView rest(result.output);
    QList<std::optional<QString>> paths;
    while (paths.size() < count) {
        const auto answer = takeResolved(rest);
        if (!answer) throw statFailure("the computer did not say where the paths lead");
        paths.append(*answer);
    }
    // Checked even after count answers were read; with a count of 0 it is the only check.
    if (!rest.startsWith("end\n")) throw statFailure("the resolve stopped part way");
    return paths;
}

} // namespace corvane::RemoteFileScripts
