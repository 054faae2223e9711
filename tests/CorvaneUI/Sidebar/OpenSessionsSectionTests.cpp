// The Open Sessions section: its rows' words and looks as tables, its header, drops, holds, menu and the
// minute tick of fading, on a real window model under the offscreen platform.
#include "../Window/AppModelSupport.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Sidebar/HoldsOpenSessions.h"
#include "CorvaneUI/Sidebar/OpenSessionMenu.h"
#include "CorvaneUI/Sidebar/OpenSessionsSection.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Workspace/SessionTab.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks the Open Sessions section from its rows' static rules up to the moving widgets. The first
// tests call those rules with tables of values; the others add sessions to the shared open list,
// build the section on a window model and compare its rows with the list. A change in the list
// reaches the rows through a queued refresh, so a test must let events run before reading them,
// while a drop goes the other way, from a row into the list. A pointer over the section holds the
// order, so tests of movement make sure that hold is gone first.
SessionSummary openRowSession(const QString& key, bool pinned = false, double activity = 0) {
    return summary(SummaryRow{.key = key,
                              .project = folder(QStringLiteral("/work/site")),
                              .activity = activity,
                              .pinned = pinned,
                              .name = QStringLiteral("Fix the build")});
}

// Puts the bytes under the dragged tab's type without looking at them, so a test can also hand
// over a payload that cannot be read. Drag events keep just a pointer to the data, so the caller
// must hold on to the result for as long as the events are used.
std::unique_ptr<QMimeData> tabData(const QByteArray& payload) {
    auto data = std::make_unique<QMimeData>();
    data->setData(DraggedTab::type(), payload);
    return data;
}

} // namespace

TEST(OpenSessionRowLook, OpacityHintsAndTheCloseSlot) {
    struct Fade {
        IdleFade fade;
        double plain;
        double contrast;
    };
    // The contrast column goes half the way from the plain value back to 1: 0.65 becomes 0.825,
    // 0.52 becomes 0.76 and 0.4 becomes 0.7. With the last argument set, the row is fully opaque
    // whatever its fade.
    for (const Fade& test : {Fade{IdleFade::none, 1, 1}, Fade{IdleFade::light, 0.65, 0.825},
                             Fade{IdleFade::medium, 0.52, 0.76}, Fade{IdleFade::deep, 0.4, 0.7}}) {
        SCOPED_TRACE(test.fade.rawValue());
        EXPECT_DOUBLE_EQ(OpenSessionRow::opacity(test.fade, false, false), test.plain);
        EXPECT_DOUBLE_EQ(OpenSessionRow::opacity(test.fade, true, false), test.contrast);
        EXPECT_DOUBLE_EQ(OpenSessionRow::opacity(test.fade, false, true), 1);
    }

    // The row's and the tab's hints are the Open Sessions items' own keys, as their menu shows them.
    MenuState state;
    // Ten sessions, one more than there are shortcuts, so the comparison also covers an item
    // without a key.
    for (int i = 0; i < 10; ++i)
        state.recentKeys.append(*SessionKey::fromRaw(QStringLiteral("claude:s%1").arg(i)));
    const CommandMenu menu = CorvaneCommands().sessionMenu(state);
    // The result points into menu, so the menu has to stay in a named variable while its items are
    // read.
    const CommandItem* items = findItem(menu.items, QStringLiteral("Open Sessions"));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->items.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QKeySequence key = items->items[i].key();
        // An item without a shortcut has an empty sequence, while the hints answer with no value
        // at all, so the one is turned into the other before comparing.
        const std::optional<QString> shown =
            key.isEmpty() ? std::nullopt : std::optional<QString>(key.toString(QKeySequence::NativeText));
        EXPECT_EQ(OpenSessionRow::hint(i), shown) << i;
        EXPECT_EQ(SessionTab::hint(i), shown) << i;
    }
    // The loop shows only that hints and menu agree, and they would still agree if both changed
    // together. This fixes one of them to a written value.
    EXPECT_EQ(OpenSessionRow::hint(0), QStringLiteral("Alt+1"));

    const SessionSummary plain = openRowSession("claude:a");
    const SessionSummary pinned = openRowSession("claude:p", true);
    // The fields are changed in a copy and a new summary is built from it, leaving pinned as it
    // was for the cases below.
    SessionSummary::Fields archivedFields = pinned.fields();
    archivedFields.isArchived = true;
    const SessionSummary pinnedArchived{archivedFields};
    struct Slot {
        const char* name;
        SessionSummary session;
        bool running;
        bool hovering;
        bool shows;
    };
    // The slot needs the pointer over the row, whether or not the session runs. A pinned session
    // that is idle still gets none, unless it is also archived, in which case the pin no longer
    // counts.
    for (const Slot& test :
         {Slot{"away", plain, true, false, false}, Slot{"hovered", plain, false, true, true},
          Slot{"pinned idle", pinned, false, true, false}, Slot{"pinned running", pinned, true, true, true},
          Slot{"pinned but archived", pinnedArchived, false, true, true}}) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(OpenSessionRow::showsCloseSlot(test.session, test.running, test.hovering), test.shows);
    }

    // The first flag wins when both are set, giving 2 rather than 1.5.
    EXPECT_EQ(OpenSessionRow::outlineWidth(true, true), 2);
    EXPECT_EQ(OpenSessionRow::outlineWidth(false, true), 1.5);
    EXPECT_EQ(OpenSessionRow::outlineWidth(false, false), 0);
    // The first argument tells whether the list is ordered by activity. By hand, an unpinned row
    // takes a drop; by activity, only a pinned one does, and a pinned row that is archived counts
    // as unpinned here too.
    EXPECT_TRUE(OpenSessionRow::takesDrop(false, plain));
    EXPECT_FALSE(OpenSessionRow::takesDrop(true, plain));
    EXPECT_TRUE(OpenSessionRow::takesDrop(true, pinned));
    EXPECT_FALSE(OpenSessionRow::takesDrop(true, pinnedArchived));
}

