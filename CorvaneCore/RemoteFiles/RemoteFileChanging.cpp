/*
 * Builds the shell scripts that create, move or remove an entry on a remote computer, and reads
 * what they print. Each request pairs a script with a reader: the script resolves the path, makes
 * its checks, acts, and prints a word such as created, exists or denied, with a stat line or
 * NUL-ended paths after a success. The reader turns that into a result or throws. The two Landed
 * requests change nothing and look at whether a move or removal has taken effect. The joined
 * pieces of script share shell variables, so their order matters.
 */
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QStringDecoder>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

constexpr qint64 changeOutput = 65536;

// Both parts are already quoted for the shell, so they are joined into script text bare and must
// not be quoted again.
struct ParentAndName {
    QString parent;
    QString name;
};

// The single-quoted folder and last component of a plain path.
ParentAndName parentAndName(const QString& path) {
    const QString trimmed = FilePathText::trimmed(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // The root is the folder both for /a, whose slash is at 0, and for a path without a slash,
    // which gives -1. /srv/docs/a.txt gives '/srv/docs' and 'a.txt'.
    return {singleQuoted(slash <= 0 ? QStringLiteral("/") : trimmed.left(slash)), singleQuoted(trimmed.mid(slash + 1))};
}

QString lastComponent(const QString& path) {
    const QString trimmed = FilePathText::trimmed(path);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

ProjectFileError changeFailure(const QString& text) { return ProjectFileError::failed(text); }

// Reads vq_e, so a command that reports through this must have caught its error output there
// first.
const QString deniedWithMessage =
    QStringLiteral("printf 'denied\\t%s\\n' \"$(printf '%s' \"$vq_e\" | vq_b64)\"");

RemoteFileRequest<FileStat> creating(const QString& path, const QStringList& protectedRoots,
                                     const RemoteFileDialect& dialect, bool folder) {
    checkPlain(path);
    const auto [parent, name] = parentAndName(path);
    QString body = statFunctions(dialect) + statAnswerFunction() + resolveFunction(dialect);
    // The folders still to be made are walked past, and the nearest one there is resolved by "cd -P", in the
    // shell itself: the resolver starts a process for each missing folder. A dangling link on the way, or a
    // folder cd cannot enter, is left to the resolver. The walk keeps names of its own: the resolver sets vq_q
    // and vq_sfx.
    body += QStringLiteral("vq_wq=") + parent + QStringLiteral("; vq_ws=; vq_at=\n");
    // For /srv/a/b/c.txt with just /srv there, the walk starts at /srv/a/b, moves /b and then /a
    // into vq_ws, and stops at /srv with vq_ws=/a/b. After the cd, vq_at is /srv/ and vq_r is
    // /srv/a/b. The -h test stops at a dangling link, which -e alone would take for a missing
    // folder.
    body += QStringLiteral("while [ ! -e \"$vq_wq\" ] && [ ! -h \"$vq_wq\" ]; do\n"
                           "  vq_ws=/${vq_wq##*/}$vq_ws; vq_wq=${vq_wq%/*}; [ -n \"$vq_wq\" ] || vq_wq=/\n"
                           "done\n"
                           "if [ -d \"$vq_wq\" ] && cd -P -- \"$vq_wq\" 2>/dev/null; then\n"
                           "  vq_at=${PWD%/}/; vq_r=${vq_at%/}$vq_ws\n"
                           "else\n"
                           "  vq_resolve \"$vq_wq\" || { printf 'denied\\t\\n'; exit 0; }\n"
                           "  vq_r=${vq_r%/}$vq_ws\n"
                           "fi\n");
    body += QStringLiteral("vq_f=${vq_r%/}/") + name + u'\n';
    // The missing folders in vq_ws were appended as text and never resolved, so a dot component
    // among them could otherwise carry the path past the protected patterns below.
    body += QStringLiteral("case $vq_f in */../*|*/./*) printf 'denied\\t\\n'; exit 0 ;; esac\n");
    body += QStringLiteral("case $vq_f in ") + protectedPatterns(protectedRoots, !dialect.isCaseSensitive) +
            QStringLiteral(") printf 'protected\\n'; exit 0 ;; esac\n");
    body += QStringLiteral("if [ -e \"$vq_f\" ] || [ -h \"$vq_f\" ]; then printf 'exists\\n'; exit 0; fi\n");
    // Below a folder cd entered, the missing folders, outermost first, and a folder asked for are made by one
    // mkdir, where "mkdir -p" and another would take two processes. Should it fail, the two say why.
    body += QStringLiteral("vq_up=; vq_made=\n"
                           "if [ -n \"$vq_at\" ]; then\n"
                           "  set --; vq_m=${vq_at%/}; vq_rest=$vq_ws\n"
                           "  while [ -n \"$vq_rest\" ]; do\n"
                           "    vq_rest=${vq_rest#/}; vq_c=${vq_rest%%/*}; vq_rest=${vq_rest#\"$vq_c\"}\n"
                           "    vq_m=$vq_m/$vq_c; set -- \"$@\" \"$vq_m\"\n"
                           "  done\n");
    // With vq_at=/srv/ and vq_ws=/a/b, the arguments are /srv/a and /srv/a/b, parents first, as a
    // plain mkdir needs. A folder request adds vq_f and is finished when this succeeds. A file
    // request sets just vq_up, meaning the parents are there, and still goes through the block
    // below to make the file.
    body += folder ? QStringLiteral("  mkdir -- \"$@\" \"$vq_f\" 2>/dev/null && vq_made=1\n")
                   : QStringLiteral("  { [ \"$#\" = 0 ] || mkdir -- \"$@\" 2>/dev/null; } && vq_up=1\n");
    body += QStringLiteral("fi\nif [ -z \"$vq_made\" ]; then\n");
    body += QStringLiteral("[ -n \"$vq_up\" ] || vq_e=$(mkdir -p -- \"${vq_f%/*}/\" 2>&1) || { ") + deniedWithMessage +
            QStringLiteral("; exit 0; }\n");
    // Both forms fail on an existing entry instead of taking it over: mkdir because it lacks -p,
    // the redirection because of set -C. This covers an entry that appeared after the earlier
    // existence test. The inner parentheses keep set -C in a subshell.
    body += folder ? QStringLiteral("if ! vq_e=$(mkdir -- \"$vq_f\" 2>&1); then\n")
                   : QStringLiteral("if ! vq_e=$( (set -C; true > \"$vq_f\") 2>&1 ); then\n");
    body += QStringLiteral("  if [ -e \"$vq_f\" ] || [ -h \"$vq_f\" ]; then printf 'exists\\n'; else ") +
            deniedWithMessage + QStringLiteral("; fi\n  exit 0\nfi\nfi\n");
    // Looks at what is really there before claiming success. The set -C option guards regular
    // files, so a redirection to something else, such as a device that turned up meanwhile, can
    // succeed without creating anything.
    body += folder ? QStringLiteral("{ [ -d \"$vq_f\" ] && [ ! -h \"$vq_f\" ]; } || { printf 'exists\\n'; exit 0; }\n")
                   : QStringLiteral("{ [ -f \"$vq_f\" ] && [ ! -h \"$vq_f\" ]; } || { printf 'exists\\n'; exit 0; }\n");
    body += QStringLiteral("printf 'created\\n'\nvq_stat \"$vq_f\"\nprintf 'end\\n'\n");
    // The reader holds its own copy of the dialect because it runs later, when the reference
    // passed in may be gone.
    return {.script = script(body),
            .timeout = std::chrono::seconds(15),
            .outputLimit = changeOutput,
            .stagingFile = std::nullopt,
            .reader = [dialect](const RemoteRunResult& result) { return parseCreate(result, dialect); }};
}

// Prints device and inode number, which move compares to see whether two spellings name one entry.
// Neither form follows a link, so a link is identified as itself and not as its target.
QString idFunction(const RemoteFileDialect& dialect) {
    if (dialect.flavour == RemoteFileDialect::Flavour::bsd)
        return QStringLiteral("vq_id() { stat -f '%d:%i' -- \"$1\" 2>/dev/null; }\n");
    return QStringLiteral("vq_id() { find -P -- \"$1\" -maxdepth 0 -printf '%D:%i' 2>/dev/null; }\n");
}

// The texts of the first `count` pieces after the word line, or nothing when the output does not begin so.
std::optional<QStringList> pathsAfter(QByteArrayView output, QByteArrayView word, qint64 count, const QString& act) {
    const QByteArray line = word.toByteArray() + '\n';
    if (!output.startsWith(line)) return std::nullopt;
    const QList<QByteArray> pieces = nulParts(output.sliced(line.size()));
    // The word line shows that the change was made, so a short answer throws an error saying so;
    // returning nothing would send the caller looking for a failure word.
    if (pieces.size() < count) throw changeFailure(QStringLiteral("the ") + act + QStringLiteral(" was done, but its answer was cut off"));
    QStringList paths;
    for (qint64 i = 0; i < count; ++i) {
        // Stateless decoding makes a UTF-8 sequence cut off at the end count as an error instead
        // of being held back for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = decoder.decode(pieces[i]);
        if (decoder.hasError() || !path.startsWith(u'/'))
            throw changeFailure(QStringLiteral("the ") + act + QStringLiteral(" was done, but its answer is not a path"));
        paths.append(path);
    }
    return paths;
}

} // namespace

RemoteFileRequest<FileStat> createEmpty(const QString& path, const QStringList& protectedRoots,
                                        const RemoteFileDialect& dialect) {
    return creating(path, protectedRoots, dialect, false);
}

RemoteFileRequest<FileStat> createFolder(const QString& path, const QStringList& protectedRoots,
                                         const RemoteFileDialect& dialect) {
    return creating(path, protectedRoots, dialect, true);
}

RemoteFileRequest<FileMove> move(const QString& path, const QString& destination, const QStringList& protectedRoots,
                                 const RemoteFileDialect& dialect) {
    checkPlain(path);
    checkPlain(destination);
    const auto [parent, name] = parentAndName(destination);
    QString body = resolveFunction(dialect) + idFunction(dialect) + entryChecks(path, protectedRoots, dialect);
    // This compares quoted text, so two spellings of one folder take the other branch, where the
    // destination's folder is resolved by itself. That call sets vq_r anew, which is why vq_f has
    // to be complete before it.
    if (parentAndName(path).parent == parent) {
        // A rename in its folder: the folder was resolved for the entry checks; `vq_f` is it and the name.
        body += QStringLiteral("vq_t=${vq_f%/*}/") + name + u'\n';
    } else {
        body += QStringLiteral("vq_resolve ") + parent + QStringLiteral(" || { printf 'denied\\t\\n'; exit 0; }\n");
        body += QStringLiteral("vq_t=${vq_r%/}/") + name + u'\n';
    }
    body += QStringLiteral("case $vq_t in */../*|*/./*) printf 'denied\\t\\n'; exit 0 ;; esac\n");
    body += QStringLiteral("case $vq_t in ") + protectedPatterns(protectedRoots, !dialect.isCaseSensitive) +
            QStringLiteral(") printf 'protected\\n'; exit 0 ;; esac\n");
    // The order decides the answer: a missing source is reported before the destination is looked
    // at, and a move onto the same resolved path counts as done without running mv.
    body += QStringLiteral(
        "if [ ! -e \"$vq_f\" ] && [ ! -h \"$vq_f\" ]; then printf 'none\\n'; exit 0; fi\n"
        "if [ \"$vq_f\" = \"$vq_t\" ]; then printf 'renamed\\n%s\\000%s\\000' \"$vq_f\" \"$vq_t\"; exit 0; fi\n"
        "[ -d \"${vq_t%/*}/\" ] || { printf 'nofolder\\n'; exit 0; }\n");
    body += dialect.isCaseSensitive ? QStringLiteral("vq_u=$vq_t\n")
                                    : QStringLiteral("vq_u=$(printf '%s' \"$vq_t\" | tr '[:upper:]' '[:lower:]')\n");
    body += QStringLiteral("case $vq_u in \"$vq_h\"/*) printf 'inside\\n'; exit 0 ;; esac\nvq_same=\n");
    const QString from = lastComponent(path);
    const QString to = lastComponent(destination);
    // Renaming Readme to README where case does not count finds the destination present, because
    // it is the source itself. Same folder and same device and inode prove that and set vq_same;
    // anything else there is a real conflict.
    if (!dialect.isCaseSensitive && from != to && from.toLower() == to.toLower())
        body += QStringLiteral(
            "if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then\n"
            "  if [ \"${vq_f%/*}\" = \"${vq_t%/*}\" ] && [ \"$(vq_id \"$vq_f\")\" = \"$(vq_id \"$vq_t\")\" ]; then "
            "vq_same=1; else printf 'exists\\n'; exit 0; fi\n"
            "fi\n");
    else
        body += QStringLiteral("if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then printf 'exists\\n'; exit 0; fi\n");
    // A change of case alone needs -f, since -n would refuse the existing name. Otherwise -n
    // protects an entry that appeared after the test, and -T, where there is one, keeps mv from
    // putting the source inside a folder that did. A refused mv -n may still exit with 0, so a
    // source that remains is what shows failure. The status goes into vq_s at once, before the
    // next test replaces it.
    body += QStringLiteral("if [ -n \"$vq_same\" ]; then vq_e=$(mv -f -- \"$vq_f\" \"$vq_t\" 2>&1); else vq_e=$(mv ") +
            (dialect.moveRefusesFolders ? QStringLiteral("-n -T") : QStringLiteral("-n")) +
            QStringLiteral(" -- \"$vq_f\" \"$vq_t\" 2>&1); fi\n"
                           "vq_s=$?\n"
                           "if [ -z \"$vq_same\" ] && { [ -e \"$vq_f\" ] || [ -h \"$vq_f\" ]; }; then\n"
                           "  if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then printf 'exists\\n'; else ") +
            deniedWithMessage +
            QStringLiteral("; fi\n  exit 0\nfi\n[ \"$vq_s\" = 0 ] || { ") + deniedWithMessage +
            QStringLiteral("; exit 0; }\nprintf 'renamed\\n%s\\000%s\\000' \"$vq_f\" \"$vq_t\"\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(300),
            .outputLimit = changeOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) { return parseMove(result); }};
}

