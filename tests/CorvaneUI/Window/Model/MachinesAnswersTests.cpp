// The runner's and the new-session sheet's questions about other computers, answered over the real machines
// model and a fake service.
#include "CorvaneUI/Window/Model/MachinesAnswers.h"

#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "support/MachinesWorld.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A tool counts as found by having a path. A default RemoteTool, as given for Codex below, stands
// for one that was not found.
RemoteTool found(const QString& path) {
    RemoteTool tool;
    tool.path = path;
    return tool;
}

// The path is the same either way, so only the flag can change what the sheet reports.
MachineCheck runtimeFolder(bool terminalSafe) {
    return MachineCheck{MachineCheck::RuntimeFolder{.path = QStringLiteral("/run/x"), .terminalSafe = terminalSafe}};
}

class MachinesAnswersTest : public ::testing::Test {
protected:
    // Declared before the two adapters because both take its model when they are constructed.
    // Members are also destroyed in reverse, so the model outlives them.
    ModelMachines machines;
    SheetMachines sheet{machines.model};
    RunnerMachines runner{machines.model};
};

} // namespace

TEST_F(MachinesAnswersTest, TheSheetSeesTheAgentsFoundAndAnUnusableRuntimeFolder) {
    machines.publish({
        MachineRow{.id = QStringLiteral("studio"),
                   .name = QStringLiteral("Studio"),
                   .tools = {{ProviderID::claudeCode, found(QStringLiteral("/usr/bin/claude"))},
                             {ProviderID::codex, RemoteTool{}}},
                   .checklist = {runtimeFolder(false)}},
        MachineRow{.id = QStringLiteral("attic"), .name = QStringLiteral("Attic"), .checklist = {runtimeFolder(true)}},
    });

    const std::optional<NewSessionMachineStatus> studio = sheet.status(machineOf(QStringLiteral("studio")));
    ASSERT_TRUE(studio);
    ASSERT_TRUE(studio->facts);
    // Codex is listed among the tools too, but its path is empty, so it is left out of the agents.
    EXPECT_EQ(studio->facts->agents, QSet<ProviderID>{ProviderID::claudeCode});
    // The check's flag comes back inverted: terminalSafe false gives runtimeFolderUnsafe true.
    EXPECT_TRUE(studio->runtimeFolderUnsafe);

    // Nothing known of its programs until it has connected once.
    const std::optional<NewSessionMachineStatus> attic = sheet.status(machineOf(QStringLiteral("attic")));
    ASSERT_TRUE(attic);
    EXPECT_FALSE(attic->facts);
    // The runtime folder is judged from the checklist alone, so it has an answer even where the
    // facts are absent.
    EXPECT_FALSE(attic->runtimeFolderUnsafe);

    // A computer that was never published gives an empty optional, not a default status or badge.
    EXPECT_FALSE(sheet.status(machineOf(QStringLiteral("nowhere"))));
    EXPECT_FALSE(sheet.badge(machineOf(QStringLiteral("nowhere"))));
    // Asserted, since first() on an empty list is undefined. Studio comes first as published,
    // where sorting by name would put Attic ahead.
    ASSERT_EQ(sheet.orderedBadges().size(), 2);
    EXPECT_EQ(sheet.orderedBadges().first().name, "Studio");
}

TEST_F(MachinesAnswersTest, ClausesFollowEachComputersState) {
    // Studio is given no state and counts as connected; the other two cover both ways of not being
    // connected.
    machines.publish({
        MachineRow{.id = QStringLiteral("studio"), .name = QStringLiteral("Studio")},
        MachineRow{.id = QStringLiteral("attic"),
                   .name = QStringLiteral("Attic"),
                   .state = MachineState::unreachable(Date(), QStringLiteral("timed out"))},
        MachineRow{.id = QStringLiteral("den"), .name = QStringLiteral("Den"), .state = MachineState::connecting()},
    });
    const MachineID studio = machineOf(QStringLiteral("studio"));
    const MachineID attic = machineOf(QStringLiteral("attic"));
    const MachineID den = machineOf(QStringLiteral("den"));

    EXPECT_TRUE(runner.isConnected(studio));
    EXPECT_FALSE(runner.isConnected(attic));
    EXPECT_EQ(runner.name(attic), "Attic");
    EXPECT_FALSE(runner.name(machineOf(QStringLiteral("nowhere"))));
    EXPECT_EQ(runner.notConnectedClause(QStringLiteral("Attic"), attic), "Attic is unreachable");
    EXPECT_EQ(runner.notConnectedClause(QStringLiteral("Den"), den), "Den is still connecting");
    // The clause uses the name passed in, so it still reads well for a computer whose own name
    // lookup is empty.
    EXPECT_EQ(runner.notConnectedClause(QStringLiteral("Gone"), machineOf(QStringLiteral("nowhere"))),
              "Gone is not connected");

    // Only the difference is checked: an unreachable computer and a connecting one must not give
    // the same reason.
    EXPECT_NE(sheet.cantStartThere(QStringLiteral("Attic"), attic), sheet.cantStartThere(QStringLiteral("Den"), den));
    const std::optional<MachineBadge> badge = sheet.badge(attic);
    ASSERT_TRUE(badge);
    EXPECT_TRUE(sheet.choiceTitle(*badge).startsWith("Attic")) << sheet.choiceTitle(*badge).toStdString();
    EXPECT_NE(sheet.choiceTitle(*badge), sheet.choiceTitle(*sheet.badge(studio)));
}

TEST_F(MachinesAnswersTest, FoldersAreAskedOfTheServiceAndNotMadeWithoutTheComputersFiles) {
    machines.publish({MachineRow{.id = QStringLiteral("studio"), .name = QStringLiteral("Studio")}});
    const MachineID studio = machineOf(QStringLiteral("studio"));
    // mid(2) drops the leading "~/", so "~/a b" is answered as "/home/ann/a b".
    machines.service->folderAnswer = [](const QString& path, const MachineID&) {
        return RemoteFolderAnswer::exists(QStringLiteral("/home/ann/") + path.mid(2));
    };

    const RemoteFolderAnswer answer = runTask(sheet.folder(QStringLiteral("~/a b"), studio));
    EXPECT_EQ(answer, RemoteFolderAnswer::exists(QStringLiteral("/home/ann/a b")));
    ASSERT_EQ(machines.service->folders.size(), 1);
    // The service gets the path as typed, with the tilde unexpanded and the space unescaped.
    EXPECT_EQ(machines.service->folders.first(), std::pair(QStringLiteral("~/a b"), studio));

    try {
        // The error has to come out of the awaited task; a normal return reaches ADD_FAILURE, and
        // another exception type escapes the catch and fails the test.
        runTask(sheet.makeFolder(QStringLiteral("~/new"), studio));
        ADD_FAILURE() << "made a folder with no file system there";
    } catch (const ProjectFileError& error) {
        EXPECT_EQ(error, ProjectFileError::machineNotConnected(studio));
    }
}
