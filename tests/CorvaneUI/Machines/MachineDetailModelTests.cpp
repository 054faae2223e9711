// One computer's detail over a fake service that refuses destinations as the real one does.
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Machines/MachineDetailModel.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Action = MachineDetailModel::Action;

const MachineRow detailStudio{.id = "studio", .name = "Studio", .icon = "desktopcomputer", .home = "/home/me"};

QCoro::Task<void> detailRefusingDestinations(MachineID, MachineChange change) {
    if (const auto* destination = std::get_if<MachineChange::Destination>(&change.value)) {
        const QString& text = destination->destination;
        if (text.isEmpty() || text.startsWith(u'-') || text.contains(u' '))
            throw MachineServiceError::unusableDestination(text);
    }
    co_return;
}

class MachineDetail : public ::testing::Test {
protected:
    void SetUp() override {
        machines.service->updateAnswer = detailRefusingDestinations;
        machines.publish({detailStudio});
    }
    std::unique_ptr<MachineDetailModel> detail() {
        return std::make_unique<MachineDetailModel>(machines.model, machineOf("studio"), [this] { ++removeAsks; });
    }
    QList<MachineChange> sent() const {
        QList<MachineChange> changes;
        for (const auto& update : machines.service->updates)
            changes.append(update.second);
        return changes;
    }

    ModelMachines machines;
    int removeAsks = 0;
};

TEST_F(MachineDetail, EditsAreTrimmedAndSentOnCommitAndTheServicesRefusalShowsUntilTheNextSuccess) {
    const auto model = detail();
    EXPECT_EQ(model->name(), "Studio");
    EXPECT_EQ(model->destination(), "Studio") << "the fields start from the record";

    model->setName("   \t");
    model->commitName();
    EXPECT_EQ(model->name(), "Studio") << "a blank name reverts";
    EXPECT_TRUE(sent().isEmpty());

    model->setName(" Box ");
    model->commitName();
    settle();
    EXPECT_EQ(sent(), QList{MachineChange{MachineChange::Name{"Box"}}});
    EXPECT_EQ(model->name(), " Box ") << "the field keeps what was typed";

    const struct {
        QString typed;
        QString sentAs;
    } refused[] = {{"   ", ""}, {"-x", "-x"}, {"a b", "a b"}};
    for (const auto& row : refused) {
        model->setDestination(row.typed);
        model->commitDestination();
        settle();
        EXPECT_EQ(sent().last(), MachineChange{MachineChange::Destination{row.sentAs}});
        EXPECT_EQ(model->problem(), row.sentAs + " is not a destination ssh can be given") << qPrintable(row.typed);
        EXPECT_EQ(model->destination(), row.typed);
    }
    model->setName("Box 2");
    model->commitName();
    settle();
    EXPECT_EQ(model->problem(), std::nullopt) << "the next success clears the problem";

    model->chooseIcon("desktopcomputer");
    model->setAutoConnect(false);
    settle();
    EXPECT_EQ(sent().mid(sent().size() - 2),
              (QList{MachineChange{MachineChange::Icon{"desktopcomputer"}},
                     MachineChange{MachineChange::AutoConnect{false}}}))
        << "the icon already chosen is sent again";
    model->remove();
    EXPECT_EQ(removeAsks, 1);
}

TEST_F(MachineDetail, OthersIconsListTheOtherComputersInStatusOrder) {
    machines.publish({{.id = "a", .name = "A", .icon = "pc"},
                      detailStudio,
                      {.id = "b", .name = "B", .icon = "desktopcomputer"},
                      {.id = "c", .name = "C", .icon = "pc"}});
    const auto model = detail();
    const QHash<QString, QStringList> expected{{"pc", {"A", "C"}}, {"desktopcomputer", {"B"}}};
    EXPECT_EQ(model->othersIcons(), expected);
}