// Takes the move as done when the source is gone and the destination is there. Both present, both
// absent or a folder that cannot be resolved gives unknown, which the reader returns as nothing.
// An answer that begins with renamed but lacks its paths still throws, through parseMove.
RemoteFileRequest<std::optional<FileMove>> moveLanded(const QString& path, const QString& destination,
                                                      const RemoteFileDialect& dialect) {
    checkPlain(path);
    checkPlain(destination);
    const auto source = parentAndName(path);
    const auto target = parentAndName(destination);
    const QString body =
        resolveFunction(dialect) + QStringLiteral("vq_resolve ") + source.parent +
        QStringLiteral(" || { printf 'unknown\\n'; exit 0; }\nvq_f=${vq_r%/}/") + source.name +
        QStringLiteral("\nvq_resolve ") + target.parent +
        QStringLiteral(" || { printf 'unknown\\n'; exit 0; }\nvq_t=${vq_r%/}/") + target.name +
        QStringLiteral("\nif [ ! -e \"$vq_f\" ] && [ ! -h \"$vq_f\" ] && { [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; }; then\n"
                       "  printf 'renamed\\n%s\\000%s\\000' \"$vq_f\" \"$vq_t\"\nelse\n  printf 'unknown\\n'\nfi\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(15),
            .outputLimit = changeOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) -> std::optional<FileMove> {
                if (!result.output.startsWith("renamed\n")) return std::nullopt;
                return parseMove(result);
            }};
}

