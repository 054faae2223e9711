/*
 * Destroys a panel while its asynchronous work is unfinished, then lets that work run on. One test
 * leaves a rename, a move and a drop sleeping; the other leaves two reveals waiting on held folder
 * listings. In both the tree stays alive past the panel.
 */
#include "FileTreeTestSupport.h"

#include "support/files/FakeProjectFileSystem.h"

#include <QLineEdit>
#include <QMimeData>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::PanelOverFolder;

TEST_F(PanelOverFolder, APanelGoneWhileARenameAndADropRunTouchesNothingFreed) {
    make(QStringLiteral("a.txt"));
    make(QStringLiteral("b.txt"));
    make(QStringLiteral("dest"), true);
    open();
    // Makes all three operations sleep after recording their call, so they are still suspended
    // when the view goes a few lines further down.
    calls.delay = 40ms;
    calls.renaming = [](const FileLocation&, const QString&) { return true; };
    calls.dropping = [&](const test::PanelCalls::Drop&) {
        return QStringList{root + QStringLiteral("/dest/x")};
    };
    coordinator().beginRename(node(QStringLiteral("a.txt")));
    coordinator().renameField()->setText(QStringLiteral("c.txt"));
    coordinator().endRename(true);
    coordinator().dragBegan({node(QStringLiteral("b.txt"))});
    QMimeData nothing;
    // The outline as the source makes this a move of the dragged b.txt; the null source below
    // makes a drop from outside.
    ASSERT_TRUE(coordinator().acceptDrop(nothing, &outline(), Qt::CopyAction, node(QStringLiteral("dest"))));
    QMimeData outside;
    outside.setUrls({QUrl::fromLocalFile(dir.path() + QStringLiteral("/elsewhere"))});
    ASSERT_TRUE(coordinator().acceptDrop(outside, nullptr, Qt::CopyAction, node(QStringLiteral("dest"))));
    view.reset();
    // The condition is never true, so this waits the full 120 ms, three times the delay, and every
    // operation wakes with no panel.
    test::runUntil([] { return false; }, 120ms);
    EXPECT_EQ(calls.renames.size(), 1);
    EXPECT_EQ(calls.moves.size(), 1);
    EXPECT_EQ(calls.drops.size(), 1);
    // The tree outlives the panel and no longer calls it.
    refresh();
}

TEST(FilePanelLifetime, APanelGoneWhileARevealReadsFoldersTouchesNothingFreed) {
    VirtualClock clock;
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    fake->put(QStringLiteral("/r/x/y/deep.txt"), "a");
    auto tree = test::treeOfFake(fake, clock);
    test::PanelCalls calls;
    FileTreeCoordinator::Inputs inputs = test::showing(tree);
    auto view = std::make_unique<FileTreeView>(calls.files(), inputs);
    ASSERT_TRUE(test::runUntil([&] { return view->coordinator().items().rowCount() > 0; }, 5s));
    fake->holdListings(true);
    inputs.selected = QStringLiteral("/r/x/y/deep.txt");
    inputs.revealRequest = 1;
    view->apply(inputs);
    inputs.folderToReveal = QStringLiteral("/r/x/y/");
    inputs.folderRevealRequest = 1;
    view->apply(inputs);
    test::runUntil([] { return false; }, 30ms);
    view.reset();
    // Released only now, so the listings the reveals asked for arrive after the panel has gone.
    fake->holdListings(false);
    ASSERT_TRUE(
        test::runUntil([&] { return tree->loadedNode(QStringLiteral("/r/x/y/deep.txt")) != nullptr; }, 5s));
    test::runUntil([] { return false; }, 30ms);
}

} // namespace
} // namespace corvane
