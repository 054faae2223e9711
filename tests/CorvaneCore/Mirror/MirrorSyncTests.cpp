/*
 * Runs whole mirrors against a shell reached through a local SSH server, so that listing,
 * fetching, appending, compacting and reconnecting are tested together. One temporary folder plays
 * the remote home and another holds the copies and the saved state. A typical test writes remote
 * files, connects a mirror, waits for the first sync, changes something there and polls until the
 * copy follows. Mirrors made one after another over the same machine folder carry on from the
 * state saved in it. Runners and slimmers defined here step in between to count, refuse or fail.
 */
#include "CorvaneCore/Mirror/Mirror.h"

#include "../RemoteScripts/HostingShells.h"
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/StorageSlimming.h"
#include "support/Coroutines.h"
#include "support/FixturesDir.h"
#include "support/ForwardingRemoteRunner.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace corvane {
namespace mirrorsynctests {

using namespace std::chrono_literals;

// A file that cannot be opened gives a marker, so that a missing copy differs from an empty one.
// Two missing files would compare equal, so copied() tells something as long as the remote file
// exists.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The mode decides what the remote side sees: WriteOnly empties the file first, Append adds to its
// end, and ReadWrite overwrites from the start without shortening it. All three keep the inode of
// an existing file. A failed open is recorded as a test failure but leaves just this helper, not
// the calling test.
void writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    file.write(bytes);
}

// For a count of 1 and tag "a" this gives {"type":"user","n":0,"t":"a"} and a newline. The tag is
// put in unescaped, so it must not hold a double quote or a backslash.
QByteArray lines(int count, const QByteArray& tag) {
    QByteArray text;
    for (int i = 0; i < count; ++i) text += "{\"type\":\"user\",\"n\":" + QByteArray::number(i) + ",\"t\":\"" + tag + "\"}\n";
    return text;
}

// Drops lines that hold "replay" and empties a "blob" field; its version is given.
class TestSlimming final : public StorageSlimming {
public:
    explicit TestSlimming(qint64 version, bool throws = false)
        : m_version(version)
        , m_throws(throws) {}
    qint64 version() const override { return m_version; }
    bool slims(const StoragePattern& pattern) const override { return pattern.folder() == u"projects"; }
    // Gets one line without its newline; nullopt means the line is dropped altogether.
    std::optional<QByteArray> slimmed(const QByteArray& line) const override {
        if (m_throws) throw std::runtime_error("the slimmer broke");
        if (line.contains("replay")) return std::nullopt;
        // The marker is 8 characters long, so blob + 8 is where the value starts.
        // {"n":1,"blob":"xxx"} becomes {"n":1,"blob":""}. The value ends at the next quote, which
        // holds because the test data has no escaped quotes in it.
        const qsizetype blob = line.indexOf("\"blob\":\"");
        if (blob < 0) return line;
        const qsizetype end = line.indexOf('"', blob + 8);
        return line.left(blob + 8) + line.mid(end);
    }

private:
    qint64 m_version;
    bool m_throws;
};

// The same lines as `TestSlimming` makes of them.
QByteArray slimmedLines(const QByteArray& text) {
    QByteArray out;
    TestSlimming slimming(1);
    // Splitting text that ends in a newline leaves an empty last piece; without the skip, a blank
    // line would be added.
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        if (const auto kept = slimming.slimmed(line)) out += *kept + '\n';
    }
    return out;
}

// A mirror over the real transport and watch loop, with dash or BusyBox as the other computer's /bin/sh.
class MirrorSyncTests : public test::HostingShellSuite {
protected:
    void SetUp() override {
        HostingShellSuite::SetUp();
        // A skip or fatal failure in the base class returns from its own SetUp but not from this
        // one, so it has to be asked for here.
        if (IsSkipped() || HasFatalFailure()) return;
        // session() names this folder as the remote runtime folder and reports it as ready, so it
        // must exist before a mirror connects.
        QDir().mkpath(home.path() + "/run");
        machineFolder = local.path() + "/machines/" + machine.rawValue();
    }

    QString claude() const { return home.path() + "/.claude"; }
    QString codex() const { return home.path() + "/.codex"; }

    // Builds by hand what connecting to a computer would otherwise find out, so the tests start at
    // the mirror itself. The runner is read at the time of the call: a test that replaces the
    // fixture's runner must do so before it connects.
    MirrorSession session() const {
        MirrorSession made;
        made.remote = runner;
        made.report.system = RemoteConnectReport::Linux{};
        made.report.userland = RemoteConnectReport::Userland::gnu;
        made.report.stat = RemoteConnectReport::StatDialect::gnu;
        made.report.awkPath = QStandardPaths::findExecutable("mawk");
        made.report.runtimeFolder = home.path() + "/run";
        made.report.runtimeState = RemoteConnectReport::RuntimeReady{};
        // The two roots give one append-only pattern each, at depths 2 and 4, and one pattern of
        // small files directly in a "sessions" folder. The test files are laid out to fit these
        // depths.
        made.roots = {{ProviderID::claudeCode, claude(),
                       {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly),
                        StoragePattern("sessions", 1, "*.json", StoragePattern::Kind::small)}},
                      {ProviderID::codex, codex(),
                       {StoragePattern("sessions", 4, "rollout-*.jsonl", StoragePattern::Kind::appendOnly)}}};
        return made;
    }

    // Compacting is switched on just when slimmers are passed, so the other tests can compare
    // copies byte for byte. The short ticks keep the waiting down. Calling this twice in a test
    // gives a second mirror over the same folder, which starts from the state the first one saved.
    std::shared_ptr<Mirror> makeMirror(std::optional<Mirror::Slimmers> slimmers = std::nullopt,
                                       std::shared_ptr<VirtualClock> clock = {}) {
        Mirror::Tuning tuning;
        tuning.fastTick = 300ms;
        tuning.slowTick = 300ms;
        tuning.compacts = slimmers.has_value();
        return std::make_shared<Mirror>(machine, machineFolder, tuning, slimmers.value_or(Mirror::Slimmers{}),
                                        std::make_shared<SystemCommandRunner>(500ms), clock);
    }
    // Hands the copy's record out by value from inside the table's read. An unknown path or an
    // entry without a copy gives a default record, whose optionals are empty, so the callers'
    // checks fail instead of crashing.
    MirrorState::Copy copyOf(Mirror& mirror, const QString& path) const {
        return mirror.table()->read([&](const MirrorState& state, const MirrorLayout&) {
            return state.files.value(path).copy.value_or(MirrorState::Copy{});
        });
    }

    // Returns when the connection is made, which is before the files are in; tests wait for
    // firstSyncDone or copied afterwards.
    void connect(Mirror& mirror) {
        auto connecting = mirror.connected(session());
        test::runTask(std::move(connecting), 60s);
    }
    void disconnect(Mirror& mirror) {
        auto going = mirror.disconnected();
        test::runTask(std::move(going), 60s);
    }

    bool firstSyncDone(Mirror& mirror) const {
        return mirror.table()->read([](const MirrorState& state, const MirrorLayout&) { return state.isFirstSyncDone; });
    }
    // The copy holds exactly the remote file's bytes.
    bool copied(Mirror& mirror, const QString& path) const {
        return contents(mirror.table()->copyPath(path)) == contents(path);
    }

    const MachineID machine = MachineID::fromIdentity("mirror-sync-tests");
    // Stands for the other computer's home, while the next folder stands for this computer's
    // storage. Both are searched for traces of a command that ran.
    QTemporaryDir home;
    QTemporaryDir local;
    QString machineFolder;
};