RemoteFileRequest<FileRemoval> remove(const QString& path, const QStringList& protectedRoots,
                                      const RemoteFileDialect& dialect) {
    checkPlain(path);
    // What is left afterwards decides, not the status of rm: if the entry is still there, even
    // partly emptied, the answer is denied with the message from rm. The -h test also catches a
    // dangling link, which -e reports as missing.
    const QString body = resolveFunction(dialect) + entryChecks(path, protectedRoots, dialect) +
                         QStringLiteral("if [ ! -e \"$vq_f\" ] && [ ! -h \"$vq_f\" ]; then printf 'none\\n'; exit 0; fi\n"
                                        "vq_e=$(rm -rf -- \"$vq_f\" 2>&1)\n"
                                        "if [ -e \"$vq_f\" ] || [ -h \"$vq_f\" ]; then ") +
                         deniedWithMessage + QStringLiteral("; exit 0; fi\nprintf 'removed\\n%s\\000' \"$vq_f\"\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(300),
            .outputLimit = changeOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) { return parseRemove(result); }};
}

// Absence is the whole test, so an entry that was never there also reads as removed. A parent that
// cannot be resolved gives unknown.
RemoteFileRequest<std::optional<FileRemoval>> removeLanded(const QString& path, const RemoteFileDialect& dialect) {
    checkPlain(path);
    const auto [parent, name] = parentAndName(path);
    const QString body =
        resolveFunction(dialect) + QStringLiteral("vq_resolve ") + parent +
        QStringLiteral(" || { printf 'unknown\\n'; exit 0; }\nvq_f=${vq_r%/}/") + name +
        QStringLiteral("\nif [ ! -e \"$vq_f\" ] && [ ! -h \"$vq_f\" ]; then printf 'removed\\n%s\\000' \"$vq_f\"; "
                       "else printf 'unknown\\n'; fi\n");
    return {.script = script(body),
            .timeout = std::chrono::seconds(15),
            .outputLimit = changeOutput,
            .stagingFile = std::nullopt,
            .reader = [](const RemoteRunResult& result) -> std::optional<FileRemoval> {
                if (!result.output.startsWith("removed\n")) return std::nullopt;
                return parseRemove(result);
            }};
}

