/*
 * Turns the payload of a clipboard sequence into a copy, a query or nothing, and counts characters
 * as a reader sees them. Each check in the parser ends in `ignored`, so a copy holds complete,
 * non-empty text.
 */
#include "CorvaneUI/Terminal/ClipboardRequest.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace corvane {

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

} // namespace

ClipboardRequest ClipboardRequest::parse(QByteArrayView payload) {
    const qsizetype separator = payload.indexOf(';');
    if (separator < 0) return ignored();
    const QByteArrayView selection = payload.first(separator);
    const QByteArrayView data = payload.sliced(separator + 1);
    // Tested before the selection letters, so "p;?" is a query while "p;QQ==" is ignored.
    if (data == "?") return query();
    if (!selection.isEmpty() && !selection.contains('c')) return ignored();
    // Strict base64: whole groups of four, nothing outside the alphabet (line breaks included).
    if (data.size() % 4 != 0 || !std::all_of(data.begin(), data.end(), isBase64Character)) return ignored();
    const auto decoded = QByteArray::fromBase64Encoding(data.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    // "c;" gets this far, since empty data passes the length and alphabet checks; padding in the
    // wrong place fails the decoding.
    if (!decoded || decoded.decoded.isEmpty()) return ignored();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(decoded.decoded);
    // Being stateless, the decoder counts a sequence cut off at the end as an error.
    if (utf8.hasError()) return ignored();
    return copy(std::move(text));
}

int perceivedCharacters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace corvane
