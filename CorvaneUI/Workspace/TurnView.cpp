#include "CorvaneUI/Workspace/TurnView.h"

#include "CorvaneUI/Look/LaidOutText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/TerminalButton.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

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

// Lays the text out at `width`; answers its height with the rows' extra spacing.
qreal layOutTurn(QTextLayout& layout, qreal width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height() + TurnView::lineSpacing;
    }
    layout.endLayout();
    return qMax<qreal>(0, y - TurnView::lineSpacing);
}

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

int TurnView::height(int width) const {
    QTextLayout layout(laidOutText(turn.text), font());
    const qreal textHeight = layOutTurn(layout, width - 2 * sidePadding - markerWidth - spacing);
    return int(std::ceil(textHeight)) + (isPrompt() ? 2 * promptPadding : 0);
}

void TurnView::paint(QPainter& painter, const QRect& rect, const QPalette& palette) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isPrompt()) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect), 6, 6);
        const QColor base = style.foreground.value_or(palette.color(QPalette::Text));
        painter.fillPath(fill, withOpacity(base, 0.075));
    }
    const int top = rect.top() + (isPrompt() ? promptPadding : 0);
    const int textLeft = rect.left() + sidePadding + markerWidth + spacing;

    QTextLayout layout(laidOutText(turn.text), font());
    layOutTurn(layout, rect.right() - sidePadding - textLeft + 1);
    if (isPrompt()) {
        QFont markerFont = font();
        markerFont.setWeight(QFont::DemiBold);
        painter.setFont(markerFont);
        painter.setPen(palette.color(QPalette::Highlight));
        const qreal ascent =
            layout.lineCount() > 0 ? layout.lineAt(0).ascent() : QFontMetricsF(markerFont).ascent();
        painter.drawText(QPointF(rect.left() + sidePadding, top + ascent), QStringLiteral("\u203A"));
    }
    painter.setPen(textColor(palette));
    layout.draw(&painter, QPointF(textLeft, top), marks());
    painter.restore();
}

} // namespace corvane
