// The session list as a real window system shows it: its group headers, a worktree's rows further in, the
// Earlier row below its group's current rows, and the Archived chip in the header.
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Sidebar/CopyingLines.h"
#include "CorvaneUI/Sidebar/ListBars.h"
#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "support/screen/Screenshots.h"

#include <QListView>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

// Puts sessions into a test store, lets the window's model load them, shows the sidebar's widgets
// in a real window and measures the pixels of a grab. Work reaches the model asynchronously, so
// the session list tests wait with runUntil before they build a view or read its lines. Widget
// geometry is in logical units and a grab in device pixels; drawnIn() converts between them and
// looks for ink on white, which is why those windows go through paintWhite() first. Dates are
// written and grouped in one fixed zone, whatever the machine's own zone is.
const QTimeZone listScreenZone("Europe/Berlin");

class SessionListScreenTest : public WindowModelTest {
protected:
    // Ten in the morning in listScreenZone, written as UTC text. The offset follows summer time,
    // which starts there on 2026-03-29: "2026-03-24" gives "2026-03-24 09:00:00.000" and
    // "2026-04-02" gives "2026-04-02 08:00:00.000". Mid-morning keeps the UTC date equal to the
    // local one.
    static QString at(const QString& day) {
        return QDateTime(QDate::fromString(day, Qt::ISODate), QTime(10, 0), listScreenZone)
            .toUTC()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    // Stores a session together with one query on the same day. The row id returned by insert()
    // ties the query to its session.
    void prompted(const QString& key, std::optional<qint64> project, const QString& day, int seq = 0) {
        const qint64 id =
            insert({.key = key, .created = at(day), .lastActivity = at(day), .projectID = project});
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', 'p', ?)",
            {id, seq, at(day)});
    }
    // Ten working days, so that a session of the first one falls under Earlier.
    void tenDays() {
        const qint64 days = insert({.key = QStringLiteral("claude:days")});
        const QStringList dates{"2026-03-24", "2026-03-25", "2026-03-26", "2026-03-27", "2026-03-28",
                                "2026-03-29", "2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02"};
        // The numbers run from 100 to 109, one per date, so no two queries of this session share a
        // seq. The session has no project and so stays out of the alpha groups.
        for (int i = 0; i < dates.size(); ++i)
            exec("INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', "
                 "'p', ?)",
                 {days, 100 + i, at(dates[i])});
    }
};

// The box of what is drawn inside a rectangle of the window, in the grab's pixels.
QRect drawnIn(const QImage& grab, const QRect& area, qreal ratio) {
    // Position and size are both scaled: at ratio 2 an area at (10, 20) of 100×30 becomes (20, 40)
    // of 200×60. The box found in the copy is relative to it, so (4, 6) there is moved back to
    // (24, 46) in the grab. A null result means nothing stood out from white.
    const QRect pixels(area.topLeft() * ratio, area.size() * ratio);
    const QRect box = drawnBox(grab.copy(pixels), Qt::white, 40);
    return box.isNull() ? box : box.translated(pixels.topLeft());
}

} // namespace

