// The Projects section over a real store and window model under the offscreen platform: the header's fold and
// menu, the favourites note, blocks with folder labels, the empty row, archived rows, drops, and the
// sidebar's places for the section and the notice bar.
#include "../Window/AppModelSupport.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Root/SidebarWiring.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/Sidebar/ArchivedProjectsRow.h"
#include "CorvaneUI/Sidebar/FavoritesBecameProjectsNote.h"
#include "CorvaneUI/Sidebar/ProjectEmptyRow.h"
#include "CorvaneUI/Sidebar/ProjectNoticeBar.h"
#include "CorvaneUI/Sidebar/ProjectsSection.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Drives a real ProjectsSection through its states and reads back what it shows. The fixture's
// helpers write projects, sessions and memberships to the store, and started() then makes a model
// and waits until it has read them. Tests build the section on that model, change the model or the
// store, and call refresh() before looking at the blocks. A store change reaches the screen in
// steps: the store task, the model's reading, then the section's redraw, so tests wait or reload
// between them. Rows looked up before a redraw may be gone after it, so they are fetched again
// through block().
class ProjectsSectionTest : public WindowModelTest {
protected:
    // Returns the copy that was written, so later changes in the store do not show in it; tests
    // use it for its id. An archived project gets a time after its creation, 2000 against 1000.
    UserProject saveProject(const QString& id, const QString& name, bool archived = false) {
        UserProject project{.id = UserProjectID{id}, .name = name, .createdAt = Date::fromUnix(1000)};
        if (archived) project.archivedAt = Date::fromUnix(2000);
        runTask(store->saveUserProject(project));
        return project;
    }
    // An empty folder gives a session with neither project nor working directory. Otherwise
    // "/src/api" becomes a stored folder named "api", the part after the last slash.
    void sessionIn(const QString& key, const QString& folder) {
        if (folder.isEmpty()) return void(insert(Row{.key = key}));
        // Sessions that name the same folder must share one stored folder, so it is inserted on
        // first use and its id looked up afterwards.
        if (!folders.contains(folder))
            folders.insert(folder, insertProject(folder, folder.section(u'/', -1)));
        insert(Row{.key = key, .projectID = folders.value(folder), .cwd = folder});
    }
    // Folder path to the row id insertProject() gave. GoogleTest makes a new fixture for each
    // test, so the map starts empty like the test's own data.
    QHash<QString, qint64> folders;
    // Each key must parse, because the optional from fromRaw() is dereferenced unchecked.
    void join(const QStringList& keys, const UserProject& project) {
        QList<SessionKey> sessionKeys;
        for (const QString& k : keys)
            sessionKeys.append(*SessionKey::fromRaw(k));
        runTask(store->setMembership(true, sessionKeys, project.id, Date::fromUnix(3000)));
    }
    // A started window model once its project list and members have arrived.
    std::unique_ptr<AppModel> started(qsizetype members) {
        // The member count is a lower bound, and 0 is met on the first look. Tests that need
        // anything else to have arrived, such as the browser's rows or the favourites flag, wait
        // for it themselves.
        auto model = make();
        model->start();
        runTask(model->userProjects().reload());
        EXPECT_TRUE(runUntil([&] { return model->projectMembers().rows().size() >= members; }));
        settle();
        return model;
    }
    // Names in block order, so a comparison checks the sorting as well as which projects are
    // shown.
    static QStringList names(const ProjectsSection& section) {
        QStringList shown;
        for (ProjectBlock* block : section.blocks())
            shown.append(block->row()->project().name);
        return shown;
    }
    // The folder labels of the plain rows, sorted.
    static QStringList folderLabels(const ProjectBlock& block) {
        // A row's text starts with its folder, then " · "; taking the first part of "api · Title"
        // leaves "api". The cast holds only for label rows, which the section makes when it is
        // given no session row maker.
        QStringList labels;
        for (const auto& [key, row] : block.sessionRows())
            labels.append(static_cast<QLabel*>(row)->text().section(QStringLiteral(" · "), 0, 0));
        labels.sort();
        return labels;
    }
};

} // namespace

