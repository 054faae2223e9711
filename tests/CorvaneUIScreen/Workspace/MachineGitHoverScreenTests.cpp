// The status bar's git item of a session on another computer under a person's pointer: the reading kept
// from before the computer went away, with its age and why no fresh one came.
#include "../../CorvaneUI/Window/AppModelSupport.h"
#include "../../CorvaneUI/Window/Model/GitFollowFake.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Machines/MachineGitSegment.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Workspace/StatusBar.h"
#include "support/screen/Person.h"
#include "support/screen/Screenshots.h"

#include <QToolTip>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

TEST_F(WindowModelTest, TheRemoteGitItemShowsItsKeptReadingOnHover) {
    Person person;
    ASSERT_TRUE(person.isReady());
    machines.put({.id = "other", .name = "Studio"});
    GitFollowFakeGit git;
    // Separate from `git`, which serves this computer, so a reading sent here can reach the item
    // only by way of the other machine. Shared, because the coroutine below hands it out.
    const auto farGit = std::make_shared<GitFollowFakeGit>();
    auto model = makeAdjusted([&](AppModel::Services& s) {
        s.machines = &machines.model;
        s.git = &git;
    });
    // Set before the session is opened, so that following its folder already goes through the
    // fake. The connection wait returns at once, which makes the machine count as connected.
    model->windowGit().machineGit = WindowGit::MachineGit{
        .git = [farGit](MachineID) -> QCoro::Task<std::shared_ptr<GitObserving>> { co_return farGit; },
        .waitUntilConnected = [](MachineID, CancellationToken) -> QCoro::Task<> { co_return; }};
    const QString key = "claude:g@" + otherMachine().rawValue();
    insert({.key = key, .machine = otherMachine().rawValue(), .cwd = "/home/me/app"});
    model->tabs().setOpenSession(summaryOf(key));

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new StatusBar(workspaceModel(*model), &window);
    column->addStretch(1);
    column->addWidget(bar);
    window.resize(900, 120);
    window.show();
    ASSERT_FALSE(grabWindow(&window).isNull());

    ASSERT_TRUE(runUntil([&] { return farGit->subscribed(); }));
    farGit->send(GitObservation::repository(gitFollowStatus("app")));
    // The good reading has to be taken in before the failure follows, since it is the one to be
    // kept.
    settle();
    farGit->send(GitObservation::unavailable("Studio is not connected"));
    ASSERT_TRUE(runUntil([&] { return model->windowGit().gitKeptReading().has_value(); }));
    // The test clock moves, no real time passes. 90 seconds are one full minute and a half, worded
    // as "1 min ago" below.
    clock->advance(90s);
    MachineGitSegment* item = bar->machineGitSegment();
    // The pointer is sent to the item's centre, which means something only once the layout has
    // given it a width.
    ASSERT_TRUE(runUntil([&] { return item->isVisible() && item->width() > 0; }));

    // Built by the same wording function the item's text is compared with, so the literal ending
    // checked next is what pins the age and the reason.
    const QString help = MachineWording::gitKept(*model->windowGit().gitKeptReading(), "Studio", clock->now());
    EXPECT_TRUE(help.endsWith("\nlast read 1 min ago · Studio is not connected")) << help.toStdString();
    person.focus(&window);
    person.moveTo(item->mapToGlobal(item->rect().center()));
    EXPECT_TRUE(runUntil([] { return QToolTip::isVisible(); }))
        << keepImages("remote-git-hover", {{"window", grabWindow(&window)}}).toStdString();
    EXPECT_EQ(QToolTip::text(), PlainText::toolTip(help));
}
