#include "CorvaneUI/FileViews/EditorColouring.h"

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"
#include "CorvaneUI/FileViews/MarkdownPalette.h"

#include <algorithm>

namespace corvane {

namespace {

using Colour = EditorTextView::Colour;

} // namespace

EditorColouring::EditorColouring(EditorTextView& view)
    : QObject(&view)
    , m_view(&view)
    , m_palette(TerminalTheme::corvaneLight()) {
    observe();
}

void EditorColouring::observe() {
    for (const auto& connection : std::exchange(m_observed, {}))
        disconnect(connection);
    m_buffer = m_view ? m_view->buffer() : nullptr;
    if (!m_buffer) return;
    // After the change that fired, on the main queue; a colouring gone by then hears nothing.
    const auto follow = [this] {
        followFontSize();
        colourIfCurrent();
    };
    m_observed = {
        connect(m_buffer, &EditorBuffer::spansRevisionChanged, this, follow, Qt::QueuedConnection),
        connect(m_buffer, &EditorBuffer::textFontChanged, this, follow, Qt::QueuedConnection),
        connect(m_buffer, &EditorBuffer::textRevisionChanged, this, &EditorColouring::colourIfCurrent),
    };
}

void EditorColouring::suspend() {
    for (const auto& connection : std::exchange(m_observed, {}))
        disconnect(connection);
}

void EditorColouring::resume() {
    if (m_observed.isEmpty()) observe();
    followFontSize();
    colourIfCurrent();
}

void EditorColouring::paint(const EditorPalette& palette) {
    if (!m_view) return;
    if (palette != m_palette) m_palette = palette;
    if (LineNumberRuler* ruler = m_view->ruler()) ruler->setPalette(m_palette);
    if (m_painted == m_palette) return;
    m_painted = m_palette;
    m_view->setColours(toQColor(m_palette.foreground), toQColor(m_palette.background),
                       toQColor(m_palette.caret), toQColor(m_palette.selection));
    m_colouredRevision = -1;
    colourIfCurrent();
    m_view->viewport()->update();
}

void EditorColouring::followFontSize() {
    if (!m_view || !m_buffer) return;
    LineNumberRuler* ruler = m_view->ruler();
    if (!ruler || ruler->textFont() == m_buffer->textFont()) return;
    ruler->setTextFont(m_buffer->textFont());
}

void EditorColouring::colourIfCurrent() {
    if (!m_view) return;
    if (m_view->buffer() != m_buffer) {
        // Another buffer: what was painted belonged to the old one.
        observe();
        m_colouredRevision = -1;
        m_colouredSpans.clear();
        m_colouredLength = 0;
        if (!m_view->colouring().isEmpty()) m_view->setColouring({});
    }
    if (!m_buffer) return;
    if (!m_buffer->isMarkdown()) {
        // A file renamed away from Markdown keeps no colours of its past.
        if (!m_view->colouring().isEmpty()) m_view->setColouring({});
        return;
    }
    const qint64 revision = m_buffer->spansRevision();
    if (revision != m_buffer->textRevision() || revision == m_colouredRevision) return;
    if (m_view->isComposing()) return;
    const qint64 length = m_buffer->length();
    const EditorBuffer::EditedSince edited =
        m_colouredRevision < 0 ? EditorBuffer::EditedSince{} : m_buffer->editedSpan(m_colouredRevision);
    const QList<MarkdownSpan> spans = m_buffer->spans();
    colour(MarkdownPalette::changedRegion(m_colouredSpans, spans, edited, m_colouredLength, length), spans,
           length);
    m_colouredRevision = revision;
    m_colouredSpans = spans;
    m_colouredLength = length;
}

void EditorColouring::colour(const std::optional<EditorRange>& region, const QList<MarkdownSpan>& spans,
                             qint64 length) {
    const qint64 from = region ? region->location : 0;
    const qint64 to = region ? region->end() : length;
    m_lastTouched = 0;
    if (region && region->length == 0) return;

    // What lies outside the region stays; a stretch reaching into it keeps only its parts outside. The
    // colouring is ordered by start, so the region's own stretches lie together: they are replaced in
    // place, and only what overlaps the region from before it is looked at besides.
    QList<Colour> colouring = m_view->takeColouring();
    const qsizetype length0 = colouring.size();
    const auto startsBefore = [](const Colour& colour, qint64 offset) { return colour.from < offset; };
    const qsizetype first =
        std::lower_bound(colouring.cbegin(), colouring.cend(), from, startsBefore) - colouring.cbegin();
    const qsizetype last =
        std::lower_bound(colouring.cbegin() + first, colouring.cend(), to, startsBefore) - colouring.cbegin();
    QList<Colour> painted;
    for (const MarkdownSpan& span : spans) {
        const qint64 spanEnd = span.location + span.length;
        // Spans of a longer text than this one are skipped.
        if (spanEnd > length) continue;
        const qint64 start = std::max(span.location, from);
        const qint64 end = std::min(spanEnd, to);
        if (end <= start) continue;
        painted.append(Colour{start, end, m_palette.attributes(span.kind)});
        ++m_lastTouched;
    }
    // Later stretches are drawn over earlier ones: keep the spans' order, nested after enclosing.
    std::stable_sort(painted.begin(), painted.end(),
                     [](const Colour& a, const Colour& b) { return a.from < b.from; });
    // A stretch through the region that the new spans paint alike stays whole: cut in pieces it would
    // have to be drawn again.
    // 1: the new stretch is the old one's part in the region, which stays; 2: it grows to the old one.
    std::vector<char> absorbed(painted.size(), 0);
    const auto continues = [&](qint64 start, qint64 end, const QTextCharFormat& format) -> qsizetype {
        for (qsizetype j = 0; j < painted.size(); ++j)
            if (!absorbed[j] && painted.at(j).from == start && painted.at(j).to == end &&
                painted.at(j).format == format)
                return j;
        return -1;
    };
    // The stretches the region touches as they were, to tell what is drawn anew.
    qsizetype touched = first;
    for (qsizetype i = 0; i < first; ++i)
        if (colouring.at(i).to > from) {
            touched = i;
            break;
        }
    const QList<Colour> before(colouring.cbegin() + touched, colouring.cbegin() + last);
    Colour* const stretches = colouring.data();
    QList<Colour> pieces;
    for (qsizetype i = 0; i < first; ++i) {
        Colour& existing = stretches[i];
        if (existing.to <= from) continue;
        if (const qsizetype same = continues(from, std::min(existing.to, to), existing.format); same >= 0) {
            absorbed[same] = 1;
            --m_lastTouched;
            continue;
        }
        m_lastTouched += 2;
        if (existing.to > to) {
            pieces.append(Colour{to, existing.to, existing.format});
            ++m_lastTouched;
        }
        existing.to = from;
    }
    for (qsizetype i = first; i < last; ++i) {
        const Colour& existing = stretches[i];
        ++m_lastTouched;
        if (existing.to > to && existing.to > existing.from) {
            if (const qsizetype same = continues(existing.from, to, existing.format); same >= 0) {
                absorbed[same] = 2;
                painted[same].to = existing.to;
                continue;
            }
            pieces.append(Colour{to, existing.to, existing.format});
            ++m_lastTouched;
        }
    }
    if (std::find(absorbed.cbegin(), absorbed.cend(), 1) != absorbed.cend()) {
        QList<Colour> left;
        left.reserve(painted.size());
        for (qsizetype j = 0; j < painted.size(); ++j)
            if (absorbed[j] != 1) left.append(std::move(painted[j]));
        painted = std::move(left);
    }
    painted.append(std::move(pieces));
    // The stretches after the region only move along.
    const qsizetype replaced = last - first;
    if (painted.size() < replaced)
        colouring.remove(first + painted.size(), replaced - painted.size());
    else if (painted.size() > replaced)
        colouring.insert(last, painted.size() - replaced, Colour{});
    std::move(painted.begin(), painted.end(), colouring.begin() + first);
    // Only the stretches that differ from before are drawn again.
    const qsizetype count = before.size() + colouring.size() - length0;
    const std::optional<EditorRange> changed =
        differingCover(before, std::span<const Colour>(colouring.cbegin() + touched, size_t(count)));
    m_view->setColouring(std::move(colouring), changed.value_or(EditorRange{from, 0}));
}

} // namespace corvane
