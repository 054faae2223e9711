/*
 * Compares two texts line by line and reports that they are identical, that the differing middle
 * is too large to search, or the hunks that differ. compare cuts both texts into lines, trims the
 * equal ends, numbers the middle through LineNumbering, sets aside lines found on one side only
 * and lets EditSearch mark the rest. The marks are then merged into one list of steps, from which
 * hunksOf builds the hunks.
 */
#include "CorvaneModel/Files/LineDiff.h"

#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QHash>

#include <algorithm>
#include <deque>
#include <vector>

namespace corvane {

namespace {

using LineDiff::TextLine;

// Every character below U+0300 is its own composed form and composes with nothing that follows it,
// so texts made only of such characters are canonically equivalent exactly when they are equal.
bool mayNeedComposing(QStringView text) {
    // Surrogates lie above this bound too, so text with characters beyond the basic plane takes
    // the slower path.
    return std::any_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() >= 0x300; });
}

QString composedForm(QStringView text) {
    return text.toString().normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b) return true;
    // Both sides must be plain to stop here: U+00E9 lies below the bound, yet equals "e" followed
    // by U+0301.
    if (!mayNeedComposing(a) && !mayNeedComposing(b)) return false;
    return composedForm(a) == composedForm(b);
}

// Lines of both middles as small integers, equal exactly when the lines are equal, so that the search
// compares numbers.
class LineNumbering {
public:
    // Gives equal lines equal numbers. The base counts distinct texts in order of appearance, and
    // the lowest bit holds the line ending: the third text has base 2, so it becomes 5 with a line
    // feed and 4 without.
    int number(const TextLine& line) {
        QStringView key = line.text;
        // Keys are in composed form so that the hash lookup agrees with canonicallyEqual; plain
        // text already is its own composed form and needs no copy.
        if (mayNeedComposing(key)) {
            m_composed.push_back(composedForm(key));
            key = m_composed.back();
        }
        const auto found = m_numbers.constFind(key);
        const int base = found != m_numbers.cend() ? *found : int(m_numbers.size());
        if (found == m_numbers.cend()) m_numbers.insert(key, base);
        return 2 * base + (line.terminated ? 1 : 0);
    }

private:
    // A deque keeps the strings, and so the views of them, where they are.
    std::deque<QString> m_composed;
    // The keys are views into m_composed or the compared texts, which must both outlast the
    // lookups.
    QHash<QStringView, int> m_numbers;
};

// Myers' O(ND) shortest edit script in linear space (the divide-and-conquer refinement of the same
// paper): each level finds where a forward and a backward search of the furthest-reaching paths meet
// and splits there. Keeping every level's furthest points instead, as the plain forward search does,
// costs the square of the number of edits in memory: 100 MB for two wholly different middles at the
// default limit.
class EditSearch {
public:
    // Holds references to all four vectors. The mark vectors must be as long as their inputs and
    // start at zero, because the search only ever writes ones.
    EditSearch(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& removed,
               std::vector<char>& inserted)
        : m_a(a)
        , m_b(b)
        , m_removed(removed)
        , m_inserted(inserted) {}

    void run() { searchRange(0, int(m_a.size()), 0, int(m_b.size())); }

private:
    // Marks the edits within the half-open ranges [aLow, aHigh) and [bLow, bHigh). Equal ends are
    // trimmed, split finds a point on a shortest path, and the parts before and after that point
    // are searched separately.
    void searchRange(int aLow, int aHigh, int bLow, int bHigh) {
        while (aLow < aHigh && bLow < bHigh && m_a[aLow] == m_b[bLow])
            ++aLow, ++bLow;
        while (aLow < aHigh && bLow < bHigh && m_a[aHigh - 1] == m_b[bHigh - 1])
            --aHigh, --bHigh;
        // With one side used up, whatever is left on the other was removed or added; a fill over
        // an empty range does nothing.
        if (aLow == aHigh || bLow == bHigh) {
            std::fill(m_removed.begin() + aLow, m_removed.begin() + aHigh, 1);
            std::fill(m_inserted.begin() + bLow, m_inserted.begin() + bHigh, 1);
            return;
        }
        const auto [x, y] = split(aLow, aHigh, bLow, bHigh);
        const bool trivial = (x == aLow && y == bLow) || (x == aHigh && y == bHigh);
        if (trivial) {
            // Cannot happen after trimming; never recurse on the same range.
            std::fill(m_removed.begin() + aLow, m_removed.begin() + aHigh, 1);
            std::fill(m_inserted.begin() + bLow, m_inserted.begin() + bHigh, 1);
            return;
        }
        searchRange(aLow, x, bLow, y);
        searchRange(x, aHigh, y, bHigh);
    }

