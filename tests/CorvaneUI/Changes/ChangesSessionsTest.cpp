// Which open sessions work in the worktree, the worktree's own name, and the discard-all help.
#include "ChangesFixture.h"

namespace corvane {
namespace {

using test::ChangesWindow;

// Builds a summary with just the fields these tests need. What a session is doing is not part of
// it and is set in the window's activities by key.
SessionSummary session(const char* key, const char* name, std::optional<QString> folder,
                       std::optional<ProjectRef> project = std::nullopt) {
    return SessionSummary(SessionSummary::Fields{.key = test::sessionKey(QString::fromLatin1(key)),
                                                 .displayName = QString::fromLatin1(name),
                                                 .project = std::move(project),
                                                 .workingDirectory = std::move(folder)});
}

// A session counts when it is running, asks for nothing and has its folder inside the worktree but
// not in a repository nested there. "/p/repository" guards against a plain prefix match: it starts
// with "/p/repo" but is a different folder.
TEST(ChangesSessions, WorkingSessionsAreTheRunningOnesInsideTheWorktree) {
    ChangesWindow window;
    window.folder = "/p/repo";
    window.observation =
        GitObservation::repository(test::statusWith(GitChangeList::empty(), ChangeState::clean()));
    // The project has its own repository root below the worktree. "Nested repository" works under
    // that root and is left out. "Beside nested" has the same project but works in /p/repo/docs,
    // so it counts: the working folder decides, not the project.
    const ProjectRef nested{.path = "/p/repo/vendor/lib", .repositoryRoot = QString("/p/repo/vendor/lib")};
    window.sessions = {session("claude:a", "In root", "/p/repo"),
                       session("claude:b", "Below", "/p/repo/src"),
                       session("claude:c", "Waiting", "/p/repo"),
                       session("claude:d", "Outside", "/p/repository"),
                       session("claude:e", "Nested repository", "/p/repo/vendor/lib/src", nested),
                       session("claude:f", "Beside nested", "/p/repo/docs", nested),
                       session("claude:g", "Asking", "/p/repo")};
    // All sessions start as running. The two entries replaced next are both in /p/repo, so only
    // their activity can exclude them.
    for (const SessionSummary& each : window.sessions)
        window.activities.insert(each.key(), ReportedActivity{SessionState::running(), std::nullopt});
    window.activities[test::sessionKey("claude:c")] =
        ReportedActivity{SessionState::waitingForInput(), std::nullopt};
    window.activities[test::sessionKey("claude:g")] =
        ReportedActivity{SessionState::running(), AttentionReason::permissionRequested()};
    window.model().gitChanged();
    QStringList names;
    for (const SessionSummary& each : window.model().workingSessions())
        names.append(each.displayName());
    // The names keep the order of the window's sessions.
    EXPECT_EQ(names, (QStringList{"In root", "Below", "Beside nested"}));
    EXPECT_EQ(ChangesPresentation::workingHelp(window.model().workingSessions()),
              "Working here: In root, Below, Beside nested");

    // The worktree's own name shows only when the file panel shows another folder.
    window.root = FileLocation{std::nullopt, "/p/repo/"};
    // The slash at the end of the root does not make it another folder.
    EXPECT_EQ(window.model().worktreeName(), std::nullopt);
    window.root = FileLocation{std::nullopt, "/p"};
    EXPECT_EQ(window.model().worktreeName(), "repo");
}

TEST(ChangesSessions, TheDiscardAllHelp) {
    ChangesWindow window;
    window.folder = "/p/repo";
    window.service = std::make_shared<test::FakeWriter>();
    // In a window that is not seen, the model does not look into untracked folders by itself. They
    // stay without a verdict, so the first help text can be checked reliably.
    window.seen = false;
    window.observation = GitObservation::repository(test::statusWith(
        GitChangeList{{test::untracked("a/"), test::untracked("b/")}, true}, ChangeState::dirty({})));
    window.model().gitChanged();
    ASSERT_TRUE(window.protectionKnown());
    const QList<ChangesRow> folders = window.model().rows(ChangesGroup::unstaged);
    EXPECT_EQ(window.model().discardAllOff(folders),
              "Looking through the folders for repositories of their own");
    // With no rows there is nothing to explain, so no help is given.
    EXPECT_EQ(window.model().discardAllOff({}), std::nullopt);
    // Neither folder exists here: both could not be made sure of.
    test::runTask(window.model().lookInto(folders, *window.model().worktree()));
    // The look has now finished for both folders. A folder that could not be checked counts like
    // one holding a repository, so Discard stays off, now with a final reason instead of the one
    // for a look in progress.
    EXPECT_EQ(
        window.model().discardAllOff(folders),
        "Every folder here holds a repository of its own, or could not be made sure of, so Discard leaves it "
        "alone");
}

} // namespace
} // namespace corvane
