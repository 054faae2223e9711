#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QSocketNotifier;

namespace corvane {

// On X11, Qt reads the display's connection on a thread of its own, which then wakes the main thread: a
// key's way into a view pays two thread wakes where a plain X client pays one. This watches the
// connection on the main thread too, so that both wake together when the server writes; the watch does
// nothing but wake, and rests from its first wake until the main thread handles an event, so that it
// cannot spin while Qt's thread has yet to read. Elsewhere (Wayland, offscreen) it does nothing. Made and
// destroyed on the main thread, after the application object.
class DisplayWake final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit DisplayWake(QObject* parent = nullptr);
    ~DisplayWake() override;
    DisplayWake(const DisplayWake&) = delete;
    DisplayWake& operator=(const DisplayWake&) = delete;

    // Whether the display's connection is watched: an X11 display was found.
    bool isWatching() const { return m_watch != nullptr; }
    // The wakes the watch has given so far.
    qint64 wakes() const { return m_wakes; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    QSocketNotifier* m_watch = nullptr;
    qint64 m_wakes = 0;
};

} // namespace corvane
