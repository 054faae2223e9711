// The window's first page of its session list, read before the whole list: the store's page for a table
// of list shapes against the whole list, and a window's list that draws the page and gives way to the whole
// list without losing a row, a selection or the place it was scrolled to.
#include "FirstPageSupport.h"

#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QListView>
#include <QScrollBar>

#include <algorithm>

using namespace corvane;
using namespace corvane::test;

namespace {

// The window's list: newest created first, pinned ones first.
SessionFilter windowFilter() {
    return SessionFilter{.sort = SessionFilter::Sort::created, .pinnedFirst = true};
}

// Gives one string for each group, such as "id (under)[claude:a0 claude:a1]", in list order, so
// that a failed comparison shows which group or session is out of place.
QStringList groupKeys(const QList<ProjectGroup>& groups) {
    QStringList keys;
    for (const ProjectGroup& group : groups) {
        QStringList sessions;
        for (const SessionSummary& session : group.sessions)
            sessions.append(session.key().rawValue());
        keys.append(group.id.rawValue() + (group.worktreeOf ? QStringLiteral(" (under)") : QString()) + u'[' +
                    sessions.join(u' ') + u']');
    }
    return keys;
}

// The lines of a layout, every group open, with their Earlier rows.
QList<SessionListItem> linesOf(const ListPresentation& list) {
    // Earlier rows follow the list's own open state, while the last callback reports no group as
    // collapsed. A page and a whole list built this way can be compared line by line.
    return SessionListItem::build(
        list.listLayout(), [&](const ProjectKey& key) { return list.isEarlierOpen(key); },
        list.isEarlierProjectsOpen(), [](const ProjectGroup&) { return false; });
}

// Tests for a prefix: each line must be the same line and also look the same, since a line can
// keep its identity while its drawing changes. An empty top passes, so callers must check first
// that it holds something.
bool isTopOf(const QList<SessionListItem>& top, const QList<SessionListItem>& lines) {
    if (top.size() > lines.size()) return false;
    for (qsizetype i = 0; i < top.size(); ++i)
        if (!SessionListModel::isSameLine(top[i], lines[i]) ||
            !SessionListModel::drawsAlike(top[i], lines[i]))
            return false;
    return true;
}

} // namespace