TEST_P(MirrorSyncTests, theFirstSyncCopiesEveryTranscriptAndALaterMirrorOverTheFolderFetchesNothing) {
    const QString a = claude() + "/projects/-home-p/aaaa.jsonl";
    const QString b = claude() + "/projects/-home-q/bbbb.jsonl";
    const QString rollout = codex() + "/sessions/2025/01/02/rollout-1.jsonl";
    writeFile(a, lines(400, "a"));
    writeFile(b, lines(3, "b"));
    writeFile(rollout, lines(50, "c"));
    // Project folders named to break careless quoting, each with a transcript.
    QStringList hostile;
    // If a shell on either side expanded one of these names, a file called PWNED would appear; the
    // leading dash would be taken for an option instead.
    for (const QString& name : {QStringLiteral("sp ace"), QStringLiteral("q'uote"), QStringLiteral("$(touch PWNED)"),
                                QStringLiteral("`touch PWNED`"), QStringLiteral("-leading"), QStringLiteral("\xc3\xa9")}) {
        const QString path = claude() + "/projects/" + name + "/h.jsonl";
        writeFile(path, lines(2, name.toUtf8()));
        hostile << path;
    }

    auto mirror = makeMirror();
    // Shared with the detached coroutine below, which may outlive this scope.
    auto seen = std::make_shared<QList<MirrorProgress>>();
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, whereas captures would die with the temporary lambda while the
    // coroutine is still suspended. The loop ends when the channel closes.
    startDetached([](std::shared_ptr<Channel<MirrorProgress>> progress,
                     std::shared_ptr<QList<MirrorProgress>> into) -> QCoro::Task<void> {
        while (auto value = co_await progress->next()) into->append(*value);
    }(std::make_shared<Channel<MirrorProgress>>(mirror->progress()), seen));
    // The current progress comes at once, before any connection.
    ASSERT_TRUE(test::runUntil([&] { return !seen->isEmpty(); }));
    EXPECT_FALSE(seen->first().hasCompleteListing);
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror); }, 60s));
    for (const QString& path : QStringList{a, b, rollout} + hostile) EXPECT_TRUE(copied(*mirror, path)) << path.toStdString();
    EXPECT_FALSE(test::HostileNames::pwnedUnder(home.path()));
    EXPECT_FALSE(test::HostileNames::pwnedUnder(local.path()));
    // Every copy lies below the mirror folder.
    for (const QString& path : hostile)
        EXPECT_TRUE(mirror->table()->copyPath(path).startsWith(mirror->table()->mirrorFolder() + "/"));

    ASSERT_TRUE(test::runUntil([&] { return seen->last().isFirstSyncDone; }));
    // The listing must be seen complete before the sync is done, because just then is the total
    // known while files are still coming.
    EXPECT_TRUE(std::any_of(seen->cbegin(), seen->cend(), [](const MirrorProgress& step) {
        return step.hasCompleteListing && !step.isFirstSyncDone;
    }));
    EXPECT_TRUE(seen->last().hasCompleteListing);
    EXPECT_EQ(seen->last().filesDone, seen->last().filesTotal);
    // Three named transcripts and six in the hostile folders.
    EXPECT_EQ(seen->last().filesTotal, 9);
    for (qsizetype i = 1; i < seen->size(); ++i) EXPECT_NE((*seen)[i], (*seen)[i - 1]) << "equal progress sent twice";
    // Saving runs behind the sync, so the state file is looked for after the pending writes are
    // down.
    test::runTask(mirror->savesWritten());
    EXPECT_TRUE(QFileInfo::exists(machineFolder + "/mirror-state.json"));
    // Masks out all but the read bits of group and others, which must both be off.
    EXPECT_EQ(QFileInfo(machineFolder + "/mirror-state.json").permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    disconnect(*mirror);
    mirror.reset();

    auto again = makeMirror();
    // Asked before connecting, so the answer can come just from the saved state.
    EXPECT_TRUE(firstSyncDone(*again));
    connect(*again);
    // Two ticks go by; nothing needs fetching.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    // Used to keep the event loop turning for 1.5 s; the result does not matter.
    test::runUntil([&] { return std::chrono::steady_clock::now() > until; }, 5s);
    // The counter belongs to this mirror alone, so 0 means that the saved records matched the
    // listing for all nine files.
    EXPECT_EQ(again->fetchRuns(), 0);
    EXPECT_TRUE(copied(*again, a));
    disconnect(*again);
}

TEST_P(MirrorSyncTests, aFirstSyncOfLargeFilesComesThroughInLanesAndSlicesWhole) {
    // 36 MiB that gzip halves at best: the first batch's output comes in several slices, and the next batch is
    // read there in lanes whose gzip members follow one another.
    QStringList paths;
    // A fixed seed gives the same bytes in each run. The words are hex digits, which carry 4 bits
    // in 8, hence the limit on what gzip can save. About one word in seven ends a line.
    QRandomGenerator random(130);
    for (int i = 0; i < 4; ++i) {
        QByteArray bytes;
        bytes.reserve(9 << 20);
        // The extra i * 1000 bytes give the four files different lengths, so that a mix-up between
        // them would show.
        while (bytes.size() < (9 << 20) + i * 1000) {
            const quint64 word = random.generate64();
            bytes += QByteArray::number(word, 16) + (word % 7 == 0 ? '\n' : ' ');
        }
        const QString path = claude() + QStringLiteral("/projects/-home-p%1/big%1.jsonl").arg(i);
        writeFile(path, bytes);
        paths << path;
    }
    auto mirror = makeMirror();
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror); }, 120s));
    for (const QString& path : paths) EXPECT_TRUE(copied(*mirror, path)) << path.toStdString();
    EXPECT_GE(mirror->fetchRuns(), 2);
    // The staging files of finished fetches must be gone from the runtime folder, hidden ones
    // included.
    EXPECT_EQ(QDir(home.path() + "/run").entryList({"fetch.*"}, QDir::Files | QDir::Hidden), QStringList{});
    disconnect(*mirror);
}

