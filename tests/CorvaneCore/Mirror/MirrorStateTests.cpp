/*
 * Tests the saved state of a mirror: its JSON form and the questions asked of it. A state with its
 * fields filled in is encoded, changed in one place and decoded again, which must give either a
 * complete state or none. The remaining tests build small states by hand and ask about denied and
 * retired paths, about whether an entry is caught up with its listing, and about the tail bytes
 * kept beside a copy.
 */
#include "CorvaneCore/Mirror/MirrorState.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane {
namespace mirrorstatetests {

// Decoding is given the machine it expects and refuses a state written for another, so the fixture
// and the calls to decoded share this value.
const QString machine = "0123456789ab";

// Fills the lists and optionals so that a field lost in encoding shows up as an inequality. The
// inode is the largest 64-bit value, which neither a signed integer nor a double can hold exactly,
// and the fractions of the times are exact in binary.
MirrorState everyField() {
    MirrorState state = MirrorState::fresh(machine);
    state.hasCompleteListing = true;
    state.isFirstSyncDone = true;
    state.roots = {
        {"claude", "/h/.claude", {{"projects", 2, "*.jsonl", "appendOnly"}, {".", 1, "x", "small"}}}};
    state.retiredRoots = {{"codex", "/h/.codex", {{"sessions", 4, "rollout-*.jsonl", "appendOnly"}}}};
    state.executables.insert("/usr/bin/claude", {18446744073709551615ULL, 123, 1700000000.25});
    MirrorState::Entry entry;
    entry.kind = "appendOnly";
    entry.listed = MirrorState::Stat{18446744073709551615ULL, 1000, 1700000001.5};
    MirrorState::Copy copy;
    copy.bytes = 900;
    copy.remoteInode = 18446744073709551615ULL;
    copy.modified = 1700000002.125;
    copy.localInode = 42;
    copy.remoteModified = 1700000001.5;
    copy.localLength = 800;
    // The length is given because the first byte is NUL: NUL, 0xff, a space and "tail" make 7.
    // Such bytes are not valid UTF-8, so they cannot go into JSON as they are.
    copy.remoteTail = QByteArray("\x00\xff tail", 7);
    copy.slimmedUnder = 1;
    copy.compactedAt = 700;
    copy.packedSize = 4096;
    entry.copy = copy;
    entry.incoming = MirrorState::Incoming{"A-B.part", 7, 10, 1700000003.75};
    entry.small = "text \u00e9";
    entry.needsWhole = true;
    entry.awaitedByFirstSync = true;
    entry.failures = 2;
    state.files.insert("/h/.claude/projects/p/s.jsonl", entry);
    state.deniedFolders = {"/h/.claude/no"};
    state.existingFolders = {"/h/.claude/projects", "/h/.claude/projects/p"};
    return state;
}

// The state's JSON with one change made to it.
QByteArray edited(const std::function<void(nlohmann::json&)>& edit) {
    // Encoded afresh for each call, so the changes of one case do not reach the next.
    const QByteArray encoded = everyField().encoded();
    auto document = nlohmann::json::parse(encoded.toStdString());
    edit(document);
    return QByteArray::fromStdString(document.dump());
}

// The key must equal the one everyField inserts, since operator[] on a mutable document would
// otherwise add a new empty entry and the edit would test nothing.
nlohmann::json& entryOf(nlohmann::json& document) {
    return document["files"]["/h/.claude/projects/p/s.jsonl"];
}

TEST(MirrorStateTests, roundTripsEveryFieldWithAllTenKeys) {
    const MirrorState state = everyField();
    const QByteArray encoded = state.encoded();
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_FALSE(encoded.contains("null"));
    const auto document = nlohmann::json::parse(encoded.toStdString());
    // The version and the machine are counted beside the eight fields that everyField sets.
    EXPECT_EQ(document.size(), 10u);
    EXPECT_EQ(MirrorState::decoded(encoded, machine), state);
    EXPECT_EQ(MirrorState::decoded(MirrorState::fresh(machine).encoded(), machine),
              MirrorState::fresh(machine));
}

TEST(MirrorStateTests, readsOrRefusesWholeFilesAsTheFormatSays) {
    struct Case {
        const char* name;
        QByteArray json;
        bool reads;
    };
    // The checks after the loop pick cases 0 and 2 by index, so new cases belong after those. A
    // refusal concerns the whole file: one bad field in one entry gives no state at all. Missing
    // lists, unknown keys and a null copy are tolerated, whereas an entry's counter and flags must
    // be present.
    const QList<Case> cases{
        {"optional top keys missing", edited([](auto& d) {
             d.erase("deniedFolders");
             d.erase("existingFolders");
             d.erase("retiredRoots");
         }),
         true},
        {"unknown keys at every level", edited([](auto& d) {
             d["extra"] = 1;
             entryOf(d)["extra"] = "x";
             entryOf(d)["copy"]["extra"] = {1, 2};
             d["roots"][0]["patterns"][0]["extra"] = nullptr;
         }),
         true},
        {"copy null", edited([](auto& d) { entryOf(d)["copy"] = nullptr; }), true},
        {"failures missing", edited([](auto& d) { entryOf(d).erase("failures"); }), false},
        {"needsWhole missing", edited([](auto& d) { entryOf(d).erase("needsWhole"); }), false},
        {"awaitedByFirstSync missing", edited([](auto& d) { entryOf(d).erase("awaitedByFirstSync"); }),
         false},
        {"version 2", edited([](auto& d) { d["version"] = 2; }), false},
        {"another machine", edited([](auto& d) { d["machine"] = "ba9876543210"; }), false},
        {"bad base64", edited([](auto& d) { entryOf(d)["copy"]["remoteTail"] = "no*base64"; }), false},
        {"inode negative", edited([](auto& d) { entryOf(d)["listed"]["inode"] = -1; }), false},
        {"size as text", edited([](auto& d) { entryOf(d)["listed"]["size"] = "5"; }), false},
        {"files as list", edited([](auto& d) { d["files"] = nlohmann::json::array(); }), false},
        {"not JSON", "mirror", false},
        {"cut short", everyField().encoded().chopped(20), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const auto decoded = MirrorState::decoded(c.json, machine);
        EXPECT_EQ(decoded.has_value(), c.reads) << c.name;
    }
    const auto absent = MirrorState::decoded(cases[0].json, machine);
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->deniedFolders.isEmpty() && absent->existingFolders.isEmpty() &&
                absent->retiredRoots.isEmpty());
    // Keys that were absent when read are written again, as empty lists.
    EXPECT_EQ(nlohmann::json::parse(absent->encoded().toStdString()).size(), 10u);
    const auto nullCopy = MirrorState::decoded(cases[2].json, machine);
    ASSERT_TRUE(nullCopy);
    EXPECT_FALSE(nullCopy->files.first().copy);
}

TEST(MirrorStateTests, deniedAndRetiredPathsCompareAsTheyAre) {
    MirrorState state = MirrorState::fresh(machine);
    state.deniedFolders = {"/r/a"};
    EXPECT_TRUE(state.isDenied("/r/a/b"));
    EXPECT_TRUE(state.isDenied("/r/a"));
    EXPECT_FALSE(state.isDenied("/r/ab"));

    EXPECT_FALSE(state.isRetired("/r/old/x"));
    state.roots = {{"claude", "/r", {}}};
    state.retiredRoots = {{"claude", "/r/old", {}}};
    // The live root "/r" still covers "/r/old", and a live root outweighs a retired one below it.
    // Once the live root is "/s", the same path counts as retired.
    EXPECT_FALSE(state.isRetired("/r/old/x"));
    state.roots = {{"claude", "/s", {}}};
    EXPECT_TRUE(state.isRetired("/r/old/x"));
    EXPECT_TRUE(state.isRetired("/r/old"));
    EXPECT_FALSE(state.isRetired("/r/oldx"));
}

TEST(MirrorStateTests, caughtUpByKind) {
    MirrorState::Entry small{"small"};
    small.small = "x";
    // A small file needs neither a listing nor a copy; holding its text is enough.
    EXPECT_TRUE(small.isCaughtUp());

    MirrorState::Entry entry{"appendOnly"};
    entry.listed = MirrorState::Stat{5, 150, 100.2};
    MirrorState::Copy copy;
    // One byte short of the listed 150 is behind. At 150 with the same inode the entry is caught
    // up, although the copy's time of 999 is far from the listed 100.2.
    copy.bytes = 149;
    copy.remoteInode = 5;
    copy.modified = 999;
    entry.copy = copy;
    EXPECT_FALSE(entry.isCaughtUp());
    entry.copy->bytes = 150;
    EXPECT_TRUE(entry.isCaughtUp());

    // An unknown kind is judged like "whole", by time in whole seconds: 100.2 and 100.9 both fall
    // in second 100 and agree, while 101.0 does not. The listed time is put back at the end of
    // each check so that the next kind starts from the same values.
    for (const QString kind : {"whole", "strange"}) {
        entry.kind = kind;
        entry.copy->remoteModified = 100.9;
        EXPECT_TRUE(entry.isCaughtUp());
        entry.listed->modified = 101.0;
        EXPECT_FALSE(entry.isCaughtUp());
        entry.listed->modified = 100.2;
        entry.copy->remoteModified.reset();
        EXPECT_FALSE(entry.isCaughtUp()) << "without a remote time the copy's own time counts";
    }
    // A time that is not a number must count as behind, so that a broken listing cannot pass for a
    // finished copy.
    entry.listed->modified = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(entry.isCaughtUp());
}

TEST(MirrorStateTests, remoteTailKeepsTheLastBytesWhileTheCopyDoesNotEndWithThem) {
    MirrorState::Copy copy;
    EXPECT_EQ(copy.remoteTailAfterAppending("12345"), std::nullopt);
    copy.bytes = 10;
    copy.remoteTail = QByteArray("0123456789");
    // 10 kept bytes and 5 new ones stay under the limit of 64, so all 15 are kept.
    EXPECT_EQ(copy.remoteTailAfterAppending("abcde"), QByteArray("0123456789abcde"));
    copy.bytes = 1000;
    copy.remoteTail = QByteArray(64, 't') + QByteArray();
    // Marks the front of the tail, so that dropping bytes from the wrong end would show. With 10
    // bytes appended, 54 old ones remain to make 64.
    copy.remoteTail->replace(0, 10, "0123456789");
    EXPECT_EQ(copy.remoteTailAfterAppending("abcdefghij"), copy.remoteTail->right(54) + "abcdefghij");
    // The 64 appended bytes fill the tail alone, so the copy itself now ends with them and nothing
    // has to be kept apart.
    EXPECT_EQ(copy.remoteTailAfterAppending(QByteArray(64, 'x')), std::nullopt);
}

TEST(MirrorStateTests, patternFolderComponents) {
    EXPECT_EQ((MirrorState::Pattern{"projects"}.folderComponents()), QStringList{"projects"});
    EXPECT_EQ((MirrorState::Pattern{"./a//b/"}.folderComponents()), (QStringList{"a", "b"}));
    EXPECT_EQ((MirrorState::Pattern{""}.folderComponents()), QStringList{});
    // Unlike MirrorPath::components, this keeps ".." as it stands instead of climbing.
    EXPECT_EQ((MirrorState::Pattern{"a/../b"}.folderComponents()), (QStringList{"a", "..", "b"}));
}

} // namespace mirrorstatetests
} // namespace corvane