TEST_F(SessionListScreenTest, HeadersWorktreeRowsTheEarlierRowAndTheArchivedChip) {
    tenDays();
    // Both projects carry the same /work/alpha/.git, but only alpha has it as its own git_dir. The
    // second one's git_dir lies below .git/worktrees, which makes it a worktree of alpha, and its
    // group is expected to nest there.
    const qint64 alpha = insertProject("/work/alpha", "alpha", QString(), QStringLiteral("/work/alpha/.git"));
    exec("UPDATE projects SET git_dir = '/work/alpha/.git', repo_root = '/work/alpha' WHERE id = ?", {alpha});
    const qint64 fix =
        insertProject("/work/alpha-fix", "alpha-fix", QString(), QStringLiteral("/work/alpha/.git"));
    exec(
        "UPDATE projects SET git_dir = '/work/alpha/.git/worktrees/alpha-fix', repo_root = '/work/alpha-fix' "
        "WHERE id = ?",
        {fix});
    prompted("claude:fresh", alpha, "2026-04-02");
    prompted("claude:stale", alpha, "2026-03-24");
    prompted("claude:fix", fix, "2026-04-01");

    auto model = make();
    // Uses the zone that at() writes in, so a prompt counts for the day named in the test. The
    // wait for settledTiers() below matters because the Earlier row depends on those tiers.
    model->list().setTierCalendar(Calendar(listScreenZone));
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->list().settledTiers().has_value(); }));
    // The filter is copied and changed in one field, then awaited in the browser, since setting it
    // on the model does not by itself show that the browser has taken it over.
    SessionFilter shown = model->filter();
    shown.showArchived = true;
    model->setFilter(shown);
    ASSERT_TRUE(runUntil([&] { return model->browser().filter().showArchived; }));

    QWidget window;
    window.setFixedSize(320, 480);
    paintWhite(window);
    // The window owns the view as its parent. It is declared after the model, so it is destroyed
    // first and the view does not outlive the model it was wired to.
    auto* view = new SessionListView(sidebarModel(*model), {}, &window);
    view->setGeometry(window.rect());
    window.show();
    view->refresh();
    const QImage grab = grabWindow(&window);
    ASSERT_FALSE(grab.isNull()) << "the window was never exposed";
    const QString kept = keepImages("SessionList", {{"grab", grab}});
    const qreal ratio = window.devicePixelRatioF();

    const SessionListModel& lines = view->listModel();
    // visualRect() answers in the viewport's coordinates, while the grab covers the whole window,
    // so the corner is mapped before drawnIn() can use it.
    const auto lineRect = [&](int row) {
        const QRect inList = view->list()->visualRect(lines.index(row));
        return QRect(view->list()->viewport()->mapTo(&window, inList.topLeft()), inList.size());
    };
    // Takes the topmost line of each kind. An index left at -1 means there is none, and the
    // asserts below stop the test before it is used as a row.
    int header = -1;
    int earlier = -1;
    for (int row = 0; row < lines.rowCount(); ++row) {
        const SessionListItem* line = lines.item(row);
        if (line->kind == SessionListItem::Kind::groupHeader && header < 0) header = row;
        if (line->kind == SessionListItem::Kind::earlier && earlier < 0) earlier = row;
    }
    const int fresh = lines.row(key("claude:fresh"));
    const int nested = lines.row(key("claude:fix"));
    ASSERT_GE(header, 0);
    ASSERT_GE(earlier, 0) << "the stale session folds under Earlier";
    ASSERT_GE(fresh, 0);
    ASSERT_GE(nested, 0);
    ASSERT_TRUE(lines.item(nested)->isNested) << "the worktree's group nests under its repository";

    // The header draws its title.
    EXPECT_FALSE(drawnIn(grab, lineRect(header), ratio).isNull()) << kept.toStdString();

    // A worktree's row starts 14 pixels further right than its repository's.
    const QRect freshBox = drawnIn(grab, lineRect(fresh), ratio);
    const QRect nestedBox = drawnIn(grab, lineRect(nested), ratio);
    ASSERT_FALSE(freshBox.isNull());
    ASSERT_FALSE(nestedBox.isNull());
    // Compares where the ink starts, not the lines' rectangles, so the indent must really be
    // painted. At ratio 2 an indent of 14 means 28 grab pixels, with one pixel left for rounding.
    EXPECT_NEAR(nestedBox.left() - freshBox.left(), SessionListView::nestedIndent * ratio, 1.0)
        << kept.toStdString();

    // The Earlier row lies below its group's current row, and is drawn there.
    const QRect earlierBox = drawnIn(grab, lineRect(earlier), ratio);
    EXPECT_FALSE(earlierBox.isNull()) << kept.toStdString();
    EXPECT_GE(earlierBox.top(), freshBox.bottom()) << kept.toStdString();

    // The Archived chip shows while archived sessions are shown, drawn in the header.
    QToolButton* chip = view->filterBar()->archivedChip();
    ASSERT_TRUE(chip->isVisible());
    const QRect chipArea(chip->mapTo(&window, QPoint(0, 0)), chip->size());
    EXPECT_FALSE(drawnIn(grab, chipArea, ratio).isNull()) << kept.toStdString();
    // Both rectangles are in window coordinates here, so no ratio applies. With the first header
    // at y 40, the chip's bottom may be 40 at most.
    EXPECT_LT(chipArea.bottom(), lineRect(header).top() + 1) << "the chip sits above the lines";
    model->browser().stop();
}

