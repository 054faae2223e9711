// The session edits made over the tabs, the thread follower and the shells alone, without the window model.

#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "support/Coroutines.h"

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

class SessionEditsAloneTest : public WindowPartsWithListTest {
protected:
    void SetUp() override {
        WindowPartsWithListTest::SetUp();
        makeList();
        threads = makeThreads();
        shells = makeShells();
        edits = makeEdits(*threads, *shells, fileServices);
    }
    void TearDown() override {
        settle();
        edits.reset();
        shells.reset();
        threads.reset();
        WindowPartsWithListTest::TearDown();
    }

    SessionSummary summaryOf(const QString& key) {
        const std::optional<SessionSummary> found = runTask(store->session(*SessionKey::fromRaw(key)));
        if (!found) throw std::invalid_argument("no such session in a test");
        return *found;
    }

    FileServices fileServices{nullptr, nullptr, QStringList(), nullptr};
    std::unique_ptr<ThreadFollower> threads;
    std::unique_ptr<WindowShells> shells;
    std::unique_ptr<SessionEdits> edits;
};

} // namespace

TEST_F(SessionEditsAloneTest, AWrittenPinSettlesTwoSecondsAfterTheWrite) {
    // Archived and in no tab: nothing reads the row back, so the stale row is all the window has.
    insert({.key = "claude:a"});
    runTask(store->setArchived(true, *SessionKey::fromRaw("claude:a")));
    const SessionSummary stale = summaryOf("claude:a");
    edits->setPinned(true, stale);
    ASSERT_TRUE(runUntil([&] {
        return threads->pendingPins().contains(stale.key()) &&
               threads->pendingPins()[stale.key()].settlesAt.has_value();
    }));
    EXPECT_TRUE(threads->overlayPendingPin(stale).isPinned());
    clock->advance(SessionEdits::pinSettleDelay);
    EXPECT_FALSE(threads->overlayPendingPin(stale).isPinned());
}

// -- text size, scrollback and the attach command --
