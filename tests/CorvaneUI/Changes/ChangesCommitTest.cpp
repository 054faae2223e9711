// Commit over real git: the shared messages, the blocks, the outcomes and the lists a refused commit reports.
#include "ChangesFixture.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QFile>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;

// The windows of a test work on one real repository in a temporary folder and share one message
// store. Since nothing watches the files, a window learns of a change in git only when the test
// calls follow() again.
class ChangesCommit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary.isValid());
        repo = temporary.path() + "/repo";
        test::makeRepository(repo);
        git = test::localGit(temporary.path(), runner, watcher, gitClock);
    }
    // Builds a window that already follows the repository. The shared messages must be set before
    // follow(), because follow() makes the model and the model takes the message store when it is
    // made. Passing a service replaces real git for the writes only; the status is still read from
    // the repository.
    std::unique_ptr<ChangesWindow> windowOn(std::shared_ptr<GitObserving> service = nullptr) {
        auto made = std::make_unique<ChangesWindow>();
        made->messages = messages;
        // The fixture owns the service, so the window gets a shared pointer that deletes nothing.
        // The window must therefore be gone before the fixture's git is.
        made->service = service ? service : std::shared_ptr<GitService>(git.get(), [](GitService*) {});
        made->follow(repo, ++generation);
        EXPECT_TRUE(made->protectionKnown());
        return made;
    }
    QString lastMessage() { return QString::fromUtf8(test::git(repo, {"log", "-1", "--format=%B"})); }
    void stageFile(const QString& name) {
        test::writeFile(repo + "/" + name, "x\n");
        test::git(repo, {"add", name});
    }

    QTemporaryDir temporary;
    QString repo;
    // The service keeps pointers to the runner, the watcher and the clock, so these are declared
    // before it and destroyed after it.
    SystemCommandRunner runner{500ms};
    test::NullWatcher watcher;
    SystemWallClock gitClock;
    std::unique_ptr<GitService> git;
    std::shared_ptr<CommitMessages> messages = std::make_shared<CommitMessages>();
    // Raised for a reading that should count as newer. Some tests pass it on unchanged to give the
    // model different contents under the same generation.
    qint64 generation = 0;
};

TEST_F(ChangesCommit, TheBlocksInTheirOrderAndTheUntrimmedMessage) {
    test::writeFile(repo + "/untracked.txt", "x");
    auto window = windowOn();
    ChangesModel& model = window->model();
    EXPECT_EQ(model.commitBlock(), "Nothing is staged");
    // With nothing staged, the block stays the same whatever the message holds. Once a file is
    // staged, this same blank text counts as no message.
    model.setMessage("  \n ");
    EXPECT_EQ(model.commitBlock(), "Nothing is staged");
    stageFile("b.txt");
    // Staging happened behind the window's back, so only a new reading moves the block on to the
    // message.
    window->follow(repo, ++generation);
    EXPECT_EQ(model.commitBlock(), "Write a commit message first");
    EXPECT_EQ(model.placeholder(), (ChangesPresentation::Placeholder{"Message (commits to ", "main", ")"}));
    model.setMessage("  Subject\n\nBody  \n");
    EXPECT_EQ(model.commitBlock(), std::nullopt);
    model.setMessageHasKeyboard(true);
    EXPECT_TRUE(model.canCommitFromKeyboard());
    // A folded panel turns the keyboard commit off even though the message still has the keyboard.
    model.setFolded(true);
    EXPECT_FALSE(model.canCommitFromKeyboard());
    model.setFolded(false);
    model.commit();
    // Checked before the event loop runs again: the flag has to be up as soon as commit() returns,
    // or a second press could slip through.
    EXPECT_TRUE(model.isCommitting());
    EXPECT_EQ(model.commitBlock(), "A commit is running");
    ASSERT_TRUE(test::runUntil([&] { return model.note().has_value(); }));
    // git's own clean-up of the message aside, the text went as typed, its leading spaces kept.
    EXPECT_TRUE(lastMessage().startsWith("  Subject\n")) << lastMessage().toStdString();
    EXPECT_EQ(model.message(), "");
    EXPECT_FALSE(model.isCommitting());
    EXPECT_EQ(model.note()->kind, ChangesNote::Kind::committed);
    EXPECT_FALSE(model.note()->text.isEmpty());
}

