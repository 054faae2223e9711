#include "CorvaneUI/Look/SymbolIcons.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QSet>

#include <atomic>
#include <cmath>

namespace corvane::SymbolIcons {

namespace {

// Each symbol the views name, with the freedesktop icon standing for it; an empty name where the program
// always draws the symbol itself: states and marks whose colour says something, and symbols no theme icon
// fits.
const QHash<QString, QString>& symbolTable() {
    static const QHash<QString, QString> table = {
        // States and marks, drawn in the colour the caller gives.
        {QStringLiteral("circle"), {}},
        {QStringLiteral("circle.fill"), {}},
        {QStringLiteral("clock"), {}},
        {QStringLiteral("xmark.circle.fill"), {}},
        {QStringLiteral("play.circle.fill"), {}},
        {QStringLiteral("play.circle"), {}},
        {QStringLiteral("pause.circle.fill"), {}},
        {QStringLiteral("ellipsis.circle.fill"), {}},
        {QStringLiteral("ellipsis.circle"), {}},
        {QStringLiteral("exclamationmark.circle.fill"), {}},
        {QStringLiteral("questionmark.circle.fill"), {}},
        {QStringLiteral("checkmark.circle.fill"), {}},
        {QStringLiteral("paintpalette"), {}},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("edit-copy")},
        {QStringLiteral("arrow.up.forward"), {}},
        {QStringLiteral("arrow.up.forward.circle.fill"), {}},
        {QStringLiteral("arrow.down.circle"), {}},
        {QStringLiteral("infinity.circle"), {}},
        {QStringLiteral("bolt.horizontal.circle"), {}},
        {QStringLiteral("stop.circle.fill"), {}},
        {QStringLiteral("stop.circle"), {}},
        {QStringLiteral("exclamationmark"), {}},
        {QStringLiteral("questionmark"), {}},
        {QStringLiteral("questionmark.square.dashed"), {}},
        {QStringLiteral("pin.fill"), {}},
        {QStringLiteral("chevron.down"), {}},
        {QStringLiteral("chevron.right"), {}},
        {QStringLiteral("macwindow"), {}},
        {QStringLiteral("macwindow.on.rectangle"), {}},
        {QStringLiteral("sidebar.left"), {}},
        {QStringLiteral("sidebar.leading"), {}},
        {QStringLiteral("square.grid.2x2"), {}},
        {QStringLiteral("square.grid.2x2.fill"), {}},
        {QStringLiteral("square.grid.3x3"), {}},
        {QStringLiteral("rectangle.split.1x2"), {}},
        {QStringLiteral("rectangle.split.2x1"), {}},
        {QStringLiteral("rectangle.split.2x2"), {}},
        {QStringLiteral("rectangle.stack"), {}},
        {QStringLiteral("arrow.triangle.branch"), {}},
        {QStringLiteral("arrow.up.arrow.down"), {}},
        {QStringLiteral("arrow.left"), {}},
        {QStringLiteral("archivebox"), {}},
        {QStringLiteral("tray"), {}},
        {QStringLiteral("gearshape"), {}},
        {QStringLiteral("person.badge.key"), {}},
        {QStringLiteral("text.line.first.and.arrowtriangle.forward"), {}},
        // Things with an icon of their own in every freedesktop theme.
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer")},
        // The computer icons a person picks from: a theme name only where the theme has an icon of that
        // thing alone, so that no two of them look alike.
        {QStringLiteral("laptopcomputer"), {}},
        {QStringLiteral("pc"), {}},
        {QStringLiteral("macmini"), {}},
        {QStringLiteral("display"), QStringLiteral("video-display")},
        {QStringLiteral("cpu"), {}},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("cube"), {}},
        {QStringLiteral("hexagon"), {}},
        {QStringLiteral("triangle"), {}},
        {QStringLiteral("diamond"), {}},
        {QStringLiteral("circle.grid.2x2"), {}},
        {QStringLiteral("laptopcomputer.and.iphone"), QStringLiteral("computer")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server")},
        // Every computer at once: no theme icon says that alone.
        {QStringLiteral("network"), {}},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("apple.terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("globe"), QStringLiteral("web-browser")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.right.to.line"), QStringLiteral("go-last")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("hourglass"), {}},
        {QStringLiteral("info.circle"), {}},
        {QStringLiteral("checkmark.circle"), {}},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("edit-find")},
        // The preview's task boxes and the picture of an image not shown: drawn in the text's colours.
        {QStringLiteral("checkmark.square.fill"), {}},
        {QStringLiteral("square"), {}},
        {QStringLiteral("photo"), {}},
    };
    return table;
}

