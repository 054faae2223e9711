// The protection of the agents' own data: whole worktrees, paths inside them, and when it is known.
#include "ChangesFixture.h"
#include "support/files/FakeProjectFileSystem.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;
using test::FakeProjectFileSystem;

// These tests run git on repositories made under a temporary home.
class ChangesProtection : public ::testing::Test {
protected:
    void SetUp() override {
        // The home is a member and exists before SetUp() runs, so the agents' folders are read
        // from the environment with it in place. windowOn() passes them on as the storage roots.
        claude = qEnvironmentVariable("CLAUDE_CONFIG_DIR");
        codex = qEnvironmentVariable("CODEX_HOME");
        git = test::localGit(home.path(), runner, watcher, gitClock);
    }
    std::unique_ptr<ChangesWindow> windowOn(const QString& repo) {
        auto made = std::make_unique<ChangesWindow>(QStringList{claude, codex});
        // The empty deleter lends the service to the window while the fixture stays its owner. A
        // window must therefore not outlive the fixture.
        made->service = std::shared_ptr<GitService>(git.get(), [](GitService*) {});
        made->follow(repo);
        // Waiting here lets the tests read currentProtection() right after the call, without
        // checking for an answer that is still missing.
        EXPECT_TRUE(made->protectionKnown());
        return made;
    }

    test::TemporaryHome home;
    QString claude;
    QString codex;
    SystemCommandRunner runner{500ms};
    test::NullWatcher watcher;
    SystemWallClock gitClock;
    // Declared last, so the service is destroyed before the runner, the watcher and the clock that
    // were passed to it.
    std::unique_ptr<GitService> git;
};

TEST_F(ChangesProtection, ARepositoryInAnAgentsFolderIsWholeAndSoIsItsLinkedWorktree) {
    const QString repo = claude + "/projects/repo";
    test::makeRepository(repo);
    test::writeFile(repo + "/a.txt", "changed\n");
    test::writeFile(repo + "/new.txt", "x");
    // A staged file makes sure that there is a row, so the empty abilities below come from the
    // protection and not from an empty list.
    test::git(repo, {"add", "new.txt"});
    auto window = windowOn(repo);
    ChangesModel& model = window->model();
    EXPECT_TRUE(model.currentProtection()->wholeWorktree);
    EXPECT_EQ(model.protectedLine(),
              "This repository is in an agent\u2019s own data, which Corvane never changes");
    EXPECT_EQ(model.actionsOff(), model.protectedLine());
    // With a message set, the block can't be put down to a missing one.
    model.setMessage("m");
    EXPECT_EQ(model.commitBlock(), model.protectedLine());
    const QList<ChangesRow> rows = model.visibleRows();
    EXPECT_EQ(model.abilities(rows), ChangesModel::Abilities{});
    // A write would dim its rows, so no dims means that both calls stopped before writing, even
    // though they were called directly.
    model.stage(rows);
    model.unstage(rows);
    EXPECT_TRUE(model.dims().isEmpty());

    // The linked worktree lies outside the agent's folder, but its common git directory is that of
    // the first repository, inside it. Staging or committing here would write there, so the place
    // of the files alone can't decide.
    const QString linked = home.path() + "/linked";
    test::git(repo, {"worktree", "add", "-q", linked, "-b", "side"});
    test::writeFile(linked + "/a.txt", "changed\n");
    auto second = windowOn(linked);
    EXPECT_TRUE(second->model().currentProtection()->wholeWorktree);
}

