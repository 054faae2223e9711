// Stage and unstage over real git, and the dims every write of the panel shares.
#include "ChangesFixture.h"

#include "CorvaneUI/Changes/ChangesList.h"

#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;

// Runs the model against a real repository in a temporary folder. Git works on real time through
// gitClock, while dims are timed by the window's own clock, which moves when a test advances it; a
// slow git run therefore can't let a dim expire.
class ChangesWrites : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary.isValid());
        repo = temporary.path() + "/repo";
        test::makeRepository(repo);
        git = test::localGit(temporary.path(), runner, watcher, gitClock);
        // The deleter does nothing because the unique_ptr owns the service. The window merely
        // borrows it through the pointer type it expects.
        window.service = std::shared_ptr<GitService>(git.get(), [](GitService*) {});
    }
    // Reads the repository under a new generation and groups the rows again. Tests that want a
    // further reading within the same generation call follow themselves with the current number.
    void read() {
        window.follow(repo, ++generation);
        ASSERT_TRUE(window.protectionKnown());
    }
    // Returns a copy, so a test can go on asking about a row after the file has moved to another
    // group. A missing path records a failure and yields an empty row, and the test carries on.
    ChangesRow row(ChangesGroup group, const QString& path) {
        for (const ChangesRow& each : window.model().rows(group))
            if (each.change.path == path) return each;
        ADD_FAILURE() << path.toStdString();
        return {};
    }
    bool dimmed(const ChangesRow& row) { return window.model().isWriting(row); }

    // Members are destroyed in reverse order, and the order here relies on that: the window goes
    // first, then git, then the runner, watcher and clock given to it, and the temporary folder
    // last.
    QTemporaryDir temporary;
    QString repo;
    SystemCommandRunner runner{500ms};
    test::NullWatcher watcher;
    SystemWallClock gitClock;
    std::unique_ptr<GitService> git;
    ChangesWindow window;
    qint64 generation = 0;
};

TEST_F(ChangesWrites, StagesExactlyTheRowsGivenAndUnstagesThem) {
    // A file really named *.c next to a.c and b.c: if the path reached git as a pattern, staging
    // it would take all three.
    for (const char* name : {"*.c", "a.c", "b.c"})
        test::writeFile(repo + "/" + name, "x");
    test::writeFile(repo + "/folder/inside.txt", "x");
    read();
    // The second row is an untracked folder, listed as one row with a trailing slash. Staging it
    // stages what it holds, so two rows end up as the two paths checked below.
    window.model().stage({row(ChangesGroup::unstaged, "*.c"), row(ChangesGroup::unstaged, "folder/")});
    ASSERT_TRUE(test::runUntil([&] { return test::stagedPaths(repo).size() == 2; }));
    EXPECT_EQ(test::stagedPaths(repo), (QStringList{"*.c", "folder/inside.txt"}));
    // Waits for the answer before reading again, since a list read earlier would leave the dim in
    // place and spoil the check for no dims below. The window's clock stands still, so the dim
    // can't time out and begin() has an entry.
    ASSERT_TRUE(test::runUntil([&] { return window.model().dims().begin()->answeredAt.has_value(); }));
    read();
    // Staging a staged row writes nothing; unstaging puts it back.
    window.model().stage({row(ChangesGroup::staged, "*.c")});
    // A started write dims its rows before stage returns, so an empty list right here shows that
    // none was started.
    EXPECT_TRUE(window.model().dims().isEmpty());
    window.model().unstage({row(ChangesGroup::staged, "*.c")});
    ASSERT_TRUE(test::runUntil([&] { return test::stagedPaths(repo).size() == 1; }));
    EXPECT_EQ(test::stagedPaths(repo), QStringList{"folder/inside.txt"});
}

