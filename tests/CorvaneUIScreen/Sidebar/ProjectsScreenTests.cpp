// The Projects section and the project sheet as a real window system shows them: an unfolded block whose
// rows carry folder labels, its Earlier row, an archived row fainter than an active one, and the sheet at its
// fixed width with the taken-name line in orange.
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/SessionRows/ScrollsWhenFull.h"
#include "CorvaneUI/Sidebar/CompactSessionRow.h"
#include "CorvaneUI/Sidebar/ProjectSheetView.h"
#include "CorvaneUI/Sidebar/ProjectsSection.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "support/screen/Screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

using namespace corvane;
using namespace corvane::test;

namespace {

// Sessions and prompts are written straight into the store's tables, user projects and their
// members are saved through the store, and a model then reads both back. Each window is built once
// the model is ready, and its rows are checked both by geometry and by how dark they are in a
// grab. The order matters: the clock is set before the model is made, and the tests of the section
// wait for members and tiers to settle before they unfold a project. The last test does the same
// kind of measuring on the sheet, by width and by colour.
class ProjectsScreenTest : public WindowModelTest {
protected:
    // A session in a folder with one prompt at noon UTC on `day`.
    qint64 sessionOn(const QString& key, const QString& folder, const QString& day) {
        // A folder's project row is inserted the first time the folder is named and its id is
        // kept, so later sessions in that folder share one project.
        if (!folders.contains(folder))
            folders.insert(folder, insertProject(QStringLiteral("/work/") + folder, folder));
        const QString at = day + QStringLiteral(" 12:00:00.000");
        const qint64 id =
            insert({.key = key, .created = at, .lastActivity = at, .projectID = folders.value(folder)});
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, 0, 'p', 'p', ?)",
            {id, at});
        return id;
    }
    QRect box(QWidget& window, QWidget* widget) const {
        // Gives a widget's area in the device pixels of a grab of its window, the form in which
        // the pixel helpers take it.
        const qreal ratio = window.devicePixelRatioF();
        const QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        return QRect(area.topLeft() * ratio, area.size() * ratio);
    }

    QHash<QString, qint64> folders;
};

} // namespace

