/*
 * Renders a widget onto a paint device that has a size but no pixels, and keeps the strings that
 * reach its engine. paintedTexts makes the device, QWidget::render paints through it, and QPainter
 * passes each piece of text to TextCatcher, whose list is handed back as the result.
 */
#include "Walks/support/PaintedText.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QWidget>

#include <climits>

namespace corvane::test {

namespace {

// The most pieces kept of one drawing.
constexpr int mostPieces = 20000;

// Keeps the text of every piece drawn and draws nothing.
class TextCatcher final : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating missing ones, which could turn text
    // into shapes before it gets here.
    TextCatcher()
        : QPaintEngine(QPaintEngine::AllFeatures) {}

    // A false here would make QPainter give up, and no text would arrive.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF&, const QTextItem& item) override {
        // Pieces past the limit are dropped without a sign, so a huge drawing gives its first
        // 20000.
        if (texts.size() < mostPieces) texts.append(item.text());
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    QStringList texts;
};

// A device of the window's size that a widget renders itself onto, its text caught.
class TextCatchingDevice final : public QPaintDevice {
public:
    explicit TextCatchingDevice(QSize size)
        : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QStringList& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // At 96 dots to the inch 960 pixels are 254 mm, so 1920 pixels give 508. The figure
            // has to agree with the 96 reported below.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects the ratio here as a fixed-point number, so the 1 given above is reported
            // multiplied by Qt's own scale.
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const and yet has to hand out an engine that can be
    // changed.
    mutable TextCatcher m_engine;
};

} // namespace

QStringList paintedTexts(QWidget* widget) {
    TextCatchingDevice painted(widget->size());
    widget->render(&painted);
    return painted.texts();
}

} // namespace corvane::test