// Batches so small that thirty files take a dozen of them, on a link that outruns each: they fetch a few at a
// time, every copy comes whole, and a connection cut while they run leaves no copy written in part.
TEST_P(MirrorSyncTests, batchesThatFetchAtOnceBringEveryFileWholeAndACutLeavesNoCopyInPart) {
    QStringList paths;
    QRandomGenerator random(7);
    const QStringList folders{"sp ace", "q'uote", "$(touch PWNED)", "-leading", "plain"};
    // File 0 has 1.5 MiB, three times the largest batch of 512 KiB set below; the others lie
    // between 40,000 and 240,000 bytes. Two files in three hold no newline at all, so transfers
    // cannot rely on line ends.
    for (int i = 0; i < 30; ++i) {
        // The first is larger than a batch, so it comes over several of them.
        const qint64 size = i == 0 ? (3 << 20) / 2 : 40000 + qint64(random.bounded(200000));
        QByteArray bytes;
        while (bytes.size() < size) bytes += QByteArray::number(random.generate64(), 16) + (i % 3 ? ' ' : '\n');
        const QString path = claude() + "/projects/" + folders[i % folders.size()] + QStringLiteral("/f%1.jsonl").arg(i);
        writeFile(path, bytes);
        paths << path;
    }
    Mirror::Tuning tuning;
    tuning.fastTick = 300ms;
    tuning.slowTick = 300ms;
    tuning.compacts = false;
    tuning.firstBatch = 512 << 10;
    tuning.smallestBatch = 256 << 10;
    tuning.largestBatch = 512 << 10;
    // Called twice over the same machine folder, so the second mirror finds what the first one
    // left.
    const auto make = [&] {
        return std::make_shared<Mirror>(machine, machineFolder, tuning, Mirror::Slimmers{},
                                        std::make_shared<SystemCommandRunner>(500ms));
    };

    {
        // Lives in its own block so that it is destroyed before the second mirror opens the same
        // folder.
        auto mirror = make();
        connect(*mirror);
        // Cutting is worthwhile just while at least two batches are under way, so the test waits
        // for that moment.
        ASSERT_TRUE(test::runUntil([&] { return mirror->batchesRunning() >= 2; }, 60s)) << "no batches overlapped";
        disconnect(*mirror);
        EXPECT_FALSE(firstSyncDone(*mirror));
        int whole = 0;
        for (const QString& path : paths) {
            const QString copy = mirror->table()->copyPath(path);
            // A file without a copy is fine after the cut; one with a copy must have all its
            // bytes. That holds for the 1.5 MiB file too, which needs several batches.
            if (!QFileInfo::exists(copy)) continue;
            EXPECT_EQ(contents(copy), contents(path)) << path.toStdString();
            ++whole;
        }
        // Shows that the cut really came in the middle: with all thirty copied, the checks above
        // would prove nothing about a cut.
        EXPECT_LT(whole, paths.size());
    }

    // The next connection carries on from what the cut left.
    auto mirror = make();
    int most = 0;
    connect(*mirror);
    ASSERT_TRUE(test::runUntil(
        [&] {
            // Sampled each time the condition is polled, so this is the highest number seen and
            // may miss a short peak. The upper bound below still has to hold for every sample.
            most = std::max(most, mirror->batchesRunning());
            return firstSyncDone(*mirror);
        },
        120s));
    EXPECT_GE(most, 2);
    EXPECT_LE(most, Mirror::batchesInFlight);
    for (const QString& path : paths) EXPECT_TRUE(copied(*mirror, path)) << path.toStdString();
    EXPECT_FALSE(test::HostileNames::pwnedUnder(home.path()));
    EXPECT_FALSE(test::HostileNames::pwnedUnder(local.path()));
    // Polled rather than checked once, because the remote side clears away the files of the cut
    // fetches in its own time.
    EXPECT_TRUE(test::runUntil(
        [&] { return QDir(home.path() + "/run").entryList({"fetch.*"}, QDir::Files | QDir::Hidden).isEmpty(); }, 30s))
        << "the fetches cut off left their staging files there";
    disconnect(*mirror);
}

TEST_P(MirrorSyncTests, aGrownFileIsAppendedARewrittenOneFetchedWholeAndADeletedOneRemoved) {
    const QString grows = claude() + "/projects/-p/grows.jsonl";
    const QString rewritten = claude() + "/projects/-p/rewritten.jsonl";
    const QString deleted = claude() + "/projects/-p/deleted.jsonl";
    writeFile(grows, lines(20, "g"));
    writeFile(rewritten, lines(20, "r"));
    writeFile(deleted, lines(5, "d"));
    auto mirror = makeMirror();
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror); }, 60s));
    const QString deletedCopy = mirror->table()->copyPath(deleted);
    // Without this, the copy's absence later on could just mean that it had never arrived.
    ASSERT_TRUE(QFileInfo::exists(deletedCopy));

    writeFile(grows, "{\"type\":\"user\",\"n\":\"new\"}\n", QIODevice::Append);
    // The same length with other bytes, in place: the overlap no longer matches. Its time moves so that the
    // listing differs.
    QByteArray other = contents(rewritten);
    // Changes the tag and also the last letter of "user", keeping the length.
    other.replace('r', 'x');
    // ReadWrite keeps the inode, and the added line makes the file longer, so in a listing this
    // looks just like an append. The changed bytes before the old end are what gives it away, and
    // the file must then be fetched whole.
    writeFile(rewritten, other + "{\"more\":1}\n", QIODevice::ReadWrite);
    QFile::remove(deleted);
    EXPECT_TRUE(test::runUntil(
        [&] { return copied(*mirror, grows) && copied(*mirror, rewritten) && !QFileInfo::exists(deletedCopy); }, 60s))
        << contents(mirror->table()->copyPath(rewritten)).toStdString();
    // The record has to go together with the copy.
    EXPECT_FALSE(mirror->table()->read(
        [&](const MirrorState& state, const MirrorLayout&) { return state.files.contains(deleted); }));
    disconnect(*mirror);
}

