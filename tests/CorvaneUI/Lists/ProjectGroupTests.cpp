/*
 * Checks how sessions are gathered into project groups, in which order the groups come, and how a
 * saved group ID is read back. Hand-written cases state the expected groups as lines of text,
 * which described() makes from the real result. A second, plain grouping then acts as the
 * reference: plainlyGrouped() builds its answer from text keys, and one test compares both over a
 * long generated list and over shorter beginnings of it. The tests share no state, and the
 * generated list comes from a fixed seed, so a failure repeats on the next run.
 */
#include "CorvaneUI/Lists/ProjectGroup.h"
#include "ListsModelSupport.h"

#include "CorvaneModel/Foundation/LexicalPath.h"

#include <QCollator>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <numeric>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Each group as "<id>|<display name>|<worktree of, or ->|<session keys>".
QStringList described(const QList<ProjectGroup>& groups) {
    // The project record itself is left out of the text, so a wrong record under a right ID and
    // name does not show here.
    QStringList lines;
    for (const ProjectGroup& group : groups)
        lines.append(group.id.rawValue() + u'|' + group.displayName() + u'|' +
                     (group.worktreeOf ? group.worktreeOf->rawValue() : QStringLiteral("-")) + u'|' +
                     keysOf(group.sessions).join(u' '));
    return lines;
}

// The rows stand in the order the sessions are handed over, which also decides the order of
// sessions inside a group. The expected lines stand in drawing order, worktrees directly behind
// their main worktree.
struct GroupingCase {
    const char* name;
    QList<SummaryRow> rows;
    QStringList expected;
};

TEST(ProjectGrouping, OrdersGroupsAsTheListDrawsThem) {
    // The ID appears twice for a remote session: behind the "@" of its session key and in front of
    // the ":" of its group's ID.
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
         {"/w/dated|dated|-|claude:d", "/w/undated|undated|-|claude:u",
          "corvane:no-project|No folder|-|claude:n"}},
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
        // Matching lines show the right keys; the sum shows in addition that no session was
        // dropped or put into two groups. It must hold for the empty case too, where both sides
        // are 0.
        qsizetype total = 0;
        for (const ProjectGroup& group : groups)
            total += group.sessions.size();
        EXPECT_EQ(total, sessions.size()) << testCase.name;
    }
}

