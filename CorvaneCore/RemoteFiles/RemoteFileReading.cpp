#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QStringDecoder>

#include <algorithm>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

constexpr qint64 headSize = FileReading::peekLength;
constexpr qsizetype feedSlice = 1048576;

ProjectFileError readFailure(const char* text) { return ProjectFileError::failed(QString::fromLatin1(text)); }

// The limit the script reads up to: never less than a head.
qint64 effectiveReadLimit(qint64 limit) { return std::max(limit, headSize); }

std::chrono::milliseconds readTimeout(qint64 limit) {
    return std::chrono::seconds(20 + 2 * (limit / 524288));
}

// A private copy in the runtime folder, named afresh for every script.
QString readPartPath(const QString& runtimeFolder, const QString& token) {
    return runtimeFolder + QStringLiteral("/fetch.") + token.left(16) + QStringLiteral(".read.part");
}

const QString& runtimeFolderOf(const RemoteFileDialect& dialect) {
    if (!dialect.runtimeFolder)
        throw ProjectFileError::failed(QStringLiteral("the computer has no runtime folder to read files through"));
    return *dialect.runtimeFolder;
}

QString readPrologue(const QString& partPath, const RemoteFileDialect& dialect, bool resolving) {
    QString body = statFunctions(dialect) + readFunction(dialect);
    if (resolving) body += resolveFunction(dialect);
    body += QStringLiteral("VQ_X=") + singleQuoted(partPath) +
            QStringLiteral("\ntrap 'rm -f -- \"$VQ_X\"' EXIT\ntrap 'rm -f -- \"$VQ_X\"; exit 1' HUP INT TERM PIPE\n");
    return body;
}

} // namespace

QString readFunction(const RemoteFileDialect& dialect) {
    const bool gnu = dialect.flavour == RemoteFileDialect::Flavour::gnu;
    // The size and inode words of a stat line, counting its writable word as the first.
    const QString n = gnu ? QStringLiteral("5") : QStringLiteral("4");
    const QString m = gnu ? QStringLiteral("4") : QStringLiteral("3");
    const QString head = QString::number(headSize);
    return QStringLiteral(R"vq(vq_read() {
  vq_rp=$1; vq_rl=$2; vq_try=0
  while :; do
    vq_try=$((vq_try + 1))
    vq_st "$vq_rp"
    case $? in 0) ;; 2) printf '#denied\t%s\n' "$(printf '%s' "$vq_err" | vq_b64)"; return 0 ;; *) printf '#none\n'; return 0 ;; esac
    vq_pre=$vq_raw
    printf '#stat\t%s\n' "$vq_rec"
    [ -f "$vq_rp" ] || { printf '#notregular\n'; return 0; }
    [ -r "$vq_rp" ] || { printf '#denied\n'; return 0; }
    set -- $vq_pre
    if [ "$)vq") + n + QStringLiteral(R"vq(" -gt "$vq_rl" ]; then vq_want=)vq") + head +
           QStringLiteral(R"vq(; else vq_want=$vq_rl; fi
    { head -c "$vq_want" < "$vq_rp"; } > "$VQ_X" 2>/dev/null
    vq_two=$(vq_post "$VQ_X" "$vq_rp")
    vq_post=
    case $vq_two in *"$vq_nl"*) vq_post=${vq_two#*"$vq_nl"} ;; esac
    set -- ${vq_two%%"$vq_nl"*}
    vq_n=$)vq") + n + QStringLiteral(R"vq(
    case $vq_n in ''|*[!0-9]*) vq_n=0; true > "$VQ_X" ;; esac
    set -- $vq_post
    printf '#fetch\t-\t0\t%s\n' "$vq_n"
    cat -- "$VQ_X"
    printf '#post\t-\t%s\t%s\n' "${)vq") + m + QStringLiteral(R"vq(:--}" "${)vq") + n + QStringLiteral(R"vq(:--}"
    if [ "$vq_post" = "$vq_pre" ]; then printf '#same\n'; return 0; fi
    if [ "$vq_want" = )vq") + head + QStringLiteral(R"vq( ] && [ "${)vq") + n + QStringLiteral(R"vq(:-0}" -gt "$vq_rl" ]; then printf '#capped\n'; return 0; fi
    printf '#changed\n'
    [ "$vq_try" -lt 2 ] || return 0
  done
}
)vq");
}