TEST_P(MirrorSyncTests, filesGrownAtOnceAreAppendedTogetherAndACopyCutShortHereIsFetchedWhole) {
    QStringList paths;
    // The files have 20 to 25 lines, so each append starts at a different offset.
    for (int i = 0; i < 6; ++i) {
        paths << claude() + QStringLiteral("/projects/-p/grown%1.jsonl").arg(i);
        writeFile(paths.last(), lines(20 + i, "g"));
    }
    auto mirror = makeMirror();
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror); }, 60s));
    // Its end can no longer be read where the record says it is.
    {
        // The block closes the file before the mirror works on it again. The copy now has 10 bytes
        // while its record still claims the full length, so appending at the recorded end is
        // impossible.
        QFile copy(mirror->table()->copyPath(paths[2]));
        ASSERT_TRUE(copy.resize(10));
    }
    // All six grow in one go, so that one listing can report them together; the damaged copy must
    // not hold up the other five.
    for (const QString& path : paths) writeFile(path, "{\"type\":\"user\",\"n\":\"new\"}\n", QIODevice::Append);
    EXPECT_TRUE(test::runUntil(
        [&] { return std::all_of(paths.cbegin(), paths.cend(), [&](const QString& path) { return copied(*mirror, path); }); },
        60s))
        << contents(mirror->table()->copyPath(paths[2])).toStdString();
    // The record must agree with the remote size as well, for the appended files and the one
    // fetched whole alike.
    for (const QString& path : paths)
        EXPECT_EQ(copyOf(*mirror, path).bytes, QFileInfo(path).size()) << path.toStdString();
    disconnect(*mirror);
}

TEST_P(MirrorSyncTests, aReplacedOrTruncatedFileIsFetchedWholeAndItsOldCopyStaysUntilThen) {
    const QString replaced = claude() + "/projects/-p/replaced.jsonl";
    const QString truncated = claude() + "/projects/-p/truncated.jsonl";
    writeFile(replaced, lines(50, "old"));
    writeFile(truncated, lines(50, "long"));
    auto mirror = makeMirror();
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && copied(*mirror, replaced); }, 60s));
    // Kept for the comparison below, where a reader may see exactly these bytes or exactly the new
    // ones.
    const QByteArray before = contents(mirror->table()->copyPath(replaced));

    // A new file renamed over the old one: another inode.
    writeFile(replaced + ".new", lines(30, "new"));
    // The rename puts a finished file in place in one step. The name ending in ".new" does not fit
    // "*.jsonl", so it is not mirrored in the meantime.
    ASSERT_EQ(::rename(QFile::encodeName(replaced + ".new").constData(), QFile::encodeName(replaced).constData()), 0);
    {
        QFile file(truncated);
        // Fewer bytes than the copy holds, so there is nothing to append to and the file has to
        // come whole.
        ASSERT_TRUE(file.resize(100));
    }
    // Until the new bytes are in, a reader sees the old copy whole, never a part of the new one.
    bool partial = false;
    EXPECT_TRUE(test::runUntil(
        [&] {
            const QByteArray now = contents(mirror->table()->copyPath(replaced));
            // Remembers any mixed state across the polls, since a later poll would see the
            // finished copy again and hide it.
            partial = partial || (now != before && now != contents(replaced));
            return copied(*mirror, replaced) && copied(*mirror, truncated);
        },
        60s));
    EXPECT_FALSE(partial);
    disconnect(*mirror);
}

TEST_P(MirrorSyncTests, aRefreshReadsTheComputerOnceAndListsWhatItHolds) {
    const QString path = claude() + "/projects/-p/refreshed.jsonl";
    writeFile(path, lines(4, "f"));
    auto mirror = makeMirror();
    // Taken before connecting, so that the first tick cannot pass by unheard.
    auto ticks = mirror->hostingTicks();
    connect(*mirror);
    auto refreshing = mirror->refreshNow();
    test::runTask(std::move(refreshing), 60s);
    // The coroutine takes the channel by reference, which holds because runTask finishes before
    // the channel leaves this scope.
    auto first = test::runTask([](Channel<HostingTick>& from) -> QCoro::Task<std::optional<HostingTick>> {
        co_return co_await from.next();
    }(ticks), 30s);
    EXPECT_TRUE(first.has_value());
    EXPECT_TRUE(test::runUntil([&] { return copied(*mirror, path); }, 60s));
    disconnect(*mirror);
    auto again = mirror->refreshNow();
    // With no connection a refresh must fail and say so, not wait for the next one.
    EXPECT_THROW(test::runTask(std::move(again)), RemoteError);
}

// Claude's register of live sessions: small files whose contents come with the ticks, with no fetch.
TEST_P(MirrorSyncTests, aRegisterFileComesWithTheTicksAndFollowsARewriteAndADelete) {
    // Fits the "sessions" pattern of kind small at depth 1.
    const QString entry = claude() + "/sessions/4242.json";
    writeFile(entry, R"({"pid":4242,"sessionId":"a"})");
    auto mirror = makeMirror();
    connect(*mirror);
    // The read throws as long as the file is not known here, which counts as "not yet" while
    // polling.
    const auto reads = [&](const QByteArray& wanted) {
        try {
            return mirror->fileSystem()->read(entry) == wanted;
        } catch (const std::exception&) {
            return false;
        }
    };
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && reads(R"({"pid":4242,"sessionId":"a"})"); }, 60s));
    // The baseline for the check below: after the rewrite the text is new and the number of
    // fetches is not.
    const qint64 fetched = mirror->fetchRuns();

    writeFile(entry, R"({"pid":4242,"sessionId":"b","status":"busy"})");
    EXPECT_TRUE(test::runUntil([&] { return reads(R"({"pid":4242,"sessionId":"b","status":"busy"})"); }, 60s));
    EXPECT_EQ(mirror->fetchRuns(), fetched);
    QFile::remove(entry);
    // Gone means that the lookup answers and finds nothing; an exception does not count, as it
    // could have another cause.
    const auto gone = [&] {
        try {
            return !mirror->fileSystem()->metadata(entry);
        } catch (const std::exception&) {
            return false;
        }
    };
    EXPECT_TRUE(test::runUntil(gone, 60s));
    EXPECT_THROW(mirror->fileSystem()->read(entry), SystemError);
    disconnect(*mirror);
}

