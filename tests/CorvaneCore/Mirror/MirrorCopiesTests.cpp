/*
 * Checks how local copies of remote files are created, grown, stamped, replaced and dropped, using
 * real files in a temporary folder. A test puts records into a shared table, calls the copies
 * object on a path, then compares the table's record with the file on disk. Requests to save are
 * collected in a list instead of being carried out, so their number and urgency can be checked
 * too. Several tests clear that list or the log just before the call of interest, because the
 * setup calls add to them as well.
 */
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/MirrorCopies.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneModel/Foundation/Date.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace corvane {
namespace mirrorcopiestests {

using Urgency = MirrorCopies::SaveUrgency;
// The same digits appear in the log line expected by the case-collision test, so the two have to
// change together.
const MachineID machine = *MachineID::fromRaw("0123456789ab");

struct stat statusOf(const QString& path) {
    // Zeroed first because the result of the call below is not checked: a path that cannot be read
    // then yields zeros, not leftover stack memory.
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

double mtimeOf(const QString& path) {
    const struct stat status = statusOf(path);
    // Whole and half seconds such as 1600.5 convert exactly, so tests compare them with EXPECT_EQ.
    // Thousandths do not, and need EXPECT_NEAR.
    return double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
}

// The marker text keeps a missing file apart from an empty one, which matters where a test expects
// "".
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Builds a record that has a remote listing but no copy yet. The default inode 7 is the one the
// append tests pass along with their data; another inode makes an append fail.
MirrorState::Entry listed(const QString& kind, qint64 size, double modified, quint64 inode = 7) {
    MirrorState::Entry entry{kind};
    entry.listed = MirrorState::Stat{inode, size, modified};
    return entry;
}

class MirrorCopiesTest : public ::testing::Test {
protected:
    void SetUp() override { make(MirrorState::fresh(machine.rawValue())); }

    // Replaces the table and the copies object together, so the new copies object never works on
    // an old table. A test that needs other starting records calls this again after SetUp.
    void make(MirrorState state) {
        state.roots = {
            {"claude", "/r", {{"p", 1, "*", "appendOnly"}, {"s", 1, "*", "small"}, {"w", 1, "*", "whole"}}}};
        table = std::make_shared<MirrorTable>(dir.path() + "/machine/mirror", state);
        // The last argument is a fixed clock offset of 100 seconds. It shows up in the small-file
        // test, where a file without a listing is stamped with the current time plus 100.
        copies = std::make_unique<MirrorCopies>(
            machine, table, [this](Urgency urgency) { saves.append(urgency); }, [] { return 100.0; });
    }
    // Passes true because the path may be new to the table. Edits elsewhere that only alter an
    // existing record pass false.
    void set(const QString& path, const MirrorState::Entry& entry) {
        table->change(true, [&](MirrorState& state) { state.files.insert(path, entry); });
    }
    // An unknown path gives a default record, not a failure, so presence has to be asked through
    // has().
    MirrorState::Entry entry(const QString& path) const {
        return table->read(
            [&](const MirrorState& state, const MirrorLayout&) { return state.files.value(path); });
    }
    bool has(const QString& path) const {
        return table->read(
            [&](const MirrorState& state, const MirrorLayout&) { return state.files.contains(path); });
    }
    QString copyOf(const QString& path) const { return table->copyPath(path); }

    // Declared first and therefore destroyed last: the folder outlives the table and the copies
    // that use it.
    QTemporaryDir dir;
    std::shared_ptr<MirrorTable> table;
    std::unique_ptr<MirrorCopies> copies;
    QList<Urgency> saves;
    test::LogCapture log;
};

TEST_F(MirrorCopiesTest, emptyCopiesKeepTheRemoteTimeOnlyWhileTheFirstSyncAwaitsThem) {
    // Later than the listing's 1000.0, so the two possible outcomes differ: keeping the remote
    // time gives 1000.0, moving past the latest copy gives more than 2000.
    copies->latestCopyTime = 2000.0;
    MirrorState::Entry awaited = listed("appendOnly", 0, 1000.0);
    awaited.awaitedByFirstSync = true;
    awaited.failures = 2;
    set("/r/p/a", awaited);
    const quint64 before = table->changes();
    copies->createEmpty("/r/p/a");
    // Creating the file, its times and its record counts as one change to the table.
    EXPECT_EQ(table->changes(), before + 1);
    const auto made = entry("/r/p/a");
    ASSERT_TRUE(made.copy);
    EXPECT_EQ(made.copy->modified, 1000.0);
    EXPECT_EQ(mtimeOf(copyOf("/r/p/a")), 1000.0);
    EXPECT_EQ(made.copy->localInode, quint64(statusOf(copyOf("/r/p/a")).st_ino));
    EXPECT_EQ(made.copy->remoteInode, 7u);
    EXPECT_FALSE(made.awaitedByFirstSync);
    EXPECT_EQ(made.failures, 0);
    EXPECT_EQ(statusOf(copyOf("/r/p/a")).st_mode & 0777, 0600u);
    EXPECT_EQ(statusOf(QFileInfo(copyOf("/r/p/a")).path()).st_mode & 0777, 0700u);
    EXPECT_EQ(statusOf(table->mirrorFolder()).st_mode & 0777, 0700u);
    EXPECT_EQ(saves, QList<Urgency>{Urgency::soon});
    EXPECT_TRUE(copies->copiesChanged);
    EXPECT_EQ(copies->changedPaths, QSet<QString>{"/r/p/a"});

    // After the first sync every new copy is later than any before it.
    double last = copies->latestCopyTime;
    // The listing's 1000.0 is older than the latest copy at 2000.0, so the first of these gets
    // 2000.0 + 0.001 and the next ones must be later still.
    for (const QString path : {"/r/p/b", "/r/p/c", "/r/p/d"}) {
        set(path, listed("appendOnly", 0, 1000.0));
        copies->createEmpty(path);
        EXPECT_GT(entry(path).copy->modified, last);
        last = entry(path).copy->modified;
    }
    EXPECT_NEAR(entry("/r/p/b").copy->modified, 2000.001, 1e-9);

    // Remade within its listing's second: one millisecond on.
    copies->latestCopyTime = 1000.4;
    MirrorState::Entry remade = listed("appendOnly", 0, 1000.0);
    MirrorState::Copy old;
    old.modified = 1000.4;
    // With the old copy at 1000.4, taking the listed 1000.0 would move the file's time backwards,
    // so the new time is 1000.4 + 0.001.
    remade.copy = old;
    set("/r/p/e", remade);
    copies->createEmpty("/r/p/e");
    EXPECT_NEAR(entry("/r/p/e").copy->modified, 1000.401, 1e-9);

    set("/r/p/unlisted", MirrorState::Entry{"appendOnly"});
    // Without a listing there is no remote file to stand for, so no file is made.
    copies->createEmpty("/r/p/unlisted");
    EXPECT_FALSE(QFile::exists(copyOf("/r/p/unlisted")));
}

TEST_F(MirrorCopiesTest, touchMovesTimesOnlyForward) {
    MirrorState::Entry e = listed("appendOnly", 0, 1200.0);
    set("/r/p/t", e);
    copies->createEmpty("/r/p/t");
    MirrorFiles::setModified(copyOf("/r/p/t"), 1500.0);
    // File and record are moved to 1500 together, which makes the copy newer than the remote time
    // passed next.
    table->change(false, [](MirrorState& state) { state.files["/r/p/t"].copy->modified = 1500.0; });
    saves.clear();
    copies->touch("/r/p/t", 1200.0);
    EXPECT_EQ(mtimeOf(copyOf("/r/p/t")), 1500.0);
    EXPECT_EQ(entry("/r/p/t").copy->modified, 1500.0);
    // The remote time is recorded even though the copy keeps its own later one, and a routine save
    // is still requested.
    EXPECT_EQ(entry("/r/p/t").copy->remoteModified, 1200.0);
    copies->touch("/r/p/t", 1600.5);
    EXPECT_EQ(mtimeOf(copyOf("/r/p/t")), 1600.5);
    EXPECT_EQ(saves, (QList<Urgency>{Urgency::routine, Urgency::routine}));
    // A path without a record is ignored and requests no save.
    copies->touch("/r/p/none", 5);
    EXPECT_EQ(saves.size(), 2);
}

TEST_F(MirrorCopiesTest, appendsWriteOnlyWhatContinuesTheCopy) {
    set("/r/p/a", listed("appendOnly", 0, 1000.0));
    copies->createEmpty("/r/p/a");
    table->change(false, [](MirrorState& state) {
        // The remote file has grown to 10 bytes while the copy still holds 0, so the copy is
        // behind its listing.
        state.files["/r/p/a"].listed = MirrorState::Stat{7, 10, 1001.0};
        state.files["/r/p/a"].awaitedByFirstSync = true;
    });
    const double madeAt = entry("/r/p/a").copy->modified;
    EXPECT_FALSE(copies->appendToCopy("/r/p/a", "xyz", 1, 0, 7)) << "another offset";
    EXPECT_FALSE(copies->appendToCopy("/r/p/a", "xyz", 0, 0, 8)) << "another inode";
    EXPECT_EQ(contents(copyOf("/r/p/a")), "");
    // Five of ten bytes: the data is kept, but the copy's time and its awaited mark stay until the
    // listed size is reached.
    EXPECT_TRUE(copies->appendToCopy("/r/p/a", "01234", 0, 0, 7));
    EXPECT_EQ(entry("/r/p/a").copy->bytes, 5);
    EXPECT_EQ(entry("/r/p/a").copy->modified, madeAt) << "short of the listing";
    EXPECT_TRUE(entry("/r/p/a").awaitedByFirstSync);
    // 5 + 5 reaches the listed 10, so the copy now moves its time on, records the remote 1001.0
    // and is no longer awaited.
    EXPECT_TRUE(copies->appendToCopy("/r/p/a", "56789", 5, 5, 7));
    EXPECT_EQ(contents(copyOf("/r/p/a")), "0123456789");
    EXPECT_GT(entry("/r/p/a").copy->modified, madeAt);
    EXPECT_EQ(entry("/r/p/a").copy->remoteModified, 1001.0);
    EXPECT_FALSE(entry("/r/p/a").awaitedByFirstSync);

    // A slimmed copy grows at its own end, with its remote tail kept.
    table->change(false, [](MirrorState& state) {
        // The record now says that 4 local bytes stand for 10 remote ones, so local and remote
        // offsets differ from here on.
        auto& copy = *state.files["/r/p/a"].copy;
        copy.localLength = 4;
        copy.remoteTail = QByteArray("6789");
        copy.packedSize = 9;
        state.files["/r/p/a"].listed->size = 20;
    });
    // Cuts the file to its first 4 bytes, "0123", to match the record above.
    MirrorFiles::write({}, copyOf("/r/p/a"), 4, false);
    // The offset is the remote 10, yet the bytes land at local 4. Remote bytes go from 10 to 12
    // and the local length from 4 to 6, and the packed size is cleared because the content
    // changed.
    EXPECT_TRUE(copies->appendToCopy("/r/p/a", "AB", 10, 10, 7));
    EXPECT_EQ(contents(copyOf("/r/p/a")), "0123AB");
    const auto copy = *entry("/r/p/a").copy;
    EXPECT_EQ(copy.bytes, 12);
    EXPECT_EQ(copy.localLength, 6);
    EXPECT_EQ(copy.remoteTail, QByteArray("6789AB"));
    EXPECT_EQ(copy.packedSize, std::nullopt);
}

TEST_F(MirrorCopiesTest, appendsToManyCopiesAreWrittenTogetherEachAsAloneWouldBe) {
    for (const char* path : {"/r/p/one", "/r/p/two", "/r/p/gone", "/r/p/moved"}) {
        set(path, listed("appendOnly", 0, 1000.0));
        copies->createEmpty(path);
        table->change(false, [&](MirrorState& state) { state.files[path].listed = MirrorState::Stat{7, 6, 1002.0}; });
    }
    // Removed behind the table's back, so the record still claims a copy that has no file.
    ASSERT_TRUE(QFile::remove(copyOf("/r/p/gone")));
    // Creating the copies marked their paths as changed; cleared so that the check below sees just
    // the appends.
    copies->changedPaths.clear();
    const double madeAt = entry("/r/p/one").copy->modified;
    // Returns how many copies were written. The missing file and the wrong offset are skipped
    // without holding up the other two.
    EXPECT_EQ(copies->appendToCopies({{"/r/p/one", "abc", 0, 0, 7},
                                      {"/r/p/two", "abcdef", 0, 0, 7},
                                      {"/r/p/gone", "abcdef", 0, 0, 7},
                                      {"/r/p/moved", "abcdef", 2, 2, 7}}),
              2);
    EXPECT_EQ(contents(copyOf("/r/p/one")), "abc");
    EXPECT_EQ(entry("/r/p/one").copy->bytes, 3);
    EXPECT_EQ(entry("/r/p/one").copy->modified, madeAt) << "short of the listing";
    // Caught up: the listed time, on the file as in the record.
    EXPECT_EQ(contents(copyOf("/r/p/two")), "abcdef");
    EXPECT_EQ(entry("/r/p/two").copy->remoteModified, 1002.0);
    EXPECT_GT(entry("/r/p/two").copy->modified, madeAt);
    EXPECT_NEAR(mtimeOf(copyOf("/r/p/two")), entry("/r/p/two").copy->modified, 1e-6);
    EXPECT_EQ(entry("/r/p/gone").copy->bytes, 0) << "a copy whose file went is not written";
    EXPECT_FALSE(QFileInfo::exists(copyOf("/r/p/gone")));
    EXPECT_EQ(contents(copyOf("/r/p/moved")), "") << "another offset";
    EXPECT_EQ(copies->changedPaths, (QSet<QString>{"/r/p/one", "/r/p/two"}));
    EXPECT_EQ(copies->appendToCopies({}), 0);
}

TEST_F(MirrorCopiesTest, wholeFetchesArriveInIncomingFilesAndArePromotedWhenComplete) {
    set("/r/w/f", listed("whole", 8, 1000.5, 3));
    // Carries the listing's inode 3 and time 1000.5, with 0 bytes received so far.
    const MirrorState::Incoming fresh{"A1B2.part", 3, 0, 1000.5};
    EXPECT_FALSE(copies->appendToIncoming("/r/w/f", fresh.name, "abcd", 4096, 0, fresh))
        << "a fresh fetch at 4096";
    EXPECT_TRUE(copies->appendToIncoming("/r/w/f", fresh.name, "abcd", 0, 0, fresh));
    EXPECT_EQ(contents(table->incomingPath(fresh.name)), "abcd");
    EXPECT_EQ(entry("/r/w/f").incoming->bytes, 4);
    // A continuing piece passes no fresh record, and must match both the file name and the byte
    // count of the fetch under way; this one has the wrong name, the next the wrong offset.
    EXPECT_FALSE(copies->appendToIncoming("/r/w/f", "OTHER.part", "efgh", 4, 4, std::nullopt));
    EXPECT_FALSE(copies->appendToIncoming("/r/w/f", fresh.name, "efgh", 3, 4, std::nullopt));
    // 4 + 4 reaches the listed 8, so the incoming file becomes the copy and the incoming record is
    // cleared.
    EXPECT_TRUE(copies->appendToIncoming("/r/w/f", fresh.name, "efgh", 4, 4, std::nullopt));
    const auto done = entry("/r/w/f");
    EXPECT_FALSE(done.incoming);
    ASSERT_TRUE(done.copy);
    EXPECT_EQ(done.copy->bytes, 8);
    EXPECT_EQ(done.copy->remoteInode, 3u);
    EXPECT_EQ(contents(copyOf("/r/w/f")), "abcdefgh");
    EXPECT_FALSE(QFile::exists(table->incomingPath(fresh.name)));
    EXPECT_EQ(statusOf(QFileInfo(table->incomingPath(fresh.name)).path()).st_mode & 0777, 0700u);

    // A fresh fetch over one under way drops the old file first.
    set("/r/w/g", listed("whole", 8, 1000.5, 3));
    copies->appendToIncoming("/r/w/g", "OLD.part", "1", 0, 0,
                             MirrorState::Incoming{"OLD.part", 3, 0, 1000.5});
    // One byte of eight leaves both fetches unfinished, so the old one is replaced, not promoted.
    copies->appendToIncoming("/r/w/g", "NEW.part", "2", 0, 0,
                             MirrorState::Incoming{"NEW.part", 3, 0, 1000.5});
    EXPECT_FALSE(QFile::exists(table->incomingPath("OLD.part")));
    EXPECT_EQ(entry("/r/w/g").incoming->name, "NEW.part");
}

TEST_F(MirrorCopiesTest, removalTakesEntryCopyAndIncomingFile) {
    saves.clear();
    const quint64 before = table->changes();
    copies->remove("/r/p/never");
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_FALSE(copies->listingsChanged);
    // The change counter moves even when there was nothing to remove.
    EXPECT_EQ(table->changes(), before + 1);

    set("/r/p/a", listed("appendOnly", 0, 1000.0));
    copies->createEmpty("/r/p/a");
    table->change(
        false, [](MirrorState& state) { state.files["/r/p/a"].incoming = MirrorState::Incoming{"X.part"}; });
    MirrorFiles::write("x", table->incomingPath("X.part"), 0, true);
    // Read just for its side effect: it builds the cached layout, which the removal then has to
    // drop.
    table->read([](const MirrorState&, const MirrorLayout&) { return 0; });
    ASSERT_TRUE(table->hasCachedLayout());
    saves.clear();
    // The doubled slash and the dot check that the path is normalised before the lookup.
    copies->remove("/r//p/./a");
    EXPECT_FALSE(table->hasCachedLayout());
    EXPECT_FALSE(has("/r/p/a"));
    EXPECT_FALSE(QFile::exists(copyOf("/r/p/a")));
    EXPECT_FALSE(QFile::exists(table->incomingPath("X.part")));
    EXPECT_EQ(saves, QList<Urgency>{Urgency::soon});
    EXPECT_TRUE(copies->listingsChanged);
}

TEST_F(MirrorCopiesTest, aNameDifferingOnlyInCaseInOneFolderIsRefused) {
    set("/r/p/Log.txt", listed("appendOnly", 0, 1000.0));
    copies->createEmpty("/r/p/Log.txt");
    MirrorState::Entry second = listed("appendOnly", 0, 1000.0);
    second.awaitedByFirstSync = true;
    set("/r/p/log.TXT", second);
    // Empties the log so that the next take holds only what the refusal writes.
    log.take();
    copies->createEmpty("/r/p/log.TXT");
    EXPECT_FALSE(entry("/r/p/log.TXT").copy);
    // One refusal takes the count from 0 straight to 3, and the awaited mark goes too, so the
    // first sync does not wait for a copy that will not come.
    EXPECT_EQ(entry("/r/p/log.TXT").failures, 3);
    EXPECT_FALSE(entry("/r/p/log.TXT").awaitedByFirstSync);
    EXPECT_EQ(
        log.take(QtCriticalMsg),
        QStringList{"mirror 0123456789ab: two files there differ only in case; one of them is not copied"});
    EXPECT_TRUE(copies->collides("/r/p/log.TXT"));
    EXPECT_FALSE(copies->collides("/r/p/Log.txt")) << "never with itself";
    // Folder names are compared with their case; only the file name ignores it.
    EXPECT_FALSE(copies->collides("/r/P/log.txt")) << "another folder";

    // The first copy removed: it stays in the index but no longer counts.
    copies->remove("/r/p/Log.txt");
    // Since the index keeps removed names, a match there is not enough for a collision.
    EXPECT_TRUE(copies->copyNames->value(Mirror::copyNameKey("/r/p/Log.txt")).contains("/r/p/Log.txt"));
    EXPECT_FALSE(copies->collides("/r/p/log.TXT"));
    // The earlier refusal does not stick: once the name is free, the same record gets its copy in
    // spite of its failure count.
    copies->createEmpty("/r/p/log.TXT");
    EXPECT_TRUE(entry("/r/p/log.TXT").copy);
}

TEST_F(MirrorCopiesTest, smallFilesAreWrittenFromTheirTextAndDropped) {
    saves.clear();
    // Fills the folder cache, so that its loss after the write can be seen.
    table->children("/r");
    ASSERT_TRUE(table->hasCachedFolders());
    // The accented letter takes two bytes in UTF-8, so the text has 6 characters but 7 bytes, and
    // the size check below would catch a count of characters.
    copies->writeSmall("/r/s/unlisted", "text \u00e9");
    EXPECT_FALSE(table->hasCachedFolders()) << "a new entry drops the caches";
    EXPECT_TRUE(table->children("/r/s")->contains("unlisted"));
    const auto written = entry("/r/s/unlisted");
    EXPECT_EQ(written.kind, "small");
    EXPECT_EQ(written.small, "text \u00e9");
    EXPECT_EQ(contents(copyOf("/r/s/unlisted")), QString("text \u00e9").toUtf8());
    ASSERT_TRUE(written.copy);
    EXPECT_EQ(written.copy->bytes, QString("text \u00e9").toUtf8().size());
    EXPECT_EQ(written.copy->remoteInode, 0u);
    // With no listing to take a time from, the copy gets the offset clock rounded down to a whole
    // second. The tolerance of 2 covers seconds passing during the test.
    const double expected = std::floor(Date::now().secondsSince1970() + 100.0);
    EXPECT_NEAR(written.copy->modified, expected, 2.0);
    EXPECT_EQ(written.copy->modified, std::floor(written.copy->modified));
    const quint64 changes = table->changes();
    copies->writeSmall("/r/s/unlisted", "text \u00e9");
    EXPECT_EQ(table->changes(), changes) << "the same text again writes nothing";
    EXPECT_EQ(saves, QList<Urgency>{Urgency::routine});

    set("/r/s/listed", listed("small", 3, 1234.5, 9));
    // Takes the listed 1234.5 even though the small file before it was stamped near the current
    // time: it is not pushed past earlier copies as empty append-only ones are.
    copies->writeSmall("/r/s/listed", "abc");
    EXPECT_EQ(entry("/r/s/listed").copy->modified, 1234.5);
    EXPECT_EQ(entry("/r/s/listed").copy->remoteInode, 9u);
    // New text under an unchanged listing: the time still has to move, so it goes on by one
    // millisecond.
    copies->writeSmall("/r/s/listed", "abcd");
    EXPECT_NEAR(entry("/r/s/listed").copy->modified, 1234.501, 1e-9);

    // Small text is refused in folders of another kind and outside the roots, and leaves no record
    // behind.
    copies->writeSmall("/r/p/append", "x");
    copies->writeSmall("/r/w/whole", "x");
    copies->writeSmall("/elsewhere/x", "x");
    EXPECT_FALSE(has("/r/p/append") || has("/r/w/whole") || has("/elsewhere/x"));

    copies->dropSmall("/r/s/unlisted");
    EXPECT_FALSE(has("/r/s/unlisted"));
    EXPECT_FALSE(QFile::exists(copyOf("/r/s/unlisted")));
    // A listed file keeps its record and loses just its copy and text, while the unlisted one
    // above vanished entirely.
    copies->dropSmall("/r/s/listed");
    EXPECT_TRUE(has("/r/s/listed"));
    EXPECT_FALSE(entry("/r/s/listed").copy || entry("/r/s/listed").small);
}

TEST_F(MirrorCopiesTest, theLatestCopyTimeStartsFromTheLoadedCopies) {
    MirrorState state = MirrorState::fresh(machine.rawValue());
    // The largest time sits in the middle, so taking the first or the last one inserted would not
    // pass.
    for (const double time : {5.0, 9.5, 7.0}) {
        MirrorState::Entry e{"appendOnly"};
        MirrorState::Copy copy;
        copy.modified = time;
        e.copy = copy;
        state.files.insert(QStringLiteral("/r/p/%1").arg(time), e);
    }
    // The latest time is worked out when the copies object is built, so the records have to be in
    // the state before this call.
    make(state);
    EXPECT_EQ(copies->latestCopyTime, 9.5);
}

} // namespace mirrorcopiestests
} // namespace corvane
