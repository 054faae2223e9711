// Which artifact pages open from the window, and choosing one closes the switcher.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFind.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

// Tests find through the whole window model, where the switcher, the tabs and link opening meet.
// The sessions are in the store before a test calls make().
class WindowFindTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        for (const char* name : {"claude:a", "claude:b", "codex:c"})
            insert({.key = QString::fromLatin1(name)});
        insert({.key = QStringLiteral("claude:far@0123456789ab"), .machine = QStringLiteral("0123456789ab")});
    }
    void page(const QString& rawKey, const QString& url, const QString& title) {
        const qint64 id = count("SELECT id FROM sessions WHERE session_key = ?", {rawKey});
        exec("INSERT INTO session_artifacts (session_id, url, title, published_at, opened) VALUES (?, ?, ?, "
             "?, 0)",
             {id, url, title, QStringLiteral("2026-03-01 10:00:00.000")});
    }
};

using Action = WindowFind::FindAction;
using Target = WindowFind::FindTarget;

TEST_F(WindowFindTest, OnlyTheVendorsPagesOpenAndChoosingAnArtifactClosesTheSwitcher) {
    auto model = make();
    QList<QUrl> opened;
    // Records the links in place of opening them, so the size of the list tells whether a page was
    // opened.
    model->openLink = [&](const QUrl& url) { opened.append(url); };
    const QString good = QStringLiteral("https://claude.ai/public/artifacts/one");
    // Each refused address differs from the good one in a single part: the scheme, the host, a
    // user name before the host, or the port. Three of the four still have claude.ai as their
    // host, so comparing the host alone would not be enough.
    for (const QString& text : {good, QStringLiteral("http://claude.ai/public/artifacts/one"),
                                QStringLiteral("https://example.com/public/artifacts/one"),
                                QStringLiteral("https://me@claude.ai/public/artifacts/one"),
                                QStringLiteral("https://claude.ai:8443/public/artifacts/one")})
        model->finding().openArtifact({.url = QUrl(text), .title = QStringLiteral("Page")});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(good)});

    const ArtifactHit hit{.artifact = {.url = QUrl(good), .title = QStringLiteral("Page")},
                          .session = summaryOf("claude:b")};
    model->newSessions().setSwitcherVisible(true);
    // With true the page itself opens: the list grows from one link to two and no session comes to
    // the front.
    model->newSessions().chooseArtifact(hit, true);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(model->tabs().openSession(), std::nullopt);

    // The choice above closed the switcher, so it is shown again for the second closing to mean
    // anything.
    model->newSessions().setSwitcherVisible(true);
    // With false the hit leads to its session: claude:b comes to the front and the list stays at
    // two links.
    model->newSessions().chooseArtifact(hit, false);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_EQ(opened.size(), 2);
    ASSERT_TRUE(model->tabs().openSession().has_value());
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:b"));
}

} // namespace
