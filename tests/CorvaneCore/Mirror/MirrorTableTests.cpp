/*
 * Exercises MirrorTable as the single holder of a mirror's state, with reads and changes passed in
 * as callbacks. A read hands its body the state with a layout compiled from the roots, and that
 * layout is kept until a change passing true drops it. The tests also check the folder tree
 * derived from the state and the read times kept by path.
 */
#include "CorvaneCore/Mirror/MirrorTable.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace mirrortabletests {

MirrorState stateWithRoot() {
    MirrorState state = MirrorState::fresh("0123456789ab");
    state.roots = {{"claude", "/r", {{"p", 1, "*.jsonl", "appendOnly"}}}};
    state.files.insert("/r/p/a.jsonl", MirrorState::Entry{"appendOnly"});
    state.existingFolders = {"/r/p/sub"};
    state.deniedFolders = {"/r/q"};
    return state;
}

TEST(MirrorTableTests, layoutIsCompiledOnceAndDroppedByChangesThatAskIt) {
    MirrorTable table("/m/mirror", stateWithRoot());
    EXPECT_FALSE(table.hasCachedLayout());
    EXPECT_TRUE(table.read(
        [](const MirrorState&, const MirrorLayout& layout) { return layout.match("/r/p/a.jsonl"); }));
    EXPECT_TRUE(table.hasCachedLayout());
    // Passing false says the layout is unaffected: a failure count leaves the roots alone, so the
    // compiled layout survives.
    table.change(false, [](MirrorState& state) { state.files["/r/p/a.jsonl"].failures = 1; });
    EXPECT_TRUE(table.hasCachedLayout());
    table.change(true, [](MirrorState& state) {
        state.roots = {{"claude", "/s", {{"p", 1, "*", "whole"}}}};
    });
    EXPECT_FALSE(table.hasCachedLayout());
    // The old layout knew only root /r, so a match under /s shows a fresh compile.
    EXPECT_TRUE(
        table.read([](const MirrorState&, const MirrorLayout& layout) { return layout.match("/s/p/x"); }));
    EXPECT_EQ(table.changes(), 2u);
    // A body that throws may already have altered the state, so it still counts as a change: 2
    // becomes 3.
    EXPECT_THROW(table.change(true, [](MirrorState&) { throw std::runtime_error("midway"); }),
                 std::runtime_error);
    EXPECT_EQ(table.changes(), 3u);
    // The counter is unsigned and wraps, so one change after the maximum gives 0.
    table.setChangesForTesting(std::numeric_limits<quint64>::max());
    table.change(false, [](MirrorState&) {});
    EXPECT_EQ(table.changes(), 0u);
}

TEST(MirrorTableTests, folderTreeFromFilesExistingAndDeniedPaths) {
    MirrorState state = stateWithRoot();
    state.files.insert("/r/a", MirrorState::Entry{"whole"});
    state.files.insert("/r/a/b", MirrorState::Entry{"whole"});
    state.files.insert("/elsewhere/x", MirrorState::Entry{"whole"});
    state.deniedFolders.insert("/r/p/denied.jsonl");
    MirrorTable table("/m/mirror", state);
    using C = MirrorTable::Children;
    // /r/a is recorded as a file but /r/a/b lies beneath it, so it is expected as a folder.
    EXPECT_EQ(table.children("/r"), (C{{"a", true}, {"p", true}, {"q", true}}));
    EXPECT_FALSE(table.hasCachedLayout()) << "the tree is built with a layout of its own";
    // denied.jsonl sits in the same denied set as /r/q, yet is expected as a file; its name fits
    // the *.jsonl pattern of p.
    EXPECT_EQ(table.children("/r/p"), (C{{"a.jsonl", false}, {"denied.jsonl", false}, {"sub", true}}));
    EXPECT_EQ(table.children("/r/p/sub"), std::nullopt);
    // Paths outside the roots have no children, even /elsewhere, which has a recorded file.
    EXPECT_EQ(table.children("/"), std::nullopt);
    EXPECT_EQ(table.children("/elsewhere"), std::nullopt);
    // The tree was already asked for above, so a stale one would lack the new file.
    table.change(true, [](MirrorState& s) { s.files.insert("/r/new", MirrorState::Entry{"whole"}); });
    EXPECT_TRUE(table.children("/r")->contains("new"));
}

TEST(MirrorTableTests, readsAreNotedEvenWhenTheBodyFails) {
    MirrorTable table("/m/mirror", stateWithRoot());
    EXPECT_EQ(table.lastRead("/r/p/a.jsonl"), std::nullopt);
    const auto before = MirrorTable::Clock::now();
    EXPECT_THROW(table.readNoting(
                     "/r/p/a.jsonl",
                     [](const MirrorState&, const MirrorLayout&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    ASSERT_TRUE(table.lastRead("/r/p/a.jsonl"));
    EXPECT_GE(*table.lastRead("/r/p/a.jsonl"), before);
    EXPECT_EQ(table.incomingPath("A.part"), "/m/mirror/.incoming/A.part");
}

} // namespace mirrortabletests
} // namespace corvane
