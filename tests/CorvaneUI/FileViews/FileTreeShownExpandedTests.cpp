#include "FileTreeTestSupport.h"

namespace corvane::test {
namespace {

// A tree expanded before the panel shows it (a folder shown again, a restored window): the outline opens
// the same folders, however deep.
TEST_F(PanelOverFolder, ATreeExpandedBeforeItShowsOpensTheSameFolders) {
    make(QStringLiteral("a/b/c/deep.txt"));
    make(QStringLiteral("a/top.txt"));
    make(QStringLiteral("z.txt"));
    tree = std::make_shared<FileTreeModel>(FileLocation{std::nullopt, root}, false, files, clock);
    tree->expand({QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c")});
    ASSERT_TRUE(runUntil([&] { return !tree->isExpanding(); }, std::chrono::seconds(5)));
    tree->rows(node("a/b/c"));
    ASSERT_TRUE(runUntil([&] { return node("a/b/c")->children.has_value(); }, std::chrono::seconds(5)));
    view = std::make_unique<FileTreeView>(calls.files(), inputs());
    view->resize(320, 600);
    view->show();
    ASSERT_TRUE(runUntil(
        [&] {
            for (const char* folder : {"a", "a/b", "a/b/c"}) {
                const QModelIndex index = indexOf(QString::fromLatin1(folder));
                if (!index.isValid() || !outline().isExpanded(index)) return false;
            }
            return indexOf(QStringLiteral("a/b/c/deep.txt")).isValid();
        },
        std::chrono::seconds(5)));
    // Opening them again is no news of the person's.
    EXPECT_EQ(calls.stateChanges, 0);
}

} // namespace
} // namespace corvane::test