TEST(OpenSessionRowLook, TheSpokenLabelAndTheAttentionMark) {
    const MachineBadge studio{.machine = MachineID::fromIdentity("studio"), .name = "studio"};
    const ReportedActivity answered{.state = SessionState::waitingForInput()};
    const ReportedActivity permission{.state = SessionState::running(),
                                      .attention = AttentionReason::permissionRequested()};
    struct Case {
        const char* name;
        SessionSummary session;
        OpenSessionState state;
        int index;
        QString label;
    };
    // The label runs from folder, name and agent through pin, computer, activity and window to the
    // shortcut, leaving out what does not apply. The agent comes from the key's prefix: "claude:"
    // gives Claude Code and "codex:" gives Codex. Index 0 ends in Alt+1 and index 3 in Alt+4,
    // while 9 and 12 lie past the last shortcut and add nothing.
    const Case cases[] = {
        {"idle, first row", openRowSession("claude:a"), {}, 0, "site, Fix the build, Claude Code, Alt+1"},
        {"tenth row has no command", openRowSession("codex:a"), {}, 9, "site, Fix the build, Codex"},
        {"unknown here",
         openRowSession("claude:a", true),
         {.isUnknown = true},
         3,
         "site, Fix the build, Claude Code, Pinned, Whether this session is running is unknown until its "
         "computer "
         "answers., Alt+4"},
        {"unknown there",
         openRowSession("claude:a"),
         {.isUnknown = true, .machine = studio},
         12,
         "site, Fix the build, Claude Code, on studio, Whether this session is running is unknown until "
         "studio "
         "answers."},
        {"running without a report",
         openRowSession("claude:a"),
         {.isRunning = true, .isElsewhere = true},
         12,
         "site, Fix the build, Claude Code, Running, In another window"},
        {"an unread answer",
         openRowSession("claude:a"),
         {.isRunning = true, .activity = answered, .hasUnreadTurn = true},
         12,
         "site, Fix the build, Claude Code, " + SessionWording::label(answered) + ", unread"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(OpenSessionRow::spokenLabel(test.session, test.state, test.index), test.label);
    }
    // Waiting for input after an answer is no cause for a mark; a reported reason for attention
    // is.
    EXPECT_FALSE(OpenSessionRow::attentionMark({.isRunning = true, .activity = answered}));
    const auto mark = OpenSessionRow::attentionMark({.isRunning = true, .activity = permission});
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->symbol, "exclamationmark.circle.fill");
    EXPECT_EQ(mark->toolTip, "Needs permission");
    EXPECT_FALSE(mark->isRed);
}