// The white figure inside a filled disc, in a unit box of side 1 centred at 0.
void drawGlyph(QPainter& painter, const QString& symbol, double unit, QPointF centre, const QColor& ink) {
    painter.save();
    painter.translate(centre);
    painter.scale(unit, unit);
    QPen pen(ink, 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (symbol.startsWith(u"xmark")) {
        painter.drawLine(QPointF(-0.2, -0.2), QPointF(0.2, 0.2));
        painter.drawLine(QPointF(-0.2, 0.2), QPointF(0.2, -0.2));
    } else if (symbol.startsWith(u"play")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(QPolygonF({QPointF(-0.13, -0.22), QPointF(0.24, 0), QPointF(-0.13, 0.22)}));
    } else if (symbol.startsWith(u"pause")) {
        painter.drawLine(QPointF(-0.1, -0.18), QPointF(-0.1, 0.18));
        painter.drawLine(QPointF(0.1, -0.18), QPointF(0.1, 0.18));
    } else if (symbol.startsWith(u"ellipsis")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (double x : {-0.22, 0.0, 0.22})
            painter.drawEllipse(QPointF(x, 0), 0.065, 0.065);
    } else if (symbol.startsWith(u"exclamationmark")) {
        painter.drawLine(QPointF(0, -0.24), QPointF(0, 0.06));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(0, 0.22), 0.075, 0.075);
    } else if (symbol.startsWith(u"questionmark")) {
        QPainterPath hook;
        hook.moveTo(-0.14, -0.1);
        hook.arcTo(QRectF(-0.14, -0.28, 0.28, 0.26), 180, -270);
        hook.lineTo(0, 0.06);
        painter.drawPath(hook);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(0, 0.22), 0.075, 0.075);
    } else if (symbol.startsWith(u"stop")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(-0.17, -0.17, 0.34, 0.34), 0.05, 0.05);
    } else if (symbol.startsWith(u"info")) {
        painter.drawLine(QPointF(0, -0.04), QPointF(0, 0.22));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(0, -0.19), 0.075, 0.075);
    } else if (symbol.startsWith(u"checkmark")) {
        painter.drawPolyline(QPolygonF({QPointF(-0.2, 0.0), QPointF(-0.06, 0.15), QPointF(0.21, -0.15)}));
    } else if (symbol.startsWith(u"arrow.down")) {
        painter.drawLine(QPointF(0, -0.22), QPointF(0, 0.2));
        painter.drawPolyline(QPolygonF({QPointF(-0.13, 0.07), QPointF(0, 0.2), QPointF(0.13, 0.07)}));
    } else if (symbol.startsWith(u"infinity")) {
        painter.setPen(QPen(ink, 0.1));
        painter.drawEllipse(QPointF(-0.11, 0), 0.11, 0.08);
        painter.drawEllipse(QPointF(0.11, 0), 0.11, 0.08);
    } else if (symbol.startsWith(u"bolt")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(QPolygonF({QPointF(-0.26, 0.04), QPointF(0.02, -0.16), QPointF(0.0, -0.03),
                                       QPointF(0.26, -0.04), QPointF(-0.02, 0.16), QPointF(0.0, 0.03)}));
    } else if (symbol.startsWith(u"arrow.up.forward")) {
        painter.drawLine(QPointF(-0.16, 0.16), QPointF(0.16, -0.16));
        painter.drawLine(QPointF(-0.04, -0.16), QPointF(0.16, -0.16));
        painter.drawLine(QPointF(0.16, -0.16), QPointF(0.16, 0.04));
    }
    painter.restore();
}

