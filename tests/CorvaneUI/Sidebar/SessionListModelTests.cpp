// The session list's item model told new lines as changes: a copy kept only from its signals must end up
// equal to the lines, with rows kept where lines stay and a reset only when most lines changed.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QItemSelectionModel>
#include <QListView>

using namespace corvane;
using namespace corvane::test;

namespace {

// A folder group of the list: its current sessions and those under its Earlier row.
struct ListChangeGroup {
    QString path;
    QStringList current;
    QStringList earlier = {};
};

// A plain description of a list that tests edit and turn into lines again. The collapsed and open
// sets hold folder paths, while the pins and names go by session key.
struct ListChangeState {
    QList<ListChangeGroup> groups;
    QSet<QString> collapsed = {};
    QSet<QString> earlierOpen = {};
    QSet<QString> pinned = {};
    QHash<QString, QString> names = {};
};

// Builds the lines the way the window does, through a layout and SessionListItem::build(), so
// tests describe folders and sessions and never write lines by hand.
QList<SessionListItem> listChangeLines(const ListChangeState& state) {
    // Started by a person, so that only a pin gives a row a badge.
    const auto session = [&](const QString& key) {
        SessionSummary::Fields fields =
            summary(
                SummaryRow{.key = key, .pinned = state.pinned.contains(key), .name = state.names.value(key)})
                .fields();
        fields.origin = SessionOrigin::interactive;
        return SessionSummary(fields);
    };
    ListPresentation::ListLayout layout;
    for (const ListChangeGroup& group : state.groups) {
        QList<SessionSummary> current;
        QList<SessionSummary> earlier;
        for (const QString& key : group.current)
            current.append(session(key));
        for (const QString& key : group.earlier)
            earlier.append(session(key));
        // Whole holds every session of the folder and shown only those on view. With three current
        // and two earlier sessions, whole has five, and shown has three until the Earlier part is
        // opened.
        const ProjectGroup whole{
            .id = folder(group.path).id(), .project = folder(group.path), .sessions = current + earlier};
        ProjectGroup shown = whole;
        if (!state.earlierOpen.contains(group.path)) shown.sessions = current;
        layout.current.append({.shown = shown, .whole = whole, .current = current, .earlier = earlier});
    }
    return SessionListItem::build(
        layout,
        [&](const ProjectKey& key) {
            // The builder asks by project id but the state holds paths, so each open path is
            // turned into its id for the comparison.
            return std::any_of(state.earlierOpen.cbegin(), state.earlierOpen.cend(),
                               [&](const QString& path) { return folder(path).id() == key; });
        },
        false, [&](const ProjectGroup& group) { return state.collapsed.contains(group.project->path); });
}

// The text a line is compared by, such as "claude:c2 Renamed pinned", or "Earlier 2" and "Earlier
// 2+" for a closed and an open part. A header's text does not tell whether its group is folded, so
// tests count changed rows and compare the items as well.
QString listChangeText(const SessionListItem& line) {
    switch (line.kind) {
    case SessionListItem::Kind::groupHeader:
        return QStringLiteral("# ") + line.group->project->path;
    case SessionListItem::Kind::session:
        return line.session->key().rawValue() + u' ' + line.session->displayName() +
               (line.session->isPinned() ? QStringLiteral(" pinned") : QString());
    case SessionListItem::Kind::earlier:
    case SessionListItem::Kind::earlierProjects:
        return QStringLiteral("Earlier %1%2").arg(line.count).arg(line.isOpen ? "+" : "");
    }
    return {};
}

// The lines as a view knows them: read at a reset or a layout change, and otherwise only where a signal
// says rows came, went or changed.
class ListChangeMirror {
public:
    explicit ListChangeMirror(SessionListModel& model)
        : m_model(model) {
        // The connections have no context object and hold this mirror, so the model must not
        // signal once the mirror is gone. Tests declare the mirror after the model, which destroys
        // it first.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets, readAll(); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++relayouts, readAll(); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             ++insertions;
                             // Both ends are included and the rows are already in the model. Going
                             // upwards puts each text at its final place: for rows 2 to 4, the
                             // text for 3 goes in after that for 2.
                             for (int row = first; row <= last; ++row)
                                 lines.insert(row, listChangeText(*m_model.item(row)));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             ++removals;
                             // Both ends count, so rows 3 to 5 are three lines. The model no
                             // longer has them, so the mirror has to rely on the numbers alone.
                             lines.remove(first, last - first + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row) {
                                 // Counts rows and not signals, so one signal for a wide range
                                 // cannot pass as a small change.
                                 ++changedRows;
                                 lines[row] = listChangeText(*m_model.item(row));
                             }
                         });
        // Starts equal to the model, so any later difference comes from a signal that was missing
        // or wrong.
        readAll();
    }

    void readAll() {
        lines.clear();
        for (int row = 0; row < m_model.rowCount(); ++row)
            lines.append(listChangeText(*m_model.item(row)));
    }
    // Clears the counts but keeps the lines, which still have to follow the model.
    void forget() { resets = relayouts = insertions = removals = changedRows = 0; }

    QStringList lines;
    int resets = 0;
    int relayouts = 0;
    int insertions = 0;
    int removals = 0;
    int changedRows = 0;

