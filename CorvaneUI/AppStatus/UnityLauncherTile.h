#pragma once

#include "CorvaneUI/AppStatus/DockBadge.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace corvane {

// The program's entry in the desktop's launcher: a label written here goes out on the session bus as the
// launcher entry's count (GNOME's docks and KDE's task manager show it for "corvane.desktop"). Without a bus,
// or a desktop that listens, nothing shows and nothing fails.
class UnityLauncherTile final : public DockBadgeTile {
public:
    static inline const QString path = QStringLiteral("/com/canonical/unity/launcherentry/corvane");
    static inline const QString interface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString application = QStringLiteral("application://corvane.desktop");

    // Absent: the session bus.
    explicit UnityLauncherTile(std::optional<QDBusConnection> bus = std::nullopt);

    std::optional<QString> badgeLabel() const override { return m_label; }
    void setBadgeLabel(const std::optional<QString>& label) override;

private:
    QDBusConnection m_bus;
    std::optional<QString> m_label;
};

} // namespace corvane