RemoteFileRequest<RemoteOpenedRead> openRead(const QString& path, qint64 limit, const RemoteFileDialect& dialect) {
    checkAbsolute(path);
    const QString& runtime = runtimeFolderOf(dialect);
    const qint64 effective = effectiveReadLimit(limit);
    const QString quoted = singleQuoted(path);
    const QString body = readPrologue(readPartPath(runtime, RemoteToken::make(QString())), dialect, true) +
                         QStringLiteral("vq_op=") + quoted +
                         QStringLiteral("\nif vq_resolve \"$vq_op\"; then\n"
                                        "  if [ -h \"$vq_op\" ]; then vq_il=1; else vq_il=0; fi\n"
                                        "  printf 'resolved\\t%s\\n%s\\000' \"$vq_il\" \"$vq_r\"\n"
                                        "  { vq_read \"$vq_r\" ") +
                         QString::number(effective) +
                         QStringLiteral("; printf '#end\\n'; } | gzip -1\nelse\n  printf 'unresolved\\n'\nfi");
    return {.script = script(body),
            .timeout = readTimeout(effective),
            .outputLimit = 2 * effective + 1114112,
            .stagingFile = std::nullopt,
            .reader = [effective, dialect](const RemoteRunResult& result) {
                return parseOpenRead(result, effective, dialect);
            }};
}

RemoteFileRequest<std::optional<FileReading>> read(const QString& path, qint64 limit,
                                                   const RemoteFileDialect& dialect) {
    checkAbsolute(path);
    const QString& runtime = runtimeFolderOf(dialect);
    const qint64 effective = effectiveReadLimit(limit);
    const QString body = readPrologue(readPartPath(runtime, RemoteToken::make(QString())), dialect, false) +
                         QStringLiteral("{ vq_read ") + singleQuoted(path) + u' ' + QString::number(effective) +
                         QStringLiteral("; printf '#end\\n'; } | gzip -1");
    return {.script = script(body),
            .timeout = readTimeout(effective),
            .outputLimit = 2 * effective + 1048576,
            .stagingFile = std::nullopt,
            .reader = [effective, dialect](const RemoteRunResult& result) {
                return parseRead(result, effective, dialect);
            }};
}

