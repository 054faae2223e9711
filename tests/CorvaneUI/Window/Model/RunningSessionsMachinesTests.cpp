// What a window lets go of when a computer is removed, over the machines fake.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowMachinesTest : public WindowModelTest {};

// A second computer besides otherMachine(), so the test can show that removing one leaves the tabs
// and filters of the other alone.
const MachineID studioMachine = MachineID::fromIdentity(QStringLiteral("studio"));

// A session on another computer: its key names that computer.
SessionSummary remoteTab(const QString& key, const MachineID& machine) {
    // The computer stands both in the key after the @ and in the project folder, so the two agree.
    return summary(SummaryRow{.key = key + u'@' + machine.rawValue(),
                              .project = folder(QStringLiteral("/srv/app"), machine)});
}

} // namespace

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
        model->running().followMachineRemovals();
    // Each window, its files controller and its Git box's notes.
    ASSERT_EQ(machines.model.removalFollowerCount(), 9);
    // Following again must not add a second registration, or one removal would be handled twice by
    // the same window.
    primary->running().followMachineRemovals();
    EXPECT_EQ(machines.model.removalFollowerCount(), 9) << "registering twice is refused";

    primary->tabs().reveal(studio);
    primary->tabs().reveal(there);
    second->tabs().reveal(here);
    // The selection mixes a tab of the computer to be removed with one that stays, so the removal
    // has to take out one key and not clear the whole set.
    second->tabs().setListSelection({there.key(), here.key()});
    SessionFilter onThere = primary->filter();
    onThere.machine = MachineScope::forMachine(otherMachine());
    primary->setFilter(onThere);
    SessionFilter onStudio = second->filter();
    onStudio.machine = MachineScope::forMachine(studioMachine);
    second->setFilter(onStudio);

    // Only the window's own registration goes: nine followers become eight, because its files
    // controller and its Git box's notes go on following.
    third->running().stopFollowingMachineRemovals();
    third->running().stopFollowingMachineRemovals();
    EXPECT_EQ(machines.model.removalFollowerCount(), 8) << "stopping twice does no harm";
    // Third no longer follows, so primary and second do the work. Both handle the same shared open
    // list, which must come out right although two windows clean it.
    machines.removeMachine(otherMachine());

    EXPECT_TRUE(!primary->tabs().openSession() || primary->tabs().openSession()->machine() != otherMachine())
        << "the front tab is handed over, never to another tab of the removed computer";
    EXPECT_EQ(second->tabs().openSession()->key(), here.key());
    EXPECT_EQ(second->tabs().listSelection(), QSet<SessionKey>{here.key()});
    // A filter on the removed computer would leave an empty list, so it is dropped, while second's
    // filter on studio stays.
    EXPECT_FALSE(primary->filter().machine);
    EXPECT_EQ(second->filter().machine, MachineScope::forMachine(studioMachine));
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:here", studio.key().rawValue()}));
    EXPECT_EQ(keysOf(open.closed()), QStringList{"claude:closedhere"}) << "removed tabs are not remembered";
    for (AppModel* model : {primary.get(), second.get()})
        model->browser().stop();
    // Lets the saves that these changes put off run before the fixture goes.
    passSaveDelay();
}
