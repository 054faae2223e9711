// The add-computer model over a fake service: default names, the change steps, the check's events, and add.
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;
using AddPhase = AddMachineModel::Phase;


namespace {

MachineCheckEvent lineEvent(MachineCheck check) {
    return {MachineCheckEvent::Line{std::move(check)}};
}
// The home is optional and passed on as given, so a test can also send one that the model has to
// turn down.
MachineCheckEvent reachableEvent(std::optional<QString> home) {
    return lineEvent({MachineCheck::Reachable{QStringLiteral("ann"), std::chrono::milliseconds(5), std::move(home)}});
}
// The system name decides which icons are proposed: "darwin" makes the model ask firstFreeIcon
// with true, "linux" with false.
MachineCheckEvent systemEvent(const QString& system) {
    return lineEvent({MachineCheck::System{system, system}});
}
// With no suggestion the model keeps the name it took from the destination; a suggestion replaces
// that name unless the person has edited it.
MachineCheckEvent finishedEvent(bool canAdd, const QString& suggested = {}) {
    return {MachineCheckEvent::Finished{canAdd, QStringLiteral("id"), suggested}};
}
MachineCheckEvent signInEvent(const QString& line) {
    return {MachineCheckEvent::NeedsSignIn{line}};
}

// Drives one model through a fake service whose checks are channels: the tests send events into
// the sending end and read the model afterwards. The model is declared last because it is built
// from the service and the used icons, and its callback writes to the list of added machines; it
// is therefore also destroyed first.
class AddMachineModelTest : public ::testing::Test {
protected:
    // The running check's end, as the service holds it.
    ChannelSender<MachineCheckEvent>& check() { return service.checks.last().sender; }
    // The model takes events from the channel asynchronously, so settle() has to run before a
    // caller looks at the result.
    void push(const MachineCheckEvent& event) {
        check().send(event);
        settle();
    }
    // A check of `destination` that has ended with that flag.
    void checked(const QString& destination, bool canAdd) {
        model.setDestination(destination);
        // test() must come before push(), which sends into the newest check in the service's list.
        model.test();
        push(finishedEvent(canAdd));
        // A failed ASSERT leaves this helper but not the calling test, which then runs on with a
        // model in another phase.
        ASSERT_EQ(model.phase(), AddPhase::finished(canAdd));
    }

    FakeMachineService service;
    // Taking this icon beforehand shows that the model skips icons in use when it proposes one.
    QSet<QString> used{QStringLiteral("server.rack")};
    QList<MachineID> added;
    AddMachineModel model{service, used, [this](const MachineID& id) { added.append(id); },
                          [](const MachineID&) { return std::optional<QString>(); }};
};

} // namespace

// The user part ends at the last "@", so "a@b@box" gives "box". A port goes when it is digits or
// empty: "box:22" and "box:" both give "box", while "box:ssh" stays whole. An address with several
// colons is cut only if brackets mark where it ends, so "fe80::1:2" is kept. Spaces and tabs are
// trimmed, a newline is not.
TEST(AddMachineAlias, TheDefaultNameIsTheHostAlone) {
    const std::vector<std::pair<QString, QString>> cases{
        {"ann@box:22", "box"},
        {"[fe80::1]:2222", "fe80::1"},
        {"fe80::1:2", "fe80::1:2"},
        {"box:ssh", "box:ssh"},
        {"box:", "box"},
        {"ann@", ""},
        {"a@b@box", "box"},
        {"box:\u0663\u0664", "box"}, // Arabic-Indic digits are numbers too
        {"  \tbox \t", "box"},
        {"box\n", "box\n"},
    };
    for (const auto& [destination, alias] : cases)
        EXPECT_EQ(AddMachineModel::alias(destination), alias) << destination.toStdString();
}

TEST_F(AddMachineModelTest, StartsEditingWithTheFirstFreeIconAndTestsNothingBlank) {
    EXPECT_EQ(model.icon(), MachinesModel::firstFreeIcon(false, used));
    EXPECT_NE(model.icon(), QStringLiteral("server.rack"));
    model.setDestination(QStringLiteral("  \t "));
    EXPECT_FALSE(model.canTest());
    model.test();
    EXPECT_TRUE(service.checks.isEmpty());
    EXPECT_EQ(model.phase(), AddPhase::editing());
    // The checklist has its full set of lines before any check has run, so the sheet can list them
    // from the start.
    EXPECT_EQ(model.orderedLines().size(), qsizetype(MachineCheck::allCases.size()));
}