// The grouping written plainly, every key made and compared as text: what the grouping must answer.
QList<ProjectGroup> plainlyGrouped(const QList<SessionSummary>& sessions) {
    // Parents are held as keys and children as positions in the entries list, because a worktree's
    // session may come before that of its main worktree. Links can be made only once every session
    // has been read.
    struct Entry {
        ProjectKey key;
        std::optional<ProjectRef> project;
        QList<SessionSummary> sessions;
        // A group without any dated session keeps this value and so sorts behind the dated ones.
        // Even the table's date of -1e9 has to count as later.
        Date newest = Date::distantPast();
        std::optional<ProjectKey> parent;
        QList<int> children;
        bool emitted = false;
    };
    QList<Entry> entries;
    // Maps a key's text to a position rather than to a pointer, since appending to the list may
    // move its elements.
    QHash<QString, int> byRaw;
    for (const SessionSummary& session : sessions) {
        const std::optional<ProjectRef>& project = session.project();
        // The path is cut into components and joined again behind one slash, so "/w/app/" and
        // "/w/app" both give "/w/app" and meet in one entry. Sessions without a project all share
        // the one fixed ID.
        const ProjectKey key =
            project ? ProjectKey::withCanonicalPath(project->machine,
                                                    u'/' + lexicalComponents(project->path).join(u'/'))
                    : ProjectGroup::noProjectID();
        auto found = byRaw.constFind(key.rawValue());
        if (found == byRaw.constEnd()) {
            // The size is read before the append below, so it is the position the new entry will
            // get. The two steps must stay in this order.
            found = byRaw.insert(key.rawValue(), int(entries.size()));
            // Project and parent come from the first session with this key. Later sessions add
            // themselves and perhaps a newer date, but never replace the record.
            entries.append(Entry{.key = key,
                                 .project = project,
                                 .parent = project ? project->worktreeParentKey() : std::nullopt});
        }
        // Taken only after a possible append, which could leave an earlier reference dangling.
        Entry& entry = entries[*found];
        entry.sessions.append(session);
        if (session.createdAt() && *session.createdAt() > entry.newest) entry.newest = *session.createdAt();
    }
    // With the C locale QCollator falls back to plain string comparison and numeric mode has no
    // effect, so a test run under that locale needs a real language in its place.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                          : QLocale());
    // Numeric mode puts app2 before app10, and ignoring case lets App3 stand between them.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto noProject = [](const Entry& entry) { return !entry.project; };
    const auto name = [](const Entry& entry) {
        return entry.project ? entry.project->displayName() : lastPathComponent(entry.key.path());
    };
    // The tests run from the strongest rule to the weakest: No folder last, then the newest date
    // first, then the name, the path and the whole key. Two different entries never share a key,
    // so the last step leaves no ties and the result does not depend on how std::sort treats
    // equals.
    const auto precedes = [&](int a, int b) {
        const Entry& first = entries[a];
        const Entry& second = entries[b];
        // Answering false here first also covers an entry compared with itself, which std::sort
        // requires to be "not before".
        if (noProject(first)) return false;
        if (noProject(second)) return true;
        if (first.newest != second.newest) return first.newest > second.newest;
        if (const int byName = collator.compare(name(first), name(second)); byName != 0) return byName < 0;
        // Equal names in different places end here: with the same date, "/v/app1" comes before
        // "/w/app1".
        if (first.key.path() != second.key.path()) return first.key.path() < second.key.path();
        // Reached when one path exists on two computers. A local key starts with "/", which sorts
        // before digits and letters, and so before a computer's ID that starts with one of those.
        return first.key.rawValue() < second.key.rawValue();
    };
    QList<int> roots;
    for (int i = 0; i < int(entries.size()); ++i) {
        // Gives -1 both for an entry that is no worktree and for a worktree whose main worktree
        // has no session in the list; either becomes a root.
        const int parent = entries[i].parent ? byRaw.value(entries[i].parent->rawValue(), -1) : -1;
        // An entry naming itself as parent must stay a root. As its own child it would be missed
        // by the walk from the roots and land at the end instead of in its sorted place.
        if (parent >= 0 && parent != i)
            entries[parent].children.append(i);
        else
            roots.append(i);
    }
    for (Entry& entry : entries)
        std::sort(entry.children.begin(), entry.children.end(), precedes);
    std::sort(roots.begin(), roots.end(), precedes);
    QList<ProjectGroup> result;
    // Adds a group and then its children, so worktrees follow their main worktree at once. The
    // flag is set before going down, which ends the recursion should parents form a ring.
    std::function<void(int)> emit = [&](int index) {
        Entry& entry = entries[index];
        if (entry.emitted) return;
        entry.emitted = true;
        // The mark is given only when the parent has a group too; otherwise the result would point
        // to an ID that is not in it.
        const bool underParent = entry.parent && byRaw.contains(entry.parent->rawValue());
        result.append(ProjectGroup{.id = entry.key,
                                   .project = entry.project,
                                   .sessions = entry.sessions,
                                   .worktreeOf = underParent ? entry.parent : std::nullopt});
        for (int child : entry.children)
            emit(child);
    };
    for (int root : roots)
        emit(root);
    // Worktrees that name each other as parent are all children and hang from no root. This last
    // pass over every entry in sorted order picks them up, while entries already added return at
    // once.
    QList<int> all(entries.size());
    std::iota(all.begin(), all.end(), 0);
    std::sort(all.begin(), all.end(), precedes);
    for (int index : all)
        emit(index);
    return result;
}

