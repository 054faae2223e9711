#include "CorvaneUI/Look/Announcer.h"

#include "support/Coroutines.h"

#include <QAccessible>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

QStringList spokenAlerts;

void recordAlert(QAccessibleEvent* event) {
    if (event->type() != QAccessible::Alert) return;
    if (QAccessibleInterface* object = event->accessibleInterface())
        spokenAlerts.append(object->text(QAccessible::Name));
}

TEST(Announcer, RaisesAnAlertNamedWithTheTextOnTheMainThread) {
    spokenAlerts.clear();
    QAccessible::installUpdateHandler(recordAlert);
    QAccessible::setActive(true);
    const Announcer announcer = Announcer::voiceOver();
    std::thread worker([&] { announcer.announce(QStringLiteral("Saved")); });
    worker.join();
    announcer.announce(QString());
    announcer.announce(QStringLiteral("Reloaded"));
    EXPECT_TRUE(test::runUntil([] { return spokenAlerts.size() >= 2; }));
    EXPECT_EQ(spokenAlerts, (QStringList{QStringLiteral("Saved"), QStringLiteral("Reloaded")}));
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
}

} // namespace
} // namespace corvane