namespace {

class OpenSessionsSectionTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        // The settings live in a file in this test's temporary folder, so tests neither see nor
        // change each other's.
        defaults = std::make_unique<UserDefaults>(QDir(folderForDefaults.path()).filePath("defaults.json"));
        settings = std::make_unique<AppSettings>(*defaults, QStringLiteral("/home/p"));
    }
    void TearDown() override {
        // The base fixture is taken down while the settings still exist, and only then are they
        // released.
        WindowModelTest::TearDown();
        settings.reset();
    }
    std::unique_ptr<AppModel> window() {
        // The model gets a plain pointer and the fixture stays the owner. Each test keeps its
        // model in a local variable, so the model is gone before TearDown() releases the settings.
        return makeAdjusted([&](AppModel::Services& s) { s.settings = settings.get(); });
    }
    // Whether a row is on its way to a new place.
    static bool sliding(const OpenSessionRow& row) {
        // A row that has not been moved may have no slide at all, and one whose slide exists but
        // no longer runs counts as standing still.
        const QPropertyAnimation* slide = OpenSessionsSection::slideOf(row);
        return slide && slide->state() == QAbstractAnimation::Running;
    }
    static bool anySliding(const OpenSessionsSection& section) {
        const QList<OpenSessionRow*> rows = section.rows();
        return std::any_of(rows.cbegin(), rows.cend(),
                           [](const OpenSessionRow* row) { return sliding(*row); });
    }
    // Each row stands below the one before it, none over another, the divider between the pinned rows and the
    // rest; empty when so, else what is wrong.
    static QString misplaced(const OpenSessionsSection& section) {
        const QList<OpenSessionRow*> rows = section.rows();
        // The pinned rows are counted from what the rows themselves show. With none or all of them
        // pinned there is no divider, and every gap is then the plain spacing.
        const std::optional<int> divider = OpenSessionsSection::dividerBefore(
            int(rows.size()), int(std::count_if(rows.cbegin(), rows.cend(),
                                                [](auto* row) { return row->inputs().session.isPinned(); })));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QRect here = rows[i]->geometry();
            if (i == 0) {
                if (here.top() != 0) return QStringLiteral("the first row stands at %1").arg(here.top());
                continue;
            }
            const QRect above = rows[i - 1]->geometry();
            int gap = OpenSessionsSection::rowSpacing;
            if (divider && i == *divider) {
                const QRect line = section.divider()->geometry();
                // The line must lie strictly between the rows; sharing even one pixel row with
                // either of them counts as wrong.
                if (line.top() <= above.bottom() || line.bottom() >= here.top())
                    return QStringLiteral("the divider at %1 is not between the rows").arg(line.top());
                gap += 7;
            }
            // QRect::bottom() is the last pixel row inside the rectangle, so the next free one is
            // bottom() + 1. A row 30 high at 0 ends at 29, and the next must stand at 30 plus the
            // spacing, with 7 more where the divider comes between.
            if (here.top() != above.bottom() + 1 + gap)
                return QStringLiteral("row %1 stands at %2, the one above ends at %3")
                    .arg(i)
                    .arg(here.top())
                    .arg(above.bottom());
        }
        return {};
    }

    // Reads the order the rows show, which can lag behind the open list until the queued refresh
    // has run. Tests of the list itself use keysOf() instead.
    static QStringList rowKeys(const OpenSessionsSection& section) {
        QStringList keys;
        for (const OpenSessionRow* row : section.rows())
            keys.append(row->inputs().session.key().rawValue());
        return keys;
    }

    // Members are destroyed in reverse order, and here each is built on the one above it: the
    // settings go first, then the defaults, then the folder with their file. Keep this order.
    QTemporaryDir folderForDefaults;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
};

} // namespace

