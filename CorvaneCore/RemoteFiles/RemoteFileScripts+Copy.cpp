#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteFiles/RemoteCopyScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

constexpr qint64 copyOutput = 65536;

const QString copyDeniedWithMessage =
    QStringLiteral("printf 'denied\\t%s\\n' \"$(printf '%s' \"$vq_e\" | vq_b64)\"");

struct CopyTarget {
    QString parent;
    QString name;
};

// The target's folder and last part, both as written; the target is already plain.
CopyTarget copyTarget(const QString& target) {
    const qsizetype slash = target.lastIndexOf(u'/');
    return {slash <= 0 ? QStringLiteral("/") : target.left(slash), target.mid(slash + 1)};
}

QString lastPart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

void checkStaging(const QString& staging) {
    checkPlain(staging);
    if (!RemoteStagingFile::isStagingName(lastPart(staging)))
        throw ProjectFileError::failed(QStringLiteral("not a staging folder"));
}

// A path inside the staging folder must name something below it, never the folder itself or beyond.
void checkInside(const QString& path) {
    const auto outside = [] { return ProjectFileError::failed(QStringLiteral("a copy step names a path outside its staging folder")); };
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0))) throw outside();
    for (const QString& part : path.split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..") throw outside();
}

QString stagedPath(const QString& path) { return QStringLiteral("\"$vq_s\"/") + singleQuoted(path); }

QString octalMode(quint16 mode) { return QString::number(mode & 0777, 8); }

QString stagingOpening(const QString& staging) {
    checkStaging(staging);
    return QStringLiteral("vq_s=") + singleQuoted(staging) +
           QStringLiteral("\n{ [ -d \"$vq_s\" ] && [ ! -h \"$vq_s\" ]; } || { printf 'gone\\n'; exit 0; }\n"
                          "vq_x=$vq_s/.corvane-error-") +
           RemoteToken::make(QString()) +
           QStringLiteral("\nvq_fail() { vq_e=$(cat -- \"$vq_x\" 2>/dev/null); rm -f -- \"$vq_x\"; printf 'denied\\t%s\\n' "
                          "\"$(printf '%s' \"$vq_e\" | vq_b64)\"; exit 0; }\n");
}

// The lines that find the target's real path in `vq_t` and refuse what may not be written there.
QString targetChecks(const CopyTarget& target, const QStringList& protectedRoots, const RemoteFileDialect& dialect) {
    return QStringLiteral("vq_resolve ") + singleQuoted(target.parent) +
           QStringLiteral(" || { printf 'nofolder\\n'; exit 0; }\nvq_t=${vq_r%/}/") + singleQuoted(target.name) +
           QStringLiteral("\ncase $vq_t in */../*|*/./*) printf 'denied\\t\\n'; exit 0 ;; esac\ncase $vq_t in ") +
           protectedPatterns(protectedRoots, !dialect.isCaseSensitive) +
           QStringLiteral(") printf 'protected\\n'; exit 0 ;; esac\n[ -d \"${vq_t%/*}/\" ] || { printf 'nofolder\\n'; exit 0; }\n");
}

// Pieces up to this size are written by the shell's own printf: starting a decoder for each small file costs far
// more than the longer text.
constexpr qsizetype printedPiece = 16384;
// The argument bytes one gathered command takes: far below what any system allows.
constexpr qsizetype gatheredArguments = 32768;

// The bytes as a printf format: printable ASCII as it is, everything else, and what the quotes or printf itself
// would read (a quote, "\", "%", a leading "-"), as three-digit octal escapes.
QString printfFormat(const QByteArray& bytes) {
    QByteArray format(bytes.size() * 4, Qt::Uninitialized);
    char* out = format.data();
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\' && c != '%' && (at > 0 || c != '-')) {
            *out++ = char(c);
        } else {
            *out++ = '\\';
            *out++ = char('0' + (c >> 6));
            *out++ = char('0' + ((c >> 3) & 7));
            *out++ = char('0' + (c & 7));
        }
    }
    format.truncate(out - format.constData());
    return QString::fromLatin1(format);
}

