/*
 * Turns the bytes of a unified diff into a file diff made of hunks and mode notes, or into one of
 * the outcomes for no changes, binary or too large. The output is cut into line views, and a
 * single loop walks them with at most one hunk open. While a hunk is open, the first byte of a
 * line decides what it is. A line that cannot belong to the hunk closes it and is then examined
 * again as a header or note in the same pass.
 */
#include "CorvaneCore/Git/GitDiffParser.h"

#include <QStringList>

namespace corvane {

namespace {

struct GitDiffRange {
    int start = 0;
    int count = 0;
};

// A decimal integer of 0 or more, digits only.
std::optional<int> gitDiffNumber(QStringView text) {
    // Digits are checked first because `toInt` alone would also take a sign. A number too large
    // for an int passes that check, but `ok` then makes it absent.
    if (text.isEmpty()) return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "start,count" or "start" (one line).
std::optional<GitDiffRange> gitDiffRange(QStringView text) {
    // "7" gives start 7 and count 1. "7," is refused for its empty second part, and "7,1,2" for
    // having three.
    const auto parts = text.split(u',');
    if (parts.size() == 1) {
        const auto start = gitDiffNumber(parts[0]);
        return start ? std::optional(GitDiffRange{*start, 1}) : std::nullopt;
    }
    if (parts.size() != 2) return std::nullopt;
    const auto start = gitDiffNumber(parts[0]);
    const auto count = gitDiffNumber(parts[1]);
    if (!start || !count) return std::nullopt;
    return GitDiffRange{*start, *count};
}

// A hunk being filled: the lines its header still promises on each side, and the number the next
// line of each side gets.
struct GitOpenHunk {
    LineDiff::Hunk hunk;
    int oldLeft = 0;
    int newLeft = 0;
    int oldNext = 0;
    int newNext = 0;
};

// "@@ -a,b +c,d @@ context": at most three splits at blanks, empty parts dropped.
std::optional<GitOpenHunk> gitOpenHunk(const QString& header) {
    // "@@ -3,2 +3,4 @@ int f()" gives "@@", "-3,2" and "+3,4" here. The rest, "@@ int f()",
    // becomes the fourth part whole, so blanks in the context do no harm.
    QStringList parts;
    qsizetype position = 0;
    while (parts.size() < 3 && position < header.size()) {
        const qsizetype blank = header.indexOf(u' ', position);
        const qsizetype end = blank < 0 ? header.size() : blank;
        if (end > position) parts.append(header.mid(position, end - position));
        position = end + 1;
    }
    while (position < header.size() && header[position] == u' ')
        ++position;
    if (position < header.size()) parts.append(header.mid(position));
    if (parts.size() < 4 || parts[0] != QLatin1String("@@") || !parts[1].startsWith(u'-') ||
        !parts[2].startsWith(u'+') || !parts[3].startsWith(QLatin1String("@@")))
        return std::nullopt;
    const auto old = gitDiffRange(QStringView(parts[1]).mid(1));
    const auto now = gitDiffRange(QStringView(parts[2]).mid(1));
    if (!old || !now) return std::nullopt;
    GitOpenHunk open;
    open.hunk = LineDiff::Hunk{old->start, old->count, now->start, now->count, {}};
    open.oldLeft = old->count;
    open.newLeft = now->count;
    // A range of no lines names the line before the gap.
    open.oldNext = old->count == 0 ? old->start + 1 : old->start;
    // For "+4,0" the next new line is 5; for "+4,2" it is 4.
    open.newNext = now->count == 0 ? now->start + 1 : now->start;
    return open;
}

const char* const gitDiffNoteStarts[] = {"new file mode ", "deleted file mode ", "old mode ", "new mode "};

} // namespace

GitDiffOutcome GitDiffParser::parse(const QByteArray& output, bool isTruncated, int limit) {
    // Comes before the empty check, so output cut down to nothing is not reported as no changes.
    if (isTruncated) return GitDiffOutcome::tooLarge();
    if (output.isEmpty()) return GitDiffOutcome::noChanges();

    // These are views into `output`, not copies. A final newline adds no empty line after it,
    // which an open hunk would otherwise take as context.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start <= output.size()) {
        const qsizetype newline = output.indexOf('\n', start);
        if (newline < 0) {
            if (start < output.size()) lines.append(QByteArrayView(output).sliced(start));
            break;
        }
        lines.append(QByteArrayView(output).sliced(start, newline - start));
        start = newline + 1;
    }

