#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHash>
#include <QPainterPath>
#include <QPixmap>

namespace corvane::SymbolIcons {

namespace {

const QHash<QString, QString>& symbolTable() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("circle"), QStringLiteral("media-record")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("dialog-error")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("view-more")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more-horizontal")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("dialog-question")},
        {QStringLiteral("arrow.up.forward.circle.fill"), QStringLiteral("go-jump")},
        {QStringLiteral("exclamationmark"), QStringLiteral("emblem-important")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new")},
        {QStringLiteral("questionmark.square.dashed"), QStringLiteral("dialog-question")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-laptop")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("apple.terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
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
    } else if (symbol.startsWith(u"arrow.up.forward")) {
        painter.drawLine(QPointF(-0.16, 0.16), QPointF(0.16, -0.16));
        painter.drawLine(QPointF(-0.04, -0.16), QPointF(0.16, -0.16));
        painter.drawLine(QPointF(0.16, -0.16), QPointF(0.16, 0.04));
    }
    painter.restore();
}

} // namespace

std::optional<QString> themeName(const QString& symbol) {
    const auto found = symbolTable().constFind(symbol);
    if (found == symbolTable().constEnd()) return std::nullopt;
    return *found;
}

void paintDrawn(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    const QPointF centre = box.center();
    const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    const double line = std::max(1.0, side / 10);
    if (symbol.endsWith(u".circle.fill")) {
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
        drawGlyph(painter, QStringLiteral("exclamationmark"), side * 0.8, centre + QPointF(0, side * 0.08), color);
    } else if (symbol == u"exclamationmark") {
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
            painter.drawPolyline(QPolygonF({centre + QPointF(-r, -r / 2), centre + QPointF(0, r / 2),
                                            centre + QPointF(r, -r / 2)}));
        }
    } else if (symbol == u"pin.fill") {
        painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(centre.x(), square.top() + side * 0.3), side * 0.22, side * 0.22);
        painter.drawLine(QPointF(centre.x(), square.top() + side * 0.5), QPointF(centre.x(), square.bottom()));
    } else if (symbol.startsWith(u"rectangle.split")) {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        const QRectF frame = square.adjusted(line, side * 0.15, -line, -side * 0.15);
        painter.drawRoundedRect(frame, side * 0.08, side * 0.08);
        if (symbol.endsWith(u"2x1"))
            painter.drawLine(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()));
        else
            painter.drawLine(QPointF(frame.left(), frame.center().y()), QPointF(frame.right(), frame.center().y()));
    } else if (symbol == u"apple.terminal") {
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
    } else if (symbol.contains(u"computer") || symbol.contains(u"server")) {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        const QRectF screen = square.adjusted(line, side * 0.15, -line, -side * 0.3);
        painter.drawRoundedRect(screen, side * 0.08, side * 0.08);
        painter.drawLine(QPointF(centre.x() - side * 0.2, square.bottom() - side * 0.12),
                         QPointF(centre.x() + side * 0.2, square.bottom() - side * 0.12));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(square);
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

QIcon icon(const QString& symbol, const QColor& color, int side) {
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

} // namespace corvane::SymbolIcons