// One section goes through all its states in turn, so each step starts from the folds and
// dismissals the steps before it left.
TEST_F(ProjectsSectionTest, HeaderNoteBlocksAndTheArchivedRow) {
    sessionIn("claude:api", "/src/api");
    sessionIn("claude:web", "/src/web");
    sessionIn("claude:loose", QString());
    const UserProject beta = saveProject("b", "beta");
    saveProject("a", "Alpha");
    const UserProject old = saveProject("o", "Old", true);
    join({"claude:api", "claude:web", "claude:loose"}, beta);
    // claude:api belongs to both beta and Old: joining a second project must not take it out of
    // the first, which the three rows under beta show.
    join({"claude:api"}, old);
    runTask(store->setUIState(QByteArray("2"), QStringLiteral("projects.fromFavorites")));
    auto model = started(3);
    // started() waits for the projects and members but not for this flag, which the note depends
    // on.
    ASSERT_TRUE(runUntil([&] { return model->userProjects().fromFavorites().has_value(); }));

    ProjectsSection section(sidebarModel(*model), {});
    // Names in list order ignoring case; the archived project stays folded away.
    EXPECT_EQ(names(section), (QStringList{"Alpha", "beta"}));
    ASSERT_TRUE(section.archivedRow());
    // The section itself is not shown in this test, so isVisible() would be false throughout.
    // isHidden() and, further down, isVisibleTo() ask about the note apart from its window.
    EXPECT_FALSE(section.favoritesNote()->isHidden());
    EXPECT_EQ(section.favoritesNote()->headingLabel()->text(), "Your favorite projects are now projects");
    EXPECT_TRUE(section.header()->toolTip().contains("Hide your projects"));
    EXPECT_EQ(section.header()->accessibleDescription(), "Expanded");

    // A click on the row unfolds the project; one spanning folders labels each row, "No folder" where none
    // is known.
    ProjectRow* betaRow = section.block(beta.id)->row();
    EXPECT_EQ(betaRow->accessibleDescription(), "Collapsed");
    QTest::mouseClick(betaRow, Qt::LeftButton);
    // The click changes the model at once; the blocks are only read again after the refresh.
    EXPECT_TRUE(model->projects().expandedProjects().contains(beta.id));
    section.refresh();
    EXPECT_EQ(section.block(beta.id)->row()->accessibleDescription(), "Expanded");
    ProjectBlock* block = section.block(beta.id);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->sessionRows().size(), 3);
    // The sort is case-sensitive, so the capital N of "No folder" comes before "api" and "web",
    // whatever order the rows have on screen.
    EXPECT_EQ(folderLabels(*block), (QStringList{isolated("No folder"), isolated("api"), isolated("web")}));

    // An unfolded project without members says so and offers nothing without a runner.
    model->projects().toggleExpansion(UserProjectID{"a"});
    section.refresh();
    ProjectEmptyRow* empty = section.block(UserProjectID{"a"})->emptyRow();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->label()->text(), "No sessions yet.");
    EXPECT_FALSE(empty->newSessionButton());

    // The archived row opens the archived blocks, drawn fainter.
    section.archivedRow()->click();
    section.refresh();
    EXPECT_EQ(names(section), (QStringList{"Alpha", "beta", "Old"}));
    // Rows of current projects carry an opacity effect too, at full strength. Both casts are
    // dereferenced, so a row without the effect would crash the test and not merely fail it.
    auto* faint = qobject_cast<QGraphicsOpacityEffect*>(section.block(old.id)->row()->graphicsEffect());
    auto* full = qobject_cast<QGraphicsOpacityEffect*>(section.block(beta.id)->row()->graphicsEffect());
    EXPECT_DOUBLE_EQ(faint->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(full->opacity(), 1.0);
    // The fainter drawing says nothing to a screen reader, so the accessible name carries the
    // archived state in words.
    EXPECT_EQ(section.block(old.id)->row()->accessibleName(), "Old, project, archived");

    // Folding hides the note, blocks and archived row at once; unfolding brings the note back.
    section.header()->click();
    section.refresh();
    EXPECT_FALSE(model->projects().isProjectsExpanded());
    // blocks() lists what is drawn, so it is empty while the section is folded even though the
    // projects are still in the model.
    EXPECT_TRUE(section.blocks().isEmpty());
    EXPECT_FALSE(section.favoritesNote()->isVisibleTo(&section));
    EXPECT_TRUE(section.header()->toolTip().contains("Show your projects"));
    section.header()->click();
    section.refresh();
    EXPECT_TRUE(section.favoritesNote()->isVisibleTo(&section));

    // The section is unfolded at this point, so it is the dismissal and not the fold that hides
    // the note below.
    section.favoritesNote()->gotIt()->click();
    section.refresh();
    EXPECT_FALSE(section.favoritesNote()->isVisibleTo(&section));
}

