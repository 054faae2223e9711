// The words for a folder's git state, as tables.
#include "CorvaneModel/Lists/GitPresentation.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Builds a status for the folder app. With linked set, the git directory lies below the common one
// in /w/main, and that difference is what marks a linked worktree. Fields not named, such as the
// upstream, keep their defaults, and the folder counts as watched so that detail() adds no closing
// sentence about it.
GitStatus wordedStatus(GitHead head, ChangeState changes, bool linked = false) {
    return GitStatus{.repositoryName = "app",
                     .worktreeRoot = "/w/app",
                     .gitDirectory = linked ? "/w/main/.git/worktrees/app" : "/w/app/.git",
                     .commonGitDirectory = linked ? "/w/main/.git" : "/w/app/.git",
                     .head = std::move(head),
                     .changes = std::move(changes),
                     .watchesWorkingTree = true};
}

TEST(GitPresentationWords, Changes) {
    // The numbers given to dirty() are staged, not staged, untracked and conflicted files,
    // followed by whether the list is complete. Zero counts are left out, so {2, 1, 0, 0, true}
    // reads "2 staged, 1 not staged", and with no counts at all a general phrase takes their
    // place. An incomplete list turns the counts into a lower bound. A failure's own message is
    // passed on with its markup untouched.
    const struct {
        ChangeState state;
        const char* text;
    } cases[] = {
        {ChangeState::clean(), "No uncommitted changes"},
        {ChangeState::checking(), "Checking for changes…"},
        {ChangeState::notChecked(GitNotCheckedReason::timedOut()),
         "Changes not checked: git status took too long and was stopped."},
        {ChangeState::notChecked(GitNotCheckedReason::tooSlow()),
         "Changes not checked: git status is too slow here, so it runs when you come back to this window."},
        {ChangeState::notChecked(GitNotCheckedReason::failed("fatal: <b>bad</b>")),
         "Changes not checked: fatal: <b>bad</b>"},
        {ChangeState::dirty({0, 0, 0, 0, true}), "Uncommitted changes"},
        {ChangeState::dirty({2, 1, 0, 0, true}), "2 staged, 1 not staged"},
        {ChangeState::dirty({0, 0, 3, 4, true}), "3 untracked, 4 conflicted"},
        {ChangeState::dirty({2, 0, 1, 0, false}), "At least 2 staged, 1 untracked — git listed more than Corvane reads"},
        {ChangeState::dirty({0, 0, 0, 0, false}), "At least Uncommitted changes — git listed more than Corvane reads"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitPresentation::changes(c.state), QString::fromUtf8(c.text));
}

TEST(GitPresentationWords, Labels) {
    using Label = GitPresentation::Label;
    // A label is a short title with an optional explanation. For a refusal or an unavailable
    // repository the explanation is the observation's own message.
    EXPECT_EQ(GitPresentation::label(GitObservation::refused("dubious ownership"), false),
              (Label{"Git refused this repository", "dubious ownership"}));
    EXPECT_EQ(GitPresentation::label(GitObservation::unavailable("far is not connected"), false),
              (Label{"Git unavailable", "far is not connected"}));
    EXPECT_EQ(GitPresentation::label(GitObservation::notARepository(), false),
              (Label{"No Git repository", std::nullopt}));
    // The flag suppresses the label for a folder that simply has no repository. With false, as
    // just above, the same observation is named.
    EXPECT_EQ(GitPresentation::label(GitObservation::notARepository(), true), std::nullopt);
    EXPECT_EQ(GitPresentation::label(GitObservation::gitNotFound(), false),
              (Label{"Git not found", "No git was found on your login shell's PATH."}));
    // A repository that could be read needs no label, because its state is described by line() and
    // detail().
    EXPECT_EQ(GitPresentation::label(GitObservation::repository(wordedStatus(GitHead::branch("main"),
                                                                             ChangeState::clean())),
                                     false),
              std::nullopt);
}

TEST(GitPresentationWords, Upstreams) {
    // Both counts must be known before either is shown, so {2, nothing} falls back to "Tracking
    // origin/main". When both are known, a zero side is dropped, and two zeros mean up to date.
    const struct {
        std::optional<qint64> ahead;
        std::optional<qint64> behind;
        const char* text;
    } cases[] = {
        {std::nullopt, 3, "Tracking origin/main"},
        {2, std::nullopt, "Tracking origin/main"},
        {0, 0, "Up to date with origin/main"},
        {2, 3, "2 ahead of and 3 behind origin/main"},
        {0, 3, "3 behind origin/main"},
        {2, 0, "2 ahead of origin/main"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitPresentation::upstream(GitUpstream{"origin/main", c.ahead, c.behind}), QString(c.text));
}

TEST(GitPresentationWords, LinesAndDetails) {
    // Without a branch the short commit takes its place, and the words differ by function: the
    // line says "detached at" and the detail "HEAD detached at". The status is clean, so asking
    // for the change mark adds none.
    const GitStatus detached = wordedStatus(GitHead::detached("1a2b3c4"), ChangeState::clean());
    EXPECT_EQ(GitPresentation::line(detached, true), "app · detached at 1a2b3c4");
    EXPECT_EQ(GitPresentation::detail(detached), "HEAD detached at 1a2b3c4\nNo uncommitted changes");

    const GitStatus unborn = wordedStatus(GitHead::unborn("trunk"), ChangeState::dirty({0, 0, 1, 0, true}));
    // The star stands for uncommitted changes and appears only when the second argument asks for
    // it. The next line passes false and loses it for the same status.
    EXPECT_EQ(GitPresentation::line(unborn, true), "app · trunk*");
    EXPECT_EQ(GitPresentation::line(unborn, false), "app · trunk");
    EXPECT_EQ(GitPresentation::detail(unborn), "On branch trunk, with no commits yet\n1 untracked");

    // Combines the optional parts so that their order is fixed too: branch, changes, upstream,
    // linked worktree, then the note on checking. The upstream is 1 ahead and 0 behind, so only
    // the first count is shown.
    GitStatus full = wordedStatus(GitHead::branch("fix"), ChangeState::clean(), true);
    full.upstream = GitUpstream{"origin/fix", 1, 0};
    // This alone brings in the last sentence of the detail, since an unwatched folder is checked
    // only when the window is used again.
    full.watchesWorkingTree = false;
    EXPECT_EQ(GitPresentation::line(full, true), "app · fix · worktree");
    EXPECT_EQ(GitPresentation::detail(full), "On branch fix\nNo uncommitted changes\n1 ahead of origin/fix\n"
                                             "A linked worktree of app\n"
                                             "Changes to this folder are checked when you come back to this window.");

    // Names are carried as they are: markup and control characters stay text.
    GitStatus odd = wordedStatus(GitHead::branch("<i>x</i>\x1b[31m"), ChangeState::clean());
    EXPECT_EQ(GitPresentation::line(odd, false), "app · <i>x</i>\x1b[31m");
}

TEST(GitPresentationWords, TranscriptLines) {
    // Fills in only what the transcript line depends on. The key is the same for every summary,
    // because it does not appear in the expected texts.
    const auto session = [](std::optional<QString> branch, std::optional<ProjectRef> project,
                            std::optional<QString> folder) {
        return SessionSummary(SessionSummary::Fields{.key = *SessionKey::fromRaw("claude:a"),
                                                     .project = std::move(project),
                                                     .workingDirectory = std::move(folder),
                                                     .gitBranch = std::move(branch)});
    };
    // The project lies below the repository root, which tells the two names apart: "app" is
    // expected, not "sub".
    const ProjectRef plain{.path = "/w/app/sub", .repositoryRoot = "/w/app"};
    const ProjectRef noRepository{.path = "/w/notes"};
    // The folder is app-fix, but the line must name the repository, "app", which follows from the
    // common git directory.
    const ProjectRef linked{.path = "/w/app-fix",
                            .repositoryRoot = "/w/app-fix",
                            .gitDirectory = "/w/app/.git/worktrees/app-fix",
                            .commonGitDirectory = "/w/app/.git"};
    // The rows walk through the fallbacks. Without a branch, or with an empty one, there is no
    // line at all. Otherwise the name comes from the repository, then from the project's folder,
    // then from the working folder, and if none is known the branch stands alone. In the third row
    // the working folder is /w/x, so "app" shows that the repository wins. The trailing slash of
    // "/w/tool/" does not hide the name.
    const struct {
        const char* name;
        SessionSummary summary;
        std::optional<QString> line;
    } cases[] = {
        {"no branch", session(std::nullopt, plain, "/w/app"), std::nullopt},
        {"an empty branch", session("", plain, "/w/app"), std::nullopt},
        {"the repository root's name", session("main", plain, "/w/x"), "app · main"},
        {"the project's folder", session("main", noRepository, std::nullopt), "notes · main"},
        {"the working folder", session("main", std::nullopt, "/w/tool/"), "tool · main"},
        {"no name at all", session("main", std::nullopt, std::nullopt), "main"},
        {"a linked worktree", session("fix", linked, std::nullopt), "app · fix · worktree"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitPresentation::transcriptLine(c.summary), c.line) << c.name;
}

} // namespace
} // namespace corvane