    // The point where the forward and backward searches overlap, in absolute indices.
    std::pair<int, int> split(int aLow, int aHigh, int bLow, int bHigh) {
        const int n = aHigh - aLow;
        const int m = bHigh - bLow;
        const int* a = m_a.data() + aLow;
        const int* b = m_b.data() + bLow;
        // A script has at most n + m edits and the two searches share them, so half of that,
        // rounded up, bounds the rounds: 3 and 2 lines give 3.
        const int maxD = (n + m + 1) / 2;
        // Diagonals may be negative, so k is stored at offset + k. The rounds reach k = maxD - 1
        // either way and read one neighbour further, which stays inside the arrays.
        const int offset = maxD;
        const int length = 2 * maxD + 2;
        m_forward.assign(size_t(length), -1);
        m_backward.assign(size_t(length), -1);
        // Round 0 on diagonal 0 takes its starting x of 0 from this slot; -1 elsewhere means not
        // reached.
        m_forward[size_t(offset + 1)] = 0;
        m_backward[size_t(offset + 1)] = 0;
        const int delta = n - m;
        // With an odd delta the forward search meets the backward one; with an even delta the reverse.
        const bool forwardMeets = delta % 2 != 0;
        // Each grows by two when a diagonal runs past an edge, so later rounds skip what lies
        // beyond; steps of two keep k of the same parity as d.
        int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (int d = 0; d < maxD; ++d) {
            for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const int k1offset = offset + k1;
                // Comes from diagonal k + 1 by adding a line of b when that neighbour is further
                // along or the only one to use, otherwise from k - 1 by removing a line of a.
                int x1 = (k1 == -d ||
                          (k1 != d && m_forward[size_t(k1offset - 1)] < m_forward[size_t(k1offset + 1)]))
                             ? m_forward[size_t(k1offset + 1)]
                             : m_forward[size_t(k1offset - 1)] + 1;
                int y1 = x1 - k1;
                // Equal lines cost no edit, so the path follows them as far as they go.
                while (x1 < n && y1 < m && a[x1] == b[y1])
                    ++x1, ++y1;
                m_forward[size_t(k1offset)] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (forwardMeets) {
                    // Forward diagonal k1 and backward diagonal delta - k1 are the same line of
                    // points: 5 against 2 lines give delta 3, so forward 1 faces backward 2.
                    const int k2offset = offset + delta - k1;
                    // The two values count from opposite ends, so the paths meet once their sum
                    // reaches n: with n = 10, forward 6 and backward 4 touch.
                    if (k2offset >= 0 && k2offset < length && m_backward[size_t(k2offset)] != -1 &&
                        x1 >= n - m_backward[size_t(k2offset)])
                        return {aLow + x1, bLow + y1};
                }
            }
            for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const int k2offset = offset + k2;
                int x2 = (k2 == -d ||
                          (k2 != d && m_backward[size_t(k2offset - 1)] < m_backward[size_t(k2offset + 1)]))
                             ? m_backward[size_t(k2offset + 1)]
                             : m_backward[size_t(k2offset - 1)] + 1;
                int y2 = x2 - k2;
                while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1])
                    ++x2, ++y2;
                m_backward[size_t(k2offset)] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!forwardMeets) {
                    const int k1offset = offset + delta - k2;
                    if (k1offset >= 0 && k1offset < length && m_forward[size_t(k1offset)] != -1) {
                        const int x1 = m_forward[size_t(k1offset)];
                        // The forward diagonal is k1offset - offset, and y is x minus the
                        // diagonal.
                        const int y1 = offset + x1 - k1offset;
                        if (x1 >= n - x2) return {aLow + x1, bLow + y1};
                    }
                }
            }
        }
        // No meeting was found. searchRange sees the low corner as trivial and marks the whole
        // range; one line against a different one gets here after round 0.
        return {aLow, bLow};
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    std::vector<char>& m_removed;
    std::vector<char>& m_inserted;
    // Scratch space that each split overwrites; only the returned point is carried into the
    // recursion.
    std::vector<int> m_forward;
    std::vector<int> m_backward;
};