// Counts calls to the row maker and follows the widgets themselves, so rows thrown away and
// rebuilt alike would be noticed even though the section looked the same.
TEST_F(ProjectsSectionTest, ARefreshMakesRowsOnlyForWhatIsNew) {
    sessionIn("claude:api", "/src/api");
    sessionIn("claude:web", "/src/api");
    sessionIn("claude:late", "/src/api");
    const UserProject beta = saveProject("b", "beta");
    saveProject("a", "Alpha");
    join({"claude:api", "claude:web"}, beta);
    auto model = started(2);
    // Unfolded before the section exists, so the constructor has to draw the rows: both are
    // expected below without any refresh.
    model->projects().toggleExpansion(beta.id);
    QStringList made;
    // The maker's widget is parented to the holder it is given, so Qt deletes it with that parent.
    // The list it writes to is declared before the section and outlives it.
    const ProjectsParts parts{.sessionRow = [&](QWidget* parent, const SessionSummary& session,
                                                const UserProject&,
                                                const std::optional<QString>&) -> QWidget* {
        made.append(session.key().rawValue());
        return new QLabel(session.displayName(), parent);
    }};
    ProjectsSection section(sidebarModel(*model), parts);
    ASSERT_EQ(made.size(), 2);
    // QPointers turn null when their widget is destroyed. With bare pointers, a new row at a
    // reused address would pass for the old one.
    const auto rowsOf = [&] {
        QList<QPointer<QWidget>> rows;
        for (const auto& [rowKey, row] : section.block(beta.id)->sessionRows())
            rows.append(row);
        return rows;
    };
    const QList<QPointer<QWidget>> first = rowsOf();

    // Another project's fold and a joining session make only the new session's row.
    model->projects().toggleExpansion(UserProjectID{"a"});
    section.refresh();
    EXPECT_EQ(made.size(), 2);
    join({"claude:late"}, beta);
    ASSERT_TRUE(runUntil([&] { return model->projectMembers().rows().size() == 3; }));
    section.refresh();
    // Everything made after the first two rows: exactly one entry, so neither of the rows already
    // there was made a second time.
    EXPECT_EQ(made.mid(2), QStringList{"claude:late"});
    const QList<QPointer<QWidget>> second = rowsOf();
    ASSERT_EQ(second.size(), 3);
    for (const QPointer<QWidget>& row : first) {
        ASSERT_TRUE(row);
        EXPECT_TRUE(second.contains(row));
    }

    // Folded, the project's rows go.
    model->projects().toggleExpansion(beta.id);
    section.refresh();
    // A row may be removed with deleteLater(), which waits for the event loop. Delivering the
    // deferred deletions here makes the pointers below null if the rows were really let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(section.block(beta.id)->sessionRows().isEmpty());
    for (const QPointer<QWidget>& row : second)
        EXPECT_FALSE(row);
}

