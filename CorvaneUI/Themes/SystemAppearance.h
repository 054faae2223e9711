#pragma once

#include "CorvaneUI/Themes/AppearanceSource.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace corvane {

// The desktop's appearance: the portal's "org.freedesktop.appearance" "color-scheme", read once at start
// (without waiting for the answer) and followed through its setting changes; until the portal answers, or
// where there is none, the lightness of the application palette's window colour, followed on palette
// changes.
class SystemAppearance final : public AppearanceSource {
    Q_OBJECT

public:
    static constexpr auto portalService = "org.freedesktop.portal.Desktop";
    static constexpr auto portalPath = "/org/freedesktop/portal/desktop";
    static constexpr auto settingsInterface = "org.freedesktop.portal.Settings";
    static constexpr auto appearanceNamespace = "org.freedesktop.appearance";
    static constexpr auto colorSchemeKey = "color-scheme";

    // `bus` is the desktop's session bus unless a test hands its own.
    explicit SystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SystemAppearance() override;

    std::optional<AppearanceReading> current() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // The portal's SettingChanged: a namespace, a key and the value in a variant.
    void settingChanged(const QDBusMessage& message);

private:
    void readPortal();
    void takeScheme(const QVariant& value);

    QDBusConnection m_bus;
    std::optional<uint> m_colorScheme;
};

} // namespace corvane