enum class EditStepKind : unsigned char { same, removed, added };

// One line of the merged walk, with indices from 0 into the full line lists. A removed step has no
// newIndex and an added one no oldIndex; those hold a filler 0 that must not be read.
struct EditStep {
    EditStepKind kind;
    int oldIndex;
    int newIndex;
};

// Shown line numbers start at 1, hence the + 1. A context line takes its text from the new side,
// which can differ from the old in code units when the two are only canonically equivalent.
LineDiff::Line shownLine(const EditStep& step, const QList<TextLine>& oldLines,
                         const QList<TextLine>& newLines) {
    switch (step.kind) {
    case EditStepKind::same: {
        const TextLine& line = newLines[step.newIndex];
        return {LineDiff::Kind::context, line.text.toString(), step.oldIndex + 1, step.newIndex + 1,
                !line.terminated};
    }
    case EditStepKind::removed: {
        const TextLine& line = oldLines[step.oldIndex];
        return {LineDiff::Kind::removed, line.text.toString(), step.oldIndex + 1, std::nullopt,
                !line.terminated};
    }
    case EditStepKind::added: {
        const TextLine& line = newLines[step.newIndex];
        return {LineDiff::Kind::added, line.text.toString(), std::nullopt, step.newIndex + 1,
                !line.terminated};
    }
    }
    return {};
}

QList<LineDiff::Hunk> hunksOf(const std::vector<EditStep>& steps, const QList<TextLine>& oldLines,
                              const QList<TextLine>& newLines, int context) {
    std::vector<qsizetype> changes;
    for (qsizetype i = 0; i < qsizetype(steps.size()); ++i)
        if (steps[size_t(i)].kind != EditStepKind::same) changes.push_back(i);

    QList<LineDiff::Hunk> hunks;
    const qsizetype gap = 2 * qsizetype(context);
    // Lines of each side before the current position, counted as the walk goes forward.
    qsizetype walked = 0;
    int oldBefore = 0;
    int newBefore = 0;
    for (size_t first = 0; first < changes.size();) {
        size_t last = first;
        // Changes share a hunk when their context would touch or overlap. With context 3 the gap
        // is 6: changes at steps 10 and 17 have 6 equal lines between them and join, while 10 and
        // 18 do not.
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] - 1 <= gap)
            ++last;
        const qsizetype low = std::max<qsizetype>(changes[first] - context, 0);
        const qsizetype high = std::min<qsizetype>(changes[last] + context, qsizetype(steps.size()) - 1);
        // The walk stops at low, so this hunk's own lines are counted on the way to the next one.
        // An added step uses no old line and a removed step no new one.
        for (; walked < low; ++walked) {
            oldBefore += steps[size_t(walked)].kind != EditStepKind::added;
            newBefore += steps[size_t(walked)].kind != EditStepKind::removed;
        }
        LineDiff::Hunk hunk;
        for (qsizetype i = low; i <= high; ++i) {
            hunk.lines.append(shownLine(steps[size_t(i)], oldLines, newLines));
            hunk.oldCount += steps[size_t(i)].kind != EditStepKind::added;
            hunk.newCount += steps[size_t(i)].kind != EditStepKind::removed;
        }
        hunk.oldStart = oldBefore + (hunk.oldCount > 0 ? 1 : 0);
        hunk.newStart = newBefore + (hunk.newCount > 0 ? 1 : 0);
        hunks.append(std::move(hunk));
        first = last + 1;
    }
    return hunks;
}

