#pragma once

#include "CorvaneModel/Identity/ProviderID.h"

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <QWidget>

namespace corvane {

// The Claude Code mark: a figure of 8 rows of 11 cells, its cells snapped to whole device pixels.
struct ClawdShape {
    double scale = 1;

    static const QStringList& rows();
    // The side of one cell in points.
    double cellSize(const QRectF& box) const;
    // Where the whole grid lies: centred, starting on a device pixel.
    QRectF gridRect(const QRectF& box) const;
    QPainterPath path(const QRectF& box) const;
};

// The Codex mark: a filled outline in a 24-unit design square, centred on the box's shorter side.
struct OpenAIBlossom {
    struct Segment {
        enum class Kind { m, l, c, z };
        Kind kind;
        double values[6] = {};
    };
    static const QList<Segment>& outline();
    static QPainterPath path(const QRectF& box);
};

// The drawn mark of an agent: the Codex mark in `ink`, the Claude Code mark in its own colour adapted to
// the appearance; a muted mark in the secondary colour. Hidden from accessibility.
class ProviderMark : public QWidget {
    Q_OBJECT

public:
    ProviderMark(ProviderID provider, double size, QColor ink, bool muted, QWidget* parent = nullptr);
    void setMark(ProviderID provider, const QColor& ink);
    QSize sizeHint() const override;

    // #D97757 raised to a contrast of 3 against #323232 when dark, #E8E8E8 when light.
    static QColor claudeColor(bool dark);
    static void paint(QPainter& painter, const QRectF& box, ProviderID provider, const QColor& fill,
                      double scale);
    // The mark as a button's icon, `side` wide, drawn as the widget draws it unmuted in the palette's text.
    static QIcon icon(ProviderID provider, int side, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProviderID m_provider;
    double m_size;
    QColor m_ink;
    bool m_muted;
};

} // namespace corvane