private:
    SessionListModel& m_model;
};

QStringList listChangeTexts(const QList<SessionListItem>& items) {
    QStringList texts;
    for (const SessionListItem& item : items)
        texts.append(listChangeText(item));
    return texts;
}

// Six folders with 16 current sessions, and earlier ones in /work/a and /work/d. The cases below
// reach folders by position, 0 for /work/a to 5 for /work/f, so the order matters.
ListChangeState listChangeBase() {
    return {.groups = {{"/work/a", {"claude:a1", "claude:a2", "claude:a3"}, {"claude:a4", "claude:a5"}},
                       {"/work/b", {"claude:b1", "claude:b2"}},
                       {"/work/c", {"claude:c1", "claude:c2", "claude:c3"}},
                       {"/work/d", {"claude:d1"}, {"claude:d2"}},
                       {"/work/e", {"claude:e1", "claude:e2", "claude:e3", "claude:e4"}},
                       {"/work/f", {"claude:f1", "claude:f2", "claude:f3"}}}};
}

class SessionListChangesView : public WindowModelTest {};

} // namespace

// Every case starts from the same base in a new model, changes the description, and hands over the
// lines built from it.
TEST(SessionListChanges, ATableOfNewLinesReachesTheViewsAsTheirChanges) {
    using Change = SessionListModel::Change;
    struct Case {
        const char* name;
        std::function<void(ListChangeState&)> change;
        // What setItems() must return. Losing every line counts as a removal, not as a reset,
        // although nothing stays.
        Change expected;
        // The row changes a view hears of besides: rows changed in place, and whether it lays the lines out
        // again.
        int changedRows = 0;
        bool relayout = false;
    };
    const QList<Case> cases = {
        {"nothing changes", [](ListChangeState&) {}, Change::none},
        {"a renamed session", [](ListChangeState& s) { s.names["claude:c2"] = "Renamed"; },
         Change::changedInPlace, 1},
        {"a session pinned gains a badge, not height",
         [](ListChangeState& s) { s.pinned.insert("claude:e3"); }, Change::changedInPlace, 1},
        {"a session moves to another group",
         [](ListChangeState& s) {
             // Takes the middle session out of /work/c and puts it first in /work/e. A move is
             // expected as lines removed and inserted, without a new layout.
             s.groups[2].current.removeOne("claude:c2");
             s.groups[4].current.prepend("claude:c2");
         },
         Change::insertedOrRemoved},
        {"a session moves to the top of its group and its group to the top",
         [](ListChangeState& s) {
             // Two moves at once: b2 goes above b1, and the whole folder goes from second place to
             // first.
             s.groups[1].current = QStringList{"claude:b2", "claude:b1"};
             s.groups.move(1, 0);
         },
         Change::insertedOrRemoved},
        {"a group folds, its header turning", [](ListChangeState& s) { s.collapsed.insert("/work/c"); },
         Change::insertedOrRemoved, 1},
        {"an Earlier part opens, its row changing too",
         [](ListChangeState& s) { s.earlierOpen.insert("/work/a"); }, Change::insertedOrRemoved, 1},
        {"a new group at the bottom and a rename at the top",
         [](ListChangeState& s) {
             s.groups.append(ListChangeGroup{"/work/g", {"claude:g1"}});
             s.names["claude:a1"] = "First";
         },
         Change::insertedOrRemoved, 1},
        {"most lines change, as a filter does",
         [](ListChangeState& s) {
             // Only /work/f stays, between two new folders. It is copied into the new list before
             // the assignment lets go of the old one.
             s.groups = {ListChangeGroup{"/work/x", {"claude:x1", "claude:x2"}}, s.groups[5],
                         ListChangeGroup{"/work/y", {"claude:y1"}}};
         },
         Change::reset},
        {"every line goes", [](ListChangeState& s) { s.groups.clear(); }, Change::insertedOrRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionListModel model;
        ListChangeState state = listChangeBase();
        model.setItems(listChangeLines(state));
        // Attached after the first fill, so the counts cover only the case's own change.
        ListChangeMirror mirror(model);
        c.change(state);
        const QList<SessionListItem> next = listChangeLines(state);

        // The signals arrive during the call, so the mirror can be compared straight away without
        // an event loop.
        EXPECT_EQ(model.setItems(next), c.expected);
        EXPECT_EQ(mirror.lines, listChangeTexts(next));
        EXPECT_EQ(model.items(), next) << "the model holds the new lines whole, groups and all";
        EXPECT_EQ(mirror.changedRows, c.changedRows);
        // The cases above leave relayout at its default, so a layoutChanged signal fails them.
        EXPECT_EQ(mirror.relayouts > 0, c.relayout);
        if (c.expected != Change::reset) {
            // A reset makes the mirror read everything again and so always ends up equal; this is
            // what catches one that was not called for.
            EXPECT_EQ(mirror.resets, 0);
        }
    }
}

// The mirror is attached to an empty model here, so the first fill has to reach it through signals
// too.
TEST(SessionListChanges, FirstLinesArriveAndEveryLineChangesCleanly) {
    SessionListModel model;
    ListChangeMirror mirror(model);
    ListChangeState state = listChangeBase();
    EXPECT_EQ(model.setItems(listChangeLines(state)), SessionListModel::Change::insertedOrRemoved);
    EXPECT_EQ(mirror.lines, listChangeTexts(model.items()));
    // All the first lines come as one range, not as one insertion per line.
    EXPECT_EQ(mirror.insertions, 1);

    // Every session renamed: the lines stay, all redraw.
    mirror.forget();
    // Only the current sessions are renamed; the Earlier parts are closed in the base state, so
    // the others are not on view.
    for (const ListChangeGroup& group : state.groups)
        for (const QString& key : group.current)
            state.names[key] = key + QStringLiteral(" again");
    EXPECT_EQ(model.setItems(listChangeLines(state)), SessionListModel::Change::changedInPlace);
    EXPECT_EQ(mirror.lines, listChangeTexts(model.items()));
    // With no line added, taken out or reset, the new names can only have come through
    // dataChanged.
    EXPECT_EQ(mirror.insertions + mirror.removals + mirror.resets, 0);
}

TEST(SessionListChanges, LinesThatStayKeepTheirIndexesAndSelection) {
    SessionListModel model;
    ListChangeState state = listChangeBase();
    model.setItems(listChangeLines(state));
    // Works on the model without a view, so the selection can stay right only through the model's
    // own signals.
    QItemSelectionModel selection(&model);
    const int f2 = model.row(sessionKey("claude:f2"));
    const int a1 = model.row(sessionKey("claude:a1"));
    selection.select(model.index(f2), QItemSelectionModel::Select);
    // NoUpdate moves the current index without selecting it, so f2 stays the only selected line
    // and the two can be followed apart.
    selection.setCurrentIndex(model.index(a1), QItemSelectionModel::NoUpdate);
    // A persistent index is moved along by the model's insert and remove calls, and becomes
    // invalid if its line is removed or the model is reset.
    const QPersistentModelIndex e1(model.index(model.row(sessionKey("claude:e1"))));

    // Lines come and go between them: each kept line is still where its index points.
    state.groups[2].current.removeOne("claude:c2");
    state.groups[1].current.append("claude:c2");
    // Folding /work/d takes away lines above e1 and f2, so both end up on other rows, while a1
    // sits above every change.
    state.collapsed.insert("/work/d");
    model.setItems(listChangeLines(state));
    ASSERT_TRUE(e1.isValid());
    EXPECT_EQ(model.item(e1.row())->session->key(), sessionKey("claude:e1"));
    ASSERT_EQ(selection.selectedIndexes().size(), 1);
    EXPECT_EQ(model.item(selection.selectedIndexes().first().row())->session->key(), sessionKey("claude:f2"));
    EXPECT_EQ(model.item(selection.currentIndex().row())->session->key(), sessionKey("claude:a1"));
}

TEST_F(SessionListChangesView, ASelectedSessionMovingToAnotherGroupStaysSelectedWithoutAReset) {
    const qint64 site = insertProject("/work/site", "site");
    const qint64 docs = insertProject("/work/docs", "docs");
    const qint64 more = insertProject("/work/more", "more");
    insert({.key = "claude:one", .projectID = site});
    insert({.key = "claude:two", .lastActivity = "2026-03-02 10:00:00.000", .projectID = site});
    insert({.key = "claude:three", .projectID = docs});
    // Six of the nine sessions are in a folder the move does not touch, so the change stays small
    // and gives no reason for a reset.
    for (int i = 0; i < 6; ++i)
        insert({.key = QStringLiteral("claude:m%1").arg(i),
                .created = "2026-02-01 10:00:00.000",
                .projectID = more});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 3; }));
    SessionListView view(sidebarModel(*model), {});
    view.resize(320, 400);
    settle();
    view.refresh();
    // Set on the window's tabs and not on the list, so the view has to take it over into its own
    // selection.
    model->tabs().setListSelection({key("claude:two")});
    int resets = 0;
    // Connected once the view has its lines, so that only resets caused by the move are counted.
    QObject::connect(&view.listModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Written straight to the database, so the browser has to notice the change by itself; no
    // refresh() is called afterwards either.
    exec("UPDATE sessions SET project_id = ? WHERE session_key = 'claude:two'", {docs});
    // Walks up from the session's line to the nearest header. With a negative row the loop does
    // not run and the path is empty, so the wait goes on.
    const auto groupOf = [&](const QString& raw) -> QString {
        const int row = view.listModel().row(key(raw));
        for (int above = row; above >= 0; --above)
            if (const SessionListItem* line = view.listModel().item(above);
                line->kind == SessionListItem::Kind::groupHeader)
                return line->group->project->path;
        return {};
    };
    ASSERT_TRUE(runUntil([&] { return groupOf("claude:two") == "/work/docs"; }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(model->tabs().listSelection(), QSet<SessionKey>{key("claude:two")});
    // Qt's selection model drops a row that is removed, and a move removes one. The list's own
    // selection is therefore checked as well as the model's, and must be on the session's new row.
    const QModelIndexList selected = view.list()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), view.listModel().row(key("claude:two")));
    // Ends the reading begun by start() while the view and the model are both still there.
    model->browser().stop();
}
