// The tabs made without the window model: what they tell the parts above them, and in which order.

#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QSignalSpy>
#include <QStringList>

using namespace corvane;
using namespace corvane::test;

// Writes the different signals into one list of strings, because separate spies could count them
// but not show their order relative to each other.
class WindowTabsAloneTest : public WindowPartsTest {
protected:
    // Each signal the tabs give the parts above them, by name, in the order given.
    QStringList told;
    // Call this before the action under test, since signals sent earlier are not recorded.
    void listen() {
        QObject::connect(tabs.get(), &WindowTabs::frontLeaving,
                         [this](const std::optional<SessionSummary>& old) {
                             // The leaving signal carries the old session's summary, while the
                             // arriving one carries only a key; either is empty when there is no
                             // front.
                             told.append(QStringLiteral("leaving ") +
                                         (old ? old->key().rawValue() : QStringLiteral("none")));
                         });
        QObject::connect(tabs.get(), &WindowTabs::frontArrived, [this](const std::optional<SessionKey>& key) {
            told.append(QStringLiteral("arrived ") + (key ? key->rawValue() : QStringLiteral("none")));
        });
        QObject::connect(tabs.get(), &WindowTabs::uncoverAsked, [this](const std::optional<SessionSummary>&) {
            told.append(QStringLiteral("uncover"));
        });
        QObject::connect(tabs.get(), &WindowTabs::previewAsked, [this](const SessionSummary& session) {
            told.append(QStringLiteral("preview ") + session.key().rawValue());
        });
        QObject::connect(tabs.get(), &WindowTabs::previewCleared,
                         [this] { told.append(QStringLiteral("cleared")); });
        QObject::connect(tabs.get(), &WindowTabs::switcherHideAsked,
                         [this] { told.append(QStringLiteral("hide switcher")); });
        QObject::connect(tabs.get(), &WindowTabs::saveAsked, [this] { told.append(QStringLiteral("save")); });
    }
};

TEST_F(WindowTabsAloneTest, OpeningTellsTheFrontsChangeBeforeThePreviewTheSwitcherAndTheSave) {
    listen();
    tabs->open(summary("claude:a"), false);
    EXPECT_EQ(told, (QStringList{"leaving none", "arrived claude:a", "uncover", "preview claude:a",
                                 "hide switcher", "save"}));
    ASSERT_TRUE(tabs->openSession());
    EXPECT_EQ(tabs->openSession()->key().rawValue(), "claude:a");
    // Without a runner every session may stay listed.
    EXPECT_TRUE(open.contains(*SessionKey::fromRaw("claude:a")));

    // Cleared so that the second open is judged on its own signals.
    told.clear();
    tabs->open(summary("claude:b"), false);
    // Only the first two entries matter here: the old front is announced before the new one.
    EXPECT_EQ(told.mid(0, 2), (QStringList{"leaving claude:a", "arrived claude:b"}));
}

TEST_F(WindowTabsAloneTest, ThePreviewFollowsTheFrontOrClearsWithoutOne) {
    listen();
    tabs->showPreviewForOpenSession();
    // Without a front the preview is cleared and no session is offered instead.
    EXPECT_EQ(told, QStringList{"cleared"});
    EXPECT_TRUE(tabs->listSelection().isEmpty());

    tabs->setOpenSession(summary("claude:a"));
    // Drops whatever setting the front has told, leaving only what the preview call itself sends.
    told.clear();
    tabs->showPreviewForOpenSession();
    EXPECT_EQ(told, QStringList{"preview claude:a"});
    // Showing the preview also moves the list selection to the front session.
    EXPECT_EQ(tabs->listSelection(), QSet<SessionKey>{*SessionKey::fromRaw("claude:a")});
}

TEST_F(WindowTabsAloneTest, ASessionOpenedByKeyFoldsTheSidebarAwayOnlyWhenAsked) {
    // Opening by key looks the session up in the store, so the row has to exist first.
    insert({.key = "claude:a"});
    layout->setSidebarVisible(true);
    tabs->open(*SessionKey::fromRaw("claude:a"), false);
    // The lookup finishes later, so the front is waited for instead of being read right after the
    // call.
    ASSERT_TRUE(runUntil([&] { return tabs->openSession().has_value(); }));
    EXPECT_TRUE(layout->saved().sidebarVisible);

    insert({.key = "claude:b"});
    tabs->open(*SessionKey::fromRaw("claude:b"), true);
    // claude:a is still the front from the first half, so waiting for just any front would end too
    // early.
    ASSERT_TRUE(
        runUntil([&] { return tabs->openSession() && tabs->openSession()->key().rawValue() == "claude:b"; }));
    EXPECT_FALSE(layout->saved().sidebarVisible);
}
