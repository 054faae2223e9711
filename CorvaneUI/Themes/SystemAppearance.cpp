/*
 * Reads the desktop's light or dark setting from two places and lets the portal win: once
 * m_colorScheme holds a number, current() no longer looks at the palette and palette changes are
 * no longer announced. The reply to the one Read and the later SettingChanged signals both end in
 * takeScheme, which stores the number and emits changed() only when it differs.
 */
#include "CorvaneUI/Themes/SystemAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace corvane {

namespace {

// The portal wraps its answer in one variant (ReadOne, SettingChanged) or two (the older Read).
QVariant unwrapped(QVariant value) {
    // A loop, so that either depth of wrapping works and a value without a wrapper comes back as
    // it is.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

SystemAppearance::SystemAppearance(QDBusConnection bus, QObject* parent)
    : AppearanceSource(parent)
    , m_bus(std::move(bus)) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QCoreApplication::instance()->installEventFilter(this);
    if (!m_bus.isConnected()) return;
    // Subscribed before the read is sent, so a change made while the answer is on its way is not
    // missed.
    m_bus.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                  QString::fromLatin1(settingsInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QDBusMessage)));
    readPortal();
}

SystemAppearance::~SystemAppearance() = default;

std::optional<AppearanceReading> SystemAppearance::current() const {
    if (m_colorScheme) return AppearanceReading{.colorScheme = m_colorScheme, .window = std::nullopt};
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    return AppearanceReading{.colorScheme = std::nullopt, .window = QGuiApplication::palette().color(QPalette::Window)};
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events meant for other objects, hence the test
    // on `watched`. The event is passed on either way.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange &&
        !m_colorScheme)
        Q_EMIT changed();
    return AppearanceSource::eventFilter(watched, event);
}

void SystemAppearance::readPortal() {
    auto message =
        QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                       QString::fromLatin1(settingsInterface), QStringLiteral("Read"));
    message << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
    // Asked without waiting: a portal being started by the bus may take seconds to answer.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        // An error leaves m_colorScheme empty, so the palette goes on deciding.
        if (reply.isError()) return;
        takeScheme(reply.argumentAt(0));
    });
}

void SystemAppearance::settingChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    // The signal reports changes of other settings too; those are dropped here by namespace and
    // key.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1StringView(appearanceNamespace) ||
        arguments[1].toString() != QLatin1StringView(colorSchemeKey))
        return;
    takeScheme(arguments[2]);
}

void SystemAppearance::takeScheme(const QVariant& value) {
    const QVariant scheme = unwrapped(value);
    bool isNumber = false;
    const uint number = scheme.toUInt(&isNumber);
    if (!isNumber) return;
    // An empty optional equals no number, so the first answer is announced even when it is 0, and
    // from then on it stands in place of the palette.
    if (m_colorScheme == number) return;
    m_colorScheme = number;
    Q_EMIT changed();
}

} // namespace corvane
