/*
 * Checks how a mirror's saved state and the files on the disk are brought back into agreement at
 * start, and how progress, disk use and the next step for a file are worked out. The load tests
 * write a state and real copies under one machine folder, spoil some of them, load, and compare
 * both the returned state and what is left on the disk. Captured log lines show whether a loss was
 * reported. The progress and need tests touch no disk: they build entries by hand and compare the
 * answer.
 */
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/MirrorPath.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace mirrorloadtests {

// A saved state belongs to one machine: load does not accept one that carries another id.
const MachineID machine = *MachineID::fromRaw("0123456789ab");

quint64 inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

int modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

class MirrorLoadTest : public ::testing::Test {
protected:
    QString folder() const { return dir.path() + "/machine"; }
    QString mirror() const { return folder() + "/mirror"; }
    QString copyOf(const QString& remote) const { return mirror() + u'/' + MirrorPath::copyName(remote); }

    // A copy file of `length` bytes and the entry that records it with `recorded` bytes.
    MirrorState::Entry copied(const QString& remote, qint64 length, qint64 recorded,
                              const QString& kind = "appendOnly") {
        put(copyOf(remote), QByteArray(length, 'c'));
        MirrorState::Entry entry{kind};
        entry.listed = MirrorState::Stat{1, recorded, 100};
        MirrorState::Copy copy;
        copy.bytes = recorded;
        copy.remoteInode = 1;
        copy.modified = 100;
        // The real inode is recorded, since load compares it with that of the file found at the
        // path.
        copy.localInode = inodeOf(copyOf(remote));
        entry.copy = copy;
        return entry;
    }

    static void put(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void save(const MirrorState& state) { ASSERT_EQ(Mirror::writeState(state, folder()), std::nullopt); }

    QTemporaryDir dir;
    test::LogCapture log;
};

// With nothing on the disk a fresh state is the normal start, so nothing is logged, unlike the
// unreadable files in the next test.
TEST_F(MirrorLoadTest, aFirstStartIsFreshAndQuiet) {
    const MirrorState state = Mirror::load(machine, folder(), mirror());
    EXPECT_EQ(state, MirrorState::fresh(machine.rawValue()));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(MirrorLoadTest, aFileThatDoesNotCountStartsFreshAndDropsTheCopies) {
    MirrorState other = MirrorState::fresh("ba9876543210");
    // Four states that do not count: another machine's, JSON cut short, no JSON at all, and
    // version 2. The last relies on encoded() writing the version key without a space; otherwise
    // replace would change nothing.
    for (const QByteArray& bad :
         {other.encoded(), QByteArray("{\"version\": 1"), QByteArray("not json"),
          MirrorState::fresh(machine.rawValue()).encoded().replace("\"version\":1", "\"version\":2")}) {
        // Made anew in each round, because the load of the round before removed the whole mirror
        // folder.
        put(copyOf("/r/p/a.jsonl"), "copy");
        put(folder() + "/mirror-state.json", bad);
        const MirrorState state = Mirror::load(machine, folder(), mirror());
        EXPECT_EQ(state, MirrorState::fresh(machine.rawValue())) << bad.toStdString();
        EXPECT_FALSE(QFileInfo::exists(mirror()));
        EXPECT_EQ(log.take(),
                  QStringList{"mirror 0123456789ab: its state is missing or unreadable; the mirror is "
                              "fetched again"});
    }
}

TEST_F(MirrorLoadTest, keepsExactlyTheCopiesThatHoldAndClearsTheRest) {
    MirrorState state = MirrorState::fresh(machine.rawValue());
    state.isFirstSyncDone = true;
    state.files.insert("/r/p/exact", copied("/r/p/exact", 10, 10));
    // One byte too many is cut off and the copy kept. One too few, as in the next entry, cannot be
    // made good, so the copy record and its file both go.
    state.files.insert("/r/p/longer", copied("/r/p/longer", 11, 10));
    state.files.insert("/r/p/shorter", copied("/r/p/shorter", 9, 10));
    MirrorState::Entry replaced = copied("/r/p/replaced", 10, 10);
    state.files.insert("/r/p/replaced", replaced);
    MirrorState::Entry slimmed = copied("/r/q/slimmed", 6, 10);
    // The file holds 6 bytes for 10 remote ones, so it must be measured against localLength;
    // against bytes it would look cut short and be dropped.
    slimmed.copy->localLength = 6;
    slimmed.copy->packedSize = 4096;
    state.files.insert("/r/q/slimmed", slimmed);
    MirrorState::Entry small = copied("/r/s/small", 3, 3, "small");
    small.small = "abc";
    state.files.insert("/r/s/small", small);
    // The file is one byte short of 3, so the copy is dropped, and the text kept in the state goes
    // with it.
    MirrorState::Entry lostSmall = copied("/r/s/lost", 2, 3, "small");
    lostSmall.small = "abc";
    state.files.insert("/r/s/lost", lostSmall);
    MirrorState::Entry incoming{"whole"};
    // The record says 4 bytes while IN.part gets 6, so the load cuts the file to 4 and keeps the
    // record.
    incoming.incoming = MirrorState::Incoming{"IN.part", 3, 4, 100};
    put(mirror() + "/.incoming/IN.part", "123456");
    state.files.insert("/r/w/incoming", incoming);
    MirrorState::Entry missingIncoming{"whole"};
    missingIncoming.incoming = MirrorState::Incoming{"GONE.part", 3, 4, 100};
    state.files.insert("/r/w/gone", missingIncoming);
    MirrorState::Entry escaping{"whole"};
    // This name climbs out of .incoming; the loaded state must not carry the record on.
    escaping.incoming = MirrorState::Incoming{"../../outside", 3, 0, 100};
    state.files.insert("/r/w/escaping", escaping);
    // Saved before the rename below, so the state holds the inode of the old file. The new one has
    // the same length, which leaves the inode to tell them apart.
    save(state);
    // Replaced by another file of the same length after the save (made first, so its inode differs).
    put(mirror() + "/replacement", QByteArray(10, 'r'));
    ASSERT_EQ(::rename(QFile::encodeName(mirror() + "/replacement").constData(),
                       QFile::encodeName(copyOf("/r/p/replaced")).constData()),
              0);
    // No entry names these leftovers or the empty folders, so the load removes them.
    put(mirror() + "/stray.part", "stray");
    put(mirror() + "/.incoming/.ABC.part", "left over");
    QDir().mkpath(mirror() + "/empty/nested");

    const MirrorState loaded = Mirror::load(machine, folder(), mirror());
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_TRUE(loaded.isFirstSyncDone);
    EXPECT_EQ(loaded.files["/r/p/exact"], state.files["/r/p/exact"]);
    ASSERT_TRUE(loaded.files["/r/p/longer"].copy);
    EXPECT_EQ(QFileInfo(copyOf("/r/p/longer")).size(), 10);
    EXPECT_EQ(loaded.files["/r/p/longer"].copy->localInode, inodeOf(copyOf("/r/p/longer")));
    EXPECT_FALSE(loaded.files["/r/p/shorter"].copy);
    EXPECT_FALSE(QFile::exists(copyOf("/r/p/shorter")));
    EXPECT_FALSE(loaded.files["/r/p/replaced"].copy);
    EXPECT_FALSE(QFile::exists(copyOf("/r/p/replaced")));
    ASSERT_TRUE(loaded.files["/r/q/slimmed"].copy);
    EXPECT_EQ(loaded.files["/r/q/slimmed"].copy->packedSize, std::nullopt)
        << "this file system kept it plain";
    EXPECT_EQ(loaded.files["/r/s/small"].small, "abc");
    EXPECT_FALSE(loaded.files["/r/s/lost"].copy);
    EXPECT_FALSE(loaded.files["/r/s/lost"].small);
    ASSERT_TRUE(loaded.files["/r/w/incoming"].incoming);
    EXPECT_EQ(QFileInfo(mirror() + "/.incoming/IN.part").size(), 4);
    EXPECT_FALSE(loaded.files["/r/w/gone"].incoming);
    EXPECT_FALSE(loaded.files["/r/w/escaping"].incoming);
    EXPECT_FALSE(QFile::exists(mirror() + "/stray.part"));
    EXPECT_FALSE(QFile::exists(mirror() + "/.incoming/.ABC.part"));
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/empty"));
    // 33 in all: exact 10, longer 10 after its cut, slimmed 6, small 3 and the incoming part 4.
    // The dropped copies add nothing.
    EXPECT_EQ(Mirror::progress(loaded).bytesOnDisk, 10 + 10 + 6 + 3 + 4);
}

TEST_F(MirrorLoadTest, theStateFileIsTheOwnersAlone) {
    save(MirrorState::fresh(machine.rawValue()));
    EXPECT_EQ(modeOf(folder() + "/mirror-state.json"), 0600);
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(Mirror::load(machine, folder(), mirror()), MirrorState::fresh(machine.rawValue()));

    // An interrupted save's leftover, and a link where the new state is written, are replaced, not written
    // through; the state file replaces the old one whole.
    const QString elsewhere = folder() + "/elsewhere";
    put(elsewhere, "not the state");
    ::chmod(QFile::encodeName(elsewhere).constData(), 0644);
    // A save that went through this link would overwrite the text of elsewhere, or turn its mode
    // from 0644 to 0600; both are checked below.
    ASSERT_TRUE(QFile::link(elsewhere, folder() + "/mirror-state.json.new"));
    MirrorState changed = MirrorState::fresh(machine.rawValue());
    changed.hasCompleteListing = true;
    save(changed);
    EXPECT_EQ(Mirror::load(machine, folder(), mirror()).hasCompleteListing, true);
    EXPECT_EQ(modeOf(folder() + "/mirror-state.json"), 0600);
    QFile untouched(elsewhere);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), "not the state");
    EXPECT_EQ(modeOf(elsewhere), 0644);
    EXPECT_FALSE(QFileInfo::exists(folder() + "/mirror-state.json.new"));
    put(folder() + "/mirror-state.json.new", "half a state");
    save(MirrorState::fresh(machine.rawValue()));
    EXPECT_EQ(Mirror::load(machine, folder(), mirror()), MirrorState::fresh(machine.rawValue()));
}

TEST(MirrorProgressTests, countsListedFilesThatAreNotSmallOrRetired) {
    MirrorState state = MirrorState::fresh("0123456789ab");
    state.hasCompleteListing = true;
    state.roots = {{"claude", "/r", {}}};
    state.retiredRoots = {{"claude", "/old", {}}};
    const auto entry = [](const QString& kind, std::optional<qint64> listed, std::optional<qint64> copied) {
        MirrorState::Entry e{kind};
        if (listed) e.listed = MirrorState::Stat{1, *listed, 100};
        if (copied) {
            MirrorState::Copy copy;
            copy.bytes = *copied;
            copy.remoteInode = 1;
            copy.modified = 100;
            e.copy = copy;
        }
        return e;
    };
    MirrorState smallOnly = state;
    MirrorState::Entry small = entry("small", std::nullopt, 5);
    small.small = "12345";
    smallOnly.files.insert("/r/s", small);
    smallOnly.files.insert("/r/t", entry("small", 7, 7));
    // Small files count in neither file number, but their bytes do: 5 + 7 = 12, whether listed or
    // not.
    EXPECT_EQ(Mirror::progress(smallOnly), (MirrorProgress{0, 0, 12, true, false}));

    state.files.insert("/r/done", entry("appendOnly", 10, 10));
    state.files.insert("/r/behind", entry("appendOnly", 10, 4));
    state.files.insert("/r/unlisted", entry("appendOnly", std::nullopt, 3));
    state.files.insert("/old/retired", entry("appendOnly", 10, 10));
    MirrorState::Entry packed = entry("whole", 50, 50);
    // packedSize goes before localLength and bytes: this copy adds 8, not 20 or 50, and its
    // incoming part adds 6.
    packed.copy->packedSize = 8;
    packed.copy->localLength = 20;
    packed.incoming = MirrorState::Incoming{"I", 1, 6, 0};
    state.files.insert("/r/packed", packed);
    // Done, behind and packed are listed, which makes 3; behind has 4 of its 10 bytes, so 2 are
    // complete. The unlisted and the retired file are in neither number, yet their bytes are part
    // of the 41 on the disk.
    EXPECT_EQ(Mirror::progress(state), (MirrorProgress{3, 2, 10 + 4 + 3 + 10 + 8 + 6, true, false}));
}

TEST_F(MirrorLoadTest, theBytesOnTheDiskAreEveryFileUnderTheMirrorFolderNotWhatALinkNames) {
    EXPECT_EQ(Mirror::bytesUnder(mirror()), 0) << "no folder yet";
    put(copyOf("/r/a.jsonl"), QByteArray(1000, 'a'));
    put(mirror() + "/.incoming/I1", QByteArray(24, 'i'));
    put(mirror() + "/deep/er/b", QByteArray(7, 'b'));
    put(dir.path() + "/elsewhere", QByteArray(1'000'000, 'e'));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path() + "/elsewhere").constData(),
                        QFile::encodeName(mirror() + "/link").constData()),
              0);
    // This link leads back to a folder that holds the mirror, so a walk that followed links would
    // go round and also count the million bytes of elsewhere.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(mirror() + "/up").constData()), 0);
    EXPECT_EQ(Mirror::bytesUnder(mirror()), 1000 + 24 + 7);

    // Root can read the folder in spite of its mode, so the check is skipped for it. The mode is
    // given back afterwards, or the tree could not be removed.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(mirror() + "/deep").constData(), 0), 0);
        EXPECT_EQ(Mirror::bytesUnder(mirror()), std::nullopt) << "a folder it cannot read is not counted as empty";
        ::chmod(QFile::encodeName(mirror() + "/deep").constData(), 0700);
    }

    // A mirror folder that is a link: only the link goes.
    QDir(mirror()).removeRecursively();
    QDir().mkpath(folder());
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(mirror()).constData()), 0);
    // The target holds over a million bytes, yet a link in place of the mirror folder counts as 0.
    EXPECT_EQ(Mirror::bytesUnder(mirror()), 0);
}

