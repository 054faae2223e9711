/*
 * Runs the Codex provider against a temporary home folder and checks what it finds from pass to
 * pass. Bootstrap reads headers and titles into sessions; discover then reads the prompts, first
 * as a backfill from newest to oldest and later for files that changed. Each pass returns an index
 * cursor that the next pass must be given, and discover also needs the cursor of each source,
 * which StoreModel keeps as the real store would. Many tests set the clock and the files' times by
 * hand, because both decide what counts as new. The last test skips discovery and reads one
 * rollout directly after each change to it.
 */
#include "CodexTestSupport.h"
#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneProviders/Codex/CodexIndexState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// Base for the files' modification times. The parse gives an optional, which is dereferenced at
// once because the text is a valid date.
const Date march1 = *Date::fromISO8601(std::string_view("2025-03-01T12:00:00Z"));

// What the store keeps of the chunks it is given: prompts per session and a cursor per source.
struct StoreModel {
    // By source key. This is handed to discover as it stands, so a source missing here is one that
    // has not been read.
    QHash<QString, IngestCursor> cursors;
    // Remembers which sessions each source contributed, so that replacing a source removes those
    // and leaves the others alone.
    QHash<QString, QSet<SessionKey>> keysOfSource;
    // Prompts in order of arrival. Nothing is deduplicated here, so a prompt read twice shows up
    // twice and fails the test.
    QHash<SessionKey, QStringList> prompts;

    void apply(const QueryChunk& chunk) {
        // The old prompts must go before the new ones are added. With "first" stored, a replaceAll
        // carrying "other" leaves just "other", while an append carrying "second" leaves both.
        if (chunk.mode == QueryChunk::Mode::replaceAll) {
            for (const SessionKey& key : keysOfSource.take(chunk.source.key))
                prompts.remove(key);
        }
        for (auto it = chunk.queries.cbegin(); it != chunk.queries.cend(); ++it) {
            keysOfSource[chunk.source.key].insert(it.key());
            for (const UserQuery& query : it.value())
                prompts[it.key()].append(query.previewText());
        }
        // Stored even when the chunk has no prompts, since the cursor may still have moved, for
        // example over half a line.
        cursors.insert(chunk.source.key, chunk.cursor);
    }
    void apply(const DiscoveryBatch& batch) {
        for (const QueryChunk& chunk : batch.queryChunks)
            apply(chunk);
    }
};

QStringList sessionIDs(const DiscoveryBatch& batch) {
    QStringList ids;
    for (const DiscoveredSession& session : batch.sessions)
        ids.append(session.providerSessionID.rawValue);
    return ids;
}

// Runs the task to its end with a new IndexPass, as a separate pass would. The store is not
// involved.
DiscoveryBatch bootstrap(const CodexProvider& provider, const std::optional<IndexCursor>& from) {
    return runTask(provider.bootstrap(from, std::make_shared<IndexPass>()));
}

// One full pass: reads with the cursors of the store, then applies the result. The order matters,
// because the next call relies on the cursors saved by this one.
DiscoveryBatch discover(const CodexProvider& provider, const std::optional<IndexCursor>& since,
                        StoreModel& store) {
    DiscoveryBatch batch = runTask(provider.discover(since, store.cursors, std::make_shared<IndexPass>()));
    store.apply(batch);
    return batch;
}

// Pads the number to twelve digits, so uuid(7) ends in 000000000007 and sorting the ids as text
// follows the numbers.
QString uuid(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Writes `count` rollouts of about a kilobyte, rollout i modified i minutes after `start`.
QStringList writeRollouts(const CodexWorld& world, int count, Date start) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = world.day() + u'/' + rolloutName(uuid(i));
        writeFile(path,
                  headerLine(uuid(i)) + promptLine(QStringLiteral("prompt %1 ").arg(i) + QString(900, u'x')));
        // Has to follow the write, which would otherwise set the modification time to the present.
        // As the times rise with i, the returned paths run from oldest to newest.
        setModified(path, start.addingSeconds(60.0 * i));
        paths.append(path);
    }
    return paths;
}

} // namespace

