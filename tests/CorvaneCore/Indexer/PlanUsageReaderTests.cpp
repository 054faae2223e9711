/*
 * Checks both sides of the plan usage reader: collecting the readings that providers already have,
 * and running a provider's usage check as a real `/bin/sh` process. For a check, the adapter
 * supplies the command, the reader runs it in a given folder with a captured environment, and the
 * adapter turns the exit status and output into an outcome. An absent answer means that there was
 * nothing to run, while a check that was due but could not run or finish answers with a failed
 * outcome and its reason.
 */
#include "CorvaneCore/Indexer/PlanUsageReader.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "IndexerFakes.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// An adapter whose usage check is a shell script; it judges by the exit status (0 checked, 3
// unexpected, else failed) and reports version "2.1.0" when asked.
class ShellCheckAdapter final : public MinimalProvider {
public:
    // The 5s default leaves quick scripts ample time; the test of a check that does not finish
    // passes 200ms instead.
    ShellCheckAdapter(ProviderID id, QByteArray script, std::chrono::nanoseconds timeout = 5s)
        : MinimalProvider(id)
        , m_script(std::move(script))
        , m_timeout(timeout) {}

    QCoro::Task<ProviderAvailability> availability() const override {
        co_return ProviderAvailability::installed(QStringLiteral("/bin/sh"), QStringLiteral("2.1.0"), {});
    }
    // `CHECK_FLAG` is also set by capturedForCheck(), with another value, so a script can tell
    // which of the two settings reached it.
    std::optional<Command> planUsageCheck(const QString& folder) const override {
        return Command{.executable = QStringLiteral("/bin/sh"),
                       .arguments = {QStringLiteral("-c"), QString::fromUtf8(m_script)},
                       .workingDirectory = folder,
                       .environment = {{QStringLiteral("CHECK_FLAG"), QStringLiteral("adapter")}},
                       .timeout = m_timeout};
    }
    // Status 3 takes its text from standard output, and other non-zero statuses take theirs from
    // standard error. Trimming drops the newline that `echo` adds, so `echo 'not logged in' >&2;
    // exit 1` becomes failed with exactly "not logged in".
    PlanUsageCheckOutcome planUsageCheckOutcome(const CommandResult& result) const override {
        if (result.exitCode == 0) return PlanUsageCheckOutcome::checked();
        if (result.exitCode == 3) return PlanUsageCheckOutcome::unexpected(result.outputText().trimmed());
        return PlanUsageCheckOutcome::failed(result.errorText().trimmed());
    }

private:
    QByteArray m_script;
    std::chrono::nanoseconds m_timeout;
};

// `CHECK_FLAG` collides with the adapter's own variable and `CAPTURED` is set only here, so one
// script can test both precedence and merging.
QCoro::Task<PlanUsageReader::Environment> capturedForCheck() {
    co_return PlanUsageReader::Environment{{QStringLiteral("CHECK_FLAG"), QStringLiteral("captured")},
                                           {QStringLiteral("CAPTURED"), QStringLiteral("yes")}};
}

// The folder need not exist yet: one test names a nested folder that it never creates.
PlanUsageReader checkingReader(std::shared_ptr<const SessionProvider> adapter, const QString& folder) {
    return PlanUsageReader({std::move(adapter)}, std::make_shared<SystemCommandRunner>(100ms),
                           capturedForCheck, folder);
}

TEST(PlanUsageReader, ReadsTheAgentsThatHaveAReading) {
    auto withUsage = std::make_shared<AdapterScript>();
    withUsage->usage = PlanUsage(ProviderID::codex, std::nullopt, {}, Date(10), PlanUsage::Source::response);
    // The first adapter's script has no usage set, so it must be left out of the result rather
    // than appear with an empty reading.
    const PlanUsageReader reader(
        {std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, std::make_shared<AdapterScript>()),
         std::make_shared<ScriptedAdapter>(ProviderID::codex, withUsage)});
    const auto readings = runTask(reader.read());
    EXPECT_EQ(readings.keys(), QList<ProviderID>{ProviderID::codex});
    // Guards the dereference of find() below, which would be invalid for a missing key.
    ASSERT_TRUE(readings.contains(ProviderID::codex));
    EXPECT_EQ(*readings.find(ProviderID::codex), *withUsage->usage);
    EXPECT_TRUE(runTask(PlanUsageReader(QList<std::shared_ptr<const SessionProvider>>{}).read()).isEmpty());
}

