// Discard over real git and real files: the question, what goes where, and what is left alone.
#include "ChangesFixture.h"

#include <QTextCursor>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;

// Each test opens its own window, because the protected roots have to be known when the window's
// file services are built. Changes on disk reach the model through read(), which gives every
// reading a new generation.
class ChangesDiscard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary.isValid());
        repo = temporary.path() + "/repo";
        test::makeRepository(repo);
        git = test::localGit(temporary.path(), runner, watcher, gitClock);
    }
    // Only builds the window; no repository is followed until read(). A test can therefore swap
    // the service in between.
    ChangesWindow& open(QStringList protectedRoots = {}) {
        window = std::make_unique<ChangesWindow>(protectedRoots);
        window->service = std::shared_ptr<GitService>(git.get(), [](GitService*) {});
        return *window;
    }
    void read() {
        window->follow(repo, ++generation);
        // A failed assertion here leaves only this helper, and the test itself goes on.
        ASSERT_TRUE(window->protectionKnown());
    }
    // Reads and waits for the untracked folders' verdicts.
    void readWithVerdicts() {
        read();
        // Whether an untracked folder may be discarded is found out after the reading, so a test
        // that asks about folders waits until each such row has a verdict. Rows that are not
        // untracked folders need no wait.
        ASSERT_TRUE(test::runUntil([&] {
            for (const ChangesRow& row : window->model().rows(ChangesGroup::unstaged))
                if (row.isUntrackedFolder() && !window->model().folderVerdict(row)) return false;
            return true;
        }));
    }
    QList<ChangesRow> unstaged() { return window->model().rows(ChangesGroup::unstaged); }
    // Clears the earlier question first, or the wait would end at once on the old one. If no
    // question comes in time, the failure is recorded and an empty question returned, so the
    // caller can go on without reading an empty optional.
    DiscardQuestion ask(const QList<ChangesRow>& rows) {
        window->model().setDiscardQuestion(std::nullopt);
        window->model().askToDiscard(rows);
        EXPECT_TRUE(test::runUntil([&] { return window->model().discardQuestion().has_value(); }));
        return window->model().discardQuestion().value_or(DiscardQuestion{});
    }
    // Opens the file through the window's own buffers, so the model can find the unsaved edit. The
    // file on disk is not touched. The caller keeps the returned pointer for as long as the buffer
    // has to live.
    std::shared_ptr<EditorBuffer> dirtyBuffer(const QString& path) {
        OpenedFile opened =
            test::runTask(window->services.buffers().open(QUrl::fromLocalFile(path), QUuid::createUuid()));
        // Opening can end in something other than a buffer; that is recorded as a failure and
        // gives null.
        auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
        if (!buffer) {
            ADD_FAILURE() << path.toStdString();
            return nullptr;
        }
        // A new cursor stands at the start of the text, and inserting through it leaves the
        // document modified.
        QTextCursor cursor((*buffer)->textStorage());
        cursor.insertText("edit ");
        return *buffer;
    }

    QTemporaryDir temporary;
    QString repo;
    SystemCommandRunner runner{500ms};
    test::NullWatcher watcher;
    SystemWallClock gitClock;
    std::unique_ptr<GitService> git;
    // Declared after git and so destroyed before it, because the window's pointer to the service
    // does not own it.
    std::unique_ptr<ChangesWindow> window;
    qint64 generation = 0;
};

