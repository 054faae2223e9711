// An agent program's path on a computer, on the virtual clock over a fake service.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Machines/RemoteToolSettingsModel.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using Checked = RemoteToolSettingsModel::Checked;
using Kind = Checked::Kind;

// The fake's answer and the expectations share this value, so a comparison with it covers the path
// and the version alike.
const RemoteTool toolFound{.path = "/opt/claude", .version = "2.1.0"};

// Each question takes 100 ms of virtual time; "/opt/claude" is there, "/down" finds the computer gone.
QCoro::Task<RemoteExecutableCheck> toolAnswer(VirtualClock* clock, QString path) {
    auto answering = clock->sleep(100ms);
    co_await std::move(answering);
    if (path == u"/opt/claude") co_return RemoteExecutableCheck{RemoteExecutableCheck::Found{toolFound}};
    if (path == u"/down") co_return RemoteExecutableCheck{RemoteExecutableCheck::Unknown{"Studio is not connected"}};
    // Whatever path is not named above counts as not there, such as "/bin/nope" or "/nothing".
    co_return RemoteExecutableCheck{RemoteExecutableCheck::NotThere{}};
}

// One computer, "studio", over a service that records what it is asked and told. Tests move
// `clock` to let pauses and answers fall due, then read asked() for the checks and sent() for the
// saved changes.
class RemoteToolSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        machines.service->executableAnswer = [this](QString path, ProviderID, MachineID) {
            return toolAnswer(&clock, std::move(path));
        };
        machines.publish({{.id = "studio", .name = "Studio"}});
    }
    // A fresh model over the shared machines; a test may hold several, one for each provider.
    std::unique_ptr<RemoteToolSettingsModel> block(ProviderID provider = ProviderID::claudeCode) {
        return std::make_unique<RemoteToolSettingsModel>(machines.model, machineOf("studio"), provider, &clock);
    }
    QStringList asked() const {
        QStringList paths;
        for (const auto& check : machines.service->executableChecks)
            paths.append(check.first);
        return paths;
    }
    QList<MachineChange> sent() const {
        QList<MachineChange> changes;
        for (const auto& update : machines.service->updates)
            changes.append(update.second);
        return changes;
    }
    // A change without a path stands for removing the override. The provider is fixed, so this
    // matches what a default block() sends.
    static MachineChange executable(std::optional<QString> path) {
        return {MachineChange::Executable{ProviderID::claudeCode, std::move(path)}};
    }

    // Declared before `machines` so that it is destroyed after it: the service's answers sleep on
    // this clock.
    VirtualClock clock;
    ModelMachines machines;
};

