// What the terminal of a session on another computer shows over itself, and how the window words closing,
// stopping and shells there, over the real runner and the machines fake.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Machines/RemoteSessionWording.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowActions.h"

#include "RemoteSessionsOnStudio.h"

using namespace corvane;
using namespace corvane::test;
using Overlay = RemoteSessionWording::Overlay;

namespace {

// The detail that most covers of a kept tab share. The sign-in cover has a detail of its own, and
// an answered computer whose sessions can't be read says "once they can be read" instead.
const QString remoteComesBack =
    QStringLiteral("If this session is still running there, it comes back here once studio answers.");

class WindowRemoteSessionsTest : public RemoteSessionsOnStudio<WindowWithRunnerTest> {
protected:
    // Without a runner the machines model is still given, so a test can tell what a missing runner
    // changes from what missing machines change.
    std::unique_ptr<AppModel> window(bool withRunner = true) {
        return makeAdjusted([&](AppModel::Services& s) {
            s.runner = withRunner ? world.runner.get() : nullptr;
            s.machines = &machines.model;
        });
    }
};

} // namespace

// The tab is awaited but no entry is held for it, so the computer's state alone picks the cover.
// Connect is offered only where nothing is under way and no settings are needed, and isWaiting is
// set only while connecting.
TEST_F(WindowRemoteSessionsTest, TheOverlayFollowsTheComputersStateAndAKeptTabSaysItComesBack) {
    auto model = window();
    const SessionSummary kept = runner::listed(there("claude:kept"));
    await({kept});
    struct Case {
        const char* name;
        std::optional<MachineState> state;
        Overlay overlay;
    };
    const Case cases[] = {
        {"never heard from",
         std::nullopt,
         {.title = "studio is not connected", .detail = remoteComesBack, .action = Overlay::Action::connect}},
        {"off",
         MachineState::off(),
         {.title = "studio is not connected", .detail = remoteComesBack, .action = Overlay::Action::connect}},
        {"needs settings",
         MachineState::needsYou({MachineAttention::Kind::unsupported, {}}),
         {.title = "studio needs you in Settings \u203A Remote Computers", .detail = remoteComesBack}},
        {"needs a sign-in keeps its own detail",
         MachineState::needsYou({MachineAttention::Kind::signIn, {}}),
         {.title = "studio needs you to sign in",
          .detail = "Sign In\u2026 is in Settings \u203A Remote Computers."}},
        {"connecting",
         MachineState::connecting(),
         {.title = "Connecting to studio\u2026", .detail = remoteComesBack, .isWaiting = true}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A stored computer the service has not reported on is off.
        machines.setState("studio", test.state.value_or(MachineState::off()));
        EXPECT_EQ(model->remoteCovers().remoteOverlay(kept), test.overlay);
    }
    // A computer the machines model does not know is named by its fallback.
    const SessionSummary lost = runner::listed(QStringLiteral("claude:lost@ffffffffffff"));
    // This key's computer was never put into the machines fake, so there is no row to take a name
    // from, and the cover still has to have a title.
    await({lost});
    EXPECT_EQ(model->remoteCovers().remoteOverlay(lost)->title, "another computer is not connected");
}

TEST_F(WindowRemoteSessionsTest, AKeptTabOnAConnectedComputerWaitsThirtySecondsThenSaysItHasNotAnswered) {
    auto model = window();
    setConnected(true);
    const SessionSummary kept = runner::listed(there("claude:kept"));
    await({kept});
    const Overlay waiting{.title = QStringLiteral("Waiting for studio to answer\u2026"),
                          .detail = remoteComesBack,
                          .isWaiting = true};
    const Overlay silent{.title = QStringLiteral("studio hasn't answered since it connected"),
                         .detail = remoteComesBack};
    // The row says connected but has no connectedAt yet, so there is nothing to count thirty
    // seconds from and the cover keeps waiting whatever date is passed.
    EXPECT_EQ(model->remoteCovers().remoteOverlay(kept, Date(5000)), waiting) << "no status";
    const Date connectedAt(4000);
    machines.edit("studio", [&](MachineRow& row) { row.connectedAt = connectedAt; });
    // The limit itself still waits: connected at 4000, the cover waits at 4030 and turns silent at
    // 4030.001.
    EXPECT_EQ(model->remoteCovers().remoteOverlay(kept, connectedAt.addingSeconds(30)), waiting);
    EXPECT_EQ(model->remoteCovers().remoteOverlay(kept, connectedAt.addingSeconds(30.001)), silent);
    // Without a date the window clock's now decides.
    EXPECT_EQ(model->remoteCovers().remoteOverlay(kept),
              clock->now().secondsSince(connectedAt) > 30 ? silent : waiting);

    // The false in this check marks the folder as unusable, here because of the quote in o'neil,
    // and the overlay names that character as the cause.
    machines.edit("studio", [](MachineRow& row) {
        row.checklist = {{MachineCheck::RuntimeFolder{"/home/o'neil/.corvane", false}}};
    });
    // Sixty seconds is well past the limit, so the silent cover would be due. Getting the folder's
    // cover shows that the failed check goes ahead of the time that has passed.
    const std::optional<Overlay> folder =
        model->remoteCovers().remoteOverlay(kept, connectedAt.addingSeconds(60));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->title, "Sessions on studio can be listed but not opened live");
    EXPECT_EQ(folder->detail,
              "Corvane's folder there has a ' or \\ in its path, so whether this session is still "
              "running there can't be told from here.");
    // Neither connecting nor trying again would change the path, so no button is offered.
    EXPECT_EQ(folder->action, std::nullopt);

    // Once it answered but its sessions could not be read, its shortfall is said, trimmed.
    world.runner->bindableAnsweredMachines().setValue({studio()});
    // The folder check is still in the row, so this also shows that a shortfall of a computer that
    // has answered goes ahead of it. The text is put on a line of its own after the sentence.
    world.runner->bindableHostingShortfalls().setValue({{studio(), QStringLiteral("  no server running\n")}});
    EXPECT_EQ(
        model->remoteCovers().remoteOverlay(kept),
        (Overlay{.title = "Corvane's sessions on studio couldn't be read",
                 .detail = "If this session is still running there, it comes back here once they can be "
                           "read.\nno server running"}));
    // A shortfall of white space only is trimmed to nothing, and then no empty line is left at the
    // end of the detail.
    world.runner->bindableHostingShortfalls().setValue({{studio(), QStringLiteral(" \n")}});
    EXPECT_EQ(model->remoteCovers().remoteOverlay(kept)->detail,
              "If this session is still running there, it comes back here once they can be read.");
}