QString hunkRange(int start, int count) {
    return count == 1 ? QString::number(start) : QString::number(start) + u',' + QString::number(count);
}

} // namespace

bool LineDiff::TextLine::operator==(const TextLine& other) const {
    // A last line without a line feed differs from the same text with one, so adding the final
    // line feed counts as a change.
    return terminated == other.terminated && canonicallyEqual(text, other.text);
}

QString LineDiff::Hunk::header() const {
    return QStringLiteral("@@ -") + hunkRange(oldStart, oldCount) + QStringLiteral(" +") +
           hunkRange(newStart, newCount) + QStringLiteral(" @@");
}

// The lines are views into the text, which must outlive them. "a\r\nb\n" yields the single line
// "a\r\nb".
QList<LineDiff::TextLine> LineDiff::lines(QStringView text) {
    QList<TextLine> result;
    qsizetype start = 0;
    for (;;) {
        qsizetype feed = text.indexOf(u'\n', start);
        // A line feed right after a carriage return belongs to that character and does not cut.
        while (feed > 0 && text[feed - 1] == u'\r')
            feed = text.indexOf(u'\n', feed + 1);
        if (feed < 0) break;
        result.append(TextLine{text.sliced(start, feed - start), true});
        start = feed + 1;
    }
    // Text that ends in a cutting line feed gets no empty last line, and empty text has no lines
    // at all.
    if (start < text.size()) result.append(TextLine{text.sliced(start), false});
    return result;
}