TEST_F(OpenSessionsSectionTest, TheHeaderTheDividerAndTheRowsFollowTheOpenList) {
    auto model = window();
    open.add(openRowSession("claude:pinned", true));
    open.add(openRowSession("claude:one"));
    // Both sessions are already open, so the section has its rows as soon as it is built. The one
    // added later needs settle() before its row exists.
    OpenSessionsSection section(sidebarModel(*model), {});
    section.resize(320, 300);
    section.show();
    EXPECT_EQ(rowKeys(section), (QStringList{"claude:pinned", "claude:one"}));
    EXPECT_TRUE(section.sortButton()->isHidden()) << "one unpinned session has nothing to sort";
    EXPECT_FALSE(section.divider()->isHidden());
    EXPECT_LT(section.divider()->y(), section.row(key("claude:one"))->y());
    EXPECT_GT(section.divider()->y(), section.row(key("claude:pinned"))->y());
    EXPECT_EQ(section.title()->accessibleName(), "Open sessions, 2");

    open.add(openRowSession("claude:two"));
    settle();
    // There are now two unpinned sessions, the fewest that can be sorted; the pinned one does not
    // count.
    EXPECT_FALSE(section.sortButton()->isHidden());
    EXPECT_EQ(section.rows().size(), 3);

    // The arguments are the number of rows and how many of them are pinned. The divider needs both
    // kinds, so 2 of 2 and 0 of 2 give none.
    EXPECT_EQ(OpenSessionsSection::dividerBefore(2, 2), std::nullopt) << "every session pinned";
    EXPECT_EQ(OpenSessionsSection::dividerBefore(2, 0), std::nullopt);
    EXPECT_FALSE(OpenSessionsSection::showsSortButton(2, 2));

    // The hint stands in the trailing place until the pointer is over the row; then the empty slot does.
    OpenSessionRow* row = section.row(key("claude:one"));
    EXPECT_FALSE(row->hintLabel()->isHidden());
    EXPECT_FALSE(row->closeSlot());
    // No real pointer moves in the test, so its arrival is sent by hand. The close slot does not
    // exist until then, which is why it was null above.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    ASSERT_TRUE(row->closeSlot());
    EXPECT_TRUE(row->hintLabel()->isHidden());
    OpenSessionRow* pinnedRow = section.row(key("claude:pinned"));
    QCoreApplication::sendEvent(pinnedRow, &enter);
    EXPECT_FALSE(pinnedRow->closeSlot()) << "a pinned session that does not run offers no close";
    EXPECT_FALSE(pinnedRow->hintLabel()->isHidden());
}

TEST_F(OpenSessionsSectionTest, DropsMoveOnlyWhereTheListAllows) {
    auto model = window();
    for (const SessionSummary& each : {openRowSession("claude:p1", true), openRowSession("claude:p2", true),
                                       openRowSession("claude:a"), openRowSession("claude:b")})
        open.add(each);
    OpenSessionsSection section(sidebarModel(*model), {});
    const auto order = [&] { return keysOf(open.sessions()); };
    const QStringList start = order();
    ASSERT_EQ(start, (QStringList{"claude:p1", "claude:p2", "claude:a", "claude:b"}));

    const auto dropOn = [&](const QString& onto, const QByteArray& payload) {
        // Calls the row's drop directly, without Qt's events. The data is a temporary that lives
        // until the call has returned.
        return section.row(key(onto))->drop(*tabData(payload));
    };
    // False means that the payload could not be used: the first is not JSON, and the second is
    // JSON that lacks "key". True means only that the row took the drop, so the order is compared
    // separately.
    EXPECT_FALSE(dropOn("claude:a", "not json"));
    EXPECT_FALSE(dropOn("claude:a", R"({"keys": "claude:b"})"));
    EXPECT_EQ(order(), start);
    EXPECT_TRUE(dropOn("claude:a", R"({"key": "claude:a"})")) << "taken, but nothing moves";
    EXPECT_TRUE(dropOn("claude:a", R"({"key": "claude:p1"})")) << "across the pinned boundary";
    EXPECT_TRUE(dropOn("claude:a", R"({"key": "claude:unopened"})"));
    EXPECT_EQ(order(), start);

    // The dropped tab takes the place of the row it lands on, and that row moves down: b on a
    // turns a, b into b, a.
    EXPECT_TRUE(dropOn("claude:a", R"({"key": "claude:b"})"));
    EXPECT_EQ(order(), (QStringList{"claude:p1", "claude:p2", "claude:b", "claude:a"}));

    // Ordered by activity, only pinned rows take drops.
    open.setOrdersByActivity(true, false);
    // The row under the drop decides. This is the same kind of move that worked a moment ago, now
    // refused because its target is unpinned.
    EXPECT_FALSE(dropOn("claude:b", R"({"key": "claude:a"})"));
    EXPECT_TRUE(dropOn("claude:p1", R"({"key": "claude:p2"})"));
    EXPECT_EQ(order(), (QStringList{"claude:p2", "claude:p1", "claude:b", "claude:a"}));
    passSaveDelay();
}