// A key without an @ part belongs to this computer, so no machine state is asked. The cover waits
// and offers no button, since Corvane tries again by itself.
TEST_F(WindowRemoteSessionsTest, AnAwaitedSessionOfThisComputerSaysItsSessionsCouldNotBeRead) {
    const SessionSummary here = runner::listed(QStringLiteral("claude:here"));
    await({here});
    const QString keepsTrying = QStringLiteral(
        "If this session is still running, it comes back here once they can be read. Corvane keeps "
        "trying.");
    // A window without a runner has no shortfall to quote and gives the plain sentence. With a
    // runner, the text of its shortfall follows on the next line.
    EXPECT_EQ(window(false)->remoteCovers().remoteOverlay(here),
              (Overlay{.title = "Corvane's sessions on this computer couldn't be read",
                       .detail = keepsTrying,
                       .isWaiting = true}));
    world.runner->bindableHostedShortfall().setValue(QStringLiteral("tmux: permission denied"));
    EXPECT_EQ(window()->remoteCovers().remoteOverlay(here)->detail,
              keepsTrying + "\ntmux: permission denied");
}

// A refusal is a sentence to show and std::nullopt means that closing may go ahead.
// closeButtonHelp builds on the same refusal and adds what the close key does.
TEST_F(WindowRemoteSessionsTest, ClosingIsRefusedWhileAwaitedOrWhileAShellThereIsOutOfReach) {
    auto model = window();
    const QString closeKey = RemoteSessionWording::closeKeyText();
    const SessionSummary here = runner::listed(QStringLiteral("claude:here"));
    const SessionSummary kept = runner::listed(there("claude:kept"));
    await({here, kept});
    EXPECT_EQ(model->remoteCovers().closeRefusal(here),
              "Whether this session is still running is unknown until Corvane's "
              "sessions on this computer can be read, so it stays listed.");
    // Studio has not answered yet, so the sentence waits for studio itself. Once it is among the
    // answered machines, the sentence below waits for its sessions to be read instead.
    EXPECT_EQ(
        model->remoteCovers().closeRefusal(kept),
        "Whether this session is running on studio is unknown until studio answers, so it stays listed.");
    world.runner->bindableAnsweredMachines().setValue({studio()});
    EXPECT_EQ(
        model->remoteCovers().closeButtonHelp(kept),
        "Whether this session is running on studio is unknown until Corvane's sessions there can be read, so "
        "it stays listed. " +
            closeKey + " only puts the view away.");

    // A finished session whose shells sit on studio, which is unreachable: every shell is counted.
    machines.setState("studio", MachineState::unreachable(Date(), {}));
    const SessionSummary one = runner::listed(there("claude:one"));
    const SessionSummary two = runner::listed(there("claude:two"));
    putShellsThere(one.key(), {tmuxThere()});
    // One of the two shells is direct and by itself could be closed while studio is unreachable.
    // It still counts beside the one in tmux, so the sentence speaks of terminals.
    putShellsThere(two.key(), {ExecutionHost::remoteDirect(studio()), tmuxThere()});
    EXPECT_EQ(model->remoteCovers().closeRefusal(one),
              "studio is unreachable, so the terminal beside this session can't be closed now.");
    EXPECT_EQ(model->remoteCovers().closeRefusal(two),
              "studio is unreachable, so the terminals beside this session can't be closed now.");
    // With studio back, the shells can be reached and the session is neither awaited nor running,
    // so closing is allowed and the help says that its process has ended.
    setConnected(true);
    EXPECT_EQ(model->remoteCovers().closeRefusal(one), std::nullopt);
    EXPECT_EQ(model->remoteCovers().closeButtonHelp(one),
              "Close this tab (" + closeKey + "). Its process has ended.");
    // The shells put beside this session are known to the runner alone, so a window without one
    // finds nothing that stands in the way.
    EXPECT_EQ(window(false)->remoteCovers().closeRefusal(runner::listed(there("claude:one"))), std::nullopt)
        << "without a runner";
}

