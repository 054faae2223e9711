/*
 * Checks the model behind the file tree: its rows, when it lists folders again, what it says when
 * a listing fails, what it watches and how it ends. FakeTree runs it over an in-memory file system
 * whose listings can be held, scripted or made to fail, and LocalTree over real files; both give
 * it a virtual clock that the tests advance. A read begins when rowCount meets an unread folder or
 * through tasks such as loadChildren and refresh. Its result lands in the nodes and is told
 * through onChange, so tests wait with runUntil before they look.
 */
#include "CorvaneUI/Files/FileTreeModel.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::FakeProjectFileSystem;

// Used for the machine named in connection errors.
const MachineID studio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

// The path goes through joinedPath so that entries of "/" do not begin with two slashes. A leading
// dot hides an entry whatever the argument says; the argument can only hide further names.
FolderListing::Entry fileEntry(const QString& folder, const QString& name, bool hidden = false) {
    FolderListing::Entry entry;
    entry.name = name;
    entry.path = FolderListing::Entry::joinedPath(folder, name);
    entry.isHidden = hidden || name.startsWith(u'.');
    return entry;
}

// Differs from fileEntry in the kind alone, so a dot name is hidden here too.
FolderListing::Entry folderEntry(const QString& folder, const QString& name) {
    FolderListing::Entry entry = fileEntry(folder, name);
    entry.stat.kind = FileStat::Kind::folder;
    return entry;
}

// Sets nothing but the entries; tests that need a count of unshowable names or a notice add them
// to the result.
FolderListing listingOf(QList<FolderListing::Entry> entries) {
    FolderListing listing;
    listing.entries = std::move(entries);
    return listing;
}

// Keeps the order of the nodes, so comparing the result also checks the sorting.
QStringList names(const QList<std::shared_ptr<FileNode>>& nodes) {
    QStringList made;
    for (const auto& node : nodes)
        made.append(node->name());
    return made;
}

// A tree over the in-memory computer, on a virtual clock, counting its callbacks.
struct FakeTree {
    // The callbacks capture this, so a FakeTree has to stay where it was built.
    explicit FakeTree(bool remote = true, QString root = QStringLiteral("/r")) {
        FakeProjectFileSystem::Setup setup;
        // No machine means this computer. The location below takes the same value, so the tree and
        // its file system agree on which side they are.
        if (!remote) setup.machine = std::nullopt;
        files = std::make_shared<FakeProjectFileSystem>(setup);
        tree = std::make_unique<FileTreeModel>(FileLocation{setup.machine, root}, false, files, clock);
        // A null node is recorded like any other; it is what the model passes when the rows of the
        // root changed.
        tree->onChange = [this](const std::shared_ptr<FileNode>& node) { changes.append(node); };
        tree->onProgressChange = [this](const std::shared_ptr<FileNode>& node) { progress.append(node); };
    }

    // A key that is not registered gives a null pointer, which tests use to see that a folder has
    // gone.
    std::shared_ptr<FileNode> folder(const QString& key) const { return tree->folders().value(key); }

    // Reads a folder through its rows and waits for the answer.
    void readRows(const std::shared_ptr<FileNode>& node) {
        // The count is taken before rowCount, which starts the read, so a change that comes at
        // once is not missed.
        const int before = static_cast<int>(changes.size());
        tree->rowCount(node);
        // Ends on a new change or on rows that are already there. The outcome is not checked, so a
        // read that does neither waits the two seconds out and the test goes on.
        test::runUntil([&] { return changes.size() > before || tree->rowCount(node) > 0; }, 2s);
        settle();
    }

    void settle() {
        // The condition is never true, so this always runs the loop for 30 ms of real time while
        // the virtual clock stands still. It gives unwanted work the chance to show before a test
        // claims there was none.
        test::runUntil([] { return false; }, 30ms);
    }

    // Declared before the tree and therefore destroyed after it, because the tree works with this
    // clock for as long as it lives.
    VirtualClock clock;
    std::shared_ptr<FakeProjectFileSystem> files;
    std::unique_ptr<FileTreeModel> tree;
    QList<std::shared_ptr<FileNode>> changes;
    QList<std::shared_ptr<FileNode>> progress;
};

class LocalTree : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on paths without
    // a folder behind them.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Creates the parent folders as needed, so one call with a nested path builds a whole branch.
    // Returns the full path.
    QString make(const QString& relative, bool folder = false) {
        const QString path = dir.path() + u'/' + relative;
        if (folder) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).path());
            test::writeFile(path, "x");
        }
        return path;
    }

    std::unique_ptr<FileTreeModel> tree(bool showsHidden = false) {
        return std::make_unique<FileTreeModel>(FileLocation{std::nullopt, dir.path()}, showsHidden, files,
                                               clock);
    }

    // Waits until the read has finished, unlike rowCount, which starts one and returns at once.
    QList<std::shared_ptr<FileNode>> childrenRead(FileTreeModel& model,
                                                  const std::shared_ptr<FileNode>& node) {
        return test::runTask(model.loadChildren(node));
    }

    // Removes its contents when the fixture goes, which is after the models that the tests hold as
    // locals.
    QTemporaryDir dir;
    VirtualClock clock;
    std::shared_ptr<const LocalProjectFileSystem> files = std::make_shared<LocalProjectFileSystem>();
};

TEST_F(LocalTree, OrdersFoldersFirstThenNamesAndLeavesOutWhatNeverShows) {
    // The finder file and the unfinished save are in neither expected list, whether hidden names
    // show or not.
    for (const char* name : {"b.txt", "A.txt", "file10", "file9", ".DS_Store", ".gitignore",
                             ".corvane-save-0123456789abcdef0123456789abcdef.part"})
        make(QString::fromLatin1(name));
    make(QStringLiteral("zeta"), true);
    make(QStringLiteral(".git"), true);

    // The order must not depend on the user's language, so the same names are sorted under several
    // default locales, each in force for one pass.
    for (const QLocale& locale : test::orderLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const test::DefaultLocale under(locale);
        auto hiding = tree(false);
        // Letters sort without regard to case, and runs of digits by their value: 9 comes before
        // 10, where plain text order would put "file10" first.
        EXPECT_EQ(names(childrenRead(*hiding, hiding->rootNode())),
                  (QStringList{"zeta", "A.txt", "b.txt", "file9", "file10"}));
    }
    auto showing = tree(true);
    // The ".git" folder stays out even with hidden names shown. The match is on the whole name,
    // since ".gitignore" appears.
    EXPECT_EQ(names(childrenRead(*showing, showing->rootNode())),
              (QStringList{"zeta", ".gitignore", "A.txt", "b.txt", "file9", "file10"}));
    const auto zeta = showing->rootNode()->children->at(0);
    EXPECT_TRUE(zeta->isDirectory());
    EXPECT_EQ(zeta->key, QStringLiteral("zeta"));
    // A subfolder is registered as soon as its parent is read, before it is read itself, and under
    // the very node that makes its row.
    EXPECT_EQ(showing->folders().value(QStringLiteral("zeta")), zeta);
    // Names left out by rule are not reported as names that cannot be shown.
    EXPECT_TRUE(showing->notices(showing->rootNode()).isEmpty());
}