TEST_F(ProjectsSectionTest, OnlyArchivedProjectsShowTheArchivedRowAndNoneShowsNoRow) {
    saveProject("o", "Old", true);
    auto model = started(0);
    ProjectsSection section(sidebarModel(*model), {});
    // The one project is archived and the archived part is folded, so there is no block although
    // the model holds a project.
    EXPECT_TRUE(section.blocks().isEmpty());
    ASSERT_TRUE(section.archivedRow());
    EXPECT_EQ(section.archivedRow()->accessibleDescription(), "Collapsed");

    // Bringing the project back takes three steps: the store is changed, the reload carries it to
    // the model's list, and the refresh redraws the section from that list.
    runTask(store->updateUserProject(UserProjectID{"o"}, [](UserProject& p) { p.archivedAt.reset(); }));
    runTask(model->userProjects().reload());
    section.refresh();
    EXPECT_FALSE(section.archivedRow());
    EXPECT_EQ(names(section), QStringList{"Old"});
}

// The ampersand in the name is there because Qt reads one in menu and button texts as a shortcut
// mark and would swallow it.
TEST_F(ProjectsSectionTest, TheHeaderMenuAndRowsMenusComeFromTheirMakers) {
    const UserProject work = saveProject("w", "&Work");
    auto model = started(0);
    QStringList filled;
    ProjectsSection section(sidebarModel(*model),
                            {.projectMenu = [&](QMenu& menu, const UserProject& project) {
                                filled.append(project.name);
                                menu.addAction(QStringLiteral("Rename…"));
                            }});
    QMenu header;
    section.fillHeaderMenu(header);
    ASSERT_EQ(header.actions().size(), 1);
    EXPECT_EQ(header.actions().first()->text(), "New Project…");
    // Triggering the action opens nothing by itself: it leaves a request in the window model,
    // which is what the next lines read.
    header.actions().first()->trigger();
    const std::optional<ProjectSheet> asked = model->projects().projectSheet();
    ASSERT_TRUE(asked);
    // get_if gives null when the request is of another kind, so the assertion also checks that a
    // new project is asked for.
    const auto* fresh = std::get_if<ProjectSheet::New>(&asked->kind);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->sessions.isEmpty());

    QMenu row;
    section.block(work.id)->row()->fillMenu(row);
    // A single entry also shows that filling the header's menu did not call the project menu
    // maker.
    EXPECT_EQ(filled, QStringList{"&Work"});
    // The name shows as typed, ampersand and all.
    EXPECT_TRUE(section.block(work.id)->row()->nameLabel()->text().startsWith("&W"));
    // Left to itself a QLabel guesses whether its text is markup, so a project name with tags in
    // it could be drawn as rich text.
    EXPECT_EQ(section.block(work.id)->row()->nameLabel()->textFormat(), Qt::PlainText);
}