TEST(ProjectGrouping, AnswersAsThePlainGroupingOverAMixedList) {
    // Folders spelt several ways, on three computers, linked worktrees with and without their main
    // worktree, missing folders, equal names in different places, and dates that often tie. Many rows hold
    // an earlier row's folder record, as rows read together do, some of them moved to another computer with
    // the same path text.
    const std::optional<MachineID> machines[] = {std::nullopt, otherMachine(), machineOf("third")};
    // The fixed seed gives the same list on every run.
    QRandomGenerator random(112);
    QList<SessionSummary> sessions;
    for (int i = 0; i < 2000; ++i) {
        if (i > 0 && random.bounded(2) == 0) {
            // Copies the record of some earlier row, whose index lies between 0 and i - 1; this is
            // why the first row cannot take this branch.
            std::optional<ProjectRef> shared = sessions[random.bounded(i)].project();
            // The path text stays the same while the computer changes, so a grouping that
            // recognises a record by its path alone would put the row into the wrong group.
            if (shared && random.bounded(4) == 0) shared->machine = machines[random.bounded(3)];
            QString key = QStringLiteral("claude:s%1").arg(i);
            if (shared && shared->machine) key += u'@' + shared->machine->rawValue();
            sessions.append(summary({.key = key, .project = shared, .created = double(random.bounded(30))}));
            continue;
        }
        // Number 20 gives "/w/app5" while 21, 22 and 23 give "/v/app5", so names repeat across the
        // two parents and folders repeat across numbers.
        const int folderNumber = int(random.bounded(40));
        const QString parent = folderNumber % 4 == 0 ? QStringLiteral("/w") : QStringLiteral("/v");
        const QString name = QStringLiteral("app%1").arg(folderNumber / 4);
        // All four spell one folder: plain, with a trailing slash, with an empty and a "."
        // component, and by way of "x/..".
        const QString spellings[] = {parent + u'/' + name, parent + u'/' + name + u'/',
                                     parent + QStringLiteral("//./") + name,
                                     parent + QStringLiteral("/x/../") + name};
        std::optional<ProjectRef> project;
        // Out of ten values, 0 means no project, 1 and 2 a linked worktree, 3 a missing folder and
        // the other six an ordinary folder.
        const int kind = int(random.bounded(10));
        if (kind == 0) {
            project = std::nullopt;
        } else if (kind <= 2) {
            // A worktree of "/w/app<n>" or of a main worktree that has no sessions.
            project = worktree(QStringLiteral("/t/wt%1").arg(folderNumber),
                               folderNumber % 2 ? QStringLiteral("/w/app%1").arg(folderNumber / 4)
                                                : QStringLiteral("/gone/app"));
        } else {
            project = folder(spellings[random.bounded(4)], machines[random.bounded(3)]);
            project->isMissing = kind == 3;
        }
        if (project && kind <= 2) project->machine = machines[random.bounded(2)];
        // About one row in twenty has no date. The rest share 30 values, so many groups tie and
        // the comparison has to go on to names, paths and keys.
        const std::optional<double> created =
            random.bounded(20) == 0 ? std::nullopt : std::optional<double>(double(random.bounded(30)));
        QString key = QStringLiteral("claude:s%1").arg(i);
        if (project && project->machine) key += u'@' + project->machine->rawValue();
        sessions.append(summary({.key = key, .project = project, .created = created}));
    }
    // Each size takes the beginning of the same list. In a short one, a worktree's main worktree
    // may not have come yet, which makes the worktree a root.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(37), sessions.size()}) {
        const QList<SessionSummary> some = sessions.first(size);
        const QList<ProjectGroup> groups = ProjectGroup::group(some);
        EXPECT_EQ(described(groups), described(plainlyGrouped(some))) << size;
        // The text above gives readable differences but leaves out the project records, so the
        // groups are compared as values as well.
        EXPECT_EQ(groups, plainlyGrouped(some)) << size;
    }
}

TEST(ProjectGrouping, GroupKeepsTheFirstRecordAndMarksWorktrees) {
    const QList<ProjectGroup> groups = ProjectGroup::group(
        {summary({.key = "claude:m", .project = folder("/r/app"), .created = 1}),
         summary({.key = "claude:w", .project = worktree("/r/feat", "/r/app"), .created = 1})});
    // Has to stop the test on failure, because the lines below index both groups.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_FALSE(groups[0].isLinkedWorktree());
    EXPECT_TRUE(groups[1].isLinkedWorktree());
    EXPECT_EQ(groups[1].project->path, "/r/feat");
    EXPECT_FALSE(ProjectGroup::group({summary("claude:x")})[0].project);
}

// Four texts are read back: the ID for no project, a file URL, a plain absolute path and a path
// behind a computer's ID. The URL loses its trailing slash and becomes the ordinary key "/w/my
// app". A bare name such as "app" gives nothing.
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
        // Turns the key into optional text, so that "no key" and a wrong key are both compared and
        // printed in the same way.
        EXPECT_EQ(key ? std::optional<QString>(key->rawValue()) : std::nullopt, testCase.expected)
            << testCase.text.toStdString();
    }
    // Compares the keys themselves, where the table compared only their text.
    EXPECT_EQ(*ProjectGroup::savedID("corvane:no-project"), ProjectGroup::noProjectID());
}

} // namespace