TEST_F(ChangesWrites, TheSameListReadAgainAfterTheAnswerEndsTheDim) {
    test::writeFile(repo + "/n.txt", "x");
    read();
    const ChangesRow n = row(ChangesGroup::unstaged, "n.txt");
    window.model().stage({n});
    // The write reaches git before its answer reaches the model: the list read then already holds it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks git itself and sleeps without running the event loop, so an answer that needs the loop
    // stays undelivered. That is how the next reading comes to hold the staged file while the
    // write is still unanswered.
    while (test::stagedPaths(repo) != QStringList{"n.txt"} && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(5);
    ASSERT_EQ(test::stagedPaths(repo), QStringList{"n.txt"});
    window.follow(repo, generation);
    // An empty list is accepted too, which also keeps begin() from being dereferenced when there
    // is no dim.
    ASSERT_TRUE(test::runUntil([&] {
        const auto dims = window.model().dims();
        return dims.isEmpty() || dims.begin()->answeredAt.has_value();
    }));
    // The list read after the answer is the same one, and still ends the dim.
    window.follow(repo, generation);
    EXPECT_TRUE(window.model().dims().isEmpty());
    EXPECT_FALSE(dimmed(row(ChangesGroup::staged, "n.txt")));
}

TEST_F(ChangesWrites, DimsLastUntilTheFirstListAfterTheAnswerOrTwoSeconds) {
    test::writeFile(repo + "/n.txt", "x");
    test::writeFile(repo + "/m.txt", "x");
    read();
    const ChangesRow n = row(ChangesGroup::unstaged, "n.txt");
    window.model().stage({n});
    // The dim is there as soon as stage returns, before git has answered.
    EXPECT_TRUE(dimmed(n));
    // Rows being written are skipped; with none left nothing happens.
    window.model().stage({n});
    EXPECT_EQ(window.model().dims().size(), 1);
    // A list that arrives during the write keeps the dim.
    test::writeFile(repo + "/other.txt", "x");
    // This reading brings a new file, so the list does change, but the write has no answer yet and
    // the dim must outlive it.
    window.follow(repo, generation);
    EXPECT_TRUE(dimmed(n));
    ASSERT_TRUE(test::runUntil([&] {
        const auto dims = window.model().dims();
        return !dims.isEmpty() && dims.begin()->answeredAt.has_value();
    }));
    // The answer alone does not end the dim either: until a new list arrives, the row on show is
    // still the old one.
    EXPECT_TRUE(dimmed(n));
    // The first list grouped after the answer ends it.
    window.follow(repo, generation);
    // Looked up again, because the file has moved from the unstaged to the staged group.
    EXPECT_FALSE(dimmed(row(ChangesGroup::staged, "n.txt")));
    EXPECT_TRUE(window.model().dims().isEmpty());

    // Without a list, the dim ends two seconds after the answer.
    const ChangesRow m = row(ChangesGroup::unstaged, "m.txt");
    window.model().stage({m});
    ASSERT_TRUE(test::runUntil([&] { return window.model().dims().begin()->answeredAt.has_value(); }));
    // 1.9 seconds after the answer is still inside the two. Settling the loop gives a timer that
    // fired too early the chance to show itself; the next 100 ms complete the two seconds.
    window.clock.advance(1900ms);
    test::settleLoop();
    EXPECT_TRUE(dimmed(m));
    window.clock.advance(100ms);
    ASSERT_TRUE(test::runUntil([&] { return !dimmed(m); }));
}

TEST_F(ChangesWrites, OverlappingWritesKeepARowDimmedUntilBothEnd) {
    test::writeFile(repo + "/n.txt", "x");
    read();
    const ChangesRow n = row(ChangesGroup::unstaged, "n.txt");
    // Dims the row directly, without a git write, so the two overlapping ids can be ended in a
    // chosen order.
    const QUuid first = window.model().dim({n}, *window.model().worktree());
    const QUuid second = window.model().dim({n}, *window.model().worktree());
    window.model().undim(first);
    EXPECT_TRUE(dimmed(n));
    // Ending the same id twice must count once. If it lowered the row's count again, the count
    // would go from 2 to 0 and the row would brighten while the second write is still running.
    window.model().undim(first);
    EXPECT_TRUE(dimmed(n));
    window.model().undim(second);
    EXPECT_FALSE(dimmed(n));
    // A count that falls to zero is removed, so finished rows leave no entries behind.
    EXPECT_TRUE(window.model().dimCounts().isEmpty());
}

TEST_F(ChangesWrites, AHeldIndexLockUndimsAtOnceWithGitsWords) {
    test::writeFile(repo + "/n.txt", "x");
    test::writeFile(repo + "/m.txt", "x");
    read();
    // Git takes this file as a sign that another process is changing the index and refuses to
    // write.
    test::writeFile(repo + "/.git/index.lock", "");
    const QList<ChangesRow> rows{row(ChangesGroup::unstaged, "n.txt"), row(ChangesGroup::unstaged, "m.txt")};
    window.model().stage(rows);
    ASSERT_TRUE(test::runUntil([&] { return window.model().failure().has_value(); }));
    EXPECT_EQ(window.model().failure()->title, "Couldn\u2019t stage 2 files");
    EXPECT_TRUE(window.model().failure()->words.contains("index.lock"))
        << window.model().failure()->words.toStdString();
    // A failed write ends its dims straight away, with no new list and no clock advance, because
    // the rows on show are still true.
    EXPECT_FALSE(dimmed(rows[0]));
    EXPECT_TRUE(window.model().dims().isEmpty());
}

TEST_F(ChangesWrites, ARefusedCommitsNoteGoesWhenAWriteStartsACommittedOneStays) {
    auto writer = std::make_shared<test::FakeWriter>();
    // The fake gives chosen outcomes for commits and writes, while the rows still come from
    // reading the real repository.
    window.service = writer;
    test::writeFile(repo + "/a.txt", "changed\n");
    test::git(repo, {"add", "a.txt"});
    test::writeFile(repo + "/n.txt", "x");
    read();
    const GitChangeList now = *test::readStatus(repo).changeList;
    // Two refusals and one success: the notes of the refusals must go when the next write starts,
    // and the note of the commit must stay.
    for (const auto& outcome : {GitCommitOutcome::stagedChanged(now, {GitHead::branch("main"), std::nullopt}),
                                GitCommitOutcome::headMoved(now, {GitHead::branch("main"), std::nullopt}),
                                GitCommitOutcome::committed("abc")}) {
        writer->commitOutcome = outcome;
        window.model().setMessage("m");
        window.model().commit();
        ASSERT_TRUE(test::runUntil([&] { return window.model().note().has_value(); }));
        // The write is made to fail, and the fake stages nothing, so n.txt is still an unstaged
        // row on the next pass.
        writer->writeOutcome = GitWriteOutcome::failed("no");
        window.model().stage({row(ChangesGroup::unstaged, "n.txt")});
        // Checked before the event loop runs again, so it is the start of the write that clears
        // the note and not its outcome.
        EXPECT_EQ(window.model().note().has_value(), outcome.kind() == GitCommitOutcome::Kind::committed);
        ASSERT_TRUE(test::runUntil([&] { return window.model().dims().isEmpty(); }));
        window.model().setFailure(std::nullopt);
        // Brings the rows up to date for the next outcome, after the failure of this pass has been
        // cleared.
        read();
    }
}

// A submodule whose own files changed offers nothing git would do nothing with; one at a new commit stages it.
TEST_F(ChangesWrites, ASubmoduleIsStagedOnlyForItsNewCommitAndNeverDiscarded) {
    const QString inner = temporary.path() + "/inner";
    test::makeRepository(inner);
    // Git by default refuses to clone a submodule from a local path; the setting allows it for
    // this one command.
    test::git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner, "sub"});
    test::git(repo, {"commit", "-q", "-m", "sub"});
    // One tracked and one untracked change inside the submodule. Its commit stays the same, and
    // that commit is all the outer repository could stage.
    test::writeFile(repo + "/sub/a.txt", "changed inside\n");
    test::writeFile(repo + "/sub/new.txt", "untracked inside\n");
    read();
    const ChangesRow inside = row(ChangesGroup::unstaged, "sub");
    EXPECT_TRUE(inside.isChangedOnlyInside());
    EXPECT_FALSE(window.model().canStage(inside));
    EXPECT_FALSE(window.model().offersDiscard(inside));
    const QList<ChangesModel::RowAction> actions = window.model().actions(inside);
    EXPECT_FALSE(actions.contains(ChangesModel::RowAction::stage) ||
                 actions.contains(ChangesModel::RowAction::discard));
    // Its row offers no button, where a disabled one would only look like a fault.
    EXPECT_TRUE(ChangesList::buttons(window.model(), {inside}, ChangesGroup::unstaged, false).isEmpty());
    EXPECT_TRUE(ChangesPresentation::help(inside, std::nullopt, false)
                    .contains("Its changes are inside its own repository"));
    // Asked anyway, each says so and writes nothing.
    window.model().stage({inside});
    // stage reports this at once, as nothing has to be asked of git. The discard below answers
    // later, hence the wait there.
    ASSERT_TRUE(window.model().failure().has_value());
    EXPECT_EQ(window.model().failure()->title, "Nothing was staged");
    EXPECT_EQ(window.model().failure()->explanation,
              "\u201Csub\u201D is left out: its changes are inside its own repository.");
    window.model().setFailure(std::nullopt);
    window.model().askToDiscard({inside});
    ASSERT_TRUE(test::runUntil([&] { return window.model().failure().has_value(); }));
    EXPECT_EQ(window.model().failure()->title, "Nothing was discarded");
    EXPECT_TRUE(window.model().failure()->explanation->contains("inside its own repository"));
    EXPECT_FALSE(window.model().discardQuestion());
    window.model().setFailure(std::nullopt);
    // Lets any work still queued run before checking that the index and the submodule's file are
    // untouched.
    test::settleLoop();
    EXPECT_TRUE(test::stagedPaths(repo).isEmpty());
    EXPECT_EQ(test::fileBytes(repo + "/sub/a.txt"), "changed inside\n");

    // Committed inside, the submodule stands at a new commit: Stage records it; Discard is still not offered.
    test::git(repo + "/sub", {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q", "-am",
                              "inside"});
    read();
    const ChangesRow moved = row(ChangesGroup::unstaged, "sub");
    EXPECT_FALSE(moved.isChangedOnlyInside());
    EXPECT_TRUE(window.model().canStage(moved));
    EXPECT_FALSE(window.model().offersDiscard(moved));
    window.model().stage({moved});
    // The staged path is the submodule itself, recorded at its new commit; the files inside it are
    // not listed.
    ASSERT_TRUE(test::runUntil([&] { return test::stagedPaths(repo) == QStringList{"sub"}; }));
    EXPECT_FALSE(window.model().failure());
}