// The payload carries one key, yet a drop of a selected session adds the whole selection. The
// fourth session stays unselected to show that the drop stops there.
TEST_F(ProjectsSectionTest, DropsAddTheSelectionOrRefuse) {
    sessionIn("claude:one", "/src/app");
    sessionIn("claude:two", "/src/app");
    sessionIn("claude:three", "/src/app");
    sessionIn("claude:other", "/src/app");
    const UserProject work = saveProject("w", "Work");
    auto model = started(0);
    // The drop reads the browser's rows, which started() does not wait for.
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 4; }));
    ProjectsSection section(sidebarModel(*model), {});
    ProjectRow* row = section.block(work.id)->row();

    // The caller keeps the data alive: in the calls below the temporary pointer lasts until drop()
    // has returned.
    const auto dragging = [](const QString& key) {
        auto data = std::make_unique<QMimeData>();
        data->setData(DraggedTab::type(), DraggedTab{.key = key}.encoded());
        return data;
    };
    // Both refusals return false: a payload of the right type whose key does not parse, and one
    // without the type at all.
    EXPECT_FALSE(row->drop(*dragging(QStringLiteral("not a key"))));
    EXPECT_FALSE(row->drop(QMimeData()));

    model->tabs().setListSelection({key("claude:one"), key("claude:two"), key("claude:three")});
    ASSERT_TRUE(row->drop(*dragging(QStringLiteral("claude:two"))));
    ASSERT_TRUE(runUntil([&] {
        return model->projects().projectNotice().has_value() &&
               model->projects().projectChangesUnderWay() == 0;
    }));
    // Three sessions, neither just the dragged one nor all four. value(0) gives an empty section
    // while the list is still empty, so the wait keeps polling.
    ASSERT_TRUE(runUntil([&] { return model->projects().projectSections().value(0).sessions.size() == 3; }));
    // The list's rows, which the drop reads, carry the membership once the browser has read again.
    ASSERT_TRUE(runUntil([&] {
        return WindowProjects::membership(model->tabs().selectedSessions(), work.id) ==
               WindowProjects::MembershipMark::all;
    }));

    // Every dropped session a member already: nothing changes and no notice comes.
    model->projects().dismissProjectNotice();
    // The section drew its rows afresh.
    row = section.block(work.id)->row();
    // The drop is still accepted although it has nothing to add; only the missing notice tells it
    // from the first one.
    ASSERT_TRUE(row->drop(*dragging(QStringLiteral("claude:one"))));
    // The count is also 0 before any work has begun, so waiting for 0 alone could end too early
    // and miss a late notice.
    settle();
    ASSERT_TRUE(runUntil([&] { return model->projects().projectChangesUnderWay() == 0; }));
    EXPECT_FALSE(model->projects().projectNotice());
}

TEST_F(ProjectsSectionTest, TheSidebarPlacesTheSectionAndTheNoticeBar) {
    auto model = started(0);
    SessionListView::Hooks hooks;
    // The list view knows the section only as a widget made by this hook, under the parent it
    // passes in.
    hooks.projectsSection = [&](QWidget* parent) -> QWidget* {
        return new ProjectsSection(sidebarModel(*model), {}, parent);
    };
    SessionListView list(sidebarModel(*model), hooks);
    list.refresh();
    ASSERT_TRUE(list.projectsSection());
    // Without a project the section is left out.
    EXPECT_TRUE(list.projectsSection()->isHidden());
    EXPECT_TRUE(list.projectNoticeBar()->isHidden());

    const UserProject work = saveProject("w", "Work");
    runTask(model->userProjects().reload());
    list.refresh();
    EXPECT_FALSE(list.projectsSection()->isHidden());

    // The undo stack goes in with the request, so that the notice's Undo button has something to
    // take back.
    model->projects().archiveProject(work.id, &model->undoStack());
    ASSERT_TRUE(runUntil([&] { return model->projects().projectNotice().has_value(); }));
    list.refresh();
    EXPECT_FALSE(list.projectNoticeBar()->isHidden());
    EXPECT_EQ(list.projectNoticeBar()->text()->text(), model->projects().projectNotice()->text);
    // The button is compared with the notice's own optional, so the check holds whether or not
    // this notice offers something to show.
    EXPECT_EQ(list.projectNoticeBar()->showButton()->isHidden(),
              !model->projects().projectNotice()->show.has_value());
    list.projectNoticeBar()->undoButton()->click();
    ASSERT_TRUE(runUntil([&] {
        return model->projects().projectChangesUnderWay() == 0 && !model->projects().projectNotice();
    }));
    // The project list is read separately from the notice, so it may still hold the archived copy
    // for a moment. The first half keeps the second from dereferencing a missing project.
    ASSERT_TRUE(runUntil([&] {
        return model->userProjects().project(work.id) &&
               !model->userProjects().project(work.id)->isArchived();
    }));
}

