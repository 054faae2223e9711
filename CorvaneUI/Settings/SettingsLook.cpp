/*
 * Makes the small labels, dividers and symbol lines of the settings pages, and sets text size and
 * colour on widgets made elsewhere. Colours are resolved against a widget's palette at the moment
 * of the call.
 */
#include "CorvaneUI/Settings/SettingsLook.h"

#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::SettingsLook {

void useCaptionSize(QWidget& widget) {
    QFont font = widget.font();
    // A font sized in pixels reports a point size of -1, so it is scaled in pixels instead, and
    // never below 9: 12 becomes 10, while 10 would give 8 and becomes 9.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(std::max(9, int(font.pixelSize() * 0.85)));
    widget.setFont(font);
}

void tint(QWidget& widget, const NamedColor& color) {
    QPalette palette = widget.palette();
    const QColor resolved = color.resolved(palette);
    palette.setColor(QPalette::WindowText, resolved);
    palette.setColor(QPalette::Text, resolved);
    widget.setPalette(palette);
}

QLabel* caption(const QString& text, const NamedColor& color, QWidget* parent, bool wraps) {
    auto* label = new QLabel(parent);
    // Set before the text, so that angle brackets in it are shown as they are and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wraps);
    useCaptionSize(*label);
    tint(*label, color);
    return label;
}

QLabel* help(const QString& text, QWidget* parent) {
    return caption(text, NamedColor::secondary(), parent);
}

void addDivider(QFormLayout& form) {
    auto* holder = new QWidget(form.parentWidget());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, dividerSpace, 0, dividerSpace);
    column->addWidget(new Divider(holder));
    form.addRow(holder);
}

QWidget* symbolLine(const QString& symbol, const NamedColor& color, QLabel* text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* mark = new QLabel(line);
    // Measured from the label's present font, so the label needs its final size before it is
    // passed in.
    const int side = std::max(10, text->fontMetrics().height());
    mark->setPixmap(SymbolIcons::icon(symbol, color.resolved(line->palette()), side).pixmap(side, side));
    mark->setAlignment(Qt::AlignTop);
    row->addWidget(mark, 0, Qt::AlignTop);
    // The line takes the label over, and deletes it along with itself.
    text->setParent(line);
    row->addWidget(text, 1);
    return line;
}

} // namespace corvane::SettingsLook