TEST_F(ChangesDiscard, TrackedFilesReturnToTheIndexAndUntrackedEntriesLeave) {
    open();
    test::writeFile(repo + "/a.txt", "changed\n");
    test::writeFile(repo + "/new.txt", "n");
    test::writeFile(repo + "/plain/inner/x.txt", "x");
    readWithVerdicts();
    // The buffers are made dirty before asking, since the question's text is settled then. "a.txt"
    // is tracked and only its file is put back, so the edit stays. "x.txt" lies inside a folder
    // that goes away, so its edit is lost, though the row names only the folder.
    const auto keepA = dirtyBuffer(repo + "/a.txt");
    const auto loseX = dirtyBuffer(repo + "/plain/inner/x.txt");
    const DiscardQuestion question = ask(unstaged());
    EXPECT_EQ(question.title, "Discard the changes to 2 files and 1 folder?");
    EXPECT_EQ(question.button, "Discard");
    EXPECT_TRUE(
        question.message.contains("\u201Ca.txt\u201D has unsaved changes in the editor, which stay there."))
        << question.message.toStdString();
    EXPECT_TRUE(
        question.message.contains("\u201Cx.txt\u201D has unsaved changes in the editor, which will be lost."))
        << question.message.toStdString();
    // Asking alone must not dim the rows; nothing has been agreed to yet.
    EXPECT_TRUE(window->model().dims().isEmpty());

    window->model().discard(question);
    EXPECT_FALSE(window->model().discardQuestion());
    // Two removals for three rows: "a.txt" is restored by git and never reaches the window's
    // remove call. The folder is passed without the trailing "/" that its row carries.
    ASSERT_TRUE(test::runUntil([&] { return window->removed.size() == 2; }));
    EXPECT_EQ(window->removed,
              (QList<FileLocation>{{std::nullopt, repo + "/new.txt"}, {std::nullopt, repo + "/plain"}}));
    // Read again from git and not from the model, so this checks the files themselves, the
    // restored "a.txt" included.
    EXPECT_EQ(test::readStatus(repo).changeList->changes.size(), 0);
    EXPECT_GE(window->nudges, 1);
    EXPECT_FALSE(window->model().failure());
}

TEST_F(ChangesDiscard, AFolderThatGainsARepositoryIsLeftAlone) {
    open();
    test::writeFile(repo + "/grows/x.txt", "x");
    test::writeFile(repo + "/goes.txt", "x");
    readWithVerdicts();
    const DiscardQuestion question = ask(unstaged());
    EXPECT_EQ(question.rows.size(), 2);
    // The folder becomes a repository after the question was put, so the earlier verdict no longer
    // fits. The discard has to look again right before removing, and it still removes "goes.txt".
    test::git(repo + "/grows", {"init", "-q"});
    window->model().discard(question);
    ASSERT_TRUE(test::runUntil([&] { return window->model().failure().has_value(); }));
    EXPECT_EQ(window->model().failure()->title, "A folder was left alone");
    EXPECT_EQ(
        window->model().failure()->explanation,
        "\u201Cgrows\u201D is left out: it is a repository of its own.\n\nEverything else was discarded.");
    EXPECT_TRUE(QFileInfo::exists(repo + "/grows/x.txt"));
    EXPECT_FALSE(QFileInfo::exists(repo + "/goes.txt"));
}

TEST_F(ChangesDiscard, AGitFailureWithUntrackedRowsWaitingRemovesNothing) {
    open();
    auto writer = std::make_shared<test::FakeWriter>();
    writer->writeOutcome = GitWriteOutcome::failed("fatal: Unable to create index.lock");
    // Replaces the service after open(), which works because the model asks the window for it when
    // needed. The status still comes from real git, so the two rows are real.
    window->service = writer;
    test::writeFile(repo + "/a.txt", "changed\n");
    test::writeFile(repo + "/new.txt", "n");
    read();
    window->model().discard(ask(unstaged()));
    ASSERT_TRUE(test::runUntil([&] { return window->model().failure().has_value(); }));
    EXPECT_EQ(window->model().failure()->title, "Couldn\u2019t discard the changes to 2 files");
    EXPECT_EQ(window->model().failure()->words, "fatal: Unable to create index.lock");
    EXPECT_EQ(window->model().failure()->explanation, "Nothing else was discarded.");
    // Git's part comes first. When it fails, the untracked "new.txt" must stay, as the explanation
    // says, and the dimmed rows must come back.
    EXPECT_TRUE(window->removed.isEmpty());
    EXPECT_TRUE(window->model().dims().isEmpty());
    // Git was given the tracked file alone; the untracked one is not its to restore.
    EXPECT_EQ(writer->calls.last().paths, QStringList{"a.txt"});
}