// A redraw lays out only what changed: rows that stay keep their layout items, and a row made for a changed
// session is shown and placed by the redraw itself, not on a later turn with every row below it moving.
TEST_F(ProjectsSectionTest, ARedrawKeepsTheRowsThatStayAndPlacesTheNewOneAtOnce) {
    for (const char* key : {"claude:one", "claude:two", "claude:three"})
        sessionIn(key, "/src/api");
    const UserProject beta = saveProject("b", "beta");
    join({"claude:one", "claude:two", "claude:three"}, beta);
    auto model = started(3);
    model->projects().toggleExpansion(beta.id);
    ProjectsSection section(sidebarModel(*model), {});
    // Visibility and geometry are checked below, so unlike in the other tests the section needs a
    // size and has to be shown.
    section.resize(300, 600);
    section.show();
    // Delivers the pending layout requests now, so that the first layout is done before the items
    // are recorded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ProjectBlock* block = section.block(beta.id);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->sessionRows().size(), 3);
    const auto items = [&] {
        QList<QLayoutItem*> held;
        for (int i = 0; i < block->layout()->count(); ++i)
            held.append(block->layout()->itemAt(i));
        return held;
    };
    const QList<QLayoutItem*> before = items();
    section.refresh();
    // Comparing item pointers and not just their number catches a redraw that takes the rows out
    // and puts the same ones back.
    EXPECT_EQ(items(), before);

    // The section's own queued redraws are held back, so that the one asked here is the one that works.
    struct HoldRedraws : QObject {
        // Returning true drops the event. Only queued calls to the section itself are caught; the
        // model's own deliveries still arrive, which the wait for the new name depends on.
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MetaCall; }
    } hold;
    section.installEventFilter(&hold);
    const QPointer<QWidget> wasRow = block->sessionRows().at(1).second;
    const QPointer<QWidget> wasHolder = wasRow->parentWidget();
    // Whichever session is second is the one renamed, so the test does not depend on how the rows
    // are ordered.
    const SessionKey renamed = block->sessionRows().at(1).first;
    runTask(store->setUserName(QStringLiteral("Renamed"), renamed));
    ASSERT_TRUE(runUntil([&] {
        for (const SessionSummary& row : model->projectMembers().rows())
            if (row.key() == renamed) return row.displayName() == "Renamed";
        return false;
    }));
    section.refresh();
    // Only layout requests are delivered, not the whole event queue, so a row that was placed on a
    // later turn would still be out of place below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    section.removeEventFilter(&hold);

    const QList<QLayoutItem*> after = items();
    ASSERT_EQ(after.size(), before.size());
    // Index 2 is left out because the changed row is checked through its holder further down.
    for (int i : {0, 1, 3})
        EXPECT_EQ(after[i], before[i]) << "item " << i;
    ASSERT_EQ(block->sessionRows().at(1).first, renamed);
    QWidget* row = block->sessionRows().at(1).second;
    // The pointer is null once the old row is destroyed, so this holds whether that row is gone or
    // still waiting to be deleted.
    EXPECT_NE(row, wasRow.data());
    EXPECT_TRUE(static_cast<QLabel*>(row)->text().contains("Renamed"));
    QWidget* holder = row->parentWidget();
    EXPECT_TRUE(holder->isVisible());
    // The changed row is made again inside the holder it had, shown and filling it past the inset, so that
    // the block lays out none of its other rows again.
    EXPECT_EQ(holder, wasHolder.data());
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->geometry(), QRect(ProjectBlock::sessionInset, 0,
                                     holder->width() - ProjectBlock::sessionInset, holder->height()));
    const QRect above = block->sessionRows().at(0).second->parentWidget()->geometry();
    const QRect below = block->sessionRows().at(2).second->parentWidget()->geometry();
    EXPECT_GT(holder->height(), 0);
    // QRect::bottom() is y + height - 1: a holder at y 0 with height 20 has bottom 19, and the
    // next can start at 20.
    EXPECT_GE(holder->y(), above.bottom());
    EXPECT_LE(holder->geometry().bottom(), below.y());
}