TEST_F(LocalTree, ALinkToAFolderIsAFolderRowWhoseUrlIsNotAFolders) {
    const QString target = make(QStringLiteral("real"), true);
    ASSERT_TRUE(QFile::link(target, dir.path() + QStringLiteral("/linked")));
    // Neither name is hidden, so the default that leaves out hidden names does not affect the
    // rows.
    auto model = tree();
    const auto children = childrenRead(*model, model->rootNode());
    ASSERT_EQ(names(children), (QStringList{"linked", "real"}));
    EXPECT_TRUE(children[0]->isDirectory());
    EXPECT_TRUE(children[0]->entry.isSymbolicLink);
    // The trailing slash marks the URL of a real folder. A link row opens like a folder but is an
    // entry of its own, so its URL goes without.
    EXPECT_FALSE(children[0]->url().endsWith(u'/'));
    EXPECT_TRUE(children[1]->url().endsWith(u'/'));
    // The resolved key leads to the real folder, so a link and its target can be recognised as the
    // same place.
    EXPECT_EQ(children[0]->resolvedKey().path, QDir(target).canonicalPath());
}

TEST_F(LocalTree, AFailedReadShowsItsWordsInPlaceOfItsRows) {
    auto fake =
        std::make_shared<FakeProjectFileSystem>(FakeProjectFileSystem::Setup{.machine = std::nullopt});
    fake->failListing(QStringLiteral("/r"), ProjectFileError::denied(QStringLiteral("Permission denied")));
    FileTreeModel model(FileLocation{std::nullopt, QStringLiteral("/r")}, false, fake, clock);
    // The task ends with an empty list and not with an error; the failure is found through notices
    // and problem.
    EXPECT_TRUE(test::runTask(model.loadChildren(model.rootNode())).isEmpty());
    // The notice takes up a row of its own, so a failed folder has one row and no children.
    ASSERT_EQ(model.rowCount(model.rootNode()), 1);
    const auto notices = model.notices(model.rootNode());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]->kind.kind, FileNotice::Kind::Case::cantBeRead);
    ASSERT_TRUE(model.problem(model.rootNode()));
    // The first letter is left out of the search because its case depends on where the words stand
    // in the sentence.
    EXPECT_TRUE(model.problem(model.rootNode())->contains(QStringLiteral("ermission denied")));
    fake->clearListing(QStringLiteral("/r"));
    fake->put(QStringLiteral("/r/a"), "x");
    // A folder that failed this way is read again by a plain refresh, and the result is true
    // because its rows changed. A folder unread because its computer was away behaves differently,
    // as a later test shows.
    EXPECT_TRUE(test::runTask(model.refresh(model.rootNode())));
    EXPECT_FALSE(model.problem(model.rootNode()));
    EXPECT_TRUE(model.notices(model.rootNode()).isEmpty());
}

TEST_F(LocalTree, AFolderVanishingWhileReadGivesNoFault) {
    make(QStringLiteral("gone/inner.txt"));
    auto model = tree();
    const auto gone = childrenRead(*model, model->rootNode()).at(0);
    // The folder goes after its parent was listed, so the model still holds a node for it, and the
    // shared pointer keeps that node valid during the read.
    QDir(dir.path() + QStringLiteral("/gone")).removeRecursively();
    EXPECT_TRUE(childrenRead(*model, gone).isEmpty());
    // A vanished folder counts as a failed read with a problem to tell, not as an empty folder.
    EXPECT_TRUE(model->problem(gone));
}

TEST(FileTreeReads, AnUnreadFolderCountsNothingAndStartsOneJoinedRead) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/a.txt"), "a");
    t.files->holdListings(true);
    // The first call starts the read and the second joins it. Both return 0 at once, since a view
    // asking for rows must not wait for a listing.
    EXPECT_EQ(t.tree->rowCount(t.tree->rootNode()), 0);
    EXPECT_EQ(t.tree->rowCount(t.tree->rootNode()), 0);
    ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() == 1; }));
    // Gives a second listing time to arrive, if the model had wrongly started one.
    t.settle();
    EXPECT_EQ(t.files->waitingListings(), 1);
    t.files->holdListings(false);
    ASSERT_TRUE(test::runUntil([&] { return t.tree->rowCount(t.tree->rootNode()) == 1; }));
    EXPECT_EQ(t.files->listed().size(), 1);
    // One read makes one call, and the null node stands for the root.
    EXPECT_EQ(t.changes, (QList<std::shared_ptr<FileNode>>{nullptr}));
}

TEST(FileTreeReads, TheSlowCueComesAfter150MillisecondsAndGoesAtTheEnd) {
    // The two waits lie one millisecond on either side of the 150 ms limit.
    for (const auto& [waited, cue] : {std::pair{149ms, false}, std::pair{151ms, true}}) {
        FakeTree t;
        t.files->put(QStringLiteral("/r/a.txt"), "a");
        t.tree->rootNode()->children.reset();
        t.files->holdListings(true);
        t.tree->rowCount(t.tree->rootNode());
        // The listing must be out before the clock moves, or the time could pass before the model
        // has begun to measure it.
        ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() == 1; }));
        t.clock.advance(waited);
        EXPECT_EQ(t.tree->isReadingSlowly(t.tree->rootNode()), cue) << waited.count();
        // The cue reports its appearance through onProgressChange once, and 149 ms is too early
        // for it.
        EXPECT_EQ(t.progress.size(), cue ? 1 : 0);
        t.files->holdListings(false);
        ASSERT_TRUE(test::runUntil([&] { return !t.changes.isEmpty(); }));
        // The first read changed the rows, so onChange is all that is called at its end.
        EXPECT_EQ(t.progress.size(), cue ? 1 : 0);
        EXPECT_FALSE(t.tree->isReadingSlowly(t.tree->rootNode()));

        // A slow read again that changes nothing takes its cue away itself.
        t.files->holdListings(true);
        auto again = t.tree->refresh(t.tree->rootNode());
        ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() == 1; }));
        t.clock.advance(200ms);
        t.files->holdListings(false);
        // The result is false because the second listing is the same as the first.
        EXPECT_FALSE(test::runTask(std::move(again)));
        // The repeated read waits 200 ms in both rounds, so its cue comes and goes, which adds two
        // calls: 1 + 2 = 3 after a slow first read and 0 + 2 = 2 after a quick one.
        EXPECT_EQ(t.progress.size(), cue ? 3 : 2);
        EXPECT_EQ(t.changes.size(), 1);
    }
}

