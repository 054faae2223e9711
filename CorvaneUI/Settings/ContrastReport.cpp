#include "CorvaneUI/Settings/ContrastReport.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Settings/SettingsLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane {

std::optional<ThemeColor> pickedThemeColor(const QColor& color) {
    if (!color.isValid()) return std::nullopt;
    // The extended form keeps components outside 0...1, which the clamping below then settles.
    const QColor rgb = color.toExtendedRgb();
    const auto channel = [](double c) -> quint8 {
        if (!(c > 0)) return 0;
        return static_cast<quint8>(std::round(std::min(c, 1.0) * 255));
    };
    return ThemeColor(channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

namespace {

enum class ContrastLevel { aaa, aa, large, low };

ContrastLevel contrastLevel(double ratio) {
    // NaN fails every comparison and so reads as too low.
    if (ratio >= 7) return ContrastLevel::aaa;
    if (ratio >= 4.5) return ContrastLevel::aa;
    if (ratio >= 3) return ContrastLevel::large;
    return ContrastLevel::low;
}

} // namespace

QString ContrastReading::symbol() const {
    switch (contrastLevel(ratio)) {
    case ContrastLevel::aaa: return QStringLiteral("checkmark.circle.fill");
    case ContrastLevel::aa: return QStringLiteral("checkmark.circle");
    case ContrastLevel::large:
    case ContrastLevel::low: break;
    }
    return QStringLiteral("exclamationmark.triangle.fill");
}

NamedColor ContrastReading::color() const {
    switch (contrastLevel(ratio)) {
    case ContrastLevel::aaa:
    case ContrastLevel::aa: return NamedColor::green();
    case ContrastLevel::large: return NamedColor::orange();
    case ContrastLevel::low: break;
    }
    return NamedColor::red();
}

QString ContrastReading::verdict() const {
    switch (contrastLevel(ratio)) {
    case ContrastLevel::aaa: return QStringLiteral("Comfortable at any size (AAA).");
    case ContrastLevel::aa: return QStringLiteral("Readable (AA).");
    case ContrastLevel::large: return QStringLiteral("Hard to read for small text.");
    case ContrastLevel::low: break;
    }
    return QStringLiteral("Too low to read comfortably.");
}

QString ContrastReading::ratioText() const {
    return QString::asprintf("%.1f:1", ratio);
}

QList<ContrastReading> ContrastReading::of(const TerminalTheme& theme) {
    return {{QStringLiteral("Text"), theme.foreground().contrastRatio(theme.background())},
            {QStringLiteral("Hints"), theme.hintContrast()},
            {QStringLiteral("Faint"), theme.dimmedContrast()}};
}

namespace {

// One reading: its label in the secondary colour over the symbol and the ratio, digits set in cells of
// equal width so the figures of the three readings line up. While a colour is dragged in the dialog only
// the figures change: the glyphs are laid out once for the font and the symbol is drawn once for its look.
class ContrastReadingView final : public QWidget {
public:
    ContrastReadingView(const ContrastReading& reading, QWidget* parent)
        : QWidget(parent)
        , m_reading(reading)
        , m_ratioText(reading.ratioText()) {
        SettingsLook::useCaptionSize(*this);
        setToolTip(reading.verdict());
    }

    // Drawn again only when what it shows changed: a colour dragged in the dialog moves the ratio on
    // every step, its figures to one decimal far less often.
    void setReading(const ContrastReading& reading) {
        if (reading.label == m_reading.label && reading.ratio == m_reading.ratio) return;
        QString ratioText = reading.ratioText();
        const bool wider = ratioText.size() != m_ratioText.size();
        const bool judged = reading.verdict() != m_reading.verdict();
        const bool relabelled = reading.label != m_reading.label;
        // The symbol and its colour go with the verdict.
        const bool shown = judged || relabelled || ratioText != m_ratioText;
        m_reading = reading;
        m_ratioText = std::move(ratioText);
        if (judged) setToolTip(reading.verdict());
        if (wider) updateGeometry();
        if (!shown) return;
        // New figures alone leave the label above them as it was.
        if (judged || wider || relabelled)
            update();
        else
            update(QRect(0, int(QFontMetricsF(font()).height()), width(), height()));
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const double width = std::max(metrics.horizontalAdvance(m_reading.label),
                                      symbolSide() + 4 + ratioWidth(metrics));
        return {int(std::ceil(width)), int(std::ceil(metrics.height() * 2 + 2))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF metrics(font());
        painter.setFont(font());
        painter.setPen(NamedColor::secondary().resolved(palette()));
        painter.drawStaticText(QPointF(0, 0), glyphs(m_reading.label));

        const double top = metrics.height() + 2;
        const double side = symbolSide();
        paintSymbol(painter, QRectF(0, top + (metrics.height() - side) / 2, side, side));

        painter.setPen(palette().color(QPalette::WindowText));
        double x = side + 4;
        const double cell = digitCell(metrics);
        for (const QChar c : m_ratioText) {
            const double advance = c.isDigit() ? cell : metrics.horizontalAdvance(c);
            const double inset = c.isDigit() ? (cell - metrics.horizontalAdvance(c)) / 2 : 0;
            painter.drawStaticText(QPointF(x + inset, top), glyphs(QString(c)));
            x += advance;
        }
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            m_glyphs.clear();
            m_digitCell.reset();
        }
        QWidget::changeEvent(event);
    }

private:
    double symbolSide() const { return std::max(10.0, QFontMetricsF(font()).height() - 2); }

    double digitCell(const QFontMetricsF& metrics) const {
        if (!m_digitCell) {
            double widest = 0;
            for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
            m_digitCell = widest;
        }
        return *m_digitCell;
    }

    double ratioWidth(const QFontMetricsF& metrics) const {
        double width = 0;
        for (const QChar c : m_ratioText)
            width += c.isDigit() ? digitCell(metrics) : metrics.horizontalAdvance(c);
        return width;
    }

    const QStaticText& glyphs(const QString& text) const {
        auto found = m_glyphs.find(text);
        if (found == m_glyphs.end()) {
            QStaticText laid(text);
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), font());
            found = m_glyphs.insert(text, laid);
        }
        return *found;
    }

    // The symbol as drawn into `box`, kept until its look changes; drawn at the box's own pixel offset so
    // it lands where drawing it directly would.
    void paintSymbol(QPainter& painter, const QRectF& box) {
        const QColor color = m_reading.color().resolved(palette());
        const qreal scale = devicePixelRatioF();
        const QRect pixels = box.toAlignedRect();
        const Symbol wanted{m_reading.symbol(), color, box, scale};
        if (m_symbol.pixmap.isNull() || !(m_symbol.look == wanted)) {
            QPixmap drawn(pixels.size() * scale);
            drawn.setDevicePixelRatio(scale);
            drawn.fill(Qt::transparent);
            QPainter into(&drawn);
            into.translate(-QPointF(pixels.topLeft()));
            SymbolIcons::paintDrawn(into, box, wanted.name, color);
            into.end();
            m_symbol = {wanted, drawn};
        }
        painter.drawPixmap(pixels.topLeft(), m_symbol.pixmap);
    }

    struct Symbol {
        QString name;
        QColor color;
        QRectF box;
        qreal scale = 1;
        bool operator==(const Symbol&) const = default;
    };
    struct DrawnSymbol {
        Symbol look;
        QPixmap pixmap;
    };

    ContrastReading m_reading;
    QString m_ratioText;
    mutable QHash<QString, QStaticText> m_glyphs;
    mutable std::optional<double> m_digitCell;
    DrawnSymbol m_symbol;
};

} // namespace

ContrastReport::ContrastReport(QWidget* parent)
    : QWidget(parent) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(18);
    m_row->addStretch(1);
}

void ContrastReport::setTheme(const TerminalTheme& theme) {
    m_readings = ContrastReading::of(theme);
    // The three views stay; a colour dragged in the dialog changes only their figures.
    for (qsizetype i = 0; i < m_readings.size(); ++i) {
        if (i < m_row->count() - 1) {
            static_cast<ContrastReadingView*>(m_row->itemAt(int(i))->widget())->setReading(m_readings[i]);
            continue;
        }
        m_row->insertWidget(int(i), new ContrastReadingView(m_readings[i], this));
    }
}

} // namespace corvane
