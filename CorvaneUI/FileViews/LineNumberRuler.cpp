/*
 * Draws the line numbers beside the text from a sorted list of the offsets at which lines start,
 * always beginning with 0. An edit updates the list in `textChanged` in one of three ways: a
 * pending shift when no line break is touched, a splice by `updateStarts` when one may be, or a
 * stale mark that leaves the recount to `refreshLines` at the next paint. While a shift is
 * pending, the entries from `m_shiftFrom` on are off by `m_shiftBy`, so code that reads or writes
 * the list directly must call `applyShift` first.
 */
#include "CorvaneUI/FileViews/LineNumberRuler.h"

#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr qint64 chunkSize = 16384;
constexpr int labelInset = 8;

bool isBreak(char16_t c) {
    // A line feed stands for the end of a block, as `characters` writes it; U+2028 breaks a line
    // inside a block.
    return c == u'\n' || c == 0x2028;
}

int digits(qint64 count) {
    // Room for three digits at least, so the ruler keeps its width up to 999 lines and widens at
    // 1000.
    return std::max<int>(3, static_cast<int>(QString::number(count).size()));
}

// The index of the first start at or after `offset`.
qsizetype firstAtOrAfter(const QList<qint64>& starts, qint64 offset) {
    return std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin();
}

// Brings the starts up to date with an edit given the characters of [chunkStart, chunkStart + chunk.size())
// of the new text, which cover the rescanned ones. In place: the starts before the edit stay where they
// are and those after it only move by the change in length.
void updateStarts(QList<qint64>& starts, EditorRange edited, qint64 d, qint64 length, QStringView chunk,
                  qint64 chunkStart) {
    // The edit is given in offsets of the new text, the starts still in those of the old. With
    // starts {0, 3, 6}, inserting "x" and a line feed at 4 gives `editEnd` 6, `d` 2 and an old end
    // of 4. The scan finds a start at 6, which goes in at index 2, and the old 6 behind it moves
    // to 8: {0, 3, 6, 8}.
    const qint64 editEnd = edited.end();
    const qint64 oldEditEnd = editEnd - d;
    // The start at 0 follows no break and can't be found by the scan, so the range begins at 1 at
    // the earliest.
    const qint64 scanFrom = std::max<qint64>(edited.location, 1);
    const qint64 scanTo = std::min(length, editEnd);
    const qsizetype keep = firstAtOrAfter(starts, scanFrom);
    // A start exactly at the old end came from a break just before it, so it is replaced too. The
    // lower bound `keep` stops the range from becoming negative.
    const qsizetype tail = std::max(firstAtOrAfter(starts, oldEditEnd + 1), keep);
    QList<qint64> found;
    // Begins one character before the edit, since a break there makes the edit's own first offset
    // a line start.
    for (qint64 i = scanFrom - 1; i < scanTo; ++i) {
        const qint64 at = i - chunkStart;
        if (at >= 0 && at < chunk.size() && isBreak(chunk[at].unicode())) found.append(i + 1);
    }
    const qsizetype replaced = tail - keep;
    if (found.size() < replaced)
        starts.remove(keep + found.size(), replaced - found.size());
    else if (found.size() > replaced)
        starts.insert(keep + replaced, found.size() - replaced, 0);
    // Taken only now, because the resizing above may have moved the list's storage.
    qint64* const at = starts.data();
    std::copy(found.cbegin(), found.cend(), at + keep);
    if (d != 0)
        for (qsizetype i = keep + found.size(); i < starts.size(); ++i)
            at[i] += d;
    if (starts.isEmpty() || starts.first() != 0) starts.prepend(0);
}

// The characters of [from, to) of a document, block breaks as line feeds.
QString characters(const QTextDocument& document, qint64 from, qint64 to) {
    QString text;
    for (QTextBlock block = document.findBlock(static_cast<int>(from));
         block.isValid() && block.position() < to; block = block.next()) {
        const qint64 position = block.position();
        const QString blockText = block.text();
        // The range may begin or end inside a block, so each block's text is cut to the part
        // within it.
        const qint64 start = std::max<qint64>(from - position, 0);
        const qint64 end = std::min<qint64>(to - position, blockText.size());
        if (end > start) text += QStringView(blockText).mid(start, end - start);
        const qint64 separator = position + blockText.size();
        // The last block has no line feed after it: the document's final separator isn't part of
        // the text.
        if (block.next().isValid() && separator >= from && separator < to) text += u'\n';
    }
    return text;
}

} // namespace

