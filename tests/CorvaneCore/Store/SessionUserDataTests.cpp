#include "ListsTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace corvane;
using namespace corvane::test;

namespace {

class SessionUserData : public ListsTest {
protected:
    void threeSegments() {
        insert({.key = "claude:s1", .conversation = "c"});
        insert({.key = "claude:s2", .conversation = "c"});
        insert({.key = "claude:s3", .conversation = "c"});
        // The same identifier on another computer is another conversation.
        insert({.key = "claude:r@" + remoteMachine().rawValue(),
                .conversation = "c",
                .machine = remoteMachine().rawValue()});
    }
    QString column(const char* name, const QString& key) {
        return value(std::string("SELECT ") + name + " FROM session_user WHERE session_key = ?", {key});
    }
};

TEST_F(SessionUserData, NamesAreTrimmedAndWrittenAcrossTheThread) {
    threeSegments();
    runTask(store->setUserName(QStringLiteral("  Ünïcode 'name' 100%_\n"), key("claude:s2")));
    for (const char* segment : {"claude:s1", "claude:s2", "claude:s3"})
        EXPECT_EQ(column("user_name", segment), "Ünïcode 'name' 100%_") << segment;
    EXPECT_EQ(column("user_name", "claude:r@" + remoteMachine().rawValue()), "<none>");
    // The search row follows the name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM meta_fts WHERE meta_fts MATCH ?", {QStringLiteral("\"unicode\"")}),
              3);

    runTask(store->setUserName(QStringLiteral("   "), key("claude:s1")));
    EXPECT_EQ(column("user_name", "claude:s3"), "<null>");
    runTask(store->setUserName(std::nullopt, key("claude:s1")));
    EXPECT_EQ(column("user_name", "claude:s1"), "<null>");
}

TEST_F(SessionUserData, TagsKeepTheFirstOfEqualTags) {
    threeSegments();
    runTask(store->setTags({"ui", " UI ", "", "Backend", "ui", "ça/va"}, key("claude:s1")));
    const QString stored = column("tags", "claude:s3");
    EXPECT_EQ(QJsonDocument::fromJson(stored.toUtf8()).array(), (QJsonArray{"ui", "Backend", "ça/va"}));
    runTask(store->setTags({}, key("claude:s1")));
    EXPECT_EQ(column("tags", "claude:s2"), "[]");
}

TEST_F(SessionUserData, PinsAndArchiveMarksCoverEveryThreadKeyOnce) {
    threeSegments();
    runTask(store->setPinned(true, key("claude:s1")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user WHERE pinned = 1"), 3);
    runTask(store->setPinned(true, key("claude:unindexed")));
    EXPECT_EQ(column("pinned", "claude:unindexed"), "1");

    runTask(
        store->setArchived(true, QList<SessionKey>{key("claude:s1"), key("claude:s3"), key("claude:lone")}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user WHERE archived = 1"), 4);
    // Only the one column changes.
    EXPECT_EQ(column("pinned", "claude:s2"), "1");
    runTask(store->setPinned(false, QList<SessionKey>{}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user WHERE pinned = 1"), 4);
}

TEST_F(SessionUserData, OpeningsAndOverridesAreForOneSegmentOnly) {
    threeSegments();
    EXPECT_FALSE(runTask(store->hasOpenedAnySession()));
    runTask(store->recordOpened(key("claude:s2"), storeNow));
    EXPECT_TRUE(runTask(store->hasOpenedAnySession()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user"), 1);
    EXPECT_EQ(column("last_opened_at", "claude:s2"), "2026-03-05 12:00:00.000");

    runTask(store->setProjectOverride(QStringLiteral("/w/new 'place'/"), key("claude:s1")));
    EXPECT_EQ(column("project_override", "claude:s1"), "/w/new 'place'");
    const QString remote = "claude:r@" + remoteMachine().rawValue();
    runTask(store->setProjectOverride(QStringLiteral("/home/x/./a/../b/"), key(remote)));
    EXPECT_EQ(column("project_override", remote), remoteMachine().rawValue() + ":/home/x/b");
    runTask(store->setProjectOverride(std::nullopt, key("claude:s1")));
    EXPECT_EQ(column("project_override", "claude:s1"), "<null>");
}

TEST_F(SessionUserData, RebindMergesIntoTheNewThread) {
    threeSegments();
    exec("INSERT INTO session_user (session_key, user_name, pinned, tags, last_opened_at)\n"
         "VALUES ('launch:0B0B', 'Mine', 1, '[\"one\"]', '2026-03-01 00:00:00.000')");
    exec("INSERT INTO session_user (session_key, user_name, tags, last_opened_at, theme_id)\n"
         "VALUES ('claude:s2', 'Theirs', '[]', '2026-03-02 00:00:00.000', 'custom.x')");
    runTask(store->rebind(key("launch:0B0B"), key("claude:s1")));

    for (const char* segment : {"claude:s1", "claude:s2", "claude:s3"}) {
        EXPECT_EQ(column("user_name", segment), "Mine") << segment;
        EXPECT_EQ(column("pinned", segment), "1") << segment;
        EXPECT_EQ(column("tags", segment), "[\"one\"]") << segment;
    }
    EXPECT_EQ(column("last_opened_at", "claude:s2"), "2026-03-02 00:00:00.000");
    EXPECT_EQ(column("theme_id", "claude:s2"), "custom.x");
    EXPECT_EQ(column("user_name", "launch:0B0B"), "<none>");
}

TEST_F(SessionUserData, RebindKeepsAThemeOnlyRowAndMovesMemberships) {
    insert({.key = "claude:new"});
    exec("INSERT INTO user_projects (id, name, created_at) VALUES ('p', 'P', '2026-01-01 00:00:00.000')");
    exec("INSERT INTO session_user (session_key, user_name, theme_id) VALUES ('launch:1', 'n', 'custom.t')");
    exec("INSERT INTO user_project_members (project_id, session_key, member, since)\n"
         "VALUES ('p', 'launch:1', 1, '2026-03-01 00:00:00.000'), ('p', 'launch:2', 0, '2026-03-01 "
         "00:00:00.000')");
    runTask(store->rebind(key("launch:1"), key("claude:new")));
    EXPECT_EQ(column("theme_id", "claude:new"), "custom.t");
    EXPECT_EQ(column("theme_id", "launch:1"), "custom.t");
    EXPECT_EQ(column("user_name", "launch:1"), "<null>");
    EXPECT_EQ(value("SELECT member FROM user_project_members WHERE session_key = 'claude:new'"), "1");

    // No person's row: only the memberships move.
    runTask(store->rebind(key("launch:2"), key("claude:other")));
    EXPECT_EQ(value("SELECT member FROM user_project_members WHERE session_key = 'claude:other'"), "0");
    EXPECT_EQ(column("user_name", "claude:other"), "<none>");
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_project_members WHERE session_key LIKE 'launch:%'"), 0);

    const int rows = count("SELECT COUNT(*) FROM session_user");
    runTask(store->rebind(key("claude:new"), key("claude:new")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user"), rows);
}

} // namespace