TEST(CodexStorage, RootLayoutAndQuietFolders) {
    CodexWorld world;
    EXPECT_EQ(world.provider().storageRoots(), QStringList{world.codexHome()});
    // An empty CODEX_HOME counts as unset, so the root falls back to .codex in the home folder.
    world.environment.insert(QStringLiteral("CODEX_HOME"), QString());
    EXPECT_EQ(world.provider().root(), world.homeFolder() + QStringLiteral("/.codex"));
    const QList<StoragePattern> layout = world.provider().storageLayout();
    ASSERT_EQ(layout.size(), 3);
    // The pattern wants the dated folders; a file lying directly in sessions does not match.
    EXPECT_TRUE(layout[1].matchesRelativePath(u"sessions/2025/03/01/rollout-x.jsonl"));
    EXPECT_FALSE(layout[1].matchesRelativePath(u"sessions/stray.jsonl"));
    EXPECT_EQ(world.provider().quietFolders(),
              (QStringList{QStringLiteral("cache"), QStringLiteral("plugins"),
                           QStringLiteral("shell_snapshots"), QStringLiteral("tmp")}));
}

TEST(CodexDiscovery, BootstrapReadsTheHeadersOfThePersonsSessions) {
    CodexWorld world;
    world.copyFixtureHome();
    const CodexProvider provider = world.provider();
    const DiscoveryBatch batch = bootstrap(provider, std::nullopt);

    QStringList ids = sessionIDs(batch);
    // Sorted because the order of the batch follows the fixture files' times, which are not what
    // is tested here.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{threadA, threadB})); // subagents, headerless and id-less rollouts give none
    for (const DiscoveredSession& session : batch.sessions) {
        if (session.providerSessionID.rawValue == threadA) {
            EXPECT_EQ(session.key.rawValue(), QStringLiteral("codex:") + threadA);
            EXPECT_EQ(session.providerTitle,
                      QStringLiteral("Fix the parser")); // the later name wins, "" does not
            EXPECT_EQ(session.workingDirectory, QStringLiteral("/work/parser"));
            EXPECT_EQ(session.origin, SessionOrigin::interactive);
            EXPECT_EQ(session.createdAt, Date::fromISO8601(std::string_view("2025-03-01T09:59:59.500Z")));
            EXPECT_TRUE(session.transcriptPath->endsWith(rolloutName(threadA)));
        } else {
            EXPECT_EQ(session.providerTitle, QStringLiteral("Nightly job"));
            EXPECT_EQ(session.origin, SessionOrigin::automated);
            EXPECT_EQ(session.createdAt, Date::fromISO8601(std::string_view("2025-03-01T11:00:00Z")));
        }
    }
    EXPECT_FALSE(batch.hasMoreToRead);
    // Bootstrap delivers sessions only; the prompts are left to discover.
    EXPECT_TRUE(batch.queryChunks.isEmpty());
    EXPECT_EQ(batch.health, ParseHealth());
    EXPECT_EQ(batch.cursor.lastSeenAt, world.clock->now());
    const CodexIndexState state(batch.cursor);
    EXPECT_TRUE(state.headersScannedThrough);
    EXPECT_TRUE(state.namesRead);
}

TEST(CodexDiscovery, EmptyTreeGivesNothingButACursor) {
    CodexWorld world;
    const DiscoveryBatch batch = bootstrap(world.provider(), std::nullopt);
    EXPECT_TRUE(batch.sessions.isEmpty());
    EXPECT_EQ(batch.cursor.lastSeenAt, world.clock->now());
    // With no header read there is no point up to which headers were scanned, so the member stays
    // unset although the pass succeeded.
    EXPECT_FALSE(CodexIndexState(batch.cursor).headersScannedThrough);
}

TEST(CodexDiscovery, ListsNewestFirstAndEqualTimesByPathDescending) {
    CodexWorld world;
    // c is one second newer and comes first. a and b have the same time, and b has the greater
    // path, so it precedes a. The fixed order for equal times lets a batch stop between two such
    // files and continue later.
    const QString a = world.day() + u'/' + rolloutName(uuid(1));
    const QString b = world.day(QStringLiteral("2025/03/02")) + u'/' + rolloutName(uuid(2));
    const QString c = world.day() + u'/' + rolloutName(uuid(3));
    for (const QString& path : {a, b, c})
        writeFile(path, headerLine(uuid(0)));
    setModified(a, march1);
    setModified(b, march1);
    setModified(c, march1.addingSeconds(1));
    QStringList paths;
    for (const auto& file : CodexPrivate::rolloutListing(world.provider()).files)
        paths.append(file.path);
    EXPECT_EQ(paths, (QStringList{c, b, a}));
}