// git stages all or nothing; an untracked folder holding a repository with no commit fails the whole.
TEST_F(ChangesWrites, StageAllStagesTheRestAndNamesAnEmptyRepositoryLeftOut) {
    test::writeFile(repo + "/a.txt", "changed\n");
    test::writeFile(repo + "/new.txt", "x");
    test::writeFile(repo + "/plain/inside.txt", "x");
    // The outer repository shows holder/ as a single untracked row, so beside.txt shares its fate
    // although git could stage that file by itself.
    test::makeRepository(repo + "/holder/empty", false);
    test::writeFile(repo + "/holder/beside.txt", "x");
    read();
    window.model().stage(window.model().rows(ChangesGroup::unstaged));
    ASSERT_TRUE(test::runUntil([&] { return window.model().failure().has_value(); }));
    // The rest is staged despite the folder git refuses: the model must leave that one out and
    // still get the others through.
    EXPECT_EQ(test::stagedPaths(repo), (QStringList{"a.txt", "new.txt", "plain/inside.txt"}));
    const ChangesFailure failure = *window.model().failure();
    EXPECT_EQ(failure.title, "A folder was not staged");
    EXPECT_TRUE(failure.explanation->contains("\u201Cholder\u201D is left out"))
        << failure.explanation->toStdString();
    EXPECT_TRUE(failure.explanation->contains("Everything else was staged."));
    // Git names the inner repository, while the explanation names the row the user sees, so both
    // are kept.
    EXPECT_TRUE(failure.words.contains("holder/empty")) << failure.words.toStdString();
    ASSERT_TRUE(test::runUntil([&] { return window.model().dims().isEmpty() ||
                                            window.model().dims().begin()->answeredAt.has_value(); }));

    // Alone, the folder fails as git says, and nothing is called staged.
    window.model().setFailure(std::nullopt);
    read();
    window.model().stage({row(ChangesGroup::unstaged, "holder/")});
    ASSERT_TRUE(test::runUntil([&] { return window.model().failure().has_value(); }));
    // With nothing else in the request there is no rest to report, so the title is that of an
    // ordinary failed write, and the index stays as it was.
    EXPECT_EQ(window.model().failure()->title, "Couldn\u2019t stage \u201Cholder/\u201D");
    EXPECT_EQ(test::stagedPaths(repo), (QStringList{"a.txt", "new.txt", "plain/inside.txt"}));
}

