/*
 * Drives OpenFileModel over a fake file system and checks what it lists, ranks, keeps and drops.
 * Listing and ranking finish only while the event loop runs, so the tests wait on a condition for
 * results they expect, and settle for a fixed time where nothing further may arrive. Assertions
 * placed straight after a call, with no wait, check what the model does synchronously.
 */
#include "CorvaneUI/Files/OpenFileModel.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::FakeProjectFileSystem;

QStringList paths(const QList<FileMatch::Result>& results) {
    QStringList made;
    for (const auto& result : results)
        made.append(result.path);
    return made;
}

// The condition is never true, so this runs for the full 50 ms. Use it before asserting that
// something did not happen; for an expected result, wait on the result itself.
void settle() {
    test::runUntil([] { return false; }, 50ms);
}

// With remote false, neither the file system nor the root has a machine, and load passes no
// computer name. Otherwise the name is "studio", which later appears in the notice text.
struct Finder {
    explicit Finder(bool remote = true) {
        FakeProjectFileSystem::Setup setup;
        if (!remote) setup.machine = std::nullopt;
        files = std::make_shared<FakeProjectFileSystem>(setup);
        root = FileLocation{setup.machine, QStringLiteral("/p/")};
    }

    // Loading ends before the first ranking has necessarily been applied, hence the extra settle.
    // A failed ASSERT here returns only from load; the calling test carries on.
    void load(QStringList unsaved = {}, QStringList recent = {}) {
        model.load(root, files, false, std::move(unsaved), std::move(recent),
                   root.machine ? std::optional<QString>(QStringLiteral("studio")) : std::nullopt);
        ASSERT_TRUE(test::runUntil([&] { return !model.isLoading(); }));
        settle();
    }

    std::shared_ptr<FakeProjectFileSystem> files;
    FileLocation root;
    OpenFileModel model;
};

// Worked through: z.txt comes first as unsaved, then gone.txt and b.md from the recent list, where
// z.txt is skipped as already shown. Of the three project files only src/a.c is left, which makes
// four results. The query of three spaces acts like an empty one.
TEST(OpenFileModel, ASpacesQueryShowsUnsavedThenRecentThenProjectFilesEachOnce) {
    Finder f;
    for (const char* path : {"/p/src/a.c", "/p/b.md", "/p/z.txt"})
        f.files->put(QString::fromLatin1(path), "x");
    f.load({"z.txt"}, {"gone.txt", "z.txt", "b.md"});
    f.model.setQuery(QStringLiteral("   "));
    ASSERT_TRUE(test::runUntil([&] { return f.model.results().size() == 4; }));
    // Elsewhere recent paths are listed without looking at the disk.
    EXPECT_EQ(paths(f.model.results()), (QStringList{"z.txt", "gone.txt", "b.md", "src/a.c"}));
    // The root was loaded as "/p/" and is found as "/p", so a trailing slash makes no difference.
    // The count is 3 because gone.txt is recent but not listed. The same path without the machine
    // is another location and has no listing.
    EXPECT_EQ(f.model.listedPaths(FileLocation{f.root.machine, "/p"})->size(), 3);
    EXPECT_FALSE(f.model.listedPaths(FileLocation{std::nullopt, "/p"}));
}

// For a root on this computer, recent paths are checked on the real disk, so kept.txt is written
// there as well as put in the fake listing. It is both recent and listed, yet shows once.
TEST(OpenFileModel, ARecentFileDeletedHereDropsOut) {
    QTemporaryDir dir;
    test::writeFile(dir.path() + QStringLiteral("/kept.txt"), "x");
    Finder f(false);
    f.root.path = dir.path();
    f.files->put(dir.path() + QStringLiteral("/kept.txt"), "x");
    f.load({}, {"deleted.txt", "kept.txt"});
    EXPECT_EQ(paths(f.model.results()), QStringList{"kept.txt"});
}