TEST_F(AddMachineModelTest, EveryKeystrokeInTheDestinationUndoesTheCheck) {
    model.setDestination(QStringLiteral("ann@box"));
    EXPECT_EQ(model.name(), QStringLiteral("box"));
    model.test();
    push(signInEvent(QStringLiteral("Password:")));
    push(systemEvent(QStringLiteral("darwin")));
    ASSERT_TRUE(model.signInLine());
    ASSERT_FALSE(model.lines().empty());
    EXPECT_EQ(model.icon(), MachinesModel::firstFreeIcon(true, used));

    // The spy starts after the check, so the count of one below is the step from checking back to
    // editing.
    QSignalSpy phases(&model, &AddMachineModel::phaseChanged);
    model.setDestination(QStringLiteral("ann@boxe"));
    EXPECT_EQ(model.phase(), AddPhase::editing());
    EXPECT_TRUE(model.lines().empty());
    EXPECT_FALSE(model.signInLine());
    // The icon proposed for "darwin" belonged to the old destination's result, so it goes back to
    // the general proposal with the rest of that check.
    EXPECT_EQ(model.icon(), MachinesModel::firstFreeIcon(false, used));
    EXPECT_EQ(model.name(), QStringLiteral("boxe"));
    EXPECT_TRUE(service.checks.last().sender.isConsumerGone()) << "the change did not stop the check";
    model.setDestination(QStringLiteral("ann@boxe"));
    EXPECT_EQ(phases.count(), 1) << "an equal destination ran the change steps";

    // A typed name stays, even once erased; the shown name then falls back to the alias.
    model.editName(QStringLiteral("Mine"));
    model.setDestination(QStringLiteral("other"));
    EXPECT_EQ(model.name(), QStringLiteral("Mine"));
    model.editName(QString());
    model.setDestination(QStringLiteral("third:22"));
    // The erased name still counts as the person's, so "third" appears in displayName() while
    // name() stays empty.
    EXPECT_EQ(model.name(), QString());
    EXPECT_EQ(model.displayName(), QStringLiteral("third"));
}

TEST_F(AddMachineModelTest, TheCheckEventsFillTheChecklist) {
    model.setDestination(QStringLiteral("box"));
    model.test();
    ASSERT_EQ(service.checks.size(), 1);
    EXPECT_EQ(service.checks[0].destination, QStringLiteral("box"));
    EXPECT_EQ(model.phase(), AddPhase::checking());
    // The lines start as Pending and not absent, which lets the sheet show what is still to come.
    for (const MachineCheck& line : model.orderedLines())
        EXPECT_TRUE(std::holds_alternative<MachineCheck::Pending>(line.value));

    push(signInEvent(QStringLiteral("ann@box's password:")));
    EXPECT_EQ(model.signInLine(), QStringLiteral("ann@box's password:"));
    push(reachableEvent(QStringLiteral("~ann")));
    // Reaching the machine means the sign-in is over, so a Reachable line also takes the prompt
    // away.
    EXPECT_FALSE(model.signInLine());
    EXPECT_FALSE(model.home()) << "a home that is no absolute path was kept";
    push(reachableEvent(QStringLiteral("/home/ann")));
    EXPECT_EQ(model.home(), QStringLiteral("/home/ann"));
    // The second Reachable event takes the place of the first; the line's position comes from the
    // kind of check, not from the order of arrival.
    EXPECT_TRUE(std::holds_alternative<MachineCheck::Reachable>(model.orderedLines()[0].value));

    push(systemEvent(QStringLiteral("linux")));
    EXPECT_EQ(model.icon(), MachinesModel::firstFreeIcon(false, used));
    push(systemEvent(QStringLiteral("darwin")));
    EXPECT_EQ(model.icon(), MachinesModel::firstFreeIcon(true, used));

    push(finishedEvent(true, QStringLiteral("box.local")));
    EXPECT_EQ(model.phase(), AddPhase::finished(true));
    // The name was still the alias "box", which nobody had typed, so the service's suggestion may
    // replace it.
    EXPECT_EQ(model.name(), QStringLiteral("box.local"));
    EXPECT_TRUE(model.canAdd());
}

TEST_F(AddMachineModelTest, WhatThePersonPickedOutlivesTheCheck) {
    model.chooseIcon(QStringLiteral("cube"));
    // An edit to an empty name counts as an edit too. From here on neither the alias "box" nor the
    // suggestion "box.local" may fill it in.
    model.editName(QString());
    model.setDestination(QStringLiteral("box"));
    model.test();
    push(systemEvent(QStringLiteral("darwin")));
    push(finishedEvent(false, QStringLiteral("box.local")));
    EXPECT_EQ(model.icon(), QStringLiteral("cube"));
    EXPECT_EQ(model.name(), QString());
    EXPECT_EQ(model.displayName(), QStringLiteral("box"));
    model.setDestination(QStringLiteral("box2"));
    EXPECT_EQ(model.icon(), QStringLiteral("cube"));
}

