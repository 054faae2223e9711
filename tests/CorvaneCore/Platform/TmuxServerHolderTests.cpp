// A service may keep its tmux server as a member and go while one of the server's operations waits for
// tmux: the operation must finish on its own, against Debian's tmux on a private socket.
#include "CorvaneCore/Platform/TmuxServer.h"

#include "TmuxTestSupport.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;

namespace {

// Starts an operation on a server value held on the heap, drops the value at once, then awaits.
template <class Start>
auto awaitAfterTheValueWent(test::TmuxFolder& folder, Start start) {
    auto server = std::make_unique<TmuxServer>(test::localServer(folder));
    auto task = start(*server);
    server.reset();
    return test::runTask(std::move(task));
}

} // namespace

TEST(TmuxServerLive, OperationsFinishAfterTheValueTheyWereCalledOnWent) {
    test::TmuxFolder folder;
    // No server runs yet: each answer needs a second look after the first tmux run.
    const auto listing = awaitAfterTheValueWent(folder, [](const TmuxServer& s) { return s.panes(); });
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->isEmpty());
    const auto presence =
        awaitAfterTheValueWent(folder, [](const TmuxServer& s) { return s.presence("absent"); });
    ASSERT_TRUE(presence);
    EXPECT_EQ(*presence, TmuxServer::Presence::absent);
    EXPECT_TRUE(awaitAfterTheValueWent(folder, [](const TmuxServer& s) {
                    return s.metadataOfSessions({"a", "b"});
                }).isEmpty());
    const auto ending = awaitAfterTheValueWent(
        folder, [](const TmuxServer& s) { return s.endIfAnswering(std::chrono::seconds(1)); });
    ASSERT_TRUE(ending);
    EXPECT_EQ(*ending, TmuxServer::Ending::nothingAnswered);

    awaitAfterTheValueWent(folder, [&](const TmuxServer& s) {
        return s.createSession("held", folder.path(), {"/bin/sleep", "30"}, {}, 80, 24);
    });
    const auto pane = awaitAfterTheValueWent(folder, [](const TmuxServer& s) { return s.pane("held", {}); });
    ASSERT_TRUE(pane.has_value());
    EXPECT_FALSE(pane->isDead);
    EXPECT_TRUE(awaitAfterTheValueWent(folder, [](const TmuxServer& s) { return s.paste("hi", "held"); }));
}
