/*
 * Estimates how far down a conversation row a match lies by counting wrapped characters, with no
 * text layout. columns turns a list width and a font into characters a row; fraction takes that
 * number and calls rows twice, for the whole text and for the part before the match.
 */
#include "CorvaneUI/Workspace/MatchAnchor.h"

#include <QFontMetricsF>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

qsizetype graphemes(QStringView text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// The list's widest content, less its padding, the turn's padding, the prompt marker and its spacing.
constexpr double widestContent = 760;
constexpr double horizontalRoom = 2 * 8 + 2 * 10 + 9 + 9;

} // namespace

qsizetype MatchAnchor::rows(QStringView text, qsizetype columns) {
    columns = std::max<qsizetype>(columns, 1);
    qsizetype total = 0;
    for (QStringView line : text.split(u'\n')) {
        const qsizetype characters = graphemes(line);
        // Rounds up: 25 characters at 10 columns give (25 + 9) / 10 = 3 rows. An empty line gives
        // 0 and is raised to 1.
        total += std::max<qsizetype>(1, (characters + columns - 1) / columns);
    }
    return total;
}

double MatchAnchor::fraction(qsizetype matchStart, const QString& text, qsizetype columns) {
    const qsizetype total = rows(text, columns);
    if (total < 2) return 0.5;
    const qsizetype before = rows(QStringView(text).first(std::clamp<qsizetype>(matchStart, 0, text.size())), columns);
    // The count before includes the match's own row, so half a row comes off to reach its middle:
    // row 3 of 4 gives 2.5 / 4 = 0.625.
    return std::clamp((double(before) - 0.5) / double(total), 0.0, 1.0);
}

qsizetype MatchAnchor::columns(double listWidth, const QFont& font) {
    const double characterWidth = std::max(QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')), 1.0);
    const double room = listWidth > 0 ? std::min(widestContent, listWidth) - horizontalRoom
                                      : widestContent - horizontalRoom;
    return std::max<qsizetype>(1, qsizetype(std::floor(room / characterWidth)));
}

} // namespace corvane