std::optional<FileReading> reading(QByteArrayView answer, qint64 limit, const RemoteFileDialect& dialect) {
    RemoteFetchStream stream = RemoteFetchStream::afterStartMark(
        {QStringLiteral("#stat"), QStringLiteral("#same"), QStringLiteral("#capped"), QStringLiteral("#changed"),
         QStringLiteral("#none"), QStringLiteral("#notregular"), QStringLiteral("#denied"), QStringLiteral("#end")});
    QList<RemoteFetchStream::Event> events;
    try {
        for (qsizetype at = 0; at < answer.size(); at += feedSlice)
            events += stream.feed(answer.sliced(at, std::min(feedSlice, answer.size() - at)).toByteArray());
        stream.finish();
    } catch (const RemoteFetchStream::Failure& failure) {
        throw ProjectFileError::failed(QStringLiteral("the read was cut off: ") + failure.description());
    }

    QByteArray bytes;
    std::optional<QString> record;
    std::optional<RemoteFetchStream::End> post;
    std::optional<QString> outcome;
    std::optional<QString> outcomeField;
    bool ended = false;
    for (const auto& event : events) {
        if (const auto* found = std::get_if<RemoteFetchStream::Record>(&event)) {
            if (found->tag == u"#stat") {
                record = found->fields.isEmpty() ? std::nullopt : std::optional(found->fields.front());
                bytes.clear();
                post.reset();
                outcome.reset();
                outcomeField.reset();
            } else if (found->tag == u"#end") {
                ended = true;
            } else {
                outcome = found->tag;
                outcomeField.reset();
                if (found->tag == u"#denied" && !found->fields.isEmpty()) outcomeField = found->fields.front();
            }
        } else if (std::holds_alternative<RemoteFetchStream::Begin>(event)) {
            bytes.clear();
        } else if (const auto* piece = std::get_if<RemoteFetchStream::Bytes>(&event)) {
            bytes.append(piece->data);
        } else if (const auto* end = std::get_if<RemoteFetchStream::End>(&event)) {
            post = *end;
        }
    }
    if (!ended) throw readFailure("the read was cut off");
    if (!outcome) throw readFailure("the read did not say how it ended");

    if (*outcome == u"#none") return std::nullopt;
    if (*outcome == u"#notregular") throw ProjectFileError::notRegular();
    if (*outcome == u"#denied") {
        if (outcomeField) throw ProjectFileError::denied(deniedWords(QByteArray("denied\t") + outcomeField->toUtf8()));
        throw ProjectFileError::denied(QStringLiteral("Permission denied"));
    }
    if (*outcome == u"#changed") throw readFailure("changed while being read twice");
    if (*outcome != u"#same" && *outcome != u"#capped") throw readFailure("the read did not say how it ended");

    const std::optional<FileStat> stat = record ? statRecord(*record, dialect) : std::nullopt;
    if (!stat) throw readFailure("the read's stat did not read");
    if (*outcome == u"#capped") {
        if (limit < stat->size && bytes.size() == headSize) return FileReading{*stat, bytes, false};
        throw readFailure("the file could not be read whole");
    }
    if (!post || !post->inode || !post->size || *post->inode != stat->inode || *post->size != stat->size)
        throw readFailure("changed while being read twice");
    const bool whole = limit >= stat->size;
    const qint64 expected = whole ? stat->size : std::min(stat->size, headSize);
    if (bytes.size() != expected) throw readFailure("the file could not be read whole");
    return FileReading{*stat, bytes, whole};
}

std::optional<FileReading> parseRead(const RemoteRunResult& result, qint64 limit, const RemoteFileDialect& dialect) {
    if (result.isTruncated) throw readFailure("the file's bytes passed what may be read");
    return reading(result.output, limit, dialect);
}

RemoteOpenedRead parseOpenRead(const RemoteRunResult& result, qint64 limit, const RemoteFileDialect& dialect) {
    const QByteArray& output = result.output;
    if (output.startsWith("resolved\t")) {
        const qsizetype feed = output.indexOf('\n', 9);
        const qsizetype nul = feed < 0 ? -1 : output.indexOf('\0', feed + 1);
        if (feed < 0 || nul < 0) throw readFailure("the resolved path was cut off");
        RemoteOpenedRead opened;
        opened.isLink = output.sliced(9, feed - 9) == "1";
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        opened.resolved = decoder.decode(output.sliced(feed + 1, nul - feed - 1));
        if (decoder.hasError() || !opened.resolved.startsWith(u'/')) throw readFailure("the resolved path is not text");
        if (result.isTruncated) {
            opened.reading = readFailure("the file's bytes passed what may be read");
        } else {
            try {
                opened.reading = reading(QByteArrayView(output).sliced(nul + 1), limit, dialect);
            } catch (const ProjectFileError& error) {
                opened.reading = error;
            }
        }
        return opened;
    }
    if (output.startsWith("unresolved\n")) throw readFailure("the path could not be resolved");
    throw readFailure("the computer did not say where the path leads");
}

} // namespace corvane::RemoteFileScripts
