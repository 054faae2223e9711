/*
 * Draws sample terminal lines and a cursor block in a theme's colours. The layout depends on the
 * font alone and is built on first use, then kept until the font changes, while the colours are
 * worked out from the theme on each paint. The two lists are matched by index, so a piece added to
 * `laid` needs its colour at the same place in `colors`. Until a theme is set nothing is painted
 * and `pieces` is empty.
 */
#include "CorvaneUI/Settings/ThemePreview.h"

#include "CorvaneUI/Settings/ShapeCoverage.h"

#include <QEvent>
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
    // The layout is kept; only a repaint is needed.
    update();
}

// Four text lines plus the prompt line, which is as high as the taller of text and block. With a
// text height of 14 that is 24 + 56 + 6 + 15 = 101. The size policy fixes the widget at this
// height.
QSize ThemePreview::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double line = std::max(metrics.height(), blockSize.height());
    return {300, int(std::ceil(margin * 2 + metrics.height() * 4 + promptGap + line))};
}

const QList<ThemePreview::Laid>& ThemePreview::laid() const {
    if (!m_laid.isEmpty()) return m_laid;
    const QFontMetricsF metrics(font());
    double x = margin;
    double top = margin;
    const auto text = [&](const QString& piece) {
        const double width = metrics.horizontalAdvance(piece);
        QStaticText glyphs(piece);
        glyphs.setTextFormat(Qt::PlainText);
        // Prepared for the font that paintEvent sets on its painter; with another font the glyphs
        // would be laid out again when drawn.
        glyphs.prepare(QTransform(), font());
        m_laid.append({piece, QRectF(x, top, width, metrics.height()), glyphs});
        x += width;
    };
    // `extra` widens only the gap above the new line.
    const auto nextLine = [&](double extra = 0) {
        x = margin;
        top += metrics.height() + extra;
    };
    text(QStringLiteral("● Fixed the resolver and ran the tests."));
    nextLine();
    text(QStringLiteral("  Read 3 files · 1.2s"));
    nextLine();
    text(QStringLiteral("  ? for shortcuts"));
    nextLine();
    text(QStringLiteral("+ added line"));
    text(QStringLiteral("  - removed line"));
    text(QStringLiteral("  warning"));
    text(QStringLiteral("  ") + linkSample);
    nextLine(promptGap);
    text(QStringLiteral("> "));
    text(QStringLiteral("write the tests first"));
    // The block is centred on the prompt line and may stand out above it: for a text height of 14
    // it begins 0.5 above the line's top. Its empty text is what marks it as the block when
    // painting.
    const double lineMiddle = top + metrics.height() / 2;
    m_laid.append({QString(), QRectF(QPointF(x, lineMiddle - blockSize.height() / 2), blockSize), {}});
    return m_laid;
}

// The colour of each laid piece, in order.
QList<ThemeColor> ThemePreview::colors() const {
    const TerminalTheme& theme = *m_theme;
    const QList<ThemeColor>& ansi = theme.ansi();
    return {theme.foreground(), ansi[8], theme.dimmedForeground(), ansi[2], ansi[1],
            ansi[3],            ansi[4], ansi[8],                  theme.foreground(),
            theme.cursor().value_or(theme.foreground())};
}

QList<ThemePreview::Piece> ThemePreview::pieces() const {
    if (!m_theme) return {};
    const QList<ThemeColor> colored = colors();
    QList<Piece> drawn;
    for (qsizetype i = 0; i < laid().size(); ++i)
        drawn.append({laid()[i].text, laid()[i].box, colored[i]});
    return drawn;
}

void ThemePreview::paintEvent(QPaintEvent*) {
    if (!m_theme) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame: the separator's rounded rectangle under the background's one pixel inside it, a colour
    // dragged in the dialog repainting it each time.
    paintBorderedBox(painter, rect(), 6.5, palette().color(QPalette::Mid),
                     previewColor(m_theme->background()));
    // Set after the frame, which would otherwise be clipped away; text too long for the widget is
    // cut at the margin.
    painter.setClipRect(rect().adjusted(margin, margin, -margin, -margin));
    painter.setFont(font());
    const QList<ThemeColor> colored = colors();
    const QList<Laid>& pieces = laid();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Laid& piece = pieces[i];
        if (piece.text.isEmpty()) {
            painter.fillRect(piece.box, previewColor(colored[i]));
            continue;
        }
        painter.setPen(previewColor(colored[i]));
        painter.drawStaticText(piece.box.topLeft(), piece.glyphs);
    }
}

void ThemePreview::changeEvent(QEvent* event) {
    // Widths, line heights and prepared glyphs all belong to the old font; the next call to `laid`
    // rebuilds them.
    if (event->type() == QEvent::FontChange) m_laid.clear();
    QWidget::changeEvent(event);
}

} // namespace corvane
