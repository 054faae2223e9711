/*
 * Keeps a theme's palette at full length, derives interface colours from the stored ones, and
 * converts themes to hashes and JSON. The constructor, the palette setter and decoding share one
 * normalisation, which is why other methods can index the palette without checking its size.
 * Derived colours are computed on each call, so they follow the setters at once.
 */
#include "CorvaneModel/Themes/TerminalTheme.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Rounds, then clamps, because casting a double outside 0 to 255 to quint8 would be undefined.
// 127.5 becomes 128.
quint8 channel(double value) {
    return static_cast<quint8>(std::clamp(std::round(value), 0.0, 255.0));
}

// Each channel: a × weight + b × (1 − weight), in that order of operations.
ThemeColor mix(ThemeColor a, double weight, ThemeColor b) {
    return {channel(a.red * weight + (1 - weight) * b.red),
            channel(a.green * weight + (1 - weight) * b.green),
            channel(a.blue * weight + (1 - weight) * b.blue)};
}

QList<ThemeColor> normalizedAnsi(QList<ThemeColor> ansi, ThemeColor background, ThemeColor foreground) {
    if (ansi.size() > TerminalTheme::ansiCount) ansi.resize(TerminalTheme::ansiCount);
    // The current size is the index of the slot about to be filled. Given three colours, slots 3
    // to 7 get the background and 8 to 15 the foreground.
    while (ansi.size() < TerminalTheme::ansiCount)
        ansi.append(ansi.size() < 8 ? background : foreground);
    return ansi;
}

} // namespace

TerminalTheme::TerminalTheme(ThemeID id, QString name, ThemeColor background, ThemeColor foreground,
                             std::optional<ThemeColor> cursor, std::optional<ThemeColor> selectionBackground,
                             QList<ThemeColor> ansi)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_background(background)
    , m_foreground(foreground)
    , m_cursor(cursor)
    , m_selectionBackground(selectionBackground)
    , m_ansi(normalizedAnsi(std::move(ansi), background, foreground)) {}

// Gaps are filled with the colours held at this moment; a later change of background or foreground
// does not refill them.
void TerminalTheme::setAnsi(QList<ThemeColor> ansi) {
    m_ansi = normalizedAnsi(std::move(ansi), m_background, m_foreground);
}

// Compares stored values, not derived ones: a theme with no selection colour differs from one that
// stores exactly the colour selection() would mix.
bool TerminalTheme::paintsTheSameAs(const TerminalTheme& other) const {
    return m_background == other.m_background && m_foreground == other.m_foreground &&
           m_cursor == other.m_cursor && m_selectionBackground == other.m_selectionBackground &&
           m_ansi == other.m_ansi;
}

bool TerminalTheme::isDark() const {
    // A luminance of exactly 0.5 counts as light.
    return m_background.relativeLuminance() < 0.5;
}

double TerminalTheme::bodyContrast() const {
    return m_foreground.contrastRatio(m_background);
}

ThemeColor TerminalTheme::dimmedForeground() const {
    // Halfway between both colours: black and white give 127.5, rounded to 128, in each channel.
    return {channel(m_background.red * 0.5 + m_foreground.red * 0.5),
            channel(m_background.green * 0.5 + m_foreground.green * 0.5),
            channel(m_background.blue * 0.5 + m_foreground.blue * 0.5)};
}

double TerminalTheme::dimmedContrast() const {
    return dimmedForeground().contrastRatio(m_background);
}

ThemeColor TerminalTheme::selection() const {
    if (m_selectionBackground) return *m_selectionBackground;
    // The share of background kept. White on black gives 255 × 0.25 = 63.75, so 64 per channel;
    // black on white gives 255 × 0.8 = 204.
    const double e = m_background.relativeLuminance() < 0.5 ? 0.75 : 0.8;
    return {channel(m_background.red * e + m_foreground.red * (1 - e)),
            channel(m_background.green * e + m_foreground.green * (1 - e)),
            channel(m_background.blue * e + m_foreground.blue * (1 - e))};
}