TEST_F(MachineDetail, TheConnectionActionsFollowTheState) {
    const MachineAttention signIn{.kind = MachineAttention::Kind::signIn};
    const MachineAttention other{.kind = MachineAttention::Kind::differentMachine};
    const MachineAttention changed{.kind = MachineAttention::Kind::hostKeyChanged,
                                   .hostKey = HostKeyChange{.host = "studio", .knownHosts = "/k", .line = 2}};
    const MachineAttention changedNowhere{.kind = MachineAttention::Kind::hostKeyChanged,
                                          .hostKey = HostKeyChange{.fingerprint = "SHA256:x"}};
    const struct {
        MachineState state;
        QList<Action> actions;
        bool spins;
    } cases[] = {
        {MachineState::connected(), {Action::disconnect}, false},
        {MachineState::connecting(), {Action::disconnect}, true},
        {MachineState::needsYou(signIn), {Action::signIn, Action::disconnect}, false},
        {MachineState::needsYou(other), {Action::connect}, false},
        // A changed host key is never signed in over: its old key is forgotten first, when ssh said where.
        {MachineState::needsYou(changed), {Action::forgetHostKey, Action::connect}, false},
        {MachineState::needsYou(changedNowhere), {Action::connect}, false},
        {MachineState::unreachable(Date(0), "timed out"), {Action::connect}, false},
        {MachineState::off(), {Action::connect}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(MachineDetailModel::connection(row.state), (MachineDetailModel::Connection{row.actions, row.spins}))
            << static_cast<int>(row.state.kind);
}

// Forgetting a changed key runs ssh-keygen on the file and host ssh named, then connects; what ssh-keygen
// says when it cannot is the problem line, and nothing connects.
TEST_F(MachineDetail, ForgettingAChangedHostKeyRunsSshKeygenThenConnects) {
    QTemporaryDir folder;
    const QString known = folder.filePath("known_hosts");
    test::writeFile(known, "[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIK1k\nother ssh-ed25519 AAAAC3\n");
    MachineRow changedRow = detailStudio;
    changedRow.state = MachineState::needsYou(
        {.kind = MachineAttention::Kind::hostKeyChanged,
         .reason = "its host key has changed, which may be an attack",
         .hostKey = HostKeyChange{.host = "[127.0.0.1]:2222", .keyType = "ED25519", .fingerprint = "SHA256:x",
                                  .knownHosts = known, .line = 1}});
    machines.publish({changedRow});
    const auto model = detail();
    ASSERT_TRUE(model->changedHostKey());
    EXPECT_EQ(model->changedHostKey()->fingerprint, "SHA256:x");
    model->perform(Action::forgetHostKey);
    EXPECT_TRUE(model->isForgettingHostKey());
    ASSERT_TRUE(runUntil([&] { return !model->isForgettingHostKey(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(model->problem(), std::nullopt);
    EXPECT_EQ(QString::fromUtf8(test::fileContents(known)), "other ssh-ed25519 AAAAC3\n");
    EXPECT_EQ(machines.service->connects, QList{machineOf("studio")});

    changedRow.state.attention.hostKey->knownHosts = folder.filePath("missing");
    machines.publish({changedRow});
    settle();
    model->forgetHostKey();
    ASSERT_TRUE(runUntil([&] { return !model->isForgettingHostKey(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->startsWith("The old key could not be forgotten: ")) << qPrintable(*model->problem());
    EXPECT_EQ(machines.service->connects.size(), 1);

    // With no changed key nothing is run.
    machines.publish({detailStudio});
    settle();
    EXPECT_EQ(model->changedHostKey(), std::nullopt);
    model->forgetHostKey();
    EXPECT_FALSE(model->isForgettingHostKey());
}

TEST_F(MachineDetail, SigningInUsesTheSavedDestinationAndConnectsAfterTheSheetSaysDone) {
    const auto model = detail();
    model->setDestination("elsewhere");
    model->perform(Action::signIn);
    EXPECT_EQ(machines.service->signIns, QStringList{"Studio"}) << "the saved destination, not the edited one";
    ASSERT_TRUE(model->signingIn().has_value());
    model->signInDone();
    settle();
    EXPECT_EQ(model->signingIn(), std::nullopt);
    EXPECT_EQ(machines.service->connects, QList{machineOf("studio")});

    // Done after Cancel counts the same; a sheet closed otherwise asks nothing.
    model->perform(Action::signIn);
    const QUuid first = model->signingIn()->id;
    model->signInClosed();
    model->perform(Action::signIn);
    EXPECT_NE(model->signingIn()->id, first);
    model->signInClosed();
    settle();
    EXPECT_EQ(machines.service->connects.size(), 1);

    model->perform(Action::disconnect);
    model->perform(Action::connect);
    settle();
    EXPECT_EQ(machines.service->disconnects, QList{machineOf("studio")});
    EXPECT_EQ(machines.service->connects.size(), 2);
}

TEST_F(MachineDetail, FollowsTheStatusAndHasNoChecklistWhenItsEmpty) {
    const auto model = detail();
    EXPECT_FALSE(model->hasChecklist());
    machines.edit("studio", [](MachineRow& row) {
        row.checklist = {MachineCheck{MachineCheck::Pending{MachineCheck::Item::reachable}}};
        row.name = "Renamed";
    });
    EXPECT_TRUE(model->hasChecklist());
    EXPECT_EQ(model->status().machine.name, "Renamed");
    EXPECT_EQ(model->name(), "Studio") << "a published change does not overwrite the field";

    // A change still on its way when the detail goes changes nothing.
    model->setName("Late");
    model->commitName();
}

} // namespace