TEST_F(ProjectsScreenTest, AnUnfoldedBlockItsEarlierRowAndAFainterArchivedRow) {
    // Eight working days; the stale session's day is older than the seventh newest.
    const QStringList days{"2026-03-20", "2026-03-23", "2026-03-24", "2026-03-25",
                           "2026-03-26", "2026-03-27", "2026-03-30", "2026-03-31"};
    // This session supplies a prompt on each of the eight days and is left out of the project, so
    // it adds days without adding a row to the block. The seventh newest day is 2026-03-23, which
    // leaves the stale session's 2026-03-20 outside.
    const qint64 filler = insert({.key = QStringLiteral("claude:days")});
    int seq = 10;
    for (const QString& day : days)
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', 'p', ?)",
            {filler, seq++, day + QStringLiteral(" 12:00:00.000")});
    sessionOn("claude:api", "api", "2026-03-31");
    sessionOn("claude:web", "web", "2026-03-30");
    sessionOn("claude:stale", "api", "2026-03-20");
    // The time is given in UTC, and the list's calendar is set to UTC below, so the days split at
    // the same hour whatever the machine's time zone.
    clock->setNow(Date::fromQDateTime(QDateTime(QDate(2026, 3, 31), QTime(18, 0), QTimeZone::utc())));

    UserProject site{.id = UserProjectID{"site"},
                     .name = QStringLiteral("Site"),
                     .createdAt = Date::fromUnix(1),
                     .foldsOlderSessions = true};
    UserProject old{.id = UserProjectID{"old"},
                    .name = QStringLiteral("Old Work"),
                    .createdAt = Date::fromUnix(1),
                    .archivedAt = Date::fromUnix(2)};
    // Each task is run to its end before the model is made, so the reload below finds both
    // projects and all three members.
    runTask(store->saveUserProject(site));
    runTask(store->saveUserProject(old));
    runTask(store->setMembership(true, {key("claude:api"), key("claude:web"), key("claude:stale")}, site.id,
                                 Date::fromUnix(3)));

    auto model = make();
    model->list().setTierCalendar(Calendar(QTimeZone::utc()));
    model->start();
    runTask(model->userProjects().reload());
    // Both conditions are needed: the members give the block its rows, and the settled tiers
    // decide which of them fold under Earlier.
    ASSERT_TRUE(
        runUntil([&] { return model->projectMembers().rows().size() == 3 && model->list().settledTiers(); }));
    // The project starts folded, so one toggle opens it. The archived projects have a switch of
    // their own, without which the old project's block would not be on screen.
    model->projects().toggleExpansion(site.id);
    model->projects().setArchivedProjectsOpen(true);

    QWidget window;
    window.setFixedSize(300, 260);
    paintWhite(window);
    QStringList labels;
    // The hook notes the folder label it is handed and then builds the real row, so the labels can
    // be checked without reading them from pixels.
    const ProjectsParts parts{.sessionRow = [&](QWidget* parent, const SessionSummary& session,
                                                const UserProject& project,
                                                const std::optional<QString>& folder) -> QWidget* {
        labels.append(folder.value_or(QString()));
        return new CompactSessionRow(sidebarModel(*model), session, project, folder, {}, parent);
    }};
    auto* section = new ProjectsSection(sidebarModel(*model), parts, &window);
    section->setGeometry(window.rect());
    section->refresh();
    window.show();
    const QImage grab = grabWindow(&window);
    ASSERT_FALSE(grab.isNull()) << "the window was never exposed";
    const QString kept = keepImages("ProjectsSection", {{"grab", grab}});

    ProjectBlock* block = section->block(site.id);
    ASSERT_TRUE(block);
    // Two rows for three members: the api and web sessions are recent, and the stale one is held
    // behind the Earlier row.
    ASSERT_EQ(block->sessionRows().size(), 2) << kept.toStdString();
    // Every drawing of the block labels its rows with their folders.
    labels.removeDuplicates();
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"api", "web"}));
    for (const auto& [rowKey, row] : block->sessionRows()) {
        SCOPED_TRACE(rowKey.rawValue().toStdString());
        EXPECT_LT(darkest(grab, box(window, row)), 110) << kept.toStdString();
    }
    ASSERT_TRUE(block->earlierRow()) << kept.toStdString();
    // The Earlier row is allowed to be paler than a session row, so it has only to be darker than
    // 200, where the sessions must be darker than 110.
    EXPECT_LT(darkest(grab, box(window, block->earlierRow())), 200) << kept.toStdString();
    EXPECT_GE(block->earlierRow()->mapTo(block, QPoint(0, 0)).x(), ProjectEarlierRow::inset);

    ProjectBlock* archived = section->block(old.id);
    ASSERT_TRUE(archived);
    // Measured on the name labels alone, so that nothing else in a row can supply its darkest
    // pixel. The archived name must be more than 40 levels lighter than the active one in the same
    // grab.
    const int active = darkest(grab, box(window, block->row()->nameLabel()));
    const int faint = darkest(grab, box(window, archived->row()->nameLabel()));
    EXPECT_LT(active, 110) << kept.toStdString();
    EXPECT_GT(faint, active + 40) << kept.toStdString();
}