    std::optional<GitOpenHunk> open;
    GitFileDiff diff;
    qint64 changed = 0;
    bool binary = false;
    // Needs an open hunk. The reset matters as much as the append: the loop tests `open`
    // afterwards to see whether the line still needs examining.
    const auto closeHunk = [&] {
        diff.hunks.append(std::move(open->hunk));
        open.reset();
    };

    for (const QByteArrayView line : lines) {
        if (open) {
            const char first = line.isEmpty() ? '\0' : line[0];
            bool counted = true;
            // The marker for a missing final newline belongs to the line before it, so it uses up
            // no room and no line number.
            if (first == '\\') {
                if (!open->hunk.lines.isEmpty()) open->hunk.lines.last().missingNewline = true;
                continue;
            }
            // A line the header leaves no room for on its side ends the hunk, so that a hunk never
            // holds more lines than its header counts.
            const bool context = line.isEmpty() || first == ' ';
            // After "@@ -1 +1 @@" with one removed and one added line, both sides have no room
            // left, so a further "-" line ends the hunk instead of becoming a removal.
            if ((context && (open->oldLeft <= 0 || open->newLeft <= 0)) ||
                (first == '+' && open->newLeft <= 0) || (first == '-' && open->oldLeft <= 0)) {
                closeHunk();
            } else if (context) {
                // An empty line counts as blank context. It has no leading marker to strip, and
                // slicing one byte off it would be out of range.
                open->hunk.lines.append(LineDiff::Line{LineDiff::Kind::context,
                                                       QString::fromUtf8(line.sliced(line.isEmpty() ? 0 : 1)),
                                                       open->oldNext, open->newNext, false});
                // Context exists on both sides, so both numbers advance and both counts shrink; an
                // added or removed line moves only its own side.
                ++open->oldNext, ++open->newNext, --open->oldLeft, --open->newLeft;
                counted = false;
            } else if (first == '+') {
                open->hunk.lines.append(LineDiff::Line{LineDiff::Kind::added,
                                                       QString::fromUtf8(line.sliced(1)), std::nullopt,
                                                       open->newNext, false});
                ++open->newNext, --open->newLeft, ++changed;
            } else if (first == '-') {
                open->hunk.lines.append(LineDiff::Line{LineDiff::Kind::removed,
                                                       QString::fromUtf8(line.sliced(1)), open->oldNext,
                                                       std::nullopt, false});
                ++open->oldNext, --open->oldLeft, ++changed;
            } else {
                closeHunk();
            }
            if (open) {
                // Exactly `limit` changed lines are accepted: with a limit of 2, the third one
                // ends the parse and nothing read so far is returned.
                if (counted && changed > limit) return GitDiffOutcome::tooLarge();
                continue;
            }
        }
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1String("@@ "))) {
            // A header that cannot be read opens nothing, so the body lines after it are passed
            // over until a readable header comes.
            if (auto hunk = gitOpenHunk(text)) {
                open = std::move(hunk);
                continue;
            }
        }
        if (text.startsWith(QLatin1String("Binary files ")) && text.endsWith(QLatin1String(" differ"))) {
            binary = true;
            continue;
        }
        for (const char* note : gitDiffNoteStarts) {
            if (text.startsWith(QLatin1String(note))) {
                diff.notes.append(text);
                break;
            }
        }
    }
    // The last hunk has no following line to close it.
    if (open) closeHunk();
    // Takes precedence over any hunks and notes gathered.
    if (binary) return GitDiffOutcome::binary();
    return GitDiffOutcome::diff(std::move(diff));
}

} // namespace corvane
