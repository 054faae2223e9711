#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>
#include <future>
#include <system_error>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Contents from this size on have their digests taken on threads of their own while the base64 is written: each
// pass over megabytes takes tens of milliseconds.
constexpr qsizetype digestsAsideFrom = 1 << 20;

std::future<QString> digestOf(const QByteArray& bytes) {
    if (bytes.size() >= digestsAsideFrom) {
        try {
            return std::async(std::launch::async, [bytes] { return sha256Hex(bytes); });
        } catch (const std::system_error&) {
            // No thread to be had: taken in turn, then.
        }
    }
    return std::async(std::launch::deferred, [bytes] { return sha256Hex(bytes); });
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

const QString gnuCopyAttributes = QStringLiteral(
    "  if ! cp --attributes-only --preserve=all --no-preserve=timestamps -- \"$vq_t\" \"$vq_s\" 2>/dev/null; then\n");

const QString darwinFallback = QStringLiteral(R"vq(  chmod -- "$vq_m" "$vq_s" 2>/dev/null; chgrp -- "$vq_g" "$vq_s" 2>/dev/null
  vq_lt=$(ls -ld@eq -- "$vq_t" 2>/dev/null)
  vq_ls=$(ls -ld@eq -- "$vq_s" 2>/dev/null)
  case $vq_lt in *"$vq_nl "[0-9]*) vq_acl=yes ;; esac
  vq_rest=$vq_lt
  while [ "${vq_rest#*"$vq_nl"}" != "$vq_rest" ]; do
    vq_rest=${vq_rest#*"$vq_nl"}
    vq_line=${vq_rest%%"$vq_nl"*}
    case $vq_line in
      "$vq_tab"*) case "$vq_nl$vq_ls$vq_nl" in *"$vq_nl$vq_line$vq_nl"*) ;; *) vq_lost="$vq_lost attributes"; break ;; esac ;;
    esac
  done
)vq");

const QString otherFallback = QStringLiteral(R"vq(  chmod -- "$vq_m" "$vq_s" 2>/dev/null; chgrp -- "$vq_g" "$vq_s" 2>/dev/null
  vq_lt=$(ls -ldq -- "$vq_t" 2>/dev/null)
  case ${vq_lt%% *} in ??????????+*) vq_acl=yes ;; esac
)vq");

QString attributeBlock(const RemoteFileDialect& dialect) {
    const QString& fallback =
        std::holds_alternative<RemoteConnectReport::Darwin>(dialect.system) ? darwinFallback : otherFallback;
    if (dialect.copiesAttributes) return gnuCopyAttributes + fallback + QStringLiteral("  fi\n");
    return fallback;
}

bool isDecimal(const QString& text) {
    return RemoteFileScripts::integer<qint64>(text.toLatin1()).has_value() && text.toLatin1() == text.toUtf8();
}

} // namespace

QString digestFunction(const RemoteFileDialect& dialect) {
    switch (dialect.digest.value_or(RemoteFileTools::Digest::sha256sum)) {
    case RemoteFileTools::Digest::sha256sum:
        return QStringLiteral(
            "vq_digest() { vq_h=$(sha256sum < \"$1\" 2>/dev/null) || return 1; vq_h=${vq_h%% *}; }\n");
    case RemoteFileTools::Digest::shasum:
        return QStringLiteral(
            "vq_digest() { vq_h=$(shasum -a 256 < \"$1\" 2>/dev/null) || return 1; vq_h=${vq_h%% *}; }\n");
    case RemoteFileTools::Digest::openssl:
        return QStringLiteral(
            "vq_digest() { vq_h=$(openssl dgst -sha256 < \"$1\" 2>/dev/null) || return 1; vq_h=${vq_h##* }; }\n");
    }
    return {};
}