// The length of the text as UTF-8, as `QString::toUtf8` writes it (a lone surrogate as "?").
qsizetype copyUtf8Length(QStringView text) {
    qsizetype length = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && QChar::isLowSurrogate(text[at + 1].unicode())) {
            length += 4;
            ++at;
        } else {
            length += QChar::isSurrogate(unit) ? 1 : 3;
        }
    }
    return length;
}

// The digest tool run over many files at once, and how one line of its output gives the digest (from `vq_h`).
struct GatheredDigest {
    QString command;
    QString hex;
};

GatheredDigest gatheredDigest(RemoteFileTools::Digest tool) {
    switch (tool) {
    case RemoteFileTools::Digest::sha256sum: return {QStringLiteral("sha256sum"), QStringLiteral("${vq_h%% *}")};
    case RemoteFileTools::Digest::shasum: return {QStringLiteral("shasum -a 256"), QStringLiteral("${vq_h%% *}")};
    case RemoteFileTools::Digest::openssl: return {QStringLiteral("openssl dgst -sha256"), QStringLiteral("${vq_h##* }")};
    }
    Q_UNREACHABLE();
}

// Digest tools write a name holding a line feed, a carriage return or a backslash escaped or across lines: such
// files are digested one by one, so that every other line of a gathered run is one file's.
bool digestsInALine(const QString& path) {
    return !path.contains(u'\n') && !path.contains(u'\r') && !path.contains(u'\\');
}

using Arguments = QList<std::pair<QString, qsizetype>>;

// The arguments (script text, bytes once expanded) cut into runs of at most `gatheredArguments` bytes: the end
// of each run.
QList<qsizetype> gatheredRuns(const Arguments& arguments) {
    QList<qsizetype> ends;
    qsizetype bytes = 0;
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        if (at > 0 && bytes + arguments[at].second > gatheredArguments) {
            ends.append(at);
            bytes = 0;
        }
        bytes += arguments[at].second + 1;
    }
    if (!arguments.isEmpty()) ends.append(arguments.size());
    return ends;
}

QString joined(const Arguments& arguments, qsizetype from, qsizetype to) {
    QString text;
    for (qsizetype at = from; at < to; ++at) text += u' ' + arguments[at].first;
    return text;
}

// A line of `command` and the arguments for each run of them, ended by `ending`.
void appendGathered(QString& body, const QString& command, const Arguments& arguments, const QString& ending) {
    qsizetype from = 0;
    for (const qsizetype to : gatheredRuns(arguments)) {
        body += command + joined(arguments, from, to) + ending;
        from = to;
    }
}

QString copyText(QByteArrayView bytes, bool* ok = nullptr) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (ok) *ok = !decoder.hasError();
    return text;
}

} // namespace

RemoteFileRequest<QString> copyBegin(const QString& target, const QString& stagingName, bool replacing,
                                     const QStringList& protectedRoots, const RemoteFileDialect& dialect) {
    checkPlain(target);
    if (!RemoteStagingFile::isStagingName(stagingName))
        throw ProjectFileError::failed(QStringLiteral("the copy had no staging name"));
    QString body = resolveFunction(dialect);
    if (replacing) body += entryChecks(target, protectedRoots, dialect);
    body += targetChecks(copyTarget(target), protectedRoots, dialect);
    body += replacing ? QStringLiteral(":") : QStringLiteral("if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then printf 'exists\\n'; exit 0; fi");
    body += QStringLiteral("\nvq_s=${vq_t%/*}/") + stagingName +
            QStringLiteral("\nvq_e=$(mkdir -m 700 -- \"$vq_s\" 2>&1) || { ") + copyDeniedWithMessage +
            QStringLiteral("; exit 0; }\nprintf 'ready\\n%s\\000' \"$vq_s\"\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(20),
            .outputLimit = copyOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) {
                return changedPaths(result.output, "ready", 1, QStringLiteral("copy")).front();
            }};
}