TEST_F(OpenSessionsSectionTest, ThePointerHoldsTheOrderUntilItLeaves) {
    auto model = window();
    open.add(openRowSession("claude:a", false, 10));
    open.add(openRowSession("claude:b", false, 20));
    open.setOrdersByActivity(true, false);
    // Read from the list after the ordering is switched on, so the test need not assume which
    // session comes first. The last one is the one to move, since that is sure to change the
    // order.
    const QStringList start = keysOf(open.sessions());
    OpenSessionsSection section(sidebarModel(*model), {});
    section.resize(320, 200);
    section.show();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&section, &enter);
    EXPECT_TRUE(section.holds().isHolding());
    EXPECT_TRUE(open.isHeld());
    // The move is not lost while the order is held. It waits, and shows as soon as the pointer
    // leaves.
    open.moveToTop(sessionKey(start.last()));
    EXPECT_EQ(keysOf(open.sessions()), start) << "held under the pointer";

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&section, &leave);
    EXPECT_FALSE(open.isHeld());
    EXPECT_EQ(keysOf(open.sessions()).first(), start.last());

    QCoreApplication::sendEvent(&section, &enter);
    // No leave event is sent this time. The section has to release the hold itself when it is
    // hidden, or the order would stay frozen with nothing left to free it.
    section.hide();
    EXPECT_FALSE(open.isHeld()) << "a hidden section lets go";
}

TEST_F(OpenSessionsSectionTest, TheMenuForOneAndForSeveralTargets) {
    auto model = window();
    for (const SessionSummary& each :
         {openRowSession("claude:p1", true), openRowSession("claude:p2", true), openRowSession("claude:a")})
        open.add(each);
    using Action = OpenSessionMenu::Action;
    // Turns a menu into plain words: "-" for a divider, "[session]" for the whole block of session
    // actions, and " (off)" after an item that is shown but disabled.
    const auto actions = [](const QList<OpenSessionMenu::Item>& items) {
        QStringList titles;
        for (const OpenSessionMenu::Item& item : items)
            titles.append(item.action == Action::divider ? QStringLiteral("-")
                          : item.action == Action::sessionActions
                              ? QStringLiteral("[session]")
                              : item.title + (item.enabled ? "" : " (off)"));
        return titles;
    };

    // One target: a pinned tab has no close item; the others may close.
    EXPECT_EQ(actions(OpenSessionMenu::items(sidebarModel(*model), openRowSession("claude:p1", true), false)),
              (QStringList{"Close Other Tabs", "New Terminal (off)", "-", "[session]"}));
    // The other two tabs are pinned, so there is nothing for Close Other Tabs to close and it is
    // off. For p1 above it is on, because claude:a can close.
    EXPECT_EQ(actions(OpenSessionMenu::items(sidebarModel(*model), openRowSession("claude:a"), false)),
              (QStringList{"Close Tab", "Close Other Tabs (off)", "New Terminal (off)", "-", "[session]"}));

    // One pinned of two selected: pin counts the unpinned one, and one may close.
    model->tabs().clickTab(openRowSession("claude:p1", true), TabsView::TabClick::open);
    // Toggling adds claude:a to the selection that the first click began, and the last argument of
    // items() asks for the menu of that selection. Only claude:a is unpinned, so both the pin
    // count and the closing item stand for one session.
    model->tabs().clickTab(openRowSession("claude:a"), TabsView::TabClick::toggle);
    EXPECT_EQ(actions(OpenSessionMenu::items(sidebarModel(*model), openRowSession("claude:a"), true)),
              (QStringList{"Open 2 Sessions in Grid (off)", "-", "Pin 1 Session", "Close Tab"}));

    // Both pinned: unpin both, and nothing may close.
    model->tabs().clickTab(openRowSession("claude:a"), TabsView::TabClick::toggle);
    model->tabs().clickTab(openRowSession("claude:p2", true), TabsView::TabClick::toggle);
    EXPECT_EQ(actions(OpenSessionMenu::items(sidebarModel(*model), openRowSession("claude:p2", true), true)),
              (QStringList{"Open 2 Sessions in Grid (off)", "-", "Unpin 2 Sessions"}));
    passSaveDelay();
}