TEST_P(MirrorSyncTests, aFolderThatCannotBeEnteredIsReportedAndNothingUnderItIsTakenForGone) {
    // For root the permission bits do not keep a folder closed, so the denial would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
    const QString open = claude() + "/projects/-open/o.jsonl";
    const QString closed = claude() + "/projects/-closed";
    writeFile(open, lines(3, "o"));
    writeFile(closed + "/c.jsonl", lines(3, "c"));
    auto mirror = makeMirror();
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && copied(*mirror, closed + "/c.jsonl"); }, 60s));
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions()));
    // The outcome is kept and asserted after the permissions are restored. Asserting at once would
    // leave the folder closed on failure, and the temporary folder could not be cleared away.
    const bool denied = test::runUntil(
        [&] {
            return mirror->table()->read(
                [&](const MirrorState& state, const MirrorLayout&) { return state.deniedFolders.contains(closed); });
        },
        60s);
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(denied);
    // The copy under it stays.
    EXPECT_TRUE(mirror->table()->read(
        [&](const MirrorState& state, const MirrorLayout&) { return state.files.contains(closed + "/c.jsonl"); }));
    // An unreadable folder tells nothing about its files, so the record and the copy both outlast
    // the denial, unlike those of a file that a listing shows to be deleted.
    EXPECT_TRUE(QFileInfo::exists(mirror->table()->copyPath(closed + "/c.jsonl")));
    disconnect(*mirror);
}

TEST_P(MirrorSyncTests, aQuietCopyIsSlimmedAndANewSlimmerVersionFetchesItWholeAgain) {
    const QString path = claude() + "/projects/-p/quiet.jsonl";
    QByteArray text;
    // Each of the 200 lines carries a blob of 500 bytes, and a replay line follows every tenth, 20
    // in all. That makes 104,250 bytes, of which 3,890 remain once the blobs are emptied and the
    // replay lines dropped.
    for (int i = 0; i < 200; ++i)
        text += "{\"n\":" + QByteArray::number(i) + ",\"blob\":\"" + QByteArray(500, 'x') + "\"}\n" +
                (i % 10 == 0 ? QByteArray("{\"type\":\"replay\"}\n") : QByteArray());
    writeFile(path, text);
    // Starts at the real time because the files' own times are real; from here on the test moves
    // it by hand.
    auto clock = std::make_shared<VirtualClock>(Date::now());
    auto mirror = makeMirror(Mirror::Slimmers{{ProviderID::claudeCode, std::make_shared<TestSlimming>(1)}}, clock);
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && copied(*mirror, path); }, 60s));
    // Compacting goes on without a connection, and with none there is no fetch to change the copy
    // during the checks.
    disconnect(*mirror);

    // The first pass, 30 s in: the copy changed a moment ago and stays as it is.
    clock->advance(30s);
    // Waits for the pass that the clock set off, so that the check below sees its result.
    test::runUntil([&] { return !mirror->isCompacting(); });
    EXPECT_FALSE(copyOf(*mirror, path).compactedAt);
    // Quiet for 30 minutes, then read a moment ago: still left alone.
    clock->setNow(Date::now().addingSeconds(31 * 60));
    (void)mirror->fileSystem()->read(path);
    // Time for another pass. The file has been unchanged for more than 30 minutes, and the read
    // just before is the one thing that protects it.
    clock->advance(5min);
    test::runUntil([&] { return !mirror->isCompacting(); });
    EXPECT_FALSE(copyOf(*mirror, path).compactedAt);
    // No reader since: slimmed, and off a compressing file system not packed.
    ASSERT_TRUE(test::runUntil(
        [&] {
            // Moved on with each poll, so the passes keep coming until one finds the copy both
            // unchanged and unread for long enough.
            clock->advance(5min);
            return copyOf(*mirror, path).compactedAt.has_value();
        },
        30s));
    const auto copy = copyOf(*mirror, path);
    EXPECT_EQ(contents(mirror->table()->copyPath(path)), slimmedLines(text));
    EXPECT_EQ(copy.slimmedUnder, 1);
    // Two lengths have to be kept apart from now on. The remote length stays at 104,250, in bytes
    // as in compactedAt, so that a later append starts at the right remote offset, while
    // localLength gives the 3,890 bytes that are really here.
    EXPECT_EQ(copy.compactedAt, text.size());
    EXPECT_EQ(copy.localLength, slimmedLines(text).size());
    EXPECT_EQ(copy.bytes, text.size());
    if (!copy.packedSize) SUCCEED() << "this file system does not compress";
    EXPECT_EQ(mirror->fileSystem()->read(path), slimmedLines(text)) << "readers see the slimmed copy";
    // Let go before another mirror is made over the same folder.
    mirror.reset();

    // The slimmer's rules changed: the copy is fetched whole again.
    auto again = makeMirror(Mirror::Slimmers{{ProviderID::claudeCode, std::make_shared<TestSlimming>(2)}}, clock);
    connect(*again);
    clock->advance(30s);
    // Both conditions are needed: the bytes equal the remote file again, and the record no longer
    // says that the copy was slimmed.
    EXPECT_TRUE(test::runUntil([&] { return copied(*again, path) && !copyOf(*again, path).slimmedUnder; }, 60s));
    disconnect(*again);
}