RemoteFileRequest<bool> copyChunk(const QList<RemoteCopyStep>& steps, const QString& staging,
                                            const RemoteFileDialect& dialect) {
    const QString opening = stagingOpening(staging);
    if (!dialect.digest)
        throw ProjectFileError::readOnlyFileSystem(QStringLiteral("sha256sum, shasum or openssl was not found"));
    if (!dialect.base64Decode)
        throw ProjectFileError::readOnlyFileSystem(QStringLiteral("base64 cannot decode there"));
    for (const RemoteCopyStep& step : steps)
        std::visit([](const auto& s) { checkInside(s.path); }, step.value);

    const QString& decode = *dialect.base64Decode;
    const GatheredDigest digest = gatheredDigest(*dialect.digest);
    const qsizetype stagingBytes = copyUtf8Length(staging);
    // The shell refuses to write over anything a first piece names; the error file alone is truncated (">|").
    QString body = digestFunction(dialect) + opening + QStringLiteral("set -C\n");
    // Room for the whole chunk at once: growing a body of megabytes copies it again and again.
    qsizetype room = body.size();
    for (const RemoteCopyStep& step : steps) {
        if (const auto* bytes = std::get_if<RemoteCopyStep::Bytes>(&step.value)) {
            const qsizetype size = bytes->data.size();
            room += size <= printedPiece ? 4 * size : (size + 2) / 3 * 4 + size / 57;
        }
        room += 512;
    }
    body.reserve(room);
    qint64 dataCharacters = 0;
    qint64 sealedBytes = 0;

    // Folders in a row are made by one mkdir; seals wait until a step names their file again or the chunk ends,
    // then are checked by one digest run and given their modes by one chmod for each mode.
    Arguments folders;
    QList<const RemoteCopyStep::Seal*> seals;
    QSet<QString> sealing;
    const auto staged = [&](const QString& path) {
        QString quoted = stagedPath(path);
        const qsizetype bytes = stagingBytes + copyUtf8Length(quoted);
        return std::pair{std::move(quoted), bytes};
    };
    const auto makeFolders = [&] {
        if (folders.isEmpty()) return;
        appendGathered(body, QStringLiteral("mkdir --"), folders, QStringLiteral(" 2>|\"$vq_x\" || vq_fail\n"));
        folders.clear();
    };
    const auto checkSeals = [&] {
        if (seals.isEmpty()) return;
        const auto corrupt = QStringLiteral("' ] || { printf 'corrupt\\n'; exit 0; }\n");
        // Bare in the script: only lower-case hex may stand there.
        const auto expected = [](const QString& digest) {
            const bool hex = !digest.isEmpty() && std::all_of(digest.cbegin(), digest.cend(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            });
            return hex ? digest : QStringLiteral("not-a-digest");
        };
        Arguments inLines;
        QList<const RemoteCopyStep::Seal*> lineSeals;
        for (const RemoteCopyStep::Seal* seal : seals) {
            if (!digestsInALine(seal->path)) {
                body += QStringLiteral("vq_digest ") + stagedPath(seal->path) + QStringLiteral(" || vq_h=\n[ \"$vq_h\" = '") +
                        expected(seal->digest) + corrupt;
                continue;
            }
            QString relative = singleQuoted(QStringLiteral("./") + seal->path);
            const qsizetype bytes = copyUtf8Length(relative);
            inLines.append({std::move(relative), bytes});
            lineSeals.append(seal);
        }
        // Each run prints one line for each of its files, in their order; a run that fails gives no lines, and an
        // empty line never matches.
        qsizetype from = 0;
        for (const qsizetype to : gatheredRuns(inLines)) {
            body += QStringLiteral("vq_o=$(cd -- \"$vq_s\" && exec ") + digest.command + joined(inLines, from, to) +
                    QStringLiteral(" 2>/dev/null)$vq_nl || vq_o=\n");
            for (qsizetype file = from; file < to; ++file)
                body += QStringLiteral("vq_h=${vq_o%%\"$vq_nl\"*}; vq_o=${vq_o#*\"$vq_nl\"}; [ \"") + digest.hex +
                        QStringLiteral("\" = '") + expected(lineSeals[file]->digest) + corrupt;
            from = to;
        }
        // One chmod for each mode, in the order the modes first came.
        QList<quint16> modes;
        for (const RemoteCopyStep::Seal* seal : seals)
            if (!modes.contains(seal->mode & 0777)) modes.append(seal->mode & 0777);
        for (const quint16 mode : modes) {
            Arguments files;
            for (const RemoteCopyStep::Seal* seal : seals)
                if ((seal->mode & 0777) == mode) files.append(staged(seal->path));
            appendGathered(body, QStringLiteral("chmod -- ") + octalMode(mode), files,
                           QStringLiteral(" 2>|\"$vq_x\" || vq_fail\n"));
        }
        seals.clear();
        sealing.clear();
    };

    for (const RemoteCopyStep& step : steps) {
        const QString& path = std::visit([](const auto& s) -> const QString& { return s.path; }, step.value);
        if (sealing.contains(path)) checkSeals();
        if (const auto* folder = std::get_if<RemoteCopyStep::Folder>(&step.value)) {
            folders.append(staged(folder->path));
            continue;
        }
        makeFolders();
        if (const auto* link = std::get_if<RemoteCopyStep::Link>(&step.value)) {
            body += QStringLiteral("ln -s -- ") + singleQuoted(link->target) + u' ' + stagedPath(link->path) +
                    QStringLiteral(" 2>|\"$vq_x\" || vq_fail\n");
        } else if (const auto* bytes = std::get_if<RemoteCopyStep::Bytes>(&step.value)) {
            if (bytes->data.isEmpty() && !bytes->first) continue;
            const QString into = (bytes->first ? QStringLiteral(" > ") : QStringLiteral(" >> ")) + stagedPath(bytes->path);
            if (bytes->data.size() <= printedPiece) {
                // A regular built-in in braces: a refused redirection fails the piece, not the shell.
                const QString format = printfFormat(bytes->data);
                dataCharacters += format.size();
                body += QStringLiteral("{ printf '") + format + u'\'' + into + QStringLiteral("; } 2>|\"$vq_x\" || vq_fail\n");
                continue;
            }
            // The text goes straight into the body, a chunk's megabytes copied once: the here-document of no text
            // gives the tag and the lines after it.
            const RemoteScript::HereDocument here = RemoteScript::hereDocument(QString(), true);
            // The error file first, so that it also takes the shell's refusal of the file.
            body += QStringLiteral("base64 ") + decode + QStringLiteral(" 2>|\"$vq_x\"") + into + u' ' + here.redirection +
                    QStringLiteral(" || vq_fail\n");
            dataCharacters += appendBase64Lines(body, bytes->data.toBase64()) + 1;
            body += here.lines;
        } else if (const auto* seal = std::get_if<RemoteCopyStep::Seal>(&step.value)) {
            sealedBytes += std::max<qint64>(seal->size, 0);
            seals.append(seal);
            sealing.insert(seal->path);
        }
    }
    makeFolders();
    checkSeals();
    body += QStringLiteral("rm -f -- \"$vq_x\"\nprintf 'ok\\n'\n");
    const auto timeout = std::chrono::seconds(20 + 2 * (dataCharacters / 1048576) + sealedBytes / 52428800);
    return {.script = script(body),
            .timeout = timeout,
            .outputLimit = copyOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) {
                parseCopyStep(result.output);
                return true;
            }};
}