TEST_F(WindowRemoteSessionsTest, StoppingIsWordedForTheComputerTheProcessRunsOn) {
    auto model = window();
    const QString closeKey = RemoteSessionWording::closeKeyText();
    // Held in tmux on studio: it can be stopped only while studio is connected.
    putThere("claude:held", tmuxThere());
    const SessionSummary held = runner::listed(there("claude:held"));
    machines.setState("studio", MachineState::connecting());
    // For a running session closeRefusal answers whether it can be stopped, so the sentence speaks
    // of stopping and not of the tab staying listed.
    EXPECT_EQ(model->remoteCovers().closeRefusal(held),
              "studio is still connecting, so this session can't be stopped now.");
    setConnected(true);
    EXPECT_EQ(model->remoteCovers().closeRefusal(held), std::nullopt);
    EXPECT_EQ(model->remoteCovers().closeButtonHelp(held),
              "Stop the agent's process on studio, not just its reply. The "
              "conversation is kept, and " +
                  closeKey + " only puts the view away.");
    EXPECT_EQ(model->remoteCovers().stopLabel(held), "Stop " + held.displayName() + " on studio");
    EXPECT_EQ(model->remoteCovers().stopTitle(held), "Stop " + held.displayName() + " on studio?");
    // stopQuestionTitle takes no session: it words the one that the window's actions hold as being
    // stopped, so that one has to be set first and is cleared again afterwards.
    model->actions().setStoppingSession(held);
    EXPECT_EQ(model->remoteCovers().stopQuestionTitle(), model->remoteCovers().stopTitle(held));
    model->actions().setStoppingSession(std::nullopt);

    // A view of the person's tmux there without proof cannot be stopped even while studio is connected.
    putThere("claude:view", ExecutionHost::remoteForeignTmux(studio(), "%1"));
    // Studio is connected at this point, so the refusal comes from the kind of host and waiting
    // for the computer would not lift it.
    EXPECT_EQ(model->remoteCovers().closeRefusal(runner::listed(there("claude:view"))),
              "Corvane can't stop this session from here.");

    // This computer's session names no computer.
    world.put(runner::entry(QStringLiteral("claude:here")));
    const SessionSummary here = runner::listed(QStringLiteral("claude:here"));
    // The listed summary has no name of its own, so its raw key stands as the display name in both
    // label and title.
    EXPECT_EQ(model->remoteCovers().stopLabel(here), "Stop claude:here");
    EXPECT_EQ(model->remoteCovers().stopTitle(here), "Stop claude:here?");
    EXPECT_EQ(model->remoteCovers().stopHelp(here),
              "Stop the agent's process, not just its reply. The conversation is kept, and " + closeKey +
                  " only puts the view away.");
    // Not running, it names the computer of its key.
    EXPECT_EQ(model->remoteCovers().stopLabel(runner::listed(there("claude:idle"))),
              "Stop " + there("claude:idle") + " on studio");
}