TEST_F(ChangesDiscard, NothingHappensOnceTheWindowMovedOnOrEveryRowIsDimmed) {
    open();
    test::writeFile(repo + "/a.txt", "changed\n");
    read();
    const DiscardQuestion question = ask(unstaged());
    const QString other = temporary.path() + "/other";
    test::makeRepository(other);
    // The question was asked about the first repository, and its rows must not be applied once the
    // window shows another.
    window->follow(other);
    window->model().discard(question);
    // There is no event to wait for when nothing should happen, so the loop simply gets a moment
    // in which a wrong discard could show itself.
    test::settleLoop();
    EXPECT_TRUE(window->model().dims().isEmpty());
    EXPECT_EQ(test::fileBytes(repo + "/a.txt"), "changed\n");

    read();
    // Dimmed rows already have a discard under way. With every row dimmed there is nothing left to
    // ask about, and that is no failure either.
    window->model().dim(unstaged(), *window->model().worktree());
    window->model().askToDiscard(unstaged());
    test::settleLoop();
    EXPECT_FALSE(window->model().discardQuestion());
    EXPECT_FALSE(window->model().failure());
}

TEST_F(ChangesDiscard, ProtectedRowsAreNeverDiscarded) {
    // The first root is a whole untracked folder, while the second lies one level inside "tools".
    // Git lists both as single folder rows, so "tools" has to be protected for what it contains.
    open({repo + "/agent", repo + "/tools/second"});
    test::writeFile(repo + "/agent/history.jsonl", "x");
    test::writeFile(repo + "/tools/second/x", "x");
    test::writeFile(repo + "/free.txt", "x");
    readWithVerdicts();
    QList<ChangesRow> rows = unstaged();
    ASSERT_EQ(rows.size(), 3);
    // The rows come in the order "agent/", "free.txt", "tools/", which is why the protected ones
    // are 0 and 2 below.
    const ChangesRow agent = rows[0];
    EXPECT_EQ(agent.change.path, "agent/");
    EXPECT_TRUE(window->model().isProtected(agent));
    EXPECT_FALSE(window->model().offersDiscard(agent));
    window->model().askToDiscard({agent});
    ASSERT_TRUE(test::runUntil([&] { return window->model().failure().has_value(); }));
    EXPECT_EQ(window->model().failure()->title, "Nothing was discarded");
    EXPECT_EQ(window->model().failure()->explanation, "\u201Cagent\u201D is left out: it is part of an "
                                                      "agent\u2019s own data, which Corvane never changes.");
    // Cleared so that the next wait sees the new failure and does not end on this one.
    window->model().setFailure(std::nullopt);
    window->model().askToDiscard({rows[0], rows[2]});
    ASSERT_TRUE(test::runUntil([&] { return window->model().failure().has_value(); }));
    EXPECT_EQ(window->model().failure()->explanation, "\u201Cagent\u201D and \u201Ctools\u201D are left out: "
                                                      "they are part of an agent\u2019s own data, which "
                                                      "Corvane never changes.");
    EXPECT_EQ(window->model().discardAllOff({rows[0], rows[2]}),
              "These are part of an agent\u2019s own data, which Corvane never changes");
    // A mix asks only about the free row and names the others.
    const DiscardQuestion question = ask(rows);
    EXPECT_EQ(question.rows.size(), 1);
    EXPECT_EQ(question.title, "Move \u201Cfree.txt\u201D to the Trash?");
    EXPECT_TRUE(question.message.contains("are left out: they are part of an agent"))
        << question.message.toStdString();
    // The question holds the free row alone, so the protected folders cannot be reached by
    // agreeing to it.
    window->model().discard(question);
    ASSERT_TRUE(test::runUntil([&] { return !window->removed.isEmpty(); }));
    EXPECT_EQ(window->removed, (QList<FileLocation>{{std::nullopt, repo + "/free.txt"}}));
    EXPECT_TRUE(QFileInfo::exists(repo + "/agent/history.jsonl"));
}

} // namespace
} // namespace corvane