// The expected value is the store's own whole read. Groups made from the page must equal the first
// groups of the whole list in order and content, so a page that skips a group or ends inside one
// fails.
TEST_F(FirstPageTest, ThePageIsTheTopOfTheWholeListWhateverItsShape) {
    struct Case {
        const char* name;
        // Runs when the case's turn comes, not while the table is built, so its rows go in after
        // the tables have been cleared.
        std::function<void()> make;
        SessionFilter filter = windowFilter();
        qsizetype groups = 1;
        qsizetype rows = 3;
        // At least this many groups on the page.
        qsizetype leastGroups = 1;
    };
    const QString remote = remoteMachine().rawValue();
    const QList<Case> cases = {
        {"an empty index", [] {}, windowFilter(), 1, 3, 0},
        {"one session", [&] { session("claude:one", folder("/w/one"), 3); }},
        {"groups larger than a screen",
         [&] {
             const qint64 a = folder("/w/a");
             const qint64 b = folder("/w/b");
             const qint64 c = folder("/w/c");
             // The folders interleave by time: 20 (a), 19.5 (b), 19.2 (c), 19 (a), 18.5 (b). A
             // page made of just the five newest rows would hold pieces of three folders and no
             // complete one.
             for (int i = 0; i < 12; ++i) {
                 session(QStringLiteral("claude:a%1").arg(i), a, 20 - i);
                 session(QStringLiteral("claude:b%1").arg(i), b, 19.5 - i);
                 session(QStringLiteral("claude:c%1").arg(i), c, 19.2 - i);
             }
         },
         // The first folder alone holds more than a screen's rows.
         windowFilter(), 2, 5, 1},
        {"worktrees under their repositories, the newest session in one",
         [&] {
             const qint64 repo = folder("/w/repo");
             // This worktree holds both the newest session (day 20) and the oldest (day 2), with
             // the other folders in between. Its group is complete only if the page's read reaches
             // down to day 2.
             const qint64 tree = folder("/w/repo-fix", "/w/repo");
             const qint64 other = folder("/w/other");
             session("claude:fix", tree, 20);
             session("claude:other", other, 15);
             session("claude:repo", repo, 10);
             session("claude:old-fix", tree, 2);
             session("claude:later", folder("/w/later"), 5);
         },
         windowFilter(), 1, 2, 1},
        {"a worktree whose repository has no session",
         [&] {
             // Registers the repository without a session, so the listing has no row of its own
             // for it.
             folder("/w/lonely");
             session("claude:fix", folder("/w/lonely-fix", "/w/lonely"), 20);
             session("claude:next", folder("/w/next"), 10);
         }},
        {"folders whose newest sessions share their time",
         [&] {
             const qint64 x = folder("/w/x");
             const qint64 y = folder("/w/y");
             session("claude:x1", x, 9);
             // Both folders have day 9 as their newest, so time cannot order them. The page and
             // the whole list must break the tie the same way.
             session("claude:y1", y, 9);
             session("claude:x0", x, 1);
             session("claude:z", folder("/w/z"), 8);
         }},
        {"a conversation whose older segment lies in another folder",
         [&] {
             const qint64 a = folder("/w/a");
             const qint64 b = folder("/w/b");
             // The conversation stands as the segment used last, created before the other.
             session("claude:seg-old", a, 20, "conv");
             const qint64 newer = session("claude:seg-new", b, 4, "conv");
             // session() sets the last activity to the creation time, which would leave seg-new at
             // day 4 behind seg-old at day 20. 26 March is day 25, which makes seg-new the segment
             // used last although it was created first.
             exec("UPDATE sessions SET last_activity_at = '2026-03-26 00:00:00.000' WHERE id = ?", {newer});
             session("claude:b-own", b, 3);
             session("claude:c", folder("/w/c"), 10);
         },
         // The folder met first lists nothing: the page stops before it knows more.
         windowFilter(), 1, 1, 0},
        {"a session the person moved to another folder, archived and pinned ones",
         [&] {
             const qint64 a = folder("/w/a");
             session("claude:moved", a, 20);
             session("claude:kept", a, 5);
             session("claude:gone", folder("/w/gone"), 19);
             session("claude:pinned", folder("/w/pins"), 1);
             session("claude:mid", folder("/w/mid"), 12);
             // With the override, day 20 counts for /w/elsewhere, a path with no row in projects,
             // and /w/a is left with day 5 as its newest.
             exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:moved', "
                  "'/w/elsewhere')");
             exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:gone', 1)");
             // Day 1 is the oldest here, so this session can reach the top only through
             // pinnedFirst, not through its time.
             exec("INSERT INTO session_user (session_key, pinned) VALUES ('claude:pinned', 1)");
         },
         windowFilter(), 2, 2, 2},
        {"one other computer's sessions, sessions without a folder",
         [&] {
             // The newest session overall has no folder and no machine. The filter below asks for
             // the remote machine, so neither this one nor claude:here may use up the page's room.
             session("claude:nowhere", std::nullopt, 30);
             const qint64 there = folder("/w/there", std::nullopt, remote);
             session("claude:t1@" + remote, there, 9, std::nullopt, remote);
             session("claude:t2@" + remote, folder("/w/there2", std::nullopt, remote), 8, std::nullopt,
                     remote);
             session("claude:here", folder("/w/here"), 10);
         },
         SessionFilter{.machine = MachineScope::forMachine(remoteMachine()),
                       .sort = SessionFilter::Sort::created,
                       .pinnedFirst = true}},
        {"the archived ones shown too",
         [&] {
             session("claude:gone", folder("/w/gone"), 19);
             session("claude:here", folder("/w/here"), 10);
             exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:gone', 1)");
         },
         SessionFilter{.showArchived = true, .sort = SessionFilter::Sort::created, .pinnedFirst = true}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one database. Rows that refer to others go first: session_queries points
        // at sessions, and sessions at projects.
        exec("DELETE FROM session_queries");
        exec("DELETE FROM sessions");
        exec("DELETE FROM projects");
        // These rows are tied to a session by its key text, so they would apply again to a later
        // case that reuses the key. claude:gone, for one, appears in two cases.
        exec("DELETE FROM session_user");
        test.make();
        const QList<SessionSummary> whole = runTask(store->sessions(test.filter));
        const QList<ProjectGroup> wholeGroups = ProjectGroup::group(whole);
        const std::optional<SessionListPage> first = page(test.filter, test.groups, test.rows);
        ASSERT_TRUE(first);
        const QList<ProjectGroup> pageGroups = ProjectGroup::group(first->rows);
        // An empty page is a prefix of any list, so without this lower bound a page that gave up
        // too early would pass the comparisons below.
        EXPECT_GE(pageGroups.size(), test.leastGroups) << groupKeys(wholeGroups).join(u'\n').toStdString();
        // Has to stop the test on failure, because first() below needs a count no larger than the
        // list.
        ASSERT_LE(pageGroups.size(), wholeGroups.size());
        // Compared as text first for a readable failure; the next check covers the remaining
        // fields of the groups and sessions.
        EXPECT_EQ(groupKeys(pageGroups), groupKeys(wholeGroups.first(pageGroups.size())));
        EXPECT_EQ(pageGroups, wholeGroups.first(pageGroups.size()));
        // The page must call itself whole exactly when nothing is left out. The empty index gives
        // 0 and 0 on both counts, so there it must be true.
        EXPECT_EQ(first->whole,
                  first->rows.size() == whole.size() && pageGroups.size() == wholeGroups.size());
    }
}