TEST(OpenFileModel, LoadingTheSameRootAgainKeepsQueryAndResults) {
    Finder f;
    f.files->put(QStringLiteral("/p/alpha.txt"), "x");
    f.files->put(QStringLiteral("/p/beta.txt"), "x");
    f.load();
    f.model.setQuery(QStringLiteral("alp"));
    ASSERT_TRUE(test::runUntil([&] { return paths(f.model.results()) == QStringList{"alpha.txt"}; }));
    // Calls the model directly, not through the helper, so the event loop does not run before the
    // checks. They see the reload still in progress with the old query, results and listing in
    // place.
    f.model.load(f.root, f.files, false, {}, {}, QStringLiteral("studio"));
    EXPECT_TRUE(f.model.isLoading());
    EXPECT_EQ(f.model.query(), QStringLiteral("alp"));
    EXPECT_EQ(paths(f.model.results()), QStringList{"alpha.txt"});
    EXPECT_EQ(f.model.listedPaths(f.root)->size(), 2);

    // Another computer's empty, incomplete listing keeps the one before.
    f.files->scriptProjectListing(
        ProjectFileLister::Listing{{}, false, QStringLiteral("The computer did not answer.")});
    f.load();
    EXPECT_EQ(f.model.listedPaths(f.root)->size(), 2);
    EXPECT_FALSE(f.model.isComplete());
    EXPECT_EQ(f.model.notice(), QStringLiteral("studio did not answer. These are the files as last listed."));

    // A new root empties everything.
    f.model.load(FileLocation{f.root.machine, "/q"}, f.files, false, {}, {}, std::nullopt);
    // Checked without waiting: the clearing happens inside load itself, before the new root has
    // been listed.
    EXPECT_TRUE(f.model.query().isEmpty());
    EXPECT_TRUE(f.model.results().isEmpty());
}

// The five queries are set without running the event loop in between, so the first four are
// outdated before their rankings can be applied. One resultsChanged is expected, for "abcde".
TEST(OpenFileModel, QuickTypingAppliesOnlyTheLastRankingAndMovesNeverWrap) {
    Finder f;
    for (int i = 0; i < 300; ++i)
        f.files->put(QStringLiteral("/p/dir%1/file%1.txt").arg(i), "x");
    f.files->put(QStringLiteral("/p/abcde.md"), "x");
    f.load();
    QList<QStringList> applied;
    QObject::connect(&f.model, &OpenFileModel::resultsChanged,
                     [&] { applied.append(paths(f.model.results())); });
    for (const char* query : {"a", "ab", "abc", "abcd", "abcde"})
        f.model.setQuery(QString::fromLatin1(query));
    ASSERT_TRUE(test::runUntil([&] { return !applied.isEmpty(); }));
    // Gives a late, outdated ranking time to add a second entry, which the size check below would
    // catch.
    settle();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], QStringList{"abcde.md"});

    f.model.setQuery(QString());
    ASSERT_TRUE(test::runUntil([&] { return f.model.results().size() == OpenFileModel::limit; }));
    f.model.selectPrevious();
    EXPECT_EQ(f.model.selection(), 0);
    // Starting from 0, 60 moves go past the last row only while limit is below 61. Raise the count
    // if limit grows, or the stop at the end is no longer tested.
    for (int i = 0; i < 60; ++i)
        f.model.selectNext();
    EXPECT_EQ(f.model.selection(), OpenFileModel::limit - 1);
    EXPECT_EQ(f.model.selectedPath(), f.model.results().last().path);

    // A stopped ranking applies nothing.
    applied.clear();
    // No event loop runs between these two calls, so the ranking is still pending when it is
    // stopped.
    f.model.setQuery(QStringLiteral("file1"));
    f.model.stop();
    settle();
    EXPECT_TRUE(applied.isEmpty());
}

// Destroys the model while a listing of 2000 files and a query are outstanding, then lets the
// leftover work run. There is no result to compare: the test passes by getting through settle
// without crashing, and a stray access may show only under a memory checker.
TEST(OpenFileModel, ReleasedWhileListingAndRankingTouchesNothingFreed) {
    auto files = std::make_shared<FakeProjectFileSystem>();
    for (int i = 0; i < 2000; ++i)
        files->put(QStringLiteral("/p/f%1").arg(i), "x");
    auto model = std::make_unique<OpenFileModel>();
    model->load(FileLocation{files->machine(), "/p"}, files, false, {}, {}, std::nullopt);
    model->setQuery(QStringLiteral("f1"));
    model.reset();
    settle();
    SUCCEED();
}

} // namespace
} // namespace corvane
