/*
 * Drives the file panel over a folder and checks what its outline shows and which calls it makes
 * to its host. Most tests run on real files under the fixture's root: they make files, open the
 * panel, change the folder, then refresh or let a watcher flush, and compare rows, open folders,
 * selection and current row. Two tests build a FileTreeView over a fake file system instead, so
 * that a listing can be held back or made to fail. Steps that depend on a delay advance the clock
 * by hand, and runUntil waits for work that ends through the event loop.
 */
#include "FileTreeTestSupport.h"

#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::PanelOverFolder;

TEST_F(PanelOverFolder, ChangesMoveRowsWithoutAResetAndKeepSelectionAndExpansion) {
    make(QStringLiteral("a/inner.txt"));
    make(QStringLiteral("b.txt"));
    make(QStringLiteral("c.txt"));
    open();
    expand(QStringLiteral("a"));
    selectRows({QStringLiteral("c.txt")});
    // The counters are connected only after the panel is open and a is expanded, so the rows that
    // opening brings in aren't counted.
    int resets = 0, inserted = 0, removed = 0;
    QObject::connect(&items(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&items(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&items(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });

    // One new row belongs under a and the other at the top level. A rowsInserted signal carries a
    // single parent, so these need at least two signals, while b.txt alone makes the one removal.
    make(QStringLiteral("a/new.txt"));
    make(QStringLiteral("aa.txt"));
    QFile::remove(root + QStringLiteral("/b.txt"));
    refresh();
    settle();

    EXPECT_EQ(resets, 0);
    EXPECT_GE(inserted, 2);
    EXPECT_EQ(removed, 1);
    QStringList top;
    for (int i = 0; i < items().rowCount(); ++i)
        top.append(items().index(i, 0).data().toString());
    EXPECT_EQ(top, (QStringList{"a", "aa.txt", "c.txt"}));
    EXPECT_EQ(items().rowCount(indexOf(QStringLiteral("a"))), 2);
    EXPECT_TRUE(outline().isExpanded(indexOf(QStringLiteral("a"))));
    // c.txt starts and ends at row 2, since one row above it goes and another comes. The selection
    // has to follow the file through the shifts in between.
    EXPECT_EQ(selectedNames(), QStringList{"c.txt"});
}

// A watch's flush reads its folders one after another; the outline hears of their new rows together once
// the last is read, so that it lays its rows out once, and the selection, the current row and the open
// folders stay as they were.
TEST_F(PanelOverFolder, AFlushsChangesReachTheOutlineTogetherAndKeepSelectionAndExpansion) {
    const QStringList folders{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (const QString& folder : folders)
        make(folder + QStringLiteral("/keep.txt"));
    open();
    for (const QString& folder : folders)
        expand(folder);
    selectRows({QStringLiteral("b/keep.txt")});
    // NoUpdate moves the current row without touching the selection made above, so both are set
    // before the flush.
    outline().selectionModel()->setCurrentIndex(indexOf(QStringLiteral("b/keep.txt")),
                                                QItemSelectionModel::NoUpdate);
    // The tester listens to the model's signals and checks at each that parents, indexes and row
    // counts agree. In Warning mode it logs what it finds; Fatal, used in later tests, aborts.
    QAbstractItemModelTester checked(&items(), QAbstractItemModelTester::FailureReportingMode::Warning);
    tree->startWatching(std::make_shared<SystemFileWatcher>(10ms));
    // Settling here lets whatever starting the watch sets off end before insertions are recorded.
    settle();

    // At each row the outline is told of, whether the tree had read all three folders by then.
    QList<bool> allRead;
    // node asks the tree, not the outline. If a's row were announced while b and c were still
    // unread, their new.txt would have no node yet and the first entry would be false. Three times
    // true therefore means that every read came before the first insertion.
    QObject::connect(&items(), &QAbstractItemModel::rowsInserted, [&] {
        allRead.append(std::all_of(folders.begin(), folders.end(), [&](const QString& folder) {
            return bool(node(folder + QStringLiteral("/new.txt")));
        }));
    });
    ASSERT_TRUE(newFilesPendingIn(folders));
    // All three folders have their changes pending by now, so this one advance lets them go in the
    // same flush.
    clock.advance(151ms);
    ASSERT_TRUE(test::runUntil([&] { return allRead.size() == 3; }, 5s));
    EXPECT_EQ(allRead, (QList<bool>{true, true, true}));

    for (const QString& folder : folders) {
        EXPECT_TRUE(indexOf(folder + QStringLiteral("/new.txt")).isValid()) << folder.toStdString();
        EXPECT_TRUE(outline().isExpanded(indexOf(folder))) << folder.toStdString();
    }
    EXPECT_EQ(selectedNames(), QStringList{"keep.txt"});
    // Each of the three folders has a keep.txt, and a selected name doesn't say which folder it is
    // from. The current row is compared by index, which does.
    EXPECT_EQ(outline().currentIndex(), indexOf(QStringLiteral("b/keep.txt")));
    // The connected lambda refers to locals of this test, so the watch ends before they go.
    tree->stopWatching();
}

// A flush that changed more folders than one turn should take shows them over several turns, a slice at a
// time, each folder's rows whole; what was open, shut, selected and current stays so throughout.
TEST_F(PanelOverFolder, ALongFlushReachesTheOutlineInSlicesKeepingSelectionAndExpansion) {
    const QStringList folders{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    for (const QString& folder : folders)
        make(folder + QStringLiteral("/keep.txt"));
    // One nested folder gets opened and the other stays shut, so that both states are compared
    // after the slices.
    make(QStringLiteral("b/inner/deep.txt"));
    make(QStringLiteral("c/shut/x.txt"));
    open();
    for (const QString& folder : folders)
        expand(folder);
    expand(QStringLiteral("b/inner"));
    selectRows({QStringLiteral("b/keep.txt")});
    outline().selectionModel()->setCurrentIndex(indexOf(QStringLiteral("b/keep.txt")),
                                                QItemSelectionModel::NoUpdate);
    // With slices the model passes through several half-updated states. The tester checks each
    // one, and an inconsistency in any of them ends the run.
    QAbstractItemModelTester checked(&items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Every folder a slice of its own.
    coordinator().setHeldSlice(std::chrono::nanoseconds(0));
    tree->startWatching(std::make_shared<SystemFileWatcher>(10ms));
    settle();

    // Whether the event loop turned between one folder's new rows and the next's.
    QObject turns;
    int insertions = 0;
    int afterATurn = 0;
    bool turned = false;
    // turns is the context of both the connection and the queued calls. When it is destroyed, Qt
    // drops them, so none can run later on counters that are gone.
    QObject::connect(&items(), &QAbstractItemModel::rowsInserted, &turns, [&] {
        // The first insertion has nothing before it and isn't counted. Each later one counts only
        // if the event loop ran since the one before: two insertions in the same turn find turned
        // still false.
        if (insertions > 0 && turned) ++afterATurn;
        ++insertions;
        turned = false;
        // A queued call runs only once control is back in the event loop, so turned becomes true
        // exactly when the current turn has ended.
        QMetaObject::invokeMethod(&turns, [&] { turned = true; }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(newFilesPendingIn(folders));
    clock.advance(151ms);
    // The wait is for rows in the outline, not nodes in the tree, because the tree may have read a
    // folder some turns before its slice is shown.
    ASSERT_TRUE(test::runUntil(
        [&] {
            return std::all_of(folders.begin(), folders.end(), [&](const QString& folder) {
                return indexOf(folder + QStringLiteral("/new.txt")).isValid();
            });
        },
        5s));

    // Four folders with one new file each give four insertions, and so three gaps between them. An
    // afterATurn of 3 says that each gap held a turn of the event loop.
    EXPECT_EQ(insertions, 4);
    EXPECT_EQ(afterATurn, 3);
    for (const QString& folder : folders)
        EXPECT_TRUE(outline().isExpanded(indexOf(folder))) << folder.toStdString();
    EXPECT_TRUE(outline().isExpanded(indexOf(QStringLiteral("b/inner"))));
    EXPECT_FALSE(outline().isExpanded(indexOf(QStringLiteral("c/shut"))));
    EXPECT_EQ(selectedNames(), QStringList{"keep.txt"});
    EXPECT_EQ(outline().currentIndex(), indexOf(QStringLiteral("b/keep.txt")));
    tree->stopWatching();
}

// A slow read's turning arc stops when the read ends, whether or not the read changed the rows.
TEST(FileOutline, ASlowReadsArcStopsWhenTheReadEnds) {
    VirtualClock clock;
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    fake->put(QStringLiteral("/r/sub/a.txt"), "a");
    auto tree = test::treeOfFake(fake, clock);
    test::PanelCalls calls;
    FileTreeCoordinator::Inputs inputs = test::showing(tree);
    FileTreeView view(calls.files(), inputs);
    view.show();
    FileTreeItems& items = view.coordinator().items();
    ASSERT_TRUE(test::runUntil([&] { return items.rowCount() > 0; }, 5s));
    // A plain index is enough here: later changes come only under sub, so its own row stays at 0.
    const QModelIndex sub = items.index(0, 0);

    // The first pass adds b.txt and reads sub through its expansion, so rows arrive. The second
    // reads everything again with nothing changed, so no row signal comes that could stop the arc;
    // the end of the read has to do it.
    for (const bool changes : {true, false}) {
        if (changes) fake->put(QStringLiteral("/r/sub/b.txt"), "b");
        // Listings are held before the read is started, so that it stays unfinished until the test
        // lets it go.
        fake->holdListings(true);
        if (changes)
            view.outline().expand(sub);
        else
            tree->refreshEverything();
        // The clock may move only once a listing is waiting. Advanced earlier, the time would pass
        // before the read had begun, and the read wouldn't count as slow.
        ASSERT_TRUE(test::runUntil([&] { return fake->waitingListings() == 1; }, 5s)) << changes;
        clock.advance(151ms);
        EXPECT_TRUE(view.coordinator().showsReading()) << changes;
        fake->holdListings(false);
        // In the second pass sub already has its two rows, a.txt and b.txt, so the row count alone
        // would be true too early. The two slow-read checks are what make the wait last until the
        // reads are over.
        const auto readsDone = [&] {
            const auto folder = tree->folders().value(QStringLiteral("sub"));
            return folder && folder->children && !tree->isReadingSlowly(tree->rootNode()) &&
                   !tree->isReadingSlowly(folder) && items.rowCount(sub) == 2;
        };
        ASSERT_TRUE(test::runUntil(readsDone, 5s)) << changes;
        // The condition is never true, so this just runs the event loop for 30ms and gives a late
        // update of the view time to arrive.
        test::runUntil([] { return false; }, 30ms);
        EXPECT_FALSE(view.coordinator().showsReading()) << changes;
    }
}

// The rows' indexes stay whole through changes: each row's flags say what it is, and a folder that went and
// came back shows its new rows under it, not those of the one that went.
TEST_F(PanelOverFolder, RowsKeepTheirKindAndAReturningFolderItsOwnRows) {
    make(QStringLiteral("b/inner.txt"));
    make(QStringLiteral("c.txt"));
    make(QStringLiteral("d/deep.txt"));
    open();
    expand(QStringLiteral("b"));
    expand(QStringLiteral("d"));
    QAbstractItemModelTester tester(&items(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_TRUE(QDir(root + QStringLiteral("/b")).removeRecursively());
    make(QStringLiteral("a.txt"));
    refresh();
    settle();
    ASSERT_FALSE(indexOf(QStringLiteral("b")).isValid());
    // b comes back only after a refresh has seen it gone. Without that refresh in between, the
    // tree would find a folder with other contents rather than one that left and returned.
    make(QStringLiteral("b/other.txt"));
    make(QStringLiteral("bb"), true);
    refresh();
    settle();
    expand(QStringLiteral("b"));

    const QModelIndex b = indexOf(QStringLiteral("b"));
    ASSERT_EQ(items().rowCount(b), 1);
    const QModelIndex other = items().index(0, 0, b);
    EXPECT_EQ(other.data().toString(), "other.txt");
    // The parent is compared as well as the name: a row still tied to the b that went could show
    // the right text and yet lead up to the wrong place.
    EXPECT_EQ(other.parent(), b);
    // d was at row 1, moved to 0 when b went and to 2 when b and bb came. Its single child has to
    // stay with it through both moves.
    EXPECT_EQ(items().rowCount(indexOf(QStringLiteral("d"))), 1);
    QStringList top;
    for (int i = 0; i < items().rowCount(); ++i) {
        const QModelIndex row = items().index(i, 0);
        top.append(row.data().toString());
        const bool folder = node(row.data().toString())->isDirectory();
        // The flag goes by kind, not by count. bb is an empty folder and must not carry it, since
        // a file may be put there later; a file always carries it.
        EXPECT_EQ(row.flags().testFlag(Qt::ItemNeverHasChildren), !folder) << top.last().toStdString();
        EXPECT_EQ(row.flags().testFlag(Qt::ItemIsDropEnabled), folder) << top.last().toStdString();
    }
    // Folders come before files, and each group is in name order, which is why a.txt stands after
    // d.
    EXPECT_EQ(top, (QStringList{"b", "bb", "d", "a.txt", "c.txt"}));
}

TEST_F(PanelOverFolder, SelectionFallsBackToTheTabsFileOrNothing) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        make(QString::fromLatin1(name));
    open();
    auto in = inputs();
    in.selected = root + QStringLiteral("/c.txt");
    view->apply(in);
    EXPECT_EQ(selectedNames(), QStringList{"c.txt"});

    // Selecting by hand leaves the inputs as they were, still naming c.txt. Once every selected
    // row is gone, that file is what the panel goes back to.
    selectRows({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QFile::remove(root + QStringLiteral("/a.txt"));
    QFile::remove(root + QStringLiteral("/b.txt"));
    refresh();
    EXPECT_EQ(selectedNames(), QStringList{"c.txt"});

    // The tab's file itself goes: nothing stays selected.
    QFile::remove(root + QStringLiteral("/c.txt"));
    // d.txt gives the folder a row that could be selected, so the empty selection below isn't just
    // that of an empty list.
    make(QStringLiteral("d.txt"));
    refresh();
    EXPECT_TRUE(selectedNames().isEmpty());
}

TEST_F(PanelOverFolder, AskingForOneOfThreeSelectedRowsKeepsThemAnotherSelectsItAlone) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        make(QString::fromLatin1(name));
    open();
    selectRows({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    auto in = inputs();
    in.selected = root + QStringLiteral("/b.txt");
    // b.txt is already one of the selected rows, so applying it leaves all three alone. d.txt
    // isn't among them and replaces them.
    view->apply(in);
    EXPECT_EQ(selectedNames(), (QStringList{"a.txt", "b.txt", "c.txt"}));
    in.selected = root + QStringLiteral("/d.txt");
    view->apply(in);
    EXPECT_EQ(selectedNames(), QStringList{"d.txt"});
    // The controller hears every change of the selection, with the files in row order.
    ASSERT_FALSE(calls.selections.isEmpty());
    EXPECT_EQ(calls.selections.last().second, QStringList{root + QStringLiteral("/d.txt")});
    // The first part of a recorded selection is the shown folder with a trailing slash; the second
    // holds full paths.
    EXPECT_EQ(calls.selections.last().first, root + u'/');
}

TEST_F(PanelOverFolder, RevealExpandsTopDownSelectsAndScrollsUnlessTheTabChanged) {
    // The number is padded to two digits, giving file00.txt to file39.txt. Forty rows of 24 pixels
    // need 960, far more than the 200 the view gets below, so the outline has something to scroll.
    for (int i = 0; i < 40; ++i)
        make(QStringLiteral("file%1.txt").arg(i, 2, 10, QChar(u'0')));
    const QString deep = make(QStringLiteral("x/y/z/deep.txt"));
    make(QStringLiteral("p/q/r/far.txt"));
    open();
    view->resize(320, 200);
    QStringList expandedOrder;
    QObject::connect(&outline(), &QTreeView::expanded,
                     [&](const QModelIndex& index) { expandedOrder.append(index.data().toString()); });

    auto in = inputs();
    in.selected = deep;
    // A reveal is asked for by a new request number together with the file. The folders on the way
    // aren't read yet, so the selection comes only after x, y and z have been opened in turn.
    in.revealRequest = 1;
    view->apply(in);
    ASSERT_TRUE(test::runUntil([&] { return selectedNames() == QStringList{"deep.txt"}; }, 5s));
    EXPECT_EQ(expandedOrder, (QStringList{"x", "y", "z"}));
    const QRect shown = outline().visualRect(indexOf(QStringLiteral("x/y/z/deep.txt")));
    EXPECT_TRUE(outline().viewport()->rect().intersects(shown));

    // The tab changes while the folders are read: the finished read selects nothing.
    in.selected = root + QStringLiteral("/p/q/r/far.txt");
    in.revealRequest = 2;
    view->apply(in);
    // This apply names another file but keeps request 2, so the reveal still under way no longer
    // matches the tab's file.
    in.selected = root + QStringLiteral("/file00.txt");
    view->apply(in);
    // Reading goes on down to far.txt even though its reveal is out of date. Waiting for that node
    // makes sure the late read had its chance to take the selection away from file00.txt.
    ASSERT_TRUE(test::runUntil([&] { return node(QStringLiteral("p/q/r/far.txt")) != nullptr; }, 5s));
    settle();
    EXPECT_EQ(selectedNames(), QStringList{"file00.txt"});
}

TEST_F(PanelOverFolder, ClicksOpenFilesAndOnlyDoubleClicksOrReturnToggleFolders) {
    make(QStringLiteral("src/main.cpp"));
    make(QStringLiteral("notes.txt"));
    open();
    // The row's rectangle is asked for at each click, because opening a folder moves the rows
    // below it.
    const auto click = [&](const QString& relative, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, modifiers,
                          outline().visualRect(indexOf(relative)).center());
    };
    click(QStringLiteral("notes.txt"));
    ASSERT_EQ(calls.opened.size(), 1);
    EXPECT_EQ(calls.opened[0].first, (FileLocation{std::nullopt, root + QStringLiteral("/notes.txt")}));
    EXPECT_FALSE(calls.opened[0].second);
    // With Control or Shift a click only changes the selection, so the count of opened files stays
    // at 1.
    click(QStringLiteral("notes.txt"), Qt::ControlModifier);
    click(QStringLiteral("notes.txt"), Qt::ShiftModifier);
    EXPECT_EQ(calls.opened.size(), 1);

    click(QStringLiteral("src"));
    EXPECT_FALSE(outline().isExpanded(indexOf(QStringLiteral("src"))));
    QTest::mouseDClick(outline().viewport(), Qt::LeftButton, {},
                       outline().visualRect(indexOf(QStringLiteral("src"))).center());
    EXPECT_TRUE(outline().isExpanded(indexOf(QStringLiteral("src"))));
    selectRows({QStringLiteral("src")});
    // The double click left src open, so Return shuts it. On a file the same kind of key opens it,
    // as the keypad's Enter does below, and there the second part of the call is true where a
    // click gave false.
    QTest::keyClick(&outline(), Qt::Key_Return);
    EXPECT_FALSE(outline().isExpanded(indexOf(QStringLiteral("src"))));
    selectRows({QStringLiteral("notes.txt")});
    QTest::keyClick(&outline(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(calls.opened.size(), 2);
    EXPECT_TRUE(calls.opened[1].second);
    QTest::keyClick(&outline(), Qt::Key_Escape);
    EXPECT_EQ(calls.focusTerminal, 1);
}

TEST_F(PanelOverFolder, OnlyThePersonsExpansionIsNews) {
    make(QStringLiteral("kept/a.txt"));
    make(QStringLiteral("other/b.txt"));
    tree = std::make_shared<FileTreeModel>(FileLocation{std::nullopt, root}, false, files, clock);
    // The expansion is put into the tree before any view exists, as when an earlier state is
    // restored. The view has to open kept from it without reporting a change.
    tree->expand({QStringLiteral("kept")});
    view = std::make_unique<FileTreeView>(calls.files(), inputs());
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return indexOf(QStringLiteral("kept/a.txt")).isValid(); }, 5s));
    EXPECT_TRUE(outline().isExpanded(indexOf(QStringLiteral("kept"))));
    refresh();
    EXPECT_EQ(calls.stateChanges, 0);

    expand(QStringLiteral("other"));
    EXPECT_EQ(calls.stateChanges, 1);
    EXPECT_TRUE(node(QStringLiteral("other"))->isExpanded);
    EXPECT_TRUE(tree->expandedPaths().contains(QStringLiteral("other")));
    // A refresh goes over the open folders again, and must not report the expansion of other a
    // second time.
    refresh();
    EXPECT_EQ(calls.stateChanges, 1);
}

TEST_F(PanelOverFolder, UnsavedDotsFollowTheStore) {
    const QString notes = make(QStringLiteral("notes.txt"));
    make(QStringLiteral("src/x.txt"));
    open();
    const auto unsavedOf = [&](const QString& relative) {
        // cell returns either a file's cell or a notice's, and std::get throws on the wrong one,
        // so this helper is only for rows of files and folders.
        const FileCellView::Row row = coordinator().cell(indexOf(relative));
        return std::get<FileCellView::Cell>(row).isUnsaved;
    };
    EXPECT_FALSE(unsavedOf(QStringLiteral("notes.txt")));
    // src is put in the set on purpose, to show that a folder's row ignores it. The rows take up
    // the changed set when trackUnsaved is called.
    calls.unsaved = {FileKey{std::nullopt, notes}, FileKey{std::nullopt, root + QStringLiteral("/src")}};
    coordinator().trackUnsaved();
    EXPECT_TRUE(unsavedOf(QStringLiteral("notes.txt")));
    EXPECT_FALSE(unsavedOf(QStringLiteral("src"))); // folders carry no dot
    calls.unsaved.clear();
    coordinator().trackUnsaved();
    EXPECT_FALSE(unsavedOf(QStringLiteral("notes.txt")));
}

// Counted and named, its bytes that are not UTF-8 escaped as `ls -b` writes them.
TEST_F(PanelOverFolder, ANameThatIsNotUtf8IsCountedInARowOfItsOwn) {
    make(QStringLiteral("a.txt"));
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The path is kept as raw bytes and
    // opened with fopen, since a QString would not carry them through unchanged.
    const QByteArray odd = QFile::encodeName(root) + "/odd-\xff\xfe.txt";
    {
        FILE* written = std::fopen(odd.constData(), "w");
        ASSERT_TRUE(written);
        std::fclose(written);
    }
    open();
    ASSERT_TRUE(test::runUntil([&] { return items().rowCount() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(items().data(items().index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("a.txt"));
    const QModelIndex notice = items().index(1, 0);
    ASSERT_TRUE(items().notice(notice));
    // The escapes are octal: 0xff is 255, or 377, and 0xfe is 254, or 376. The doubled backslashes
    // stand for single ones in the text.
    EXPECT_EQ(std::get<FileCellView::NoticeCell>(coordinator().cell(notice)).text,
              QStringLiteral("1 name can't be shown: odd-\\377\\376.txt"));
    // Each row's flags say what it is, the notice after the files.
    EXPECT_TRUE(items().flags(items().index(0, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(items().flags(items().index(0, 0)).testFlag(Qt::ItemNeverHasChildren));
    EXPECT_FALSE(items().flags(notice).testFlag(Qt::ItemIsSelectable));
}

TEST(FileOutline, NoticeRowsAreNotSelectableAndOfTheRowsHeight) {
    struct Case {
        FileNotice::Kind kind;
        int height;
    };
    const QList<Case> cases = {
        {FileNotice::Kind::cantBeRead(QStringLiteral("no")), 24},
        {FileNotice::Kind::unreadWhileAway(), 24},
        {FileNotice::Kind::tooManyTerminals(), 24},
        {FileNotice::Kind::namesCantBeShown(3), 24},
        {FileNotice::Kind::listingNotice(QStringLiteral("x")), 24},
    };
    for (const Case& c : cases) {
        const FileNotice notice(c.kind, {});
        EXPECT_EQ(FileTreeCoordinator::rowHeight(&notice), c.height) << int(c.kind.kind);
    }
    // A null pointer stands for a row without a notice, which has the same height as those with
    // one.
    EXPECT_EQ(FileTreeCoordinator::rowHeight(nullptr), 24);

    // A folder of another computer that cannot be read shows its notice in place of its rows.
    VirtualClock clock;
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    fake->put(QStringLiteral("/r/sub/a.txt"), "a");
    fake->failListing(QStringLiteral("/r/sub"),
                      ProjectFileError::denied(QStringLiteral("Permission denied")));
    auto tree = test::treeOfFake(fake, clock);
    test::PanelCalls calls;
    FileTreeCoordinator::Inputs inputs = test::showing(tree);
    FileTreeView view(calls.files(), inputs);
    view.show();
    FileTreeItems& items = view.coordinator().items();
    ASSERT_TRUE(test::runUntil([&] { return items.rowCount() > 0; }, 5s));
    const QModelIndex sub = items.index(0, 0);
    view.outline().expand(sub);
    // The index of sub is asked for afresh, as a plain index isn't meant to be kept over changes
    // to the model.
    ASSERT_TRUE(test::runUntil([&] { return items.rowCount(items.index(0, 0)) > 0; }, 5s));
    const QModelIndex notice = items.index(0, 0, items.index(0, 0));
    ASSERT_TRUE(items.notice(notice));
    EXPECT_FALSE(items.flags(notice).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(view.outline().visualRect(notice).height(), 24);
    EXPECT_EQ(view.outline().visualRect(items.index(0, 0)).height(), 24);
    // With uniform heights QTreeView measures one row and uses the result for all. That holds only
    // while notices and files are equally tall, so a kind of another height would be laid out
    // wrongly.
    EXPECT_TRUE(view.outline().uniformRowHeights());
    // Its whole text is its tip, however much the row shows.
    EXPECT_EQ(items.data(notice, Qt::ToolTipRole).toString(),
              std::get<FileCellView::NoticeCell>(view.coordinator().cell(notice)).text);
    EXPECT_TRUE(std::holds_alternative<FileCellView::NoticeCell>(view.coordinator().cell(notice)));
}

} // namespace
} // namespace corvane
