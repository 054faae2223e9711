// The main thread's watch on the display's connection, on this folder's own X server.
#include "CorvaneUI/AppServices/DisplayWake.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The display's events the main thread handles.
class EventCount final : public QAbstractNativeEventFilter {
public:
    EventCount() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~EventCount() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void*, qintptr*) override {
        ++count;
        return false;
    }
    qint64 count = 0;
};

TEST(DisplayWake, WakesWithEachWriteOfTheServerAndRestsUntilAnEventIsHandled) {
    DisplayWake wake;
    ASSERT_TRUE(wake.isWatching());
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);

    const EventCount events;
    const qint64 before = wake.wakes();
    // Each new title comes back as an event of its own, a while apart. Qt's thread may read one before the
    // main thread looks (a busy machine), so titles go on until five have woken the watch.
    constexpr qint64 wanted = 5;
    for (int i = 0; i < 400 && wake.wakes() - before < wanted; ++i) {
        window.setWindowTitle(QStringLiteral("title %1").arg(i));
        // Waited for in the event loop, as the program waits: QTest's wait polls and sleeps.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const qint64 woken = wake.wakes() - before;
    // Back on watch after each event handled, not woken once and left resting...
    EXPECT_GE(woken, wanted);
    // ... and resting until then: no more wakes than events, whatever Qt's thread took to read them.
    EXPECT_LE(woken, events.count + 1);
}

} // namespace
} // namespace corvane