QList<qint64> LineNumberRuler::lineStarts(const QString& text) {
    // A break at the very end gives one more, empty line: "a" and a line feed make {0, 2}. Every
    // break is a single character, so no chunk border can split one.
    QList<qint64> starts{0};
    for (qint64 from = 0; from < text.size(); from += chunkSize) {
        const QStringView chunk = QStringView(text).mid(from, chunkSize);
        for (qint64 i = 0; i < chunk.size(); ++i)
            if (isBreak(chunk[i].unicode())) starts.append(from + i + 1);
    }
    return starts;
}

QList<qint64> LineNumberRuler::lineStarts(const QList<qint64>& old, EditorRange edited, qint64 changeInLength,
                                          const QString& text) {
    QList<qint64> starts = old;
    // The whole text serves as the chunk, hence the chunk start of 0. The list passed in stays as
    // it was.
    updateStarts(starts, edited, changeInLength, text.size(), text, 0);
    return starts;
}

LineNumberRuler::LineNumberRuler(EditorTextView& textView, const QFont& textFont)
    : QWidget(&textView)
    , m_textView(&textView)
    , m_textFont(textFont) {
    setObjectName(QStringLiteral("lineNumberRuler"));
    // Qt then doesn't clear the background first, so `paintEvent` has to fill all of the area it
    // is asked to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&textView, &QPlainTextEdit::cursorPositionChanged, this, &LineNumberRuler::followCaret);
    // Only the band of the text drawn again: a key typed redraws one block's numbers, not the ruler.
    connect(&textView, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0 || !m_textView || rect.contains(m_textView->viewport()->rect()))
            update();
        else
            update(0, rect.y(), width(), rect.height());
    });
    textView.setRuler(this);
    refreshLines();
}

LineNumberRuler::~LineNumberRuler() {
    if (m_textView) m_textView->setRuler(nullptr);
}

void LineNumberRuler::setTextFont(const QFont& font) {
    if (font == m_textFont) return;
    m_textFont = font;
    // The starts don't depend on the font, but the ruler's width does, and `refreshLines` works
    // that out only together with a recount.
    m_linesAreStale = true;
    refreshLines();
    update();
}

void LineNumberRuler::setPalette(const std::optional<EditorPalette>& palette) {
    if (palette == m_palette) return;
    m_palette = palette;
    update();
}

void LineNumberRuler::textChanged(int position, int, int added) {
    // Without a current list there is nothing to update; the recount at the next paint takes this
    // edit in with the others.
    if (m_linesAreStale || !m_document) {
        m_linesAreStale = true;
        update();
        return;
    }
    const qsizetype lines = m_lineStarts.size();
    const qint64 length = m_document->characterCount() - 1;
    // Worked out from the two lengths, so the count of removed characters isn't needed.
    const qint64 d = length - m_length;
    m_length = length;
    // Qt counts the final paragraph separator in a change that reaches the end.
    const qint64 start = std::clamp<qint64>(position, 0, length);
    const EditorRange edited{start, std::clamp<qint64>(added, 0, length - start)};
    // Reads one character before the edit as well, for the scan in `updateStarts`.
    const qint64 from = std::max<qint64>(edited.location, 1) - 1;
    const qint64 to = std::min(length, edited.end());
    const QString chunk = to > from ? characters(*m_document, from, to) : QString();
    // No break removed (no start in the replaced text) and none added: only the starts after the edit move.
    const qint64 oldEnd = edited.end() - d;
    const qsizetype after = firstStartAfter(edited.location);
    // Skips that extra character, which the edit didn't insert.
    const QStringView inserted =
        QStringView(chunk).mid(std::min<qint64>(edited.location - from, chunk.size()));
    const bool noBreaks =
        (after == m_lineStarts.size() || startAt(after) > oldEnd) &&
        std::none_of(inserted.begin(), inserted.end(), [](QChar c) { return isBreak(c.unicode()); });
    if (noBreaks && edited.location > 0) {
        // Text replaced by as much text without breaks leaves every start where it was.
        if (d == 0) return;
        // Further typing in the same line only adds to the shift, so a key costs no walk over all
        // later starts. With {0, 3, 6}, one letter typed at 4 leaves a shift of 1 from index 2, so
        // the stored 6 stands for 7. An edit in another line writes the old shift out first.
        if (m_shiftFrom != after) {
            applyShift();
            m_shiftFrom = after;
        }
        m_shiftBy += d;
        return;
    }
    // `updateStarts` compares and moves the stored values, so they must be the real ones by now.
    applyShift();
    const int before = digits(m_lineStarts.size());
    updateStarts(m_lineStarts, edited, d, length, chunk, from);
    // Going from 999 to 1000 lines needs a wider ruler, which only the recount sets.
    if (digits(m_lineStarts.size()) != before) m_linesAreStale = true;
    // The numbers below an edit move only when lines come or go; otherwise the view's redraw of the
    // edited text names the band to draw again.
    if (m_linesAreStale || m_lineStarts.size() != lines) update();
}