FileStat parseCreate(const RemoteRunResult& result, const RemoteFileDialect& dialect) {
    const QList<QByteArray> lines = completeLines(result.output);
    if (lines.isEmpty()) throw changeFailure(QStringLiteral("the create did not answer"));
    const QByteArray& first = lines.front();
    if (first == "created") {
        std::optional<FileStat> stat;
        if (lines.size() > 1) {
            try {
                stat = statAnswer(QString::fromUtf8(lines[1]), dialect);
            } catch (const ProjectFileError&) {
            }
        }
        // A missing stat line and one that cannot be parsed both end here, and the message says
        // the entry exists so that the create is not taken for one that did nothing.
        if (!stat) throw changeFailure(QStringLiteral("the file was made, but its stat did not come back"));
        return *stat;
    }
    if (first == "exists") throw ProjectFileError::exists();
    if (first == "protected") throw ProjectFileError::protectedPath();
    if (first.startsWith("denied\t")) throw ProjectFileError::denied(deniedWords(first));
    throw changeFailure(QStringLiteral("the create answered something else"));
}

QStringList changedPaths(QByteArrayView output, QByteArrayView word, qint64 count, const QString& act) {
    // Success is tried first and on the raw bytes, because a path may contain a newline and would
    // be torn apart by splitting into lines. Just the failure answers are read as lines.
    if (auto paths = pathsAfter(output, word, count, act)) return *paths;
    const QList<QByteArray> lines = completeLines(output);
    if (lines.isEmpty()) throw changeFailure(QStringLiteral("the ") + act + QStringLiteral(" did not answer"));
    const QString first = QString::fromUtf8(lines.front());
    if (first == u"exists") throw ProjectFileError::exists();
    if (first == u"protected") throw ProjectFileError::protectedPath();
    if (first == u"none") throw changeFailure(QStringLiteral("it is no longer there"));
    if (first == u"nofolder") throw changeFailure(QStringLiteral("the folder it would go into is not there"));
    if (first == u"inside") throw changeFailure(QStringLiteral("a folder can't be moved into itself"));
    if (first == u"denied" || first.startsWith(u"denied\t")) throw ProjectFileError::denied(deniedWords(lines.front()));
    throw changeFailure(QStringLiteral("the ") + act + QStringLiteral(" answered something else"));
}

FileMove parseMove(const RemoteRunResult& result) {
    // The script prints the source first and the destination second, both as resolved there and
    // not as the caller spelled them.
    const QStringList paths = changedPaths(result.output, "renamed", 2, QStringLiteral("move"));
    return FileMove{paths[0], paths[1]};
}

FileRemoval parseRemove(const RemoteRunResult& result) {
    const QStringList paths = changedPaths(result.output, "removed", 1, QStringLiteral("removal"));
    return FileRemoval{FileRemoval::Kind::deleted, paths[0]};
}

} // namespace corvane::RemoteFileScripts
