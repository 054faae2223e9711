#include "CorvaneUI/AppServices/DisplayWake.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace corvane {

DisplayWake::DisplayWake(QObject* parent) : QObject(parent) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection)) return;
    m_watch = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_watch, &QSocketNotifier::activated, this, [this] {
        // Woken: Qt's thread reads what came and hands it over; until then the connection stays readable.
        m_watch->setEnabled(false);
        ++m_wakes;
    });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DisplayWake::~DisplayWake() {
    if (m_watch && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DisplayWake::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    // An event handled on this thread: what woke the watch has been read.
    if (!m_watch->isEnabled()) m_watch->setEnabled(true);
    return false;
}

} // namespace corvane
