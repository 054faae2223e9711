#include "CorvaneUI/Visibility/ScreenBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace corvane {

namespace {

// These calls run on the main thread when the screen's state is read: a service that hangs must not hold
// the window for long, and a call must never start a service that is not running.
constexpr int screenCallTimeoutMs = 500;

std::optional<QVariant> screenCall(const QDBusConnection& bus, QDBusMessage message) {
    if (!bus.isConnected()) return std::nullopt;
    message.setAutoStartService(false);
    const auto reply = bus.call(message, QDBus::Block, screenCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first();
}

} // namespace

ScreenBuses ScreenBuses::standard() {
    return {.session = QDBusConnection::sessionBus(), .system = QDBusConnection::systemBus()};
}

QString loginSessionPath(const QDBusConnection& system) {
    using namespace screenbus;
    auto message = QDBusMessage::createMethodCall(loginService, loginManagerPath, loginManagerInterface,
                                                  "GetSession");
    // "auto" is the caller's own session, or the person's graphical one when the program runs outside any
    // session (as a desktop's application scopes do).
    message << QStringLiteral("auto");
    const auto answer = screenCall(system, message);
    if (!answer || !answer->canConvert<QDBusObjectPath>()) return {};
    return answer->value<QDBusObjectPath>().path();
}

bool hasScreenSaver(const QDBusConnection& session) {
    if (!session.isConnected() || !session.interface()) return false;
    return session.interface()->isServiceRegistered(screenbus::screenSaverService).value();
}

std::optional<bool> screenSaverActive(const QDBusConnection& session) {
    using namespace screenbus;
    const auto answer = screenCall(
        session, QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface, "GetActive"));
    if (!answer || answer->metaType().id() != QMetaType::Bool) return std::nullopt;
    return answer->toBool();
}

std::optional<bool> loginSessionLocked(const QDBusConnection& system, const QString& loginSession) {
    using namespace screenbus;
    if (loginSession.isEmpty()) return std::nullopt;
    auto message = QDBusMessage::createMethodCall(loginService, loginSession, propertiesInterface, "Get");
    message << QString(loginSessionInterface) << QStringLiteral("LockedHint");
    const auto answer = screenCall(system, message);
    if (!answer || !answer->canConvert<QDBusVariant>()) return std::nullopt;
    const auto value = answer->value<QDBusVariant>().variant();
    if (value.metaType().id() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

ScreenState readScreenState(const ScreenBuses& buses, const QString& loginSession) {
    auto locked = screenSaverActive(buses.session);
    if (!locked) locked = loginSessionLocked(buses.system, loginSession);
    return {.asleep = false, .locked = locked.value_or(false)};
}

} // namespace corvane
