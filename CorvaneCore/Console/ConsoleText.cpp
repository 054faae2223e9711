/*
 * Classifies, trims, splits and compares text by Unicode scalar rather than by UTF-16 unit.
 * `scalarAt` and `scalarBefore` decode one scalar at either end of a stretch, the predicates judge
 * it, and `unitsOf` tells how far to move on. `trimmedWhere` joins these for whichever predicate
 * it is given. The functions keep no state and return new strings, leaving their input as it was.
 */
#include "CorvaneCore/Console/ConsoleText.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace corvane::ConsoleText {

namespace {

// The UTF-16 length of the scalar at the start or end of a stretch.
qsizetype unitsOf(char32_t c) {
    return QChar::requiresSurrogates(c) ? 2 : 1;
}

} // namespace

bool isBlank(char32_t c) {
    // Tab is named because Unicode classes it as a control character. The space category also
    // takes in the no-break space.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpace(char32_t c) {
    return isBlank(c) || isLineBreak(c);
}

bool isPunctuation(char32_t c) {
    // Symbols are a separate category, so "+" and "$" do not count as punctuation.
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

char32_t scalarAt(QStringView text, qsizetype index) {
    const QChar first = text[index];
    // A surrogate without its partner is returned as it is and counts as one unit, so loops still
    // move on. The index must lie inside the text.
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[index + 1]);
    return first.unicode();
}

char32_t scalarBefore(QStringView text, qsizetype end) {
    // `end` is exclusive and must be at least 1, so callers test for an empty stretch first.
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[end - 2], last);
    return last.unicode();
}

QString trimmedWhere(QStringView text, bool (*drop)(char32_t)) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && drop(scalarAt(text, start)))
        start += unitsOf(scalarAt(text, start));
    // If everything was dropped, `start` has already reached `end` and the result is empty. For "
    // a ", start is 2 and end is 3, leaving "a".
    while (end > start && drop(scalarBefore(text, end)))
        end -= unitsOf(scalarBefore(text, end));
    return text.mid(start, end - start).toString();
}

QString trimmed(QStringView text) {
    return trimmedWhere(text, isBlank);
}

QString trimmedOfWhiteSpace(QStringView text) {
    return trimmedWhere(text, isWhiteSpace);
}

QString collapsed(QStringView text) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    bool pendingSpace = false;
    while (i < text.size()) {
        const char32_t c = scalarAt(text, i);
        const qsizetype width = unitsOf(c);
        if (isWhiteSpace(c)) {
            // The space is only noted here and written before the next visible character, so white
            // space at either end leaves nothing: " a \n b " becomes "a b".
            pendingSpace = !result.isEmpty();
        } else {
            if (pendingSpace) result += u' ';
            pendingSpace = false;
            result += text.mid(i, width);
        }
        i += width;
    }
    return result;
}

QString lowercased(QStringView text) {
    // QString's case mapping is the locale-independent full mapping.
    return text.toString().toLower();
}

QStringList lines(QStringView text) {
    QStringList result;
    qsizetype start = 0;
    // Going by single units is enough, because no line break needs a surrogate pair.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i].unicode())) continue;
        result.append(text.mid(start, i - start).toString());
        // A carriage return and line feed together are one break; without this step an empty line
        // would appear between them.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The rest is added even when empty: "a\r\nb\n" gives "a", "b" and "", and empty text gives
    // one empty line.
    result.append(text.mid(start).toString());
    return result;
}

bool sameText(QStringView a, QStringView b) {
    // Composed and decomposed forms match, such as "é" as one scalar or as "e" with a combining
    // accent. Case still counts. The plain comparison comes first to spare normalizing equal
    // texts.
    return a == b || a.toString().normalized(QString::NormalizationForm_C) ==
                         b.toString().normalized(QString::NormalizationForm_C);
}

qsizetype characterCount(QStringView text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // The finder starts at 0 and returns -1 past the last boundary, so each round is one character
    // as a reader sees it, and empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace corvane::ConsoleText
