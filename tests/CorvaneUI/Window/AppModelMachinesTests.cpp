// How a window names other computers' folders, what its list can be narrowed to, and what it lets go of when
// a computer is removed, over the machines fake.
#include "AppModelSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QDir>

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowMachinesTest : public WindowModelTest {};

// A computer besides this one and otherMachine(); its tab and filter must survive when
// otherMachine() is removed.
const MachineID studioMachine = MachineID::fromIdentity(QStringLiteral("studio"));

// A session on another computer: its key names that computer.
SessionSummary remoteTab(const QString& key, const MachineID& machine) {
    // The raw key gets "@" and the machine's raw value, so "claude:there" becomes "claude:there@"
    // followed by that value. The project names the same machine, so key and folder agree.
    return summary(SummaryRow{.key = key + u'@' + machine.rawValue(),
                              .project = folder(QStringLiteral("/srv/app"), machine)});
}

} // namespace

TEST_F(WindowMachinesTest, FolderHelpAndShownPathsAgainstTheRightHome) {
    // Only this computer is given a name and a home. The one called "gone" below has neither, so
    // its folders read "another computer" and their paths are shown in full.
    machines.names.insert(otherMachine(), QStringLiteral("studio"));
    machines.homes.insert(otherMachine(), QStringLiteral("/home/ann"));
    auto model = make(WindowID::primary(), true);
    const MachineID unknown = MachineID::fromIdentity(QStringLiteral("gone"));
    // The real home of whoever runs the tests, so the expected values are built from it and not
    // written out.
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        ProjectRef project;
        QString help;
        QString shown;
    };
    // A trailing slash is dropped from both texts, but the root keeps its only one. The "~" stands
    // for the home of the folder's own computer: "/home/ann/site" is shortened there and would not
    // be by the home here.
    const Case cases[] = {
        {"here, trailing slash", corvane::test::folder(home + "/code/"), home + "/code", "~/code"},
        {"here, the home itself", corvane::test::folder(home), home, "~"},
        {"there, under its home", corvane::test::folder("/home/ann/site", otherMachine()),
         "studio: /home/ann/site", "~/site"},
        {"there, the root", corvane::test::folder("/", otherMachine()), "studio: /", "/"},
        {"a computer without a home", corvane::test::folder("/home/ann/site", unknown),
         "another computer: /home/ann/site", "/home/ann/site"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(model->list().folderHelp(test.project), test.help);
        EXPECT_EQ(model->list().shownPath(test.project), test.shown);
    }
    // No machine means this computer, which gets no name at all, unlike an unknown one, which gets
    // the general wording.
    EXPECT_EQ(model->list().machineName(std::nullopt), std::nullopt);
    EXPECT_EQ(model->list().machineName(unknown), "another computer");
    EXPECT_EQ(model->list().frontMachineName(), std::nullopt);

    // Without a machines model nothing is filterable; with one, its badges in order.
    EXPECT_TRUE(make()->list().filterableMachines().isEmpty());
    // Set after the window was made, so the list must ask the machines model at each call and not
    // keep an earlier answer.
    machines.badges = {MachineBadge{.machine = otherMachine(), .name = "studio"}};
    EXPECT_EQ(model->list().filterableMachines(), machines.badges);
}

// The store holds no archived session here, so the toggle is hidden until the filter itself asks
// for archived ones. It must then show although there is still nothing archived.
TEST_F(WindowMachinesTest, TheArchivedToggleShowsWhileArchivedSessionsAreShownOrExist) {
    auto model = make();
    EXPECT_FALSE(model->list().showsArchivedToggle());
    SessionFilter filter = model->filter();
    filter.showArchived = true;
    model->setFilter(filter);
    EXPECT_TRUE(model->list().showsArchivedToggle());
    model->browser().stop();
}

// The three windows share one list of open tabs and one of closed ones. Each window clears its own
// front tab, selection and filter, while the shared lists must come out right although two windows
// answer the same removal.
TEST_F(WindowMachinesTest, ARemovedComputerLeavesEveryWindowAndTheSharedListsOnce) {
    auto primary = make(WindowID::primary(), true);
    auto second = make(secondaryWindow, true);
    auto third = make(otherWindow, true);
    const SessionSummary there = remoteTab("claude:there", otherMachine());
    const SessionSummary there2 = remoteTab("claude:there2", otherMachine());
    const SessionSummary studio = remoteTab("claude:studio", studioMachine);
    const SessionSummary here = summary(QStringLiteral("claude:here"));
    for (const SessionSummary& tab : {here, there, there2, studio})
        open.add(tab);
    open.remember(
        {remoteTab("claude:closedthere", otherMachine()), summary(QStringLiteral("claude:closedhere"))});
    for (AppModel* model : {primary.get(), second.get(), third.get()})
        model->followMachineRemovals();
    ASSERT_EQ(machines.removalHandlers.size(), 3);
    primary->followMachineRemovals();
    EXPECT_EQ(machines.removalHandlers.size(), 3) << "registering twice is refused";

    // The last one revealed is in front, so the first window stands on a tab that is about to go,
    // with another tab of the same computer also open.
    primary->reveal(studio);
    primary->reveal(there);
    second->reveal(here);
    // One selected session goes and one stays, so the selection has to be trimmed and not emptied.
    second->setListSelection({there.key(), here.key()});
    // The two windows are narrowed to different computers, so that clearing the one filter and
    // keeping the other can be told apart.
    SessionFilter onThere = primary->filter();
    onThere.machine = MachineScope::forMachine(otherMachine());
    primary->setFilter(onThere);
    SessionFilter onStudio = second->filter();
    onStudio.machine = MachineScope::forMachine(studioMachine);
    second->setFilter(onStudio);

    // Takes the third window's handler out before the removal, so only two windows answer it.
    third->stopFollowingMachineRemovals();
    third->stopFollowingMachineRemovals();
    EXPECT_EQ(machines.removalHandlers.size(), 2) << "stopping twice does no harm";
    // Runs the registered handlers at once: the checks below follow without waiting for the event
    // loop.
    machines.removed(otherMachine());

    // Which tab comes to the front is left open, and none at all is accepted too; only a tab of
    // the removed computer is ruled out.
    EXPECT_TRUE(!primary->openSession() || primary->openSession()->machine() != otherMachine())
        << "the front tab is handed over, never to another tab of the removed computer";
    EXPECT_EQ(second->openSession()->key(), here.key());
    EXPECT_EQ(second->listSelection(), QSet<SessionKey>{here.key()});
    EXPECT_FALSE(primary->filter().machine);
    EXPECT_EQ(second->filter().machine, MachineScope::forMachine(studioMachine));
    // Both tabs of the removed computer are gone and the other two keep their order. The second
    // window's handler finds them already taken out and must not disturb what is left.
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:here", studio.key().rawValue()}));
    EXPECT_EQ(keysOf(open.closed()), QStringList{"claude:closedhere"}) << "removed tabs are not remembered";
    for (AppModel* model : {primary.get(), second.get()})
        model->browser().stop();
    // Lets delayed saves happen while the windows still exist.
    passSaveDelay();
}