TEST_F(FirstPageTest, TheFirstPageDrawsTheTopLinesOfTheWholeListWithTheirEarlierRows) {
    // Sixty folders of four sessions over five weeks: the list is longer than a page, its groups split by
    // the working days into current sessions and Earlier rows, some folders with nothing recent.
    sixtyFolders(35, 8.5, true);
    auto slow = std::make_unique<SlowWholeListStore>(store->database(), clock);
    // Kept before the move: the fixture's failing member owns the store from then on, but the test
    // still has to open its gate.
    SlowWholeListStore* slowList = slow.get();
    failing = std::move(slow);
    auto model = make();
    QList<SessionListItem> pageLines;
    QObject::connect(&model->list(), &ListPresentation::pageChanged, [&] {
        // The signal also comes when the page gives way, and may come more than once, so only the
        // first page drawn is recorded.
        if (!model->list().drawsPage() || !pageLines.isEmpty()) return;
        // Recorded before the gate opens. The whole list cannot replace the page until letThrough,
        // so these are certainly the page's lines.
        pageLines = linesOf(model->list());
        slowList->letThrough();
    });
    model->browser().start();
    // Waits for the tiers too, since they decide which rows fold under Earlier and with that which
    // lines linesOf returns.
    ASSERT_TRUE(runUntil([&] {
        return model->browser().hasAnswered() && model->list().settledTiers() && !model->list().drawsPage();
    }));
    const QList<SessionListItem> whole = linesOf(model->list());
    ASSERT_FALSE(pageLines.isEmpty());
    // If the page were as long as the whole list, the prefix check would say nothing about a page.
    EXPECT_LT(pageLines.size(), whole.size());
    EXPECT_TRUE(isTopOf(pageLines, whole));
    // This check and the next make sure that the compared lines include an Earlier row and a
    // session nested under a repository; otherwise the prefix check could pass without covering
    // either.
    EXPECT_TRUE(std::any_of(pageLines.cbegin(), pageLines.cend(), [](const SessionListItem& line) {
        return line.kind == SessionListItem::Kind::earlier;
    }));
    EXPECT_TRUE(std::any_of(pageLines.cbegin(), pageLines.cend(), [](const SessionListItem& line) {
        return line.kind == SessionListItem::Kind::session && line.isNested;
    }));
    // The rows handed on are the whole list's, once.
    EXPECT_EQ(model->browser().rows(), runTask(store->sessions(model->browser().filter())));
    // Stopped while the handler's captured locals still exist: pageLines is declared after the
    // model and is therefore destroyed before it.
    model->browser().stop();
}