TEST_F(OpenSessionsSectionTest, AMinuteTickChangesAFade) {
    settings->setFadesIdleOpenSessions(true);
    clock->setNow(Date(100000));
    auto model = window();
    // The session was last active 3,500 seconds before now. Two minutes later its age is 3,620
    // seconds, and the light fade begins somewhere between the two.
    open.add(openRowSession("claude:a", false, 100000 - 3500));
    OpenSessionsSection section(sidebarModel(*model), {});
    EXPECT_EQ(section.row(key("claude:a"))->inputs().state.fade, IdleFade::none);
    clock->advance(std::chrono::minutes(2));
    // A refresh works with the date taken at the last tick, so the passing of time alone does not
    // change a fade. Only tick() brings the new date in.
    section.refresh();
    EXPECT_EQ(section.row(key("claude:a"))->inputs().state.fade, IdleFade::none)
        << "the row date is the tick's";
    section.tick();
    EXPECT_EQ(section.row(key("claude:a"))->inputs().state.fade, IdleFade::light);
}

// Real drag events: only a dragged tab the row takes lights it and is accepted; a refused payload is not.
TEST_F(OpenSessionsSectionTest, DragEventsLightTheRowAndAcceptOnlyATabItTakes) {
    auto model = window();
    for (const SessionSummary& each :
         {openRowSession("claude:p1", true), openRowSession("claude:a"), openRowSession("claude:b")})
        open.add(each);
    OpenSessionsSection section(sidebarModel(*model), {});
    OpenSessionRow* row = section.row(key("claude:a"));
    // The events below keep a pointer to this data, so it must live until the last of them has
    // been sent.
    auto tab = tabData(R"({"key": "claude:b"})");
    QMimeData plain;
    plain.setText(QStringLiteral("text"));

    QDragEnterEvent other(QPoint(2, 2), Qt::MoveAction, &plain, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_FALSE(row->isDropTarget());

    QDragEnterEvent entering(QPoint(2, 2), Qt::MoveAction, tab.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &entering);
    EXPECT_TRUE(entering.isAccepted());
    EXPECT_TRUE(row->isDropTarget());
    QDragLeaveEvent leaving;
    QCoreApplication::sendEvent(row, &leaving);
    EXPECT_FALSE(row->isDropTarget());

    // The leave event put the light out, so the tab enters once more. Without a lit row, the check
    // that a drop puts it out would prove nothing.
    QCoreApplication::sendEvent(row, &entering);
    QDropEvent dropping(QPointF(2, 2), Qt::MoveAction, tab.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &dropping);
    EXPECT_TRUE(dropping.isAccepted());
    EXPECT_FALSE(row->isDropTarget());
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:p1", "claude:b", "claude:a"}));

    auto junk = tabData("not json");
    QDropEvent refused(QPointF(2, 2), Qt::MoveAction, junk.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &refused);
    EXPECT_FALSE(refused.isAccepted());

    open.setOrdersByActivity(true, false);
    // The same tab that this row accepted before. What has changed is the ordering, so the refusal
    // must already come on entering, and the row must stay unlit.
    QDragEnterEvent unpinned(QPoint(2, 2), Qt::MoveAction, tab.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section.row(key("claude:a")), &unpinned);
    EXPECT_FALSE(unpinned.isAccepted());
    EXPECT_FALSE(section.row(key("claude:a"))->isDropTarget());
    passSaveDelay();
}

// A move slides each moved row once, from wherever it is: a later move takes the slide over, a change that
// moves nothing (a session pinned) puts the rows in their places, and a row that goes mid-way takes its slide
// with it. At the end every row stands in its place and nothing complained of an animation without a target.
TEST_F(OpenSessionsSectionTest, MovesSlideEachRowOnceAndEveryLayoutEndsInPlace) {
    auto model = window();
    for (const QString& name : {"claude:a", "claude:b", "claude:c", "claude:d"})
        open.add(openRowSession(name));
    open.setOrdersByActivity(true, false);
    OpenSessionsSection section(sidebarModel(*model), {});
    section.resize(320, 300);
    section.show();
    settle();
    // No pointer over it holds the order.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&section, &leave);
    ASSERT_FALSE(open.isHeld());
    ASSERT_TRUE(misplaced(section).isEmpty()) << misplaced(section).toStdString();
    // Capturing starts after the section is laid out, so what it collects comes from the moves
    // below.
    LogCapture log;

    // The section's refresh is queued: one turn takes it, and the slides have only begun.
    const auto turn = [] { QCoreApplication::processEvents(); };
    open.moveToTop(key("claude:d"));
    turn();
    EXPECT_NE(OpenSessionsSection::slideOf(*section.row(key("claude:d"))), nullptr);
    // Lets the slides get part of the way, so that the next change meets rows that are still
    // moving. The same wait stands before each of the later changes.
    QTest::qWait(60);
    // Pinned mid-way: no move to show, but every row has a new place.
    open.add(openRowSession("claude:c", true));
    turn();
    EXPECT_EQ(rowKeys(section), (QStringList{"claude:c", "claude:d", "claude:a", "claude:b"}));
    QTest::qWait(60);
    // The top for an unpinned session is the first place below the pinned ones, so b ends up under
    // c.
    open.moveToTop(key("claude:b"));
    turn();
    EXPECT_NE(OpenSessionsSection::slideOf(*section.row(key("claude:b"))), nullptr);
    QTest::qWait(60);
    // Its row may still be sliding when it goes. The slide is a child of the row, so both are
    // destroyed together and no animation is left without a target.
    open.remove({key("claude:d")}, false);
    turn();
    // More than one animation under a row would mean that a later move had started its own beside
    // the old one, and the two would pull the row to different places.
    for (const OpenSessionRow* row : section.rows())
        EXPECT_LE(row->findChildren<QPropertyAnimation*>().size(), 1);

    // Waits for the slides to end, for two seconds at most, instead of counting on their length.
    // Positions are compared only after that, since a moving row is rightly out of place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !anySliding(section); }, 2000));
    EXPECT_EQ(rowKeys(section), (QStringList{"claude:c", "claude:b", "claude:a"}));
    EXPECT_TRUE(misplaced(section).isEmpty()) << misplaced(section).toStdString();
    for (const QString& line : log.take())
        EXPECT_FALSE(line.contains(u"animation")) << line.toStdString();
    passSaveDelay();
}

// The order restored at a start, and a move while the section is out of sight, show no slide: the rows are
// in their places at once.
TEST_F(OpenSessionsSectionTest, ARestoredOrderAndAMoveOutOfSightSlideNothing) {
    auto model = window();
    for (const QString& name : {"claude:a", "claude:b", "claude:c"})
        open.add(openRowSession(name));
    OpenSessionsSection section(sidebarModel(*model), {});
    section.resize(320, 300);
    section.show();
    settle();

    // The rows really do change places here, from a, b, c to c, a, b, so the missing slide is not
    // for want of a move.
    open.restoreOrder({key("claude:c"), key("claude:a"), key("claude:b")});
    settle();
    EXPECT_EQ(rowKeys(section), (QStringList{"claude:c", "claude:a", "claude:b"}));
    EXPECT_FALSE(anySliding(section));
    EXPECT_TRUE(misplaced(section).isEmpty()) << misplaced(section).toStdString();

    open.setOrdersByActivity(true, false);
    section.hide();
    // Hiding must have released any hold. With one in place the move below would wait, and the
    // order expected at the end would never come.
    ASSERT_FALSE(open.isHeld());
    open.moveToTop(key("claude:b"));
    settle();
    EXPECT_FALSE(anySliding(section));
    section.show();
    // Read straight after show(), with no events run in between: the rows must already be in order
    // and in place when the section comes back into sight.
    EXPECT_EQ(rowKeys(section), (QStringList{"claude:b", "claude:c", "claude:a"}));
    EXPECT_TRUE(misplaced(section).isEmpty()) << misplaced(section).toStdString();
    passSaveDelay();
}
