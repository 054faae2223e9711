/*
 * Derives the panel's fonts and text colours from whatever the calling widget already has, so they
 * follow its font and palette.
 */
#include "CorvaneUI/Changes/ChangesLook.h"

#include "CorvaneUI/Look/NamedColor.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace corvane::ChangesLook {

QFont caption(const QFont& base, bool semibold) {
    QFont font = base;
    // The floor keeps the size positive, which Qt requires: a 13 point base gives 11, a 2 point
    // base gives 1.
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 2));
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

QFont callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 1));
    return font;
}

QColor secondary(const QWidget& widget) {
    return NamedColor::secondary().resolved(widget.palette());
}

QColor tertiary(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.35f);
    return color;
}

QLabel* secondaryLabel(const QString& text, const QFont& font, bool wraps, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so that markup characters in it are shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wraps);
    // Works on a copy of the label's own palette, so its other roles stay unchanged.
    QPalette shaded = label->palette();
    shaded.setColor(QPalette::WindowText, NamedColor::secondary().resolved(shaded));
    label->setPalette(shaded);
    return label;
}

} // namespace corvane::ChangesLook
