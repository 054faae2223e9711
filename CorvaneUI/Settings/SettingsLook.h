#pragma once

#include "CorvaneUI/Look/NamedColor.h"

#include <QString>

class QBoxLayout;
class QFormLayout;
class QLabel;
class QWidget;

namespace corvane {

// The pieces the settings pages share: help texts, dividers and tinted lines.
namespace SettingsLook {

// Space above and below each divider between rows.
inline constexpr int dividerSpace = 8;

// A wrapped plain-text line in the caption size and the secondary colour.
QLabel* help(const QString& text, QWidget* parent);
// A line in the caption size, of one colour; wrapped unless told otherwise.
QLabel* caption(const QString& text, const NamedColor& color, QWidget* parent, bool wraps = true);
// The caption size of the parent's font.
void useCaptionSize(QWidget& widget);
// The widget's text drawn in the colour, resolved against its palette.
void tint(QWidget& widget, const NamedColor& color);
// A row spanning the form: a horizontal line with space above and below.
void addDivider(QFormLayout& form);
// A line of a symbol (drawn at the text's height, in the colour) before a wrapped text.
QWidget* symbolLine(const QString& symbol, const NamedColor& color, QLabel* text, QWidget* parent);

} // namespace SettingsLook

} // namespace corvane