TEST_F(AddMachineModelTest, AStreamThatEndsWithoutItsFinishCannotAdd) {
    model.setDestination(QStringLiteral("box"));
    model.test();
    push(reachableEvent(QStringLiteral("/home/ann")));
    // The channel closes with no Finished event. The model must treat that as a failed check, or
    // it would stay in checking and offer no new test.
    check().finish();
    settle();
    EXPECT_EQ(model.phase(), AddPhase::finished(false));
    EXPECT_TRUE(model.canTest());
}

TEST_F(AddMachineModelTest, AnAbandonedCheckChangesNothing) {
    const std::vector<std::pair<const char*, std::function<void(AddMachineModel&)>>> roads{
        {"a second test", [](AddMachineModel& m) { m.test(); }},
        {"a destination change", [](AddMachineModel& m) { m.setDestination(QStringLiteral("elsewhere")); }},
        {"cancel", [](AddMachineModel& m) { m.cancel(); }},
    };
    for (const auto& [road, abandon] : roads) {
        SCOPED_TRACE(road);
        model.setDestination(QStringLiteral("box"));
        model.test();
        // The sender is copied before the check is abandoned, because after a second test check()
        // would return the new check's sender.
        ChannelSender<MachineCheckEvent> abandoned = check();
        abandon(model);
        EXPECT_TRUE(abandoned.isConsumerGone()) << "the service's check goes on";
        // Phase and lines are read after the abandoning step, since that step may change them
        // itself: a second test is checking, a new destination is editing. Just the late events
        // must leave them alone.
        const AddPhase phase = model.phase();
        const AddMachineModel::Lines lines = model.lines();
        // Together these late events would set the prompt, the home, a line, the phase and the
        // name if the model still listened.
        abandoned.send(signInEvent(QStringLiteral("late")));
        abandoned.send(reachableEvent(QStringLiteral("/late")));
        abandoned.send(finishedEvent(true, QStringLiteral("late")));
        abandoned.finish();
        settle();
        EXPECT_EQ(model.phase(), phase);
        EXPECT_EQ(model.lines(), lines);
        EXPECT_FALSE(model.signInLine());
        EXPECT_FALSE(model.home());
        EXPECT_NE(model.name(), QStringLiteral("late"));
    }
}

TEST_F(AddMachineModelTest, ThePhaseSaysWhatTheSheetOffers) {
    using Action = AddMachineModel::Action;
    struct Row {
        const char* phase;
        Action action;
        bool canTest, canAdd;
    };
    model.setDestination(QStringLiteral("box"));
    const auto row = [&] { return Row{"", model.action(), model.canTest(), model.canAdd()}; };
    // Reads the model afresh at each call, so the rows below depend on the steps between them and
    // cannot be reordered.
    const auto expect = [&](const Row& expected) {
        const Row got = row();
        EXPECT_EQ(got.action, expected.action) << expected.phase;
        EXPECT_EQ(got.canTest, expected.canTest) << expected.phase;
        EXPECT_EQ(got.canAdd, expected.canAdd) << expected.phase;
    };
    expect({"editing", Action::test, true, false});
    model.test();
    // While a check runs the button still reads as test but is not offered; it turns to add only
    // after a finish that allows adding.
    expect({"checking", Action::test, false, false});
    push(finishedEvent(false));
    expect({"finished(false)", Action::test, true, false});
    model.test();
    push(finishedEvent(true));
    expect({"finished(true)", Action::add, true, true});
    // "ann@" has an empty alias, so the check passes and still leaves no name to add under. Typing
    // one is enough to allow the add, with no new check.
    model.setDestination(QStringLiteral("ann@"));
    model.test();
    push(finishedEvent(true));
    expect({"finished(true), no name", Action::add, true, false});
    model.editName(QStringLiteral("Ann's"));
    expect({"finished(true), a typed name", Action::add, true, true});
}

TEST_F(AddMachineModelTest, AddIsRefusedInEveryOtherPhase) {
    EXPECT_FALSE(runTask(model.add())) << "editing";
    model.setDestination(QStringLiteral("box"));
    model.test();
    EXPECT_FALSE(runTask(model.add())) << "checking";
    push(finishedEvent(false));
    EXPECT_FALSE(runTask(model.add())) << "finished(false)";
    model.setDestination(QStringLiteral("ann@"));
    model.test();
    push(finishedEvent(true));
    EXPECT_FALSE(runTask(model.add())) << "no name";
    // The refusals come from the model itself: the service was never asked, and the last one
    // leaves the phase as it was.
    EXPECT_TRUE(service.adds.isEmpty());
    EXPECT_EQ(model.phase(), AddPhase::finished(true));
}

