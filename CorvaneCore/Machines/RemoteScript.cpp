/*
 * Builds the shell text sent to another computer and takes its answer out of what comes back. A
 * command or a file becomes a body, in which hereDocument carries the input; text and data then
 * wrap the body in a frame that prints a start mark, runs watchdogs where bounds ask for them, and
 * prints an end mark. The end mark is computed from the start mark, so a reader needs only the
 * latter. RemoteScriptFrame::answer cuts the answer from complete output, while RemoteScriptEnd
 * finds the end in output that arrives in pieces.
 */
#include "CorvaneCore/Machines/RemoteScript.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScriptEnd.h"

#include <QCryptographicHash>
#include <QHashFunctions>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace corvane {

using RemoteQuoting::singleQuoted;

namespace {

// The watchdogs that end the script there: they run beside the body, and once the limit has passed, or the
// channel's input has ended, while the shell that reads the script still runs, they end its process group: a
// terminate signal, then the kill signal two seconds later for what ignored it. A group is ended only when this
// shell or the login shell that started it leads it, as sshd makes it for each channel; never one that an sshd
// leads. A watchdog that finds the shell gone ends quietly: what a script that ended by itself started stays.
// The limit is counted in seconds of their own, so that a lingering sleep is one second's.
QString watchdogs(const RemoteScript::Bounds& bounds, bool readsInput) {
    // A body that reads input needs the channel's input for itself, so no watchdog may consume it,
    // even when the bounds ask for one.
    const bool watchesInput = bounds.endsWithInput && !readsInput;
    if (!bounds.limit && !watchesInput) return {};
    // "$$" names the main shell even inside a background group, so kill -0 asks whether that shell
    // still runs. TERM is ignored first, or the signal sent to the whole group would end the
    // watchdog before its KILL. In the stat line everything through the last ") " is cut, because
    // a program's name may itself hold spaces and parentheses; the third word left is then the
    // process group. Without /proc, ps gives the same facts.
    QString text = QStringLiteral(R"SH(vq_wdend() {
  kill -0 "$$" || exit 0
  trap '' TERM
  vq_wdg=
  vq_wdp=
  if [ -r "/proc/$$/stat" ]; then
    IFS= read -r vq_wdg <"/proc/$$/stat"
    vq_wdg=${vq_wdg##*") "}
    set -f
    IFS=' '
    set -- $vq_wdg
    vq_wdg=${3-}
    if [ "$vq_wdg" = "$PPID" ]; then IFS= read -r vq_wdp <"/proc/$PPID/comm"; fi
  else
    vq_wdg=$(ps -o pgid= -p "$$")
    vq_wdg=${vq_wdg##*[!0-9]}
    if [ "$vq_wdg" = "$PPID" ]; then vq_wdp=$(ps -o comm= -p "$PPID"); fi
  fi
  case ${vq_wdp##*/} in
    sshd*) exit 0 ;;
  esac
  if [ -n "$vq_wdg" ] && { [ "$vq_wdg" = "$$" ] || [ "$vq_wdg" = "$PPID" ]; }; then
    kill -s TERM 0
    sleep 2
    kill -s KILL 0
  fi
  exit 0
}
)SH");
    // A limit of 90 makes 90 rounds of one second, and a limit of zero or less still makes one.
    // Each round checks the shell again, so the loop ends within about a second of the script.
    if (bounds.limit)
        text += QStringLiteral("{ vq_wdi=0; while [ \"$vq_wdi\" -lt %1 ]; do sleep 1 || exit 0; kill -0 \"$$\" || exit 0; "
                               "vq_wdi=$((vq_wdi + 1)); done; vq_wdend; } </dev/null >/dev/null 2>&1 &\n")
                    .arg(std::max<qint64>(1, bounds.limit->count()));
    // Whatever arrives is read and thrown away; read fails once descriptor 9 reaches its end, and
    // only then is the group ended. frameTail opens that descriptor, under the same condition.
    if (watchesInput)
        text += QStringLiteral("{ while read -r vq_wdl; do :; done; vq_wdend; } <&9 >/dev/null 2>&1 &\n");
    return text;
}

// The body runs in a subshell, so that the end mark follows it however it ends: by its last line, an exit or the
// end of a program it replaced itself with.
QString frameHead(const QString& startMark, const RemoteScript::Bounds& bounds, bool readsInput) {
    // The brace and the parenthesis opened here are closed by frameTail, so both must be given the
    // same bounds and readsInput. The mark is printed before any watchdog or body line runs.
    return QStringLiteral("{\nprintf '%s\\n' ") + singleQuoted(startMark) + u'\n' + watchdogs(bounds, readsInput) +
           QStringLiteral("(\n");
}

QString frameTail(const QString& startMark, bool readsInput, const RemoteScript::Bounds& bounds) {
    // The channel's input, kept on descriptor 9 for its watchdog, is no descriptor of the body's.
    const bool watchesInput = bounds.endsWithInput && !readsInput;
    // vq_framed takes the body's status before printf can replace it: a body that ends with exit 3
    // makes the shell exit with 3. The explicit exit also keeps the shell from reading on into its
    // input. Redirections apply from left to right, so "9<&0 </dev/null" saves the channel's input
    // before the null device takes its place.
    return (watchesInput ? QStringLiteral(") 9<&-\n") : QStringLiteral(")\n")) +
           QStringLiteral("vq_framed=$?\nprintf '%s\\n' ") +
           singleQuoted(QString::fromLatin1(RemoteScriptFrame::endMark(startMark))) +
           QStringLiteral("\nexit \"$vq_framed\"\n") +
           (readsInput ? QStringLiteral("}\n")
                       : watchesInput ? QStringLiteral("} 9<&0 </dev/null\n") : QStringLiteral("} </dev/null\n"));
}

} // namespace

QString RemoteScript::text() const { return text(Bounds{}); }

QString RemoteScript::text(const Bounds& bounds) const {
    QString framed = frameHead(startMark, bounds, readsInput) + body;
    // Without a line feed the closing parenthesis would join the body's last line, or a
    // here-document's tag, which must stand alone on its line.
    if (!body.endsWith(u'\n')) framed += u'\n';
    framed += frameTail(startMark, readsInput, bounds);
    return framed;
}

QByteArray RemoteScript::data() const { return data(Bounds{}); }

// Head, body and tail are encoded apart and joined in a buffer reserved at full size. A change to
// how text(bounds) puts the frame together has to be made here too.
QByteArray RemoteScript::data(const Bounds& bounds) const {
    const QByteArray head = frameHead(startMark, bounds, readsInput).toUtf8();
    const QByteArray end = frameTail(startMark, readsInput, bounds).toUtf8();
    const QByteArray tail = body.endsWith(u'\n') ? end : '\n' + end;
    const QByteArray encoded = body.toUtf8();
    QByteArray bytes;
    bytes.reserve(head.size() + encoded.size() + tail.size());
    bytes += head;
    bytes += encoded;
    bytes += tail;
    return bytes;
}

QByteArray RemoteScriptFrame::endMark(const QString& startMark) {
    // 32 hexadecimal digits are half of the SHA-256 digest, so the mark has a fixed length of 44
    // bytes.
    return "CORVANE_END_" + QCryptographicHash::hash(startMark.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

std::optional<RemoteScriptFrame::Answer> RemoteScriptFrame::answer(const QByteArray& output, const QString& startMark) {
    // The line feed belongs to the match. In the script's own text a quote follows the mark, so a
    // shell that echoes the script does not start the answer early.
    const QByteArray marked = startMark.toUtf8() + '\n';
    const auto at = output.indexOf(marked);
    if (at < 0) return std::nullopt;
    const qsizetype from = at + marked.size();
    // No line feed is asked for before the end mark, so output without a final one is cut
    // correctly too: "abc" directly followed by the mark gives "abc".
    const qsizetype end = output.indexOf(endMark(startMark), from);
    if (end < 0) return Answer{output.mid(from), false};
    return Answer{output.mid(from, end - from), true};
}

std::optional<QByteArray> RemoteScript::output(const QByteArray& output, const QString& startMark) {
    std::optional<RemoteScriptFrame::Answer> found = RemoteScriptFrame::answer(output, startMark);
    if (!found) return std::nullopt;
    return std::move(found->bytes);
}

std::optional<QString> RemoteScript::exactText(const QByteArray& bytes) {
    // A leading byte-order mark is kept as a character, so encoding the text again gives the same bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // A sequence cut off at the very end stays waiting in the decoder and is not counted as an
    // error. Encoding again reveals it: the bytes 61 C3 decode to "a", which is one byte, not two.
    if (decoder.hasError() || text.toUtf8() != bytes) return std::nullopt;
    return text;
}

bool RemoteScript::holdsLine(const QString& line, const QString& text) {
    if (line.isEmpty()) return false;
    const QByteArray wanted = line.toUtf8();
    const QByteArray bytes = text.toUtf8();
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        // Lengths are compared first, so a line is copied out only when it could match.
        if (end - start == wanted.size() && bytes.mid(start, end - start) == wanted) return true;
        start = end + 1;
    }
    return false;
}

RemoteScript::HereDocument RemoteScript::hereDocument(const QString& text, bool isBase64) {
    return hereDocument(text, isBase64, [] { return RemoteToken::make(QStringLiteral("CORVANE_EOF_")); });
}

RemoteScript::HereDocument RemoteScript::hereDocument(const QString& text, bool isBase64,
                                                      const std::function<QString()>& makeTag) {
    QString tag = makeTag();
    // Base64 has no "_", so it cannot hold the tag as a line.
    while (!isBase64 && holdsLine(tag, text)) tag = makeTag();
    QString lines = text;
    // The tag must begin a line of its own. A text without a final line feed therefore reaches its
    // reader one byte longer.
    if (!lines.endsWith(u'\n')) lines += u'\n';
    lines += tag + u'\n';
    // Quoting the tag stops the shell from expanding dollar signs, backquotes and backslashes in
    // the lines.
    return {.redirection = QStringLiteral("<<'") + tag + u'\'', .lines = lines};
}

RemoteScript::CommandLineRefusal::CommandLineRefusal(Kind kind, QString name)
    : m_kind(kind)
    , m_name(std::move(name)) {
    m_what = description().toUtf8();
}

QString RemoteScript::CommandLineRefusal::description() const {
    switch (m_kind) {
    case Kind::unportableName: return m_name + QStringLiteral(" is not a name a POSIX shell can export");
    case Kind::unportableInput: return QStringLiteral("a command's standard input is sent to a computer only as text");
    }
    Q_UNREACHABLE();
}

QString RemoteScript::commandLine(const Command& command) {
    QStringList lines;
    if (command.workingDirectory) {
        lines << QStringLiteral("cd ") + singleQuoted(*command.workingDirectory) + QStringLiteral(" || exit 125");
    }
    // QMap keeps its names sorted.
    for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it) {
        // All names are checked before any is written, because the export line below holds the
        // name unquoted.
        if (!RemoteQuoting::isPortableName(it.key())) throw CommandLineRefusal::unportableName(it.key());
    }
    QStringList words{singleQuoted(command.executable)};
    for (const auto& argument : command.arguments) words << singleQuoted(argument);

    std::optional<HereDocument> input;
    if (command.standardInput) {
        const auto text = exactText(*command.standardInput);
        // Shell text cannot carry a NUL, so input that holds one is refused although it is valid
        // UTF-8.
        if (!text || text->contains(QChar(u'\0'))) throw CommandLineRefusal::unportableInput();
        input = hereDocument(*text, false);
    }
    const QString suffix = input ? u' ' + input->redirection : QString();

    if (command.inheritsEnvironment) {
        for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it) {
            lines << QStringLiteral("export ") + it.key() + u'=' + singleQuoted(it.value());
        }
        lines << QStringLiteral("exec ") + words.join(u' ') + suffix;
    } else {
        // env -i starts from an empty environment, so the program sees just the pairs listed; each
        // NAME=value is quoted whole as one argument.
        QStringList line{QStringLiteral("exec"), QStringLiteral("/usr/bin/env"), QStringLiteral("-i")};
        for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it) {
            line << singleQuoted(it.key() + u'=' + it.value());
        }
        line << words;
        lines << line.join(u' ') + suffix;
    }
    QString result = lines.join(u'\n');
    // The shell looks for a here-document right after the line with its redirection, so that line
    // must be the last one joined above.
    if (input) result += u'\n' + input->lines;
    return result;
}

