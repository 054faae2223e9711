#include "CorvaneUI/Look/Announcer.h"

#include "support/Coroutines.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

// The accessible object the alert is raised on. Without a screen reader's bridge (as here) the toolkit drops the
// alert itself, so the test reads what it would have spoken.
QWidget* announcementCarrier() {
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QStringLiteral("announcement")) return widget;
    return nullptr;
}

TEST(Announcer, NamesTheAlertWithTheTextOnTheMainThread) {
    const Announcer announcer = Announcer::voiceOver();
    std::thread worker([&] { announcer.announce(QStringLiteral("Saved")); });
    worker.join();
    EXPECT_EQ(announcementCarrier(), nullptr) << "posted, not raised on the calling thread";
    ASSERT_TRUE(test::runUntil([] { return announcementCarrier() != nullptr; }));
    EXPECT_EQ(announcementCarrier()->thread(), QThread::currentThread());
    EXPECT_EQ(announcementCarrier()->accessibleName(), QStringLiteral("Saved"));
    EXPECT_FALSE(announcementCarrier()->isVisible());

    announcer.announce(QString());
    announcer.announce(QStringLiteral("Reloaded"));
    EXPECT_TRUE(test::runUntil([] { return announcementCarrier()->accessibleName() == QStringLiteral("Reloaded"); }));
}

} // namespace
} // namespace corvane
