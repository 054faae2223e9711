#include "CorvaneUI/Workspace/TurnView.h"

#include "CorvaneUI/Look/LaidOutText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/TerminalButton.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace corvane {

namespace {

bool turnRangeMaps(const TextRange& range, qsizetype length) {
    return range.start >= 0 && range.start < range.end && range.end <= length;
}

QTextLayout::FormatRange turnMark(const TextRange& range, const QColor& background) {
    QTextLayout::FormatRange format;
    format.start = int(range.start);
    format.length = int(range.length());
    format.format.setBackground(background);
    return format;
}

// Lays the text out at `width`, its lines the rows' extra spacing apart.
void layOutTurn(QTextLayout& layout, qreal width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height() + TurnView::lineSpacing;
    }
    layout.endLayout();
}

int textWidth(int rowWidth) {
    return rowWidth - 2 * TurnView::sidePadding - TurnView::markerWidth - TurnView::spacing;
}

// The marks of a turn that map into its text, by their starts, with the longest one's length: a mark
// reaching into a line started no further back than that.
struct TurnMarks {
    std::vector<TextRange> others;
    std::optional<TextRange> current;
    qsizetype longest = 0;

    TurnMarks(const std::optional<SessionFind::TurnHighlights>& highlights, qsizetype length) {
        if (!highlights) return;
        others.reserve(size_t(highlights->ranges.size()));
        for (const TextRange& range : highlights->ranges)
            if (turnRangeMaps(range, length)) {
                others.push_back(range);
                longest = std::max(longest, range.length());
            }
        const auto byStart = [](const TextRange& a, const TextRange& b) { return a.start < b.start; };
        if (!std::is_sorted(others.cbegin(), others.cend(), byStart))
            std::sort(others.begin(), others.end(), byStart);
        if (highlights->current && turnRangeMaps(*highlights->current, length)) current = highlights->current;
    }

    // Those holding any of [from, to).
    std::pair<std::vector<TextRange>::const_iterator, std::vector<TextRange>::const_iterator>
    on(qsizetype from, qsizetype to) const {
        const auto first = std::partition_point(others.cbegin(), others.cend(), [&](const TextRange& range) {
            return range.start < from - longest;
        });
        const auto last =
            std::partition_point(first, others.cend(), [&](const TextRange& range) { return range.start < to; });
        return {first, last};
    }
};

// Where the stretches of one line of a laid-out text begin and end. Qt walks a line's x from the start of its
// run of text, so in a long turn each of its own measures costs the length of the text before the line; the
// line's text is laid out again on its own instead, once, and measured there.
class LineStretches {
public:
    LineStretches(const QTextLayout& layout, const QTextLine& line, const QPointF& origin, bool rightToLeft)
        : m_layout(layout)
        , m_line(line)
        , m_origin(origin)
        , m_rightToLeft(rightToLeft) {}

    // The box of [from, to), as a selection's on that line.
    QRectF box(qsizetype from, qsizetype to) {
        const qreal left = x(from);
        const qreal right = x(to);
        const qreal top = m_origin.y() + m_line.y();
        return {m_origin.x() + std::min(left, right), top, std::abs(right - left),
                std::ceil(top + m_line.height()) - top};
    }

private:
    qreal x(qsizetype at) {
        // Near the start of the text the line measures itself as fast.
        if (m_line.textStart() < shortRun) return m_line.cursorToX(int(at));
        if (!m_own) {
            m_own.emplace(m_layout.text().mid(m_line.textStart(), m_line.textLength()), m_layout.font());
            QTextOption option(Qt::AlignLeft);
            option.setWrapMode(QTextOption::NoWrap);
            option.setTextDirection(m_rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
            m_own->setTextOption(option);
            m_own->beginLayout();
            QTextLine own = m_own->createLine();
            own.setLineWidth(std::max<qreal>(m_line.naturalTextWidth(), m_line.width()) + 1024);
            m_own->endLayout();
            m_shift = m_line.cursorToX(m_line.textStart()) - own.cursorToX(0);
        }
        return m_shift + m_own->lineAt(0).cursorToX(int(at - m_line.textStart()));
    }

    static constexpr qsizetype shortRun = 2048;
    const QTextLayout& m_layout;
    const QTextLine& m_line;
    QPointF m_origin;
    bool m_rightToLeft;
    std::optional<QTextLayout> m_own;
    qreal m_shift = 0;
};

} // namespace

QColor TurnView::currentMatch() {
    // The find colour of the desktop's text fields.
    static const QColor color(255, 235, 0);
    return color;
}

QColor TurnView::otherMatch() {
    static const QColor color = withOpacity(currentMatch(), 0.35);
    return color;
}

