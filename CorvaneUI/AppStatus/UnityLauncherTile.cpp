#include "CorvaneUI/AppStatus/UnityLauncherTile.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace corvane {

UnityLauncherTile::UnityLauncherTile(std::optional<QDBusConnection> bus)
    : m_bus(bus ? std::move(*bus) : QDBusConnection::sessionBus()) {}

void UnityLauncherTile::setBadgeLabel(const std::optional<QString>& label) {
    m_label = label;
    bool isNumber = false;
    const qint64 count = label ? label->toLongLong(&isNumber) : 0;
    QDBusMessage update = QDBusMessage::createSignal(path, interface, QStringLiteral("Update"));
    update << application
           << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(isNumber ? count : 0)},
                          {QStringLiteral("count-visible"), label.has_value()}};
    // A bus that is not there takes nothing and says so only here; the badge is a courtesy.
    if (m_bus.isConnected()) m_bus.send(update);
}

} // namespace corvane
