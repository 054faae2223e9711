#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Themes/ThemeColor.h"
#include "CorvaneUI/Look/NamedColor.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace corvane {

// The 8-bit colour a theme stores for a colour picked in a colour dialog: each component of its RGB form
// clamped to 0...1 and scaled to 255, halves away from zero; none for an invalid colour.
std::optional<ThemeColor> pickedThemeColor(const QColor& color);

// One legibility reading of a theme: a pair of its colours rated by the WCAG 2 levels.
struct ContrastReading {
    QString label;
    double ratio = 1;

    // Judged from the unrounded ratio, so 4.46 shows "4.5:1" and still reads below AA.
    QString symbol() const;
    NamedColor color() const;
    QString verdict() const;
    // "%.1f:1".
    QString ratioText() const;

    // "Text", "Hints" and "Faint": foreground, palette 8 and the dimmed foreground against the background.
    static QList<ContrastReading> of(const TerminalTheme& theme);
};

// The three readings side by side in the caption size, each its label over a status symbol and the ratio,
// the verdict as its tooltip.
class ContrastReport final : public QWidget {
    Q_OBJECT

public:
    explicit ContrastReport(QWidget* parent = nullptr);

    void setTheme(const TerminalTheme& theme);
    const QList<ContrastReading>& readings() const { return m_readings; }

private:
    QHBoxLayout* m_row = nullptr;
    QList<ContrastReading> m_readings;
};

} // namespace corvane