QFont TurnView::font() const {
    if (style.font) return *style.font;
    return TerminalButton::labelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QColor TurnView::textColor(const QPalette& palette) const {
    if (style.foreground && style.emphasisedForeground)
        return isPrompt() ? *style.emphasisedForeground : *style.foreground;
    return isPrompt() ? palette.color(QPalette::Text) : NamedColor::secondary().resolved(palette);
}

QList<QTextLayout::FormatRange> TurnView::marks() const {
    QList<QTextLayout::FormatRange> formats;
    if (!highlights) return formats;
    const qsizetype length = turn.text.size();
    for (const TextRange& range : highlights->ranges)
        if (turnRangeMaps(range, length)) formats.append(turnMark(range, otherMatch()));
    if (highlights->current && turnRangeMaps(*highlights->current, length)) {
        QTextLayout::FormatRange current = turnMark(*highlights->current, currentMatch());
        current.format.setForeground(QColor(Qt::black));
        formats.append(current);
    }
    return formats;
}

QString TurnView::spokenLabel() const {
    return (isPrompt() ? QStringLiteral("You: ") : QStringLiteral("Agent: ")) + turn.text;
}

std::shared_ptr<const QTextLayout> TurnView::layOut(int width) const {
    auto layout = std::make_shared<QTextLayout>(laidOutText(turn.text), font());
    layOutTurn(*layout, textWidth(width));
    return layout;
}

int TurnView::height(const QTextLayout& laid, bool isPrompt) {
    qreal text = 0;
    if (laid.lineCount() > 0) {
        const QTextLine last = laid.lineAt(laid.lineCount() - 1);
        text = last.y() + last.height();
    }
    return int(std::ceil(text)) + (isPrompt ? 2 * promptPadding : 0);
}

int TurnView::height(int width) const {
    return height(*layOut(width), isPrompt());
}

void TurnView::paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QTextLayout* laid,
                     const QRect& exposed) const {
    std::shared_ptr<const QTextLayout> own;
    if (!laid) {
        own = layOut(rect.width());
        laid = own.get();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isPrompt()) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect), 6, 6);
        const QColor base = style.foreground.value_or(palette.color(QPalette::Text));
        painter.fillPath(fill, withOpacity(base, 0.075));
    }
    const int top = rect.top() + (isPrompt() ? promptPadding : 0);
    const QPointF origin(rect.left() + sidePadding + markerWidth + spacing, top);
    const QTextLayout& layout = *laid;
    if (isPrompt()) {
        QFont markerFont = font();
        markerFont.setWeight(QFont::DemiBold);
        painter.setFont(markerFont);
        painter.setPen(palette.color(QPalette::Highlight));
        const qreal ascent =
            layout.lineCount() > 0 ? layout.lineAt(0).ascent() : QFontMetricsF(markerFont).ascent();
        painter.drawText(QPointF(rect.left() + sidePadding, top + ascent), QStringLiteral("\u203A"));
    }

    // Only the lines in view: a long turn holds thousands, and each mark is drawn where its line is.
    int first = 0;
    int last = layout.lineCount() - 1;
    if (!exposed.isEmpty()) {
        const auto below = [&](int index) {
            const QTextLine line = layout.lineAt(index);
            return origin.y() + line.y() + line.height() < exposed.top();
        };
        // By halves: the lines lie top to bottom.
        int low = 0;
        int high = layout.lineCount();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (below(middle))
                low = middle + 1;
            else
                high = middle;
        }
        first = low;
        low = first;
        high = layout.lineCount();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (origin.y() + layout.lineAt(middle).y() <= exposed.bottom() + 1)
                low = middle + 1;
            else
                high = middle;
        }
        last = low - 1;
    }
    // The marks' boxes fill whole pixels, as a selection's do: rounded, without the antialiasing that would
    // rasterise each as a path.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor text = textColor(palette);
    const TurnMarks marks(highlights, turn.text.size());
    const bool rightToLeft = !marks.others.empty() || marks.current ? layout.text().isRightToLeft() : false;
    for (int index = first; index <= last; ++index) {
        const QTextLine line = layout.lineAt(index);
        const qsizetype from = line.textStart();
        const qsizetype to = from + line.textLength();
        const auto [begin, end] = marks.on(from, to);
        LineStretches stretches(layout, line, origin, rightToLeft);
        for (auto mark = begin; mark != end; ++mark)
            if (mark->end > from)
                painter.fillRect(stretches.box(std::max(mark->start, from), std::min(mark->end, to)), otherMatch());
        std::optional<QRectF> current;
        if (marks.current && marks.current->start < to && marks.current->end > from) {
            current = stretches.box(std::max(marks.current->start, from), std::min(marks.current->end, to));
            painter.fillRect(*current, currentMatch());
        }
        painter.setPen(text);
        if (!current) {
            line.draw(&painter, origin);
            continue;
        }
        // The current match's letters in black, the rest of the line in the text's colour: each drawn once.
        const QRect box = current->toAlignedRect();
        const QRect lineBox = QRectF(origin.x() + line.x(), origin.y() + line.y(), line.width(), line.height())
                                  .toAlignedRect()
                                  .united(box)
                                  .adjusted(-2, -2, 2, 2);
        painter.save();
        painter.setClipRegion(QRegion(lineBox).subtracted(QRegion(box)), Qt::IntersectClip);
        line.draw(&painter, origin);
        painter.restore();
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.setPen(QColor(Qt::black));
        line.draw(&painter, origin);
        painter.restore();
    }
    painter.restore();
}

} // namespace corvane