TEST_F(SessionListScreenTest, AFolderUnfoldsByItsDisclosureAndItsRowsShowTheirPrompt) {
    const qint64 alpha = insertProject("/work/alpha", "alpha");
    insert({.key = "claude:a",
            .firstQuery = QStringLiteral("make the build green again, then look at the flaky test"),
            .lastActivity = at("2026-04-02"),
            .projectID = alpha,
            .title = QStringLiteral("Work on the session list's rows and badges")});
    insert({.key = "claude:b",
            .firstQuery = QStringLiteral("why is the release script so slow"),
            .lastActivity = at("2026-04-01"),
            .projectID = alpha,
            .title = QStringLiteral("Work on the session list's rows and headers")});
    auto model = make();
    model->browser().start();
    // The single group stands for the loaded folder. Without this wait the view could be built
    // over an empty list.
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));

    QWidget window;
    window.setFixedSize(320, 360);
    paintWhite(window);
    auto* view = new SessionListView(
        sidebarModel(*model),
        {.isCollapsed = [&](const ProjectGroup& group) { return model->list().isCollapsed(group); }},
        &window);
    view->setGeometry(window.rect());
    window.show();
    view->refresh();
    const SessionListModel& lines = view->listModel();
    ASSERT_EQ(lines.rowCount(), 1) << "a folder where nothing runs starts folded";
    QListView* list = view->list();
    // Moves a rectangle from the viewport to the window and rounds it outwards, so a left edge at
    // 10.4 becomes 10 and ink on a fractional edge is still inside.
    const auto inWindow = [&](const QRectF& inViewport) {
        return QRectF(QPointF(list->viewport()->mapTo(&window, QPoint(0, 0))) + inViewport.topLeft(),
                      inViewport.size())
            .toAlignedRect();
    };
    const qreal ratio = window.devicePixelRatioF();
    const QImage folded = grabWindow(&window);
    ASSERT_FALSE(folded.isNull()) << "the window was never exposed";
    const QRect headerLine = list->visualRect(lines.index(0));
    // The delegate is asked for the header's layout, so the test looks and clicks where the
    // delegate places the disclosure and not at coordinates of its own.
    const SessionListDelegate::Header header =
        view->delegate().header(headerLine, *lines.item(0), list->font());
    const QString keptFolded = keepImages("SessionListFolded", {{"grab", folded}});
    EXPECT_FALSE(drawnIn(folded, inWindow(header.disclosure), ratio).isNull())
        << "the disclosure is drawn " << keptFolded.toStdString();
    ASSERT_TRUE(header.count);
    EXPECT_FALSE(drawnIn(folded, inWindow(header.count->rect), ratio).isNull()) << keptFolded.toStdString();

    // A real click on the disclosure unfolds the folder.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, header.disclosure.center().toPoint());
    // One header line becomes three: the header and the two sessions. The short wait that follows
    // gives the window time to paint them before the grab.
    ASSERT_TRUE(runUntil([&] { return lines.rowCount() == 3; }));
    QTest::qWait(50);
    const QImage unfolded = grabWindow(&window);
    const QString kept = keepImages("SessionListUnfolded", {{"grab", unfolded}});

    // The row's second line shows its prompt across the row, not just the agent's mark.
    const int row = lines.row(key("claude:a"));
    ASSERT_GT(row, 0);
    const QRect line = list->visualRect(lines.index(row));
    const QRect rowRect = SessionListDelegate::rowRect(line, *lines.item(row));
    const SessionRowView::Inputs inputs = view->delegate().inputs(*lines.item(row)->session);
    const SessionRowView::Content content =
        SessionRowView::content(inputs, Date::now(), Appearance::current());
    // Lays the row out from the same inputs, width and font as the list uses. The resulting
    // rectangles start at the row's own corner, hence the translation by rowRect.topLeft() before
    // they are looked up in the grab.
    const SessionRowView::Geometry shape =
        SessionRowView::geometry(inputs, content, rowRect.width(), list->font());
    ASSERT_TRUE(shape.detail);
    const QRectF detail = shape.detail->rect.translated(rowRect.topLeft());
    const QRect prompt = drawnIn(unfolded, inWindow(detail), ratio);
    ASSERT_FALSE(prompt.isNull()) << kept.toStdString();
    // The detail's width is logical and the prompt's is in pixels. For a detail 240 wide at ratio
    // 2, the ink must span more than 240 of its 480 pixels.
    EXPECT_GT(prompt.width(), detail.width() * ratio / 2)
        << "the prompt fills its line " << kept.toStdString();
    // The name is drawn on the first line, above the prompt, and the two do not meet.
    const QRect name = drawnIn(unfolded, inWindow(shape.name.rect.translated(rowRect.topLeft())), ratio);
    ASSERT_FALSE(name.isNull()) << kept.toStdString();
    EXPECT_LT(name.bottom(), prompt.top()) << kept.toStdString();
    model->browser().stop();
}

