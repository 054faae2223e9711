#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/ThemeID.h"

namespace corvane {

// The app-wide theme choice: follow the system's light or dark appearance, or always one theme.
class ThemeChoice {
public:
    enum class Kind { matchSystem, fixed };

    static ThemeChoice matchSystem(ThemeID dark, ThemeID light);
    static ThemeChoice fixed(ThemeID id);
    // Following the system with Corvane Dark and Corvane Light.
    static ThemeChoice systemDefault();

    Kind kind() const { return m_kind; }
    // The dark and light themes of `matchSystem`; for `fixed` both are its one theme.
    const ThemeID& dark() const { return m_dark; }
    const ThemeID& light() const { return m_light; }
    // The theme wanted under the given appearance.
    const ThemeID& wanted(bool systemIsDark) const { return systemIsDark ? m_dark : m_light; }

    bool operator==(const ThemeChoice&) const = default;

private:
    ThemeChoice(Kind kind, ThemeID dark, ThemeID light);

    Kind m_kind;
    ThemeID m_dark;
    ThemeID m_light;
};

size_t qHash(const ThemeChoice& choice, size_t seed = 0) noexcept;

// {"matchSystem":{"dark":…,"light":…}} or {"fixed":{"_0":…}}.
QJsonValue toJson(const ThemeChoice& choice);
template <>
ThemeChoice fromJson<ThemeChoice>(const QJsonValue& value);

} // namespace corvane
