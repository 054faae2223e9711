#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Themes/ThemeColor.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A terminal colour theme and the colours the rest of the interface derives from it. The ANSI
// palette always holds `ansiCount` colours: a shorter list is filled (normal colours with the
// background, bright ones with the foreground) and a longer one cut.
class TerminalTheme {
public:
    static constexpr int ansiCount = 16;
    // The share of the body contrast that a shell shade keeps where it can.
    static constexpr double shellContrastKept = 0.8;
    // The terminal component's own default colours.
    static constexpr ThemeColor terminalDefaultForeground{0x8A, 0x8A, 0x8A};
    static constexpr ThemeColor terminalDefaultBackground{0x00, 0x00, 0x00};

    TerminalTheme(ThemeID id, QString name, ThemeColor background, ThemeColor foreground,
                  std::optional<ThemeColor> cursor, std::optional<ThemeColor> selectionBackground,
                  QList<ThemeColor> ansi);

    const ThemeID& id() const { return m_id; }
    const QString& name() const { return m_name; }
    ThemeColor background() const { return m_background; }
    ThemeColor foreground() const { return m_foreground; }
    std::optional<ThemeColor> cursor() const { return m_cursor; }
    std::optional<ThemeColor> selectionBackground() const { return m_selectionBackground; }
    const QList<ThemeColor>& ansi() const { return m_ansi; }

    void setId(ThemeID id) { m_id = std::move(id); }
    void setName(QString name) { m_name = std::move(name); }
    void setBackground(ThemeColor color) { m_background = color; }
    void setForeground(ThemeColor color) { m_foreground = color; }
    void setCursor(std::optional<ThemeColor> color) { m_cursor = color; }
    void setSelectionBackground(std::optional<ThemeColor> color) { m_selectionBackground = color; }
    // Normalised to `ansiCount` entries as the constructor does.
    void setAnsi(QList<ThemeColor> ansi);

    bool isBuiltIn() const { return m_id.isBuiltIn(); }
    // Equal colours, ignoring id and name.
    bool paintsTheSameAs(const TerminalTheme& other) const;

    bool isDark() const;
    double bodyContrast() const;
    ThemeColor dimmedForeground() const;
    double dimmedContrast() const;
    // The selection background, or one mixed from background and foreground.
    ThemeColor selection() const;
    // How legible bright-black hint text is.
    double hintContrast() const;
    // The cursor (else foreground) when it is colourful enough, else ANSI blue.
    ThemeColor accent() const;
    // This theme for shell terminals beside a session: the background tinted towards the accent,
    // keeping at least `shellContrastKept` of the body contrast where it can; id "<id>#shell".
    TerminalTheme shellShade() const;

    // The eight built-in themes, each made once on first use.
    static const TerminalTheme& corvaneDark();
    static const TerminalTheme& corvaneLight();
    static const TerminalTheme& highContrastDark();
    static const TerminalTheme& solarizedDark();
    static const TerminalTheme& solarizedLight();
    static const TerminalTheme& dracula();
    static const TerminalTheme& nord();
    static const TerminalTheme& gruvboxDark();
    // The built-in themes in the order every theme list shows them.
    static const QList<TerminalTheme>& presets();
    static std::optional<TerminalTheme> preset(const ThemeID& id);

    bool operator==(const TerminalTheme&) const = default;

private:
    ThemeID m_id;
    QString m_name;
    ThemeColor m_background;
    ThemeColor m_foreground;
    std::optional<ThemeColor> m_cursor;
    std::optional<ThemeColor> m_selectionBackground;
    QList<ThemeColor> m_ansi;
};

size_t qHash(const TerminalTheme& theme, size_t seed = 0) noexcept;

QJsonValue toJson(const TerminalTheme& theme);
template <>
TerminalTheme fromJson<TerminalTheme>(const QJsonValue& value);

} // namespace corvane
