/*
 * Checks how LaunchGuard finds agents that already hold a conversation, and how CodexService tells
 * the shared service from an ordinary agent. A check looks up the provider and machine in the
 * registry, refreshes a remote link, asks the provider for its live register and matches each row
 * by session id or conversation. Failures on the way come back inside the answer, as coverage and
 * as a reason why the machine did not answer. GuardFixture supplies scripted providers and a fake
 * process table, and its guards share one registry, so a test can change that registry after
 * making a guard.
 */
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "LaunchingTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Match = ExternalSession::Match;

TEST(LaunchGuardMatch, SessionIdBeforeConversationAndNeverForLaunchKeys) {
    const auto launchKey = QStringLiteral("launch:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Case {
        QString listed;
        std::optional<QString> listedConversation;
        std::optional<QString> session;
        std::optional<QString> conversation;
        std::optional<Match> expected;
    };
    // An equal session id wins over an equal conversation: s1 with c1 gives sameConversation,
    // while s2 with c1 gives only sameThread. Two absent values do not count as equal. A launch
    // key fails to match by its id even when the part after the seven characters of "launch:" is
    // the same, but its conversation still counts.
    const QList<Case> cases{
        {"claude:s1", "c1", "s1", "c1", Match::sameConversation},
        {"claude:s1", "c1", "s2", "c1", Match::sameThread},
        {"claude:s1", std::nullopt, std::nullopt, "c1", std::nullopt},
        {"claude:s1", "c1", std::nullopt, std::nullopt, std::nullopt},
        {launchKey, "c1", launchKey.mid(7), std::nullopt, std::nullopt},
        {launchKey, "c1", launchKey.mid(7), "c1", Match::sameThread},
        {"codex:t9", std::nullopt, "t9", std::nullopt, Match::sameConversation},
    };
    for (const auto& c : cases) {
        const auto session = c.session ? std::optional(ProviderSessionID(*c.session)) : std::nullopt;
        EXPECT_EQ(LaunchGuard::match(session, c.conversation, listedSession(c.listed, c.listedConversation)), c.expected)
            << c.listed.toStdString() << " " << c.session.value_or("-").toStdString();
    }
}

TEST(LaunchGuardReason, WordsForEachRemoteFailure) {
    using namespace std::chrono_literals;
    EXPECT_EQ(LaunchGuard::reason(RemoteError::unreachable("host down")), "host down");
    EXPECT_EQ(LaunchGuard::reason(RemoteError::unreachable("")), "it did not answer");
    // Timeouts are rounded to the nearest whole second, with halves going up: 2500 ms reads as 3 s
    // and 2499 ms as 2 s.
    EXPECT_EQ(LaunchGuard::reason(RemoteError::timedOut(2500ms)), "no answer within 3 s");
    EXPECT_EQ(LaunchGuard::reason(RemoteError::timedOut(2499ms)), "no answer within 2 s");
    EXPECT_EQ(LaunchGuard::reason(RemoteError::refused("no")), "no");
    EXPECT_EQ(LaunchGuard::reason(RemoteError::unreadable("garbled")), "garbled");
    EXPECT_EQ(LaunchGuard::reason(RemoteError::notConnected()), "it is not connected");
    EXPECT_EQ(LaunchGuard::reason(std::runtime_error("other")), "other");
}

