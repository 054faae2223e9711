/*
 * Measures, places and trims a file name and its folder on one line, keeping no state between
 * calls. Both idealSize and fitted pass the text through shown first, so widths are taken from the
 * marks that get drawn. The sizes then feed sizeThatFits and placeSubviews, which read the first
 * child as the name and the second as the folder.
 */
#include "CorvaneUI/Changes/NameAndFolder.h"

#include <QFontMetricsF>

#include <algorithm>

namespace corvane::NameAndFolder {

QSizeF sizeThatFits(std::optional<qreal> proposedWidth, const QList<QSizeF>& children) {
    if (children.isEmpty()) return {0, 0};
    const QSizeF name = children[0];
    QSizeF found = name;
    if (children.size() > 1) {
        const QSizeF folder = children[1];
        found = QSizeF(name.width() + gap + folder.width(), std::max(name.height(), folder.height()));
    }
    // A proposal only shrinks the result: name 60, gap 6 and folder 80 make 146, which a proposed
    // 100 cuts to 100 and a proposed 300 leaves alone.
    if (proposedWidth) found.setWidth(std::min(*proposedWidth, found.width()));
    return found;
}

QList<QRectF> placeSubviews(const QRectF& bounds, const QList<QSizeF>& children) {
    QList<QRectF> placed;
    if (children.isEmpty()) return placed;
    const auto centred = [&bounds](qreal left, qreal width, qreal height) {
        return QRectF(left, bounds.center().y() - height / 2, width, height);
    };
    const QSizeF name = children[0];
    const qreal nameWidth = std::min(bounds.width(), name.width());
    placed.append(centred(bounds.left(), nameWidth, name.height()));
    if (children.size() < 2) return placed;
    const QSizeF folder = children[1];
    // In bounds 100 wide, a name of 60 leaves 34, enough for a folder of 80 to show cut; a name of
    // 70 leaves 24, so that folder gets 0. A folder of 20 does show in 24, and its rectangle takes
    // all 24. When the name fills the bounds the room is -6 and the folder is left out.
    const qreal room = bounds.width() - nameWidth - gap;
    const bool wide = folder.width() > smallestFolder;
    const bool shown = wide ? room >= smallestFolder : room >= folder.width();
    // A wide folder is cut to the room; a narrow one shows whole or not at all.
    const qreal folderWidth = shown ? room : 0;
    placed.append(centred(bounds.left() + nameWidth + gap, folderWidth, folder.height()));
    return placed;
}

QString shown(const QString& text) {
    QString marked = text;
    // Control characters, line breaks among them, show as their visible pictures (U+2400 onwards), so
    // that a line is measured as it is drawn.
    for (QChar& c : marked) {
        // A line feed, 0x0a, becomes U+240A. Delete, 0x7f, lies outside that run and needs its own
        // case.
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7f)
            c = QChar(char16_t(0x2421));
    }
    return marked;
}

QSizeF idealSize(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(shown(text)), metrics.height()};
}

QString fitted(const QString& text, const QFont& font, qreal width) {
    if (width <= 0) return {};
    return QFontMetricsF(font).elidedText(shown(text), Qt::ElideMiddle, width);
}

} // namespace corvane::NameAndFolder