TEST(FileTreeReads, ReadsStartedAgainRunOneAfterTheOther) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/a.txt"), "a");
    QList<qsizetype> listedAtChange;
    // Replaces the callback of FakeTree and records how many listings had been made when each
    // change was told, which shows how the two reads interleave.
    t.tree->onChange = [&](const std::shared_ptr<FileNode>&) {
        listedAtChange.append(t.files->listed().size());
    };
    t.files->holdListings(true);
    t.tree->rowCount(t.tree->rootNode());
    // Asked for while the first read is out. It does not join that read, whose answer may already
    // be older than the request, but queues one of its own.
    auto second = t.tree->refresh(t.tree->rootNode());
    ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() == 1; }));
    t.settle();
    // One listing waits although two reads were asked for, because reads of the same folder do not
    // overlap.
    EXPECT_EQ(t.files->waitingListings(), 1);
    t.clock.advance(160ms);
    EXPECT_TRUE(t.tree->isReadingSlowly(t.tree->rootNode()));
    t.files->holdListings(false);
    ASSERT_TRUE(test::runUntil([&] { return !listedAtChange.isEmpty(); }));
    // The first answer was applied before the second listing began, and the cue stays for the second.
    EXPECT_EQ(listedAtChange, QList<qsizetype>{1});
    // The second listing brings nothing new, so its refresh gives false and no further change.
    EXPECT_FALSE(test::runTask(std::move(second)));
    EXPECT_EQ(t.files->listed().size(), 2);
    EXPECT_FALSE(t.tree->isReadingSlowly(t.tree->rootNode()));
}

TEST(FileTreeReads, FailuresAsATable) {
    // A case without a notice expects none. readsOnDemand says whether asking for rows starts
    // another read after the failure, and keepsRows whether children read earlier are still there.
    struct Case {
        ProjectFileError error;
        bool readBefore;
        bool remote;
        std::optional<FileNotice::Kind::Case> notice;
        bool readsOnDemand;
        bool keepsRows;
    };
    const auto words = ProjectFileError::denied(QStringLiteral("Permission denied"));
    using N = FileNotice::Kind::Case;
    // A connection error on another computer says nothing about the folder, so rows already read
    // stay and no notice replaces them; only an unread folder gets a notice. A denied read
    // replaces the rows in either case. On this computer a connection error leaves the folder
    // unread with no notice, so the next request for rows tries again.
    const QList<Case> cases{
        {ProjectFileError::machineNotConnected(studio), false, true, N::unreadWhileAway, false, false},
        {ProjectFileError::machineUnreachable(studio), false, true, N::unreadWhileAway, false, false},
        {ProjectFileError::tooManyChannels(), false, true, N::tooManyTerminals, false, false},
        {words, false, true, N::cantBeRead, false, false},
        {ProjectFileError::machineNotConnected(studio), true, true, std::nullopt, false, true},
        {ProjectFileError::tooManyChannels(), true, true, std::nullopt, false, true},
        {words, true, true, N::cantBeRead, false, false},
        {words, false, false, N::cantBeRead, false, false},
        {words, true, false, N::cantBeRead, false, false},
        {ProjectFileError::machineNotConnected(studio), false, false, std::nullopt, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        FakeTree t(c.remote);
        t.files->put(QStringLiteral("/r/sub/a.txt"), "a");
        t.readRows(t.tree->rootNode());
        const auto sub = t.folder(QStringLiteral("sub"));
        ASSERT_TRUE(sub);
        // Must come before the failure is set up, since this read has to succeed for the folder to
        // have rows to keep.
        if (c.readBefore) t.readRows(sub);
        t.files->failListing(QStringLiteral("/r/sub"), c.error);
        const int listedBefore = static_cast<int>(t.files->listed().size());
        // Does nothing for a folder never read, which is why the next line reads such a folder
        // through its rows.
        test::runTask(t.tree->refresh(sub));
        if (!c.readBefore) t.readRows(sub);
        const auto notices = t.tree->notices(sub);
        ASSERT_EQ(notices.size(), c.notice ? 1 : 0);
        if (c.notice) {
            EXPECT_EQ(notices[0]->kind.kind, *c.notice);
            // The notice is the only row: the old children of a denied folder are not listed
            // beside it.
            EXPECT_EQ(t.tree->rowCount(sub), 1);
        }
        EXPECT_EQ(sub->children.has_value() && !sub->children->isEmpty(), c.keepsRows);
        // Of the errors in the table only denied is about the folder itself. The others concern
        // the connection and must not be told as a problem of the folder.
        const bool connection = c.error.kind() != ProjectFileError::Kind::denied;
        EXPECT_EQ(t.tree->problem(sub).has_value(), !connection);
        if (!c.readBefore) {
            const int listed = static_cast<int>(t.files->listed().size());
            // Asks for rows once more after the failure. A folder that shows a notice must stay
            // quiet here, or a view that repaints would send one listing after another.
            t.tree->rowCount(sub);
            t.settle();
            EXPECT_EQ(t.files->listed().size() > listed, c.readsOnDemand && !sub->children);
        }
        (void)listedBefore;
    }
}

TEST(FileTreeReads, AwayNoticeGoesWithTheNextListing) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/a.txt"), "a");
    // Makes the listings fail as if the computer were not connected, until it is set back.
    t.files->setAway(ProjectFileError::machineNotConnected(studio));
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    ASSERT_EQ(t.tree->rowCount(t.tree->rootNode()), 1);
    // A row is either a node or a notice, and the variant tells which of the two stands in the
    // place.
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<FileNotice>>(t.tree->row(0, t.tree->rootNode())));
    t.files->setAway(std::nullopt);
    // Only an explicit read takes it up again: a refresh passes a folder never read.
    EXPECT_FALSE(test::runTask(t.tree->refresh(t.tree->rootNode())));
    EXPECT_EQ(t.tree->rowCount(t.tree->rootNode()), 1);
    // Tells the tree that the computer answers again and hands it the file system to use, upon
    // which the folder with the away notice is read.
    t.tree->answered(t.files);
    // There is one row both before and after, first the notice and then the file, so the kind of
    // the row is awaited and not the count.
    ASSERT_TRUE(test::runUntil([&] {
        return std::holds_alternative<std::shared_ptr<FileNode>>(t.tree->row(0, t.tree->rootNode()));
    }));
    EXPECT_EQ(t.tree->rowCount(t.tree->rootNode()), 1);
}

