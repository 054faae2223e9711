/*
 * Folds ticks built by hand into a RemoteWatchState and checks both the update that each call
 * returns and what the state holds afterwards. The set, removed and tick helpers build the input,
 * so no text is parsed here. Sections such as small, file and agent become items, while dir and
 * files feed the watched folders and files. The order of calls matters: a tick is judged against
 * those applied before it, and startChannel() begins the count anew. Times are passed in, so no
 * test waits.
 */
#include "CorvaneCore/Mirror/RemoteWatchState.h"

#include <gtest/gtest.h>

namespace corvane {
namespace statetests {

using namespace std::chrono_literals;
using S = RemoteWatchSection;

// A fixed start an hour into the clock. Tests add seconds to it, which makes every age exact.
const MonotonicInstant t0{std::chrono::hours(1)};

RemoteWatchChange set(S section, const QString& key, const QString& value) {
    return RemoteWatchChange::set(section, key, value);
}
RemoteWatchChange removed(S section, const QString& key) {
    return RemoteWatchChange::removed(section, key);
}

// The tick is built as complete even when failed sections are given; naming a section is what
// makes the state treat it as incomplete. Leaving watched out gives a tick with no watched part,
// which is not the same as passing an empty RemoteWatchedTick.
RemoteWatchTick tick(qint64 number, QList<RemoteWatchChange> changes = {}, QSet<S> failed = {}, bool full = false,
                     std::optional<RemoteWatchedTick> watched = std::nullopt) {
    return RemoteWatchTick::make({.number = number,
                                  .isFull = full,
                                  .complete = true,
                                  .changes = std::move(changes),
                                  .failed = std::move(failed),
                                  .watched = std::move(watched)});
}

TEST(RemoteWatchStateTests, foldsItemsAndReportsOnlyRealChanges) {
    RemoteWatchState state;
    // Only the small record is reported: the dir and files records do not become items, and the
    // pane removed here was never known.
    auto update = state.apply(tick(1, {set(S::small, "/a", "x"), set(S::dir, "/w/e", "f 1 2 3"),
                                       set(S::files, "/f", "f 1 2 3"), removed(S::pane, "%9")}),
                              t0);
    EXPECT_EQ(update.changed, (QMap<S, QSet<QString>>{{S::small, {"/a"}}}));
    EXPECT_TRUE(update.removed.isEmpty());
    EXPECT_FALSE(state.items().contains(S::dir) || state.items().contains(S::files));

    // Setting "/a" to the value it already has and removing an unknown key both change nothing, so
    // "/b" alone is reported.
    update = state.apply(tick(2, {set(S::small, "/a", "x"), removed(S::small, "/zzz"), set(S::small, "/b", "y")}), t0);
    EXPECT_EQ(update.changed, (QMap<S, QSet<QString>>{{S::small, {"/b"}}}));
    EXPECT_TRUE(update.removed.isEmpty());
    update = state.apply(tick(3, {removed(S::small, "/a")}), t0);
    EXPECT_EQ(update.removed, (QMap<S, QSet<QString>>{{S::small, {"/a"}}}));
    EXPECT_EQ(state.items().value(S::small), (QHash<QString, QString>{{"/b", "y"}}));
}

TEST(RemoteWatchStateTests, eachUpdateKeepsItsOwnKeysWhateverIsAppliedAfterIt) {
    using Keys = QMap<S, QSet<QString>>;
    RemoteWatchState state;
    // This update stays alive to the end of the test, so later calls must not write into its sets.
    const auto kept = state.apply(tick(1, {set(S::file, "/a", "1"), removed(S::small, "/none")}), t0);
    const auto second = state.apply(tick(2, {set(S::file, "/b", "1"), set(S::file, "/a", "2")}), t0);
    EXPECT_EQ(kept.changed, (Keys{{S::file, {"/a"}}}));
    // A new key and a key with a new value are both "changed"; the update does not tell them
    // apart.
    EXPECT_EQ(second.changed, (Keys{{S::file, {"/a", "/b"}}}));

    // Updates let go of at once, a set taken out of one, and a copy of the state applied alongside.
    QSet<QString> taken;
    {
        // The set is copied out before the update goes, and has to keep "/c" while the state goes
        // on with other keys.
        const auto third = state.apply(tick(3, {set(S::file, "/c", "1"), set(S::agent, "7 args", "x")}), t0);
        taken = third.changed.value(S::file);
    }
    EXPECT_EQ(state.apply(tick(4, {set(S::agent, "7 args", "y"), removed(S::file, "/a")}), t0).changed,
              (Keys{{S::agent, {"7 args"}}}));
    // Both hold "/b" and "/c" at this point. Each then removes a different one, and neither update
    // may show the key removed from the other.
    RemoteWatchState copy = state;
    const auto fifth = state.apply(tick(5, {removed(S::file, "/b"), set(S::small, "/s", "1")}), t0);
    const auto copied = copy.apply(tick(5, {removed(S::file, "/c")}), t0);
    // An empty tick reports nothing, so keys from the tick before do not linger in a reused set.
    EXPECT_EQ(state.apply(tick(6), t0).changed, Keys());
    EXPECT_EQ(taken, (QSet<QString>{"/c"}));
    EXPECT_EQ(fifth.changed, (Keys{{S::small, {"/s"}}}));
    EXPECT_EQ(fifth.removed, (Keys{{S::file, {"/b"}}}));
    EXPECT_TRUE(copied.changed.isEmpty());
    EXPECT_EQ(copied.removed, (Keys{{S::file, {"/c"}}}));
    EXPECT_EQ(second.changed, (Keys{{S::file, {"/a", "/b"}}}));
}

TEST(RemoteWatchStateTests, firstOfChannelAndAuthoritativeOncePerChannel) {
    RemoteWatchState state;
    // Empty on purpose: that a watched part is there at all is what counts for being the first of
    // the channel.
    const RemoteWatchedTick watched;
    EXPECT_TRUE(state.apply(tick(1, {}, {}, false, watched), t0).watched->isFirstOfChannel);
    EXPECT_FALSE(state.apply(tick(2, {}, {}, false, watched), t0).watched->isFirstOfChannel);

    // A full tick with a failed section is not authoritative and does not use up the chance, so
    // the next full tick that is complete still becomes the one.
    EXPECT_FALSE(state.apply(tick(3, {}, {S::file}, true), t0).isAuthoritative);
    EXPECT_TRUE(state.apply(tick(4, {}, {}, true), t0).isAuthoritative);
    EXPECT_FALSE(state.apply(tick(5, {}, {}, true), t0).isAuthoritative);
    // A new channel forgets the last tick and lets both one-time marks be given again, though its
    // tick numbers start over at 1.
    state.startChannel();
    EXPECT_TRUE(state.items().isEmpty());
    EXPECT_FALSE(state.lastTick());
    EXPECT_TRUE(state.apply(tick(1, {}, {}, true, watched), t0).isAuthoritative);
    EXPECT_TRUE(state.apply(tick(2, {}, {}, false, watched), t0).watched->isFirstOfChannel == false);
}

TEST(RemoteWatchStateTests, agesAndAnswersByTicksAndIntervals) {
    RemoteWatchState state;
    // With no tick and no one-shot read there is nothing to answer from.
    EXPECT_FALSE(state.isAnswerable(t0, 2s));
    state.apply(tick(6), t0);
    // Four ticks without pane follow the complete tick 6. They move the last tick on to 10 but
    // leave the last complete one where it was.
    for (qint64 n = 7; n <= 10; ++n) state.apply(tick(n, {}, {S::pane}), t0);
    EXPECT_EQ(state.lastCompleteTick(), 6);
    EXPECT_EQ(state.lastCompleteAt(), t0);
    // The age is the larger of two counts: ticks since the last complete one, 10 - 6 = 4, and
    // whole intervals since then, 2s / 2s = 1. At 4 the state no longer answers.
    EXPECT_EQ(state.ageInTicks(t0 + 2s, 2s), 4);
    EXPECT_FALSE(state.isAnswerable(t0 + 2s, 2s));

    RemoteWatchState later;
    later.apply(tick(8), t0);
    later.apply(tick(9, {}, {S::fd}), t0);
    later.apply(tick(10, {}, {S::agent}), t0);
    // Here 10 - 8 gives 2 ticks and half an interval counts as none, so the age is 2 and the state
    // still answers.
    EXPECT_EQ(later.ageInTicks(t0 + 1s, 2s), 2);
    EXPECT_TRUE(later.isAnswerable(t0 + 1s, 2s));
    // Time alone ages it too: four whole intervals.
    EXPECT_EQ(later.ageInTicks(t0 + 8s, 2s), 4);
}

TEST(RemoteWatchStateTests, aOneShotReadOverlaysUntilACompleteTickAndIsRefusedWhenIncomplete) {
    RemoteWatchState state;
    state.apply(tick(1, {set(S::file, "/t", "1 1 1"), set(S::file, "/both", "1 1 1"), set(S::pid, "old", "5")}), t0);
    // One failed section, whichever of these two, refuses the read as a whole, and the "x" it
    // brought does not show up in the tables.
    EXPECT_FALSE(state.applyOnce(tick(1, {set(S::pid, "x", "1")}, {S::pane}), t0));
    EXPECT_FALSE(state.applyOnce(tick(1, {set(S::pid, "x", "1")}, {S::small}), t0));
    EXPECT_EQ(state.tables().pidFiles, (QHash<QString, qint32>{{"old", 5}}));

    // The removal of "new" comes last on purpose: in a one-shot read it has no effect, as the
    // expected table shows.
    ASSERT_TRUE(state.applyOnce(tick(1, {set(S::pid, "new", "7"), set(S::file, "/only", "2 2 2"),
                                         set(S::file, "/both", "3 3 3"), removed(S::pid, "new")}),
                                t0 + 10s));
    // The read's process files replace the earlier table, so "old" is gone, while files below are
    // merged by path and the read wins for "/both".
    EXPECT_EQ(state.tables().pidFiles, (QHash<QString, qint32>{{"new", 7}}));
    // Called with false, tables() leaves the files empty although both the ticks and the read have
    // some.
    EXPECT_EQ(state.tables(false).files, (QHash<QString, RemoteFileStat>{}));
    EXPECT_EQ(state.tables().files, (QHash<QString, RemoteFileStat>{{"/t", {1, 1, 1}}, {"/only", {2, 2, 2}},
                                                                    {"/both", {3, 3, 3}}}));
    // Before any complete tick of a channel, the overlay answers for four intervals.
    state.startChannel();
    // The read was taken at t0 + 10s. Seven seconds later three whole intervals of 2s have passed;
    // at eight it is four, which is too old.
    EXPECT_TRUE(state.isAnswerable(t0 + 10s + 7s, 2s));
    EXPECT_FALSE(state.isAnswerable(t0 + 10s + 8s, 2s));

    // An incomplete tick leaves the overlay in place. The first complete one drops it and says so
    // once, so tick 4 has nothing left to drop.
    EXPECT_FALSE(state.apply(tick(2, {}, {S::agent}), t0).droppedOverlay);
    EXPECT_TRUE(state.apply(tick(3), t0).droppedOverlay);
    EXPECT_FALSE(state.apply(tick(4), t0).droppedOverlay);
    // The channel's own process files went with startChannel() and the read's with the overlay, so
    // neither "old" nor "new" is left.
    EXPECT_TRUE(state.tables().pidFiles.isEmpty());
}

TEST(RemoteWatchStateTests, watchedPartsPassEntriesAndWithholdRemovalsOfUnreadFolders) {
    RemoteWatchState state;
    RemoteWatchedTick first{.dirsGeneration = 3, .filesGeneration = 4};
    first.baselines = {{"/w", 2}, {"/gone", 1}};
    // A count is taken only for a folder that already has a base, so this one must not create an
    // entry.
    first.counts = {{"/unknown", 9}};
    state.apply(tick(1, {set(S::files, "/f", "f 1 2 3"), set(S::files, "/g", "f 1 2 3")}, {}, false, first), t0);
    // The base of 2 becomes the folder's count.
    EXPECT_EQ(state.watchedFolders().value("/w"), (RemoteWatchedFolder{2, 1, false}));
    EXPECT_FALSE(state.watchedFolders().contains("/unknown"));

    RemoteWatchedTick second;
    second.counts = {{"/w", 5}};
    second.missing = {"/m"};
    // "/w" is both unwatched and given a new base in this tick, while "/gone" is only unwatched.
    // That difference decides which of them stays below.
    second.unwatchedFolders = {"/gone", "/w"};
    second.baselines = {{"/w", 6}};
    second.deniedFolders = {"/d"};
    second.unwatchedFiles = {"/f", "/g"};
    // Removals in "/w", "/m", "/d" and "/gone" are withheld, as those folders are unwatched,
    // missing or denied in this tick and an absent entry proves nothing. "/top" has the parent
    // "/", which is none of these, so it passes. "/w/bad" has a stat that does not parse and is
    // left out of the changed entries.
    const auto update = state.apply(
        tick(2,
             {set(S::dir, "/w/new", "f 9 9 9.5"), set(S::dir, "/w/bad", "f x"), removed(S::dir, "/w/old"),
              removed(S::dir, "/m/x"), removed(S::dir, "/d/x"), removed(S::dir, "/gone/x"), removed(S::dir, "/top"),
              set(S::files, "/f", "f 2 2 2"), removed(S::files, "/never")},
             {S::files}, false, second),
        t0);
    ASSERT_TRUE(update.watched);
    const RemoteWatchedUpdate& watched = *update.watched;
    EXPECT_EQ(watched.changedEntries, QStringList{"/w/new"});
    // The fraction is kept as nanoseconds: 9.5 becomes 9 seconds and 500000000.
    EXPECT_EQ(watched.entryStats.value("/w/new").modified, (FileTime{9, 500000000}));
    // "/w" is unwatched in this tick, so its entries are not taken as gone.
    EXPECT_EQ(watched.removedEntries, QStringList{"/top"});
    // A removed file is passed on even if the state never knew it, and even though the files
    // section failed, which filesAnswered reports separately.
    EXPECT_EQ(watched.removedFiles, QStringList{"/never"});
    EXPECT_FALSE(watched.filesAnswered);
    EXPECT_EQ(watched.denied, QStringList{"/d"});
    // Folders come first and files after them, each in the order given.
    EXPECT_EQ(watched.unwatched, (QStringList{"/gone", "/w", "/f", "/g"}));
    // The unwatched file that was also set in the tick stays.
    // Baselined in the same tick, so it stays, and the count that follows the baseline wins.
    EXPECT_EQ(state.watchedFolders().value("/w"), (RemoteWatchedFolder{5, 2, false}));
    EXPECT_FALSE(state.watchedFolders().contains("/gone"));
    EXPECT_EQ(state.watchedFolders().value("/m"), (RemoteWatchedFolder{std::nullopt, std::nullopt, true}));
    // "/g" was only unwatched and goes; "/f" was also set in the same tick.
    EXPECT_EQ(state.watchedFiles().keys(), QStringList{"/f"});
    EXPECT_EQ(state.tables().dirs, state.watchedFolders());

    // "/w" is watched again by now, so it is the failed dir section alone that holds this removal
    // back.
    const auto failed = state.apply(tick(3, {removed(S::dir, "/w/old")}, {S::dir}, false, RemoteWatchedTick{}), t0);
    EXPECT_TRUE(failed.watched->removedEntries.isEmpty());
}

TEST(RemoteWatchStateTests, folderParents) {
    // The parent of a top entry is "/", not an empty string, and a name without a slash is its own
    // parent.
    EXPECT_EQ(RemoteFolderPath::parent("/a"), "/");
    EXPECT_EQ(RemoteFolderPath::parent("/a/b/c"), "/a/b");
    EXPECT_EQ(RemoteFolderPath::parent("name"), "name");
}

} // namespace statetests
} // namespace corvane
