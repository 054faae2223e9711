// Where the window's find commands go, closing find, and the front session's artifacts over the real store.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/Model/NewSessions.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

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

TEST_F(WindowFindTest, FindCommandsGoToTheFrontConversationOnlyWhereItCanBeRead) {
    auto model = make(WindowID::primary(), true);
    for (const Action action : {Action::showFind, Action::nextMatch, Action::useSelection})
        EXPECT_EQ(model->finding().findTarget(action), std::nullopt) << "no front session";

    model->tabs().open(summaryOf("claude:a"), false);
    EXPECT_EQ(model->finding().findTarget(Action::showFind), Target::session);
    EXPECT_EQ(model->finding().findTarget(Action::nextMatch), std::nullopt) << "find not shown, no query";
    EXPECT_EQ(model->finding().findTarget(Action::showReplace), std::nullopt);
    EXPECT_EQ(model->finding().findTarget(Action::useSelection), std::nullopt);

    model->tabs().setTerminalToFocus(key("claude:a"));
    model->finding().performFind(Action::showFind);
    EXPECT_TRUE(model->finding().find().isShowing(key("claude:a")));
    EXPECT_EQ(model->tabs().terminalToFocus(), std::nullopt)
        << "the terminal would take the field's keyboard";
    EXPECT_EQ(model->finding().findTarget(Action::previousMatch), Target::session);
    model->finding().find().setQuery(QStringLiteral("kept"));

    // Back to the session: find closes and keeps its query; next goes on to the conversation for the query.
    model->finding().hideFind();
    EXPECT_FALSE(model->finding().find().isShowing());
    EXPECT_EQ(model->finding().find().query(), QStringLiteral("kept"));
    EXPECT_EQ(model->finding().findTarget(Action::nextMatch), Target::session);

    // Another front session closes find.
    model->finding().performFind(Action::showFind);
    model->tabs().open(summaryOf("claude:b"), false);
    EXPECT_FALSE(model->finding().find().isShowing());

    // A session on a computer that is not connected, with no terminal here, is never searched.
    model->tabs().open(summaryOf("claude:far@0123456789ab"), false);
    ASSERT_EQ(model->tabs().openSession()->key(), key("claude:far@0123456789ab"));
    ASSERT_TRUE(model->tabs().openSession()->machine().has_value());
    EXPECT_EQ(model->finding().findTarget(Action::showFind), std::nullopt);
    model->finding().performFind(Action::showFind);
    EXPECT_FALSE(model->finding().find().isShowing());
}

TEST_F(WindowFindTest, FrontArtifactsFollowTheFrontClaudeSession) {
    page(QStringLiteral("claude:a"), QStringLiteral("https://claude.ai/public/artifacts/one"),
         QStringLiteral("One"));
    page(QStringLiteral("claude:b"), QStringLiteral("https://claude.ai/public/artifacts/two"),
         QStringLiteral("Two"));
    auto model = make();
    QSignalSpy changes(&model->finding(), &WindowFind::frontArtifactsChanged);
    model->tabs().open(summaryOf("claude:a"), false);
    ASSERT_TRUE(runUntil([&] { return model->finding().frontArtifacts().size() == 1; }));
    EXPECT_EQ(model->finding().frontArtifacts().first().title, QStringLiteral("One"));

    // The same front keeps its one read: no new result, no redraw.
    const int seen = changes.count();
    model->finding().followFrontArtifacts();
    model->finding().followFrontArtifacts();
    settle();
    EXPECT_EQ(changes.count(), seen);

    // Another Claude Code session empties the list before its own result comes: the first session's pages
    // never show with the second in front.
    QStringList shownWithB;
    QObject::connect(&model->finding(), &WindowFind::frontArtifactsChanged, model.get(), [&] {
        if (model->tabs().openSession() && model->tabs().openSession()->key() == key("claude:b"))
            for (const SessionArtifact& artifact : model->finding().frontArtifacts())
                shownWithB.append(artifact.title);
    });
    const SessionSummary second = summaryOf("claude:b");
    model->tabs().open(second, false);
    ASSERT_TRUE(runUntil([&] {
        return model->tabs().openSession() && model->tabs().openSession()->key() == key("claude:b");
    }));
    ASSERT_TRUE(runUntil([&] { return model->finding().frontArtifacts().size() == 1; }));
    EXPECT_EQ(model->finding().frontArtifacts().first().title, QStringLiteral("Two"));
    EXPECT_FALSE(shownWithB.contains(QStringLiteral("One")));

    // A store change is followed.
    page(QStringLiteral("claude:b"), QStringLiteral("https://claude.ai/public/artifacts/three"),
         QStringLiteral("Three"));
    ASSERT_TRUE(runUntil([&] { return model->finding().frontArtifacts().size() == 2; }));

    // A Codex front shows none.
    model->tabs().open(summaryOf("codex:c"), false);
    EXPECT_TRUE(model->finding().frontArtifacts().isEmpty());
    settle();
    EXPECT_TRUE(model->finding().frontArtifacts().isEmpty());
}

TEST_F(WindowFindTest, OnlyTheVendorsPagesOpenAndChoosingAnArtifactClosesTheSwitcher) {
    auto model = make();
    QList<QUrl> opened;
    model->openLink = [&](const QUrl& url) { opened.append(url); };
    const QString good = QStringLiteral("https://claude.ai/public/artifacts/one");
    for (const QString& text : {good, QStringLiteral("http://claude.ai/public/artifacts/one"),
                                QStringLiteral("https://example.com/public/artifacts/one"),
                                QStringLiteral("https://me@claude.ai/public/artifacts/one"),
                                QStringLiteral("https://claude.ai:8443/public/artifacts/one")})
        model->finding().openArtifact({.url = QUrl(text), .title = QStringLiteral("Page")});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(good)});

    const ArtifactHit hit{.artifact = {.url = QUrl(good), .title = QStringLiteral("Page")},
                          .session = summaryOf("claude:b")};
    model->newSessions().setSwitcherVisible(true);
    model->newSessions().chooseArtifact(hit, true);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(model->tabs().openSession(), std::nullopt);

    model->newSessions().setSwitcherVisible(true);
    model->newSessions().chooseArtifact(hit, false);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_EQ(opened.size(), 2);
    ASSERT_TRUE(model->tabs().openSession().has_value());
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:b"));
}

} // namespace