// Studio stays unreachable throughout, so what differs between the cases comes from the shell's
// host alone.
TEST_F(WindowRemoteSessionsTest, ShellsThereAreWordedWithTheirComputer) {
    auto model = window();
    machines.setState("studio", MachineState::unreachable(Date(), {}));
    // Makes shells that share a folder and a role and differ only in their host.
    const auto shell = [](ExecutionHost host) {
        return SessionShells::Shell{.execution =
                                        Execution{.id = ExecutionID(),
                                                  .workingDirectory = QStringLiteral("/home/ann/site"),
                                                  .host = std::move(host),
                                                  .role = ExecutionRole::shell}};
    };
    const QString closeHere =
        QStringLiteral("Close this terminal \u2014 it asks first while something runs in it");
    struct Case {
        const char* name;
        SessionShells::Shell shell;
        QString help;
        QString closeHelp;
        bool covered;
    };
    // Only the shell in tmux on studio is covered and refuses to close. The direct one ends with
    // its connection, so it is not covered and closes with the same words as a shell here, but its
    // help warns that it is not kept running.
    const Case cases[] = {
        {"here", shell(ExecutionHost::tmux("/tmp/s", "x")), "/home/ann/site", closeHere, false},
        {"held there", shell(tmuxThere()), "studio: /home/ann/site",
         "studio is unreachable, so this terminal can't be closed now.", true},
        {"direct there", shell(ExecutionHost::remoteDirect(studio())),
         "studio: /home/ann/site\nNot kept running: this terminal ends when the connection to studio does.",
         closeHere, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(model->remoteCovers().shellHelp(test.shell), test.help);
        EXPECT_EQ(model->remoteCovers().shellCloseHelp(test.shell), test.closeHelp);
        EXPECT_EQ(model->remoteCovers().shellOverlay(test.shell).has_value(), test.covered);
    }
    // A covered shell takes the same title as a covered session on that computer.
    EXPECT_EQ(model->remoteCovers().shellOverlay(shell(tmuxThere()))->title,
              "studio is unreachable \u00B7 Reconnecting\u2026");
}

TEST_F(WindowRemoteSessionsTest, ConnectingAsksTheComputerAndTheDroppedConnectionNamesIt) {
    auto model = window();
    // This key names no computer, so the call has nothing to connect and must leave no request
    // behind. That is why a single connect is found after settling.
    model->remoteCovers().connectMachine(runner::listed(QStringLiteral("claude:here")));
    model->remoteCovers().connectMachine(runner::listed(there("claude:far")));
    EXPECT_TRUE(machines.service->connects.isEmpty()) << "the call returns before connecting";
    settle();
    EXPECT_EQ(machines.service->connects, QList<MachineID>{studio()});
    EXPECT_EQ(
        model->remoteCovers().connectionDroppedSentence(runner::listed(there("claude:far"))),
        "The connection to studio dropped. The agent may go on running there until studio notices, which can "
        "take a while.");
    // With no computer in the key the sentence falls back to "its computer" in both places where
    // the name would stand.
    EXPECT_EQ(model->remoteCovers().connectionDroppedSentence(runner::listed(QStringLiteral("claude:here"))),
              "The connection to its computer dropped. The agent may go on running there until its computer "
              "notices, which can take a while.");
    // The count goes from one to two through this window. The bare window after it has neither
    // runner nor machines and adds nothing.
    auto runnerless = window(false);
    runnerless->remoteCovers().connectMachine(runner::listed(there("claude:far")));
    auto bare = makeAdjusted([](AppModel::Services&) {});
    bare->remoteCovers().connectMachine(runner::listed(there("claude:far")));
    settle();
    EXPECT_EQ(machines.service->connects.size(), 2)
        << "a window without a runner still asks; one without machines does not";
}