LineDiff::Result LineDiff::compare(QStringView oldText, QStringView newText, int context, int limit) {
    const QList<TextLine> oldLines = lines(oldText);
    const QList<TextLine> newLines = lines(newText);
    const qsizetype oldCount = oldLines.size();
    const qsizetype newCount = newLines.size();

    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && oldLines[prefix] == newLines[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Stopping at the prefix keeps a line from being counted twice: one "a" against two gives
    // prefix 1, suffix 0 and one added line.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           oldLines[oldCount - 1 - suffix] == newLines[newCount - 1 - suffix])
        ++suffix;
    const qsizetype m = oldCount - prefix - suffix;
    const qsizetype n = newCount - prefix - suffix;
    if (m == 0 && n == 0) return Identical{};
    // A middle of exactly limit lines, both sides together, is still searched. The first number is
    // the line, counted from 1, where the texts part.
    if (qint64(limit) < qint64(m + n)) return TooLarge{int(prefix + 1), int(m), int(n)};

    // One numbering serves both sides, since separate ones could give equal lines different
    // numbers.
    LineNumbering numbering;
    std::vector<int> a(static_cast<size_t>(m));
    std::vector<int> b(static_cast<size_t>(n));
    for (qsizetype i = 0; i < m; ++i)
        a[size_t(i)] = numbering.number(oldLines[prefix + i]);
    for (qsizetype j = 0; j < n; ++j)
        b[size_t(j)] = numbering.number(newLines[prefix + j]);
    std::vector<char> removed(size_t(m), 0);
    std::vector<char> inserted(size_t(n), 0);
    // A line with no equal on the other side is in no common subsequence: it is removed or added whatever
    // the search finds, so the search runs over the other lines alone, as GNU diff's does.
    const int numbers = 1 + std::max(a.empty() ? 0 : *std::max_element(a.begin(), a.end()),
                                     b.empty() ? 0 : *std::max_element(b.begin(), b.end()));
    std::vector<char> inA(size_t(numbers), 0);
    std::vector<char> inB(size_t(numbers), 0);
    for (const int each : a)
        inA[size_t(each)] = 1;
    for (const int each : b)
        inB[size_t(each)] = 1;
    // placeA and placeB lead a kept line back to its index in the middle. With a = 1, 3, 5 and b =
    // 3, 5, 7, keptA is 3, 5 and placeA is 1, 2, while the 1 is removed and the 7 added at once.
    std::vector<int> keptA, keptB, placeA, placeB;
    for (qsizetype i = 0; i < m; ++i) {
        if (inB[size_t(a[size_t(i)])]) {
            keptA.push_back(a[size_t(i)]);
            placeA.push_back(int(i));
        } else {
            removed[size_t(i)] = 1;
        }
    }
    for (qsizetype j = 0; j < n; ++j) {
        if (inA[size_t(b[size_t(j)])]) {
            keptB.push_back(b[size_t(j)]);
            placeB.push_back(int(j));
        } else {
            inserted[size_t(j)] = 1;
        }
    }
    std::vector<char> keptRemoved(keptA.size(), 0);
    std::vector<char> keptInserted(keptB.size(), 0);
    EditSearch(keptA, keptB, keptRemoved, keptInserted).run();
    for (size_t i = 0; i < keptA.size(); ++i)
        if (keptRemoved[i]) removed[size_t(placeA[i])] = 1;
    for (size_t j = 0; j < keptB.size(); ++j)
        if (keptInserted[j]) inserted[size_t(placeB[j])] = 1;

    std::vector<EditStep> steps;
    steps.reserve(size_t(prefix + m + n + suffix));
    for (qsizetype i = 0; i < prefix; ++i)
        steps.push_back({EditStepKind::same, int(i), int(i)});
    // At each point of change all removed lines come before all added lines.
    qsizetype k = 0;
    qsizetype j = 0;
    for (;;) {
        while (k < m && removed[size_t(k)])
            steps.push_back({EditStepKind::removed, int(prefix + k++), 0});
        // Removed lines are used up by now, so with k at m only added lines can remain.
        if (k == m && j == n) break;
        if (j < n && inserted[size_t(j)]) {
            steps.push_back({EditStepKind::added, 0, int(prefix + j++)});
            continue;
        }
        // Neither line is marked here. Unmarked lines pair up in order, so both sides advance
        // together.
        steps.push_back({EditStepKind::same, int(prefix + k++), int(prefix + j++)});
    }
    for (qsizetype i = 0; i < suffix; ++i)
        steps.push_back({EditStepKind::same, int(prefix + m + i), int(prefix + n + i)});

    // A negative context counts as 0.
    return Hunks{hunksOf(steps, oldLines, newLines, std::max(context, 0))};
}

size_t LineDiff::qHash(const Line& line, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(line.kind), line.text, qHashOptional(line.oldNumber),
                      qHashOptional(line.newNumber), line.missingNewline);
}

size_t LineDiff::qHash(const Hunk& hunk, size_t seed) noexcept {
    return qHashMulti(seed, hunk.oldStart, hunk.oldCount, hunk.newStart, hunk.newCount,
                      qHashRange(hunk.lines.begin(), hunk.lines.end()));
}

size_t LineDiff::qHash(const TooLarge& tooLarge, size_t seed) noexcept {
    return qHashMulti(seed, tooLarge.firstLine, tooLarge.oldLines, tooLarge.newLines);
}

size_t LineDiff::qHash(const Result& result, size_t seed) noexcept {
    return std::visit(
        [&](const auto& value) -> size_t {
            using T = std::decay_t<decltype(value)>;
            // The leading 0, 1 or 2 tells the alternatives apart, so that, say, an empty list of
            // hunks is not hashed like an identical result.
            if constexpr (std::is_same_v<T, LineDiff::Identical>)
                return qHashMulti(seed, 0);
            else if constexpr (std::is_same_v<T, LineDiff::Hunks>)
                return qHashMulti(seed, 1, qHashRange(value.hunks.begin(), value.hunks.end()));
            else
                return qHashMulti(seed, 2, qHash(value));
        },
        result);
}

} // namespace corvane
