// How a window follows the computer of its front session and the connected computers, over the machines fake.
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Follows a loop that makes one pass per settled change of the front session or of the machines
// model. The tests set a front session or publish machine states, let the queue settle, then read
// what the last pass recorded: the front computer's name, the connected computers, and how often
// the files were pointed elsewhere. Passes are queued after the first one, so reading before
// settle() would show the previous pass.
class FrontMachineTest : public WindowModelTest {
protected:
    // This computer's id is "other" and its name is "studio": states are set by the id, while the
    // recorded front name is compared with the name.
    const MachineID studio = otherMachine();
    const MachineID attic = machineOf(QStringLiteral("attic"));

    // Both computers start off, so a test has to connect one before it appears in the answered
    // set. Their order matters too, since the burst step addresses them by index.
    void SetUp() override {
        WindowModelTest::SetUp();
        machines.publish({{.id = "other", .name = "studio", .state = MachineState::off()},
                          {.id = "attic", .name = "attic", .state = MachineState::off()}});
    }

    // The computer goes into both the key, as a suffix after '@', and the folder. Without one the
    // key stays bare and the session belongs to this computer.
    static SessionSummary frontOn(const QString& key, const std::optional<MachineID>& machine) {
        return summary(SummaryRow{.key = machine ? key + u'@' + machine->rawValue() : key,
                                  .project = corvane::test::folder(QStringLiteral("/srv/app"), machine)});
    }
};

} // namespace

TEST_F(FrontMachineTest, WithoutAMachinesModelTheLoopNeverStarts) {
    auto model = make();
    model->tabs().setOpenSession(frontOn("claude:a", studio));
    settle();
    EXPECT_EQ(model->list().frontMachinePasses(), 0);
    EXPECT_EQ(model->list().machinesAnsweredLast(), std::nullopt);
    EXPECT_EQ(model->list().frontMachineSaid(), std::nullopt);
    EXPECT_EQ(model->list().machineChanges(), std::nullopt);
    model->tabs().setOpenSession(std::nullopt);
}

TEST_F(FrontMachineTest, FollowsTheFrontComputerAndHandsOnTheConnectedOnesOncePerChange) {
    // Connected before the window is made, so that the pass during construction already finds it.
    machines.setState("other", MachineState::connected());
    auto model = make(WindowID::primary(), true);
    // The first pass runs at the end of construction.
    EXPECT_EQ(model->list().frontMachinePasses(), 1);
    EXPECT_EQ(model->list().machinesAnsweredLast(), QSet<MachineID>{studio});
    EXPECT_EQ(model->list().frontMachineSaid(), std::nullopt);

    struct Step {
        const char* name;
        std::function<void()> change;
        int passes;
        std::optional<QString> said;
        QSet<MachineID> answered;
        int filesFollowed;
    };
    // The steps build on each other and the counts are running totals, so they cannot be
    // reordered. Every step adds exactly one pass, from 2 up to 7. The files count rises when the
    // name becomes a different name, none to studio and then studio to attic; it stays at 2 when
    // the name goes away.
    const Step steps[] = {
        {"none to a name re-points the files",
         [&] { model->tabs().setOpenSession(frontOn("claude:a", studio)); },
         2,
         "studio",
         {studio},
         1},
        {"an unchanged name still hands on the connected set",
         [&] { machines.setState("attic", MachineState::connected()); },
         3,
         "studio",
         {studio, attic},
         1},
        {"another session on the same computer",
         [&] { model->tabs().setOpenSession(frontOn("claude:b", studio)); },
         4,
         "studio",
         {studio, attic},
         1},
        {"a burst of changes makes one pass",
         [&] {
             // Three changes are queued before anything settles: studio goes off, the front moves
             // to attic, and attic gets an icon. The second publication reuses the same copy, so
             // it still carries studio as off.
             QList<MachineRow> rows = machines.rows;
             rows[0].state = MachineState::off();
             machines.publishLater(rows);
             model->tabs().setOpenSession(frontOn("claude:c", attic));
             rows[1].icon = QStringLiteral("cube");
             machines.publishLater(rows);
         },
         5,
         "attic",
         {attic},
         2},
        {"a name to none only records it",
         [&] { model->tabs().setOpenSession(frontOn("claude:here", std::nullopt)); },
         6,
         std::nullopt,
         {attic},
         2},
        {"no front session",
         [&] { model->tabs().setOpenSession(std::nullopt); },
         7,
         std::nullopt,
         {attic},
         2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        EXPECT_EQ(model->list().frontMachinePasses(), step.passes);
        EXPECT_EQ(model->list().frontMachineSaid(), step.said);
        EXPECT_EQ(model->list().machinesAnsweredLast(), step.answered);
        EXPECT_EQ(model->list().frontMachineFilesFollowed(), step.filesFollowed);
    }

    // A stopped window no longer hears the machines model.
    ASSERT_TRUE(model->list().machineChanges());
    // Compared with the count before rather than with a fixed number, as the window need not be
    // the sole listener.
    const int listening = machines.model.listeners();
    model->list().stopFollowingMachineChanges();
    EXPECT_FALSE(model->list().machineChanges());
    EXPECT_LT(machines.model.listeners(), listening);
    machines.setState("attic", MachineState::connecting());
    settle();
    EXPECT_EQ(model->list().frontMachinePasses(), 7);
}

TEST_F(FrontMachineTest, AWindowClosedWhileAPassIsQueuedIsLeftAlone) {
    auto model = make(WindowID::primary(), true);
    model->tabs().setOpenSession(frontOn("claude:a", studio));
    machines.setState("attic", MachineState::connecting());
    // Destroyed before any settle(), so the pass asked for by the two changes above is still in
    // the queue.
    model.reset();
    // Its queued pass and its handler with the machines model find nothing to run on.
    settle();
    machines.setState("attic", MachineState::connected());
    settle();
    EXPECT_EQ(machines.service->statusCalls, 1) << "a window never starts the machines model";
}