RemoteFileRequest<RemoteCopyLanding> copyFinish(const QString& staging, const QString& target, bool replacing,
                                                const QList<std::pair<QString, quint16>>& folderModes,
                                                const QStringList& protectedRoots, const RemoteFileDialect& dialect) {
    checkPlain(target);
    const QString opening = stagingOpening(staging);
    for (const auto& [path, mode] : folderModes) checkInside(path);
    const CopyTarget parts = copyTarget(target);
    const QString entry = stagedPath(parts.name);
    // Where an entry being replaced waits until the copy is in: beside the staged entry, under another name.
    const QString aside = QStringLiteral("\"$vq_s\"/") +
                          (parts.name == u".corvane-old" ? QStringLiteral(".corvane-old-") : QStringLiteral(".corvane-old"));
    const QString mv = dialect.moveRefusesFolders ? QStringLiteral("mv -n -T") : QStringLiteral("mv -n");

    QString body = resolveFunction(dialect);
    if (replacing) body += entryChecks(target, protectedRoots, dialect);
    body += opening;
    // Folders of one mode in a row share a chmod, which takes them in order: deepest first still.
    const qsizetype stagingBytes = copyUtf8Length(staging);
    for (qsizetype from = 0; from < folderModes.size();) {
        const quint16 mode = folderModes[from].second & 0777;
        Arguments folders;
        qsizetype to = from;
        for (; to < folderModes.size() && (folderModes[to].second & 0777) == mode; ++to) {
            QString quoted = stagedPath(folderModes[to].first);
            const qsizetype bytes = stagingBytes + copyUtf8Length(quoted);
            folders.append({std::move(quoted), bytes});
        }
        appendGathered(body, QStringLiteral("chmod -- ") + octalMode(mode), folders,
                       QStringLiteral(" 2>\"$vq_x\" || vq_fail\n"));
        from = to;
    }
    body += QStringLiteral("{ [ -e ") + entry + QStringLiteral(" ] || [ -h ") + entry +
            QStringLiteral(" ]; } || { printf 'gone\\n'; exit 0; }\n");
    body += targetChecks(parts, protectedRoots, dialect);
    body += QStringLiteral("vq_rep=\nif [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then\n  ");
    if (replacing)
        body += QStringLiteral("vq_e=$(") + mv + QStringLiteral(" -- \"$vq_t\" ") + aside +
                QStringLiteral(" 2>&1)\n  if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then ") + copyDeniedWithMessage +
                QStringLiteral("; exit 0; fi\n  vq_rep=replaced");
    else
        body += QStringLiteral("printf 'exists\\n'; exit 0");
    body += QStringLiteral("\nfi\nvq_e=$(") + mv + QStringLiteral(" -- ") + entry + QStringLiteral(" \"$vq_t\" 2>&1)\nif [ -e ") +
            entry + QStringLiteral(" ] || [ -h ") + entry +
            QStringLiteral(" ]; then\n  if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then printf 'exists\\n'; else\n");
    if (replacing)
        body += QStringLiteral("    if [ -n \"$vq_rep\" ]; then ") + mv + QStringLiteral(" -- ") + aside +
                QStringLiteral(" \"$vq_t\" 2>/dev/null; fi\n");
    body += QStringLiteral("    ") + copyDeniedWithMessage +
            QStringLiteral("\n  fi\n  exit 0\nfi\nrm -rf -- \"$vq_s\"\nprintf 'copied\\t%s\\n%s\\000' \"$vq_rep\" \"$vq_t\"\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(300),
            .outputLimit = copyOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) { return parseCopyFinish(result.output); }};
}