void LineNumberRuler::followCaret() {
    if (!m_textView) return;
    // Stale starts are counted again at the next paint, which draws everything anyway.
    if (m_linesAreStale) {
        // Matches no line, so the next move of the caret with a current list counts as a change.
        m_caretLine = -1;
        update();
        return;
    }
    const QTextCursor cursor = m_textView->textCursor();
    // With a selection, its upper end decides which line is current, whichever way it was made.
    const qint64 current = line(std::min(cursor.anchor(), cursor.position()));
    if (current == m_caretLine) return;
    m_caretLine = current;
    update();
}

void LineNumberRuler::refreshLines() {
    if (!m_textView) return;
    QTextDocument* document = m_textView->document();
    if (document != m_document) {
        // Edits of the document shown before must no longer reach this list.
        disconnect(m_edits);
        m_document = document;
        m_linesAreStale = true;
        m_caretLine = -1;
        update();
        if (document)
            m_edits = connect(document, &QTextDocument::contentsChange, this, &LineNumberRuler::textChanged);
    }
    if (!m_linesAreStale || !document) return;
    m_linesAreStale = false;
    QList<qint64> starts{0};
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qint64 position = block.position();
        // The first block's start is already in the list.
        if (position > 0) starts.append(position);
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i].unicode() == 0x2028) starts.append(position + i + 1);
    }
    m_lineStarts = std::move(starts);
    // The fresh count already holds every edit, so a shift left pending would be added twice.
    m_shiftFrom = -1;
    m_shiftBy = 0;
    m_length = document->characterCount() - 1;
    // With digits 8 wide, 250 lines give 8 * 3 + 16 = 40 and 1000 lines give 48.
    const qreal digitWidth = QFontMetricsF(labelFont()).horizontalAdvance(u'8');
    const int thickness = static_cast<int>(std::ceil(digitWidth * digits(m_lineStarts.size()) + 16));
    if (std::abs(thickness - m_thickness) > 0.5) setThickness(thickness);
}

void LineNumberRuler::setThickness(int thickness) {
    m_thickness = thickness;
    if (m_textView) m_textView->setRulerWidth(thickness);
}

QFont LineNumberRuler::labelFont() const {
    QFont font = MonospacedFont::preferred();
    // Two points smaller than the text but never below 9: 13 gives 11, 10 gives 9. A font sized in
    // pixels reports -1 and gets 9 too.
    font.setPointSizeF(std::max<qreal>(m_textFont.pointSizeF() - 2, 9));
    font.setWeight(QFont::Normal);
    return font;
}

qint64 LineNumberRuler::line(qint64 offset) const {
    if (m_lineStarts.size() < 2) return 0;
    return std::max<qint64>(0, firstStartAfter(offset) - 1);
}

