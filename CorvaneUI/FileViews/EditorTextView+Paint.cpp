#include "CorvaneUI/FileViews/EditorTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

// The view draws its text itself: Qt's paint draws a line once and then again, clipped, for every stretch
// of colour in it, and drops a stretch whose box touches one drawn before it. Here every character is drawn
// once, in the formats of the stretches that hold it merged in their order, as Qt draws the formats of a
// document. A block
// holding the selection, an input method's text or a format the view does not draw itself is handed to
// Qt's layout with the stretches as its ranges.

namespace corvane {

namespace {

// A colour, a single underline (or none) and a strike-out are drawn here; anything else by Qt's layout.
bool drawnHere(const QTextCharFormat& format) {
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        switch (it.key()) {
        case QTextFormat::ForegroundBrush:
            if (format.foreground().style() != Qt::SolidPattern) return false;
            break;
        case QTextFormat::TextUnderlineStyle:
        case QTextFormat::FontUnderline:
            if (format.underlineStyle() != QTextCharFormat::NoUnderline &&
                format.underlineStyle() != QTextCharFormat::SingleUnderline)
                return false;
            break;
        case QTextFormat::FontStrikeOut:
            break;
        default:
            return false;
        }
    }
    return true;
}

// The stretches reaching into the blocks a paint draws, asked for in order: one search back as far as the
// longest stretch for the first block, then a sweep, so a long stretch costs no search per block.
class Reaching {
public:
    Reaching(const QList<EditorTextColour>& colouring, qint64 longest)
        : m_colouring(colouring)
        , m_longest(longest) {}

    // Those holding any of [start, end), in their order; a block's stretches are asked for after those
    // of the blocks above it.
    const std::vector<const EditorTextColour*>& into(qint64 start, qint64 end) {
        if (m_next < 0) {
            const auto startsBefore = [](const EditorTextColour& colour, qint64 offset) {
                return colour.from < offset;
            };
            m_next =
                std::lower_bound(m_colouring.cbegin(), m_colouring.cend(), start - m_longest, startsBefore) -
                m_colouring.cbegin();
        }
        m_into.clear();
        // Those carried from above started before the ones still to come.
        for (const EditorTextColour* colour : m_carried)
            if (colour->to > start) m_into.push_back(colour);
        for (; m_next < m_colouring.size() && m_colouring.at(m_next).from < end; ++m_next) {
            const EditorTextColour& colour = m_colouring.at(m_next);
            if (colour.to > start && colour.to > colour.from) m_into.push_back(&colour);
        }
        m_carried.clear();
        for (const EditorTextColour* colour : m_into)
            if (colour->to > end) m_carried.push_back(colour);
        return m_into;
    }

private:
    const QList<EditorTextColour>& m_colouring;
    qint64 m_longest;
    qsizetype m_next = -1;
    std::vector<const EditorTextColour*> m_carried;
    std::vector<const EditorTextColour*> m_into;
};

// Text that lays out the same cut from its line: no right-to-left or joining script, no control of
// direction, no tab, whose stops would move, and no soft hyphen, drawn only where a line breaks.
bool laysOutAlone(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0590 || c.unicode() < 0x20 || c.unicode() == 0xAD) return false;
    return true;
}

} // namespace