TEST(MirrorNeedTests, eachEntryNeedsWhatItsListingAndCopySay) {
    using Need = Mirror::Need;
    // A copy gets inode 7 and, unless told otherwise, time 1000.9. That is late in its second, so
    // a listing at 1000.2 differs by fraction but not by whole second.
    const auto entry = [](const QString& kind, std::optional<MirrorState::Stat> listed,
                          std::optional<qint64> bytes, double copyTime = 1000.9) {
        MirrorState::Entry e{kind};
        e.listed = listed;
        if (bytes) {
            MirrorState::Copy copy;
            copy.bytes = *bytes;
            copy.remoteInode = 7;
            copy.modified = copyTime;
            e.copy = copy;
        }
        return e;
    };
    // Read as name, inode, bytes so far and the modification time of the file they came from.
    const MirrorState::Incoming record{"R.part", 7, 4096, 500.5};
    auto withIncoming = [&](MirrorState::Entry e, MirrorState::Incoming incoming) {
        e.incoming = incoming;
        return e;
    };
    auto needingWhole = entry("appendOnly", MirrorState::Stat{7, 150, 1000.2}, 100);
    // By size alone this would be Append{100}. The flag here, and inode 8 against 7 in the next
    // entry, make the file start over instead.
    needingWhole.needsWhole = true;
    auto otherInode = entry("appendOnly", MirrorState::Stat{8, 150, 1000.2}, 100);
    struct Case {
        const char* name;
        MirrorState::Entry entry;
        Need need;
    };
    // Times are compared by whole seconds: 1000.2 against 1000.9 needs nothing, 1001.0 needs a
    // touch. More listed bytes than copied are appended from the copy's end, here 100; fewer start
    // over. An incoming part goes on for appendOnly though the listing has moved to 8192 bytes,
    // while a whole file must still have the listed time 500.5 or start again. The strange kind,
    // level in size but a second later, starts over where appendOnly would be touched.
    const QList<Case> cases{
        {"no listing", withIncoming(entry("appendOnly", std::nullopt, 5), record), {Need::Nothing{}}},
        {"small without copy", entry("small", MirrorState::Stat{7, 3, 1}, std::nullopt), {Need::Nothing{}}},
        {"grown", entry("appendOnly", MirrorState::Stat{7, 150, 1000.2}, 100), {Need::Append{100}}},
        {"level, same second",
         entry("appendOnly", MirrorState::Stat{7, 150, 1000.2}, 150),
         {Need::Nothing{}}},
        {"level, later second",
         entry("appendOnly", MirrorState::Stat{7, 150, 1001.0}, 150),
         {Need::Touch{1001.0}}},
        {"cut", entry("appendOnly", MirrorState::Stat{7, 120, 1000.2}, 150), {Need::StartIncoming{}}},
        {"cut to nothing", entry("appendOnly", MirrorState::Stat{7, 0, 1000.2}, 150), {Need::CreateEmpty{}}},
        {"whole asked", needingWhole, {Need::StartIncoming{}}},
        {"another inode", otherInode, {Need::StartIncoming{}}},
        {"whole file complete",
         withIncoming(entry("whole", MirrorState::Stat{7, 4096, 500.5}, std::nullopt), record),
         {Need::Promote{record}}},
        {"whole file listed later",
         withIncoming(entry("whole", MirrorState::Stat{7, 4096, 501.0}, std::nullopt), record),
         {Need::StartIncoming{}}},
        {"append-only survives a later listing",
         withIncoming(entry("appendOnly", MirrorState::Stat{7, 8192, 900}, std::nullopt), record),
         {Need::ContinueIncoming{record}}},
        {"incoming of 0 bytes",
         withIncoming(entry("whole", MirrorState::Stat{7, 4096, 500.5}, std::nullopt),
                      {"R.part", 7, 0, 500.5}),
         {Need::StartIncoming{}}},
        {"whole caught up", entry("whole", MirrorState::Stat{7, 150, 1000.2}, 150), {Need::Nothing{}}},
        {"other kind judged whole",
         entry("strange", MirrorState::Stat{7, 150, 1001.2}, 150),
         {Need::StartIncoming{}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mirror::need(c.entry), c.need) << c.name;
}

TEST(MirrorNeedTests, transcriptsAndCopyNameKeys) {
    const MirrorState::Pattern projects{"projects", 2, "*.jsonl", "appendOnly"};
    // True for a claude root with the projects pattern; another root kind, another folder, or
    // another glob and kind together turn it false.
    EXPECT_TRUE(Mirror::isTranscript({{"claude", "/r", {}}, projects}));
    EXPECT_FALSE(Mirror::isTranscript({{"codex", "/r", {}}, projects}));
    EXPECT_FALSE(Mirror::isTranscript({{"claude", "/r", {}}, {".", 1, "*.jsonl", "appendOnly"}}));
    EXPECT_FALSE(Mirror::isTranscript({{"claude", "/r", {}}, {"projects", 2, "*", "whole"}}));
    // The key is the folder without its first slash, a zero character, then the file name in lower
    // case. A path cannot hold a zero byte, so the two parts cannot run together.
    EXPECT_EQ(Mirror::copyNameKey("/srv/logs/Abc.txt"), QStringLiteral("srv/logs") + QChar(0) + "abc.txt");
    // The case of the folder counts; just the file name is folded, and the last check shows that
    // this goes beyond ASCII.
    EXPECT_EQ(Mirror::copyNameKey("/P/log.txt") == Mirror::copyNameKey("/p/log.txt"), false);
    EXPECT_EQ(Mirror::copyNameKey("/"), QString(QChar(0)));
    EXPECT_EQ(Mirror::copyNameKey("/d/\u00c9T\u00c9"), QStringLiteral("d") + QChar(0) + "\u00e9t\u00e9");
}

} // namespace mirrorloadtests
} // namespace corvane