qsizetype LineNumberRuler::firstStartAfter(qint64 offset) const {
    qsizetype low = 0;
    qsizetype high = m_lineStarts.size();
    // All starts below `low` are at or before the offset, all from `high` on after it. The search
    // reads through `startAt`, as the stored values may still lack the pending shift. Without a
    // start after the offset the result is the list's size.
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (startAt(middle) <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void LineNumberRuler::applyShift() const {
    // -1 means that nothing is pending, so a second call does nothing.
    if (m_shiftFrom < 0) return;
    qint64* const at = m_lineStarts.data();
    for (qsizetype i = m_shiftFrom; i < m_lineStarts.size(); ++i)
        at[i] += m_shiftBy;
    m_shiftFrom = -1;
    m_shiftBy = 0;
}

QList<LineNumberRuler::Label> LineNumberRuler::visibleLabels(std::optional<std::pair<qreal, qreal>> band) {
    QList<Label> labels;
    if (!m_textView || !m_textView->document()) return labels;
    // Has to come before any call of `line`, which would otherwise count with stale starts.
    refreshLines();
    const qreal bottom = band ? band->second : m_textView->viewport()->height();
    QTextBlock block = m_textView->firstShownBlock();
    // Each block's box from the one above: asking the view for every box walks down from the top each time.
    qreal top = block.isValid() ? m_textView->shownGeometry(block).top() : 0;
    for (; block.isValid(); block = block.next()) {
        // A hidden block adds nothing to `top`, so the next shown one takes its place.
        if (!block.isVisible()) continue;
        const QRectF box(0, top, 0, m_textView->shownHeight(block));
        // Moved on before the tests below, so that a skipped block still pushes down those after
        // it.
        top = box.bottom();
        if (box.top() > bottom) break;
        if (band && box.bottom() < band->first) continue;
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) continue;
        const qint64 position = block.position();
        const QString text = block.text();
        qint64 index = line(position);
        // The pass with -1 stands for the block's own start, the others for the separator at `i`,
        // whose line begins at `i + 1`. Rows made by wrapping alone begin at neither, so they get
        // no number.
        for (qsizetype i = -1; i < text.size(); ++i) {
            // Each block starts a line, and so does every character after a LINE SEPARATOR.
            if (i >= 0 && text[i].unicode() != 0x2028) continue;
            const QTextLine shown = layout->lineForTextPosition(static_cast<int>(i + 1));
            if (!shown.isValid()) continue;
            if (i >= 0) index = line(position + i + 1);
            labels.append(Label{index + 1, box.top() + shown.y(), shown.height()});
        }
    }
    return labels;
}

QColor LineNumberRuler::labelColor(bool isCurrent) const {
    // Without a palette of its own the ruler takes the colours of the text view.
    if (m_palette) return toQColor(isCurrent ? m_palette->foreground : m_palette->muted);
    const QPalette& system = m_textView ? m_textView->palette() : QWidget::palette();
    return isCurrent ? system.color(QPalette::Text) : NamedColor::secondary().resolved(system);
}

void LineNumberRuler::paintEvent(QPaintEvent* event) {
    if (!m_textView) return;
    QPainter painter(this);
    const QColor background =
        m_palette ? toQColor(m_palette->background) : m_textView->palette().color(QPalette::Base);
    const QRect band = event->rect();
    painter.fillRect(band, background);
    // The bottom of a `QRect` is its last pixel row, so one more gives the true edge. This call
    // also refreshes the starts, which the `line` call for the caret below relies on.
    const QList<Label> labels = visibleLabels(std::pair<qreal, qreal>(band.top(), band.bottom() + 1));
    const QTextCursor cursor = m_textView->textCursor();
    const qint64 current = line(std::min(cursor.anchor(), cursor.position()));
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QFontMetricsF textMetrics(m_textFont);
    painter.setFont(font);
    for (const Label& label : labels) {
        // A block that reaches into the band may have lines outside it.
        if (label.y + label.height < band.top() || label.y > band.bottom() + 1) continue;
        const QString number = QString::number(label.number);
        // The number is centred on one line of text at most, so it stays at the top when the row
        // is taller than that.
        const qreal lineHeight =
            std::min(textMetrics.ascent() + textMetrics.descent() + textMetrics.leading(), label.height);
        // Aligned at the right: in a ruler 40 wide, a number 16 wide begins at 40 - 8 - 16 = 16.
        const qreal x = m_thickness - labelInset - metrics.horizontalAdvance(number);
        const qreal y = label.y + (lineHeight - metrics.height()) * 0.5;
        painter.setPen(labelColor(label.number == current + 1));
        // Text is drawn from its baseline, hence the ascent added to the top.
        painter.drawText(QPointF(x, y + metrics.ascent()), number);
    }
}

} // namespace corvane