// The stretches that hold a character are merged in their order. A sweep over the block's boundaries
// keeps the stretches holding the current character in their order with the merge of each prefix of them,
// so that a stretch ending drops only the merges after it: nested stretches, which end in the reverse of
// their order, cost one merge each however deep they go.
const EditorTextView::BlockRuns& EditorTextView::runsOf(const std::vector<const Colour*>& into, int start,
                                                        int length) {
    if (const auto kept = m_runs.constFind(start); kept != m_runs.constEnd() && kept->length == length)
        return *kept;
    // Only the blocks a paint draws are kept: a bound keeps a long scroll from holding every block.
    if (m_runs.size() > 4096) m_runs.clear();
    BlockRuns& made = m_runs[start];
    made = BlockRuns{length, {}, true};
    if (into.empty()) return made;

    struct Held {
        const Colour* colour;
        size_t arrival;
        bool ended = false;
    };
    std::vector<Held> holding;
    // Where each stretch stands in `holding`, by its arrival.
    std::vector<size_t> placeOf(into.size(), 0);
    // Ended ones not yet dropped from `holding`: only those below its last are swept out.
    size_t endedInside = 0;
    std::vector<QTextCharFormat> merged;
    // Ends ahead, soonest first, by their place in `holding`'s order of arrival.
    std::vector<std::pair<int, size_t>> ends;
    const auto later = [](const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) {
        return a.first > b.first;
    };
    size_t next = 0;
    int at = 0;
    const auto clamped = [&](qint64 offset) { return int(std::clamp<qint64>(offset - start, 0, length)); };
    while (at < length) {
        // Those ending here go; those starting here come, in their order.
        while (!ends.empty() && ends.front().first <= at) {
            std::pop_heap(ends.begin(), ends.end(), later);
            const size_t gone = ends.back().second;
            ends.pop_back();
            const size_t place = placeOf[gone];
            holding[place].ended = true;
            ++endedInside;
            merged.resize(std::min(merged.size(), place));
        }
        // Nested stretches end last first: they leave from the end, and only others cost a sweep.
        while (!holding.empty() && holding.back().ended) {
            holding.pop_back();
            --endedInside;
        }
        if (endedInside > 0) {
            std::erase_if(holding, [](const Held& held) { return held.ended; });
            for (size_t i = 0; i < holding.size(); ++i)
                placeOf[holding[i].arrival] = i;
            endedInside = 0;
        }
        for (; next < into.size() && clamped(into[next]->from) <= at; ++next) {
            const int to = clamped(into[next]->to);
            if (to <= at) continue;
            placeOf[next] = holding.size();
            holding.push_back({into[next], next});
            ends.emplace_back(to, next);
            std::push_heap(ends.begin(), ends.end(), later);
        }
        int end = length;
        if (next < into.size()) end = std::min(end, clamped(into[next]->from));
        if (!ends.empty()) end = std::min(end, ends.front().first);
        if (end <= at) end = at + 1;
        while (merged.size() < holding.size()) {
            if (merged.empty()) {
                merged.push_back(holding.front().colour->format);
            } else {
                QTextCharFormat format = merged.back();
                format.merge(holding[merged.size()].colour->format);
                merged.push_back(std::move(format));
            }
        }
        ColourRun run{at, end, !holding.empty(), holding.empty() ? QTextCharFormat() : merged.back()};
        if (run.coloured && made.drawnHere && !drawnHere(run.format)) made.drawnHere = false;
        std::vector<ColourRun>& runs = made.runs;
        if (!runs.empty() && runs.back().coloured == run.coloured && runs.back().format == run.format)
            runs.back().to = end;
        else
            runs.push_back(std::move(run));
        at = end;
    }
    return made;
}