TEST_P(MirrorSyncTests, aCopyWithoutASlimmerIsPackedThroughThePackerAndAThrowingSlimmerLeavesTheCopy) {
    const QString rollout = codex() + "/sessions/2025/01/02/rollout-9.jsonl";
    const QString transcript = claude() + "/projects/-p/t.jsonl";
    writeFile(rollout, lines(2000, "packed"));
    writeFile(transcript, lines(100, "slim"));
    auto clock = std::make_shared<VirtualClock>(Date::now());
    // Claude's slimmer throws on each line, and Codex has none, so one mirror shows both cases.
    auto mirror = makeMirror(Mirror::Slimmers{{ProviderID::claudeCode, std::make_shared<TestSlimming>(1, true)}}, clock);
    int packed = 0;
    // Stands in for the file system's compression: copies the given length to the destination and
    // reports a fixed packed size. Returning nullopt tells the mirror that packing did not work.
    mirror->setPacker([&](const QString& source, const QString& destination, qint64 length) -> std::optional<qint64> {
        ++packed;
        QFile input(source);
        if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
        QFile output(destination);
        if (!output.open(QIODevice::WriteOnly)) return std::nullopt;
        output.write(input.read(length));
        return 4096;
    });
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && copied(*mirror, rollout); }, 60s));
    disconnect(*mirror);
    clock->setNow(Date::now().addingSeconds(31 * 60));
    ASSERT_TRUE(test::runUntil(
        [&] {
            clock->advance(5min);
            return copyOf(*mirror, rollout).packedSize.has_value();
        },
        30s));
    EXPECT_EQ(copyOf(*mirror, rollout).packedSize, 4096);
    // Packing leaves the contents as they are, so there is no separate local length to record, and
    // the copy still equals the remote file.
    EXPECT_FALSE(copyOf(*mirror, rollout).localLength);
    EXPECT_TRUE(copied(*mirror, rollout));
    // The clock kept moving while the test polled, yet the copy was packed just once: a packed
    // copy is not taken up again.
    EXPECT_EQ(packed, 1);
    // The throwing slimmer: the copy stays whole and untouched.
    EXPECT_TRUE(copied(*mirror, transcript));
    EXPECT_FALSE(copyOf(*mirror, transcript).compactedAt);
    EXPECT_FALSE(QDir(mirror->table()->mirrorFolder() + "/.incoming").entryList(QDir::Files).size() > 0)
        << "a scratch file was left";
    // Deleting waits for the pass; none starts after.
    auto removing = mirror->remove();
    test::runTask(std::move(removing));
    // Longer than the 5 minutes that set off passes above, so a pass still scheduled would show.
    clock->advance(10min);
    EXPECT_FALSE(mirror->isCompacting());
}