TEST(FileTreeReads, SlowRefreshOnlyAboveFiveThousandEntriesElsewhere) {
    // The limit is passed at 5001, not at 5000, and does not apply to this computer, where even
    // 9000 entries are not slow.
    for (const auto& [remote, count, expected] :
         {std::tuple{true, 5000, false}, std::tuple{true, 5001, true}, std::tuple{false, 9000, false}}) {
        FakeTree t(remote);
        FolderListing listing = listingOf({fileEntry("/r", "a")});
        // One entry is shown and the rest are counted as unshowable, so 1 + 5000 makes 5001. The
        // limit takes in names without a row, and the test need not build thousands of entries.
        listing.unshowableCount = count - 1;
        t.files->scriptListing(QStringLiteral("/r"), listing);
        test::runTask(t.tree->loadChildren(t.tree->rootNode()));
        const auto slow = t.tree->slowRefresh(t.tree->rootNode());
        EXPECT_EQ(slow.has_value(), expected) << count;
        if (expected) {
            // Holds the interval first and then the number of entries, both of which the help text
            // of a row tells.
            EXPECT_EQ(*slow, (FileTreeModel::SlowRefresh{10, count}));
        }
    }
}

TEST(FileTreeReads, NoticesOfAListingNeverSayTheSameTwice) {
    FakeTree t;
    FolderListing listing = listingOf({fileEntry("/r", "a")});
    listing.unshowableCount = 3;
    listing.notice = QStringLiteral("Only the first 20,000 are listed.");
    t.files->scriptListing(QStringLiteral("/r"), listing);
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    auto notices = t.tree->notices(t.tree->rootNode());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0]->kind, FileNotice::Kind::namesCantBeShown(3));
    EXPECT_EQ(notices[1]->kind, FileNotice::Kind::listingNotice(*listing.notice));
    // One file and two notices: the notices are counted among the rows of the folder.
    EXPECT_EQ(t.tree->rowCount(t.tree->rootNode()), 3);

    // The listing's own notice now has the same words as the one made from the count, so the two
    // would read as a repeated row.
    listing.notice = MachineWording::namesCantBeShown(3);
    t.files->scriptListing(QStringLiteral("/r"), listing);
    test::runTask(t.tree->refresh(t.tree->rootNode()));
    const auto kept = t.tree->notices(t.tree->rootNode());
    ASSERT_EQ(kept.size(), 1);
    // This compares pointers: the notice that did not change is the same object after the refresh,
    // so a view can keep its row.
    EXPECT_EQ(kept[0], notices[0]);
}

TEST(FileTreeReads, NamesThatCantBeShownHereHaveTheirRowOnce) {
    // This computer's lister words its count in plain digits; the row words it in the locale's.
    for (const qint64 count : {1, 1200}) {
        FakeTree t(false);
        FolderListing listing = listingOf({fileEntry("/r", "a")});
        listing.unshowableCount = count;
        listing.unshowableNames = {QStringLiteral("caf\\351.txt")};
        listing.notice = FolderListing::noticeFor(false, count);
        t.files->scriptListing(QStringLiteral("/r"), listing);
        test::runTask(t.tree->loadChildren(t.tree->rootNode()));
        const auto notices = t.tree->notices(t.tree->rootNode());
        ASSERT_EQ(notices.size(), 1) << count;
        // The notice that remains is the one with the names, which tells more than the lister's
        // sentence.
        EXPECT_EQ(notices[0]->kind, FileNotice::Kind::namesCantBeShown(count, listing.unshowableNames));
        EXPECT_EQ(t.tree->rowCount(t.tree->rootNode()), 2);
    }
}

TEST(FileTreeReads, TheRootElsewhereIsResolvedOnceAndAFailedResolutionTriesAgain) {
    FakeTree t;
    // The answer ends with a slash and the listings below do not, so the resolved path is trimmed
    // before use.
    t.files->scriptResolution(QStringLiteral("/r"), QStringLiteral("/real/"));
    t.files->put(QStringLiteral("/real/a"), "a");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    test::runTask(t.tree->refresh(t.tree->rootNode()));
    // Both listings go to the resolved place, but it was asked for once: the answer is kept for
    // later reads.
    EXPECT_EQ(t.files->listed(), (QStringList{"/real", "/real"}));
    EXPECT_EQ(t.files->resolves(), 1);
    // Children keep the tree's own paths.
    EXPECT_EQ(t.tree->rootNode()->children->at(0)->path, QStringLiteral("/r/a"));

    FakeTree failing;
    // A failed resolution does not fail the read. The folder is listed under the path it was
    // given, and each read tries to resolve it anew, hence two attempts for two listings.
    failing.files->scriptResolution(QStringLiteral("/r"), std::nullopt, ProjectFileError::failed("no"));
    test::runTask(failing.tree->loadChildren(failing.tree->rootNode()));
    test::runTask(failing.tree->refresh(failing.tree->rootNode()));
    EXPECT_EQ(failing.files->listed(), (QStringList{"/r", "/r"}));
    EXPECT_EQ(failing.files->resolves(), 2);
}

