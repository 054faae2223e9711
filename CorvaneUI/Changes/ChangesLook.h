#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvane {

// What the changes panel's views share of their look.
namespace ChangesLook {

// The caption text style: two points under the widget's font, bold when asked.
QFont caption(const QFont& base, bool semibold = false);
// The callout style: one point under.
QFont callout(const QFont& base);
// A label of plain text, wrapping when asked, its text in the secondary colour.
QLabel* secondaryLabel(const QString& text, const QFont& font, bool wraps, QWidget* parent);
// The text colour at the tertiary strength.
QColor tertiary(const QWidget& widget);
QColor secondary(const QWidget& widget);

} // namespace ChangesLook

} // namespace corvane