// The loop there stopped while the link stays sound: nothing comes, and the channel's silence ends it by a limit
// its pace sets; a new channel carries on, and nothing of the stalled one stays here or, once it runs, there.
TEST_P(MirrorSyncTests, aWatchLoopStoppedThereEndsItsChannelByItsSilenceAndANewOneCarriesOn) {
    writeFile(claude() + "/projects/-p/before.jsonl", lines(3, "b"));
    Mirror::Tuning tuning;
    tuning.fastTick = 300ms;
    tuning.slowTick = 300ms;
    // Kept short because the silence limit checked below follows from this tuning; a long one
    // would make the test wait.
    tuning.onceTimeout = 2s;
    tuning.compacts = false;
    // The ssh processes counted are the master's and the watch channel's.
    tuning.spareFetchFor = 0ms;
    auto mirror = std::make_shared<Mirror>(machine, machineFolder, tuning, Mirror::Slimmers{},
                                           std::make_shared<SystemCommandRunner>(500ms));
    connect(*mirror);
    ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && mirror->channelLoop(); }, 60s));
    EXPECT_EQ(mirror->channelSilenceLimit(), 2900ms);
    // The other computer is this one under another name, so the process number reported by the
    // remote loop can be signalled from here.
    const qint32 stalled = mirror->channelLoop()->pid;
    ASSERT_TRUE(test::processLives(stalled));
    // The master and the watch channel.
    const QString control = server().controlFolder();
    const int sshBefore = test::processesNaming(control);
    EXPECT_GE(sshBefore, 2);

    // A stopped process keeps its end of the channel open and just falls silent, which a killed
    // one would not. Silence is then the one sign that something is wrong.
    ASSERT_EQ(::kill(stalled, SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    // Written while the loop is stopped, so that its arrival must be the work of the new channel.
    const QString after = claude() + "/projects/" + QString::fromUtf8(test::HostileNames::hostileFolderName()) +
                          "/after.jsonl";
    writeFile(after, lines(3, "a"));
    // Having a channel is not enough, since the stalled one counts until it is given up; the
    // process number has to change.
    EXPECT_TRUE(test::runUntil([&] { return mirror->channelLoop() && mirror->channelLoop()->pid != stalled; }, 60s))
        << "the stalled channel was never given up";
    // Its limit and the first reopen's second, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 30s);
    EXPECT_TRUE(test::runUntil([&] { return copied(*mirror, after); }, 60s));
    // Back to the earlier count means that the stalled channel's ssh process has ended and just
    // one new one took its place.
    EXPECT_TRUE(test::runUntil([&] { return test::processesNaming(control) == sshBefore; }, 20s))
        << test::processesNaming(control) << " ssh processes, " << sshBefore << " before";

    // Going again, the stopped loop finds its channel gone and ends.
    ASSERT_EQ(::kill(stalled, SIGCONT), 0);
    // The stop held it there until now; once it runs again it must end by itself, or each stall
    // would leave a process behind.
    EXPECT_TRUE(test::runUntil([&] { return !test::processLives(stalled); }, 20s));
    EXPECT_FALSE(test::HostileNames::pwnedUnder(home.path()));
    disconnect(*mirror);
    // One fewer: the watch channel is gone and the master, which the mirror does not own, stays.
    EXPECT_TRUE(test::runUntil([&] { return test::processesNaming(control) == sshBefore - 1; }, 20s))
        << test::processesNaming(control) << " ssh processes after the disconnect";
}

// The checks of a connection run in turn beside a copy, each within the 5 s the program gives them; tells how
// many answered and how the others failed.
struct Checks {
    // Set by the test to end the loop, and read both before and after each pause.
    std::atomic<bool> done{false};
    int answered = 0;
    QStringList failures;
};

// Takes its pointers by value, so that the detached coroutine keeps the runner and the results
// alive for as long as it runs.
QCoro::Task<void> checkEverySecond(std::shared_ptr<RemoteRunning> runner, std::shared_ptr<Checks> checks) {
    while (!checks->done) {
        auto pausing = sleepFor(1s);
        co_await std::move(pausing);
        // Asked again after the pause, so that no further check starts once the copy has arrived.
        if (checks->done) break;
        const RemoteScript probe{RemoteToken::make(QStringLiteral("CORVANE_")), QStringLiteral("true")};
        const auto started = std::chrono::steady_clock::now();
        try {
            auto probing = runner->run(probe, 5s, 4096);
            co_await std::move(probing);
            ++checks->answered;
        } catch (const std::exception& failure) {
            // The time taken tells a check that ran into its limit from one that was refused at
            // once.
            const auto took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            checks->failures.append(QString::fromUtf8(failure.what()) +
                                    QStringLiteral(" after %1 s").arg(took));
        }
    }
}

// The other computer reached over a link that carries 100 KB a second towards this one, the master through
// it: the copy of a transcript that takes the link many seconds never holds the checks beside it past their
// limit, and it arrives whole.
TEST_P(MirrorSyncTests, aCopyOverASlowLinkLeavesTheChecksBesideItAnsweredAndArrivesWhole) {
    const QString python = QStandardPaths::findExecutable("python3");
    ASSERT_FALSE(python.isEmpty());
    test::LocalSshd& sshd = server();
    // The control socket is made in here, and the path of a Unix socket may have just about a
    // hundred bytes, hence a short folder under /tmp.
    QTemporaryDir control(QStringLiteral("/tmp/vqs-XXXXXX"));
    ASSERT_TRUE(control.isValid());
    const QString slowSsh = local.path() + "/slow-ssh";
    const QString relay = QString::fromUtf8(test::fixturesDir()) + "/program/slow-link";
    writeFile(slowSsh,
              QStringLiteral("#!/bin/sh\nexec %1 -o %2 \"$@\"\n")
                  .arg(RemoteQuoting::singleQuoted(sshd.sshProgram()),
                       RemoteQuoting::singleQuoted(QStringLiteral("ProxyCommand=%1 %2 127.0.0.1 %3 100000")
                                                       .arg(python, relay)
                                                       .arg(sshd.port())))
                  .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(slowSsh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const SSHTransport slow{slowSsh, test::LocalSshd::host(), control.path(), {}};
    QProcess master;
    // With -N and -f, ssh goes into the background once it is logged in, so the process started
    // here ending with 0 means that the master is up. BatchMode makes it fail instead of asking
    // for a password.
    master.start(slowSsh, {"-o", "ControlMaster=yes", "-o", "ControlPath=" + slow.controlPath(), "-o",
                           "ControlPersist=yes", "-o", "BatchMode=yes", "-N", "-f", "--", test::LocalSshd::host()});
    ASSERT_TRUE(master.waitForFinished(30000) && master.exitCode() == 0)
        << master.readAllStandardError().toStdString();
    // Ends the master in the background however the test is left, a failed ASSERT included.
    // Declared after the control folder, it is destroyed first, while the socket is still there to
    // be reached.
    struct Ending {
        QString ssh, path;
        ~Ending() {
            QProcess::execute(ssh, {"-o", "ControlPath=" + path, "-O", "exit", "--", test::LocalSshd::host()});
        }
    } ending{slowSsh, slow.controlPath()};
    // Replaces the fixture's runner, so that session() gives the mirror the slow link and the
    // checks use the same one.
    runner = std::make_shared<SSHCommandRunner>(slow, std::make_shared<SystemCommandRunner>(500ms));

    // 1.5 MB that compressing barely shrinks: more than ten seconds of the link.
    const QString path = claude() + "/projects/-home-p/wide.jsonl";
    QByteArray text;
    // 3000 random bytes become 4000 characters of base64, which hold 6 bits in 8, so gzip can save
    // about a quarter: roughly 1.1 MB, or 11 seconds at 100,000 bytes a second.
    while (text.size() < 1'500'000) {
        QByteArray random(3000, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        text += "{\"type\":\"user\",\"t\":\"" + random.toBase64() + "\"}\n";
    }
    writeFile(path, text);

    auto mirror = makeMirror();
    auto checks = std::make_shared<Checks>();
    const auto started = std::chrono::steady_clock::now();
    connect(*mirror);
    startDetached(checkEverySecond(runner, checks));
    EXPECT_TRUE(test::runUntil([&] { return copied(*mirror, path); }, 120s));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    checks->done = true;
    // Read before the wait below, so that it counts the checks answered while the copy was coming.
    const int answered = checks->answered;
    // Keeps the event loop running for 6 s, longer than the 5 s a check may take, so that one
    // still under way can end and report its failure.
    test::runUntil([] { return false; }, 6s);
    // Guards the premise of the test: over a fast link the checks would pass without proving
    // anything.
    EXPECT_GE(took, 8) << "the link was not slow";
    EXPECT_EQ(checks->failures, QStringList{});
    // Each check waits a few round trips behind the second of the copy the link holds.
    EXPECT_GE(answered, 2);
    disconnect(*mirror);
}

// The session's runner, whose fetch channels opened ahead of a batch (`runFeeding`) are counted, and which
// refuses them or ends their input at once where asked.
class SpareWatchingRunner final : public test::ForwardingRemoteRunner {
public:
    // What becomes of a channel opened ahead: it is passed through, refused with an error, or
    // opened and given the end of its input straight away.
    enum class Spares { pass, refuse, endAtOnce };
    // Shared between this runner and those that leasing makes from it, so the numbers cover all of
    // them. They are atomic because feeds and sinks may be called from different threads.
    struct Counts {
        std::atomic<int> opened{0};
        std::atomic<int> ended{0};
        // Channels that printed their start mark and were given no script yet.
        std::atomic<int> waiting{0};
        std::atomic<int> carried{0};
        std::atomic<int> streamed{0};
    };

    SpareWatchingRunner(std::shared_ptr<RemoteRunning> inner, Spares spares, std::shared_ptr<Counts> counts)
        : ForwardingRemoteRunner(std::move(inner))
        , m_spares(spares)
        , m_counts(std::move(counts)) {}

    const std::shared_ptr<Counts>& counts() const { return m_counts; }

    QCoro::Task<RemoteRunResult> runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                              qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                              std::shared_ptr<CommandOutputSink> outputSink) override {
        // Counts the channels opened for a script that is already there, as does runFeedingPaced;
        // a spare taking over an append leaves this number alone.
        ++m_counts->streamed;
        return inner()->runStreaming(script, timeout, outputLimit, std::move(outputPace), std::move(outputSink));
    }
    QCoro::Task<RemoteRunResult> runFeedingPaced(const RemoteScript& script,
                                                 std::chrono::milliseconds timeout, qint64 outputLimit,
                                                 std::shared_ptr<OutputPace> outputPace,
                                                 std::shared_ptr<CommandInputFeed> feed,
                                                 std::shared_ptr<CommandOutputSink> outputSink) override {
        ++m_counts->streamed;
        return inner()->runFeedingPaced(script, timeout, outputLimit, std::move(outputPace), std::move(feed),
                                        std::move(outputSink));
    }
    bool feedsInput() const override { return true; }
    QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& script, std::chrono::milliseconds timeout,
                                            qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                            std::shared_ptr<CommandOutputSink> outputSink) override {
        ++m_counts->opened;
        // Counts the end on each way out, the refusal below included, so opened and ended are
        // equal once no channel is left.
        struct Ended {
            std::shared_ptr<Counts> counts;
            ~Ended() { ++counts->ended; }
        } ended{m_counts};
        if (m_spares == Spares::refuse) throw RemoteError::refused(QStringLiteral("no channel for a spare"));
        auto state = std::make_shared<Watched>(m_counts, std::move(feed), std::move(outputSink),
                                               m_spares == Spares::endAtOnce);
        // A channel that ended unused waits no more.
        struct Leaving {
            std::shared_ptr<Watched> state;
            ~Leaving() { state->leave(); }
        } leaving{state};
        // The same object serves as the feed and stands behind the sink, since whether a channel
        // is waiting depends on both what it printed and what it was given.
        auto running = inner()->runFeeding(script, timeout, outputLimit, state, std::make_shared<Sink>(state));
        co_return co_await std::move(running);
    }
    std::shared_ptr<RemoteRunning> leasing(RemoteChannelKind kind) override {
        // The leased runner is wrapped again; handed out bare, its channels would go past the
        // counters and the refusal.
        return std::make_shared<SpareWatchingRunner>(inner()->leasing(kind), m_spares, m_counts);
    }

private:
    struct Watched final : CommandInputFeed {
        Watched(std::shared_ptr<Counts> counts, std::shared_ptr<CommandInputFeed> feed,
                std::shared_ptr<CommandOutputSink> sink, bool endsAtOnce)
            : counts(std::move(counts))
            , inner(std::move(feed))
            , sink(std::move(sink))
            , endsAtOnce(endsAtOnce) {}
        bool feed(const std::function<bool(QByteArrayView)>& write) override {
            // Reports the input as finished before anything was written, so the shell there sees
            // its end.
            if (endsAtOnce) return true;
            return inner->feed([&](QByteArrayView bytes) {
                // The first bytes that are not empty are the script. The exchange lets a script
                // written in several pieces count once, and from then on the channel is in use and
                // no longer waiting.
                if (!bytes.isEmpty() && !given.exchange(true)) {
                    ++counts->carried;
                    leave();
                }
                return write(bytes);
            });
        }
        void leave() {
            // Called at the first write and again at the end of the channel. The second flag makes
            // sure that the count goes down once, and a channel that printed nothing was never
            // added to it.
            if (marked && !left.exchange(true)) --counts->waiting;
        }
        void stop() override { inner->stop(); }
        std::chrono::milliseconds stallLimit() const override { return inner->stallLimit(); }
        std::shared_ptr<Counts> counts;
        std::shared_ptr<CommandInputFeed> inner;
        std::shared_ptr<CommandOutputSink> sink;
        const bool endsAtOnce;
        std::atomic<bool> marked{false};
        std::atomic<bool> given{false};
        std::atomic<bool> left{false};
    };
    struct Sink final : CommandOutputSink {
        explicit Sink(std::shared_ptr<Watched> state)
            : state(std::move(state)) {}
        void take(QByteArrayView bytes) override {
            // The first output is taken for the start mark. It is counted before the bytes are
            // passed on, so that a script given in answer finds the channel already marked and
            // leave() can count it off.
            if (!state->endsAtOnce && !state->marked.exchange(true)) ++state->counts->waiting;
            state->sink->take(bytes);
        }
        std::shared_ptr<Watched> state;
    };

    Spares m_spares;
    std::shared_ptr<Counts> m_counts;
};

TEST_P(MirrorSyncTests, aTicksAppendsGoThroughTheFetchChannelWaitingThereAndOneThatFailsOrEndedIsPassedOver) {
    using Spares = SpareWatchingRunner::Spares;
    const QString path = claude() + "/projects/" + QString::fromUtf8(test::HostileNames::hostileFolderName()) +
                         "/grows.jsonl";
    for (const Spares spares : {Spares::pass, Spares::refuse, Spares::endAtOnce}) {
        SCOPED_TRACE(int(spares));
        writeFile(path, lines(10, "g"));
        // Without the saved state, each of the three ways starts with a first sync of its own.
        QDir(machineFolder).removeRecursively();
        auto counts = std::make_shared<SpareWatchingRunner::Counts>();
        auto mirror = makeMirror();
        MirrorSession made = session();
        // Put around the runner in the session, so the mirror under test knows nothing of the
        // counting.
        made.remote = std::make_shared<SpareWatchingRunner>(runner, spares, counts);
        test::runTask(mirror->connected(made), 60s);
        ASSERT_TRUE(test::runUntil([&] { return firstSyncDone(*mirror) && copied(*mirror, path); }, 60s));
        // The first sync opens channels of its own, so the count starts after it.
        const int streamedBefore = counts->streamed;
        for (int round = 0; round < 3; ++round) {
            // An append written before the next channel is ready would go another way and spoil
            // the counts. A channel carries one script, so a new one has to be waiting before
            // every round.
            if (spares == Spares::pass) ASSERT_TRUE(test::runUntil([&] { return counts->waiting == 1; }, 60s));
            writeFile(path, "{\"type\":\"user\",\"round\":" + QByteArray::number(round) + "}\n", QIODevice::Append);
            EXPECT_TRUE(test::runUntil([&] { return copied(*mirror, path); }, 60s)) << round;
        }
        if (spares == Spares::pass) {
            // Three rounds, one append each, one channel used up for each.
            EXPECT_EQ(counts->carried, 3);
            EXPECT_EQ(counts->streamed, streamedBefore) << "a tick's appends waited for a channel of their own";
        } else {
            // All three appends still arrived, so they came by another way; the next check shows
            // that a channel ahead had at least been tried.
            EXPECT_EQ(counts->carried, 0);
            EXPECT_GE(counts->opened, 1);
        }
        disconnect(*mirror);
        // No shell is left waiting there once the mirror let go.
        EXPECT_TRUE(test::runUntil([&] { return counts->ended == counts->opened; }, 30s))
            << counts->opened << " opened, " << counts->ended << " ended";
        EXPECT_FALSE(test::HostileNames::pwnedUnder(home.path()));
    }
}

// Each test of the suite runs twice, with either shell on the remote side, because the two differ
// in what they accept.
INSTANTIATE_TEST_SUITE_P(EachShell, MirrorSyncTests, ::testing::Values("dash", "busybox"));

} // namespace mirrorsynctests
} // namespace corvane