TEST(CodexDiscovery, BackfillsInBatchesOfAtMost64RolloutsNewestFirst) {
    CodexWorld world;
    writeRollouts(world, 100, march1);
    const CodexProvider provider = world.provider();
    StoreModel store;
    const DiscoveryBatch boot = bootstrap(provider, std::nullopt);
    // The limit of a batch applies to reading prompts; the headers of all 100 rollouts come at
    // once.
    EXPECT_EQ(boot.sessions.size(), 100);

    const DiscoveryBatch first = discover(provider, boot.cursor, store);
    EXPECT_EQ(first.queryChunks.size(), 64);
    EXPECT_TRUE(first.hasMoreToRead);
    EXPECT_EQ(first.sessions.first().providerSessionID.rawValue, uuid(99));
    // Rollouts 99 down to 36 are the 64 newest, so the frontier stands at the time of rollout 36,
    // and the next batch takes the older ones.
    EXPECT_EQ(CodexIndexState(first.cursor).enrichedThrough->modifiedAt, march1.addingSeconds(60.0 * 36));

    const DiscoveryBatch second = discover(provider, first.cursor, store);
    // Rollouts 35 to 0 remain, 36 in all, and with them the backfill is complete.
    EXPECT_EQ(second.queryChunks.size(), 36);
    EXPECT_FALSE(second.hasMoreToRead);
    EXPECT_TRUE(CodexIndexState(second.cursor).backfillComplete);
    EXPECT_EQ(store.prompts.size(), 100);

    const DiscoveryBatch third = discover(provider, second.cursor, store);
    EXPECT_TRUE(third.queryChunks.isEmpty());
    EXPECT_FALSE(third.hasMoreToRead);
}

TEST(CodexDiscovery, BackfillKeepsTo64MiBButAlwaysTakesTheFirst) {
    struct Case {
        QList<quint64> sizesNewestFirst;
        qsizetype taken;
    };
    const quint64 mib = 1024 * 1024;
    // A first file of 100 MiB exceeds the budget but is taken, or the backfill could not get past
    // it. 40 and 30 make 70, so only the first is taken. 30, 30 and 4 reach exactly 64 and fit,
    // and the last single byte is left for the next batch.
    for (const Case& c : {Case{{100 * mib, 1 * mib}, 1}, Case{{40 * mib, 30 * mib}, 1},
                          Case{{30 * mib, 30 * mib, 4 * mib, 1}, 3}}) {
        CodexWorld world;
        const QStringList paths = writeRollouts(world, int(c.sizesNewestFirst.size()), march1);
        // The paths run from oldest to newest and the sizes from newest to oldest, so the index is
        // reversed. Only the reported size is changed; the files themselves stay small.
        for (qsizetype i = 0; i < c.sizesNewestFirst.size(); ++i)
            world.fileSystem->pretendSize(paths[paths.size() - 1 - i], c.sizesNewestFirst[i]);
        StoreModel store;
        const CodexProvider provider = world.provider();
        const DiscoveryBatch batch = discover(provider, bootstrap(provider, std::nullopt).cursor, store);
        EXPECT_EQ(batch.queryChunks.size(), c.taken);
        EXPECT_EQ(batch.hasMoreToRead, c.taken < c.sizesNewestFirst.size());
    }
}

TEST(CodexDiscovery, ReadsChangedRolloutsFromTheirStoredCursors) {
    CodexWorld world;
    const QString path = writeRollouts(world, 1, march1).first();
    const CodexProvider provider = world.provider();
    StoreModel store;
    // Sets the first pass an hour after the file was written. The later change is stamped at two
    // hours and is therefore newer than that pass.
    world.clock->setNow(march1.addingSeconds(3600));
    DiscoveryBatch batch = discover(provider, bootstrap(provider, std::nullopt).cursor, store);
    ASSERT_EQ(store.prompts.size(), 1);

    appendFile(path, promptLine(QStringLiteral("second")));
    setModified(path, march1.addingSeconds(7200));
    batch = discover(provider, batch.cursor, store);
    ASSERT_EQ(batch.queryChunks.size(), 1);
    EXPECT_EQ(batch.queryChunks.first().mode, QueryChunk::Mode::append);
    // The clock still stands at one hour, so the cursor has advanced to the time of the file and
    // not to that of the clock.
    EXPECT_EQ(batch.cursor.lastSeenAt, march1.addingSeconds(7200));
    const SessionKey key = SessionKey::session(ProviderID::codex, ProviderSessionID(uuid(0)));
    // Two and not three: the append continued after the first prompt instead of reading the file
    // from its start again.
    EXPECT_EQ(store.prompts.value(key).size(), 2);
    EXPECT_EQ(store.prompts.value(key).last(), QStringLiteral("second"));
}