RemoteScript RemoteScript::running(const Command& command, const QString& startMark) {
    return RemoteScript{.startMark = startMark, .body = commandLine(command)};
}

QString RemoteScript::writeFile(const QByteArray& data, const QString& path, bool privately) {
    const QString quotedPath = singleQuoted(path);
    const QString umask = privately ? QStringLiteral("umask 077 && ") : QString();
    const auto text = exactText(data);
    if (text && !text->contains(QChar(u'\0'))) {
        const auto document = hereDocument(*text, false);
        // Removing the old file first makes the redirection create a new one: umask has no effect
        // on a file that exists, and a symbolic link is replaced, not followed. The parentheses
        // keep the umask from later lines. head cuts off a line feed that hereDocument added: the
        // two bytes "ab" travel as "ab" and a line feed, and head -c 2 writes "ab".
        return QStringLiteral("rm -f ") + quotedPath + QStringLiteral(" && (") + umask + QStringLiteral("exec head -c ") +
               QString::number(data.size()) + QStringLiteral(" > ") + quotedPath + QStringLiteral(") ") +
               document.redirection + u'\n' + document.lines;
    }
    // Bytes that are not UTF-8, or that hold a NUL, travel as base64 in rows of 76 characters: 100
    // bytes give 136 characters, in rows of 76 and 60.
    const QByteArray encoded = data.toBase64();
    QStringList rows;
    for (qsizetype at = 0; at < encoded.size(); at += 76) rows << QString::fromLatin1(encoded.mid(at, 76));
    const auto document = hereDocument(rows.join(u'\n'), true);
    return QStringLiteral("rm -f ") + quotedPath + QStringLiteral(" && (") + umask +
           QStringLiteral("exec base64 --decode > ") + quotedPath + QStringLiteral(") ") + document.redirection + u'\n' +
           document.lines;
}