TEST(PlanUsageReader, ChecksAnswerAbsentWhenNoneCanRun) {
    QTemporaryDir dir;
    const auto adapter = std::make_shared<ShellCheckAdapter>(ProviderID::claudeCode, "exit 0");
    // This adapter does have a command, so the absent answer comes from the reader having been
    // built with adapters alone.
    EXPECT_FALSE(runTask(PlanUsageReader({adapter}).check(ProviderID::claudeCode))) << "no runner, no folder";
    EXPECT_FALSE(runTask(checkingReader(adapter, dir.path()).check(ProviderID::codex))) << "not registered";
    const PlanUsageReader withoutCheck({std::make_shared<MinimalProvider>(ProviderID::codex)},
                                       std::make_shared<SystemCommandRunner>(100ms), capturedForCheck,
                                       dir.path());
    EXPECT_FALSE(runTask(withoutCheck.check(ProviderID::codex))) << "an agent without a usage command";
}

TEST(PlanUsageReader, ChecksRunInTheirFolderWithTheLaunchEnvironment) {
    QTemporaryDir dir;
    // Neither `support` nor `usage-check` exists yet, so the check can only run there once the
    // reader has made both levels.
    const QString folder = dir.filePath(QStringLiteral("support/usage-check"));
    struct Case {
        const char* name;
        QByteArray script;
        std::optional<PlanUsageCheckRun> expected;
    };
    // The first script exits 0 only if both of its tests hold. The adapter's `CHECK_FLAG` has to
    // win over the captured one, giving "adapter yes"; "captured yes" would exit 1 and be judged
    // failed. The shell must also have started in `folder`.
    const Case cases[] = {
        {"checked",
         "[ \"$CHECK_FLAG $CAPTURED\" = 'adapter yes' ] && [ \"$PWD\" = '" + folder.toUtf8() + "' ]",
         PlanUsageCheckRun(PlanUsageCheckOutcome::checked(), std::nullopt)},
        {"unexpected carries the version", "echo 'no JSON here'; exit 3",
         PlanUsageCheckRun(PlanUsageCheckOutcome::unexpected(QStringLiteral("no JSON here")),
                           QStringLiteral("2.1.0"))},
        {"failed carries none", "echo 'not logged in' >&2; exit 1",
         PlanUsageCheckRun(PlanUsageCheckOutcome::failed(QStringLiteral("not logged in")), std::nullopt)},
    };
    for (const Case& c : cases) {
        const auto reader =
            checkingReader(std::make_shared<ShellCheckAdapter>(ProviderID::claudeCode, c.script), folder);
        EXPECT_EQ(runTask(reader.check(ProviderID::claudeCode)), c.expected) << c.name;
    }
}

TEST(PlanUsageReader, ChecksThatCannotRunFailWithTheirReason) {
    QTemporaryDir dir;
    // `exec` replaces the shell with `sleep`, so the process that runs into the 200ms limit is the
    // sleeping one itself and no child of the shell is left behind.
    const auto slow = std::make_shared<ShellCheckAdapter>(ProviderID::claudeCode, "exec sleep 30", 200ms);
    const auto ran = runTask(checkingReader(slow, dir.path()).check(ProviderID::claudeCode));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->outcome.kind(), PlanUsageCheckOutcome::Kind::failed);
    // Only the start of the text is compared; "sh" is the last part of the executable's path.
    EXPECT_TRUE(ran->outcome.text().startsWith(QStringLiteral("sh did not finish: ")))
        << ran->outcome.text().toStdString();

    // The folder cannot be made below a file.
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    // The script would exit 0 and count as checked if it ran, so the text below shows that the
    // check stopped at making the folder.
    const auto blocked =
        runTask(checkingReader(std::make_shared<ShellCheckAdapter>(ProviderID::claudeCode, "exit 0"),
                               dir.filePath(QStringLiteral("file/usage-check")))
                    .check(ProviderID::claudeCode));
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->outcome.text().startsWith(
        QStringLiteral("Corvane could not make its folder for the check: ")))
        << blocked->outcome.text().toStdString();
    EXPECT_FALSE(blocked->version);
}

TEST(PlanUsageReader, ACheckOutlivesItsReader) {
    QTemporaryDir dir;
    auto reader = std::make_unique<PlanUsageReader>(
        checkingReader(std::make_shared<ShellCheckAdapter>(ProviderID::claudeCode, "sleep 0.2"), dir.path()));
    // The outer optional tells whether the check has finished and the inner one is its answer, so
    // an absent answer is not mistaken for one still pending.
    std::optional<std::optional<PlanUsageCheckRun>> answer;
    // The coroutine reaches `reader` and `answer` through this closure, so the closure is kept in
    // a named local that outlives the wait below.
    auto checking = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so the check is under way before the
        // reader is destroyed.
        auto check = reader->check(ProviderID::claudeCode);
        answer = co_await std::move(check);
    };
    auto running = checking();
    // The script sleeps for 0.2s, so the reader goes while its check is still waiting; the check
    // must not depend on the reader's members from here on.
    reader.reset();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, PlanUsageCheckRun(PlanUsageCheckOutcome::checked(), std::nullopt));
}

} // namespace