TEST_F(RemoteToolSettingsTest, TypingChecksOnceAfterThePauseAndALateAnswerForAnEditedTextIsDropped) {
    const auto model = block();
    model->setPath("/opt/cl");
    clock.advance(300ms);
    // The edit at 300 ms starts the pause anew. The question comes 500 ms after this edit (499 +
    // 1), at 800 ms in all; a pause counted from the first edit would have asked at 500 ms, within
    // the next step.
    model->setPath(" /opt/claude\t");
    clock.advance(499ms);
    EXPECT_TRUE(asked().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(asked(), QStringList{"/opt/claude"}) << "trimmed, and once";
    EXPECT_EQ(model->checked().kind, Kind::checking);
    clock.advance(100ms);
    EXPECT_EQ(model->checked(), Checked::found(toolFound));

    model->setPath("/nothing");
    // 500 ms of pause and 50 ms of the question's 100, so the next edit lands while the answer is
    // still on its way. The 50 ms after that edit bring the answer, now for a text no longer in
    // the field.
    clock.advance(550ms);
    model->setPath("/nothing2");
    EXPECT_EQ(model->checked().kind, Kind::none) << "a change resets what shows";
    clock.advance(50ms);
    EXPECT_EQ(model->checked().kind, Kind::none) << "the answer for the old text is dropped";

    // "/nothing2" is 50 ms into its own pause here, and blanking the field ends that too: the two
    // questions counted are "/opt/claude" and "/nothing".
    model->setPath("   ");
    clock.advance(1s);
    EXPECT_EQ(asked().size(), 2) << "a blank field checks nothing";
    EXPECT_TRUE(sent().isEmpty()) << "typing saves nothing";
}

TEST_F(RemoteToolSettingsTest, ReturnChecksAtOnceAndSavesOnlyAFoundPathTrimmed) {
    const auto model = block();
    model->setPath(" /opt/claude ");
    // Return does not wait for the pause that setPath() began, nor does it cancel it. Its own
    // question is answered at 100 ms and the path saved; the pause ends at 500 ms and asks a
    // second time, and that answer arrives at 600 ms, just where the clock stands after the next
    // two steps.
    model->save();
    EXPECT_EQ(asked(), QStringList{"/opt/claude"}) << "at once";
    clock.advance(100ms);
    settle();
    EXPECT_EQ(sent(), QList{executable("/opt/claude")});
    EXPECT_EQ(model->notSaved(), std::nullopt);
    clock.advance(500ms);
    EXPECT_EQ(asked().size(), 2) << "the pending check still runs";
    EXPECT_EQ(model->checked(), Checked::found(toolFound));

    const struct {
        QString path;
        QString notSaved;
    } refused[] = {
        {"/bin/nope", "Not saved: nothing that can be run is at that path on Studio."},
        {"/down", "Not saved: Studio didn't answer, so the path couldn't be checked. Press Return again once it is "
                  "connected."},
    };
    // The count of sent changes stays at the one saved above, so neither refusal reaches the
    // service.
    for (const auto& row : refused) {
        model->setPath(row.path);
        model->save();
        clock.advance(100ms);
        settle();
        EXPECT_EQ(model->notSaved(), row.notSaved) << qPrintable(row.path);
        EXPECT_EQ(sent().size(), 1) << qPrintable(row.path);
    }
    model->setPath("/bin/nope ");
    EXPECT_EQ(model->notSaved(), std::nullopt) << "typing clears the message";

    // Typing while Return's check runs saves nothing.
    model->setPath("/opt/claude");
    model->save();
    // Halfway through the check. The answer that comes 50 ms later is a found path, yet it belongs
    // to the old text, so it is neither saved nor reported as refused.
    clock.advance(50ms);
    model->setPath("/opt/claude2");
    clock.advance(50ms);
    settle();
    EXPECT_EQ(sent().size(), 1);
    EXPECT_EQ(model->notSaved(), std::nullopt);

    // Return on a blank field removes the override, even when none is stored.
    model->setPath("  ");
    model->save();
    // No clock step is needed before this: a blank field is saved without asking the computer
    // anything.
    settle();
    EXPECT_EQ(sent().last(), executable(std::nullopt));
    clock.advance(1s);
}

TEST_F(RemoteToolSettingsTest, AFailedUpdateSaysWhyAndTheStoredOverrideFillsTheFieldAndIsChecked) {
    // The co_return is never reached, but it makes the lambda a coroutine. The error is then kept
    // in the task and thrown where the task is awaited, not out of the call itself.
    machines.service->updateAnswer = [](MachineID machine, MachineChange) -> QCoro::Task<void> {
        throw MachineServiceError::unknownMachine(machine);
        co_return;
    };
    const auto model = block();
    // The empty path skips the check, so the update is the step that fails, and the message
    // carries the service error's own words.
    model->setPath("");
    model->save();
    settle();
    EXPECT_EQ(model->notSaved(), "Not saved: no computer " + machineOf("studio").rawValue());

    QList<MachineStatus> list{statusOf(machines.rows.first())};
    // The override is stored for codex alone, so the model below must be made for that provider to
    // find it.
    list.first().machine.executables = {{ProviderID::codex, "~/bin/codex"}};
    machines.service->publish(list);
    settle();
    auto codex = block(ProviderID::codex);
    codex->fill();
    EXPECT_EQ(codex->path(), "~/bin/codex");
    clock.advance(500ms);
    EXPECT_EQ(asked().last(), "~/bin/codex") << "the first fill counts as a change";

    // Gone while its check and a Return's wait for the computer: the answers change nothing.
    codex->setPath("/opt/claude");
    codex->save();
    codex.reset();
    clock.advance(1s);
    settle();
}

TEST(RemoteToolSettingsWords, LinesReasonsAndInUse) {
    const QString n = "Studio";
    // The rows that warn are the same ones that give a reason for not saving: not there, and
    // unknown. A found tool without a version drops the number from its line.
    const struct {
        Checked checked;
        QString text;
        bool warns;
        std::optional<QString> notSaved;
    } lines[] = {
        {Checked{}, "A path on Studio. Takes effect at the next connect.", false, std::nullopt},
        {Checked::of(Kind::checking), "Checking on Studio\u2026", false, std::nullopt},
        {Checked::found(toolFound), "Found: 2.1.0. Takes effect at the next connect.", false, std::nullopt},
        {Checked::found({.path = "/x"}), "Found. Takes effect at the next connect.", false, std::nullopt},
        {Checked::of(Kind::notThere), "Not there, or cannot be run, on Studio.", true,
         "Not saved: nothing that can be run is at that path on Studio."},
        {Checked::unknown("Studio is not connected"),
         "Studio didn't answer, so this can't be checked now: Studio is not connected", true,
         "Not saved: Studio didn't answer, so the path couldn't be checked. Press Return again once it is "
         "connected."},
    };
    for (const auto& row : lines) {
        EXPECT_EQ(RemoteToolSettingsModel::line(row.checked, n), (RemoteToolSettingsModel::Line{row.text, row.warns}));
        EXPECT_EQ(RemoteToolSettingsModel::notSavedReason(row.checked, n), row.notSaved) << qPrintable(row.text);
    }

    MachineStatus status = statusOf({.id = "studio", .name = n});
    // Missing facts and facts without this provider read the same, while a tool entry with an
    // empty path means it was looked for and not found. A path under the home folder is shortened,
    // so "/home/me/.local/bin/claude" becomes "~/.local/bin/claude"; "/usr/bin/claude" stays
    // whole.
    const struct {
        std::optional<MachineFacts> facts;
        QString inUse;
    } uses[] = {
        {std::nullopt, "Not known until it connects"},
        {MachineFacts{.home = "/home/me"}, "Not known until it connects"},
        {MachineFacts{.home = "/home/me", .tools = {{ProviderID::claudeCode, RemoteTool{}}}},
         "Not found on the login shell's PATH"},
        {MachineFacts{.home = "/home/me",
                      .tools = {{ProviderID::claudeCode, RemoteTool{.path = "/home/me/.local/bin/claude"}}}},
         "~/.local/bin/claude"},
        {MachineFacts{.home = "/home/me",
                      .tools = {{ProviderID::claudeCode,
                                 RemoteTool{.path = "/usr/bin/claude", .version = "2.1.0 (Claude Code)"}}}},
         "/usr/bin/claude \u00B7 2.1.0 (Claude Code)"},
    };
    for (const auto& row : uses) {
        status.facts = row.facts;
        EXPECT_EQ(RemoteToolSettingsModel::inUse(status, ProviderID::claudeCode), row.inUse);
    }
}

} // namespace
