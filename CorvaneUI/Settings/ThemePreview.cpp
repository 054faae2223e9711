#include "CorvaneUI/Settings/ThemePreview.h"

#include <QFontDatabase>
#include <QPainter>

namespace corvane {

const QString ThemePreview::linkSample = QStringLiteral("https://example.com/pull/42");

namespace {

QColor previewColor(const ThemeColor& color) {
    return QColor(color.red, color.green, color.blue);
}

QFont previewFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    return font;
}

// The prompt line sits this much further down than the lines above it.
constexpr double promptGap = 6;

} // namespace

ThemePreview::ThemePreview(QWidget* parent)
    : QWidget(parent) {
    setFont(previewFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThemePreview::setTheme(const TerminalTheme& theme) {
    m_theme = theme;
    update();
}

QSize ThemePreview::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double line = std::max(metrics.height(), blockSize.height());
    return {300, int(std::ceil(margin * 2 + metrics.height() * 4 + promptGap + line))};
}

QList<ThemePreview::Piece> ThemePreview::pieces() const {
    if (!m_theme) return {};
    const TerminalTheme& theme = *m_theme;
    const QFontMetricsF metrics(font());
    QList<Piece> drawn;
    double x = margin;
    double top = margin;
    const auto text = [&](const QString& piece, const ThemeColor& color) {
        const double width = metrics.horizontalAdvance(piece);
        drawn.append({piece, QRectF(x, top, width, metrics.height()), color});
        x += width;
    };
    const auto nextLine = [&](double extra = 0) {
        x = margin;
        top += metrics.height() + extra;
    };
    const QList<ThemeColor>& ansi = theme.ansi();
    text(QStringLiteral("● Fixed the resolver and ran the tests."), theme.foreground());
    nextLine();
    text(QStringLiteral("  Read 3 files · 1.2s"), ansi[8]);
    nextLine();
    text(QStringLiteral("  ? for shortcuts"), theme.dimmedForeground());
    nextLine();
    text(QStringLiteral("+ added line"), ansi[2]);
    text(QStringLiteral("  - removed line"), ansi[1]);
    text(QStringLiteral("  warning"), ansi[3]);
    text(QStringLiteral("  ") + linkSample, ansi[4]);
    nextLine(promptGap);
    text(QStringLiteral("> "), ansi[8]);
    text(QStringLiteral("write the tests first"), theme.foreground());
    const double lineMiddle = top + metrics.height() / 2;
    drawn.append({QString(), QRectF(QPointF(x, lineMiddle - blockSize.height() / 2), blockSize),
                  theme.cursor().value_or(theme.foreground())});
    return drawn;
}

void ThemePreview::paintEvent(QPaintEvent*) {
    if (!m_theme) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(previewColor(m_theme->background()));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setClipRect(rect().adjusted(margin, margin, -margin, -margin));
    painter.setFont(font());
    const double ascent = QFontMetricsF(font()).ascent();
    for (const Piece& piece : pieces()) {
        if (piece.text.isEmpty()) {
            painter.fillRect(piece.box, previewColor(piece.color));
            continue;
        }
        painter.setPen(previewColor(piece.color));
        painter.drawText(QPointF(piece.box.left(), piece.box.top() + ascent), piece.text);
    }
}

} // namespace corvane
