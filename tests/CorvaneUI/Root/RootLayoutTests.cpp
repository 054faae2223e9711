// The window's panes, toolbar, title and notices as tables, and their widgets under the offscreen platform.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Root/FailureBanner.h"
#include "CorvaneUI/Root/NoticeBar.h"
#include "CorvaneUI/Root/NoticeColumn.h"
#include "CorvaneUI/Root/RootToolbar.h"
#include "CorvaneUI/Root/SidebarResizer.h"
#include "CorvaneUI/Root/WindowPanes.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/SessionRows/FormatNoticeBanner.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Stands for a window whose width is not known yet. Subtracting the workspace's share from
// infinity still leaves room for any sidebar, so the stored width shows in full.
constexpr double rootUnmeasured = std::numeric_limits<double>::infinity();

// Sends a press, moves and a release to the handle at window x positions.
void rootDrag(QWidget& handle, double from, const QList<double>& to) {
    const auto send = [&](QEvent::Type type, double x, Qt::MouseButtons buttons) {
        // The local position stays in the middle of the handle and only the window and global
        // positions carry x. A handle that measured its drag in local coordinates would see no
        // movement at all.
        const QPointF local(handle.width() / 2.0, 5);
        // As in Qt's own events, a move names no button of its own but lists the left one as held,
        // while a release names the left button and lists none.
        QMouseEvent event(type, local, QPointF(x, 5), QPointF(x, 5),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // Delivered straight to the handle before this returns, so callers can check the width
        // right after the drag.
        QCoreApplication::sendEvent(&handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (double x : to)
        send(QEvent::MouseMove, x, Qt::LeftButton);
    // Without any moves the release lands where the press was, which makes a plain click.
    send(QEvent::MouseButtonRelease, to.isEmpty() ? from : to.last(), Qt::NoButton);
}

FormatNotice rootFormat(const QString& problem, FormatNotice::Source source) {
    return FormatNotice{.source = source, .problem = problem};
}

} // namespace

// The workspace keeps 480 and the sidebar gets what is left, between 220 and its stored 320. At
// 750 that is 750 - 480 = 270; at 500 only 20 would be left, so the least width of 220 holds.
TEST_F(WindowModelTest, TheSidebarGivesWayToTheWorkspaceDownToItsLeastWidth) {
    auto model = make();
    ASSERT_EQ(model->layout().sidebarWidth(), 320);
    // The sum of both least widths, 220 + 480. With the sidebar hidden only the 480 remains, as
    // checked at the end.
    ASSERT_EQ(model->layout().minimumWindowWidth(), 700);
    const QList<std::pair<double, double>> table = {
        {rootUnmeasured, 320}, {1400, 320}, {800, 320}, {750, 270}, {700, 220}, {500, 220}};
    for (const auto& [panes, shown] : table)
        EXPECT_EQ(WindowPanes::shownSidebarWidth(model->layout(), panes), shown) << panes;

    model->layout().setSidebarVisible(false);
    EXPECT_EQ(WindowPanes::shownSidebarWidth(model->layout(), 1400), 0);
    EXPECT_EQ(model->layout().minimumWindowWidth(), 480);
}

TEST_F(WindowModelTest, ADragIsMeasuredFromItsStartAndKeptWithinTheLimits) {
    auto model = make();
    // Steps of one drag add to the width at its start, not to the previous step.
    SidebarResizer::Drag drag;
    // The first step fixes the start at 300, so the second gives 300 + 80 = 380 and ignores the
    // 999 passed with it. After end() the next step takes a new start: 250 - 10 = 240.
    EXPECT_EQ(drag.change(50, 300), 350);
    EXPECT_EQ(drag.change(80, 999), 380);
    drag.end();
    EXPECT_EQ(drag.change(-10, 250), 240);

    // Bare widgets take the places of the sidebar and the workspace, since only the widths count
    // here.
    WindowPanes panes(workspaceModel(*model), new QWidget, new QWidget, {});
    panes.resize(1000, 600);
    panes.show();
    // The upper limit of a drag depends on this measured width, so the panes must be shown and
    // laid out before the handle is used.
    ASSERT_EQ(panes.measuredWidth(), 1000);
    SidebarResizer* handle = panes.handle();
    ASSERT_NE(handle, nullptr);
    // Far right: no more than the window leaves (1000 - 480) nor 720.
    rootDrag(*handle, 320, {321, 600, 3000});
    EXPECT_EQ(model->layout().sidebarWidth(), 520);
    // Now the window would leave 1600 - 480 = 1120, so the fixed limit of 720 is the one that
    // holds.
    panes.resize(1600, 600);
    rootDrag(*panes.handle(), 520, {3000});
    EXPECT_EQ(model->layout().sidebarWidth(), 720);
    // The lower end does not depend on the window: however far left the drag goes, the sidebar
    // stops at 220.
    rootDrag(*panes.handle(), 720, {-3000});
    EXPECT_EQ(model->layout().sidebarWidth(), 220);
    // A wobble under one point is no drag.
    rootDrag(*panes.handle(), 220, {220.5});
    EXPECT_EQ(model->layout().sidebarWidth(), 220);
}

// Stored and shown width are two things. In a window of 700 only 700 - 480 = 220 can show, yet the
// default of 320 is what gets stored, ready for when the window grows.
TEST_F(WindowModelTest, ADoubleClickStoresTheDefaultWidthEvenWhereItCannotShow) {
    auto model = make();
    model->layout().setSidebarWidth(500);
    WindowPanes panes(workspaceModel(*model), new QWidget, new QWidget, {});
    panes.resize(700, 600);
    panes.show();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The double click is sent alone, without the press and release that come before it from a
    // real mouse.
    QCoreApplication::sendEvent(panes.handle(), &click);
    EXPECT_EQ(model->layout().sidebarWidth(), 320);
    EXPECT_EQ(panes.sidebarColumn()->maximumWidth(), 220);
}

TEST_F(WindowModelTest, TheSidebarColumnFollowsTheModelAndHidesWithoutAHandle) {
    auto model = make();
    WindowPanes panes(workspaceModel(*model), new QWidget, new QWidget, {});
    // Before the first measurement the stored width shows.
    EXPECT_EQ(panes.sidebarColumn()->maximumWidth(), 320);
    // The least window width is already set before the panes are shown, so the window cannot open
    // too narrow for both columns.
    EXPECT_EQ(panes.minimumWidth(), 700);
    panes.resize(750, 500);
    panes.show();
    // Showing the panes measures them, and the column narrows to 750 - 480 = 270 without the
    // stored 320 being touched.
    EXPECT_EQ(panes.sidebarColumn()->maximumWidth(), 270);

    model->layout().setSidebarVisible(false);
    EXPECT_EQ(panes.sidebarColumn()->maximumWidth(), 0);
    EXPECT_TRUE(panes.sidebarColumn()->isHidden());
    // The handle exists only while the sidebar shows. Code that keeps the pointer across a change
    // of visibility must ask for it again.
    EXPECT_EQ(panes.handle(), nullptr);
    EXPECT_EQ(panes.minimumWidth(), 480);
    model->layout().setSidebarVisible(true);
    EXPECT_NE(panes.handle(), nullptr);
    EXPECT_EQ(panes.handle()->cursor().shape(), Qt::SplitHCursor);
}

// items() works out the whole toolbar from a snapshot without any widget, so the looks can be
// checked as plain values.
TEST(RootToolbarItems, FollowTheSnapshotAsTheTableSays) {
    using Item = RootToolbar::Item;
    const auto enabled = [](const MenuState& state) {
        QList<bool> made;
        for (const RootToolbar::Look& look : RootToolbar::items(state))
            made.append(look.enabled);
        return made;
    };
    const MenuState empty;
    const QList<RootToolbar::Look> looks = RootToolbar::items(empty);
    ASSERT_EQ(looks.size(), 6);
    // The order is part of the contract: the first three items lead, the last three trail, and the
    // checks further down pick the overview button by its index 3.
    const QList<std::tuple<Item, bool, QString, QString, QString>> expected = {
        {Item::sessionList, true, "sidebar.leading", "Show or hide the session list (Ctrl+Shift+Alt+B)",
         "Toggle the session list"},
        {Item::filePanel, true, "folder", "Show or hide the file panel (Ctrl+Shift+B)",
         "Toggle the file panel"},
        {Item::terminal, true, "apple.terminal",
         "Show or hide a terminal in this session's folder (Ctrl+Shift+Alt+T)", "Toggle the terminal"},
        {Item::overview, false, "square.grid.2x2", "Show all sessions (Ctrl+Shift+\\)", "Show all sessions"},
        {Item::newSession, false, "plus", "New session (Ctrl+Shift+N)", "New session"},
        {Item::switcher, false, "magnifyingglass", "Session switcher (Ctrl+Shift+K)", "Session switcher"},
    };
    for (qsizetype i = 0; i < 6; ++i) {
        // The help text names the keys and the label does not, so the two are compared separately.
        const auto& [item, leading, symbol, help, label] = expected[i];
        EXPECT_EQ(looks[i].item, item);
        EXPECT_EQ(looks[i].leading, leading);
        EXPECT_EQ(looks[i].symbol, symbol);
        EXPECT_EQ(looks[i].help, help);
        EXPECT_EQ(looks[i].label, label);
    }
    // Nothing in front, no runner, no tabs: only the list and switcher buttons work.
    EXPECT_EQ(enabled(empty), (QList<bool>{true, false, false, false, false, true}));

    // All four fields are set together, so this case shows that every button can be enabled but
    // not which field enables which.
    MenuState busy;
    busy.openSession = summary(QStringLiteral("claude:a"));
    busy.hasRunner = true;
    busy.shells.canToggle = true;
    busy.recentKeys = {sessionKey(QStringLiteral("claude:a"))};
    EXPECT_EQ(enabled(busy), (QList<bool>{true, true, true, true, true, true}));

    // Shown and asked for: back to the session, enabled by whether it can go back.
    MenuState asked;
    // Recent sessions are present as well, yet the button stays disabled: once the overview was
    // asked for, canLeave alone decides.
    asked.overview = {.showing = true, .asked = true, .canLeave = false};
    asked.recentKeys = busy.recentKeys;
    const RootToolbar::Look back = RootToolbar::items(asked)[3];
    EXPECT_EQ(back.symbol, "square.grid.2x2.fill");
    EXPECT_EQ(back.help, "Back to the session (Ctrl+Shift+\\)");
    EXPECT_EQ(back.label, "Back to the session");
    EXPECT_FALSE(back.enabled);
    // Shown without being asked for: the filled symbol, but it offers to show all sessions.
    MenuState unasked;
    // The filled symbol follows showing, while the words and the enabled state follow asked. Here
    // the recent session is enough to enable the button although canLeave is not set.
    unasked.overview = {.showing = true, .asked = false};
    unasked.recentKeys = busy.recentKeys;
    const RootToolbar::Look all = RootToolbar::items(unasked)[3];
    EXPECT_EQ(all.symbol, "square.grid.2x2.fill");
    EXPECT_EQ(all.label, "Show all sessions");
    EXPECT_TRUE(all.enabled);
}

// Covers the step from looks to real actions: texts, enabled states and order on the bar, and that
// triggering an action changes the model.
TEST_F(WindowModelTest, TheToolbarDrawsItsItemsAndActsOnTheModel) {
    auto model = make();
    RootToolbar toolbar(MenuParts::of(*model));
    toolbar.show();
    QAction* list = toolbar.action(RootToolbar::Item::sessionList);
    EXPECT_EQ(list->toolTip(), "Show or hide the session list (Ctrl+Shift+Alt+B)");
    EXPECT_EQ(toolbar.widgetForAction(list)->accessibleName(), "Toggle the session list");
    EXPECT_FALSE(toolbar.action(RootToolbar::Item::newSession)->isEnabled());
    EXPECT_FALSE(toolbar.action(RootToolbar::Item::filePanel)->isEnabled());
    // Three before the stretch and three after it.
    const QList<QAction*> actions = toolbar.actions();
    // Six items and the stretch make seven. The stretch sits at index 3, which moves the overview
    // button from item 3 to action 4.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_NE(qobject_cast<QWidget*>(toolbar.widgetForAction(actions[3])), nullptr);
    EXPECT_EQ(actions[4], toolbar.action(RootToolbar::Item::overview));

    list->trigger();
    EXPECT_FALSE(model->layout().sidebarVisible());
    toolbar.action(RootToolbar::Item::switcher)->trigger();
    EXPECT_TRUE(model->newSessions().switcherVisible());
}

// Equal cache keys mean two icons share the same data, so the symbol was made once for both
// toolbars. Another ink colour needs an icon of its own, or one window would show the colours of
// another.
TEST_F(WindowModelTest, ToolbarsShareTheirSymbolsOnlyWhereTheInkIsTheSame) {
    auto model = make();
    RootToolbar first(MenuParts::of(*model));
    RootToolbar second(MenuParts::of(*model));
    QWidget reddened;
    QPalette palette = reddened.palette();
    palette.setColor(QPalette::ButtonText, Qt::red);
    // Set on the parent before the toolbar is made, so the red ink reaches the toolbar through
    // Qt's palette inheritance.
    reddened.setPalette(palette);
    RootToolbar red(MenuParts::of(*model), &reddened);
    bool checked = false;
    // The looks of the first toolbar guide all three, since symbols depend on the model's state
    // and not on the palette.
    for (const RootToolbar::Look& look : first.shown()) {
        // A theme's icon keeps its own colours.
        if (SymbolIcons::themeName(look.symbol)) continue;
        SCOPED_TRACE(look.symbol.toStdString());
        const QIcon icon = first.action(look.item)->icon();
        EXPECT_EQ(second.action(look.item)->icon().cacheKey(), icon.cacheKey());
        const QIcon other = red.action(look.item)->icon();
        EXPECT_NE(other.cacheKey(), icon.cacheKey());
        const QImage image = other.pixmap(18).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Looks for one clearly red pixel. Asking for more than half opacity leaves out
                // the faint pixels at smoothed edges, and the bounds on red and green rule out
                // black, grey and white ink.
                inked = pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 80;
            }
        EXPECT_TRUE(inked);
        checked = true;
    }
    // If the theme supplied every symbol, the loop would skip them all and prove nothing, so that
    // counts as a failure.
    EXPECT_TRUE(checked);
}

// notices() is a pure function from inputs to an ordered list, so the order and the rule for the
// phone lines are checked here without widgets.
TEST(RootNotices, StackInTheirOrderAndTheConsoleQuestionOutranksItsNote) {
    using Kind = NoticeColumn::Notice::Kind;
    const auto kinds = [](const NoticeColumn::Inputs& inputs) {
        QList<Kind> made;
        for (const NoticeColumn::Notice& notice : NoticeColumn::notices(inputs))
            made.append(notice.kind);
        return made;
    };
    EXPECT_TRUE(NoticeColumn::notices({}).isEmpty());
    // Everything is due at once, including both the phone question and the phone note. That gives
    // six notices, 1 + 1 + 2 + 1 + 1, because the question pushes the note out.
    const NoticeColumn::Inputs every{
        .failure = CorvaneError::editNotSaved(QStringLiteral("disk full")),
        .settingsSaving = QStringLiteral("Corvane couldn\u2019t save your settings (disk full)."),
        .formats = {rootFormat("first", FormatNotice::Source::transcripts),
                    rootFormat("second", FormatNotice::Source::register_)},
        .arrangement = QStringLiteral("2 windows did not fit."),
        .phoneQuestionWaits = true,
        .showsPhoneNotice = true,
        .phoneNoticeText = QStringLiteral("Corvane is now in your Claude app"),
    };
    EXPECT_EQ(kinds(every), (QList<Kind>{Kind::failure, Kind::settingsSaving, Kind::format, Kind::format,
                                         Kind::arrangement, Kind::phoneQuestion}));
    // Index 2 follows the failure and the settings line. The format notices keep the order in
    // which they were passed in.
    EXPECT_EQ(NoticeColumn::notices(every)[2].format->problem, "first");
    EXPECT_EQ(
        NoticeColumn::notices(every).last().text,
        "Corvane\u2019s console in the Claude app is waiting for an answer in Settings \u203a Claude App.");

    // Differs from the full set only in the question, so the note appearing in last place is due
    // to that one change.
    NoticeColumn::Inputs note = every;
    note.phoneQuestionWaits = false;
    EXPECT_EQ(kinds(note).last(), Kind::phoneNotice);
    // Due but without its text, the note does not show.
    note.phoneNoticeText.reset();
    EXPECT_EQ(kinds(note).last(), Kind::arrangement);
}

// The column gets its values from two sides: the window model, whose changes it follows by itself,
// and the functions passed in, which it only asks when it redraws.
TEST_F(WindowModelTest, TheNoticeColumnDrawsBannersWithDividersAndTheirButtonsAct) {
    auto model = make();
    QList<FormatNotice> formats = {rootFormat("first", FormatNotice::Source::transcripts),
                                   rootFormat("second", FormatNotice::Source::register_)};
    QList<QString> dismissed;
    bool waits = true;
    int settingsOpened = 0;
    // The functions capture the locals above by reference, so those are declared first and outlive
    // the column.
    NoticeColumn column(
        workspaceModel(*model),
        {.formatNotices = [&] { return formats; },
         .dismissFormatNotice = [&](const FormatNotice& notice) { dismissed.append(notice.problem); },
         .phoneQuestionWaits = [&] { return waits; },
         .showsPhoneNotice = [] { return true; },
         .phoneNoticeText = [] { return std::optional<QString>("note"); },
         .openSettings = [&] { ++settingsOpened; }});
    // Both values are set after the column was built and no refresh() follows, so the column has
    // to pick them up from the model.
    model->setLaunchFailure(CorvaneError::editNotSaved(QStringLiteral("disk full")));
    model->layout().showArrangementNotice(QStringLiteral("Windows <b>&</b> more"));
    // The layout's order: each notice followed by its divider.
    QStringList order;
    // Each notice takes two places, so notice n sits at index 2n: the failure at 0, the formats at
    // 2 and 4, the arrangement at 6 and the phone line at 8. Five notices make ten items.
    for (int i = 0; i < column.layout()->count(); ++i)
        order.append(QString::fromLatin1(column.layout()->itemAt(i)->widget()->metaObject()->className()));
    EXPECT_EQ(order, (QStringList{"corvane::FailureBanner", "corvane::Divider", "corvane::FormatNoticeBanner",
                                  "corvane::Divider", "corvane::FormatNoticeBanner", "corvane::Divider",
                                  "corvane::NoticeBar", "corvane::Divider", "corvane::NoticeBar",
                                  "corvane::Divider"}));

    auto* failure = qobject_cast<FailureBanner*>(column.layout()->itemAt(0)->widget());
    // The banner shows the general sentence; the detail "disk full" is not part of this label.
    EXPECT_EQ(failure->messageLabel()->text(), "That change could not be saved.");
    EXPECT_EQ(failure->messageLabel()->textFormat(), Qt::PlainText);

    // Index 4 is the second format banner, so its own notice must be handed back and not the first
    // one. The function only records it and leaves formats alone, so both banners stay.
    qobject_cast<FormatNoticeBanner*>(column.layout()->itemAt(4)->widget())->dismissButton()->click();
    EXPECT_EQ(dismissed, QStringList{"second"});

    auto* arrangement = qobject_cast<NoticeBar*>(column.layout()->itemAt(6)->widget());
    EXPECT_EQ(arrangement->messageLabel()->text(), "Windows <b>&</b> more");
    EXPECT_EQ(arrangement->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(arrangement->dismissButton()->toolTip(), "Dismiss");

    auto* phone = qobject_cast<NoticeBar*>(column.layout()->itemAt(8)->widget());
    ASSERT_NE(phone->settingsButton(), nullptr);
    EXPECT_EQ(phone->settingsButton()->text(), "Open Settings\u2026");
    // One kind of bar serves both phone lines, with one button each: the question leads to the
    // settings, and the note further down is only acknowledged.
    EXPECT_EQ(phone->gotItButton(), nullptr);
    phone->settingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);

    arrangement->dismissButton()->click();
    EXPECT_FALSE(model->layout().arrangementNotice().has_value());
    // Five less the arrangement: the failure, both formats and the phone question are left.
    EXPECT_EQ(column.shown().size(), 4);
    model->setLaunchFailure(std::nullopt);
    formats.clear();
    waits = false;
    // formats and waits are plain locals that announce nothing when they change, so the column has
    // to be told to ask again.
    column.refresh();
    ASSERT_EQ(column.shown().size(), 1);
    // The note was due all along and shows as soon as the question no longer waits.
    EXPECT_EQ(column.shown()[0].kind, NoticeColumn::Notice::Kind::phoneNotice);
    auto* note = qobject_cast<NoticeBar*>(column.layout()->itemAt(0)->widget());
    EXPECT_EQ(note->settingsButton(), nullptr);
    ASSERT_NE(note->gotItButton(), nullptr);
}

// Goes through the title's cases from least to most specific: no session, a session alone, a
// session in a project, and last the overview, which replaces them all.
TEST_F(WindowModelTest, TheTitleNamesTheFrontSessionAndItsProject) {
    auto model = make();
    EXPECT_EQ(model->windowTitle(), "Corvane");
    const SessionSummary plain = summary(SummaryRow{.key = "claude:a", .name = "Fix tests"});
    // The name has an ampersand and a tag to show that the title passes them on unchanged. Only
    // the last part of the folder, "app", is added after the dash.
    const SessionSummary inProject = summary(
        SummaryRow{.key = "claude:b", .project = corvane::test::folder("/work/app"), .name = "&Quit <b>"});
    model->tabs().setOpenSession(plain);
    EXPECT_EQ(model->windowTitle(), "Fix tests");
    model->tabs().setOpenSession(inProject);
    EXPECT_EQ(model->windowTitle(), "&Quit <b> \u2014 app");
    // No front session over the overview.
    model->tabs().open(plain);
    // A session is opened first, so the title below shows that the overview takes precedence over
    // an open tab.
    model->previewing().showOverview();
    // Without this check, an overview that failed to show would only turn up as a puzzling wrong
    // title.
    ASSERT_TRUE(model->previewing().isShowingOverview());
    EXPECT_EQ(model->windowTitle(), "All Sessions");
}
