// Untracked folder verdicts: the walk over real folders and a fake computer's, and when verdicts are kept.
#include "ChangesFixture.h"
#include "support/files/FakeProjectFileSystem.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;
using test::FakeProjectFileSystem;

// Runs the folder walk to its end on the test's loop and returns its verdict, with the default
// limits of look. A case that needs tighter limits calls look itself, as the link case below does.
FolderVerdict walked(const QString& folder, std::shared_ptr<const ProjectFileSystem> fileSystem) {
    return test::runTask(ChangesModel::look(folder, std::move(fileSystem)));
}

TEST(ChangesVerdicts, RealFoldersRepositoriesAndLinks) {
    QTemporaryDir temporary;
    const QString base = temporary.path();
    auto local = std::make_shared<LocalProjectFileSystem>();
    QDir().mkpath(base + "/itself/.git");
    // Here .git is a file that points elsewhere, the form git gives a linked worktree. It has to
    // count as a repository just as the .git folder in itself/ does.
    test::writeFile(base + "/linked/.git", "gitdir: /elsewhere\n");
    // The repository sits at deep/a/b, two levels below the folder asked about, so the walk has to
    // descend to find it. Since deep has no .git of its own, the verdict is holdsRepository and
    // not repository.
    test::writeFile(base + "/deep/a/b/.git/HEAD", "ref: refs/heads/main\n");
    test::writeFile(base + "/plain/a/b/c.txt", "x");
    test::writeFile(base + "/target/.git/HEAD", "x");
    test::writeFile(base + "/holdslink/file", "x");
    ASSERT_TRUE(QFile::link(base + "/target", base + "/holdslink/link"));
    // The path is passed with its trailing slash, the form in which the untracked folders in these
    // tests are listed ("keep/"), so joining .git to it has to work either way.
    EXPECT_EQ(walked(base + "/itself/", local), FolderVerdict::repository);
    EXPECT_EQ(walked(base + "/linked", local), FolderVerdict::repository);
    EXPECT_EQ(walked(base + "/deep", local), FolderVerdict::holdsRepository);
    EXPECT_EQ(walked(base + "/plain", local), FolderVerdict::plain);
    // A link to a folder is counted, never walked.
    EXPECT_EQ(walked(base + "/holdslink", local), FolderVerdict::plain);
    // The last argument limits the entries counted. The folder has two, file and link, so a limit
    // of 1 gives tooBig; had the link been skipped, the single file would fit and the verdict
    // would be plain.
    EXPECT_EQ(test::runTask(ChangesModel::look(base + "/holdslink", local, 1000, 1)), FolderVerdict::tooBig);
    // A folder that cannot be listed gives unknown, so a missing folder is not mistaken for a
    // plain one.
    EXPECT_EQ(walked(base + "/missing", local), FolderVerdict::unknown);
}

TEST(ChangesVerdicts, TheWalksLimits) {
    auto fake = std::make_shared<FakeProjectFileSystem>();
    // 20000 entries in one folder still pass as plain, while the 25000 reached after the second
    // loop are too many. The test fixes these two points and leaves open where between them the
    // limit lies.
    for (int i = 0; i < 20000; ++i)
        fake->put(QStringLiteral("/many/f%1").arg(i), "x");
    EXPECT_EQ(walked("/many", fake), FolderVerdict::plain);
    for (int i = 20000; i < 25000; ++i)
        fake->put(QStringLiteral("/many/f%1").arg(i), "x");
    EXPECT_EQ(walked("/many", fake), FolderVerdict::tooBig);

    auto folders = std::make_shared<FakeProjectFileSystem>();
    // These 999 subfolders and /tree itself make 1000 folders, which still pass; d999 below makes
    // 1001 and the walk gives up. The tree then holds 2000 entries, far under the 20000 accepted
    // above, so it is the number of folders that decides.
    for (int i = 0; i < 999; ++i)
        folders->put(QStringLiteral("/tree/d%1/f").arg(i), "x");
    EXPECT_EQ(walked("/tree", folders), FolderVerdict::plain);
    folders->put("/tree/d999/f", "x");
    EXPECT_EQ(walked("/tree", folders), FolderVerdict::tooBig);

    // A failed listing beside a repository: the repository decides.
    auto mixed = std::make_shared<FakeProjectFileSystem>();
    mixed->put("/mix/broken/x", "x");
    mixed->put("/mix/repo/.git/HEAD", "x");
    mixed->failListing("/mix/broken", ProjectFileError::failed("no"));
    EXPECT_EQ(walked("/mix", mixed), FolderVerdict::holdsRepository);
    mixed->put("/other/broken/x", "x");
    mixed->put("/other/fine/x", "x");
    // With no repository beside it, a failed listing leaves the question open: fine/ is plain, but
    // broken/ could hold anything, so the whole folder is unknown.
    mixed->failListing("/other/broken", ProjectFileError::failed("no"));
    EXPECT_EQ(walked("/other", mixed), FolderVerdict::unknown);
}

