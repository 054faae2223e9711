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

// The body runs in a subshell, so that the end mark follows it however it ends: by its last line, an exit or the
// end of a program it replaced itself with.
QString frameHead(const QString& startMark) {
    return QStringLiteral("{\nprintf '%s\\n' ") + singleQuoted(startMark) + QStringLiteral("\n(\n");
}

QString frameTail(const QString& startMark, bool readsInput) {
    return QStringLiteral(")\nvq_framed=$?\nprintf '%s\\n' ") +
           singleQuoted(QString::fromLatin1(RemoteScriptFrame::endMark(startMark))) +
           QStringLiteral("\nexit \"$vq_framed\"\n") +
           (readsInput ? QStringLiteral("}\n") : QStringLiteral("} </dev/null\n"));
}

} // namespace

QString RemoteScript::text() const {
    QString framed = frameHead(startMark) + body;
    if (!body.endsWith(u'\n')) framed += u'\n';
    framed += frameTail(startMark, readsInput);
    return framed;
}

QByteArray RemoteScript::data() const {
    const QByteArray head = frameHead(startMark).toUtf8();
    const QByteArray end = frameTail(startMark, readsInput).toUtf8();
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
    return "CORVANE_END_" + QCryptographicHash::hash(startMark.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

std::optional<RemoteScriptFrame::Answer> RemoteScriptFrame::answer(const QByteArray& output, const QString& startMark) {
    const QByteArray marked = startMark.toUtf8() + '\n';
    const auto at = output.indexOf(marked);
    if (at < 0) return std::nullopt;
    const qsizetype from = at + marked.size();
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
    if (!lines.endsWith(u'\n')) lines += u'\n';
    lines += tag + u'\n';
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
        if (!RemoteQuoting::isPortableName(it.key())) throw CommandLineRefusal::unportableName(it.key());
    }
    QStringList words{singleQuoted(command.executable)};
    for (const auto& argument : command.arguments) words << singleQuoted(argument);

    std::optional<HereDocument> input;
    if (command.standardInput) {
        const auto text = exactText(*command.standardInput);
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
        QStringList line{QStringLiteral("exec"), QStringLiteral("/usr/bin/env"), QStringLiteral("-i")};
        for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it) {
            line << singleQuoted(it.key() + u'=' + it.value());
        }
        line << words;
        lines << line.join(u' ') + suffix;
    }
    QString result = lines.join(u'\n');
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
        return QStringLiteral("rm -f ") + quotedPath + QStringLiteral(" && (") + umask + QStringLiteral("exec head -c ") +
               QString::number(data.size()) + QStringLiteral(" > ") + quotedPath + QStringLiteral(") ") +
               document.redirection + u'\n' + document.lines;
    }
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
    return qHashMulti(seed, result.exitStatus, result.output, result.errorText, result.isTruncated,
                      qint64(result.elapsed.count()), result.outputSpan.has_value(),
                      qint64(result.outputSpan.value_or(std::chrono::nanoseconds{0}).count()));
}

RemoteScriptEnd::RemoteScriptEnd(const QString& startMark)
    : m_mark(RemoteScriptFrame::endMark(startMark)) {}

QByteArray RemoteScriptEnd::take(QByteArrayView piece) {
    if (m_ended) return {};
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
            m_held = bytes.right(length);
            bytes.chop(length);
            break;
        }
    }
    return bytes;
}

QByteArray RemoteScriptEnd::rest() { return std::exchange(m_held, QByteArray()); }

QString RemoteToken::make(const QString& prefix) {
    auto* random = QRandomGenerator::system();
    const quint64 high = random->generate64();
    const quint64 low = random->generate64();
    return prefix + QStringLiteral("%1%2").arg(high, 16, 16, QChar(u'0')).arg(low, 16, 16, QChar(u'0'));
}

} // namespace corvane
