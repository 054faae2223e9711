#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteFiles/RemoteCopyScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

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

QString copyBase64Lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QString lines;
    lines.reserve(encoded.size() + encoded.size() / 76 + 1);
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        if (at > 0) lines += u'\n';
        lines += QLatin1StringView(encoded.constData() + at, std::min<qsizetype>(76, encoded.size() - at));
    }
    return lines;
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
    QString body = digestFunction(dialect) + opening;
    qint64 base64Characters = 0;
    qint64 sealedBytes = 0;
    for (const RemoteCopyStep& step : steps) {
        if (const auto* folder = std::get_if<RemoteCopyStep::Folder>(&step.value)) {
            body += QStringLiteral("mkdir -- ") + stagedPath(folder->path) + QStringLiteral(" 2>\"$vq_x\" || vq_fail\n");
        } else if (const auto* link = std::get_if<RemoteCopyStep::Link>(&step.value)) {
            body += QStringLiteral("ln -s -- ") + singleQuoted(link->target) + u' ' + stagedPath(link->path) +
                    QStringLiteral(" 2>\"$vq_x\" || vq_fail\n");
        } else if (const auto* bytes = std::get_if<RemoteCopyStep::Bytes>(&step.value)) {
            if (bytes->data.isEmpty()) {
                if (bytes->first)
                    body += QStringLiteral("(set -C; : > ") + stagedPath(bytes->path) + QStringLiteral(") 2>\"$vq_x\" || vq_fail\n");
                continue;
            }
            const QString text = copyBase64Lines(bytes->data);
            base64Characters += text.size() + 1;
            const RemoteScript::HereDocument here = RemoteScript::hereDocument(text, true);
            body += (bytes->first ? QStringLiteral("(set -C; exec base64 ") + decode + QStringLiteral(" > ")
                                  : QStringLiteral("(exec base64 ") + decode + QStringLiteral(" >> ")) +
                    stagedPath(bytes->path) + QStringLiteral(") 2>\"$vq_x\" ") + here.redirection + QStringLiteral(" || vq_fail\n") +
                    here.lines;
        } else if (const auto* seal = std::get_if<RemoteCopyStep::Seal>(&step.value)) {
            sealedBytes += std::max<qint64>(seal->size, 0);
            // Bare in the script: only lower-case hex may stand there.
            const bool hex = std::all_of(seal->digest.cbegin(), seal->digest.cend(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            });
            const QString digest = hex ? seal->digest : QStringLiteral("not-a-digest");
            body += QStringLiteral("vq_digest ") + stagedPath(seal->path) + QStringLiteral(" || vq_h=\n[ \"$vq_h\" = '") + digest +
                    QStringLiteral("' ] || { printf 'corrupt\\n'; exit 0; }\nchmod -- ") + octalMode(seal->mode) + u' ' +
                    stagedPath(seal->path) + QStringLiteral(" 2>\"$vq_x\" || vq_fail\n");
        }
    }
    body += QStringLiteral("rm -f -- \"$vq_x\"\nprintf 'ok\\n'\n");
    const auto timeout = std::chrono::seconds(20 + 2 * (base64Characters / 1048576) + sealedBytes / 52428800);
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
    for (const auto& [path, mode] : folderModes)
        body += QStringLiteral("chmod -- ") + octalMode(mode) + u' ' + stagedPath(path) + QStringLiteral(" 2>\"$vq_x\" || vq_fail\n");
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