// git can't be given a name that is not UTF-8 from here: Stage All says beforehand which it leaves, stages
// the rest, and names each it left and why, its bytes as `ls -b` writes them.
TEST_F(ChangesWrites, StageAllNamesEachChangeItLeavesBecauseItsNameIsNotUtf8) {
    test::writeFile(repo + "/a.txt", "changed\n");
    // Created through open with raw bytes, because a path held in a QString could not carry these
    // names unchanged.
    for (const QByteArray& name : {QByteArray("caf\xe9.txt"), QByteArray("\xff\xfe")}) {
        const int descriptor =
            ::open((QFile::encodeName(repo) + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        // A file system that refuses such names stops the test here.
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
    }
    read();
    // Bytes outside UTF-8 appear in octal: 0xff is 377, 0xfe is 376 and 0xe9 is 351. The order
    // fits the escaped text, where a backslash sorts before c; by raw bytes 0xff would come last.
    const QString left =
        QStringLiteral("\u201C\\377\\376\u201D and \u201Ccaf\\351.txt\u201D are left out: their names "
                       "aren\u2019t valid UTF-8, so they can\u2019t be named to git from here.");
    ChangesList list(window.model());
    // Searches again on each call, since the entries shift when the list is read anew. The loop
    // has no end check, so it must be called while the unstaged group has a header. The kind is
    // tested first, so that section() is asked about headers alone.
    const auto header = [&] {
        int at = 0;
        while (list.lines().entry(at).kind != ChangesListModel::Entry::Kind::header ||
               list.lines().section(list.lines().entry(at)).group != ChangesGroup::unstaged)
            ++at;
        return at;
    };
    // Builds the buttons afresh from the model's current state, so two calls around a reading can
    // differ.
    const auto stageAll = [&]() -> std::optional<ChangeButton> {
        for (const ChangeButton& button :
             ChangesList::buttons(window.model(), list.buttonRows(header()), ChangesGroup::unstaged, true))
            if (button.label == u"Stage All") return button;
        return std::nullopt;
    };
    ASSERT_TRUE(stageAll());
    // a.txt can still be staged, so the button stays on, and its help already lists what it will
    // leave.
    EXPECT_TRUE(stageAll()->isEnabled);
    EXPECT_EQ(stageAll()->shownHelp(), "Stage All\n" + left);

    ChangesList::act(window.model(), ChangeButton::Action::stage, list.buttonRows(header()));
    ASSERT_TRUE(test::runUntil([&] { return window.model().failure().has_value(); }));
    EXPECT_EQ(test::stagedPaths(repo), QStringList{"a.txt"});
    EXPECT_EQ(window.model().failure()->title, "2 files were not staged");
    EXPECT_EQ(window.model().failure()->explanation,
              left + QStringLiteral("\n\nEverything else was staged."));

    // With only those left, the button is off, its help still says why, and asked anyway it stages nothing.
    window.model().setFailure(std::nullopt);
    // The two names stay out of the index, but a.txt's write must be answered before the next
    // reading, or its dim would survive it.
    ASSERT_TRUE(test::runUntil([&] {
        return window.model().dims().isEmpty() || window.model().dims().begin()->answeredAt.has_value();
    }));
    read();
    ASSERT_TRUE(stageAll());
    EXPECT_FALSE(stageAll()->isEnabled);
    EXPECT_EQ(stageAll()->shownHelp(), "Stage All\n" + left);
    ChangesList::act(window.model(), ChangeButton::Action::stage, list.buttonRows(header()));
    // No waiting: with nothing that can be named to git the refusal comes at once, and its
    // explanation has no sentence about the rest being staged.
    ASSERT_TRUE(window.model().failure().has_value());
    EXPECT_EQ(window.model().failure()->title, "Nothing was staged");
    EXPECT_EQ(window.model().failure()->explanation, left);
    EXPECT_EQ(test::stagedPaths(repo), QStringList{"a.txt"});
}

} // namespace
} // namespace corvane
