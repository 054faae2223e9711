#include "CorvaneUI/Lists/ProjectGroup.h"
#include "ListsModelSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Each group as "<id>|<display name>|<worktree of, or ->|<session keys>".
QStringList described(const QList<ProjectGroup>& groups) {
    QStringList lines;
    for (const ProjectGroup& group : groups)
        lines.append(group.id.rawValue() + u'|' + group.displayName() + u'|' +
                     (group.worktreeOf ? group.worktreeOf->rawValue() : QStringLiteral("-")) + u'|' +
                     keysOf(group.sessions).join(u' '));
    return lines;
}

struct GroupingCase {
    const char* name;
    QList<SummaryRow> rows;
    QStringList expected;
};

TEST(ProjectGrouping, OrdersGroupsAsTheListDrawsThem) {
    const QString there = otherMachine().rawValue();
    const QList<GroupingCase> cases = {
        {"no rows", {}, {}},
        {"sessions without a project form the last group",
         {{.key = "claude:a"}, {.key = "claude:b", .project = folder("/w/app"), .created = 10}},
         {"/w/app|app|-|claude:b", "corvane:no-project|No folder|-|claude:a"}},
        {"a trailing slash names the same folder; the first session's record is the group's",
         {{.key = "claude:a", .project = folder("/w/app/"), .created = 5},
          {.key = "claude:b", .project = folder("/w/app"), .created = 9}},
         {"/w/app|app|-|claude:a claude:b"}},
        {"one path on two computers gives two groups, this computer's first",
         {{.key = "claude:r@" + there, .project = folder("/w/app", otherMachine()), .created = 5},
          {.key = "claude:l", .project = folder("/w/app"), .created = 5}},
         {"/w/app|app|-|claude:l", there + ":/w/app|app|-|claude:r@" + there}},
        {"a linked worktree follows its main worktree, siblings by name",
         {{.key = "claude:m", .project = folder("/r/app"), .created = 1},
          {.key = "claude:z", .project = folder("/r/zed"), .created = 50},
          {.key = "claude:w2", .project = worktree("/r/wt-b", "/r/app"), .created = 80},
          {.key = "claude:w1", .project = worktree("/r/wt-a", "/r/app"), .created = 30}},
         {"/r/zed|zed|-|claude:z", "/r/app|app|-|claude:m", "/r/wt-b|wt-b|/r/app|claude:w2",
          "/r/wt-a|wt-a|/r/app|claude:w1"}},
        {"a worktree whose main worktree has no sessions is a root of its own",
         {{.key = "claude:w", .project = worktree("/r/feature", "/r/app"), .created = 1}},
         {"/r/feature|app \u00B7 feature|-|claude:w"}},
        {"undated groups come after dated ones and before No folder",
         {{.key = "claude:n"},
          {.key = "claude:u", .project = folder("/w/undated")},
          {.key = "claude:d", .project = folder("/w/dated"), .created = -1e9}},
         {"/w/dated|dated|-|claude:d", "/w/undated|undated|-|claude:u", "corvane:no-project|No folder|-|claude:n"}},
        {"equal dates order names with digits by value",
         {{.key = "claude:a", .project = folder("/w/app10"), .created = 7},
          {.key = "claude:b", .project = folder("/w/app2"), .created = 7},
          {.key = "claude:c", .project = folder("/w/App3"), .created = 7}},
         {"/w/app2|app2|-|claude:b", "/w/App3|App3|-|claude:c", "/w/app10|app10|-|claude:a"}},
        {"the newest creation date of a group counts",
         {{.key = "claude:a1", .project = folder("/w/a"), .created = 1},
          {.key = "claude:b", .project = folder("/w/b"), .created = 5},
          {.key = "claude:a2", .project = folder("/w/a"), .created = 9}},
         {"/w/a|a|-|claude:a1 claude:a2", "/w/b|b|-|claude:b"}},
    };
    for (const GroupingCase& testCase : cases) {
        QList<SessionSummary> sessions;
        for (const SummaryRow& row : testCase.rows)
            sessions.append(summary(row));
        const QList<ProjectGroup> groups = ProjectGroup::group(sessions);
        EXPECT_EQ(described(groups), testCase.expected) << testCase.name;
        qsizetype total = 0;
        for (const ProjectGroup& group : groups)
            total += group.sessions.size();
        EXPECT_EQ(total, sessions.size()) << testCase.name;
    }
}

TEST(ProjectGrouping, GroupKeepsTheFirstRecordAndMarksWorktrees) {
    const QList<ProjectGroup> groups =
        ProjectGroup::group({summary({.key = "claude:m", .project = folder("/r/app"), .created = 1}),
                             summary({.key = "claude:w", .project = worktree("/r/feat", "/r/app"), .created = 1})});
    ASSERT_EQ(groups.size(), 2);
    EXPECT_FALSE(groups[0].isLinkedWorktree());
    EXPECT_TRUE(groups[1].isLinkedWorktree());
    EXPECT_EQ(groups[1].project->path, "/r/feat");
    EXPECT_FALSE(ProjectGroup::group({summary("claude:x")})[0].project);
}

TEST(ProjectGrouping, ReadsSavedIDsBack) {
    const QString there = otherMachine().rawValue();
    const struct {
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        {"corvane:no-project", QStringLiteral("corvane:no-project")},
        {QUrl::fromLocalFile("/w/my app/").toString(), QStringLiteral("/w/my app")},
        {"/w/app", QStringLiteral("/w/app")},
        {there + ":/w/app", there + ":/w/app"},
        {"file:not a url%", std::nullopt},
        {"app", std::nullopt},
        {"ABCDEF012345:/w/app", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const std::optional<ProjectKey> key = ProjectGroup::savedID(testCase.text);
        EXPECT_EQ(key ? std::optional<QString>(key->rawValue()) : std::nullopt, testCase.expected)
            << testCase.text.toStdString();
    }
    EXPECT_EQ(*ProjectGroup::savedID("corvane:no-project"), ProjectGroup::noProjectID());
}

} // namespace