TEST_F(AddMachineModelTest, AFailedAddSaysWhyAndOffersAddAgain) {
    const std::vector<MachineServiceError> refusals{
        MachineServiceError::notChecked(QStringLiteral("box")),
        MachineServiceError::alreadyAdded(machineOf("twin")),
    };
    // The spaces are there on purpose: the service must receive the trimmed "box" as destination
    // and as name.
    checked(QStringLiteral(" box "), true);
    for (const MachineServiceError& refusal : refusals) {
        // The lambda holds the refusal by reference, which is valid here because the add runs to
        // its end within the same round.
        service.addAnswer = [&](const QString&) -> MachineID { throw refusal; };
        EXPECT_FALSE(runTask(model.add()));
        EXPECT_EQ(model.addError(), refusal.description());
        // The phase returns to finished(true), so the person can try again without another check.
        EXPECT_EQ(model.phase(), AddPhase::finished(true));
        EXPECT_TRUE(model.canAdd());
    }
    // Both attempts reached the service, so the first error did not block the second.
    ASSERT_EQ(service.adds.size(), 2);
    EXPECT_EQ(service.adds[0].destination, QStringLiteral("box"));
    EXPECT_EQ(service.adds[0].name, QStringLiteral("box"));
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(model.addError()->contains(QStringLiteral("already added")));
    // The error speaks of the old destination and is cleared with the rest of its result.
    model.setDestination(QStringLiteral("box2"));
    EXPECT_FALSE(model.addError());
}

// Here the model is built over a real MachinesModel, so an add has to reach its list. The same
// machine is removed first and added again under the same id, which shows that the add lifts the
// earlier removal.
TEST(AddMachineOverMachines, AnAddTellsTheMachinesModelAndStaysAdding) {
    ModelMachines machines;
    const MachineRow attic{.id = "attic", .name = "Attic", .icon = "pc"};
    machines.publish({attic});
    machines.removeMachine(machineOf("attic"));
    machines.drop("attic");
    ASSERT_TRUE(machines->orderedBadges().isEmpty());

    AddMachineModel model(machines.model);
    EXPECT_EQ(model.icon(), MachinesModel::firstFreeIcon(false, {QStringLiteral("pc")}));
    EXPECT_EQ(model.machineName(machineOf("nobody")), std::nullopt);
    model.setDestination(QStringLiteral("attic"));
    model.test();
    machines.service->checks.last().sender.send(finishedEvent(true));
    settle();
    const QString quoted = QStringLiteral("It's \"$(touch x)\"");
    model.editName(quoted);
    // The service answers with the id of the machine removed above, as for a computer that is
    // added a second time.
    machines.service->addAnswer = [](const QString&) { return machineOf("attic"); };
    EXPECT_TRUE(runTask(model.add()));
    // After a success the phase stays at adding and does not return to finished, so add is not
    // offered twice.
    EXPECT_EQ(model.phase(), AddPhase::adding());
    // Quotes and shell characters in a name must arrive at the service unchanged.
    EXPECT_EQ(machines.service->adds.last().name, quoted);
    // The computer removed earlier is shown again by the next list.
    machines.put(attic);
    ASSERT_EQ(machines->orderedBadges().size(), 1);
    EXPECT_EQ(model.machineName(machineOf("attic")), QStringLiteral("Attic"));
}

TEST(AddMachineLifetime, AModelGoneWhileItsCheckWaitsForTheSignInEndsTheCheck) {
    FakeMachineService service;
    auto model = std::make_unique<AddMachineModel>(service, QSet<QString>{}, [](const MachineID&) {},
                                                   [](const MachineID&) { return std::optional<QString>(); });
    model->setDestination(QStringLiteral("box"));
    model->test();
    service.checks.last().sender.send(signInEvent(QStringLiteral("Password:")));
    // The prompt has to arrive first: it proves that the model is in the middle of its check when
    // it is destroyed.
    settle();
    ASSERT_TRUE(model->signInLine());
    model.reset();
    EXPECT_TRUE(service.checks.last().sender.isConsumerGone());
    // An event sent after the model's end must reach nothing that is gone; the test passes by
    // getting through settle().
    service.checks.last().sender.send(finishedEvent(true));
    settle();
}