TEST_F(ChangesCommit, TwoWindowsShareTheMessageAndTheRunningCommit) {
    stageFile("b.txt");
    auto writer = std::make_shared<test::FakeWriter>();
    // The writer holds its answer until release(), which gives the test time to look at both
    // windows while the commit runs.
    writer->holds = true;
    auto first = windowOn(writer);
    auto second = windowOn(writer);
    first->model().setMessage("shared");
    EXPECT_EQ(second->model().message(), "shared");
    first->model().commit();
    // The fake writer records a commit's message in the call's paths, so this compares the message
    // that was sent.
    EXPECT_EQ(writer->calls.last().paths, QStringList{"shared"});
    EXPECT_TRUE(second->model().isCommitting());
    // Typing is refused in either window while the commit runs, because the flag is shared. The
    // first window still shows the text that was sent.
    second->model().setMessage("typed meanwhile");
    EXPECT_EQ(first->model().message(), "shared");
    // A press during a running commit must not reach the writer, so the count of calls stays at
    // one.
    second->model().commit();
    EXPECT_EQ(writer->calls.size(), 1);
    // The window that pressed Commit closes; the flag and the message are settled all the same.
    first.reset();
    writer->release();
    ASSERT_TRUE(test::runUntil([&] { return !second->model().isCommitting(); }));
    EXPECT_EQ(second->model().message(), "");
    // The message and the flag live in the shared store, but a note belongs to the model that
    // pressed Commit, and that model is gone.
    EXPECT_FALSE(second->model().note());

    // A message changed while the commit ran survives; a second press drops the earlier note.
    second->model().setMessage("one");
    second->model().commit();
    // Writes to the store directly, since the model would refuse the text during a commit. The
    // commit went out with "one", so its success must not clear "two".
    messages->set("two", *second->model().worktree());
    writer->release();
    ASSERT_TRUE(test::runUntil([&] { return second->model().note().has_value(); }));
    EXPECT_EQ(second->model().message(), "two");
    writer->holds = true;
    second->model().commit();
    // The note is dropped at the press, while the writer still holds the answer, and not when the
    // outcome arrives.
    EXPECT_FALSE(second->model().note());
    writer->release();
    ASSERT_TRUE(test::runUntil([&] { return !second->model().isCommitting(); }));

    // A path with and without a trailing "/" is one worktree.
    messages->set("slash", FileLocation{std::nullopt, repo + "/"});
    EXPECT_EQ(messages->message(FileLocation{std::nullopt, repo}), "slash");
    messages->setCommitting(true, FileLocation{std::nullopt, repo + "//"});
    EXPECT_TRUE(second->model().isCommitting());
}

