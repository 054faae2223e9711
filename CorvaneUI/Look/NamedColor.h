#pragma once

#include <QColor>
#include <QPalette>

namespace corvane {

// A colour by its meaning, resolved against the palette where it is drawn.
struct NamedColor {
    enum class Name { secondary, red, green, orange, teal };

    Name name = Name::secondary;
    double opacity = 1;

    static NamedColor secondary() { return {Name::secondary}; }
    static NamedColor red() { return {Name::red}; }
    static NamedColor green(double opacity = 1) { return {Name::green, opacity}; }
    static NamedColor orange() { return {Name::orange}; }
    static NamedColor teal() { return {Name::teal}; }

    // The system colours of each name, a shade lighter on a dark palette; secondary is the palette's
    // text at reduced strength.
    QColor resolved(const QPalette& palette) const;

    bool operator==(const NamedColor&) const = default;
};

// The colour at an opacity from 0 to 1, whatever its own; the views draw their tints this way.
QColor withOpacity(QColor color, double opacity);

} // namespace corvane