TEST(FileTreeNodes, ListedAgainKeepsNodesAndRedrawsOnlyWhatChanged) {
    FakeTree t;
    auto b = fileEntry("/r", "b");
    auto c = fileEntry("/r", "c");
    auto sub = folderEntry("/r", "sub");
    // A later case marks c as hidden. Were hidden names left out, its row would vanish and the
    // case would test something else.
    t.tree->setShowsHidden(true);
    t.files->scriptListing(QStringLiteral("/r"), listingOf({b, c, sub}));
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    // A copy, since the refreshes replace the list. Folders come first, so index 0 is sub, 1 is b
    // and 2 is c.
    const auto first = *t.tree->rootNode()->children;
    t.changes.clear();

    // The changes add up: each one alters the same c, and the next case starts from what the last
    // one left.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool redrawn;
        bool cKept;
    };
    // A hidden flag, a link or a resolved place is updated in the node that is there. A change of
    // kind makes a new node, because a file cannot carry on as a folder with children.
    const QList<Case> cases{
        {"unchanged", [] {}, false, true},
        {"hidden flag", [&] { c.isHidden = true; }, true, true},
        {"link", [&] { c.stat.symlinkTarget = QStringLiteral("b"); }, true, true},
        {"resolved place", [&] { c.resolvedPath = QStringLiteral("/r/b"); }, true, true},
        {"kind", [&] { c.stat.kind = FileStat::Kind::folder; }, true, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        each.change();
        t.files->scriptListing(QStringLiteral("/r"), listingOf({b, c, sub}));
        // Cleared right before the refresh, so any call counted afterwards belongs to this case.
        t.changes.clear();
        test::runTask(t.tree->refresh(t.tree->rootNode()));
        EXPECT_EQ(!t.changes.isEmpty(), each.redrawn);
        const auto now = *t.tree->rootNode()->children;
        // Folders first: sub, b, c.
        EXPECT_TRUE(std::find(now.begin(), now.end(), first[1]) != now.end());
        // Searches for the old pointer and not at a fixed index, since c may sort elsewhere once
        // it is a folder.
        const bool cKept = std::find(now.begin(), now.end(), first[2]) != now.end();
        EXPECT_EQ(cKept, each.cKept);
    }
    // A new name makes a new node, and a removed folder leaves the registry.
    t.files->scriptListing(QStringLiteral("/r"), listingOf({fileEntry("/r", "renamed")}));
    test::runTask(t.tree->refresh(t.tree->rootNode()));
    EXPECT_EQ(names(*t.tree->rootNode()->children), QStringList{"renamed"});
    // A folder left in the registry would go on being refreshed after its row had gone.
    EXPECT_FALSE(t.tree->folders().contains(QStringLiteral("sub")));
}

TEST(FileTreeNodes, KeysFoldWhereNamesDoAndChildrenOfSlashHaveOneSlash) {
    FakeProjectFileSystem::Setup setup;
    // The file system ignores case here, so keys are lower-cased and "Docs/README.md" and
    // "docs/readme.md" name one node. The path keeps its capitals, as the check of "/Docs" shows.
    setup.isCaseSensitive = false;
    auto files = std::make_shared<FakeProjectFileSystem>(setup);
    files->scriptListing(QStringLiteral("/"), listingOf({folderEntry("/", "Docs")}));
    files->scriptListing(QStringLiteral("/Docs"), listingOf({fileEntry("/Docs", "README.md")}));
    VirtualClock clock;
    FileTreeModel tree(FileLocation{setup.machine, QStringLiteral("/")}, false, files, clock);
    const auto docs = test::runTask(tree.loadChildren(tree.rootNode())).at(0);
    // The root already ends with a slash, and adding another would give "//Docs".
    EXPECT_EQ(docs->path, QStringLiteral("/Docs"));
    const auto readme = test::runTask(tree.loadChildren(docs)).at(0);
    EXPECT_EQ(readme->key, QStringLiteral("docs/readme.md"));
}

TEST(FileTreeNodes, NamesThatAreNotPlainTextStayPlainText) {
    FakeTree t;
    // The model hands these names on unchanged, control characters, markup and great length
    // included. Making them fit for one line is left to FileCellView::shownName.
    const QList<QString> odd{QStringLiteral("line\nfeed"), QStringLiteral("esc\x1b[31m"),
                             QStringLiteral("rtl\u202Eexe.txt"), QStringLiteral("<b>markup</b>"),
                             QString(1000, u'n')};
    QList<FolderListing::Entry> entries;
    for (const QString& name : odd)
        entries.append(fileEntry("/r", name));
    t.files->scriptListing(QStringLiteral("/r"), listingOf(entries));
    const auto children = test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    ASSERT_EQ(children.size(), odd.size());
    // Checks that each name is one of the originals and not its position, as the rows are sorted.
    for (const auto& child : children)
        EXPECT_TRUE(odd.contains(child->name()));
}

TEST(FileTreeRefreshes, HereShallowestFirstOneAfterAnotherElsewhereByLevel) {
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        FakeTree t(remote);
        // The tree has the root, then a, c and d one level down, and b inside a. All but d are
        // read below, so four folders are due for a refresh.
        for (const char* path : {"/r/a/b/x", "/r/c/y", "/r/d/z"})
            t.files->put(QString::fromLatin1(path), "x");
        test::runTask(t.tree->loadChildren(t.tree->rootNode()));
        test::runTask(t.tree->loadChildren(t.folder("a")));
        test::runTask(t.tree->loadChildren(t.folder("c")));
        test::runTask(t.tree->loadChildren(t.folder("a/b")));
        ASSERT_TRUE(t.folder("d"));
        const auto before = t.files->listed().size();

        t.files->holdListings(true);
        auto refreshing = t.tree->refreshAll();
        // Waits until exactly this many listings are out, lets time pass to see that no more join
        // them, then releases them and holds again at once, so that the next round is caught in
        // its turn.
        const auto step = [&](int waiting) {
            EXPECT_TRUE(test::runUntil([&] { return t.files->waitingListings() == waiting; }, 2s));
            t.settle();
            EXPECT_EQ(t.files->waitingListings(), waiting);
            t.files->holdListings(false);
            t.files->holdListings(true);
        };
        step(1);
        // Elsewhere a and c lie on one level and are listed together, so the rounds are 1, 2 and
        // 1. Here they go one by one, in four rounds of 1.
        step(remote ? 2 : 1);
        if (!remote) step(1);
        step(1);
        t.files->holdListings(false);
        test::runTask(std::move(refreshing));
        // Cuts off the listings made while the tree was set up.
        const QStringList order = t.files->listed().mid(before);
        ASSERT_EQ(order.size(), 4);
        EXPECT_EQ(order.first(), QStringLiteral("/r"));
        EXPECT_EQ(order.last(), QStringLiteral("/r/a/b"));
        // The folder d has a node but was never read, so there are no rows of it to bring up to
        // date.
        EXPECT_FALSE(order.contains(QStringLiteral("/r/d")));
    }
}