TEST_F(ProjectsScreenTest, AnUnfoldedProjectInTheColumnShowsItsSessionsAtFullHeight) {
    // A column as the window has it: a long folder list below the Projects section, which takes what is left.
    for (int i = 0; i < 40; ++i)
        sessionOn(QStringLiteral("claude:folder%1").arg(i), QStringLiteral("f%1").arg(i % 8), "2026-03-31");
    // The 40 sessions above fall into eight folders of five, enough to make the folder list
    // compete for height. The five members share one folder and one day, and this project does not
    // ask for older sessions to be folded, so all five should be rows.
    QList<SessionKey> members;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("claude:member%1").arg(i);
        sessionOn(name, "site", "2026-03-31");
        members.append(key(name));
    }
    clock->setNow(Date::fromQDateTime(QDateTime(QDate(2026, 3, 31), QTime(18, 0), QTimeZone::utc())));
    UserProject site{
        .id = UserProjectID{"site"}, .name = QStringLiteral("Site"), .createdAt = Date::fromUnix(1)};
    runTask(store->saveUserProject(site));
    runTask(store->setMembership(true, members, site.id, Date::fromUnix(3)));

    auto model = make();
    model->list().setTierCalendar(Calendar(QTimeZone::utc()));
    model->start();
    runTask(model->userProjects().reload());
    ASSERT_TRUE(
        runUntil([&] { return model->projectMembers().rows().size() == 5 && model->list().settledTiers(); }));

    QWidget window;
    window.setFixedSize(300, 560);
    paintWhite(window);
    const ProjectsParts parts{.sessionRow = [&](QWidget* parent, const SessionSummary& session,
                                                const UserProject& project,
                                                const std::optional<QString>& folder) -> QWidget* {
        return new CompactSessionRow(sidebarModel(*model), session, project, folder, {}, parent);
    }};
    // Here the section is built by the list view as part of its column, not placed by the test, so
    // its height comes from the column's real layout.
    SessionListView::Hooks hooks{.projectsSection = [&](QWidget* parent) -> QWidget* {
        return new ProjectsSection(sidebarModel(*model), parts, parent);
    }};
    auto* view = new SessionListView(sidebarModel(*model), hooks, &window);
    view->setGeometry(window.rect());
    window.show();
    view->refresh();
    // This grab also makes sure that the column has been on screen with the project folded, so the
    // section must grow afterwards and not merely start at the right size.
    ASSERT_FALSE(grabWindow(&window).isNull()) << "the window was never exposed";
    auto* section = view->findChild<ProjectsSection*>();
    ASSERT_TRUE(section);

    // Unfolded by a click, as a person does, once the column is on screen.
    model->projects().toggleExpansion(site.id);
    // The block is looked up afresh on each pass and may be null until the section has drawn it.
    ASSERT_TRUE(runUntil([&] {
        ProjectBlock* block = section->block(site.id);
        return block && block->sessionRows().size() == 5;
    }));
    // The wait above ends when the rows exist, which can be before they have their final places,
    // so the layout gets a little longer to settle.
    QTest::qWait(50);
    const QImage grab = grabWindow(&window);
    const QString kept = keepImages("ProjectsInTheColumn", {{"grab", grab}});

    ProjectBlock* block = section->block(site.id);
    // Every session row is drawn at its full height, inside what the section shows, without scrolling.
    const QRect shown(section->scroller()->viewport()->mapTo(&window, QPoint(0, 0)),
                      section->scroller()->viewport()->size());
    for (const auto& [rowKey, row] : block->sessionRows()) {
        SCOPED_TRACE(rowKey.rawValue().toStdString());
        ASSERT_TRUE(row->isVisible()) << kept.toStdString();
        // A row squeezed to fit would still be visible and inside the section, so its height is
        // compared with the height it asks for.
        EXPECT_GE(row->height(), row->sizeHint().height()) << kept.toStdString();
        const QRect at(row->mapTo(&window, QPoint(0, 0)), row->size());
        EXPECT_TRUE(shown.contains(at)) << kept.toStdString();
        EXPECT_LT(darkest(grab, box(window, row)), 110) << kept.toStdString();
    }
    EXPECT_FALSE(section->scroller()->verticalScrollBar()->isVisible()) << kept.toStdString();
    // The folder list keeps the rest of the column, and scrolls.
    auto* list = view->findChild<QListView*>(QStringLiteral("sessionList"));
    ASSERT_TRUE(list);
    // The section may take the room its rows need, but not the whole column: the folder list must
    // keep more than 100 points.
    EXPECT_GT(list->height(), 100) << kept.toStdString();
}

TEST_F(ProjectsScreenTest, TheSheetAt420PointsWithTheTakenNameInOrange) {
    runTask(store->saveUserProject(UserProject{
        .id = UserProjectID{"alpha"}, .name = QStringLiteral("alpha"), .createdAt = Date::fromUnix(1)}));
    auto model = make();
    runTask(model->userProjects().reload());

    QWidget window;
    window.resize(600, 400);
    paintWhite(window);
    window.show();
    // Declared after the window, its parent, so it is destroyed first. In the other order the
    // window would delete a child that lives on the stack.
    ProjectSheetView sheet(model->projects(), model->userProjects(),
                           ProjectSheet{.kind = ProjectSheet::New{}}, &model->undoStack(), &window);
    sheet.setPalette(window.palette());
    // The leading space and the capital differ from the stored name, yet it must count as taken.
    // The text is set before the sheet is shown, so the first grab already has the message.
    sheet.nameField()->setText(QStringLiteral(" Alpha"));
    sheet.show();
    const QImage grab = grabWindow(&sheet);
    ASSERT_FALSE(grab.isNull()) << "the sheet was never exposed";
    const QString kept = keepImages("ProjectSheet", {{"sheet", grab}});
    const qreal ratio = sheet.devicePixelRatioF();
    EXPECT_EQ(grab.width(), qRound(ProjectSheetView::sheetWidth * ratio)) << kept.toStdString();

    QLabel* taken = sheet.takenLabel();
    ASSERT_TRUE(taken->isVisible());
    const QRect area(QPoint(taken->mapTo(&sheet, QPoint(0, 0))) * ratio, taken->size() * ratio);
    int orange = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = colorAt(grab, QPoint(x, y));
            // Strong red, middling green and little blue: white fails on blue and black on red.
            // Letters are thin and their edges blend into the background, so more than ten such
            // pixels are enough.
            if (c.red() > 180 && c.green() > 70 && c.green() < 190 && c.blue() < 90) ++orange;
        }
    EXPECT_GT(orange, 10) << kept.toStdString();
}