// The symbols drawn as line figures in a unit box (0 … 1 across), stroked `line` wide in box units; false for
// a symbol that is none of them.
bool drawFigure(QPainter& painter, const QString& symbol, const QRectF& square, const QColor& color,
                double line) {
    painter.save();
    painter.translate(square.topLeft());
    painter.scale(square.width(), square.height());
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto polyline = [&](std::initializer_list<QPointF> points) {
        painter.drawPolyline(QPolygonF(points));
    };
    bool drawn = true;
    if (symbol == u"sidebar.left" || symbol == u"sidebar.leading") {
        painter.drawRoundedRect(QRectF(0.06, 0.16, 0.88, 0.68), 0.1, 0.1);
        painter.drawLine(QPointF(0.38, 0.16), QPointF(0.38, 0.84));
        painter.drawLine(QPointF(0.15, 0.33), QPointF(0.27, 0.33));
        painter.drawLine(QPointF(0.15, 0.47), QPointF(0.27, 0.47));
    } else if (symbol.startsWith(u"square.grid.")) {
        const int count = symbol.startsWith(u"square.grid.3x3") ? 3 : 2;
        const double gap = count == 3 ? 0.1 : 0.12;
        const double cell = (0.9 - gap * (count - 1)) / count;
        if (symbol.endsWith(u".fill")) painter.setBrush(color);
        for (int row = 0; row < count; ++row)
            for (int column = 0; column < count; ++column)
                painter.drawRoundedRect(
                    QRectF(0.05 + column * (cell + gap), 0.05 + row * (cell + gap), cell, cell), cell * 0.2,
                    cell * 0.2);
    } else if (symbol == u"macwindow.on.rectangle") {
        polyline({{0.28, 0.34}, {0.28, 0.1}, {0.94, 0.1}, {0.94, 0.62}, {0.72, 0.62}});
        painter.drawRoundedRect(QRectF(0.06, 0.34, 0.66, 0.56), 0.08, 0.08);
        painter.drawLine(QPointF(0.06, 0.5), QPointF(0.72, 0.5));
    } else if (symbol == u"folder" || symbol == u"folder.badge.plus") {
        const bool badge = symbol != u"folder";
        const double right = badge ? 0.74 : 0.94;
        painter.drawPolygon(QPolygonF({QPointF(0.06, 0.22), QPointF(0.36, 0.22), QPointF(0.44, 0.32),
                                       QPointF(right, 0.32), QPointF(right, badge ? 0.6 : 0.82),
                                       QPointF(badge ? 0.6 : right, 0.82), QPointF(0.06, 0.82)}));
        if (badge) {
            painter.drawLine(QPointF(0.8, 0.58), QPointF(0.8, 0.94));
            painter.drawLine(QPointF(0.62, 0.76), QPointF(0.98, 0.76));
        }
    } else if (symbol == u"magnifyingglass") {
        painter.drawEllipse(QPointF(0.42, 0.42), 0.28, 0.28);
        painter.setPen(QPen(color, line * 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.63, 0.63), QPointF(0.88, 0.88));
    } else if (symbol == u"arrow.up.arrow.down") {
        painter.drawLine(QPointF(0.32, 0.86), QPointF(0.32, 0.14));
        polyline({{0.16, 0.3}, {0.32, 0.14}, {0.48, 0.3}});
        painter.drawLine(QPointF(0.68, 0.14), QPointF(0.68, 0.86));
        polyline({{0.52, 0.7}, {0.68, 0.86}, {0.84, 0.7}});
    } else if (symbol == u"arrow.up.forward") {
        painter.drawLine(QPointF(0.2, 0.8), QPointF(0.78, 0.22));
        polyline({{0.34, 0.22}, {0.78, 0.22}, {0.78, 0.66}});
    } else if (symbol == u"clock") {
        painter.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
        polyline({{0.5, 0.24}, {0.5, 0.5}, {0.69, 0.62}});
    } else if (symbol == u"arrow.left") {
        painter.drawLine(QPointF(0.12, 0.5), QPointF(0.88, 0.5));
        polyline({{0.4, 0.22}, {0.12, 0.5}, {0.4, 0.78}});
    } else if (symbol == u"archivebox") {
        painter.drawRoundedRect(QRectF(0.06, 0.16, 0.88, 0.2), 0.04, 0.04);
        polyline({{0.12, 0.36}, {0.12, 0.86}, {0.88, 0.86}, {0.88, 0.36}});
        painter.drawLine(QPointF(0.38, 0.53), QPointF(0.62, 0.53));
    } else if (symbol == u"tray") {
        painter.drawPolygon(
            QPolygonF({QPointF(0.06, 0.52), QPointF(0.32, 0.52), QPointF(0.38, 0.64), QPointF(0.62, 0.64),
                       QPointF(0.68, 0.52), QPointF(0.94, 0.52), QPointF(0.94, 0.84), QPointF(0.06, 0.84)}));
        polyline({{0.06, 0.52}, {0.2, 0.18}, {0.8, 0.18}, {0.94, 0.52}});
    } else if (symbol == u"gearshape") {
        // Eight flat teeth around a ring.
        QPolygonF teeth;
        for (int tooth = 0; tooth < 8; ++tooth) {
            const double middle = tooth * M_PI / 4;
            for (const auto& [offset, radius] : {std::pair{-0.24, 0.33}, std::pair{-0.13, 0.45},
                                                 std::pair{0.13, 0.45}, std::pair{0.24, 0.33}})
                teeth << QPointF(0.5 + radius * std::cos(middle + offset),
                                 0.5 + radius * std::sin(middle + offset));
        }
        painter.drawPolygon(teeth);
        painter.drawEllipse(QPointF(0.5, 0.5), 0.13, 0.13);
    } else if (symbol == u"person.badge.key") {
        painter.drawEllipse(QPointF(0.36, 0.3), 0.15, 0.15);
        QPainterPath shoulders;
        shoulders.moveTo(0.08, 0.86);
        shoulders.arcTo(QRectF(0.08, 0.52, 0.56, 0.68), 180, -180);
        painter.drawPath(shoulders);
        painter.drawEllipse(QPointF(0.8, 0.58), 0.09, 0.09);
        painter.drawLine(QPointF(0.8, 0.67), QPointF(0.8, 0.95));
        painter.drawLine(QPointF(0.8, 0.86), QPointF(0.9, 0.86));
    } else if (symbol == u"doc.badge.plus" || symbol == u"doc.text.magnifyingglass") {
        // A page with its corner folded, and a plus or a lens at its foot.
        const bool plus = symbol == u"doc.badge.plus";
        polyline({{0.5, 0.06}, {0.18, 0.06}, {0.18, 0.94}, {plus ? 0.5 : 0.4, 0.94}});
        polyline({{0.5, 0.06}, {0.74, 0.3}, {0.74, 0.5}});
        polyline({{0.5, 0.06}, {0.5, 0.3}, {0.74, 0.3}});
        if (plus) {
            painter.drawLine(QPointF(0.76, 0.6), QPointF(0.76, 0.96));
            painter.drawLine(QPointF(0.58, 0.78), QPointF(0.94, 0.78));
        } else {
            painter.drawEllipse(QPointF(0.62, 0.7), 0.15, 0.15);
            painter.drawLine(QPointF(0.73, 0.81), QPointF(0.9, 0.96));
        }
    } else if (symbol == u"doc.on.clipboard") {
        painter.drawRoundedRect(QRectF(0.16, 0.14, 0.68, 0.78), 0.08, 0.08);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(0.36, 0.06, 0.28, 0.14), 0.04, 0.04);
        painter.drawLine(QPointF(0.3, 0.44), QPointF(0.7, 0.44));
        painter.drawLine(QPointF(0.3, 0.6), QPointF(0.7, 0.6));
        painter.drawLine(QPointF(0.3, 0.76), QPointF(0.56, 0.76));
    } else if (symbol == u"text.line.first.and.arrowtriangle.forward") {
        painter.drawLine(QPointF(0.38, 0.26), QPointF(0.94, 0.26));
        painter.drawLine(QPointF(0.06, 0.52), QPointF(0.94, 0.52));
        painter.drawLine(QPointF(0.06, 0.78), QPointF(0.94, 0.78));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({QPointF(0.06, 0.12), QPointF(0.28, 0.26), QPointF(0.06, 0.4)}));
    } else if (symbol == u"globe") {
        painter.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
        painter.drawEllipse(QPointF(0.5, 0.5), 0.18, 0.42);
        painter.drawLine(QPointF(0.08, 0.5), QPointF(0.92, 0.5));
    } else if (symbol == u"square") {
        painter.drawRoundedRect(QRectF(0.12, 0.12, 0.76, 0.76), 0.16, 0.16);
    } else if (symbol == u"checkmark.square.fill") {
        // The tick is cut out of the box, so that it shows what lies behind: the page's background.
        QPainterPath box;
        box.addRoundedRect(QRectF(0.08, 0.08, 0.84, 0.84), 0.18, 0.18);
        QPainterPath tick;
        tick.moveTo(0.28, 0.52);
        tick.lineTo(0.44, 0.68);
        tick.lineTo(0.72, 0.34);
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(0.12, line * 1.3));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(box.subtracted(stroker.createStroke(tick)));
    } else if (symbol == u"photo") {
        // A framed picture: the sun over two hills.
        painter.drawRoundedRect(QRectF(0.06, 0.16, 0.88, 0.68), 0.1, 0.1);
        painter.drawEllipse(QPointF(0.7, 0.36), 0.08, 0.08);
        polyline({{0.1, 0.76}, {0.36, 0.48}, {0.58, 0.7}, {0.7, 0.6}, {0.9, 0.78}});
    } else if (symbol == u"desktopcomputer") {
        painter.drawRoundedRect(QRectF(0.08, 0.12, 0.84, 0.54), 0.06, 0.06);
        painter.drawLine(QPointF(0.5, 0.66), QPointF(0.5, 0.84));
        painter.drawLine(QPointF(0.3, 0.86), QPointF(0.7, 0.86));
    } else if (symbol == u"laptopcomputer") {
        painter.drawRoundedRect(QRectF(0.18, 0.2, 0.64, 0.46), 0.05, 0.05);
        polyline({{0.1, 0.74}, {0.04, 0.84}, {0.96, 0.84}, {0.9, 0.74}, {0.1, 0.74}});
    } else if (symbol == u"display") {
        // A thin screen on a solid foot.
        painter.drawRect(QRectF(0.06, 0.1, 0.88, 0.6));
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({QPointF(0.42, 0.72), QPointF(0.58, 0.72), QPointF(0.66, 0.9),
                                       QPointF(0.34, 0.9)}));
    } else if (symbol == u"pc") {
        // A tower: two drive bays and the power button.
        painter.drawRoundedRect(QRectF(0.26, 0.06, 0.48, 0.88), 0.06, 0.06);
        painter.drawLine(QPointF(0.36, 0.22), QPointF(0.64, 0.22));
        painter.drawLine(QPointF(0.36, 0.36), QPointF(0.64, 0.36));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0.5, 0.74), 0.06, 0.06);
    } else if (symbol == u"macmini") {
        // A low square box seen from the front, its light in the middle.
        painter.drawRoundedRect(QRectF(0.06, 0.4, 0.88, 0.26), 0.08, 0.08);
        painter.drawLine(QPointF(0.14, 0.74), QPointF(0.86, 0.74));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0.5, 0.53), 0.04, 0.04);
    } else if (symbol == u"cpu") {
        // A chip with three pins on each side.
        painter.drawRoundedRect(QRectF(0.26, 0.26, 0.48, 0.48), 0.06, 0.06);
        painter.drawRect(QRectF(0.4, 0.4, 0.2, 0.2));
        for (const double at : {0.36, 0.5, 0.64}) {
            painter.drawLine(QPointF(at, 0.08), QPointF(at, 0.24));
            painter.drawLine(QPointF(at, 0.76), QPointF(at, 0.92));
            painter.drawLine(QPointF(0.08, at), QPointF(0.24, at));
            painter.drawLine(QPointF(0.76, at), QPointF(0.92, at));
        }
    } else if (symbol == u"externaldrive") {
        painter.drawRoundedRect(QRectF(0.06, 0.3, 0.88, 0.42), 0.1, 0.1);
        painter.drawLine(QPointF(0.06, 0.56), QPointF(0.94, 0.56));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0.8, 0.64), 0.035, 0.035);
    } else if (symbol == u"shippingbox" || symbol == u"hexagon") {
        // A hexagon standing on a point; the box adds its three visible edges and the tape.
        QPolygonF outline;
        for (int corner = 0; corner < 6; ++corner) {
            const double angle = M_PI / 2 + corner * M_PI / 3;
            outline << QPointF(0.5 + 0.42 * std::cos(angle), 0.5 - 0.42 * std::sin(angle));
        }
        painter.drawPolygon(outline);
        if (symbol == u"shippingbox") {
            const QPointF middle(0.5, 0.5);
            painter.drawLine(middle, outline[2]);
            painter.drawLine(middle, outline[3]);
            painter.drawLine(middle, outline[5]);
            painter.drawLine(QPointF(0.32, 0.39), QPointF(0.68, 0.18));
        }
    } else if (symbol == u"cube") {
        // A wire cube: the front face, the back face up and to the right, the edges between.
        const QRectF front(0.08, 0.3, 0.6, 0.6);
        const QPointF back(0.24, -0.2);
        painter.drawRect(front);
        painter.drawRect(front.translated(back));
        for (const QPointF& corner : {front.topLeft(), front.topRight(), front.bottomLeft(), front.bottomRight()})
            painter.drawLine(corner, corner + back);
    } else if (symbol == u"triangle") {
        painter.drawPolygon(QPolygonF({QPointF(0.5, 0.1), QPointF(0.94, 0.86), QPointF(0.06, 0.86)}));
    } else if (symbol == u"diamond") {
        painter.drawPolygon(
            QPolygonF({QPointF(0.5, 0.05), QPointF(0.95, 0.5), QPointF(0.5, 0.95), QPointF(0.05, 0.5)}));
    } else if (symbol == u"circle.grid.2x2") {
        for (const double y : {0.28, 0.72})
            for (const double x : {0.28, 0.72})
                painter.drawEllipse(QPointF(x, y), 0.18, 0.18);
    } else if (symbol == u"network") {
        // Three computers joined: one above, two below.
        painter.drawRoundedRect(QRectF(0.35, 0.08, 0.3, 0.22), 0.04, 0.04);
        painter.drawRoundedRect(QRectF(0.06, 0.7, 0.3, 0.22), 0.04, 0.04);
        painter.drawRoundedRect(QRectF(0.64, 0.7, 0.3, 0.22), 0.04, 0.04);
        painter.drawLine(QPointF(0.5, 0.3), QPointF(0.5, 0.5));
        polyline({{0.21, 0.7}, {0.21, 0.5}, {0.79, 0.5}, {0.79, 0.7}});
    } else if (symbol == u"server.rack") {
        painter.drawRoundedRect(QRectF(0.08, 0.14, 0.84, 0.32), 0.06, 0.06);
        painter.drawRoundedRect(QRectF(0.08, 0.54, 0.84, 0.32), 0.06, 0.06);
        painter.setPen(QPen(color, line * 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawPoint(QPointF(0.22, 0.3));
        painter.drawPoint(QPointF(0.22, 0.7));
    } else {
        drawn = false;
    }
    painter.restore();
    return drawn;
}

std::atomic<qsizetype> unknownDrawn{0};

// A symbol the table lacks is a mistake of the view that names it: said once per symbol.
void noteUnknown(const QString& symbol) {
    ++unknownDrawn;
    static QMutex lock;
    static QSet<QString> said;
    {
        const QMutexLocker held(&lock);
        if (said.contains(symbol)) return;
        said.insert(symbol);
    }
    qCWarning(Log::ui) << "no drawing for the symbol" << symbol;
}

} // namespace