double TerminalTheme::hintContrast() const {
    // Slot 8 exists even for a theme given fewer colours; it then holds the foreground used for
    // filling.
    return m_ansi[8].contrastRatio(m_background);
}

ThemeColor TerminalTheme::accent() const {
    const ThemeColor base = m_cursor.value_or(m_foreground);
    return base.chroma() >= 0.25 ? base : m_ansi[4];
}

TerminalTheme TerminalTheme::shellShade() const {
    const double lf = m_foreground.relativeLuminance();
    const double lb = m_background.relativeLuminance();
    // The starting tint: 12 percent accent on dark backgrounds, 7 percent on light ones.
    double m = lb < 0.5 ? 0.12 : 0.07;
    const ThemeColor a = accent();
    // In the high-contrast preset, #6B9EFF at 0.12 over black gives 12.84, 18.96 and 30.6, rounded
    // to #0D131F.
    ThemeColor shade = mix(a, m, m_background);
    // The fraction is the theme's own contrast ratio. White on black has 1.05 / 0.05 = 21, so the
    // shade aims for 16.8. The loop ends at the smallest tint even if that is missed.
    const double target = (std::max(lf, lb) + 0.05) / (std::min(lf, lb) + 0.05) * shellContrastKept;
    // Less tint until the foreground is legible enough, by whole hundredths down to about 0.01.
    while (shade.contrastRatio(m_foreground) < target && m > 0.02) {
        m = m + (-0.01);
        shade = mix(a, std::clamp(m, 0.0, 1.0), m_background);
    }
    // Only id and background change in the copy; palette slots once filled with the old background
    // keep it.
    TerminalTheme result = *this;
    result.m_id = ThemeID{m_id.rawValue + QStringLiteral("#shell")};
    result.m_background = shade;
    return result;
}

// Returns a copy, so changing the result leaves the shared presets untouched.
std::optional<TerminalTheme> TerminalTheme::preset(const ThemeID& id) {
    for (const TerminalTheme& theme : presets())
        if (theme.id() == id) return theme;
    return std::nullopt;
}

size_t qHash(const TerminalTheme& theme, size_t seed) noexcept {
    seed = qHashMulti(seed, theme.id(), theme.name(), theme.background(), theme.foreground());
    seed = qHashOptional(theme.cursor(), seed);
    seed = qHashOptional(theme.selectionBackground(), seed);
    return qHashRange(theme.ansi().begin(), theme.ansi().end(), seed);
}

QJsonValue toJson(const TerminalTheme& theme) {
    QJsonObject o{
        {QLatin1StringView("id"), toJson(theme.id())},
        {QLatin1StringView("name"), theme.name()},
        {QLatin1StringView("background"), toJson(theme.background())},
        {QLatin1StringView("foreground"), toJson(theme.foreground())},
        {QLatin1StringView("ansi"), coding::arrayOf(theme.ansi(), [](ThemeColor c) { return toJson(c); })},
    };
    coding::putOptional(o, QLatin1StringView("cursor"), theme.cursor(),
                        [](ThemeColor c) { return toJson(c); });
    coding::putOptional(o, QLatin1StringView("selectionBackground"), theme.selectionBackground(),
                        [](ThemeColor c) { return toJson(c); });
    return o;
}

template <>
TerminalTheme fromJson<TerminalTheme>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a terminal theme object");
    using coding::optional;
    using coding::required;
    // Going through the constructor evens out a stored palette of any length: four colours load as
    // sixteen.
    return TerminalTheme(required<ThemeID>(o, QLatin1StringView("id")),
                         coding::string(o, QLatin1StringView("name")),
                         required<ThemeColor>(o, QLatin1StringView("background")),
                         required<ThemeColor>(o, QLatin1StringView("foreground")),
                         optional<ThemeColor>(o, QLatin1StringView("cursor")),
                         optional<ThemeColor>(o, QLatin1StringView("selectionBackground")),
                         coding::list<ThemeColor>(coding::require(o, QLatin1StringView("ansi"))));
}

} // namespace corvane
