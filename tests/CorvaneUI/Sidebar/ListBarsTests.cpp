// The bars around the session list: the computer menu's words, the filter bar's controls, the failure banner,
// the undo bar, the fold binding, and the column's pieces and header on a real window model.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/EarlierNote.h"
#include "CorvaneUI/Sidebar/ListBars.h"
#include "CorvaneUI/Sidebar/OpenSessionsSection.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks the pieces that stand around the session list, first alone and then inside the whole
// column. The plain tests give a menu, bar or banner its inputs directly and read back its words,
// its hidden flags and what it sends to its callbacks. The fixture tests build a SessionListView
// on a window model, change the model, call refresh() and read the pieces again. Hooks carry the
// list's fold out of the view and back in, so a test can see what was asked for and play the
// stored state itself.
const MachineBadge barsStudio{.machine = MachineID::fromIdentity(QStringLiteral("studio")),
                              .name = QStringLiteral("studio"),
                              .icon = QStringLiteral("desktopcomputer")};

} // namespace

TEST(ListBars, TheComputerMenuNamesWhereSessionsRun) {
    const QList<MachineBadge> machines{barsStudio};
    const MachineScope gone = MachineScope::forMachine(MachineID::fromIdentity(QStringLiteral("gone")));
    struct Case {
        const char* name;
        std::optional<MachineScope> scope;
        QString title;
        QString symbol;
        QString help;
    };
    // A scope whose computer has no badge falls back to the words and symbol of everywhere. It is
    // still a scope, though, so its help line is built with "on" and the title, giving "on
    // Everywhere", where no scope at all gives plain "everywhere".
    const Case cases[] = {
        {"everywhere", std::nullopt, "Everywhere", "network", "Showing sessions everywhere"},
        {"this computer", MachineScope::thisMac(), "This Computer", "laptopcomputer",
         "Showing sessions on This Computer"},
        {"a known computer", MachineScope::forMachine(barsStudio.machine), "studio", "desktopcomputer",
         "Showing sessions on studio"},
        {"a computer without a badge", gone, "Everywhere", "network", "Showing sessions on Everywhere"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(MachineFilterMenu::title(test.scope, machines), test.title);
        EXPECT_EQ(MachineFilterMenu::symbol(test.scope, machines), test.symbol);
        EXPECT_EQ(MachineFilterMenu::help(test.scope, machines), test.help);
    }
}

TEST(ListBars, TheFilterBarShowsItsControlsByTheirConditionsAndWritesWholeFilters) {
    FilterBar bar;
    QList<SessionFilter> written;
    // Keeps every write in order, so the count tells whether an action wrote at all and the index
    // tells which action it was.
    bar.onFilter = [&](const SessionFilter& filter) { written.append(filter); };
    struct Case {
        const char* name;
        QList<MachineBadge> machines;
        bool archived;
        bool menu;
        bool chip;
    };
    // One bar goes through all four cases, so hiding is checked as well as showing: the menu shown
    // by "both" must be gone again in "chip only". Having a computer brings the menu, the flag
    // brings the chip, and the bar hides when it has neither.
    for (const Case& test :
         {Case{"both", {barsStudio}, true, true, true}, Case{"chip only", {}, true, false, true},
          Case{"menu only", {barsStudio}, false, true, false}, Case{"neither", {}, false, false, false}}) {
        SCOPED_TRACE(test.name);
        bar.setInputs({}, test.machines, test.archived);
        // isHidden() reads the widget's own flag. isVisible() would also depend on the bar around
        // it, and so could not tell which of the two was hidden.
        EXPECT_EQ(!bar.machineMenu()->isHidden(), test.menu);
        EXPECT_EQ(!bar.archivedChip()->isHidden(), test.chip);
        EXPECT_EQ(bar.isHidden(), !test.menu && !test.chip);
    }

    // A field that neither the chip nor the menu touches. It has to come back in the written
    // filter, because the listener receives a whole filter and would lose anything the bar
    // dropped.
    SessionFilter narrowed;
    narrowed.pinnedOnly = true;
    bar.setInputs(narrowed, {barsStudio}, true);
    EXPECT_TRUE(written.isEmpty()) << "showing a filter writes nothing";
    bar.archivedChip()->click();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].showArchived);
    EXPECT_TRUE(written[0].pinnedOnly) << "the rest of the filter is kept";
    EXPECT_EQ(FilterBar::archivedHelp(true),
              "Showing sessions archived here in Corvane. Click to hide them.");
    EXPECT_EQ(FilterBar::archivedHelp(false), "Show sessions archived here in Corvane");

    // The menu: everywhere, this computer, a divider, then each computer; picking one writes its scope.
    const QList<QAction*> items = bar.machineMenu()->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isSeparator());
    // With one computer the places are 0 everywhere, 1 this computer, 2 the divider and 3 studio,
    // so the last item is the one that must write studio's scope.
    items[3]->trigger();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1].machine, MachineScope::forMachine(barsStudio.machine));
}

