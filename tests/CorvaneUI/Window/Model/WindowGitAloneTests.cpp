// The window's git part made over the tabs alone, without the window model: it follows the front session's
// folder as the window's composition wires it to the tabs.

#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/GitFollowFake.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Joins the git part to the tabs by frontLeaving alone and answers through a scripted git service,
// so a test decides when each reading arrives.
class WindowGitAloneTest : public WindowPartsTest {
protected:
    void SetUp() override {
        WindowPartsTest::SetUp();
        part = std::make_unique<WindowGit>(WindowGit::Services{
            .clock = *clock, .windowID = WindowID::primary(), .visibility = visibility, .tabs = *tabs, .git = &git});
        // The signal carries the session being left, which followGit takes as the old front to
        // compare with the new one.
        QObject::connect(tabs.get(), &TabsView::frontLeaving, part.get(),
                         [this](const std::optional<SessionSummary>& old) { part->followGit(old); });
    }
    void TearDown() override {
        // The part refers to the tabs, so it goes before the base takes them down.
        part.reset();
        WindowPartsTest::TearDown();
    }

    static SessionSummary inFolder(const QString& key, const QString& folder) {
        const SessionKey sessionKey = *SessionKey::fromRaw(key);
        return SessionSummary(SessionSummary::Fields{.key = sessionKey,
                                                     .provider = ProviderID::claudeCode,
                                                     .displayName = key,
                                                     .workingDirectory = folder});
    }

    // Declared before the part, which holds on to both, so they outlive it.
    WindowVisibility visibility;
    GitFollowFakeGit git;
    std::unique_ptr<WindowGit> part;
};

} // namespace

TEST_F(WindowGitAloneTest, AnAnswerAfterTheFolderChangedIsNeverShown) {
    tabs->setOpenSession(inFolder("claude:a", "/w/app"));
    ASSERT_EQ(git.observed, QStringList{"/w/app"});
    // Kept now, because the next folder adds a sender of its own and last() would then give that
    // one.
    ChannelSender<GitObservation> first = git.senders.last();
    tabs->setOpenSession(inFolder("claude:b", "/w/lib"));
    // A reading of /w/app sent when /w/lib is already followed: it must be dropped, not shown
    // under the new folder.
    first.send(GitObservation::repository(gitFollowStatus("app")));
    settle();
    EXPECT_FALSE(part->gitObservation());
    // The old subscription has really ended, and its answers are not merely ignored.
    EXPECT_TRUE(first.isConsumerGone());
    EXPECT_EQ(git.observed, (QStringList{"/w/app", "/w/lib"}));
    EXPECT_EQ(part->gitFolder(), QStringLiteral("/w/lib"));
}