// A rollout's time does not tell every change: an append within the time's granularity and a
// rollout renamed over it with an older time are read too, each once.
TEST(CodexDiscovery, ReadsRolloutsThatChangedWithoutANewerTime) {
    // One way of changing the file that its modification time does not reveal, with the mode and
    // the prompts expected after it.
    struct Case {
        const char* name;
        bool renamed;
        QueryChunk::Mode mode;
        QStringList prompts;
    };
    const Case cases[] = {
        {"appended within the time's granularity", false, QueryChunk::Mode::append, {"first", "second"}},
        {"replaced by a rename with an older time", true, QueryChunk::Mode::replaceAll, {"other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodexWorld world;
        const QString path = world.day() + u'/' + rolloutName(uuid(0));
        writeFile(path, headerLine(uuid(0)) + promptLine(QStringLiteral("first")));
        setModified(path, march1);
        const CodexProvider provider = world.provider();
        StoreModel store;
        world.clock->setNow(march1.addingSeconds(3600));
        DiscoveryBatch batch = discover(provider, bootstrap(provider, std::nullopt).cursor, store);
        const SessionKey key = SessionKey::session(ProviderID::codex, ProviderSessionID(uuid(0)));
        ASSERT_EQ(store.prompts.value(key), QStringList{"first"});
        // A pass without any change comes first, to show that the rollout counts as finished
        // before it is altered.
        batch = discover(provider, batch.cursor, store);
        EXPECT_TRUE(batch.queryChunks.isEmpty()) << "an unchanged rollout was read again";

        if (c.renamed) {
            // Written under a name that is not a rollout's and moved into place afterwards, so the
            // path ends up with a different file whose time is ten minutes older than before.
            const QString copy = world.day() + u'/' + QStringLiteral("copy.tmp");
            writeFile(copy, headerLine(uuid(0)) + promptLine(QStringLiteral("other")));
            setModified(copy, march1.addingSeconds(-600));
            // QFile::rename does not overwrite an existing file, so the old one has to be removed
            // first.
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::rename(copy, path));
        } else {
            appendFile(path, promptLine(QStringLiteral("second")));
            // Puts the old time back after the append, which leaves the greater size as the
            // visible difference.
            setModified(path, march1);
        }
        batch = discover(provider, batch.cursor, store);
        ASSERT_EQ(batch.queryChunks.size(), 1);
        EXPECT_EQ(batch.queryChunks.first().mode, c.mode);
        EXPECT_EQ(store.prompts.value(key), c.prompts);

        batch = discover(provider, batch.cursor, store);
        EXPECT_TRUE(batch.queryChunks.isEmpty()) << "the changed rollout is read at every pass";
    }
}

// A rollout restored from a backup keeps its own older time; with no cursor for it, it is read all the
// same, once.
TEST(CodexDiscovery, ARolloutWithoutACursorIsReadWhateverItsTime) {
    CodexWorld world;
    const QString first = world.day() + u'/' + rolloutName(uuid(0));
    writeFile(first, headerLine(uuid(0)) + promptLine(QStringLiteral("first")));
    setModified(first, march1);
    const CodexProvider provider = world.provider();
    StoreModel store;
    world.clock->setNow(march1.addingSeconds(3600));
    DiscoveryBatch batch = discover(provider, bootstrap(provider, std::nullopt).cursor, store);
    // A second pass, expected to be empty, shows that the backfill is over, so the restored file
    // cannot simply be part of it.
    batch = discover(provider, batch.cursor, store);
    ASSERT_TRUE(batch.queryChunks.isEmpty()) << "the backlog is read";

    const QString restored = world.day() + u'/' + rolloutName(uuid(1));
    writeFile(restored, headerLine(uuid(1)) + promptLine(QStringLiteral("restored")));
    // Ten minutes after the base is newer than the first rollout but older than the pass made at
    // one hour. The time alone would not mark the file as new; the missing cursor does.
    setModified(restored, march1.addingSeconds(600));
    batch = discover(provider, batch.cursor, store);
    ASSERT_EQ(batch.queryChunks.size(), 1);
    EXPECT_EQ(store.prompts.value(SessionKey::session(ProviderID::codex, ProviderSessionID(uuid(1)))),
              QStringList{"restored"});
    batch = discover(provider, batch.cursor, store);
    EXPECT_TRUE(batch.queryChunks.isEmpty()) << "read once";
}

TEST(CodexDiscovery, AFailedReadOfAChangedRolloutIsTriedOnceMore) {
    // Both outcomes of the second attempt: the file becomes readable in time, or it fails again.
    for (const bool healsInTime : {true, false}) {
        CodexWorld world;
        const QString path = writeRollouts(world, 1, march1).first();
        const CodexProvider provider = world.provider();
        StoreModel store;
        world.clock->setNow(march1.addingSeconds(3600));
        DiscoveryBatch batch = discover(provider, bootstrap(provider, std::nullopt).cursor, store);

        appendFile(path, promptLine(QStringLiteral("after")));
        setModified(path, march1.addingSeconds(7200));
        // Both ways of reading fail, so the outcome does not depend on which one the provider
        // picks for this file.
        world.fileSystem->fail(path, FakeFileSystem::Call::wholeRead | FakeFileSystem::Call::rangedRead);
        batch = discover(provider, batch.cursor, store);
        EXPECT_EQ(batch.health.filesFailedToRead, 1);
        // The failed name is kept in the cursor, which is how the next pass knows to try again
        // even if the file does not change.
        EXPECT_TRUE(CodexIndexState(batch.cursor).waitingBodies.names.contains(rolloutName(uuid(0))));

        if (healsInTime) world.fileSystem->heal();
        batch = discover(provider, batch.cursor, store);
        const SessionKey key = SessionKey::session(ProviderID::codex, ProviderSessionID(uuid(0)));
        if (healsInTime) {
            EXPECT_EQ(batch.health.filesFailedToRead, 0);
            // The stored cursor was not moved by the failure, so the retry adds the appended
            // prompt and nothing is lost or doubled.
            EXPECT_EQ(store.prompts.value(key).size(), 2);
        } else {
            EXPECT_EQ(batch.health.filesFailedToRead, 1);
            batch = discover(provider, batch.cursor, store); // not tried again until it changes
            EXPECT_EQ(batch.health.filesFailedToRead, 0);
            EXPECT_TRUE(batch.queryChunks.isEmpty());
        }
    }
}

TEST(CodexDiscovery, ADueRolloutAlreadyReadThroughIsDroppedUnread) {
    CodexWorld world;
    const QString path = writeRollouts(world, 1, march1).first();
    const CodexProvider provider = world.provider();
    StoreModel store;
    world.clock->setNow(march1.addingSeconds(3600));
    DiscoveryBatch batch = discover(provider, bootstrap(provider, std::nullopt).cursor, store);

    CodexIndexState state(batch.cursor);
    // Marks a rollout as due although its stored cursor already covers the whole file, then passes
    // the edited state back as the cursor.
    state.waitingBodies.names.insert(rolloutName(uuid(0)));
    const int readsBefore = world.fileSystem->count(FakeFileSystem::Call::rangedRead, path);
    batch = discover(provider, IndexCursor{batch.cursor.lastSeenAt, state.encoded()}, store);
    EXPECT_TRUE(batch.queryChunks.isEmpty());
    // The number of ranged reads must not rise: the entry is settled without opening the contents,
    // and its name then leaves the waiting list.
    EXPECT_EQ(world.fileSystem->count(FakeFileSystem::Call::rangedRead, path), readsBefore);
    EXPECT_TRUE(CodexIndexState(batch.cursor).waitingBodies.names.isEmpty());
}

TEST(CodexDiscovery, BootstrapRetitlesOnlyThreadsNamedSince) {
    CodexWorld world;
    const QStringList paths = writeRollouts(world, 3, march1);
    const QString index = world.codexHome() + QStringLiteral("/session_index.jsonl");
    // The index exists but is empty at the first pass, so the names appended later count as new.
    writeFile(index, QByteArray());
    const CodexProvider provider = world.provider();
    DiscoveryBatch batch = bootstrap(provider, std::nullopt);
    EXPECT_EQ(batch.sessions.size(), 3);

    appendFile(index,
               QStringLiteral(R"({"id":"%1","thread_name":"Named now"})").arg(uuid(1)).toUtf8() + '\n');
    // This line breaks off in the middle of a title and has no newline yet. It must neither give a
    // title now nor be skipped for good.
    appendFile(index, QStringLiteral(R"({"id":"%1","thread_name":"Half)").arg(uuid(2)).toUtf8());
    batch = bootstrap(provider, batch.cursor);
    // Only the thread named since the last pass comes back; the three headers already reported are
    // not repeated.
    ASSERT_EQ(batch.sessions.size(), 1);
    EXPECT_EQ(batch.sessions.first().providerSessionID.rawValue, uuid(1));
    EXPECT_EQ(batch.sessions.first().providerTitle, QStringLiteral("Named now"));

    // Completes the line. The half read earlier and this one together give "Half way".
    appendFile(index, QByteArray(" way\"}\n"));
    batch = bootstrap(provider, batch.cursor);
    ASSERT_EQ(batch.sessions.size(), 1);
    EXPECT_EQ(batch.sessions.first().providerTitle, QStringLiteral("Half way"));
}

TEST(CodexDiscovery, RemembersUntitledHeadersWhileTheIndexIsUnreadable) {
    CodexWorld world;
    writeRollouts(world, 2, march1);
    const QString index = world.codexHome() + QStringLiteral("/session_index.jsonl");
    writeFile(index, QStringLiteral(R"({"id":"%1","thread_name":"Zero"})").arg(uuid(0)).toUtf8() + '\n');
    // The index holds a title, but asking for its metadata fails. The sessions must still be
    // reported, just without titles.
    world.fileSystem->fail(index, FakeFileSystem::Call::metadata);
    const CodexProvider provider = world.provider();
    DiscoveryBatch batch = bootstrap(provider, std::nullopt);
    EXPECT_EQ(batch.sessions.size(), 2);
    EXPECT_FALSE(batch.sessions.first().providerTitle);
    // Both are remembered, since nobody can tell yet which of them the index would name.
    EXPECT_EQ(CodexIndexState(batch.cursor).untitled.size(), 2);

    world.fileSystem->heal();
    batch = bootstrap(provider, batch.cursor);
    // Once the index can be read, both sessions are reported again although their files did not
    // change, and the one listed there now has its title.
    EXPECT_EQ(batch.sessions.size(), 2);
    EXPECT_TRUE(CodexIndexState(batch.cursor).untitled.isEmpty());
    bool titled = false;
    for (const DiscoveredSession& session : batch.sessions)
        titled |= session.providerTitle == QStringLiteral("Zero");
    EXPECT_TRUE(titled);
}

TEST(CodexDiscovery, AnUnlistedFolderKeepsWaitingNamesUntilACompleteListing) {
    CodexWorld world;
    const QStringList paths = writeRollouts(world, 2, march1);
    // The header of this rollout cannot be read at first, so its name is put on the waiting list.
    world.fileSystem->fail(paths[0], FakeFileSystem::Call::metadata);
    const CodexProvider provider = world.provider();
    DiscoveryBatch batch = bootstrap(provider, std::nullopt);
    EXPECT_TRUE(CodexIndexState(batch.cursor).waitingHeaders.names.contains(rolloutName(uuid(0))));

    world.fileSystem->heal();
    // The file is now deleted while its folder cannot be listed. Its absence proves nothing yet,
    // so the name must stay and the folder is remembered as well.
    world.fileSystem->fail(world.day() + u'/', FakeFileSystem::Call::list);
    QFile::remove(paths[0]);
    batch = bootstrap(provider, batch.cursor);
    CodexIndexState state(batch.cursor);
    EXPECT_TRUE(state.waitingHeaders.names.contains(rolloutName(uuid(0)))); // hidden, not forgotten
    EXPECT_TRUE(state.waitingHeaders.folders.contains(world.day() + u'/'));

    world.fileSystem->heal();
    // The listing is complete again and the file is not in it, so the name and the folder are both
    // dropped.
    batch = bootstrap(provider, batch.cursor);
    state = CodexIndexState(batch.cursor);
    EXPECT_TRUE(state.waitingHeaders.names.isEmpty());
    EXPECT_TRUE(state.waitingHeaders.folders.isEmpty());
}

// Appends, partial lines, replacement and truncation between passes: the store ends up holding every
// complete prompt of the file exactly once.
TEST(CodexRolloutCursor, NoPromptIsLostOrDoubledAcrossPasses) {
    const QString id = uuid(7);
    // One change to the file, the full list of prompts the store must hold after it, and the mode
    // in which the change must be read. The steps build on each other and cannot be reordered.
    struct Step {
        const char* what;
        std::function<void(const QString&)> change;
        QStringList expected;
        QueryChunk::Mode mode;
    };
    // The bytes are captured by value because the returned function runs long after this call has
    // ended.
    const auto append = [](QByteArray bytes) {
        return [bytes](const QString& path) { appendFile(path, bytes); };
    };
    const auto rewrite = [](QByteArray bytes) {
        return [bytes](const QString& path) { writeFile(path, bytes); }; // same inode, truncated first
    };
    // Puts a new file at the same path, unlike rewrite, which keeps the file and changes its
    // contents. The target is removed first because QFile::rename does not overwrite.
    const auto replace = [](QByteArray bytes) {
        return [bytes](const QString& path) {
            writeFile(path + QStringLiteral(".new"), bytes);
            QFile::remove(path);
            QFile::rename(path + QStringLiteral(".new"), path);
        };
    };
    const QByteArray header = headerLine(id);
    // Cut after 20 bytes in the steps below, so the first part is not yet a complete line and must
    // give no prompt until the rest arrives.
    const QByteArray p3 = promptLine(QStringLiteral("three"));
    // The first step has no cursor and reads everything. Later appends continue from the cursor,
    // even when nothing or only half a line was added. A new file or a shorter one starts over
    // with replaceAll, and after the cut to the bare header that leaves no prompts at all. The
    // last step then appends two prompts to that empty state.
    const QList<Step> steps{
        {"start",
         rewrite(header + promptLine(QStringLiteral("one"))),
         {QStringLiteral("one")},
         QueryChunk::Mode::replaceAll},
        {"grow",
         append(promptLine(QStringLiteral("two"))),
         {QStringLiteral("one"), QStringLiteral("two")},
         QueryChunk::Mode::append},
        {"half a line",
         append(p3.left(20)),
         {QStringLiteral("one"), QStringLiteral("two")},
         QueryChunk::Mode::append},
        {"rest of it",
         append(p3.mid(20)),
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")},
         QueryChunk::Mode::append},
        {"nothing new",
         [](const QString&) {},
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")},
         QueryChunk::Mode::append},
        {"replaced",
         replace(header + promptLine(QStringLiteral("fresh"))),
         {QStringLiteral("fresh")},
         QueryChunk::Mode::replaceAll},
        {"cut short", rewrite(header), {}, QueryChunk::Mode::replaceAll},
        {"grows again",
         append(promptLine(QStringLiteral("again")) + promptLine(QStringLiteral("and again"))),
         {QStringLiteral("again"), QStringLiteral("and again")},
         QueryChunk::Mode::append},
    };

    CodexWorld world;
    const QString path = world.day() + u'/' + rolloutName(id);
    const CodexProvider provider = world.provider();
    StoreModel store;
    const SessionKey key = SessionKey::session(ProviderID::codex, ProviderSessionID(id));
    for (const Step& step : steps) {
        step.change(path);
        // Asked again at each step, since the size and time describe the file as the step left it.
        const auto metadata = world.fileSystem->metadata(path);
        const auto rollout = CodexPrivate::RolloutFile::at(path, metadata->modifiedAt, metadata->size);
        const QString source = CodexPrivate::rolloutSource(path).key;
        // value() would return a default cursor for an unknown source, so the first read checks
        // with contains and passes nullopt instead.
        const std::optional<IngestCursor> after =
            store.cursors.contains(source) ? std::optional(store.cursors.value(source)) : std::nullopt;
        // Called directly, without discover deciding whether the file is due, so even the step
        // without a change is really read.
        const auto read = CodexPrivate::readRollout(provider, rollout, {}, after);
        ASSERT_TRUE(read) << step.what;
        EXPECT_EQ(read->chunk.mode, step.mode) << step.what;
        // Saves the cursor that the next step starts from; without this each step would read the
        // whole file again.
        store.apply(read->chunk);
        EXPECT_EQ(store.prompts.value(key), step.expected) << step.what;
    }
}
