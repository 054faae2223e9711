/*
 * Parses and writes colours as hexadecimal text and does the contrast arithmetic on them. Text is
 * split into visible characters, which become three channels; JSON decoding uses the same parser
 * and turns its empty result into an error. Contrast is built in layers: a channel is made linear,
 * three linear channels give the luminance, and two luminances give the ratio that withContrast()
 * tests after each step. Mixed channels go back to 8 bits through one rounding function.
 */
#include "CorvaneModel/Themes/ThemeColor.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace corvane {

quint8 ThemeColor::roundedChannel(double value) {
    // The clamp has to come before the cast, since converting a double outside the range of quint8
    // is undefined. 254.5 rounds to 255, 300 is cut to 255 and -3 becomes 0.
    return static_cast<quint8>(std::clamp(std::round(value), 0.0, 255.0));
}

namespace {

int hexDigit(QStringView character) {
    // A visible character can span several UTF-16 units; such a one is no digit.
    if (character.size() != 1) return -1;
    const char16_t c = character.front().unicode();
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads a group of characters as an unsigned hexadecimal number that may begin with a sign:
// "+F" is 15, "-0" is 0, any other negative number fails.
std::optional<quint8> hexGroup(const QList<QStringView>& characters) {
    qsizetype i = 0;
    bool negative = false;
    if (!characters.isEmpty() && (characters[0] == u"+" || characters[0] == u"-")) {
        negative = characters[0] == u"-";
        i = 1;
    }
    // Nothing is left to read in an empty group or after a lone sign.
    if (i == characters.size()) return std::nullopt;
    int value = 0;
    for (; i < characters.size(); ++i) {
        const int digit = hexDigit(characters[i]);
        if (digit < 0) return std::nullopt;
        // For "FF" this gives 15, then 15 * 16 + 15 = 255.
        value = value * 16 + digit;
    }
    if (negative && value != 0) return std::nullopt;
    if (value > 255) return std::nullopt;
    return static_cast<quint8>(value);
}

// Undoes the sRGB curve for one channel. 10 / 255 is about 0.0392 and takes the straight branch,
// 11 / 255 is about 0.0431 and takes the power branch.
double linear(quint8 value) {
    const double s = value / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

} // namespace

std::optional<ThemeColor> ThemeColor::fromHex(QStringView text) {
    QStringView rest = text.trimmed();
    // One "#" is dropped at most, so "##FFF" still has four characters and fails below.
    if (rest.startsWith(u'#')) rest = rest.mid(1);

    // Characters as the person sees them, so a digit with a combining mark is one (invalid) character.
    QList<QStringView> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest.data(), rest.size());
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        characters.append(rest.mid(start, end - start));
        start = end;
        // The seventh character already rules out both accepted lengths, so a long text is not
        // scanned to its end.
        if (characters.size() > 6) return std::nullopt;
    }

    if (characters.size() == 3) {
        int channels[3];
        for (int i = 0; i < 3; ++i) {
            channels[i] = hexDigit(characters[i]);
            if (channels[i] < 0) return std::nullopt;
        }
        // Multiplying by 17 doubles the digit: 8 becomes 136, which is 88 in hexadecimal. A sign
        // is no digit in this short form.
        return ThemeColor(channels[0] * 17, channels[1] * 17, channels[2] * 17);
    }
    if (characters.size() == 6) {
        const auto r = hexGroup(characters.mid(0, 2));
        const auto g = hexGroup(characters.mid(2, 2));
        const auto b = hexGroup(characters.mid(4, 2));
        if (!r || !g || !b) return std::nullopt;
        return ThemeColor(*r, *g, *b);
    }
    return std::nullopt;
}

QString ThemeColor::hex() const {
    return QStringLiteral("#%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

double ThemeColor::relativeLuminance() const {
    // Floating-point sums depend on their grouping, so reordering these terms can change the last
    // bits of a figure that is to be exact.
    return linear(blue) * 0.0722 + (linear(green) * 0.7152 + linear(red) * 0.2126);
}

double ThemeColor::contrastRatio(const ThemeColor& other) const {
    const double a = relativeLuminance();
    const double b = other.relativeLuminance();
    // The lighter colour is put on top. White and black give 1.05 / 0.05 = 21, and equal colours
    // give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

ThemeColor ThemeColor::blended(double amount, const ThemeColor& other) const {
    const double x = std::clamp(amount, 0.0, 1.0);
    return {roundedChannel((1 - x) * red + x * other.red), roundedChannel((1 - x) * green + x * other.green),
            roundedChannel((1 - x) * blue + x * other.blue)};
}

double ThemeColor::chroma() const {
    const int largest = std::max({red, green, blue});
    const int smallest = std::min({red, green, blue});
    return (largest - smallest) / 255.0;
}

ThemeColor ThemeColor::withContrast(double minimum, const ThemeColor& background) const {
    const double l = background.relativeLuminance();
    const double againstBlack = (std::max(l, 0.0) + 0.05) / (std::min(l, 0.0) + 0.05);
    const double againstWhite = (std::max(l, 1.0) + 0.05) / (std::min(l, 1.0) + 0.05);
    // Goes towards the extreme with more contrast, white on a tie. For l = 0.2, black gives 0.25 /
    // 0.05 = 5 and white 1.05 / 0.25 = 4.2, so the colour is darkened.
    const double target = againstBlack <= againstWhite ? 255.0 : 0.0;

    // Each step blends from this colour, not from the previous step; twenty additions of 0.05 reach
    // 1.0000000000000002, so the last step is the pure extreme.
    double t = 0;
    ThemeColor current = *this;
    while (t < 1) {
        // Testing before stepping returns a colour that already has enough contrast unchanged. The
        // result of the last step ends the loop and is returned untested.
        if (current.contrastRatio(background) >= minimum) return current;
        const double next = t + 0.05;
        const double f = std::clamp(next, 0.0, 1.0);
        current = {roundedChannel((1 - f) * red + f * target), roundedChannel((1 - f) * green + f * target),
                   roundedChannel((1 - f) * blue + f * target)};
        t = std::min(next, 1.0);
    }
    return current;
}

QJsonValue toJson(const ThemeColor& color) {
    return color.hex();
}

template <>
ThemeColor fromJson<ThemeColor>(const QJsonValue& value) {
    // Accepts all that fromHex() does, so "fff" is read as white and written back as "#FFFFFF".
    const QString text = coding::toString(value);
    const auto color = ThemeColor::fromHex(text);
    if (!color) throw DecodingError::corrupted(text + QStringLiteral(" is not a #RRGGBB colour"));
    return *color;
}

} // namespace corvane