TEST(FileTreeRefreshes, AFolderRemovedByItsParentsRefreshIsNotRead) {
    FakeTree t(false);
    t.files->put(QStringLiteral("/r/a/x"), "x");
    t.files->put(QStringLiteral("/r/never/y"), "y");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    test::runTask(t.tree->loadChildren(t.folder("a")));
    // The file goes first and then its folder, so nothing of a is left in the fake when the root
    // is listed.
    t.files->remove(QStringLiteral("/r/a/x"));
    t.files->remove(QStringLiteral("/r/a"));
    const auto before = t.files->listed().size();
    test::runTask(t.tree->refreshAll());
    // The root is refreshed first and drops a, so the refresh must look again at which folders
    // still exist before it goes deeper; listing a would only bring a failure.
    EXPECT_EQ(t.files->listed().mid(before), QStringList{"/r"});
    EXPECT_FALSE(t.folder("a"));
    // A folder never read is not read by a refresh either.
    EXPECT_FALSE(test::runTask(t.tree->refresh(t.folder("never"))));
    EXPECT_EQ(t.files->listed().mid(before), QStringList{"/r"});
}

TEST(FileTreeWatching, HintsOfTheTreesStream) {
    const auto changes = [](QList<QString> paths, FileChangeFlags flags = {}) {
        QList<ProjectFileChange> made;
        for (const QString& path : paths)
            made.append({path, Date(0), flags, std::nullopt});
        return ProjectFileEvent::changes(made);
    };
    // The second argument of the model's function is the root that the paths are measured against,
    // and the last says whether case is folded.
    const auto hint = [](const ProjectFileEvent& event, bool folding = false) {
        return FileTreeModel::hint(event, QStringLiteral("/x/Proj"), folding);
    };
    // Each changed path leads to the folder that holds it: "a/b" for the nested file and the empty
    // key for the one in the root. "/x/Project2" shares only its first letters with the root and
    // gives nothing, so the comparison has to end at a slash.
    EXPECT_EQ(hint(changes({"/x/Proj/a/b/c.txt", "/x/Proj/c.txt", "/x/Project2/d"}))->folders,
              (QSet<QString>{"a/b", ""}));
    // An event for the root itself does not say what changed inside, so the whole tree is due, as
    // with the two flags below.
    EXPECT_TRUE(hint(changes({"/x/Proj"}))->everything);
    EXPECT_TRUE(hint(changes({"/x/Proj/a"}, FileChangeFlags::mustRescan))->everything);
    EXPECT_TRUE(hint(changes({"/x/Proj/a"}, FileChangeFlags::rootChanged))->everything);
    // Without any path inside the root there is no hint at all, which spares the caller an empty
    // refresh.
    EXPECT_FALSE(hint(changes({"/elsewhere/a"})));
    EXPECT_FALSE(hint(ProjectFileEvent::startFailed(QStringLiteral("no"))));
    // The root keeps its capitals; only a folding file system lower-cases the events.
    EXPECT_EQ(FileTreeModel::hint(changes({"/x/Proj/Src/Main.c"}), QStringLiteral("/x/proj"), true)->folders,
              QSet<QString>{"src"});
}

TEST(FileTreeWatching, ChangesInListedFoldersFlushOnceShortestFirst) {
    FakeTree t(false);
    // The folder c gets a row but is never read, so its changes must not lead to a listing.
    for (const char* path : {"/r/a/b/x", "/r/c/y", "/r/z"})
        t.files->put(QString::fromLatin1(path), "x");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    test::runTask(t.tree->loadChildren(t.folder("a")));
    test::runTask(t.tree->loadChildren(t.folder("a/b")));
    const auto before = t.files->listed().size();
    // Drive receive through the fake's stream of the whole root: this computer's tree watches once.
    t.tree->startWatching();
    ASSERT_TRUE(test::runUntil([&] { return t.files->watchedFolders() == QStringList{"/r"}; }));
    // Ten events, 10 ms apart, go round four paths. When the loop ends the clock stands at 100 ms
    // after the first event.
    for (int i = 0; i < 10; ++i) {
        const QString path = QStringList{"/r/a/b/x", "/r/z", "/r/a/q", "/r/c/y"}.at(i % 4);
        t.files->send(QStringLiteral("/r"), ProjectFileEvent::changes({{path, Date(0), {}, std::nullopt}}));
        t.settle();
        t.clock.advance(10ms);
    }
    ASSERT_TRUE(test::runUntil([&] { return t.tree->pendingKeys().size() == 3; }));
    // The change in c is absent because c was never read, and repeated events of a folder share
    // one key.
    EXPECT_EQ(t.tree->pendingKeys(), (QSet<QString>{"", "a", "a/b"}));
    // 100 + 49 = 149 ms after the first event nothing is read yet, and 2 ms later the flush
    // begins. Later events do not push it back, or steady changes could delay it without end.
    t.clock.advance(49ms);
    t.settle();
    EXPECT_EQ(t.files->listed().size(), before);
    t.clock.advance(2ms);
    ASSERT_TRUE(test::runUntil([&] { return t.files->listed().size() == before + 3; }));
    // Parents are read before their children, so a folder that has gone is dropped before anyone
    // lists it.
    EXPECT_EQ(t.files->listed().mid(before), (QStringList{"/r", "/r/a", "/r/a/b"}));
    EXPECT_TRUE(test::runUntil([&] { return !t.tree->isFlushPending(); }));

    // A hint during a flush gets a second flush 150 ms after it.
    t.files->holdListings(true);
    t.files->send(QStringLiteral("/r"), ProjectFileEvent::changes({{"/r/z", Date(0), {}, std::nullopt}}));
    ASSERT_TRUE(test::runUntil([&] { return t.tree->isFlushPending(); }));
    t.clock.advance(150ms);
    // The flush is now under way with its listing held, which is the state the next event must
    // meet.
    ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() == 1; }));
    t.files->send(QStringLiteral("/r"), ProjectFileEvent::changes({{"/r/a/x", Date(0), {}, std::nullopt}}));
    ASSERT_TRUE(test::runUntil([&] { return t.tree->pendingKeys().contains("a"); }));
    t.files->holdListings(false);
    t.settle();
    // Counted after the first flush has finished, so anything beyond it belongs to the second.
    const auto second = t.files->listed().size();
    t.clock.advance(149ms);
    t.settle();
    EXPECT_EQ(t.files->listed().size(), second);
    t.clock.advance(2ms);
    EXPECT_TRUE(test::runUntil([&] { return t.files->listed().size() == second + 1; }));

    // A rescan drops the pending keys for one whole refresh; stopping during the wait leaves nothing.
    t.files->send(QStringLiteral("/r"), ProjectFileEvent::changes({{"/r/z", Date(0), {}, std::nullopt}}));
    ASSERT_TRUE(test::runUntil([&] { return t.tree->isFlushPending(); }));
    // Stopping has to drop both the keys and the waiting flush. The long advance below would
    // otherwise set off a read for a tree that no longer watches.
    t.tree->stopWatching();
    EXPECT_TRUE(t.tree->pendingKeys().isEmpty());
    EXPECT_FALSE(t.tree->isFlushPending());
    const auto stopped = t.files->listed().size();
    t.clock.advance(500ms);
    t.settle();
    EXPECT_EQ(t.files->listed().size(), stopped);
}

