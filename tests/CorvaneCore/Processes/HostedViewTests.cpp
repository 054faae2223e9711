// Views of panes of a second tmux server standing for the person's own.
#include "HostedTestSupport.h"

#include "CorvaneModel/Identity/CorvaneError.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

// Both values come from one tmux answer, so the pid is that of the pane the target addresses.
struct ShownPane {
    TmuxNavigator::Target target;
    qint32 pid = 0;
};

// Starts a detached session on the navigator's server, then has tmux print the pane's address and
// pid on one line. An answer such as "work:@0.%0 4242" splits at its space into the address and
// 4242, so a session name with a space in it would fail the count of two.
ShownPane personsPane(const TmuxNavigator& navigator, const QString& session) {
    test::tmux(navigator, {"new-session", "-d", "-s", session, "sleep 1000"});
    const auto shown = test::tmux(navigator, {"display-message", "-p", "-t", session,
                                              "#{session_name}:#{window_id}.#{pane_id} #{pane_pid}"});
    const QStringList facts = QString::fromUtf8(shown.standardOutput).trimmed().split(' ');
    EXPECT_EQ(facts.size(), 2);
    const auto target = TmuxNavigator::Target::fromAddress(facts.value(0));
    EXPECT_TRUE(target);
    return {target.value_or(TmuxNavigator::Target{}), facts.value(1).toInt()};
}

} // namespace

// Two tmux servers are in play: the fixture's `server`, and the one `navigator` reaches through a
// socket of its own in the same folder.
class HostedViews : public test::HostedFixture {
protected:
    TmuxNavigator navigator{
        test::localRunner(), QStringLiteral("/usr/bin/tmux"), folder.socket("person.sock"), {}};
};

TEST_F(HostedViews, OpenAsAnOutsideAgentAnnouncedOnce) {
    const ShownPane pane = personsPane(navigator, "work");
    // Subscribed before the views open, so that their announcements are there to be read
    // afterwards.
    auto events = hub->subscribe(false);
    const Execution first =
        runTask(hosted->openView(pane.target, navigator, pane.pid, ProviderID::codex, "/work"));
    const Execution second =
        runTask(hosted->openView(pane.target, navigator, pane.pid, ProviderID::codex, "/work"));

    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.origin, ExecutionOrigin::external);
    EXPECT_EQ(first.pid, ProcessRef::local(pane.pid));
    EXPECT_EQ(first.host, ExecutionHost::foreignTmux(pane.target.address()));
    EXPECT_EQ(first.role, ExecutionRole::agent);
    EXPECT_EQ(first.workingDirectory, "/work");
    // Exact equality holds because the virtual clock moves only when a test advances it.
    EXPECT_EQ(first.launchedAt, clock->now());
    EXPECT_TRUE(first.isEntryKnown);
    EXPECT_EQ(record(first).session, TmuxHeldSessions::viewName(first.id, 1));
    EXPECT_TRUE(record(first).exitWatch);
    // Unlike a session taken by `hold`, views alone start no sweep.
    EXPECT_FALSE(hosted->isSweeping());

    const auto started = [&]() -> QCoro::Task<std::vector<ProcessEvent>> {
        std::vector<ProcessEvent> seen;
        // Two reads also show that nothing is announced twice: a repeat of the first view would
        // arrive where the second is expected.
        for (int i = 0; i < 2; ++i)
            seen.push_back(*co_await events.next());
        co_return seen;
    };
    const auto seen = runTask(started(), 5s);
    ASSERT_NE(seen[0].as<ProcessEvent::Started>(), nullptr);
    EXPECT_EQ(seen[0].as<ProcessEvent::Started>()->execution, first);
    ASSERT_NE(seen[1].as<ProcessEvent::Started>(), nullptr);
    EXPECT_EQ(seen[1].as<ProcessEvent::Started>()->execution, second);
}

TEST_F(HostedViews, AFirstViewerThatIsNotAttachedLeavesNothingBehind) {
    const ShownPane pane = personsPane(navigator, "work");
    // The view is released while its first viewer waits for the environment, so it gets none.
    auto refusing = settings();
    refusing.viewerEnvironment = [this]() -> QCoro::Task<QMap<QString, QString>> {
        for (auto& [id, held] : entries)
            held.hosted->releasing = true;
        co_return QMap<QString, QString>{{"TERM", "xterm-256color"}};
    };
    // These settings carry a clock, so `make` keeps them instead of falling back to the defaults.
    make(std::move(refusing));
    auto events = hub->subscribe(false);
    // Stays empty if nothing is thrown, which then fails the comparison below.
    std::optional<CorvaneError> failure;
    try {
        runTask(hosted->openView(pane.target, navigator, pane.pid, ProviderID::claudeCode, "/work"));
    } catch (const CorvaneError& error) {
        failure = error;
    }
    EXPECT_EQ(failure, CorvaneError::launchFailed(ProviderID::claudeCode,
                                                  "tmux would not show " + pane.target.address()));
    EXPECT_TRUE(entries.empty());
    // Gives a late announcement time to arrive before the stream is checked.
    runUntil([] { return false; }, 100ms);
    // Asks only whether an event is ready; awaiting one would hang when, as expected, none comes.
    auto nothing = [&]() -> QCoro::Task<bool> { co_return events.next().await_ready(); };
    EXPECT_FALSE(runTask(nothing()));
    // The person's session is left as it was.
    EXPECT_EQ(test::tmux(navigator, {"has-session", "-t", "=work"}).exitCode, 0);
}