size_t qHash(const RemoteScript& script, size_t seed) noexcept {
    return qHashMulti(seed, script.startMark, script.body, script.readsInput);
}

size_t qHash(const RemoteRunResult& result, size_t seed) noexcept {
    // Whether a span is present is hashed beside its value, so no span and a span of zero differ.
    return qHashMulti(seed, result.exitStatus, result.output, result.errorText, result.isTruncated,
                      qint64(result.elapsed.count()), result.outputSpan.has_value(),
                      qint64(result.outputSpan.value_or(std::chrono::nanoseconds{0}).count()));
}

RemoteScriptEnd::RemoteScriptEnd(const QString& startMark)
    : m_mark(RemoteScriptFrame::endMark(startMark)) {}

QByteArray RemoteScriptEnd::take(QByteArrayView piece) {
    if (m_ended) return {};
    // What was held back goes in front of the new piece, so a mark split between two pieces is
    // still found.
    QByteArray bytes = std::exchange(m_held, QByteArray());
    bytes.append(piece);
    if (const qsizetype at = bytes.indexOf(m_mark); at >= 0) {
        m_ended = true;
        bytes.truncate(at);
        return bytes;
    }
    // The longest tail that begins the mark waits for the next piece.
    for (qsizetype length = std::min(m_mark.size() - 1, bytes.size()); length > 0; --length) {
        if (QByteArrayView(bytes).last(length) == QByteArrayView(m_mark).first(length)) {
            // A piece ending in "okCORV" gives "ok" and holds "CORV"; if "US" comes next, "CORVUS"
            // is handed out. A complete mark was ruled out above, so the held bytes are fewer than
            // the mark's.
            m_held = bytes.right(length);
            bytes.chop(length);
            break;
        }
    }
    return bytes;
}

// Call this after the last take, or bytes that merely looked like the mark's beginning are lost.
// It empties the store, so a second call gives nothing.
QByteArray RemoteScriptEnd::rest() { return std::exchange(m_held, QByteArray()); }

QString RemoteToken::make(const QString& prefix) {
    auto* random = QRandomGenerator::system();
    const quint64 high = random->generate64();
    const quint64 low = random->generate64();
    // Each half is padded with zeros to 16 digits, which keeps the token's length fixed. The
    // prefix is added outside arg, so a percent sign in it stays as it is.
    return prefix + QStringLiteral("%1%2").arg(high, 16, 16, QChar(u'0')).arg(low, 16, 16, QChar(u'0'));
}

} // namespace corvane