RemoteFileRequest<bool> copyStream(const QString& staging, const QString& marker, std::chrono::milliseconds timeout) {
    checkStaging(staging);
    checkInside(marker);
    if (marker.contains(u'/')) throw ProjectFileError::failed(QStringLiteral("the copy's end marker is not a plain name"));
    const QString end = QStringLiteral("\"$vq_s\"/") + singleQuoted(marker);
    // Only tar reads the input: everything else reads the null device, and the script ends the shell, so no byte of
    // the archive is ever read as script. The modes in the archive are the files' own, unmasked.
    const QString body = QStringLiteral("vq_s=") + singleQuoted(staging) +
                         QStringLiteral("\n{ [ -d \"$vq_s\" ] && [ ! -h \"$vq_s\" ]; } || { printf 'gone\\n'; exit 0; }\n"
                                        "command -v tar >/dev/null 2>&1 || { printf 'notar\\n'; exit 0; }\n"
                                        "exec 3<&0 </dev/null\n"
                                        "printf 'send\\n'\n"
                                        "vq_e=$(cd -- \"$vq_s\" && umask 0 && exec tar -x -m -k -o -f - <&3 2>&1) || { ") +
                         copyDeniedWithMessage +
                         QStringLiteral("; exit 0; }\nexec 3<&-\n[ -f ") + end +
                         QStringLiteral(" ] || { printf 'cut\\n'; exit 0; }\nrm -f -- ") + end +
                         QStringLiteral("\nprintf 'ok\\n'\n");
    RemoteScript made = script(body);
    made.readsInput = true;
    return {.script = std::move(made),
            .timeout = timeout,
            .outputLimit = copyOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) { return parseCopyStream(result.output); }};
}