TEST(ListBars, TheBannerTheUndoBarAndTheFoldBinding) {
    ListFailureBanner banner;
    banner.setError(CorvaneError::databaseUnavailable(QStringLiteral("disk I/O error")));
    EXPECT_FALSE(banner.message()->text().isEmpty());
    // The expectation is taken from the error itself: the suggestion line is hidden exactly when
    // the error has no suggestion, whichever is true of this one.
    EXPECT_EQ(banner.suggestion()->isHidden(),
              !CorvaneError::databaseUnavailable(QStringLiteral("disk I/O error"))
                   .recoverySuggestion()
                   .has_value());

    UndoArchiveBar undo;
    int undone = 0;
    undo.onUndo = [&] { ++undone; };
    undo.setInputs(QStringLiteral("Archived 3 sessions"), false);
    EXPECT_TRUE(undo.shortcut()->isHidden());
    // The message may grow to two lines and no further. The limit comes from the label's own font,
    // so it holds for whatever font the platform gives.
    EXPECT_EQ(undo.message()->maximumHeight(), undo.message()->fontMetrics().lineSpacing() * 2);
    undo.undoButton()->click();
    EXPECT_EQ(undone, 1);

    // A second click before the model is read again toggles from the first click's answer.
    QList<bool> asked;
    // The binding speaks of expansion while its first argument is the fold, so true starts get()
    // at false. The first set asks for true and the binding remembers it; the second then negates
    // true and asks for false. Were get() still answering from the starting value, both would ask
    // for true.
    FoldBinding fold = FoldBinding::expansion(true, [&](bool expanded) { asked.append(expanded); });
    EXPECT_FALSE(fold.get());
    fold.set(!fold.get());
    fold.set(!fold.get());
    EXPECT_EQ(asked, (QList<bool>{true, false}));
}

namespace {

// Adds nothing to the fixture except a suite name of its own.
class SessionListColumnTest : public WindowModelTest {};

} // namespace

TEST_F(SessionListColumnTest, TheColumnShowsItsPiecesByTheirConditions) {
    auto model = make();
    bool expanded = true;
    QList<std::pair<bool, bool>> folds;
    SessionListView::Hooks hooks;
    // The hooks play the stored fold: the view reads expanded through one and changes it through
    // the other, so a toggle is seen at the next read. Both capture locals by reference, so these
    // must be declared before the view and outlive it.
    hooks.isListExpanded = [&] { return expanded; };
    hooks.setListFold = [&](bool to, bool withOpen) {
        folds.append({to, withOpen});
        expanded = to;
    };
    SessionListView view(sidebarModel(*model), hooks);
    view.resize(320, 600);
    view.refresh();
    EXPECT_TRUE(view.openSessionsSection()->isHidden()) << "no session is open";
    EXPECT_TRUE(view.failureBanner()->isHidden());
    EXPECT_TRUE(view.undoBar()->isHidden());
    EXPECT_EQ(view.foldButton()->text(), "Recent Folders");
    EXPECT_EQ(view.foldButton()->accessibleDescription(), "Expanded");

    open.add(summary(QStringLiteral("claude:a")));
    view.refresh();
    EXPECT_FALSE(view.openSessionsSection()->isHidden());
    model->layout().setSidebarVisible(false);
    view.refresh();
    EXPECT_TRUE(view.openSessionsSection()->isHidden()) << "the sidebar is hidden";
    model->layout().setSidebarVisible(true);

    // Folding records the choice with whether sessions were open, and hides the list and the filters.
    view.toggleListFold();
    ASSERT_EQ(folds.size(), 1);
    // The pair reads folded, with a session open; claude:a, added above, is what makes the second
    // value true.
    EXPECT_EQ(folds[0], std::pair(false, true));
    EXPECT_TRUE(view.list()->isHidden());
    EXPECT_TRUE(view.emptyLabel()->isHidden());
    EXPECT_TRUE(view.filterBar()->isHidden());
    EXPECT_EQ(view.foldButton()->accessibleDescription(), "Collapsed");

    // The record is set directly, which is enough to bring up the bar. The list is still folded
    // here, so the undo bar must show even while the list and the filter bar are hidden.
    model->edits().setReversibleGroupArchive(
        SessionEdits::GroupArchive{.keys = {key("claude:a"), key("claude:b")}, .archived = true});
    view.refresh();
    EXPECT_FALSE(view.undoBar()->isHidden());
    EXPECT_EQ(view.undoBar()->message()->text(), model->edits().reversibleGroupArchive()->message());
    EXPECT_TRUE(view.earlierNote()->isHidden());
    model->edits().setReversibleGroupArchive(std::nullopt);
    passSaveDelay();
}

TEST_F(SessionListColumnTest, ReturnEntersOnlyAOneRowSelection) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    insert({.key = "claude:two", .lastActivity = "2026-03-02 10:00:00.000", .projectID = project});
    auto model = make();
    model->browser().start();
    // The browser reads its groups in the background, so the test waits for them. Two sessions of
    // one project make one group.
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), {});
    view.refresh();

    // A Return the list does not take goes on to the list's parent.
    struct ReturnsSeen : QObject {
        int count = 0;
        // The filter sits on the view, so it counts only presses that the list ignored and Qt then
        // passed up to its parent. Returning false lets the event go on, so counting changes
        // nothing.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) ++count;
            return false;
        }
    } seen;
    view.installEventFilter(&seen);
    const auto pressReturn = [&] {
        // A new event for each press, since delivery leaves its accepted flag changed. sendEvent()
        // returns after delivery, so the count can be read at once.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(view.list(), &press);
    };
    pressReturn();
    EXPECT_EQ(seen.count, 1) << "no selection passes the key on";
    model->tabs().setListSelection({key("claude:one"), key("claude:two")});
    pressReturn();
    EXPECT_EQ(seen.count, 2) << "two rows pass the key on";
    model->tabs().setListSelection({key("claude:two")});
    pressReturn();
    EXPECT_EQ(seen.count, 2) << "one row is entered";
    model->browser().stop();
    passSaveDelay();
}
