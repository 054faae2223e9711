/*
 * Builds whole window models and checks how their settings start, change, are saved and are
 * restored. A setter that changes a value marks it as touched, and applying a saved record later
 * leaves touched settings alone. Going the other way, currentState gathers the record from the
 * window's parts, with the shared session lists added for the primary window only. Windows also
 * differ in whether they own the two app lists they observe, which decides what start and stop do
 * to those lists.
 */
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "support/FixturesDir.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

QByteArray windowStateFixture(const QString& name) {
    QFile file(QString::fromUtf8(fixturesDir()) + QStringLiteral("/window-state/") + name);
    // Throwing fails the test at once; returning empty bytes would show up only as a confusing
    // mismatch later.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
    return file.readAll();
}

} // namespace

TEST_F(WindowModelTest, AFreshModelStartsWithItsDefaults) {
    auto model = make();
    EXPECT_TRUE(model->layout().sidebarVisible());
    EXPECT_EQ(model->layout().sidebarWidth(), 320);
    EXPECT_EQ(model->layout().overviewCardSize(), WindowLayout::OverviewCardSize::medium);
    EXPECT_EQ(model->layout().shellPlacement(), WindowLayout::Placement::below);
    EXPECT_EQ(model->layout().shellFraction(), 0.4);
    EXPECT_TRUE(model->projects().isProjectsExpanded());
    EXPECT_TRUE(model->isWindowVisible());
    EXPECT_FALSE(model->tabs().openSession());
    EXPECT_TRUE(model->tabs().listSelection().isEmpty());
    EXPECT_TRUE(model->tabs().useOrder().isEmpty());
    // Nothing is restored on construction: the record waits for an explicit restore or apply, and
    // until then the placement counts as not known.
    EXPECT_FALSE(model->record().hasRestored());
    EXPECT_FALSE(model->layout().placementKnown());
    EXPECT_FALSE(model->record().pendingState());
    EXPECT_TRUE(model->ownsAppLists());
    EXPECT_FALSE(model->tabs().windowToRaise());
}

TEST_F(WindowModelTest, EqualWritesTellNobodyButTheRegistryReferenceAlways) {
    auto model = make();
    QSignalSpy sidebar(&model->layout(), &WindowLayout::sidebarVisibleChanged);
    QSignalSpy windows(model.get(), &AppModel::windowsChanged);
    QSignalSpy touched(model.get(), &AppModel::touchedChanged);
    // The sidebar is already visible by default, so this write changes nothing and must stay
    // silent.
    model->layout().setSidebarVisible(true);
    // The registry reference is announced on each write, equal or not: two writes of null give a
    // count of 2.
    model->setWindows(nullptr);
    model->setWindows(nullptr);
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::medium);
    // Writing the current filter back must not mark it as touched, or a later restore would skip
    // the saved filter for no reason.
    model->setFilter(model->filter());
    EXPECT_EQ(sidebar.count(), 0);
    EXPECT_EQ(windows.count(), 2);
    EXPECT_EQ(touched.count(), 0);
    EXPECT_FALSE(model->filterTouched());
    EXPECT_FALSE(model->layout().overviewCardSizeTouched());

    // From here on the values really differ, which is what sets the touched flags.
    SessionFilter archived = model->filter();
    archived.showArchived = true;
    model->setFilter(archived);
    EXPECT_TRUE(model->filterTouched());
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::large);
    EXPECT_TRUE(model->layout().overviewCardSizeTouched());
}

TEST_F(WindowModelTest, GivenBothAppListsTheWindowOwnsNeither) {
    // The caller holds these lists, and the window gets bare pointers, so they must outlive the
    // models built below.
    auto members = AppModel::projectMembersList(*store);
    auto probe = AppModel::archivedProbeList(*store);
    AppModel both(AppModel::Services{.store = *failing,
                                     .clock = *clock,
                                     .windowID = WindowID::primary(),
                                     .openSessions = open,
                                     .indexStatus = index,
                                     .welcome = welcome,
                                     .firstStop = firstStop,
                                     .projectMembers = members.get(),
                                     .archivedProbe = probe.get()});
    EXPECT_FALSE(both.ownsAppLists());
    both.start();
    // Stopping a window that was given both lists leaves them observing, because other windows may
    // still depend on them.
    both.stop();
    EXPECT_TRUE(members->isObserving());

    // Given only one of the two lists, the window ignores it and makes its own pair, so ownership
    // is all or nothing.
    AppModel one(AppModel::Services{.store = *failing,
                                    .clock = *clock,
                                    .windowID = WindowID::primary(),
                                    .openSessions = open,
                                    .indexStatus = index,
                                    .welcome = welcome,
                                    .firstStop = firstStop,
                                    .projectMembers = members.get()});
    EXPECT_TRUE(one.ownsAppLists());
    EXPECT_NE(&one.projectMembers(), members.get());
    one.start();
    EXPECT_TRUE(one.projectMembers().isObserving());
    // Owned lists end with their window, so both must have stopped observing.
    one.stop();
    EXPECT_FALSE(one.projectMembers().isObserving());
    EXPECT_FALSE(one.archivedProbe().isObserving());
    // No window stops a list it was given, so the test that made it has to.
    members->stop();
}

