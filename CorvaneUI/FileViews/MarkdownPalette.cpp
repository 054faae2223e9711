/*
 * Finds the stretch of a text that needs recolouring by comparing the spans before and after an
 * edit. Equal spans are taken off the front, then off the back with the change of length added,
 * and whatever remains between them is joined with the edited range. Offsets in the result belong
 * to the new text.
 */
#include "CorvaneUI/FileViews/MarkdownPalette.h"

#include <algorithm>

namespace corvane::MarkdownPalette {

QList<int> keys() {
    return {QTextFormat::ForegroundBrush, QTextFormat::FontStrikeOut, QTextFormat::TextUnderlineStyle};
}

std::optional<EditorRange> changedRegion(const QList<MarkdownSpan>& old, const QList<MarkdownSpan>& current,
                                         const EditorBuffer::EditedSince& edited, qint64 oldLength,
                                         qint64 length) {
    using Kind = EditorBuffer::EditedSince::Kind;
    const qint64 d = length - oldLength;
    const bool hasEdit = edited.kind == Kind::edited;
    // An unchanged buffer whose length differs, like any other kind but an edit, gives no way to
    // map old offsets.
    if (!hasEdit && !(edited.kind == Kind::unchanged && d == 0)) return std::nullopt;
    const qint64 editStart = hasEdit ? edited.range.location : 0;
    const qint64 editEnd = hasEdit ? edited.range.end() : 0;
    const qint64 oldEditEnd = editEnd - d;
    qint64 start = hasEdit ? editStart : std::numeric_limits<qint64>::max();
    qint64 end = hasEdit ? editEnd : std::numeric_limits<qint64>::min();

    const qsizetype oldCount = old.size();
    const qsizetype newCount = current.size();
    qsizetype h = 0;
    while (h < oldCount && h < newCount && old[h] == current[h] &&
           (!hasEdit || current[h].location + current[h].length <= editStart))
        ++h;
    qsizetype t = 0;
    // Keeps the back from matching spans that the front already took.
    const qsizetype tailLimit = std::min(oldCount, newCount) - h;
    while (t < tailLimit) {
        const MarkdownSpan& o = old[oldCount - 1 - t];
        const MarkdownSpan& n = current[newCount - 1 - t];
        if (!(o.kind == n.kind && o.length == n.length && o.location + d == n.location &&
              (!hasEdit || n.location >= editEnd)))
            break;
        ++t;
    }
    for (qsizetype i = h; i < newCount - t; ++i) {
        start = std::min(start, current[i].location);
        end = std::max(end, current[i].location + current[i].length);
    }
    // Replacing 4 characters at 10 by 1 gives d = -3 and oldEditEnd = 14: an old span from 12 to
    // 20 maps to 10 to 17, its start falling back to the edit's.
    auto mapped = [&](qint64 p, bool isStart) {
        if (!hasEdit || p <= editStart) return p;
        if (p >= oldEditEnd) return p + d;
        return isStart ? editStart : editEnd;
    };
    for (qsizetype i = h; i < oldCount - t; ++i) {
        start = std::min(start, mapped(old[i].location, true));
        end = std::max(end, mapped(old[i].location + old[i].length, false));
    }
    start = std::max<qint64>(start, 0);
    end = std::min(end, length);
    if (end <= start) return EditorRange{0, 0};
    return EditorRange{start, end - start};
}

} // namespace corvane::MarkdownPalette
