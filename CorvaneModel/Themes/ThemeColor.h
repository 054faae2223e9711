#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// An RGB colour of three 8-bit channels; text and coded form "#RRGGBB". The contrast arithmetic
// follows WCAG 2.0 and is reproduced exactly, since the theme settings show its figures.
struct ThemeColor {
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    constexpr ThemeColor() = default;
    constexpr ThemeColor(quint8 red, quint8 green, quint8 blue)
        : red(red)
        , green(green)
        , blue(blue) {}

    static const ThemeColor black;
    static const ThemeColor white;

    // A channel computed in floating point, rounded half away from zero and kept within 0...255.
    static quint8 roundedChannel(double value);

    // Parses "#RRGGBB" or "#RGB", with or without the "#", in either case, surrounded by white space.
    static std::optional<ThemeColor> fromHex(QStringView text);

    // "#" and the three channels as two upper-case hexadecimal digits each.
    QString hex() const;
    QString description() const { return hex(); }

    // WCAG 2.0 relative luminance (0.03928 threshold), 0...1.
    double relativeLuminance() const;
    // 1...21, the same both ways round.
    double contrastRatio(const ThemeColor& other) const;
    // Mixes `amount` (clamped to 0...1) of `other` into this colour.
    ThemeColor blended(double amount, const ThemeColor& other) const;
    // (largest channel − smallest channel) / 255.
    double chroma() const;
    // This colour moved towards white or black in 5 % steps until it reaches `minimum` contrast
    // against `background`; pure white or black when no step does.
    ThemeColor withContrast(double minimum, const ThemeColor& background) const;

    bool operator==(const ThemeColor&) const = default;
};

inline constexpr ThemeColor ThemeColor::black{0, 0, 0};
inline constexpr ThemeColor ThemeColor::white{255, 255, 255};

inline size_t qHash(const ThemeColor& color, size_t seed = 0) noexcept {
    return qHashMulti(seed, color.red, color.green, color.blue);
}

QJsonValue toJson(const ThemeColor& color);
template <>
ThemeColor fromJson<ThemeColor>(const QJsonValue& value);

} // namespace corvane