TEST_F(ChangesProtection, AStorageRootInsideTheWorktreeCoversItsRowsAndTheFolderHoldingIt) {
    const QString repo = home.path() + "/work";
    test::makeRepository(repo);
    // The variable and the member are both changed before windowOn(), which builds its list of
    // roots from the member.
    home.environment().set("CODEX_HOME", repo + "/tools/codex");
    codex = repo + "/tools/codex";
    test::writeFile(repo + "/tools/codex/history.jsonl", "x");
    test::writeFile(repo + "/tools/other/x", "x");
    test::writeFile(repo + "/tools.txt", "x");
    auto window = windowOn(repo);
    ChangesModel& model = window->model();
    // The fields are whether the whole worktree is protected, the protected paths relative to its
    // root, and whether capitals are ignored in comparing them.
    EXPECT_EQ(model.currentProtection(), (ChangesModel::Protection{false, {"tools/codex"}, false}));
    const auto row = [](GitChange change) {
        return ChangesModel::sections(GitChangeList{{change}, true})[0].rows[0];
    };
    struct Case {
        const char* name;
        ChangesRow row;
        bool covered;
    };
    // A submodule's path has no slash at the end, so the flag has to tell that it can hold other
    // paths.
    GitChange submodule = test::change("tools", std::nullopt, GitChange::Mark::modified);
    submodule.isSubmodule = true;
    // Covering works in both directions: a row at or below tools/codex, and a folder above it,
    // whose discard would take the agent's data along. Whole path parts are compared, so
    // "tools.txt" is not taken for the folder "tools".
    const QList<Case> cases{
        {"the folder itself", row(test::untracked("tools/codex/")), true},
        {"a file under it", row(test::untracked("tools/codex/history.jsonl")), true},
        {"its parent's untracked folder", row(test::untracked("tools/")), true},
        {"a submodule holding it", row(submodule), true},
        {"a sibling", row(test::untracked("tools/other/")), false},
        {"a name that starts alike", row(test::untracked("tools.txt")), false},
        {"other capitals here", row(test::untracked("tools/Codex/")), false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(model.currentProtection()->covers(each.row), each.covered) << each.name;
        EXPECT_EQ(model.saysProtected(each.row), each.covered) << each.name;
    }
    // Here the row comes from git itself, which reports the untracked folder as one row, "tools/",
    // with the agent's data and the other files together.
    const QList<ChangesRow> unstaged = model.rows(ChangesGroup::unstaged);
    const auto tools = std::find_if(unstaged.begin(), unstaged.end(),
                                    [](const ChangesRow& each) { return each.change.path == "tools/"; });
    ASSERT_NE(tools, unstaged.end());
    EXPECT_TRUE(model.isProtected(*tools));
    EXPECT_FALSE(model.offersDiscard(*tools));
    // The line speaks for a whole repository and stays empty when just some paths are protected.
    EXPECT_FALSE(model.protectedLine());

    // A protected root equal to the worktree's root makes it whole and adds nothing inside.
    const LocalProjectFileSystem rooted({.protectedRoots = {repo}});
    // The list holds the git directory and the common one, which are the same in a worktree that
    // isn't linked.
    EXPECT_EQ(ChangesModel::protection(repo, {repo + "/.git", repo + "/.git"}, rooted),
              (ChangesModel::Protection{true, {}, false}));
    // On a file system that does not tell case, other capitals are covered.
    FakeProjectFileSystem folding({.isCaseSensitive = false, .protectedRoots = {"/w/Tools/Codex"}});
    const ChangesModel::Protection there = ChangesModel::protection("/w", {"/w/.git", "/w/.git"}, folding);
    // Where capitals don't count the root is kept in small letters, "Tools/Codex" as
    // "tools/codex", and the row's path is folded the same way before comparing.
    EXPECT_EQ(there, (ChangesModel::Protection{false, {"tools/codex"}, true}));
    EXPECT_TRUE(there.covers(row(test::untracked("TOOLS/CODEX/x"))));
}

TEST(ChangesProtectionOnAnotherComputer, NotKnownYetCountsAsProtectedAndASwitchDropsTheAnswer) {
    auto fake =
        std::make_shared<FakeProjectFileSystem>(FakeProjectFileSystem::Setup{.protectedRoots = {"/w/agent"}});
    VirtualClock gate;
    int lookups = 0;
    ChangesWindow window({}, [&](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
        ++lookups;
        // Each lookup waits until the gate is advanced, which keeps the time before the answer
        // open for as long as the checks need.
        auto waiting = gate.sleep(1s);
        co_await std::move(waiting);
        co_return std::shared_ptr<const ProjectFileSystem>(fake);
    });
    window.machine = fake->machine();
    window.machineState = MachineState::connected();
    window.service = std::make_shared<test::FakeWriter>();
    window.folder = "/w";
    GitStatus status =
        test::statusWith(GitChangeList{{test::untracked("agent/")}, true}, ChangeState::dirty({}));
    status.worktreeRoot = "/w";
    status.gitDirectory = "/w/.git";
    status.commonGitDirectory = "/w/.git";
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
    // A second reading of the same worktree while the first lookup is under way must not start
    // another one.
    window.model().gitChanged();
    const ChangesRow row = window.model().rows(ChangesGroup::unstaged).first();
    // isProtected() guards the actions and says yes while the answer is missing; saysProtected()
    // is for what is shown and claims nothing until it is known.
    EXPECT_TRUE(window.model().isProtected(row));
    EXPECT_FALSE(window.model().saysProtected(row));
    EXPECT_FALSE(window.model().protectedLine());
    EXPECT_EQ(window.model().actionsOff(), "Checking what Corvane may change here");
    test::settleLoop();
    // One for the protection, one for the folder's look: the second reading started nothing.
    EXPECT_EQ(lookups, 2);
    gate.advance(1s);
    ASSERT_TRUE(window.protectionKnown());
    EXPECT_TRUE(window.model().saysProtected(row));
    // The protected root is a folder inside the worktree, so once this is known the actions come
    // back for the rest, and just the row "agent/" stays protected.
    EXPECT_EQ(window.model().actionsOff(), std::nullopt);

    // Another worktree while the answer is on its way.
    status.worktreeRoot = "/v";
    status.gitDirectory = "/v/.git";
    status.commonGitDirectory = "/v/.git";
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
    status.worktreeRoot = "/u";
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
    // This lets both waiting lookups answer, the one for the worktree left behind and the one for
    // the current one.
    gate.advance(1s);
    test::settleLoop();
    // The answer for "/v" came after the window moved to "/u": only "/u"'s is kept.
    EXPECT_EQ(window.model().protection()->worktree.path, "/u");
    EXPECT_TRUE(window.model().currentProtection());
}

} // namespace
} // namespace corvane