void useFallbackTheme() {
    QIcon::setFallbackThemeName(QString::fromLatin1(fallbackTheme));
    // A theme already read keeps the fallback it was read with: setting the same paths again reads them anew.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
}

QStringList symbols() {
    QStringList all = symbolTable().keys();
    all.sort();
    return all;
}

std::optional<QString> themeName(const QString& symbol) {
    const auto found = symbolTable().constFind(symbol);
    if (found == symbolTable().constEnd() || found->isEmpty()) return std::nullopt;
    return *found;
}

void paintDrawn(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    const QPointF centre = box.center();
    const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    const double line = std::max(1.0, side / 10);
    if (drawFigure(painter, symbol, square, color, line / side)) {
        // Drawn.
    } else if (symbol == u"circle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(square);
    } else if (symbol.endsWith(u".circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(square);
        drawGlyph(painter, symbol, side, centre, Qt::white);
    } else if (symbol == u"circle" || symbol.endsWith(u".circle")) {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        drawGlyph(painter, symbol, side, centre, color);
    } else if (symbol == u"exclamationmark.triangle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({QPointF(centre.x(), square.top() + side * 0.05),
                                       QPointF(square.right(), square.bottom() - side * 0.08),
                                       QPointF(square.left(), square.bottom() - side * 0.08)}));
        drawGlyph(painter, QStringLiteral("exclamationmark"), side * 0.8, centre + QPointF(0, side * 0.08),
                  Qt::white);
    } else if (symbol == u"exclamationmark.triangle") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(QPolygonF({QPointF(centre.x(), square.top() + side * 0.05),
                                       QPointF(square.right(), square.bottom() - side * 0.08),
                                       QPointF(square.left(), square.bottom() - side * 0.08)}));
        drawGlyph(painter, QStringLiteral("exclamationmark"), side * 0.8, centre + QPointF(0, side * 0.08),
                  color);
    } else if (symbol == u"exclamationmark" || symbol == u"questionmark") {
        drawGlyph(painter, symbol, side * 1.6, centre, color);
    } else if (symbol == u"xmark") {
        drawGlyph(painter, symbol, side * 1.8, centre, color);
    } else if (symbol == u"chevron.right") {
        painter.setPen(QPen(color, line * 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double r = side * 0.35;
        painter.drawPolyline(QPolygonF(
            {centre + QPointF(-r / 2, -r), centre + QPointF(r / 2, 0), centre + QPointF(-r / 2, r)}));
    } else if (symbol == u"rectangle.stack") {
        // A card with two thinner edges behind it.
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF card(square.left() + side * 0.05, square.top() + side * 0.38, side * 0.9, side * 0.55);
        painter.drawRoundedRect(card, side * 0.08, side * 0.08);
        painter.drawLine(QPointF(card.left() + side * 0.1, card.top() - side * 0.14),
                         QPointF(card.right() - side * 0.1, card.top() - side * 0.14));
        painter.drawLine(QPointF(card.left() + side * 0.2, card.top() - side * 0.28),
                         QPointF(card.right() - side * 0.2, card.top() - side * 0.28));
    } else if (symbol == u"plus" || symbol == u"minus" || symbol == u"chevron.down") {
        painter.setPen(QPen(color, line * 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double r = side * 0.35;
        if (symbol == u"minus") {
            painter.drawLine(centre - QPointF(r, 0), centre + QPointF(r, 0));
        } else if (symbol == u"plus") {
            painter.drawLine(centre - QPointF(r, 0), centre + QPointF(r, 0));
            painter.drawLine(centre - QPointF(0, r), centre + QPointF(0, r));
        } else {
            painter.drawPolyline(QPolygonF(
                {centre + QPointF(-r, -r / 2), centre + QPointF(0, r / 2), centre + QPointF(r, -r / 2)}));
        }
    } else if (symbol == u"paintpalette") {
        // A palette's outline with three paint dots.
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square.adjusted(side * 0.08, side * 0.14, -side * 0.08, -side * 0.14));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double dot = side * 0.09;
        painter.drawEllipse(centre + QPointF(-side * 0.2, -side * 0.1), dot, dot);
        painter.drawEllipse(centre + QPointF(0, -side * 0.2), dot, dot);
        painter.drawEllipse(centre + QPointF(side * 0.2, -side * 0.1), dot, dot);
    } else if (symbol == u"plus.square.on.square") {
        // A square behind a square holding a plus.
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double s = side * 0.62;
        const QRectF front(square.right() - s - line, square.bottom() - s - line, s, s);
        painter.drawPolyline(QPolygonF({QPointF(square.left() + line, front.top() + s * 0.6),
                                        QPointF(square.left() + line, square.top() + line),
                                        QPointF(front.left() + s * 0.6, square.top() + line)}));
        painter.drawRoundedRect(front, side * 0.08, side * 0.08);
        const double r = s * 0.25;
        painter.drawLine(front.center() - QPointF(r, 0), front.center() + QPointF(r, 0));
        painter.drawLine(front.center() - QPointF(0, r), front.center() + QPointF(0, r));
    } else if (symbol == u"pin.fill") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(centre.x(), square.top() + side * 0.3), side * 0.22, side * 0.22);
        painter.drawLine(QPointF(centre.x(), square.top() + side * 0.5),
                         QPointF(centre.x(), square.bottom()));
    } else if (symbol.startsWith(u"rectangle.split")) {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        const QRectF frame = square.adjusted(line, side * 0.15, -line, -side * 0.15);
        painter.drawRoundedRect(frame, side * 0.08, side * 0.08);
        if (!symbol.endsWith(u"1x2"))
            painter.drawLine(QPointF(frame.center().x(), frame.top()),
                             QPointF(frame.center().x(), frame.bottom()));
        if (!symbol.endsWith(u"2x1"))
            painter.drawLine(QPointF(frame.left(), frame.center().y()),
                             QPointF(frame.right(), frame.center().y()));
    } else if (symbol == u"apple.terminal" || symbol == u"terminal") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF frame = square.adjusted(line, side * 0.12, -line, -side * 0.12);
        painter.drawRoundedRect(frame, side * 0.1, side * 0.1);
        painter.drawPolyline(QPolygonF({frame.topLeft() + QPointF(side * 0.15, side * 0.2),
                                        frame.topLeft() + QPointF(side * 0.3, side * 0.33),
                                        frame.topLeft() + QPointF(side * 0.15, side * 0.46)}));
    } else if (symbol == u"arrow.triangle.branch") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double x = centre.x() - side * 0.15;
        painter.drawLine(QPointF(x, square.top() + side * 0.1), QPointF(x, square.bottom() - side * 0.1));
        QPainterPath branch;
        branch.moveTo(x, square.bottom() - side * 0.3);
        branch.quadTo(QPointF(centre.x() + side * 0.25, centre.y()),
                      QPointF(centre.x() + side * 0.25, square.top() + side * 0.2));
        painter.drawPath(branch);
    } else if (symbol == u"macwindow") {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        const QRectF frame = square.adjusted(line, side * 0.15, -line, -side * 0.15);
        painter.drawRoundedRect(frame, side * 0.1, side * 0.1);
        painter.drawLine(QPointF(frame.left(), frame.top() + side * 0.2),
                         QPointF(frame.right(), frame.top() + side * 0.2));
    } else if (symbol.contains(u"square.dashed")) {
        painter.setPen(QPen(color, line, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(line, line, -line, -line), side * 0.15, side * 0.15);
        drawGlyph(painter, symbol, side, centre, color);
    } else if (symbol == u"trash") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(square.left() + side * 0.12, square.top() + side * 0.22),
                         QPointF(square.right() - side * 0.12, square.top() + side * 0.22));
        painter.drawLine(QPointF(centre.x() - side * 0.1, square.top() + side * 0.1),
                         QPointF(centre.x() + side * 0.1, square.top() + side * 0.1));
        painter.drawPolyline(QPolygonF({QPointF(square.left() + side * 0.22, square.top() + side * 0.3),
                                        QPointF(square.left() + side * 0.28, square.bottom() - side * 0.08),
                                        QPointF(square.right() - side * 0.28, square.bottom() - side * 0.08),
                                        QPointF(square.right() - side * 0.22, square.top() + side * 0.3)}));
    } else if (symbol == u"lock") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(centre.x() - side * 0.2, square.top() + side * 0.08, side * 0.4, side * 0.5),
                        0, 180 * 16);
        painter.drawLine(QPointF(centre.x() - side * 0.2, square.top() + side * 0.33),
                         QPointF(centre.x() - side * 0.2, square.top() + side * 0.45));
        painter.drawLine(QPointF(centre.x() + side * 0.2, square.top() + side * 0.33),
                         QPointF(centre.x() + side * 0.2, square.top() + side * 0.45));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(
            QRectF(square.left() + side * 0.18, square.top() + side * 0.45, side * 0.64, side * 0.45),
            side * 0.08, side * 0.08);
    } else if (symbol == u"arrow.triangle.2.circlepath") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = square.adjusted(side * 0.15, side * 0.15, -side * 0.15, -side * 0.15);
        painter.drawArc(ring, 30 * 16, 150 * 16);
        painter.drawArc(ring, 210 * 16, 150 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const QPointF a(ring.right() - side * 0.05, ring.center().y() - side * 0.2);
        painter.drawPolygon(QPolygonF({a + QPointF(-side * 0.14, 0), a + QPointF(side * 0.1, -side * 0.08),
                                       a + QPointF(side * 0.06, side * 0.16)}));
        const QPointF b(ring.left() + side * 0.05, ring.center().y() + side * 0.2);
        painter.drawPolygon(QPolygonF({b + QPointF(side * 0.14, 0), b + QPointF(-side * 0.1, side * 0.08),
                                       b + QPointF(-side * 0.06, -side * 0.16)}));
    } else if (symbol == u"arrow.clockwise") {
        // One open ring turning clockwise, its head at the top right.
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = square.adjusted(side * 0.18, side * 0.18, -side * 0.18, -side * 0.18);
        painter.drawArc(ring, 60 * 16, 300 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const QPointF end(ring.center().x() + ring.width() / 2 * 0.5,
                          ring.top() + ring.height() / 2 * (1 - 0.866));
        painter.drawPolygon(
            QPolygonF({end + QPointF(-side * 0.02, -side * 0.16), end + QPointF(side * 0.16, side * 0.04),
                       end + QPointF(-side * 0.1, side * 0.12)}));
    } else if (symbol == u"hourglass") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double top = square.top() + side * 0.1;
        const double bottom = square.bottom() - side * 0.1;
        const double left = centre.x() - side * 0.25;
        const double right = centre.x() + side * 0.25;
        painter.drawLine(QPointF(left - side * 0.05, top), QPointF(right + side * 0.05, top));
        painter.drawLine(QPointF(left - side * 0.05, bottom), QPointF(right + side * 0.05, bottom));
        painter.drawPolygon(QPolygonF(
            {QPointF(left, top), QPointF(right, top), QPointF(left, bottom), QPointF(right, bottom)}));
    } else if (symbol == u"arrow.right.to.line") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double bar = square.right() - side * 0.15;
        painter.drawLine(QPointF(bar, square.top() + side * 0.15),
                         QPointF(bar, square.bottom() - side * 0.15));
        painter.drawLine(QPointF(square.left() + side * 0.12, centre.y()),
                         QPointF(bar - side * 0.14, centre.y()));
        painter.drawPolyline(QPolygonF({QPointF(bar - side * 0.34, centre.y() - side * 0.2),
                                        QPointF(bar - side * 0.14, centre.y()),
                                        QPointF(bar - side * 0.34, centre.y() + side * 0.2)}));
    } else if (symbol == u"arrow.uturn.backward") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF bend(square.left() + side * 0.3, square.top() + side * 0.3, side * 0.5, side * 0.44);
        QPainterPath back;
        back.moveTo(square.left() + side * 0.3, bend.top());
        back.lineTo(bend.center().x(), bend.top());
        back.arcTo(QRectF(bend.center().x() - side * 0.22, bend.top(), side * 0.44, bend.height()), 90, -180);
        back.lineTo(square.left() + side * 0.35, bend.bottom());
        painter.drawPath(back);
        painter.drawPolyline(QPolygonF({QPointF(square.left() + side * 0.42, bend.top() - side * 0.14),
                                        QPointF(square.left() + side * 0.26, bend.top()),
                                        QPointF(square.left() + side * 0.42, bend.top() + side * 0.14)}));
    } else if (symbol.contains(u"computer") || symbol.contains(u"server")) {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        const QRectF screen = square.adjusted(line, side * 0.15, -line, -side * 0.3);
        painter.drawRoundedRect(screen, side * 0.08, side * 0.08);
        painter.drawLine(QPointF(centre.x() - side * 0.2, square.bottom() - side * 0.12),
                         QPointF(centre.x() + side * 0.2, square.bottom() - side * 0.12));
    } else {
        noteUnknown(symbol);
        painter.setPen(QPen(color, line, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square.adjusted(line, line, -line, -line));
    }
    painter.restore();
}

void paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color) {
    if (const std::optional<QString> name = themeName(symbol); name && QIcon::hasThemeIcon(*name)) {
        QIcon::fromTheme(*name).paint(&painter, box.toAlignedRect());
        return;
    }
    paintDrawn(painter, box, symbol, color);
}

namespace {

QIcon makeIcon(const QString& symbol, const QColor& color, int side) {
    if (const std::optional<QString> name = themeName(symbol); name && QIcon::hasThemeIcon(*name))
        return QIcon::fromTheme(*name);
    QIcon drawn;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(side, side) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintDrawn(painter, QRectF(0, 0, side, side), symbol, color);
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}

} // namespace

qsizetype unknownDrawings() {
    return unknownDrawn.load();
}

QIcon icon(const QString& symbol, const QColor& color, int side) {
    // Every window shows the same few symbols in a few inks: each is made once for the run, again for another
    // ink, size or icon theme. Kept only while the application lives, since pixmaps must go before it does.
    using Made = QHash<QString, QIcon>;
    static Made* made = nullptr;
    if (!made && QCoreApplication::instance()) {
        made = new Made;
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
            delete made;
            made = nullptr;
        });
    }
    const QString key = symbol + u'\n' + QString::number(color.rgba(), 16) + u'\n' + QString::number(side) +
                        u'\n' + QIcon::themeName() + u'\n' + QIcon::fallbackThemeName();
    if (made) {
        if (const auto found = made->constFind(key); found != made->constEnd()) return *found;
        // Inks worked out from fading colours could grow it without end.
        if (made->size() >= 512) made->clear();
    }
    const QIcon result = makeIcon(symbol, color, side);
    if (made) made->insert(key, result);
    return result;
}

} // namespace corvane::SymbolIcons
