/*
 * Subscribes to one D-Bus signal and stores the arguments as they came; values are type-checked
 * only when an update is asked for them.
 */
#include "support/LauncherUpdates.h"

namespace corvane::test {

std::optional<qint64> LauncherUpdates::Update::count() const {
    const auto found = properties.constFind(QStringLiteral("count"));
    // The type must match exactly: a count sent as a 32-bit integer reads as none, just like a
    // missing one, instead of being converted.
    if (found == properties.cend() || found->metaType() != QMetaType::fromType<qint64>()) return std::nullopt;
    return found->toLongLong();
}

std::optional<bool> LauncherUpdates::Update::countVisible() const {
    const auto found = properties.constFind(QStringLiteral("count-visible"));
    if (found == properties.cend() || found->metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return found->toBool();
}

LauncherUpdates::LauncherUpdates(QDBusConnection bus) {
    // Empty service and path match any sender and any object.
    m_listening = bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), this, SLOT(received(QString, QVariantMap)));
}

void LauncherUpdates::received(const QString& application, const QVariantMap& properties) {
    m_updates.append({application, properties});
}

} // namespace corvane::test
