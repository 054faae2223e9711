/*
 * Connects a visibility to the desktop: sleep, login session and application activation signals
 * end in setScreens, which merges them into the flags and notifies observers. The constructor
 * takes a first reading, then subscribes; later signals either carry the new value themselves or
 * trigger a fresh reading through the stored reader.
 */
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include "CorvaneUI/Visibility/ScreenLockObserver.h"

#include <QGuiApplication>

namespace corvane {

WindowVisibility::WindowVisibility(bool watchesScreens, ScreenReader screens, std::optional<ScreenBuses> buses)
    : m_readScreens(std::move(screens)) {
    // Without watching, none of the connections leading to rereadScreens are made, so an empty
    // reader is never called.
    if (!watchesScreens) return;
    if (!buses) buses = ScreenBuses::standard();
    const auto loginSession = loginSessionPath(buses->system);
    if (!m_readScreens)
        m_readScreens = [buses = *buses, loginSession] { return readScreenState(buses, loginSession); };
    // No one can ask or observe yet: the first reading sets the flags without events.
    const auto state = m_readScreens();
    m_flags.screensAsleep = state.asleep;
    m_flags.screenLocked = state.locked;

    using namespace screenbus;
    // The bus stops delivering to this object when it goes.
    auto system = buses->system;
    system.connect(loginService, loginManagerPath, loginManagerInterface, "PrepareForSleep", this,
                   SLOT(prepareForSleep(bool)));
    if (!loginSession.isEmpty())
        system.connect(loginService, loginSession, propertiesInterface, "PropertiesChanged", this,
                       SLOT(loginSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) rereadScreens();
        });
    m_lockObserver = std::make_unique<ScreenLockObserver>(*this, *buses, loginSession);
}

// Blocks for up to three bus calls, each limited by the timeout in screenCall.
ScreenState WindowVisibility::currentScreens() {
    const auto buses = ScreenBuses::standard();
    return readScreenState(buses, loginSessionPath(buses.system));
}

void WindowVisibility::rereadScreens() {
    const auto state = m_readScreens();
    // The inactive flag is left unset and so keeps its value, since a reading says nothing about
    // it.
    setScreens({.asleep = state.asleep, .locked = state.locked});
}

void WindowVisibility::prepareForSleep(bool sleeping) {
    if (sleeping)
        setScreens({.asleep = true});
    else
        rereadScreens();
}

void WindowVisibility::loginSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                     const QStringList&) {
    if (interface != QLatin1String(screenbus::loginSessionInterface)) return;
    const auto active = changed.find(QStringLiteral("Active"));
    if (active == changed.end() || active->metaType().id() != QMetaType::Bool) return;
    if (!active->toBool()) {
        setScreens({.inactive = true});
        return;
    }
    setScreens({.inactive = false});
    rereadScreens();
}

} // namespace corvane