void EditorTextView::paintText(QPaintEvent* event) {
    QTextDocument* storage = document();
    // Options this view never sets are left to Qt's paint.
    if (!storage || backgroundVisible() || !placeholderText().isEmpty()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    QPointF offset = contentOffset();
    QRect area = event->rect();
    // The right margin stays clear of the text, as in Qt's paint.
    const qreal widest =
        std::max<qreal>(viewport()->width(), storage->documentLayout()->documentSize().width());
    area.setRight(std::min(area.right(), int(offset.x() + widest - storage->documentMargin())));
    painter.setBrushOrigin(offset);
    painter.setClipRect(area);
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    const QColor text = context.palette.text().color();
    painter.setPen(text);
    const bool editable = !isReadOnly();
    const bool caretDrawn = editable || textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard);
    const int bottom = viewport()->height();

    Reaching reaching(m_colouring, m_longestColour);
    // The font each run's glyphs are drawn in: its lines over the text follow its measures.
    std::vector<QRawFont> fonts;
    // The text in view: the runs of blocks outside it are let go once it is drawn.
    const QTextBlock firstShown = firstVisibleBlock();
    int shownEnd = firstShown.isValid() ? firstShown.position() : 0;
    qsizetype shownBlocks = 0;
    for (QTextBlock block = firstShown; block.isValid(); block = block.next()) {
        ++shownBlocks;
        shownEnd = block.position() + block.length();
        const QRectF box = blockBoundingRect(block).translated(offset);
        if (!block.isVisible()) {
            offset.ry() += box.height();
            continue;
        }
        if (box.bottom() >= area.top() && box.top() <= area.bottom()) {
            QTextLayout* layout = block.layout();
            const int start = block.position();
            const int length = block.length();
            if (const QBrush background = block.blockFormat().background(); background != Qt::NoBrush)
                painter.fillRect(QRectF(box.topLeft(), QSizeF(std::max(box.width(), widest), box.height())),
                                 background);

            QList<QTextLayout::FormatRange> selections;
            for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
                const int from = range.cursor.selectionStart() - start;
                const int to = range.cursor.selectionEnd() - start;
                if (from < length && to > 0 && to > from) selections.append({from, to - from, range.format});
            }
            const bool caretHere =
                caretDrawn && context.cursorPosition >= start && context.cursorPosition < start + length;
            bool blockCaret = caretHere && overwriteMode() && context.cursorPosition != start + length - 1;
            if (blockCaret) {
                QTextLayout::FormatRange under{context.cursorPosition - start, 1, {}};
                under.format.setForeground(palette().base());
                under.format.setBackground(palette().text());
                selections.append(under);
            }

            bool own =
                selections.isEmpty() && layout->formats().isEmpty() && layout->preeditAreaText().isEmpty();
            const BlockRuns& resolved = runsOf(reaching.into(start, qint64(start) + length), start, length);
            const std::vector<ColourRun>& runs = resolved.runs;
            if (!resolved.drawnHere) own = false;

            if (own && !runs.empty()) {
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const QRectF lineBox = line.rect().translated(offset);
                    if (lineBox.bottom() < area.top() || lineBox.top() > area.bottom()) continue;
                    const int lineFrom = line.textStart();
                    const int lineTo = lineFrom + line.textLength();
                    const auto drawn = [&](const ColourRun& run) {
                        return std::pair{std::max(run.from, lineFrom), std::min(run.to, lineTo)};
                    };
                    // The runs on this line only: a long wrapped line holds many.
                    const auto first = std::partition_point(
                        runs.cbegin(), runs.cend(), [&](const ColourRun& run) { return run.to <= lineFrom; });
                    const auto last = std::partition_point(
                        first, runs.cend(), [&](const ColourRun& run) { return run.from < lineTo; });
                    const std::span<const ColourRun> lineRuns(first, last);
                    fonts.assign(lineRuns.size(), QRawFont());
                    // Qt places a line that starts inside a long stretch of one script by adding up the
                    // advances before it, again on every call: many runs on a line far into a block cost
                    // that sum each. Such a line is drawn from a layout of its own text.
                    std::optional<QTextLayout> alone;
                    QPointF aloneOffset;
                    if (lineRuns.size() > 8 && lineFrom > 512) {
                        const QString lineText = block.text().mid(lineFrom, lineTo - lineFrom);
                        const QTextOption& laid = layout->textOption();
                        const Qt::Alignment across = laid.alignment() & Qt::AlignHorizontal_Mask;
                        // Left-aligned, left to right: the line starts where it is placed.
                        if (laysOutAlone(lineText) && laid.textDirection() != Qt::RightToLeft &&
                            (across == 0 || across == Qt::AlignLeft) &&
                            !(laid.flags() & QTextOption::ShowLineAndParagraphSeparators)) {
                            QTextOption option = layout->textOption();
                            option.setWrapMode(QTextOption::NoWrap);
                            option.setAlignment(Qt::AlignLeft);
                            option.setTextDirection(Qt::LeftToRight);
                            alone.emplace(lineText, storage->defaultFont());
                            alone->setTextOption(option);
                            alone->setCacheEnabled(true);
                            alone->beginLayout();
                            QTextLine only = alone->createLine();
                            alone->endLayout();
                            if (only.isValid() && only.textLength() == lineTo - lineFrom)
                                aloneOffset = offset + QPointF(line.x() - only.x(),
                                                               line.y() + line.ascent() - only.ascent());
                            else
                                alone.reset();
                        }
                    }
                    for (size_t r = 0; r < lineRuns.size(); ++r) {
                        const ColourRun& run = lineRuns[r];
                        const auto [from, to] = drawn(run);
                        if (to <= from) continue;
                        painter.setPen(run.coloured && run.format.hasProperty(QTextFormat::ForegroundBrush)
                                           ? run.format.foreground().color()
                                           : text);
                        const QList<QGlyphRun> glyphRuns = alone
                                                               ? alone->lineAt(0).glyphRuns(from - lineFrom, to - from)
                                                               : line.glyphRuns(from, to - from);
                        for (const QGlyphRun& glyphs : glyphRuns) {
                            painter.drawGlyphRun(alone ? aloneOffset : offset, glyphs);
                            if (!fonts[r].isValid()) fonts[r] = glyphs.rawFont();
                        }
                    }
                    // Lines over the text, underlines first, as Qt draws them after a line's glyphs.
                    const qreal baseline = offset.y() + line.y() + line.ascent();
                    for (const bool strikeOut : {false, true}) {
                        for (size_t r = 0; r < lineRuns.size(); ++r) {
                            const ColourRun& run = lineRuns[r];
                            if (!run.coloured || !fonts[r].isValid()) continue;
                            const QTextCharFormat& format = run.format;
                            if (strikeOut ? !format.fontStrikeOut()
                                          : format.underlineStyle() != QTextCharFormat::SingleUnderline)
                                continue;
                            const auto [from, to] = drawn(run);
                            if (to <= from) continue;
                            // Qt keeps an underline clear of the glyphs above it by a whole pixel's offset.
                            const QRawFont& font = fonts[r];
                            const qreal y = strikeOut ? baseline - font.ascent() / 3.
                                                      : baseline + qCeil(font.underlinePosition()) + 0.5;
                            const QColor colour = format.hasProperty(QTextFormat::ForegroundBrush)
                                                      ? format.foreground().color()
                                                      : text;
                            painter.setPen(QPen(colour, font.lineThickness(), Qt::SolidLine, Qt::FlatCap));
                            painter.drawLine(QLineF(qFloor(offset.x() + line.cursorToX(from)), y,
                                                    qFloor(offset.x() + line.cursorToX(to)), y));
                        }
                    }
                }
                painter.setPen(text);
            } else {
                QList<QTextLayout::FormatRange> ranges;
                for (const ColourRun& run : runs) {
                    if (!run.coloured) continue;
                    QTextLayout::FormatRange range{run.from, run.to - run.from, run.format};
                    // A stretch with no background of its own would be dropped where its box touches the
                    // one drawn before it.
                    if (range.format.background().style() == Qt::NoBrush)
                        range.format.setBackground(Qt::transparent);
                    ranges.append(std::move(range));
                }
                // A selection over coloured text keeps the stretches' lines over it, as over formats.
                for (const QTextLayout::FormatRange& selection : std::as_const(selections)) {
                    int at = selection.start;
                    const int end = selection.start + selection.length;
                    for (const ColourRun& run : runs) {
                        const int from = std::max(at, run.from);
                        const int to = std::min(end, run.to);
                        if (to <= from || !run.coloured) continue;
                        if (from > at) ranges.append({at, from - at, selection.format});
                        QTextCharFormat format = run.format;
                        format.merge(selection.format);
                        ranges.append({from, to - from, format});
                        at = to;
                    }
                    if (end > at) ranges.append({at, end - at, selection.format});
                }
                layout->draw(&painter, offset, ranges, area);
            }

            if ((caretHere && !blockCaret) ||
                (editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
                const int position = context.cursorPosition < -1
                                         ? layout->preeditAreaPosition() - (context.cursorPosition + 2)
                                         : context.cursorPosition - start;
                layout->drawCursor(&painter, offset, position, cursorWidth());
            }
        }
        offset.ry() += box.height();
        if (offset.y() > bottom) break;
    }
    // Every edit moves the runs of the blocks after it: runs kept from a scroll through a long text would
    // make each key typed cost a pass over all of them.
    if (m_runs.size() > shownBlocks) {
        const int shownStart = firstShown.isValid() ? firstShown.position() : 0;
        m_runs.removeIf([&](const QHash<int, BlockRuns>::iterator& kept) {
            return kept.key() < shownStart || kept.key() >= shownEnd;
        });
    }
}

} // namespace corvane