TEST(FileTreeWatching, NeedsNoReadElsewhereAsATable) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/notes.txt"), "x");
    t.files->put(QStringLiteral("/r/sub/x"), "x");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    using K = SeenEntry::Kind;
    // An empty kind means that the event did not tell what the entry is.
    struct Case {
        QString name;
        std::optional<K> kind;
        bool needsNoRead;
    };
    // No read is needed for names the tree leaves out, hidden ones included, nor for a known name
    // that is still of the same kind, since only its contents changed. A new name, another kind, a
    // link or an unknown kind can alter a row, so the folder must be listed.
    const QList<Case> cases{
        {".DS_Store", K::file, true},  {".corvane-save-0123456789abcdef0123456789abcdef.part", K::file, true},
        {".env", K::file, true},       {"notes.txt", K::file, true},
        {"sub", K::folder, true},      {"notes.txt", K::folder, false},
        {"notes.txt", K::link, false}, {"notes.txt", std::nullopt, false},
        {"other.txt", K::file, false},
    };
    for (const Case& c : cases) {
        FileTreeModel::Hint hint;
        // The empty key is the root, whose children were read above; the names are compared with
        // these rows.
        hint.folders = {QString()};
        hint.entries = QList<FileTreeModel::Hint::Entry>{{c.name, c.kind}};
        EXPECT_EQ(t.tree->needsNoRead(hint), c.needsNoRead) << c.name.toStdString();
    }
    // With a folder but no entries there is nothing to compare, so the read cannot be spared.
    FileTreeModel::Hint flagged;
    flagged.folders = {QString()};
    EXPECT_FALSE(t.tree->needsNoRead(flagged));
}

TEST(FileTreeWatching, FolderWatchesElsewhereFollowShownFoldersAndAnswersAgain) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/a/b/x"), "x");
    t.files->put(QStringLiteral("/r/n"), "x");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    t.tree->startWatching();
    // Elsewhere each shown folder has a watch of its own, unlike on this computer, where one watch
    // covers the whole root.
    ASSERT_TRUE(test::runUntil([&] { return t.files->watchedFolders() == QStringList{"/r"}; }));
    t.tree->expand({"a", "a/b"});
    // One watch for the root and one for each of the two folders opened.
    ASSERT_TRUE(test::runUntil([&] { return t.files->watchedFolders().size() == 3; }));
    EXPECT_EQ(t.tree->expandedPaths(), (QStringList{"a", "a/b"}));

    // A content change of a file the folder shows reads nothing; a new name reads the folder.
    const auto before = t.files->listed().size();
    // Adds the kind that was seen at the path, which is what lets the model decide without a
    // listing.
    const auto seen = [](const QString& path, SeenEntry::Kind kind) {
        return ProjectFileEvent::changes({{path, Date(0), {}, SeenEntry{kind, {}}}});
    };
    t.files->send(QStringLiteral("/r"), seen("/r/n", SeenEntry::Kind::file));
    // The check that follows is for something that must not happen, so the event is first given
    // time to be handled.
    t.settle();
    EXPECT_FALSE(t.tree->isFlushPending());
    t.files->send(QStringLiteral("/r"), seen("/r/new", SeenEntry::Kind::file));
    ASSERT_TRUE(test::runUntil([&] { return t.tree->isFlushPending(); }));
    t.clock.advance(151ms);
    ASSERT_TRUE(test::runUntil([&] { return t.files->listed().size() == before + 1; }));

    // Collapsing a ends its watch and that of the open b inside it.
    t.folder("a")->isExpanded = false;
    t.tree->shownFoldersChanged();
    ASSERT_TRUE(test::runUntil([&] { return t.files->watchedFolders() == QStringList{"/r"}; }));

    // When the computer answers again the watches follow what is shown now, so the collapsed
    // folders do not return.
    t.tree->answered(t.files);
    ASSERT_TRUE(test::runUntil([&] { return t.files->watchedFolders() == QStringList{"/r"}; }));
    // Ends the remaining watch too, so nothing stays open at the other computer.
    t.tree->stopWatching();
    EXPECT_TRUE(test::runUntil([&] { return t.files->watchedFolders().isEmpty(); }));
}

TEST_F(LocalTree, TheRealWatcherFollowsChangesOfListedFoldersOnly) {
    make(QStringLiteral("Sub/Inner/x.txt"));
    make(QStringLiteral("node_modules/pkg/y.txt"));
    auto model = tree();
    childrenRead(*model, model->rootNode());
    const auto sub = model->folders().value(QStringLiteral("Sub"));
    const auto modules = model->folders().value(QStringLiteral("node_modules"));
    ASSERT_TRUE(sub && modules);
    childrenRead(*model, sub);
    childrenRead(*model, modules);
    // Reports real changes on disk in real time, while the model's flush still waits for the
    // virtual clock.
    auto watcher = std::make_shared<SystemFileWatcher>(10ms);
    model->startWatching(watcher);
    // Gives the system's watch time to be in place, since changes made before that might go
    // unreported.
    test::runUntil([] { return false; }, 300ms);
    int changes = 0;
    model->onChange = [&](const std::shared_ptr<FileNode>&) { ++changes; };

    // Made before the change in Sub, so if it were reported it would probably have arrived by the
    // time Sub is pending.
    make(QStringLiteral("node_modules/new.txt"));
    make(QStringLiteral("Sub/new.txt"));
    ASSERT_TRUE(test::runUntil([&] { return model->pendingKeys().contains(QStringLiteral("Sub")); }));
    EXPECT_FALSE(model->pendingKeys().contains(QStringLiteral("node_modules")));
    clock.advance(151ms);
    // Inner and the new file make two children.
    ASSERT_TRUE(test::runUntil([&] { return sub->children->size() == 2; }));
    // What the watch leaves out is known, and read again when asked.
    const auto uncovered = model->uncoveredFolders();
    ASSERT_EQ(uncovered.size(), 1);
    EXPECT_EQ(uncovered[0], modules);
    // Reads just the folders that the watch leaves out, so their rows can be brought up to date
    // without listing the whole tree.
    model->refreshUncovered();
    EXPECT_TRUE(test::runUntil([&] { return modules->children->size() == 2; }));
    model->stopWatching();
}