// A page holds a screen's rows, but a folder's rows folded under Earlier draw one line: such a page is short
// of a screen, and the folders after it would come in below its last line once the whole list is in.
TEST_F(FirstPageTest, APageFoldedShortOfAScreenIsNotWhatTheListKeepsDrawing) {
    const qint64 a = folder("/w/a");
    // Two hundred sessions, 0.2 days apart, run from day 40 down to day 0.2. They fill a page from
    // one folder, while the second folder's only session lies near the end at day 1.
    for (int i = 0; i < 200; ++i)
        session(QStringLiteral("claude:a%1").arg(i), a, 40 - i * 0.2);
    session("claude:b", folder("/w/b"), 1);
    auto slow = std::make_unique<SlowWholeListStore>(store->database(), clock);
    SlowWholeListStore* slowList = slow.get();
    failing = std::move(slow);
    auto model = make();
    // Stays empty if no page is ever drawn, so the comparison with optional(false) below fails in
    // that case as well as when the page was kept.
    std::optional<bool> keptAtPage;
    QObject::connect(&model->list(), &ListPresentation::pageChanged, [&] {
        if (!model->list().drawsPage() || keptAtPage) return;
        // Must be read before the gate opens, while the page is still what the list draws.
        keptAtPage = model->list().drawsSettledList();
        slowList->letThrough();
    });
    model->browser().start();
    ASSERT_TRUE(runUntil([&] {
        return model->browser().hasAnswered() && model->list().settledTiers() && !model->list().drawsPage();
    }));
    EXPECT_EQ(keptAtPage, std::optional(false));
    EXPECT_TRUE(model->list().drawsSettledList()) << "the whole list with its tiers settled";
    model->browser().stop();
}

namespace {

// Writes between the page's read and the whole list's: a new session and an archived one.
class CommittingStore : public SlowWholeListStore {
public:
    using SlowWholeListStore::SlowWholeListStore;
    QCoro::Task<std::optional<SessionListPage>> firstPage(SessionFilter filter, qsizetype folders,
                                                          qsizetype rows,
                                                          SessionListPage::Chooser choose) override {
        // Names the base class because a plain firstPage call would come back to this override
        // without end.
        auto reading = SlowWholeListStore::firstPage(std::move(filter), folders, rows, std::move(choose));
        std::optional<SessionListPage> page = co_await std::move(reading);
        ++pages;
        // Runs once the page has been read but before the caller receives it, so what it writes is
        // missing from the page. The whole list's read is still held at the gate.
        if (afterPage) afterPage();
        co_return page;
    }
    std::function<void()> afterPage;
    int pages = 0;
};

} // namespace

TEST_F(FirstPageTest, ACommitBetweenThePageAndTheWholeListLosesAndDoublesNoRow) {
    sixtyFolders(30, 6);
    auto committing = std::make_unique<CommittingStore>(store->database(), clock);
    CommittingStore* writes = committing.get();
    failing = std::move(committing);
    // One change of each kind: a session at day 40 that goes above all others, the page's newest
    // one (f0-0, day 30) hidden, and f1-0 given a new title. Set before start, since the hook runs
    // during the first page read.
    writes->afterPage = [&] {
        session("claude:newest", folder("/w/new"), 40);
        exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:f0-0', 1)");
        exec("UPDATE sessions SET provider_title = 'Renamed' WHERE session_key = 'claude:f1-0'");
    };
    auto model = make();
    QList<SessionSummary> pageRows;
    QObject::connect(&model->browser(), &SessionBrowserModel::pageChanged, [&] {
        // Copied while the page exists, because the browser drops it once the whole list is in.
        if (model->browser().page()) pageRows = model->browser().page()->rows;
    });
    QObject::connect(&model->list(), &ListPresentation::pageChanged, [&] {
        if (model->list().drawsPage()) writes->letThrough();
    });
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().hasAnswered() && !model->list().drawsPage(); }));
    EXPECT_EQ(writes->pages, 1);
    ASSERT_FALSE(pageRows.isEmpty());
    // Shows that the page was read before the commit: it still holds the session archived
    // afterwards, so its absence later is a real change.
    EXPECT_TRUE(std::any_of(pageRows.cbegin(), pageRows.cend(),
                            [](const SessionSummary& row) { return row.key().rawValue() == "claude:f0-0"; }));
    // The whole list may have been read before the commit too: it is read again after it.
    const auto keysNow = [&] {
        QSet<QString> keys;
        for (const SessionSummary& row : model->browser().rows())
            keys.insert(row.key().rawValue());
        return keys;
    };
    ASSERT_TRUE(
        runUntil([&] { return keysNow().contains("claude:newest") && !keysNow().contains("claude:f0-0"); }));
    settle();
    const QList<SessionSummary> rows = model->browser().rows();
    // Full equality also covers the order and the new title of f1-0, which the key checks below
    // would not notice.
    EXPECT_EQ(rows, runTask(store->sessions(model->browser().filter())));
    QSet<QString> keys;
    for (const SessionSummary& row : rows)
        keys.insert(row.key().rawValue());
    // A set keeps a key once, so equal sizes mean that no session is listed twice.
    EXPECT_EQ(keys.size(), rows.size());
    EXPECT_TRUE(keys.contains("claude:newest"));
    EXPECT_FALSE(keys.contains("claude:f0-0"));
    EXPECT_FALSE(model->browser().page());
    // A later start holds rows already: it reads no page.
    model->browser().stop();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().hasAnswered(); }));
    EXPECT_EQ(writes->pages, 1);
    model->browser().stop();
}

