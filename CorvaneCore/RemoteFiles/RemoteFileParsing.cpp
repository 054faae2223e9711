/*
 * Cuts the bytes a remote script prints into pieces and turns them into text, times, numbers and
 * error words. The cutters keep bytes, because names need not be valid text; decoding is a later
 * step that can fail. The readers of a time or number answer with nothing on bad input, while
 * tokenRecords keeps the whole records before the damage and sets partial.
 */
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"

#include <QStringDecoder>

#include <algorithm>

namespace corvane::RemoteFileScripts {

namespace {

QList<QByteArray> terminatedParts(QByteArrayView answer, char terminator) {
    QList<QByteArray> parts;
    qsizetype start = 0;
    // Bytes after the last terminator are dropped, as they may be a piece cut short: "a", a NUL
    // and "b" give just "a".
    for (qsizetype end = answer.indexOf(terminator); end >= 0; end = answer.indexOf(terminator, start)) {
        parts.append(answer.sliced(start, end - start).toByteArray());
        start = end + 1;
    }
    return parts;
}

bool isDigit(char c, int base) { return c >= '0' && c < char('0' + base); }

} // namespace

QList<QByteArray> nulParts(QByteArrayView answer) { return terminatedParts(answer, '\0'); }

// The views borrow from answer, which has to outlive them.
QList<QByteArrayView> nulViews(QByteArrayView answer) {
    QList<QByteArrayView> parts;
    parts.reserve(answer.count('\0'));
    qsizetype start = 0;
    for (qsizetype end = answer.indexOf('\0'); end >= 0; end = answer.indexOf('\0', start)) {
        parts.append(answer.sliced(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<QString> exactText(QByteArrayView bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; })) return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end count as an error rather than wait for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QList<QByteArray> completeLines(QByteArrayView answer) { return terminatedParts(answer, '\n'); }

QList<QByteArray> split(QByteArrayView bytes, QByteArrayView separator) {
    QList<QByteArray> pieces;
    qsizetype start = 0;
    // An empty separator would match at the same spot forever.
    if (!separator.isEmpty()) {
        for (qsizetype match = bytes.indexOf(separator); match >= 0; match = bytes.indexOf(separator, start)) {
            pieces.append(bytes.sliced(start, match - start).toByteArray());
            start = match + separator.size();
        }
    }
    pieces.append(bytes.sliced(start).toByteArray());
    return pieces;
}

TokenRecords tokenRecords(QByteArrayView bytes, QByteArrayView token, int count) {
    TokenRecords result;
    if (bytes.isEmpty()) return result;
    const QList<QByteArray> pieces = split(bytes, token);
    if (!pieces.front().isEmpty() || count < 1) {
        result.partial = true;
        return result;
    }
    qsizetype start = 1;
    while (start < pieces.size()) {
        // Each record must end in a piece that is just a newline. With token T and count 2,
        // "TaTbT" and a newline split into "", "a", "b" and the newline, so the check falls on
        // piece 3 and the next record starts at 4.
        if (start + count >= pieces.size() || pieces[start + count] != "\n") {
            result.partial = true;
            break;
        }
        result.records.append(pieces.mid(start, count));
        start += count + 1;
    }
    return result;
}

std::optional<FileTime> fileTime(QByteArrayView text) {
    const bool negative = text.startsWith('-');
    if (negative) text = text.sliced(1);
    const qsizetype point = text.indexOf('.');
    const QByteArrayView whole = point < 0 ? text : text.first(point);
    const auto seconds = whole.isEmpty() ? std::nullopt : detail::magnitude(whole, 10);
    if (!seconds || *seconds > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    qint32 nanoseconds = 0;
    if (point >= 0) {
        const QByteArrayView fraction = text.sliced(point + 1);
        for (const char c : fraction)
            if (!isDigit(c, 10)) return std::nullopt;
        // Pads or cuts the fraction to nine digits: ".25" gives 250000000.
        for (qsizetype i = 0; i < 9; ++i)
            nanoseconds = nanoseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    if (!negative) return FileTime{qint64(*seconds), nanoseconds};
    // The tools print the whole seconds the system keeps, floored before 1970, then the nanoseconds after them:
    // find's -1.2500000000 is 0.75 s before 1970, not 1.25. A whole part of 0 is never floored, so "-0.25" can
    // only be a decimal.
    if (*seconds == 0 && nanoseconds > 0) return FileTime{-1, 1'000'000'000 - nanoseconds};
    return FileTime{-qint64(*seconds), nanoseconds};
}

std::optional<quint64> detail::magnitude(QByteArrayView digits, int base) {
    if (digits.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        if (!isDigit(c, base)) return std::nullopt;
        const quint64 digit = quint64(c - '0');
        // Tests before multiplying, so the value can't wrap: in base 10, 1844674407370955161 may
        // still take a 5 but not a 6.
        if (value > (std::numeric_limits<quint64>::max() - digit) / quint64(base)) return std::nullopt;
        value = value * quint64(base) + digit;
    }
    return value;
}

QString deniedWords(QByteArrayView line) {
    static constexpr qsizetype wordLength = 7; // "denied\t"
    QString message;
    const auto decoded = QByteArray::fromBase64Encoding(line.sliced(qMin(wordLength, line.size())).toByteArray(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) message = QString::fromUtf8(*decoded);
    // Keeps what follows the last ": ", so "rm: x: Permission denied" becomes "Permission denied";
    // text that does not decode or is empty gets the same words.
    const qsizetype cut = message.lastIndexOf(QLatin1StringView(": "));
    if (cut >= 0) message = message.sliced(cut + 2);
    message = message.trimmed();
    return message.isEmpty() ? QStringLiteral("Permission denied") : message;
}

QString capNUL(qint64 count, const RemoteFileDialect& dialect) {
    if (dialect.headTakesNUL) return QStringLiteral("head -z -n %1").arg(count);
    // head counts newlines here, so tr swaps NUL and newline before it and back after it; newlines
    // inside names survive the trip.
    return QStringLiteral("tr '\\000\\n' '\\n\\000' | head -n %1 | tr '\\000\\n' '\\n\\000'").arg(count);
}

} // namespace corvane::RemoteFileScripts
