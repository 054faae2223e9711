/*
 * Reduces a conversation to the newest prompt on one line and the end of the newest reply. One
 * pass picks the two texts, one helper flattens the prompt, and the other walks the reply's lines
 * backwards until the limit is used up. Both measure through the same list of grapheme boundaries,
 * so a cut falls between characters a person sees and not inside an emoji or an accented letter.
 */
#include "CorvaneUI/Overview/OverviewExcerpt.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <vector>

namespace corvane {

namespace {

// Below this much room the line that does not fit is left out rather than cut.
constexpr qsizetype leastRoomForACut = 41;
const QString ellipsis = QStringLiteral("…");

// Where each grapheme cluster of `text` starts, and the text's end.
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        boundaries.push_back(at);
    // The last entry has to be the text's end: the count is the entries less one, and `tail`
    // counts back from it.
    if (boundaries.empty() || boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

qsizetype graphemeCount(const QString& text) {
    return text.isEmpty() ? 0 : qsizetype(graphemeBoundaries(text).size()) - 1;
}

} // namespace

OverviewExcerpt OverviewExcerpt::of(const ConversationTurns& turns) {
    OverviewExcerpt excerpt;
    for (const ConversationTurn& turn : turns.turns) {
        if (turn.role != ConversationTurn::Role::user) continue;
        const QString line = oneLine(turn.text);
        // A blank newest prompt still gives its time and ends the search; an older prompt does not
        // stand in for it.
        if (!line.isEmpty()) excerpt.prompt = line;
        excerpt.promptAt = turn.timestamp;
        break;
    }
    if (!turns.turns.isEmpty() && turns.turns.first().role == ConversationTurn::Role::assistant) {
        const ConversationTurn& newest = turns.turns.first();
        const QString end = tail(newest.text, replyLimit);
        if (!end.isEmpty()) excerpt.reply = end;
        excerpt.replyAt = newest.timestamp;
    }
    return excerpt;
}

QString OverviewExcerpt::oneLine(const QString& text) {
    QString joined;
    joined.reserve(text.size());
    bool inSpace = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inSpace = true;
            continue;
        }
        // Written only before the next word, so whitespace at either end leaves no space behind.
        if (inSpace && !joined.isEmpty()) joined.append(u' ');
        inSpace = false;
        joined.append(c);
    }
    const std::vector<qsizetype> boundaries = graphemeBoundaries(joined);
    if (qsizetype(boundaries.size()) - 1 <= promptLimit) return joined;
    // `boundaries[499]` is where the 500th character starts: 499 stay and the ellipsis makes 500.
    return joined.left(boundaries[promptLimit - 1]) + ellipsis;
}

QString OverviewExcerpt::tail(const QString& text, qsizetype limit) {
    const QString trimmed = text.trimmed();
    if (graphemeCount(trimmed) <= limit) return trimmed;
    const QStringList lines = trimmed.split(u'\n');
    QStringList taken; // last line first
    qsizetype used = 0;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines[i];
        const qsizetype length = graphemeCount(line);
        if (used + length + 1 <= limit) {
            taken.append(line);
            used += length + 1;
            continue;
        }
        // Each taken line has paid for its newline, so the character held back here is the
        // ellipsis. With a limit of 5000 and 4950 used, 49 are left and the line is cut; with 4960
        // used, 39 are left and it is dropped.
        const qsizetype room = limit - used - 1;
        if (room >= leastRoomForACut) {
            const std::vector<qsizetype> boundaries = graphemeBoundaries(line);
            QString end = line.mid(boundaries[boundaries.size() - 1 - room]);
            if (const qsizetype space = end.indexOf(u' '); space >= 0) end = end.mid(space + 1);
            taken.append(ellipsis + end);
        }
        break;
    }
    // The earliest taken lines are on top: blank ones there go.
    while (!taken.isEmpty() && taken.last().trimmed().isEmpty())
        taken.removeLast();
    QStringList ordered(taken.crbegin(), taken.crend());
    return ordered.join(u'\n');
}

} // namespace corvane