TEST_F(LocalTree, ExpansionMovesAndLookups) {
    make(QStringLiteral("src/app/views/v.txt"));
    make(QStringLiteral("lib/keep.txt"));
    make(QStringLiteral("a/x"));
    auto model = tree();
    int wholeChanges = 0;
    model->onChange = [&](const std::shared_ptr<FileNode>& node) { wholeChanges += node ? 0 : 1; };
    childrenRead(*model, model->rootNode());
    // Of the four, "a/x" is a file and "missing/y" does not exist, so two cannot be opened.
    model->expand({"src/app", "src/app/views", "a/x", "missing/y"});
    // While the folders are still being read, all the paths asked for are reported, in order, so
    // saving the state at this moment would lose none of them.
    EXPECT_EQ(model->expandedPaths(), (QStringList{"a/x", "missing/y", "src/app", "src/app/views"}));
    ASSERT_TRUE(test::runUntil([&] { return !model->isExpanding(); }));
    // Once the reads are done, the paths that led to no folder are dropped.
    EXPECT_EQ(model->expandedPaths(), (QStringList{"src/app", "src/app/views"}));
    // The folder src was read to reach app but was not asked for, so it stays closed.
    EXPECT_FALSE(model->folders().value(QStringLiteral("src"))->isExpanded);

    const QString root = dir.path();
    // The root itself gives an empty path, while a path outside gives none, so the two results
    // must be kept apart.
    EXPECT_EQ(model->relativePath(root), QString());
    EXPECT_EQ(model->relativePath(root + u'/'), QString());
    // Adding "2" to the root's path makes a sibling with the same beginning, which must not pass
    // as something inside.
    EXPECT_EQ(model->relativePath(root + QStringLiteral("2/x")), std::nullopt);
    // A trailing slash is kept below the root, although it is dropped for the root itself.
    EXPECT_EQ(model->relativePath(root + QStringLiteral("/src/app/")), QStringLiteral("src/app/"));
    EXPECT_TRUE(model->loadedNode(root + QStringLiteral("/src/app/views")));
    EXPECT_FALSE(model->loadedNode(root + QStringLiteral("/src/app/views/v.txt")));
    // The file that loadedNode did not give is found by the task.
    EXPECT_TRUE(test::runTask(model->node(root + QStringLiteral("/src/app/views/v.txt"), true)));

    // No watch is running, so the model learns of the move only from the call that follows. The
    // disk is changed first because the model reads the new place.
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("src/app"), QStringLiteral("lib/app")));
    model->entryMoved(root + QStringLiteral("/src/app"), root + QStringLiteral("/lib/app"));
    // The open state of app and of views inside it moves along to the new keys. Both conditions
    // are awaited together, as paths are reported before their folders are read.
    ASSERT_TRUE(test::runUntil([&] {
        return model->expandedPaths() == QStringList{"lib/app", "lib/app/views"} && !model->isExpanding();
    }));
    EXPECT_TRUE(model->folders().value(QStringLiteral("lib/app/views"))->isExpanded);
    EXPECT_FALSE(model->folders().contains(QStringLiteral("src/app")));
}

TEST(FileTreeLifetime, ReleasedWhileEverythingWaitsTouchesNothingFreed) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/a/x"), "x");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    t.tree->startWatching();
    ASSERT_TRUE(test::runUntil([&] { return !t.files->watchedFolders().isEmpty(); }));
    t.files->send(QStringLiteral("/r"), ProjectFileEvent::changes({{"/r/q", Date(0), {}, std::nullopt}}));
    // A flush is now waiting for the clock, the first of several pieces of work that the tree
    // leaves behind.
    ASSERT_TRUE(test::runUntil([&] { return t.tree->isFlushPending(); }));
    // From here on listings do not finish, so the calls below are still waiting when the tree
    // goes.
    t.files->holdListings(true);
    t.tree->answered(t.files);
    t.tree->expand({"a"});
    t.tree->refreshEverything();
    t.tree->entryChanged(QStringLiteral("/r/a/x"));
    ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() >= 1; }));
    t.tree.reset();
    // Each of the next three lines wakes something that belonged to the tree: the held listings,
    // the waiting timers and the watch. None may reach back into the freed model.
    t.files->holdListings(false);
    t.clock.advance(1s);
    t.files->send(QStringLiteral("/r"), ProjectFileEvent::changes({{"/r/q", Date(0), {}, std::nullopt}}));
    t.settle();
    // There is no value to compare. The test passes by arriving here without a crash, and a memory
    // checker would report any use of freed memory on the way.
    SUCCEED();
}

// A computer that never answers must not keep the tree's waiters suspended once the tree has gone:
// each would hold its frame, and the nodes in it, for as long as the listing is out.
TEST(FileTreeLifetime, WaitersForAReadStillOutEndWhenTheTreeGoes) {
    FakeTree t;
    t.files->put(QStringLiteral("/r/a/x"), "x");
    test::runTask(t.tree->loadChildren(t.tree->rootNode()));
    const std::shared_ptr<FileNode> folder = t.folder(QString());
    t.files->holdListings(true);
    // The second change reads again after the first read: both have waiters.
    t.tree->entryChanged(QStringLiteral("/r/a"));
    auto loading = t.tree->loadChildren(folder);
    // Comes while the first read is out, so another is queued behind it, and the task below waits
    // for that one.
    t.tree->entryChanged(QStringLiteral("/r/a"));
    auto again = t.tree->loadChildren(folder);
    ASSERT_TRUE(test::runUntil([&] { return t.files->waitingListings() >= 1; }));
    // Shows that the task is really suspended, or its end after the reset would prove nothing.
    EXPECT_FALSE(loading.isReady());
    t.tree.reset();
    // Both tasks end although the listing has not been answered, so it is the tree's going that
    // releases them.
    EXPECT_TRUE(test::runUntil([&] { return loading.isReady() && again.isReady(); }, 2s));
    // The listing already sent is still out, and the queued second one was never begun.
    EXPECT_EQ(t.files->waitingListings(), 1);
    // Lets the late answer arrive with no tree to take it, and the settle below gives its
    // remaining steps time to run.
    t.files->holdListings(false);
    EXPECT_TRUE(test::runUntil([&] { return t.files->waitingListings() == 0; }));
    t.settle();
}

} // namespace
} // namespace corvane