RemoteFileRequest<RemoteSaveAnswer> save(const QByteArray& contents, const QString& target,
                                         const SaveExpectation& expecting, bool splittingHardLinks,
                                         bool droppingAccessList, const QStringList& protectedRoots,
                                         qint64 currentLimit, const RemoteFileDialect& dialect, bool streamed) {
    checkPlain(target);
    if (!dialect.digest)
        throw ProjectFileError::readOnlyFileSystem(QStringLiteral("sha256sum, shasum or openssl was not found"));
    if (!dialect.base64Decode)
        throw ProjectFileError::readOnlyFileSystem(QStringLiteral("base64 cannot decode there"));
    if (!dialect.runtimeFolder)
        throw ProjectFileError::readOnlyFileSystem(
            QStringLiteral("Corvane's runtime folder there could not be made"));

    const QString token = RemoteToken::make(QString());
    const QString stagingName = QStringLiteral(".corvane-save-") + token + QStringLiteral(".part");
    const std::optional<QByteArray>& expectedBytes = expecting.bytes();
    // Saving the bytes the file already holds needs one digest, not two of the same bytes.
    const bool sameBytes = expectedBytes && *expectedBytes == contents;
    std::future<QString> newDigesting = digestOf(contents);
    std::future<QString> expectedDigesting =
        expectedBytes && !sameBytes ? digestOf(*expectedBytes) : std::future<QString>();
    const QByteArray encoded = contents.toBase64();
    // The expected value is "none" or 64 hex digits; the digits are written over their place once they are
    // known, so that the script's megabytes are put together while the digests are taken.
    const QString expectedPlace = expectedBytes ? QString(64, u'0') : QStringLiteral("none");
    const QString readPart = *dialect.runtimeFolder + QStringLiteral("/fetch.") + token.left(16) +
                             QStringLiteral(".read.part");
    const qint64 limit = std::max<qint64>(currentLimit, FileReading::peekLength);
    // Only its tag: the lines go straight into the script, which may hold megabytes of them.
    const RemoteScript::HereDocument upload = RemoteScript::hereDocument(QString(), true);

    // Streamed, only base64 reads the shell's input, from descriptor 3; nothing else can take the upload's bytes.
    QString body = (streamed ? QStringLiteral("exec 3<&0 </dev/null\n") : QString()) + preamble + statFunctions(dialect) + statAnswerFunction() + resolveFunction(dialect) +
                   digestFunction(dialect) + readFunction(dialect);
    // The script text around the upload is a few kilobytes.
    body.reserve(body.size() + 16384 + (streamed ? 0 : encoded.size() + encoded.size() / 76));
    // Resolved first, so that the staging file lies beside the file a link leads to.
    body += QStringLiteral("vq_resolve ") + singleQuoted(target) + QStringLiteral(" || { printf 'gone\\n'; exit 0; }\n");
    body += QStringLiteral("vq_t=$vq_r\nvq_d=${vq_t%/*}\n[ -n \"$vq_d\" ] || vq_d=/\n");
    body += QStringLiteral("case $vq_t in ") + protectedPatterns(protectedRoots, !dialect.isCaseSensitive) +
            QStringLiteral(") printf 'protected\\n'; exit 0 ;; esac\n");
    const QString folderCheck = QStringLiteral("if [ ! -d \"$vq_d\" ]; then\n  if [ ");
    const qsizetype expectedAt = body.size() + folderCheck.size() + 1;
    body += folderCheck + singleQuoted(expectedPlace) +
            QStringLiteral(" = none ]; then printf 'denied\\t") +
            QString::fromLatin1(QByteArrayLiteral("No such file or directory").toBase64()) +
            QStringLiteral("\\n'; else printf 'gone\\n'; fi\n  exit 0\nfi\n");
    body += QStringLiteral("vq_s=${vq_d%/}/") + stagingName + u'\n';
    body += QStringLiteral("VQ_X=") + singleQuoted(readPart) + u'\n';
    // Made exclusively before the cleanup is armed: a name that is already there belongs to someone else
    // and must neither be written into nor removed.
    body += QStringLiteral("if ! vq_e=$( (set -C; umask 077; true > \"$vq_s\") 2>&1 ); then printf 'denied\\t%s\\n' "
                           "\"$(printf '%s' \"$vq_e\" | vq_b64)\"; exit 0; fi\n");
    body += QStringLiteral("trap 'rm -f -- \"$vq_s\" \"$VQ_X\"' EXIT\n"
                           "trap 'rm -f -- \"$vq_s\" \"$VQ_X\"; exit 1' HUP INT TERM PIPE\n");
    if (streamed) {
        body += QStringLiteral("printf 'send\\n'\n(umask 077; exec base64 ") + *dialect.base64Decode +
                QStringLiteral(" > \"$vq_s\") <&3 2>/dev/null\nexec 3<&-\n");
    } else {
        body += QStringLiteral("(umask 077; exec base64 ") + *dialect.base64Decode +
                QStringLiteral(" > \"$vq_s\") 2>/dev/null ") + upload.redirection + u'\n';
        // The lines as the here-document would hold them: the base64, a line break, the tag line.
        appendBase64Lines(body, encoded);
        body += upload.lines;
    }
    const QString newDigest = newDigesting.get();
    const QString expected = !expectedBytes ? expectedPlace : sameBytes ? newDigest : expectedDigesting.get();
    const QString quotedExpected = singleQuoted(expected);
    std::copy(expected.cbegin(), expected.cend(), body.begin() + expectedAt);
    body += QStringLiteral("{ [ -f \"$vq_s\" ] && [ ! -h \"$vq_s\" ]; } || { printf 'corrupt\\n'; exit 0; }\n");
    body += QStringLiteral(R"vq(vq_lost=; vq_acl=; vq_k=1
if [ -e "$vq_t" ]; then
  [ -f "$vq_t" ] || { printf 'notregular\n'; exit 0; }
  set -- $(vq_attrs "$vq_t")
  [ $# -eq 4 ] || { printf 'gone\n'; exit 0; }
  vq_m=$1; vq_g=$2; vq_k=$3; vq_u=$4
)vq");
    body += attributeBlock(dialect);
    body += QStringLiteral(R"vq(  set -- $(vq_attrs "$vq_s")
  if [ "$1" != "$vq_m" ]; then
    if [ "${1#"${1%???}"}" = "${vq_m#"${vq_m%???}"}" ]; then vq_lost="$vq_lost attributes"; else printf 'corrupt\n'; exit 0; fi
  fi
  [ "$2" = "$vq_g" ] || vq_lost="$vq_lost group"
  [ "$4" = "$vq_u" ] || vq_lost="$vq_lost attributes"
else
  vq_m=$(printf '%o' $(( 0666 & ~0$(umask) )))
  chmod -- "$vq_m" "$vq_s" 2>/dev/null
  set -- $(vq_attrs "$vq_s")
  [ "$1" = "$vq_m" ] || { printf 'corrupt\n'; exit 0; }
fi
)vq");
    // Of megabytes, the file's digest is taken beside the staging file's, each pass taking tens of milliseconds;
    // each printf is one short write, so the two lines never mix.
    const bool digestsTogether = contents.size() >= digestsAsideFrom;
    if (digestsTogether)
        body += QStringLiteral(
            "vq_hh=$( { [ -f \"$vq_t\" ] && vq_digest \"$vq_t\" && printf 't%s\\n' \"$vq_h\"; } &\n"
            "  vq_digest \"$vq_s\" && printf 's%s\\n' \"$vq_h\"; wait )\n"
            "vq_h=; vq_ht=\n"
            "for vq_w in $vq_hh; do case $vq_w in s*) vq_h=${vq_w#s} ;; t*) vq_ht=${vq_w#t} ;; esac; done\n");
    else
        body += QStringLiteral("vq_digest \"$vq_s\" || vq_h=\n");
    body += QStringLiteral("[ \"$vq_h\" = '") + newDigest + QStringLiteral("' ] || { printf 'corrupt\\n'; exit 0; }\n");
    body += QStringLiteral("vq_staged=-\nif vq_st \"$vq_s\"; then vq_staged=$vq_rec; fi\n");
    body += QStringLiteral("if [ -e \"$vq_t\" ]; then\n  ") +
            (digestsTogether ? QStringLiteral("vq_h=$vq_ht") : QStringLiteral("vq_digest \"$vq_t\" || vq_h=")) +
            QStringLiteral("\n  if [ \"$vq_h\" != ") +
            quotedExpected + QStringLiteral(" ]; then\n    printf 'changed\\n'\n    { vq_read \"$vq_t\" ") +
            QString::number(limit) + QStringLiteral("; printf '#end\\n'; } | gzip -1\n    exit 0\n  fi\n");
    body += QStringLiteral("  [ \"$vq_k\" -le 1 ] || [ ") + (splittingHardLinks ? QStringLiteral("yes") : QStringLiteral("no")) +
            QStringLiteral(" = yes ] || { printf 'hardlink\\t%s\\n' \"$vq_k\"; exit 0; }\n");
    body += QStringLiteral("  if [ -n \"$vq_acl\" ]; then\n    [ ") + (droppingAccessList ? QStringLiteral("yes") : QStringLiteral("no")) +
            QStringLiteral(" = yes ] || { printf 'acl\\n'; exit 0; }\n    vq_lost=\"$vq_lost attributes\"\n  fi\n");
    body += QStringLiteral("else\n  [ ") + quotedExpected + QStringLiteral(" = none ] || { printf 'gone\\n'; exit 0; }\nfi\n");
    body += QStringLiteral("[ ! -d \"$vq_t\" ] || { printf 'notregular\\n'; exit 0; }\n"
                           "{ [ -f \"$vq_s\" ] && [ ! -h \"$vq_s\" ]; } || { printf 'corrupt\\n'; exit 0; }\n");
    body += QStringLiteral("vq_e=$(") + (dialect.moveRefusesFolders ? QStringLiteral("mv -fT") : QStringLiteral("mv -f")) +
            QStringLiteral(" -- \"$vq_s\" \"$vq_t\" 2>&1) || { printf 'denied\\t%s\\n' \"$(printf '%s' \"$vq_e\" | "
                           "vq_b64)\"; exit 0; }\n");
    body += QStringLiteral("printf 'saved\\t%s\\n' \"$vq_lost\"\nvq_stat \"$vq_t\"\n"
                           "printf 'staged\\t%s\\n' \"$vq_staged\"\nprintf 'end\\n'\n");

    const qint64 uploadSize = (4 * qint64(contents.size())) / 3;
    const QString folder = folderOf(target);
    RemoteScript script{RemoteToken::make(QStringLiteral("CORVANE_")), std::move(body), streamed};
    const auto reader = [limit, dialect, streamed](const RemoteRunResult& result) {
        if (!streamed || !result.output.startsWith("send\n")) return parseSave(result, limit, dialect);
        RemoteRunResult answered = result;
        answered.output.remove(0, 5);
        return parseSave(answered, limit, dialect);
    };
    return {.script = std::move(script),
            .timeout = std::chrono::seconds(20 + 2 * ((uploadSize + 2 * limit) / 1048576)),
            .outputLimit = 2 * limit + 1048576,
            .stagingFile = RemoteStagingFile{(folder.endsWith(u'/') ? folder : folder + u'/') + stagingName, target},
            .upload = streamed ? std::optional(encoded) : std::nullopt,
            .reader = reader};
}

RemoteSaveAnswer parseSave(const RemoteRunResult& result, qint64 limit, const RemoteFileDialect& dialect) {
    const QByteArray& output = result.output;
    const qsizetype feed = output.indexOf('\n');
    if (feed < 0) return {SaveOutcome::unknown(), std::nullopt, std::nullopt};
    const QString first = QString::fromUtf8(output.first(feed));
    const QByteArrayView rest = QByteArrayView(output).sliced(feed + 1);

    if (first == u"saved" || first.startsWith(u"saved\t")) {
        SaveLoss lost;
        for (const QString& word : first.sliced(5).split(QRegularExpression(QStringLiteral("[\t ]")), Qt::SkipEmptyParts)) {
            if (word == u"group") lost |= SaveLoss::group;
            else if (word == u"attributes") lost |= SaveLoss::attributes;
        }
        RemoteSaveAnswer answer{SaveOutcome::saved(lost), std::nullopt, std::nullopt};
        const QList<QByteArray> lines = completeLines(rest);
        if (!lines.isEmpty()) {
            try {
                answer.stat = statAnswer(QString::fromUtf8(lines.front()), dialect);
            } catch (const ProjectFileError&) {
            }
        }
        for (const QByteArray& line : lines) {
            if (!line.startsWith("staged\t")) continue;
            const auto staged = statRecord(QString::fromUtf8(line.sliced(7)), dialect);
            if (staged && staged->kind == FileStat::Kind::regular && !staged->symlinkTarget)
                answer.staged = FileStamp{staged->inode, staged->size, staged->modified};
            break;
        }
        return answer;
    }
    if (first == u"changed") {
        if (result.isTruncated)
            throw ProjectFileError::failed(QStringLiteral("changed there, and its contents passed what may be read"));
        const std::optional<FileReading> current = reading(rest, limit, dialect);
        if (!current) return {SaveOutcome::changedOnDisk(std::nullopt), std::nullopt, std::nullopt};
        if (!current->isWhole)
            throw ProjectFileError::failed(QStringLiteral("changed there, and is now too large to compare"));
        return {SaveOutcome::changedOnDisk(current->data), std::nullopt, std::nullopt};
    }
    if (first == u"gone") return {SaveOutcome::changedOnDisk(std::nullopt), std::nullopt, std::nullopt};
    if (first == u"acl") return {SaveOutcome::asksAboutACL(), std::nullopt, std::nullopt};
    if (first == u"notregular") throw ProjectFileError::notRegular();
    if (first == u"protected") throw ProjectFileError::protectedPath();
    if (first == u"corrupt") throw ProjectFileError::corrupt();
    if (first.startsWith(u"hardlink\t") && isDecimal(first.sliced(9)))
        return {SaveOutcome::splitsHardLink(*integer<qint64>(first.sliced(9).toLatin1())), std::nullopt, std::nullopt};
    if (first.startsWith(u"denied\t")) throw ProjectFileError::denied(deniedWords(output.first(feed)));
    return {SaveOutcome::unknown(), std::nullopt, std::nullopt};
}

} // namespace corvane::RemoteFileScripts