TEST_F(ChangesCommit, AHookStoppedAndEveryOutcomesFailure) {
    stageFile("b.txt");
    // Git runs this hook in the top folder of the worktree, so the marker file appears in the
    // repository. The sleep keeps the commit running long enough to be stopped.
    test::writeFile(repo + "/.git/hooks/pre-commit", "#!/bin/sh\ntouch hook-started\nsleep 30\n");
    // Git skips a hook that is not executable, and the commit would then go through at once.
    QFile::setPermissions(repo + "/.git/hooks/pre-commit",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto window = windowOn();
    ChangesModel& model = window->model();
    // Nothing runs: a stop asks nothing.
    model.stopCommit();
    model.setMessage("stopped");
    model.commit();
    // Waiting for the marker makes sure that the stop meets a running hook and not a commit that
    // has yet to start.
    ASSERT_TRUE(test::runUntil([&] { return QFileInfo::exists(repo + "/hook-started"); }, 20s));
    model.stopCommit();
    // The limit of 20 seconds is shorter than the hook's 30 second sleep, so passing means the
    // stop ended the commit rather than the hook finishing by itself.
    ASSERT_TRUE(test::runUntil([&] { return !model.isCommitting(); }, 20s));
    // A stop that was asked for is no failure: no alert, the message kept, and the log still
    // holding just the first commit.
    EXPECT_FALSE(model.failure()) << model.failure()->title.toStdString();
    EXPECT_EQ(model.message(), "stopped");
    EXPECT_EQ(test::gitLines(repo, {"log", "--format=%s"}).size(), 1);

    struct Case {
        GitCommitOutcome outcome;
        // The badge name of the computer the commit runs on, or nullopt for this one. The last two
        // cases share an outcome and differ only here, which changes the explanation.
        std::optional<QString> machine;
        QString title;
        std::optional<QString> explanation;
    };
    const QList<Case> cases{
        {GitCommitOutcome::failed("hook said no"), std::nullopt, "The commit failed", std::nullopt},
        {GitCommitOutcome::notMade("Git was not found."), std::nullopt, "The commit wasn\u2019t made",
         std::nullopt},
        {GitCommitOutcome::unavailable("cut"), std::nullopt, "The commit\u2019s outcome isn\u2019t known",
         "The list will show whether it was made."},
        {GitCommitOutcome::unavailable("cut"), "studio", "The commit\u2019s outcome isn\u2019t known",
         "The list will show whether it was made once studio answers."},
    };
    auto writer = std::make_shared<test::FakeWriter>();
    auto studio = std::make_shared<test::FakeProjectFileSystem>();
    for (const Case& each : cases) {
        // The file system for another computer is handed out by this coroutine. The local cases
        // leave the machine unset.
        ChangesWindow there({}, [studio](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
            co_return std::shared_ptr<const ProjectFileSystem>(studio);
        });
        there.service = writer;
        there.folder = "/p/repo";
        if (each.machine) {
            there.machine = studio->machine();
            there.badgeName = each.machine;
            there.machineState = MachineState::connected();
        }
        // One staged file keeps the commit from being blocked for having nothing staged. The
        // observation is set by hand here, so gitChanged() must be called to make the model look
        // at it.
        there.observation = GitObservation::repository(test::statusWith(
            GitChangeList{{test::change("s", GitChange::Mark::added)}, true}, ChangeState::dirty({})));
        writer->commitOutcome = each.outcome;
        there.model().gitChanged();
        ASSERT_TRUE(there.protectionKnown());
        there.model().setMessage("m");
        there.model().commit();
        ASSERT_TRUE(test::runUntil([&] { return there.model().failure().has_value(); }));
        EXPECT_EQ(there.model().failure()->title, each.title);
        EXPECT_EQ(there.model().failure()->words, each.outcome.text());
        EXPECT_EQ(there.model().failure()->explanation, each.explanation);
    }
}

TEST_F(ChangesCommit, ARemovedComputersNotesGoWithItAndOthersStay) {
    auto writer = std::make_shared<test::FakeWriter>();
    writer->commitOutcome = GitCommitOutcome::committed("9e5338c");
    auto studio = std::make_shared<test::FakeProjectFileSystem>();
    ChangesWindow window({}, [studio](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
        co_return std::shared_ptr<const ProjectFileSystem>(studio);
    });
    window.service = writer;
    window.folder = "/p/repo";
    window.badgeName = "studio";
    window.machineState = MachineState::connected();
    ChangesModel& model = window.model();
    // The same folder here and on studio, each with a commit's note.
    const auto commitOn = [&](std::optional<MachineID> machine) {
        window.machine = machine;
        window.observation = GitObservation::repository(test::statusWith(
            GitChangeList{{test::change("s", GitChange::Mark::added)}, true}, ChangeState::dirty({})));
        model.gitChanged();
        ASSERT_TRUE(window.protectionKnown());
        model.setMessage("m");
        model.commit();
        ASSERT_TRUE(test::runUntil([&] { return model.note().has_value(); }));
    };
    commitOn(std::nullopt);
    commitOn(studio->machine());
    // Both commits used "/p/repo", so two notes prove that the computer is part of the key and not
    // the path alone.
    ASSERT_EQ(model.notes().size(), 2);

    model.machineRemoved(MachineID::fromIdentity(QStringLiteral("linux:elsewhere:uid:501")));
    EXPECT_EQ(model.notes().size(), 2) << "another computer's removal took a note";
    model.machineRemoved(*studio->machine());
    // The window still shows studio's worktree, so its own note must vanish from view as well as
    // from the list.
    EXPECT_EQ(model.note(), std::nullopt) << "studio's note stayed under the box";
    ASSERT_EQ(model.notes().size(), 1);
    EXPECT_TRUE(model.notes().keys().first().isLocal());
}

TEST_F(ChangesCommit, AFileStagedAfterThePressOrAMovedBranchRefusesTheCommit) {
    stageFile("b.txt");
    auto window = windowOn();
    ChangesModel& model = window->model();
    // Staged without a new follow(), so the window's list still holds only "b.txt" while the index
    // holds two files. The commit carries the list the user saw, and the difference refuses it.
    stageFile("late.txt");
    model.setMessage("m");
    model.commit();
    ASSERT_TRUE(test::runUntil([&] { return model.note().has_value(); }));
    EXPECT_EQ(ChangesPresentation::note(*model.note()),
              "The staged files changed \u2014 check them and commit again");
    ASSERT_TRUE(model.checkedList());
    // The panel shows what git found until the status moves on.
    EXPECT_EQ(model.rows(ChangesGroup::staged).size(), 2);
    // The observation is unchanged, so being told again must not drop the list that the refusal
    // brought.
    model.gitChanged();
    EXPECT_TRUE(model.checkedList());
    // The generation is the same as before, but the reading now contains "late.txt". That is
    // enough for the status to replace the checked list.
    window->follow(repo, generation);
    EXPECT_FALSE(model.checkedList());
    EXPECT_EQ(model.message(), "m");

    test::git(repo, {"commit", "-q", "-m", "elsewhere"});
    stageFile("c.txt");
    window->follow(repo, ++generation);
    // Committing "y" moves the branch, and stageFile() then writes "x" back, which differs from
    // the new commit. A staged "c.txt" is thus there both before and after, and the refusal names
    // the branch.
    test::writeFile(repo + "/c.txt", "y\n");
    test::git(repo, {"commit", "-q", "-am", "moved"});
    stageFile("c.txt");
    model.commit();
    ASSERT_TRUE(test::runUntil([&] { return model.note().has_value(); }));
    EXPECT_EQ(ChangesPresentation::note(*model.note()),
              "The branch moved \u2014 check the list and commit again");
}

TEST_F(ChangesCommit, ARefusalAfterTheListMovedOnlyRegroups) {
    stageFile("b.txt");
    auto writer = std::make_shared<test::FakeWriter>();
    writer->holds = true;
    auto window = windowOn(writer);
    ChangesModel& model = window->model();
    // The refusal carries an empty list on purpose. If the model took it over the newer status,
    // the staged group would have no rows instead of two.
    writer->commitOutcome =
        GitCommitOutcome::stagedChanged(GitChangeList::empty(), {GitHead::branch("main"), std::nullopt});
    model.setMessage("m");
    model.commit();
    stageFile("late.txt");
    // The status moves on while the commit is held, so the list inside the refusal is already
    // older than what the panel shows.
    window->follow(repo, generation);
    writer->release();
    ASSERT_TRUE(test::runUntil([&] { return model.note().has_value(); }));
    EXPECT_FALSE(model.checkedList());
    EXPECT_EQ(model.rows(ChangesGroup::staged).size(), 2);
}

} // namespace
} // namespace corvane