TEST_F(WindowModelTest, EachWindowHasItsOwnRowAndOnlyThePrimaryCarriesTheSharedLists) {
    const WindowID& secondaryID = secondaryWindow;
    EXPECT_EQ(WindowRecord::stateKey(WindowID::primary()), "window");
    EXPECT_EQ(WindowRecord::stateKey(secondaryID), "window.5E1F0C3A-2B4D-4C6E-8F00-123456789ABC");
    // The length is 43: 7 characters for "window." and 36 for the UUID with its hyphens.
    EXPECT_EQ(WindowRecord::stateKey(secondaryID).size(), 43);
    // The primary UUID combined with a session to open is a different window, so its state must
    // not land in the primary's row.
    const WindowID primaryUUIDOntoASession{.id = WindowID::primary().id,
                                           .opening = QStringLiteral("claude:a")};
    EXPECT_NE(WindowRecord::stateKey(primaryUUIDOntoASession), "window");

    insert({.key = "claude:a"});
    // The shared lists now hold a session, so the secondary window's record below shows that it
    // leaves them out.
    open.add(summaryOf("claude:a"));
    open.remember({summaryOf("claude:a")});

    auto secondary = make(secondaryID);
    // The fixture was saved with a hidden sidebar, while a fresh window shows it; swapping that
    // one value makes the rest comparable byte for byte.
    EXPECT_EQ(encode(secondary->record().currentState()),
              windowStateFixture(QStringLiteral("secondary.json"))
                  .replace("\"sidebarVisible\":false", "\"sidebarVisible\":true"));

    auto primary = make();
    const WindowState state = primary->record().currentState();
    EXPECT_EQ(state.recent, QStringList{"claude:a"});
    EXPECT_EQ(state.terminalFontSize, TerminalViewRegistry::defaultFontSize());
    EXPECT_EQ(state.foreignViews, QStringList());
    // The primary writes an empty list, not an absent one, since a comparison with an unset
    // optional would fail here.
    EXPECT_EQ(state.unended, QList<WindowState::Unended>());
    EXPECT_FALSE(state.openSession);
    EXPECT_FALSE(state.frame);
}

TEST_F(WindowModelTest, SavedSettingsAreClampedParsedOrSkipped) {
    struct Case {
        double saved;
        double applied;
    };
    // Widths are held between 220 and 720: 100 is raised to 220, 900 is lowered to 720, and 300
    // passes unchanged.
    for (const Case& width : {Case{100, 220}, Case{900, 720}, Case{300, 300}}) {
        auto model = make();
        WindowState state;
        state.sidebarWidth = width.saved;
        model->record().apply(state);
        EXPECT_EQ(model->layout().sidebarWidth(), width.applied) << width.saved;
    }

    auto model = make();
    WindowState state;
    // No card size has the number 7, so applying it leaves the default medium in place.
    state.overviewCardSize = 7;
    // One of the four strings is no project key and is skipped. The other three plus the one
    // expanded group give the 4 folds counted below.
    state.collapsedGroups =
        QStringList{"corvane:no-project", "file:///home/ann/work/", "not a key", "0123456789ab:/srv/app"};
    state.expandedGroups = QStringList{"/home/ann/site"};
    state.openEarlier = QStringList{};
    state.earlierProjectsOpen = false;
    state.filters = WindowState::Filters();
    state.filters->showArchived = true;
    model->record().apply(state);
    EXPECT_EQ(model->layout().overviewCardSize(), WindowLayout::OverviewCardSize::medium);
    const ListPresentation::GroupFolds folds = model->list().groupFolds();
    EXPECT_EQ(folds.size(), 4);
    // Each lookup passes the opposite of the expected value as its default, so a missing key fails
    // the check instead of slipping through.
    EXPECT_EQ(folds.value(ProjectKey::withCanonicalPath(std::nullopt, "corvane:no-project"), true), false);
    // The file URL with its trailing slash was saved, yet the fold is found under the plain local
    // path.
    EXPECT_EQ(folds.value(ProjectKey::local("/home/ann/work"), true), false);
    EXPECT_EQ(folds.value(*ProjectKey::fromRaw("0123456789ab:/srv/app"), true), false);
    EXPECT_EQ(folds.value(ProjectKey::local("/home/ann/site"), false), true);
    EXPECT_EQ(model->list().earlierProjectsOpen(), false);
    EXPECT_TRUE(model->filter().showArchived);
    // A restored filter does not count as the user's own change, so the flag stays off although
    // the value changed.
    EXPECT_FALSE(model->filterTouched());

    // What the person changed before the restore reached it stays.
    auto touched = make();
    touched->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::small);
    SessionFilter mine = touched->filter();
    mine.includeUnlisted = true;
    touched->setFilter(mine);
    WindowState larger;
    larger.overviewCardSize = 4;
    larger.filters = WindowState::Filters();
    larger.filters->showArchived = true;
    touched->record().apply(larger);
    EXPECT_EQ(touched->layout().overviewCardSize(), WindowLayout::OverviewCardSize::small);
    // The saved filter is skipped as a whole, not merged field by field: only includeUnlisted was
    // changed by hand, yet showArchived is not taken over either.
    EXPECT_FALSE(touched->filter().showArchived);
}