// A window on a worktree of the fake computer, whose untracked folders the test chooses.
class FakeComputerVerdicts : public ::testing::Test {
protected:
    // The window gets its file system from this coroutine, which reads present and fake when it is
    // called and not when the fixture is built. A test can therefore take the file system away
    // halfway by clearing present.
    FakeComputerVerdicts()
        : window({}, [this](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
            co_return present ? std::shared_ptr<const ProjectFileSystem>(fake) : nullptr;
        }) {}
    void SetUp() override {
        window.machine = fake->machine();
        window.machineState = MachineState::connected();
        window.service = std::make_shared<test::FakeWriter>();
        window.folder = "/w";
        fake->put("/w/keep/x", "x");
        fake->put("/w/broken/x", "x");
        fake->failListing("/w/broken", ProjectFileError::failed("no"));
    }
    // Makes the given changes the window's live reading and tells the model. The worktree root has
    // to equal the path in location, because verdict() looks the stored verdicts up under that
    // key.
    void show(QList<GitChange> changes) {
        GitStatus status = test::statusWith(GitChangeList{changes, true}, ChangeState::dirty({}));
        status.worktreeRoot = "/w";
        window.observation = GitObservation::repository(status);
        window.model().gitChanged();
    }
    // Tells a folder with no stored verdict (nullopt) from one stored as unknown. The contains
    // check is needed because value() on a missing key gives a default verdict that would look
    // like a real one.
    std::optional<FolderVerdict> verdict(const QString& path) {
        const auto stored = window.model().folderVerdicts().value(location);
        if (!stored.contains(path)) return std::nullopt;
        return stored.value(path);
    }

    // Declared before window, as present is, because the window's file system callback uses both:
    // members are built in this order and destroyed in reverse, so the callback does not outlive
    // what it reads.
    std::shared_ptr<FakeProjectFileSystem> fake = std::make_shared<FakeProjectFileSystem>();
    bool present = true;
    ChangesWindow window;
    FileLocation location{fake->machine(), "/w"};
};

TEST_F(FakeComputerVerdicts, UnknownIsKeptSixtySecondsAndAGoneFolderLosesItsVerdict) {
    show({test::untracked("keep/"), test::untracked("broken/")});
    ASSERT_TRUE(
        test::runUntil([&] { return verdict("broken/").has_value() && verdict("keep/").has_value(); }));
    EXPECT_EQ(verdict("keep/"), FolderVerdict::plain);
    EXPECT_EQ(verdict("broken/"), FolderVerdict::unknown);
    // The count of listings made so far is the evidence for the next step: if it has not grown
    // after the loop settles, no folder was walked again.
    const qsizetype listings = fake->listed().size();
    window.clock.advance(59s);
    window.model().lookIntoFolders();
    test::settleLoop();
    EXPECT_EQ(fake->listed().size(), listings);
    // The listing is repaired before the clock reaches sixty seconds, so the next walk can
    // succeed. At 59 seconds the stored unknown still stands; one second more and lookIntoFolders
    // walks broken/ again and finds it plain.
    fake->clearListing("/w/broken");
    window.clock.advance(1s);
    window.model().lookIntoFolders();
    ASSERT_TRUE(test::runUntil([&] { return verdict("broken/") == FolderVerdict::plain; }));
    // The folder left the list: its verdict goes at the next refresh.
    show({test::untracked("broken/")});
    EXPECT_EQ(verdict("keep/"), std::nullopt);
}

TEST_F(FakeComputerVerdicts, NoWalkWhileHiddenUnseenOrWithoutAFileSystem) {
    // Has the same path as the folder looked into below, but is marked as not exact. It is kept
    // for the later step.
    GitChange odd = test::untracked("keep/");
    odd.isExactName = false;
    // Two separate conditions hold the walk back, an unseen window and a hidden panel. Each is
    // tested with the other one satisfied.
    window.seen = false;
    show({test::untracked("keep/")});
    test::settleLoop();
    EXPECT_TRUE(fake->listed().isEmpty());
    window.seen = true;
    window.panelVisible = false;
    window.model().lookIntoFolders();
    test::settleLoop();
    EXPECT_TRUE(fake->listed().isEmpty());
    // Shown again: the watch looks.
    window.panelVisible = true;
    ASSERT_TRUE(test::runUntil([&] { return verdict("keep/") == FolderVerdict::plain; }));

    // A name that is not exact is never looked into.
    show({odd});
    test::settleLoop();
    // The same path got a plain verdict a moment ago. An answer of nullopt shows that this older
    // verdict is not handed to a row whose name is not exact.
    EXPECT_EQ(window.model().folderVerdict(window.model().rows(ChangesGroup::unstaged).first()),
              std::nullopt);

    // Without a file system: unknown, and nothing stored.
    present = false;
    // The row is built straight from a change list and not through show(), so lookInto below is
    // the one call that deals with new/ and its returned answer can be compared with what the
    // model stored.
    const ChangesRow row = ChangesModel::sections(GitChangeList{{test::untracked("new/")}, true})[0].rows[0];
    const auto found = test::runTask(window.model().lookInto({row}, location));
    EXPECT_EQ(found.value("new/"), FolderVerdict::unknown);
    // The caller is told unknown, but nothing is stored. A stored unknown would hold back the next
    // look for sixty seconds, even if the file system came back at once.
    EXPECT_FALSE(window.model().folderVerdicts().value(location).contains("new/"));
    EXPECT_TRUE(test::runTask(window.model().lookInto({}, location)).isEmpty());
}

TEST_F(FakeComputerVerdicts, TheLiveReadingsReturnForgetsUnknownAndTooBig) {
    show({test::untracked("broken/")});
    ASSERT_TRUE(test::runUntil([&] { return verdict("broken/") == FolderVerdict::unknown; }));
    // A kept reading puts the model on an older copy of the status, with the reason "away".
    // Resetting it below brings the live reading back.
    window.kept = GitKeptReading{*window.observation->status(), Date(0), "away"};
    window.model().gitChanged();
    // The listing has to work before the live reading returns, since that return starts the new
    // walk. The clock is not advanced in this test, so the change to plain cannot come from the
    // sixty seconds running out.
    fake->clearListing("/w/broken");
    window.kept.reset();
    window.model().gitChanged();
    ASSERT_TRUE(test::runUntil([&] { return verdict("broken/") == FolderVerdict::plain; }));
}

} // namespace
} // namespace corvane