TEST_F(FirstPageTest, TheSelectionAndThePlaceScrolledToOutliveThePage) {
    // Sessions in a folder lie within 0.03 days and folders 0.3 days apart, so folders do not
    // interleave. claude:f5-1, at day 28.49, is thus near the top and on the page.
    sixtyFolders(30, 0.01);
    auto slow = std::make_unique<SlowWholeListStore>(store->database(), clock);
    SlowWholeListStore* slowList = slow.get();
    failing = std::move(slow);
    auto model = make();
    // Declared after the model it shows, so it is destroyed first. No group is collapsed, which
    // gives the chosen session a line to select.
    SessionListView view(sidebarModel(*model), {.isCollapsed = [](const ProjectGroup&) { return false; }});
    view.resize(320, 400);
    view.show();
    const SessionKey chosen = key("claude:f5-1");
    // Below zero means that nothing has been scrolled yet; the handler uses it to act on the first
    // page only.
    int scrolledTo = -1;
    int pageLines = 0;
    std::optional<SessionListItem> topLine;
    QObject::connect(&model->list(), &ListPresentation::pageChanged, [&] {
        if (!model->list().drawsPage() || scrolledTo >= 0) return;
        // What a person does while the page shows: picks a session and scrolls.
        view.refresh();
        // Qt otherwise puts the layout off until events are processed. The scroll bar's maximum
        // would then still be the old one, and half of it might be zero.
        view.list()->doItemsLayout();
        pageLines = view.listModel().rowCount();
        model->tabs().setListSelection({chosen});
        view.list()->verticalScrollBar()->setValue(view.list()->verticalScrollBar()->maximum() / 2);
        // Read back rather than computed, because the scroll bar limits values to its range.
        scrolledTo = view.list()->verticalScrollBar()->value();
        // Remembers which line stands at the top edge as a copy, since the model's lines are
        // replaced when the whole list arrives.
        if (const SessionListItem* line = view.listModel().item(view.list()->indexAt(QPoint(10, 2)).row()))
            topLine = *line;
        slowList->letThrough();
    });
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().hasAnswered() && !model->list().drawsPage(); }));
    // The model may be done before the view has taken over its lines. More lines than the page had
    // shows that the view draws the whole list.
    ASSERT_TRUE(runUntil([&] { return view.listModel().rowCount() > pageLines; }));
    settle();
    // At zero the list would not have scrolled, and keeping the place would prove nothing.
    ASSERT_GT(scrolledTo, 0);
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), scrolledTo);
    const QModelIndexList selected = view.list()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(view.listModel().item(selected.first().row())->session->key(), chosen);
    // The scroll value alone would also match if lines had been put in above, so the line at the
    // top edge is compared as well.
    const SessionListItem* top = view.listModel().item(view.list()->indexAt(QPoint(10, 2)).row());
    ASSERT_TRUE(top && topLine);
    EXPECT_TRUE(SessionListModel::isSameLine(*top, *topLine));
    model->browser().stop();
}