RemoteFileRequest<std::optional<QString>> copyLanded(const QString& staging, const QString& target,
                                                     const RemoteFileDialect& dialect) {
    checkPlain(target);
    const CopyTarget parts = copyTarget(target);
    const QString staged = singleQuoted((staging.endsWith(u'/') ? staging : staging + u'/') + parts.name);
    const QString body = resolveFunction(dialect) + QStringLiteral("vq_resolve ") + singleQuoted(parts.parent) +
                         QStringLiteral(" || { printf 'unknown\\n'; exit 0; }\nvq_t=${vq_r%/}/") + singleQuoted(parts.name) +
                         QStringLiteral("\nif [ ! -e ") + staged + QStringLiteral(" ] && [ ! -h ") + staged +
                         QStringLiteral(" ] && { [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; }; then\n"
                                        "  printf 'copied\\t\\n%s\\000' \"$vq_t\"\nelse\n  printf 'unknown\\n'\nfi\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(15),
            .outputLimit = copyOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) -> std::optional<QString> {
                if (!result.output.startsWith("copied\t")) return std::nullopt;
                return parseCopyFinish(result.output).path;
            }};
}

RemoteFileRequest<bool> copyAbandon(const QString& staging) {
    checkStaging(staging);
    const QString quoted = singleQuoted(staging);
    const QString body = QStringLiteral("rm -rf -- ") + quoted + QStringLiteral(" 2>/dev/null\nif [ -e ") + quoted +
                         QStringLiteral(" ] || [ -h ") + quoted +
                         QStringLiteral(" ]; then printf 'kept\\n'; else printf 'removed\\n'; fi\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(300),
            .outputLimit = 4096,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) { return result.output.startsWith("removed\n"); }};
}

qint64 sentBytes(const RemoteScript& script) {
    // The framing of no body holds the line feed it adds after a body that lacks one.
    const qint64 framing = RemoteScript{script.startMark, QString()}.data().size();
    return framing + copyUtf8Length(script.body) - (script.body.endsWith(u'\n') ? 1 : 0);
}

void parseCopyStep(QByteArrayView output) {
    const QList<QByteArray> lines = completeLines(output);
    if (lines.isEmpty()) throw ProjectFileError::failed(QStringLiteral("the copy did not answer"));
    const QString first = copyText(lines.front());
    if (first == u"ok") return;
    if (first == u"corrupt") throw ProjectFileError::corrupt();
    if (first == u"gone")
        throw ProjectFileError::failed(QStringLiteral("the copy’s folder there was removed while it was being written"));
    if (first == u"denied" || first.startsWith(u"denied\t")) throw ProjectFileError::denied(deniedWords(lines.front()));
    throw ProjectFileError::failed(QStringLiteral("the copy answered something else"));
}

bool parseCopyStream(QByteArrayView output) {
    if (output.startsWith("send\n")) {
        output = output.sliced(5);
    } else {
        const QList<QByteArray> lines = completeLines(output);
        if (!lines.isEmpty() && lines.front() == "notar") return false;
    }
    const QList<QByteArray> lines = completeLines(output);
    if (!lines.isEmpty() && lines.front() == "cut")
        throw ProjectFileError::failed(QStringLiteral("the copy was cut off before all of it arrived"));
    parseCopyStep(output);
    return true;
}

RemoteCopyLanding parseCopyFinish(QByteArrayView output) {
    if (output.startsWith("copied\t")) {
        const qsizetype feed = output.indexOf('\n');
        if (feed < 0) throw ProjectFileError::failed(QStringLiteral("the copy was done, but its answer was cut off"));
        const bool replaced = copyText(output.sliced(7, feed - 7)) == u"replaced";
        const QList<QByteArray> parts = nulParts(output.sliced(feed + 1));
        bool ok = false;
        const QString path = parts.isEmpty() ? QString() : copyText(parts.front(), &ok);
        if (!ok || !path.startsWith(u'/'))
            throw ProjectFileError::failed(QStringLiteral("the copy was done, but its answer is not a path"));
        return {path, replaced};
    }
    const QList<QByteArray> lines = completeLines(output);
    if (!lines.isEmpty() && lines.front() == "gone")
        throw ProjectFileError::failed(QStringLiteral("the copy’s folder there was removed before it could be put in place"));
    changedPaths(output, "copied", 1, QStringLiteral("copy"));
    throw ProjectFileError::failed(QStringLiteral("the copy answered something else"));
}

} // namespace corvane::RemoteFileScripts