TEST(CodexService, RecognisesTheServiceByItsArguments) {
    // In these cases app-server has to come directly after the codex program, which may be the
    // first argument or the second, behind a launcher such as node or env. An option in between, a
    // later position or the words inside one shell string do not count. A path ending in a slash
    // has no program name.
    const QList<std::pair<QStringList, bool>> cases{
        {{"codex", "app-server"}, true},
        {{"node", "/usr/lib/node_modules/@x/codex/bin/codex.js", "app-server"}, true},
        {{"codex", "exec"}, false},
        {{"codex"}, false},
        {{"env", "codex", "app-server"}, true},
        {{"/bin/sh", "-c", "codex app-server"}, false},
        {{"codex", "--verbose", "app-server"}, false},
        {{"codex", "exec", "codex", "app-server"}, false},
        {{"a", "b", "codex", "app-server"}, false},
        {{}, false},
        {{"/opt/bin/", "app-server"}, false},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(CodexService::isService(arguments), expected) << arguments.join(' ').toStdString();
    // The folder name has to match a whole path component, in the middle or at the end. A longer
    // name that merely contains it, as in the last two paths, is not enough.
    EXPECT_TRUE(CodexService::isServiceExecutable("/home/p/.codex/app-server-daemon/bin/codex"));
    EXPECT_TRUE(CodexService::isServiceExecutable("/x//app-server-daemon"));
    EXPECT_FALSE(CodexService::isServiceExecutable("/home/p/app-server-daemon2/codex"));
    EXPECT_FALSE(CodexService::isServiceExecutable("/home/p/my-app-server-daemon/codex"));
}

TEST(CodexService, FallsBackToTheDaemonFolderOnlyForUnreadArguments) {
    FakeProcessTable table;
    // Arguments that could be read decide alone: 10 runs from the daemon folder but was started
    // with exec, so it is not a service. 11 has no arguments and is judged by its folder, 12 has
    // neither sign, and 99 is not in the table and is left out.
    table.add({.pid = 10, .executablePath = "/h/app-server-daemon/codex", .arguments = QStringList{"codex", "exec"}});
    table.add({.pid = 11, .executablePath = "/h/app-server-daemon/codex"});
    table.add({.pid = 12, .executablePath = "/usr/bin/codex"});
    table.add({.pid = 13, .executablePath = "/usr/bin/codex", .arguments = QStringList{"codex", "app-server"}});
    EXPECT_EQ(CodexService::services({10, 11, 12, 13, 99}, table), (QSet<qint32>{11, 13}));
}

TEST(CodexService, RecognisesARealServiceProcess) {
    // A real process whose arguments are a program named codex and "app-server".
    QTemporaryDir folder;
    const auto program = folder.filePath("codex");
    // For a script with this first line the kernel starts /bin/sh with the script's path and then
    // its arguments, so codex is the second argument of the real process and app-server the third.
    writeFile(program, "#!/bin/sh\nwhile :; do sleep 1; done\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QProcess service;
    service.start(program, {"app-server"});
    QProcess agent;
    agent.start(program, {"exec"});
    ASSERT_TRUE(service.waitForStarted() && agent.waitForStarted());
    SystemProcessInspector inspector;
    EXPECT_TRUE(CodexService::isService(static_cast<qint32>(service.processId()), inspector));
    EXPECT_FALSE(CodexService::isService(static_cast<qint32>(agent.processId()), inspector));
    for (auto* process : {&service, &agent}) {
        process->kill();
        process->waitForFinished();
    }
}

struct GuardFixture {
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<RegisterProvider> claude = std::make_shared<RegisterProvider>(ProviderID::claudeCode);
    std::shared_ptr<RegisterProvider> codex = std::make_shared<RegisterProvider>(ProviderID::codex);
    std::shared_ptr<ProviderRegistry> registry =
        std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{claude, codex}, portsWith(table));
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();

    // Each call makes a new guard over the same registry and clock. Without a threadOf the guard
    // cannot look up the conversation of a row that has only a session id.
    LaunchGuard guard(LaunchGuard::ThreadOf threadOf = {}) const {
        return LaunchGuard(registry, clock, LaunchGuard::defaultStopGrace, std::move(threadOf));
    }
};

TEST(LaunchGuardCheck, ReportsOutsideEntriesOfTheConversationWithTheirHolder) {
    GuardFixture f;
    f.table->add({.pid = 50, .arguments = QStringList{"codex", "app-server"}});
    f.table->add({.pid = 51, .arguments = QStringList{"codex"}});
    f.table->add({.pid = 52, .arguments = QStringList{"codex"}});
    // The check below ignores 50 and 51 and asks for thread-1. 51 is dropped, but 50 is still
    // reported because its arguments make it the service. 52 has no conversation of its own and
    // gets thread-1 from the lookup. The lookup for 53 throws, which leaves that row out without
    // failing the check, and 54 belongs to another conversation.
    f.codex->register_.records = {
        registerRow(50, std::nullopt, "thread-1"), // the service, even though the own-test claims it
        registerRow(51, "t1"),                      // own: passed over
        registerRow(52, "t2"),                      // conversation from the index
        registerRow(53, "t3"),                      // the index fails: not known
        registerRow(54, std::nullopt, "other"),
    };
    f.codex->register_.coverage = LiveSessionSurvey::Coverage::partial(1, 6);
    QList<SessionKey> asked;
    const auto guard = f.guard([&asked](SessionKey key) -> QCoro::Task<std::optional<QString>> {
        asked.append(key);
        if (key.identifier() == u"t3") throw std::runtime_error("store failed");
        co_return key.identifier() == u"t2" ? std::optional<QString>("thread-1") : std::nullopt;
    });
    const auto answer = runTask(guard.checkIgnoring(listedSession("codex:t1", "thread-1"), {50, 51}));
    ASSERT_EQ(answer.matches.size(), 2);
    EXPECT_EQ(answer.matches[0].session.pid, 50);
    EXPECT_EQ(answer.matches[0].holder, ExternalSession::Holder::codexService);
    EXPECT_EQ(answer.matches[0].match, Match::sameThread);
    EXPECT_EQ(answer.matches[1].session.pid, 52);
    EXPECT_EQ(answer.matches[1].holder, ExternalSession::Holder::agent);
    EXPECT_EQ(answer.coverage, LiveSessionSurvey::Coverage::partial(1, 6));
    EXPECT_FALSE(answer.machineDidNotAnswer);
    // Only rows that are not ignored and lack a conversation are looked up, in register order. 50
    // and 54 bring their own, and 51 is dropped before the lookup.
    EXPECT_EQ(asked, (QList<SessionKey>{*SessionKey::fromRaw("codex:t2"), *SessionKey::fromRaw("codex:t3")}));
}

TEST(LaunchGuardCheck, WithoutThreadLookupOnlySessionIdsMatch) {
    GuardFixture f;
    // 61 might belong to c1, but nothing can tell without a lookup, and 62 has neither an id nor a
    // conversation. Only the equal id of 60 is left to match.
    f.claude->register_.records = {registerRow(60, "s1"), registerRow(61, "s2"), registerRow(62, std::nullopt)};
    const auto answer = runTask(f.guard().check(listedSession("claude:s1", "c1"), {}));
    ASSERT_EQ(answer.matches.size(), 1);
    EXPECT_EQ(answer.matches[0].session.pid, 60);
    EXPECT_EQ(answer.matches[0].match, Match::sameConversation);
}

TEST(LaunchGuardCheck, CarriesEveryFailureInTheAnswer) {
    GuardFixture f;
    const auto machine = otherMachine();
    auto remoteTable = std::make_shared<FakeProcessTable>();
    auto remoteClaude = std::make_shared<RegisterProvider>(ProviderID::claudeCode,
                                                           LiveSessionSurvey{{registerRow(70, "s1")}, LiveSessionSurvey::Coverage::complete()});
    // The link reads this by reference at each refresh, so one registered machine can fail and
    // recover in the course of the test.
    std::optional<RemoteError> refreshFails;
    ProviderRegistry::MachineLink link{
        .refresh = [&refreshFails]() -> QCoro::Task<> {
            if (refreshFails) throw *refreshFails;
            co_return;
        },
        .remote = std::make_shared<LocalShellRunner>()};
    f.registry->add({machine, ProviderID::claudeCode}, remoteClaude, portsWith(remoteTable, link));
    const auto remoteSession = listedSession("claude:s1@" + machine.rawValue());
    const auto guard = f.guard();

    auto answer = runTask(guard.check(remoteSession, {}));
    ASSERT_EQ(answer.matches.size(), 1);
    EXPECT_EQ(answer.matches[0].instance.machine, machine);

    refreshFails = RemoteError::notConnected();
    answer = runTask(guard.check(remoteSession, {}));
    EXPECT_TRUE(answer.matches.isEmpty());
    EXPECT_EQ(answer.coverage, LiveSessionSurvey::Coverage::unavailable("it is not connected"));
    EXPECT_EQ(answer.machineDidNotAnswer, "it is not connected");
    refreshFails.reset();

    // The table's answer is tested before the provider is asked. The provider's count is still 1,
    // from the first check: neither the failed refresh nor this table let a check get as far as
    // the register.
    remoteTable->answerInTurn({false});
    answer = runTask(guard.check(remoteSession, {}));
    EXPECT_EQ(answer.machineDidNotAnswer, "it has not answered completely for more than three ticks");
    const int askedBefore = *remoteClaude->asked;
    EXPECT_EQ(askedBefore, 1);

    // The table answers before the register is read and no longer answers afterwards. The row for
    // s1 was read in between, yet it is discarded, since it may come from an incomplete process
    // list.
    remoteTable->answerInTurn({true, false});
    answer = runTask(guard.check(remoteSession, {}));
    EXPECT_TRUE(answer.matches.isEmpty());
    EXPECT_EQ(answer.coverage, LiveSessionSurvey::Coverage::unavailable("it stopped answering while it was being read"));
    EXPECT_EQ(answer.machineDidNotAnswer, "it stopped answering while it was being read");

    // A machine missing from the registry gets two reasons: the coverage says that the agent is
    // not available, and machineDidNotAnswer says that the machine has not connected.
    const auto absent = runTask(guard.check(listedSession("codex:x@ba9876543210"), {}));
    EXPECT_EQ(absent.coverage, LiveSessionSurvey::Coverage::unavailable("Codex is not available"));
    EXPECT_EQ(absent.machineDidNotAnswer, "it has not connected");

    // The guard made earlier sees this removal because it shares the registry. For this computer a
    // missing agent affects the coverage only, and machineDidNotAnswer stays empty.
    f.registry->remove(ProviderInstance::local(ProviderID::claudeCode));
    const auto local = runTask(guard.check(listedSession("claude:s1"), {}));
    EXPECT_EQ(local.coverage, LiveSessionSurvey::Coverage::unavailable("Claude Code is not available"));
    EXPECT_FALSE(local.machineDidNotAnswer);

    f.codex->fails = true;
    const auto broken = runTask(guard.check(listedSession("codex:x"), {}));
    EXPECT_EQ(broken.coverage.kind(), LiveSessionSurvey::Coverage::Kind::unavailable);
}

TEST(LaunchGuardCheck, AGuardForThisComputerAloneRegistersItsAgentsInTheirOrder) {
    auto codex = std::make_shared<RegisterProvider>(ProviderID::codex);
    auto claude = std::make_shared<RegisterProvider>(ProviderID::claudeCode);
    auto table = std::make_shared<FakeProcessTable>();
    // The agents are given in the opposite order to the one expected from the registry, so the
    // order does not come from the argument. An agent that is not given, as in codexOnly below,
    // gets no entry.
    const LaunchGuard guard({{ProviderID::codex, codex}, {ProviderID::claudeCode, claude}},
                            std::make_shared<SystemWallClock>(), {}, table);
    const auto entries = guard.registry()->all();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].instance, ProviderInstance::local(ProviderID::claudeCode));
    EXPECT_EQ(entries[1].instance, ProviderInstance::local(ProviderID::codex));
    EXPECT_EQ(entries[1].ports.processInspector, table);
    EXPECT_FALSE(entries[1].ports.link);
    EXPECT_EQ(guard.machineStopGrace(), std::chrono::seconds(5));
    const LaunchGuard codexOnly({{ProviderID::codex, codex}}, std::make_shared<SystemWallClock>(), {}, table);
    EXPECT_EQ(codexOnly.registry()->all().size(), 1);
}

TEST(LaunchGuardCheck, GuardMayGoWhileACheckWaits) {
    GuardFixture f;
    f.claude->register_.records = {registerRow(80, "s1")};
    // The pause keeps both calls waiting when the guard is destroyed. They have to hold shares of
    // what they need, because anything reached through the guard after the wait would be gone.
    f.claude->pause = std::chrono::milliseconds(20);
    auto guard = std::make_unique<LaunchGuard>(f.guard());
    auto checking = guard->check(listedSession("claude:s1"), {});
    auto surveying = guard->survey({});
    guard.reset();
    EXPECT_EQ(runTask(std::move(checking)).matches.size(), 1);
    EXPECT_EQ(runTask(std::move(surveying)).elsewhere.identities.size(), 1);
}

} // namespace
} // namespace corvane::test