// The computer filter's symbol for every computer at once, as the window system shows it: a drawing of its
// own, not the dashed square of a symbol without one.
// Each copy under way turns the smallest spinner at the start of its line; a stopped copy turns none.
TEST_F(SessionListScreenTest, EachCopyUnderWayTurnsTheSmallestSpinnerAtTheStartOfItsLine) {
    auto model = make(WindowID::primary(), true);
    // Three states of a copy: one with 1200 of 3400 files done, one not settled yet, and one
    // stopped with a reason. Each gets a line, but only the first two should turn a spinner.
    machines.publish({{.id = "other", .name = "studio", .mirror = {.filesTotal = 3400, .filesDone = 1200}},
                      {.id = "attic", .name = "attic", .settled = false},
                      {.id = "loft", .name = "loft", .mirror = {.filesTotal = 10, .stopped = QStringLiteral("The disk is full.")}}});
    settle();
    QWidget window;
    window.resize(360, 140);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* lines = new CopyingLines(model->list(), &window);
    layout->addWidget(lines);
    layout->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(lines->lineWidgets().size(), 3);
    EXPECT_TRUE(spinnersTurn(&window, QStringLiteral("CopyingLines"), 2));
    const QList<QRect> boxes = spinnerBoxes(&window);
    QStringList turning;
    for (const QRect& box : boxes)
        for (const QWidget* line : lines->lineWidgets()) {
            const QRect row(line->mapTo(&window, QPoint(0, 0)), line->size());
            // A spinner belongs to the line that contains its centre. One outside the lines adds
            // no name, so the count of two below also proves that both spinners were placed on a
            // line.
            if (!row.contains(box.center())) continue;
            turning << line->accessibleName();
            EXPECT_EQ(box.left(), row.left() + 12) << line->accessibleName().toStdString();
            EXPECT_LE(std::abs(box.center().y() - row.center().y()), 1) << line->accessibleName().toStdString();
        }
    EXPECT_EQ(turning.size(), 2);
    EXPECT_FALSE(turning.join(u'|').contains(QStringLiteral("loft"))) << "the stopped copy turns none";
}

TEST(FilterBarScreen, EverywhereHasADrawingOfItsOwn) {
    QWidget window;
    auto* bar = new FilterBar(&window);
    bar->setInputs(SessionFilter{},
                   {MachineBadge{.machine = remoteMachine(), .name = QStringLiteral("Build box"),
                                 .icon = QStringLiteral("server.rack")}},
                   false);
    // The window has no layout, so the bar takes its own preferred size first and the window is
    // then made 8 larger each way to hold it.
    bar->adjustSize();
    window.resize(bar->size() + QSize(8, 8));
    window.show();
    QToolButton* button = bar->machineMenu();
    ASSERT_EQ(button->text(), "Everywhere");
    const qreal ratio = window.devicePixelRatioF();
    const auto buttonPixels = [&] {
        // Grabs anew on each call, so the same function serves before and after the icon is
        // replaced.
        return grabWindow(&window).copy(QRect(button->mapTo(&window, QPoint(0, 0)) * ratio, button->size() * ratio));
    };
    const QImage everywhere = buttonPixels();
    ASSERT_FALSE(everywhere.isNull());
    // A symbol name without a drawing gives the placeholder to compare with. If the Everywhere
    // icon were that placeholder too, the share of changed pixels would stay under one percent and
    // the wait would run out after two seconds.
    button->setIcon(SymbolIcons::icon(QStringLiteral("no.such.symbol"), button->palette().color(QPalette::WindowText), 12));
    QImage unknown;
    EXPECT_TRUE(runUntil([&] {
        unknown = buttonPixels();
        return changedShare(everywhere, unknown, 40) > 0.01;
    }, std::chrono::seconds(2)))
        << keepImages("FilterBarEverywhere", {{"everywhere", everywhere}, {"unknown", unknown}}).toStdString();
}
