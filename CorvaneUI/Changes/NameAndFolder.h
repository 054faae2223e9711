#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace corvane {

// How a change row lays out a file's name and, after it on the same line, its folder: the name keeps as
// much of its width as it can; the folder is cut first, and left out once too little of it would show. The
// children are given by their ideal sizes, the name first; nothing is cached between passes.
namespace NameAndFolder {

inline constexpr qreal gap = 6;
// The smallest width worth giving a folder wider than this.
inline constexpr qreal smallestFolder = 28;

// The container's size: the name, the gap and the folder side by side, no wider than a proposed width.
QSizeF sizeThatFits(std::optional<qreal> proposedWidth, const QList<QSizeF>& children);

// Where each child goes within `bounds`, in the children's order: at the left, centred on the bounds'
// vertical middle. A folder left out gets a width of 0.
QList<QRectF> placeSubviews(const QRectF& bounds, const QList<QSizeF>& children);

// A single line's ideal size in `font`.
// The text as a row draws it: control characters (a line feed, a carriage return) as visible marks.
QString shown(const QString& text);
QSizeF idealSize(const QString& text, const QFont& font);
// The text cut in the middle to `width`; empty for a width of 0.
QString fitted(const QString& text, const QFont& font, qreal width);

} // namespace NameAndFolder

} // namespace corvane
