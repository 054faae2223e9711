/*
 * Checks how the Claude provider turns transcripts and the prompt history into sessions, prompts
 * and cursors, and how repeated passes decide what to read again. ClaudeFolder sets up real files
 * in a temporary home behind a file system that can fail on request and record calls, with a clock
 * set by the test. Discovery runs from cursor to cursor: each batch returns the index cursor for
 * the next call, while StoredReads keeps the cursor of each source as a store would. A test that
 * drops either cursor changes what the provider takes as already read.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"
#include "CorvaneProviders/Claude/ClaudeIndexState.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptState.h"
#include "support/Coroutines.h"
#include "support/FakeFileSystem.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::ClaudeCodePrivate;

namespace {

const QString sessionA = "11111111-1111-4111-8111-111111111111";
const QString sessionB = "22222222-2222-4222-8222-222222222222";
// Appears in the history but has no transcript, which the bootstrap test relies on.
const QString sessionC = "33333333-3333-4333-8333-333333333333";

// A copy of the fixture data folder in a temporary home, and a provider reading it.
struct ClaudeFolder {
    // The members are initialized in the order they are declared: root needs home, and provider
    // needs root, fileSystem and clock. Moving provider up would build it from members that do not
    // exist yet.
    test::TemporaryHome home;
    QString root = home.filePath("claude");
    std::shared_ptr<test::FakeFileSystem> fileSystem = std::make_shared<test::FakeFileSystem>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(800000000));
    ClaudeCodeProvider provider{ProviderContext{.environment = {{"CLAUDE_CONFIG_DIR", root}},
                                                .homeDirectory = home.filePath("home"),
                                                .fileSystem = fileSystem,
                                                .clock = clock}};

    // Passing false leaves the data folder empty, for tests that need to control each file, its
    // size and its time.
    explicit ClaudeFolder(bool withFixture = true) {
        QDir().mkpath(root);
        if (!withFixture) return;
        const QString source = test::fixturePath("claude/data");
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // What follows the source path keeps its leading slash, so a file at
            // claude/data/history.jsonl becomes /history.jsonl and can be appended to root
            // directly.
            test::writeFile(root + file.mid(source.size()),
                            test::readFixture("claude/data" + file.mid(source.size())));
        }
    }
    QString transcript(const QString& folder, const QString& session) const {
        return root + "/projects/" + folder + "/" + session + ".jsonl";
    }
    // The fixture's transcripts dated well before the clock, so that passes take them as backlog.
    void ageTranscripts() const {
        for (const QString& path :
             {transcript("-home-me-app", sessionA), transcript("-home-me-other", sessionB)}) {
            QFile file(path);
            // A file time can be set only on an open file. ReadWrite keeps the content, where
            // WriteOnly alone would truncate it.
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime);
        }
    }
    // The file has to exist and its metadata must not be set to fail, as the optional is
    // dereferenced unchecked. The session id is the file name less the six characters of .jsonl.
    TranscriptFile file(const QString& path) const {
        const auto metadata = fileSystem->metadata(path);
        const QString name = path.mid(path.lastIndexOf('/') + 1);
        return {path, metadata->modifiedAt, metadata->size, path, ProviderSessionID(name.chopped(6))};
    }
};

QStringList previews(const QList<UserQuery>& queries) {
    QStringList out;
    for (const UserQuery& query : queries)
        out.append(query.previewText());
    return out;
}

// The text has to be a valid date, since the optional is dereferenced without a check.
Date at(const char* iso) {
    return *Date::fromISO8601(QString::fromLatin1(iso));
}

// Works in whole seconds, so setting the same value twice gives equal times; several tests use
// that to hide a change from a comparison by time.
void setModifiedSeconds(const QString& path, qint64 secondsSince1970) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSince1970), QFileDevice::FileModificationTime));
}

// What the store keeps of a discovery: each source's cursor, and the prompts of its last chunk.
struct StoredReads {
    // Keyed by source key and passed to each discovery, where a missing entry means that the
    // source was never read.
    QHash<QString, IngestCursor> cursors;
    std::optional<QueryChunk> last;

    // In a pass of its own, unless `pass` is given.
    DiscoveryBatch discover(const ClaudeCodeProvider& provider, const std::optional<IndexCursor>& since,
                            std::shared_ptr<IndexPass> pass = nullptr) {
        // A fresh pass starts without a listing from an earlier one. The test of slices in one
        // pass hands in a shared pass instead.
        if (!pass) pass = std::make_shared<IndexPass>();
        DiscoveryBatch batch = test::runTask(provider.discover(since, cursors, std::move(pass)));
        // Cleared so that a batch without chunks does not leave the prompts of an earlier one
        // behind.
        last.reset();
        for (const QueryChunk& chunk : batch.queryChunks) {
            // The new cursor replaces the old one for the same source, so the next discovery
            // compares the file with its latest read.
            cursors.insert(chunk.source.key, chunk.cursor);
            last = chunk;
        }
        return batch;
    }
};

} // namespace

TEST(ClaudeTranscriptReading, ReadsPromptsTitlesPagesAndTheSession) {
    ClaudeFolder folder;
    const QString path = folder.transcript("-home-me-app", sessionA);
    // Without a cursor the transcript is read from the start, which is why the chunk is to replace
    // whatever was stored.
    const auto read = readTranscript(folder.provider, folder.file(path), std::nullopt);
    ASSERT_TRUE(read);
    const SessionKey key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(sessionA));
    const QueryChunk& chunk = read->chunk;
    EXPECT_EQ(chunk.mode, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(previews(chunk.queries.value(key)),
              (QStringList{"Fix the build", "also run the tests", "[image]", "Thanks, ship it"}));
    EXPECT_EQ(chunk.queries.value(key)[2].searchText(), QString()) << "an image prompt has no search text";
    EXPECT_EQ(chunk.source.key, "claude:transcript:" + sessionA);

    const QList<PublishedArtifact> pages = chunk.artifacts.value(key);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].title, "Build report");
    EXPECT_EQ(pages[0].publishedAt, at("2025-01-01T10:00:05Z"));
    EXPECT_FALSE(pages[0].isOpened);

    const DiscoveredSession& session = read->session;
    EXPECT_EQ(session.providerTitle, "Opening title") << "a custom title before the first prompt is kept";
    EXPECT_EQ(session.workingDirectory, "/home/me/app");
    EXPECT_EQ(session.projectDirectory, "/home/me/app/");
    EXPECT_EQ(session.gitBranch, "main");
    EXPECT_EQ(session.createdAt, at("2025-01-01T10:00:00Z"));
    EXPECT_EQ(session.lastActivityAt, at("2025-01-01T10:00:09Z"));
    EXPECT_EQ(session.origin, SessionOrigin::interactive);
    EXPECT_EQ(session.conversationID, "bridge42");
    EXPECT_EQ(session.transcriptPath, path);

    EXPECT_EQ(chunk.health.filesSeen, 1);
    EXPECT_EQ(chunk.health.linesFailedToDecode, 0);
    // Lines that give no prompt are still accounted for, by type and for user lines also by
    // reason: 3 + 1 + 2 + 1 makes seven skipped records here, none of which counts as a decoding
    // failure.
    EXPECT_EQ(chunk.health.recordsSkippedByType,
              (QHash<QString, qint64>{
                  {"assistant", 3}, {"user:sidechain", 1}, {"user:not-a-query", 2}, {"system", 1}}));
    // The tally travels inside the cursor's provider state, so a later read can carry on counting
    // from it.
    const auto state = ClaudeTranscriptState::from(chunk.cursor);
    ASSERT_TRUE(state && state->tally);
    EXPECT_EQ(state->tally->lines, 17) << "the request replay is not a line of the tally";
    EXPECT_EQ(state->tally->artifactPublishes, 1);
    EXPECT_EQ(state->tally->artifactPages, 1);
    EXPECT_EQ(state->tally->version, "2.0.1");
}

TEST(ClaudeTranscriptReading, ClearOpeningDropsTheOldTitle) {
    ClaudeFolder folder;
    const QString path = folder.transcript("-home-me-other", sessionB);
    const auto read = readTranscript(folder.provider, folder.file(path), std::nullopt);
    ASSERT_TRUE(read);
    // Unlike in the other fixture transcript, the title before the first prompt belongs to the
    // conversation that was cleared and must not be carried over.
    EXPECT_EQ(read->session.providerTitle, std::nullopt);
    EXPECT_EQ(read->session.origin, SessionOrigin::automated);
    EXPECT_EQ(previews(read->chunk.queries.value(read->session.key)), QStringList{"Start fresh"});
    EXPECT_TRUE(read->chunk.artifacts.contains(read->session.key)) << "a full read replaces the pages";

    const auto queued = folder.provider.queuedPrompts(ProviderSessionID(sessionB), path);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].text, "still waiting");
    // A transcript that does not exist gives an empty list and no exception.
    EXPECT_TRUE(folder.provider.queuedPrompts(ProviderSessionID(sessionB), path + ".gone").isEmpty());
}

// The transcript is written in slices with a read after each: no prompt, page or title is lost or
// doubled, whatever the cut points, and the final state equals that of one whole read. The fixture
// gets twins: the absorbed queued prompt typed again after it, and an earlier typed prompt queued and
// absorbed again; one whole read keeps each text once, and so must reads that split the twins.
TEST(ClaudeTranscriptReading, IncrementalReadsMatchOneWholeRead) {
    ClaudeFolder reference;
    const QString fixture = reference.transcript("-home-me-app", sessionA);
    QByteArray content = test::readFixture("claude/data/projects/-home-me-app/" + sessionA + ".jsonl");
    const QByteArray absorbed = R"("reason":"absorbed_mid_turn","content":"also run the tests")";
    // The position just past the line of the absorbed prompt. The twins go in there as two
    // complete lines, so that both come after the texts they repeat.
    const qsizetype afterAbsorbed = content.indexOf('\n', content.indexOf(absorbed)) + 1;
    content.insert(
        afterAbsorbed,
        R"({"type":"user","message":{"role":"user","content":"also run the tests"},"timestamp":"2025-01-01T10:00:03.100Z","sessionId":"11111111-1111-4111-8111-111111111111"})"
        "\n"
        R"({"type":"queue-operation","operation":"remove","reason":"absorbed_mid_turn","content":"Fix the build","timestamp":"2025-01-01T10:00:03.200Z","sessionId":"11111111-1111-4111-8111-111111111111"})"
        "\n");
    test::writeFile(fixture, content);
    const auto whole = readTranscript(reference.provider, reference.file(fixture), std::nullopt);
    // The twins add nothing: the list is the same four prompts that the untouched fixture gives.
    ASSERT_EQ(previews(whole->chunk.queries.value(whole->session.key)),
              (QStringList{"Fix the build", "also run the tests", "[image]", "Thanks, ship it"}));
    const SessionKey key = whole->session.key;

    // The first table cuts at byte 100 and the second three bytes into the first prompt's text.
    // The two built below cut after each line and five bytes before the end of each line, so that
    // complete lines and half-written ones are both met at the end of the file.
    QList<QList<qsizetype>> cutTables{{100}, {content.indexOf("Fix the build") + 3}};
    QList<qsizetype> everyLine;
    for (qsizetype at = content.indexOf('\n'); at >= 0; at = content.indexOf('\n', at + 1))
        everyLine.append(at + 1);
    cutTables.append(everyLine);
    QList<qsizetype> midLines;
    for (const qsizetype lineEnd : everyLine)
        midLines.append(lineEnd - 5);
    cutTables.append(midLines);

    for (const QList<qsizetype>& cuts : cutTables) {
        ClaudeFolder folder(false);
        const QString path = folder.transcript("-home-me-app", sessionA);
        std::optional<IngestCursor> cursor;
        QStringList prompts;
        QList<PublishedArtifact> pages;
        std::optional<DiscoveredSession> last;
        qsizetype written = 0;
        QList<qsizetype> points = cuts;
        // Ends each table with the full size, so that the rest of the content is written whatever
        // the cuts were.
        points.append(content.size());
        for (const qsizetype point : points) {
            // Skips a point that adds no bytes, such as the full size when the last line end is
            // already there.
            if (point <= written) continue;
            test::appendFile(path, content.mid(written, point - written));
            written = point;
            const auto read = readTranscript(folder.provider, folder.file(path), cursor);
            ASSERT_TRUE(read);
            // Only the first read has no cursor. If a later one started over, it would replace
            // instead of append, and its prompts would appear twice in the list gathered below.
            EXPECT_EQ(read->chunk.mode, cursor ? QueryChunk::Mode::append : QueryChunk::Mode::replaceAll);
            prompts.append(previews(read->chunk.queries.value(key)));
            pages.append(read->chunk.artifacts.value(key));
            // Feeds this read's cursor to the next, which has to pick up a line that was cut off
            // here.
            cursor = read->chunk.cursor;
            last = read->session;
        }
        EXPECT_EQ(prompts, previews(whole->chunk.queries.value(key))) << cuts.size() << " cuts";
        EXPECT_EQ(pages, whole->chunk.artifacts.value(key));
        EXPECT_EQ(last->providerTitle, whole->session.providerTitle);
        EXPECT_EQ(last->lastActivityAt, whole->session.lastActivityAt);
        // Compares the decoded states, so the running counts must come out the same as in one
        // read, not just the prompts.
        EXPECT_EQ(ClaudeTranscriptState::from(cursor), ClaudeTranscriptState::from(whole->chunk.cursor));
    }
}

TEST(ClaudeTranscriptReading, ReplacedOrUnreadableStateStartsOver) {
    ClaudeFolder folder;
    const QString path = folder.transcript("-home-me-other", sessionB);
    const auto first = readTranscript(folder.provider, folder.file(path), std::nullopt);

    IngestCursor lost = first->chunk.cursor;
    // The file is unchanged and the other cursor fields still match it. The unreadable state alone
    // has to force a full read, as there is nothing to continue from.
    lost.providerState = QByteArray("not a state");
    const auto again = readTranscript(folder.provider, folder.file(path), lost);
    EXPECT_EQ(again->chunk.mode, QueryChunk::Mode::replaceAll);

    // A rewritten transcript (another inode) holding only an assistant line.
    const QString fresh = path + ".new";
    // Written while the old transcript still exists, so the two cannot share an inode. Deleting
    // first could let the new file get the old number.
    test::writeFile(fresh, R"({"type":"assistant","message":{"content":"hi"}})"
                           "\n");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(fresh, path));
    const auto replaced = readTranscript(folder.provider, folder.file(path), first->chunk.cursor);
    // The replacing chunk carries no prompts, so the store drops those of the file that used to be
    // at this path.
    EXPECT_EQ(replaced->chunk.mode, QueryChunk::Mode::replaceAll);
    EXPECT_TRUE(replaced->chunk.queries.isEmpty());
    EXPECT_EQ(replaced->chunk.artifacts.value(replaced->session.key), QList<PublishedArtifact>{});
    EXPECT_EQ(replaced->chunk.health.sessionsWithoutQueries, 1);
    // The single line has no timestamp, so there is nothing to take a creation time from.
    EXPECT_EQ(replaced->session.createdAt, std::nullopt);
}

TEST(ClaudeTranscriptReading, ReportsATranscriptItCannotUnderstand) {
    ClaudeFolder folder(false);
    const QString path = folder.transcript("-home-me-app", "44444444-4444-4444-8444-444444444444");
    QByteArray lines;
    for (int i = 0; i < 4; ++i)
        lines += R"({"type":"user","sessionId":)" + QByteArray::number(i) + "}\n";
    // In each line sessionId is a number, as in {"type":"user","sessionId":0}, where a string is
    // needed, so all four fail to decode. They are reported as one problem with a count and not as
    // four.
    test::writeFile(path, lines);
    const auto read = readTranscript(folder.provider, folder.file(path), std::nullopt);
    ASSERT_EQ(read->chunk.health.notUnderstood.size(), 1);
    EXPECT_EQ(read->chunk.health.notUnderstood[0].problem,
              "4 of the prompts and replies in a transcript could not be read");
    EXPECT_EQ(read->chunk.health.linesFailedToDecode, 4);
}

TEST(ClaudeHistoryReading, ReadsSessionsPromptsAndPastes) {
    ClaudeFolder folder;
    const auto history = readHistory(folder.provider, std::nullopt);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->mode, QueryChunk::Mode::replaceAll);
    const auto keyOf = [](const QString& id) {
        return SessionKey::session(ProviderID::claudeCode, ProviderSessionID(id));
    };
    const QList<UserQuery> a = history->queries.value(keyOf(sessionA));
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[1].previewText(), "look at [Pasted text #1 +20 lines] and [Pasted text #2]");
    // The preview keeps the placeholders while the search text has the pasted content in their
    // place, one paste coming from the cache and one from the history line itself.
    EXPECT_EQ(a[1].searchText(), "look at pasted from the cache and inline paste");
    // 1735725602 is 2025-01-01T10:00:02Z.
    EXPECT_EQ(a[1].timestamp(), Date::fromUnix(1735725602));
    EXPECT_EQ(previews(history->queries.value(keyOf(sessionB))), QStringList{"Start fresh"});
    EXPECT_EQ(history->queries.value(keyOf(sessionB))[0].sequence(), 0)
        << "an excluded prompt takes no number";

    const QList<UserQuery> c = history->queries.value(keyOf(sessionC));
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[1].searchText(), "escape [Pasted text #1]")
        << "a hash that is not a file name is not followed";
    EXPECT_EQ(c[1].timestamp(), std::nullopt);

    const auto& facts = history->sessions.value(sessionC);
    EXPECT_EQ(facts.workingDirectory, "/home/me/gone");
    // The session's last prompt has no time, and the modification time of the history file stands
    // in for when it was last seen.
    EXPECT_EQ(facts.lastSeen, folder.fileSystem->metadata(folder.root + "/history.jsonl")->modifiedAt);
    EXPECT_EQ(history->health.linesFailedToDecode, 1);
    EXPECT_EQ(history->health.recordsSkippedByType.value("«no sessionId»"), 1);

    // Asks whether a session without a transcript might have one in a folder that could not be
    // listed. If nothing failed to list, the answer is no. Without a working directory, whichever
    // folder failed might hold it.
    SessionFacts lone;
    EXPECT_FALSE(couldBeUnlisted(folder.provider, lone, {}));
    EXPECT_TRUE(couldBeUnlisted(folder.provider, lone, {"/x/-home-me-app/"}));
    // If the projects folder itself could not be listed, the transcript may be there for any
    // session.
    EXPECT_TRUE(couldBeUnlisted(folder.provider, facts, {folder.root + "/projects/"}));
    // The working directory /home/me/gone corresponds to the folder -home-me-gone, so a failure
    // there leaves the question open, while one in -home-me-app says nothing about this session.
    EXPECT_TRUE(couldBeUnlisted(folder.provider, facts, {folder.root + "/projects/-home-me-gone"}));
    EXPECT_FALSE(couldBeUnlisted(folder.provider, facts, {folder.root + "/projects/-home-me-app"}));
}

TEST(ClaudeHistoryReading, AppendedHistoryIsReadOnce) {
    ClaudeFolder reference;
    const QByteArray content = test::readFixture("claude/data/history.jsonl");
    const auto whole = readHistory(reference.provider, std::nullopt);
    // The cuts fall ten bytes into the history, at the start of a prompt's text, and three bytes
    // before the end. Each leaves an unfinished line, which the first read must leave for the
    // second.
    for (const qsizetype cut : {qsizetype(10), content.indexOf("Start fresh"), content.size() - 3}) {
        ClaudeFolder folder(false);
        const QString path = folder.root + "/history.jsonl";
        test::writeFile(path, content.left(cut));
        const auto first = readHistory(folder.provider, std::nullopt);
        test::appendFile(path, content.mid(cut));
        const auto second = readHistory(folder.provider, first->cursor);
        // The cursor stays valid when the file grows, even if the first read ended inside a line.
        EXPECT_EQ(second->mode, QueryChunk::Mode::append);
        for (auto it = whole->queries.cbegin(); it != whole->queries.cend(); ++it) {
            // Joining the two reads for each session must give the list of the whole read, which
            // fails both for a lost prompt and for a doubled one.
            EXPECT_EQ(previews(first->queries.value(it.key())) + previews(second->queries.value(it.key())),
                      previews(it.value()))
                << "cut at " << cut;
        }
    }
}

TEST(ClaudeDiscovery, BootstrapFindsHistorySessionsAndTheirTranscripts) {
    ClaudeFolder folder;
    auto pass = std::make_shared<IndexPass>();
    // Bootstrap takes sessions from the history and looks up their transcripts, but returns the
    // history's chunk alone; the transcripts' prompts come through discover.
    const DiscoveryBatch batch = test::runTask(folder.provider.bootstrap(std::nullopt, pass));
    ASSERT_EQ(batch.sessions.size(), 3);
    // The id has to be in the batch, because the result of the search is dereferenced unchecked.
    const auto byID = [&](const QString& id) {
        return *std::find_if(
            batch.sessions.cbegin(), batch.sessions.cend(),
            [&](const DiscoveredSession& session) { return session.providerSessionID.rawValue == id; });
    };
    EXPECT_EQ(byID(sessionA).transcriptPath, folder.transcript("-home-me-app", sessionA));
    EXPECT_EQ(byID(sessionA).projectDirectory, "/home/me/app/");
    // The history names this session and the projects folder listed without trouble, so the
    // missing transcript is taken as deleted rather than as unknown.
    EXPECT_EQ(byID(sessionC).availability, SessionAvailability::transcriptDeleted);
    EXPECT_EQ(byID(sessionC).transcriptPath, std::nullopt);
    ASSERT_EQ(batch.queryChunks.size(), 1);
    EXPECT_EQ(batch.queryChunks[0].source.key, "claude:history");
    EXPECT_EQ(batch.queryChunks[0].source.kind, QuerySource::Kind::sharedHistory);
    EXPECT_EQ(batch.cursor.lastSeenAt, folder.clock->now());
    EXPECT_TRUE(ClaudeIndexState::from(batch.cursor).history);

    // The history is read on from the stored cursor: nothing new, and so no transcript to look for.
    folder.fileSystem->forget();
    const DiscoveryBatch next =
        test::runTask(folder.provider.bootstrap(batch.cursor, std::make_shared<IndexPass>()));
    EXPECT_TRUE(next.sessions.isEmpty());
    // With no new history entry there is no session to match, and the cost of listing folders is
    // avoided.
    EXPECT_EQ(folder.fileSystem->count(test::FakeFileSystem::Call::list), 0);
    EXPECT_EQ(next.queryChunks[0].mode, QueryChunk::Mode::append);
}

TEST(ClaudeDiscovery, HistorySessionsWaitForAFolderThatWouldNotList) {
    ClaudeFolder folder;
    // The folder is failed with and without its trailing slash, so the outcome does not depend on
    // which form the provider asks for.
    folder.fileSystem->fail(folder.root + "/projects/", test::FakeFileSystem::reading);
    folder.fileSystem->fail(folder.root + "/projects", test::FakeFileSystem::reading);
    const DiscoveryBatch batch =
        test::runTask(folder.provider.bootstrap(std::nullopt, std::make_shared<IndexPass>()));
    // Without a listing nobody can tell whether a transcript is there or gone. The three sessions
    // are kept in the index state for a later pass instead of being reported as deleted.
    EXPECT_TRUE(batch.sessions.isEmpty());
    EXPECT_EQ(ClaudeIndexState::from(batch.cursor).waitingHistory.size(), 3);
}

TEST(ClaudeDiscovery, BacklogIsReadNewestFirstInSlices) {
    ClaudeFolder folder(false);
    const QByteArray line =
        R"({"type":"user","message":{"content":"hello"},"timestamp":"2025-01-01T00:00:00Z"})"
        "\n";
    for (int i = 0; i < 100; ++i) {
        // The number is padded to three digits, giving s000 to s099, with the time rising along
        // with it. The newest transcript is therefore the one with the highest name.
        const QString path = folder.transcript("-p", QStringLiteral("s%1").arg(i, 3, 10, QChar('0')));
        test::writeFile(path, line);
        setModifiedSeconds(path, 1700000000 + i);
    }
    folder.clock->setNow(Date::fromUnix(1800000000));
    // The cursor is later than all the files, so none counts as changed since then and all of them
    // are backlog.
    std::optional<IndexCursor> cursor = IndexCursor{Date::fromUnix(1800000000), std::nullopt};
    StoredReads store;
    const DiscoveryBatch first = store.discover(folder.provider, cursor);
    // The first slice holds 64 sessions: from s099 down, the last is 99 - 63 = 36.
    ASSERT_EQ(first.sessions.size(), 64);
    EXPECT_EQ(first.sessions.first().providerSessionID.rawValue, "s099");
    EXPECT_EQ(first.sessions.last().providerSessionID.rawValue, "s036");
    EXPECT_TRUE(first.hasMoreToRead);

    const DiscoveryBatch second = store.discover(folder.provider, first.cursor);
    // The remaining 100 - 64 = 36 run from s035 down to s000, which completes the backlog.
    ASSERT_EQ(second.sessions.size(), 36);
    EXPECT_EQ(second.sessions.first().providerSessionID.rawValue, "s035");
    EXPECT_FALSE(second.hasMoreToRead);
    EXPECT_TRUE(ClaudeIndexState::from(second.cursor).backfillComplete);

    // A transcript changed after the cursor is read even when the backlog is done.
    const QString changed = folder.transcript("-p", "s005");
    test::appendFile(changed, line);
    // Later than the cursor's 1800000000, so the file counts as changed since the last pass.
    setModifiedSeconds(changed, 1900000000);
    const DiscoveryBatch third = store.discover(folder.provider, second.cursor);
    ASSERT_EQ(third.sessions.size(), 1);
    EXPECT_EQ(third.sessions[0].providerSessionID.rawValue, "s005");
    // The cursor moves on to the time of the newest file seen, even though the clock still stands
    // at 1800000000.
    EXPECT_EQ(third.cursor.lastSeenAt, Date::fromUnix(1900000000));
}

TEST(ClaudeDiscovery, UnreadableTranscriptIsCountedAndThePassGoesOn) {
    ClaudeFolder folder;
    folder.fileSystem->fail(folder.transcript("-home-me-app", sessionA), test::FakeFileSystem::reading);
    const DiscoveryBatch batch =
        test::runTask(folder.provider.discover(std::nullopt, {}, std::make_shared<IndexPass>()));
    // The failure is counted in the batch's health instead of being thrown, and the other
    // transcript is still read.
    EXPECT_EQ(batch.health.filesFailedToRead, 1);
    ASSERT_EQ(batch.sessions.size(), 1);
    EXPECT_EQ(batch.sessions[0].providerSessionID.rawValue, sessionB);
}

TEST(ClaudeDiscovery, ListingReportsWhatItCouldNotExamine) {
    ClaudeFolder folder;
    // This file lies directly in the projects folder and the next one has another ending; neither
    // is a transcript, and neither may be reported as a problem.
    test::writeFile(folder.root + "/projects/stray.jsonl", "{}\n");
    test::writeFile(folder.root + "/projects/-home-me-app/notes.txt", "x");
    folder.fileSystem->fail(folder.transcript("-home-me-other", sessionB),
                            test::FakeFileSystem::Call::metadata);
    test::writeFile(folder.root + "/projects/-locked/x.jsonl", "{}\n");
    folder.fileSystem->fail(folder.root + "/projects/-locked/", test::FakeFileSystem::reading);
    const auto listing = transcriptListing(folder.provider);
    EXPECT_EQ(listing.files.keys(), QStringList{sessionA});
    // A file whose metadata fails is known by name but cannot be compared with a cursor, so it is
    // kept apart with its path. A folder that does not list is reported as a whole, as its files
    // are not even known by name.
    EXPECT_EQ(listing.unsure.value(sessionB), folder.transcript("-home-me-other", sessionB));
    EXPECT_EQ(listing.unlisted, QStringList{folder.root + "/projects/-locked/"});

    // The same session in two project folders: the later one wins.
    const QString copy = folder.transcript("-home-me-copy", sessionA);
    test::writeFile(copy, "{}\n");
    // Far later than the fixture copy that was just written, so the choice between the two is
    // clear.
    setModifiedSeconds(copy, 2000000000);
    EXPECT_EQ(transcriptListing(folder.provider).files.value(sessionA).url, copy);
}

TEST(ClaudeDiscovery, ReadQueriesAndQuerySources) {
    ClaudeFolder folder;
    const QString path = folder.transcript("-home-me-app", sessionA);
    const QueryChunk chunk = test::runTask(
        folder.provider.readQueries(transcriptSource(ProviderSessionID(sessionA), path), std::nullopt));
    EXPECT_EQ(chunk.queries.begin().value().size(), 4);

    try {
        test::runTask(folder.provider.readQueries(
            transcriptSource(ProviderSessionID("gone"), folder.root + "/projects/-x/gone.jsonl"),
            std::nullopt));
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the error itself is compared, including the session it names.
        ADD_FAILURE() << "expected transcriptDeleted";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error, CorvaneError::transcriptDeleted(
                             SessionKey::session(ProviderID::claudeCode, ProviderSessionID("gone"))));
    }
    QFile::remove(folder.root + "/history.jsonl");
    const QuerySource history{"claude:history", ProviderID::claudeCode, QuerySource::Kind::sharedHistory,
                              folder.root + "/history.jsonl"};
    // A missing history file throws as well, where a transcript lost during discovery would not
    // stop the pass.
    EXPECT_THROW(test::runTask(folder.provider.readQueries(history, std::nullopt)), CorvaneError);

    DiscoveredSession session{SessionKey::session(ProviderID::claudeCode, ProviderSessionID(sessionA))};
    session.providerSessionID = ProviderSessionID(sessionA);
    // A session without a transcript path has nothing to read, so there is no source until the
    // path is set below.
    EXPECT_EQ(folder.provider.querySource(session), std::nullopt);
    session.transcriptPath = path;
    EXPECT_EQ(folder.provider.querySource(session)->key, "claude:transcript:" + sessionA);
}

TEST(ClaudeCodeProviderTurns, LastTurnsOfAConversation) {
    ClaudeFolder folder;
    const QString path = folder.transcript("-home-me-app", sessionA);
    const ConversationTurns turns = folder.provider.turns(ProviderSessionID(sessionA), path, 4);
    QStringList texts;
    for (const ConversationTurn& turn : turns.turns)
        texts.append(turn.text);
    // The turns come newest first, and an interruption counts as a turn, so the limit of four
    // reaches back to the image.
    EXPECT_EQ(texts,
              (QStringList{"Shipped.", "Thanks, ship it", "[Request interrupted by user]", "[image]"}));
    // The limit left earlier turns out; without one, the conversation below is complete.
    EXPECT_FALSE(turns.isComplete);
    EXPECT_EQ(turns.turns[0].role, ConversationTurn::Role::assistant);

    const ConversationTurns all = folder.provider.turns(ProviderSessionID(sessionA), path, std::nullopt);
    EXPECT_TRUE(all.isComplete);
    for (const ConversationTurn& turn : all.turns)
        EXPECT_NE(turn.text, "Sub-agent task") << "side conversations are not shown";
}

TEST(ClaudeCodeProviderStorage, RootLayoutAndSources) {
    test::TemporaryHome home;
    const auto providerWith = [&](const QString& value) {
        return ClaudeCodeProvider(ProviderContext{.environment = {{"CLAUDE_CONFIG_DIR", value}},
                                                  .homeDirectory = "/home/me",
                                                  .fileSystem = std::make_shared<test::FakeFileSystem>(),
                                                  .clock = std::make_shared<VirtualClock>()});
    };
    // An empty variable counts as unset and gives the default folder in the home.
    EXPECT_EQ(providerWith("").root(), "/home/me/.claude");
    // The tilde stands for the home given in the context, not for that of the user running the
    // test.
    EXPECT_EQ(providerWith("~/conf").root(), "/home/me/conf");
    const ClaudeCodeProvider provider = providerWith("/data/claude");
    EXPECT_EQ(provider.storageRoots(), QStringList{"/data/claude"});
    const auto pattern = [&](const QString& file) {
        return StoragePattern::pattern(provider.storageLayout(), file, "/data/claude");
    };
    // A transcript lies exactly one folder below projects; the two paths after this one, with none
    // and with two folders between, match no pattern.
    EXPECT_EQ(pattern("/data/claude/projects/a/b.jsonl")->folder(), "projects");
    EXPECT_EQ(pattern("/data/claude/projects/b.jsonl"), std::nullopt);
    EXPECT_EQ(pattern("/data/claude/projects/a/c/b.jsonl"), std::nullopt);
    EXPECT_EQ(pattern("/data/claude/history.jsonl")->folder(), ".");
    // The key depends on the session alone, so a transcript that moves to another folder is still
    // the same source.
    EXPECT_EQ(transcriptSource(ProviderSessionID("s"), "/a").key,
              transcriptSource(ProviderSessionID("s"), "/b").key);
    EXPECT_TRUE(provider.storageSlimming());
}

TEST(ClaudeTranscriptReading, SessionInAnOwnFolderIsAutomated) {
    ClaudeFolder folder;
    ProviderContext context = folder.provider.context();
    // The trailing slash must not matter: the session's working directory is /home/me/app.
    context.ownFolders = {"/home/me/app/"};
    const ClaudeCodeProvider provider(context);
    const QString path = folder.transcript("-home-me-app", sessionA);
    EXPECT_EQ(readTranscript(provider, folder.file(path), std::nullopt)->session.origin,
              SessionOrigin::automated);
    // A prefix of the text but not a parent folder. Comparing bare strings would wrongly take
    // /home/me/app as lying inside /home/me/ap.
    context.ownFolders = {"/home/me/ap"};
    EXPECT_EQ(readTranscript(ClaudeCodeProvider(context), folder.file(path), std::nullopt)->session.origin,
              SessionOrigin::interactive);
}

TEST(ClaudeDiscovery, ATranscriptThatFailedIsTriedOnceMoreAtTheNextPass) {
    for (const bool healed : {true, false}) {
        SCOPED_TRACE(healed ? "readable again" : "failing again");
        ClaudeFolder folder;
        const QString path = folder.transcript("-home-me-app", sessionA);
        folder.ageTranscripts();
        // The failure stays in force until heal is called; forget, used further down, clears the
        // recorded calls and not the failures.
        folder.fileSystem->fail(path, test::FakeFileSystem::reading);
        StoredReads store;
        const DiscoveryBatch first = store.discover(folder.provider, std::nullopt);
        EXPECT_EQ(first.health.filesFailedToRead, 1);
        if (healed) folder.fileSystem->heal();

        const DiscoveryBatch second = store.discover(folder.provider, first.cursor);
        EXPECT_EQ(second.health.filesFailedToRead, healed ? 0 : 1);
        // The other transcript was read in the first pass and its cursor is stored, so a
        // successful retry brings back this one session and nothing else.
        ASSERT_EQ(second.sessions.size(), healed ? 1 : 0);
        if (healed) {
            EXPECT_EQ(second.sessions[0].providerSessionID.rawValue, sessionA);
        }

        // Once only: a retry that fails again waits for the file to change.
        folder.fileSystem->forget();
        const DiscoveryBatch third = store.discover(folder.provider, second.cursor);
        // In the failing round the file would still fail if it were opened, so a count of zero
        // shows that it was not tried a third time. In the healed round it has a cursor and is
        // unchanged.
        EXPECT_EQ(third.health.filesFailedToRead, 0);
        EXPECT_TRUE(third.sessions.isEmpty());
    }
}

// A transcript that could not be looked at waits; once it can, it is read again unless the store's
// cursor already records it at its present size and time.
TEST(ClaudeDiscovery, AWaitingTranscriptIsReadAgainOnlyWhenTheStoreLacksItsState) {
    ClaudeFolder folder;
    const QString path = folder.transcript("-home-me-app", sessionA);
    folder.ageTranscripts();
    const DiscoveryBatch first =
        test::runTask(folder.provider.discover(std::nullopt, {}, std::make_shared<IndexPass>()));
    QHash<QString, IngestCursor> stored;
    // The same cursors but for the one of the transcript under test, as if the store had lost that
    // read.
    QHash<QString, IngestCursor> lacking;
    for (const QueryChunk& chunk : first.queryChunks) {
        stored.insert(chunk.source.key, chunk.cursor);
        if (chunk.source.url != path) lacking.insert(chunk.source.key, chunk.cursor);
    }

    // Only the metadata fails, so the file is listed but cannot be compared with its cursor.
    folder.fileSystem->fail(path, test::FakeFileSystem::Call::metadata);
    const DiscoveryBatch unsure =
        test::runTask(folder.provider.discover(first.cursor, stored, std::make_shared<IndexPass>()));
    EXPECT_TRUE(ClaudeIndexState::from(unsure.cursor).waiting.names.contains(sessionA));
    folder.fileSystem->heal();

    folder.fileSystem->forget();
    // This call and the one with the lacking cursors both start from unsure.cursor, so the first
    // does not influence the second.
    const DiscoveryBatch known =
        test::runTask(folder.provider.discover(unsure.cursor, stored, std::make_shared<IndexPass>()));
    EXPECT_TRUE(known.sessions.isEmpty());
    // Comparing size and time with the stored cursor was enough, and none of the transcript's
    // content was read.
    EXPECT_EQ(folder.fileSystem->count(test::FakeFileSystem::Call::rangedRead, path), 0);
    EXPECT_FALSE(ClaudeIndexState::from(known.cursor).waiting.names.contains(sessionA));

    const DiscoveryBatch unknown =
        test::runTask(folder.provider.discover(unsure.cursor, lacking, std::make_shared<IndexPass>()));
    ASSERT_EQ(unknown.sessions.size(), 1);
    EXPECT_EQ(unknown.sessions[0].providerSessionID.rawValue, sessionA);
}

namespace {

// One complete line, newline included. The text goes into the JSON unescaped, so it must not
// contain quotes or backslashes.
QByteArray typedPrompt(const char* text) {
    return R"({"type":"user","message":{"content":")" + QByteArray(text) +
           R"("},"timestamp":"2025-01-01T00:00:00Z"})"
           "\n";
}


} // namespace

// A file's time does not tell every change: an append within the time's granularity, a file renamed
// over it or restored with an older time, and a rewrite in place are read too, each once.
TEST(ClaudeDiscovery, ReadsTranscriptsThatChangedWithoutANewerTime) {
    struct Case {
        const char* name;
        std::function<void(ClaudeFolder&, const QString&)> change;
        QueryChunk::Mode mode;
        QStringList prompts;
    };
    // The same second that the first version of the transcript gets, so that its time shows no
    // change.
    const auto setOld = [](const QString& path) { setModifiedSeconds(path, 1700000000); };
    const Case cases[] = {
        {"appended within the time's granularity",
         [&](ClaudeFolder&, const QString& path) {
             // The size is the only sign of this change. The earlier part still matches the
             // cursor, so just the new prompt is returned.
             test::appendFile(path, typedPrompt("two"));
             setOld(path);
         },
         QueryChunk::Mode::append, {"two"}},
        {"replaced by a rename with an older time",
         [&](ClaudeFolder& folder, const QString& path) {
             const QString copy = folder.home.filePath("copy.jsonl");
             test::writeFile(copy, typedPrompt("uno") + typedPrompt("dos"));
             // Older than the file it replaces, so looking for newer times would miss it. The
             // different file behind the path makes the read start over.
             setModifiedSeconds(copy, 1600000000);
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(copy, path));
         },
         QueryChunk::Mode::replaceAll, {"uno", "dos"}},
        {"restored as a copy with its own time",
         [&](ClaudeFolder& folder, const QString& path) {
             const QString trash = folder.home.filePath("trash.jsonl");
             // The original lives on under another name while it is copied, so the copy cannot get
             // its inode. Content, size and time are the same, which leaves the file's identity as
             // the only difference.
             ASSERT_TRUE(QFile::rename(path, trash));
             ASSERT_TRUE(QFile::copy(trash, path));
             setOld(path);
         },
         QueryChunk::Mode::replaceAll, {"one"}},
        {"rewritten in place to a greater length",
         [&](ClaudeFolder&, const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Writes over the old bytes from the start without truncating, so the inode stays.
             // The file is longer and newer, just as after an append, but the part already read
             // has changed, and reading on from the old offset would miss the prompt uno.
             file.write(typedPrompt("uno") + typedPrompt("dos"));
             file.close();
             setModifiedSeconds(path, 1900000000);
         },
         QueryChunk::Mode::replaceAll, {"uno", "dos"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeFolder folder(false);
        const QString path = folder.transcript("-p", sessionA);
        test::writeFile(path, typedPrompt("one"));
        setOld(path);
        folder.clock->setNow(Date::fromUnix(1800000000));
        StoredReads store;
        const DiscoveryBatch first = store.discover(folder.provider, IndexCursor{folder.clock->now(), {}});
        ASSERT_EQ(first.queryChunks.size(), 1);
        // Makes sure that the first pass settled the file, so that what the next pass reads is due
        // to the change.
        const DiscoveryBatch idle = store.discover(folder.provider, first.cursor);
        EXPECT_TRUE(idle.queryChunks.isEmpty()) << "an unchanged transcript was read again";

        c.change(folder, path);
        const DiscoveryBatch changed = store.discover(folder.provider, idle.cursor);
        ASSERT_EQ(changed.queryChunks.size(), 1);
        EXPECT_EQ(store.last->mode, c.mode);
        const SessionKey key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(sessionA));
        EXPECT_EQ(previews(store.last->queries.value(key)), c.prompts);

        // The new state must be recorded too; otherwise the same difference would be found again
        // at every pass.
        const DiscoveryBatch after = store.discover(folder.provider, changed.cursor);
        EXPECT_TRUE(after.queryChunks.isEmpty()) << "the changed transcript is read at every pass";
    }
}

// A transcript restored from a backup keeps its own older time; with no cursor for it, it is read all the
// same, once.
TEST(ClaudeDiscovery, ATranscriptWithoutACursorIsReadWhateverItsTime) {
    ClaudeFolder folder(false);
    const QString first = folder.transcript("-p", sessionA);
    test::writeFile(first, typedPrompt("one"));
    setModifiedSeconds(first, 1700000000);
    folder.clock->setNow(Date::fromUnix(1800000000));
    StoredReads store;
    DiscoveryBatch batch = store.discover(folder.provider, IndexCursor{folder.clock->now(), {}});
    // A second pass with nothing new shows that the backlog is finished before the restored file
    // appears.
    batch = store.discover(folder.provider, batch.cursor);
    ASSERT_TRUE(batch.queryChunks.isEmpty()) << "the backlog is read";

    const QString restored = folder.transcript("-p", sessionB);
    test::writeFile(restored, typedPrompt("restored"));
    // Newer than the first transcript but older than the cursor's 1800000000, so comparing times
    // alone would pass it over as seen.
    setModifiedSeconds(restored, 1750000000);
    batch = store.discover(folder.provider, batch.cursor);
    ASSERT_EQ(batch.queryChunks.size(), 1);
    const SessionKey key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(sessionB));
    EXPECT_EQ(previews(store.last->queries.value(key)), QStringList{"restored"});
    batch = store.discover(folder.provider, batch.cursor);
    EXPECT_TRUE(batch.queryChunks.isEmpty()) << "read once";
}

// A transcript that differs from its cursor and cannot be read is tried once more, then left until
// it changes again.
TEST(ClaudeDiscovery, ATranscriptThatDiffersFromItsCursorAndFailsIsTriedOnceMore) {
    ClaudeFolder folder(false);
    const QString path = folder.transcript("-p", sessionA);
    test::writeFile(path, typedPrompt("one"));
    setModifiedSeconds(path, 1700000000);
    folder.clock->setNow(Date::fromUnix(1800000000));
    StoredReads store;
    DiscoveryBatch batch = store.discover(folder.provider, IndexCursor{folder.clock->now(), {}});

    test::appendFile(path, typedPrompt("two"));
    // Puts the old time back, so the greater size is the only thing that differs from the cursor.
    setModifiedSeconds(path, 1700000000);
    folder.fileSystem->fail(path, test::FakeFileSystem::reading);
    int failures = 0;
    for (int pass = 0; pass < 4; ++pass) {
        batch = store.discover(folder.provider, batch.cursor);
        failures += int(batch.health.filesFailedToRead);
    }
    // Four passes give two failures: the first attempt and one retry. The last two passes leave
    // the file alone although the difference is still there.
    EXPECT_EQ(failures, 2);

    folder.fileSystem->heal();
    test::appendFile(path, typedPrompt("three"));
    // The time is unchanged once more, so the new size has to release the file from its failed
    // state.
    setModifiedSeconds(path, 1700000000);
    batch = store.discover(folder.provider, batch.cursor);
    ASSERT_EQ(batch.queryChunks.size(), 1);
    const SessionKey key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(sessionA));
    // The failed attempts did not move the cursor, which still stands after the first prompt, so
    // both later ones arrive together.
    EXPECT_EQ(previews(store.last->queries.value(key)), (QStringList{"two", "three"}));
    EXPECT_TRUE(ClaudeIndexState::from(batch.cursor).waiting.failed.isEmpty());
}

// The backlog takes the newest transcripts first, up to 64 MiB a pass, the first always.
TEST(ClaudeDiscovery, BacklogSlicesAfterTheFirstAreLarger) {
    // The newest sessions come in a small first slice; the rest in fewer, larger ones.
    ClaudeFolder folder(false);
    for (int i = 0; i < 400; ++i) {
        const QString path = folder.transcript("-p", QStringLiteral("s%1").arg(i, 3, 10, QChar('0')));
        test::writeFile(path, typedPrompt("hello"));
        setModifiedSeconds(path, 1700000000 + i);
    }
    folder.clock->setNow(Date::fromUnix(1800000000));
    std::optional<IndexCursor> cursor = IndexCursor{Date::fromUnix(1800000000), std::nullopt};
    StoredReads store;
    QList<qsizetype> sizes;
    QStringList firstOfEach;
    // The upper bound keeps a backlog that never reports its end from looping forever.
    for (int pass = 0; pass < 6; ++pass) {
        const DiscoveryBatch batch = store.discover(folder.provider, cursor);
        ASSERT_FALSE(batch.sessions.isEmpty());
        sizes.append(batch.sessions.size());
        firstOfEach.append(batch.sessions.first().providerSessionID.rawValue);
        cursor = batch.cursor;
        if (!batch.hasMoreToRead) break;
    }
    // 64 + 256 + 80 makes the 400 transcripts. The second slice starts at 399 - 64 = 335 and the
    // third at 335 - 256 = 79.
    EXPECT_EQ(sizes, (QList<qsizetype>{64, 256, 80}));
    EXPECT_EQ(firstOfEach, (QStringList{"s399", "s335", "s079"}));
}

TEST(ClaudeDiscovery, BacklogPassesKeepToTheirByteBudget) {
    ClaudeFolder folder(false);
    const QByteArray line = R"({"type":"user","message":{"content":"hello"}})"
                            "\n";
    constexpr quint64 MiB = 1024 * 1024;
    const QList<std::pair<const char*, quint64>> files{
        {"s1", 70 * MiB}, {"s2", 40 * MiB}, {"s3", 20 * MiB}, {"s4", 10 * MiB}, {"s5", 1}};
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = folder.transcript("-p", QString::fromLatin1(files[i].first));
        test::writeFile(path, line);
        // Each time is one second earlier than the one before, so newest first is the order of the
        // table.
        setModifiedSeconds(path, 1700000000 - i);
        // The files hold one short line each; the larger sizes exist only in what the file system
        // reports.
        folder.fileSystem->pretendSize(path, files[i].second);
    }
    folder.clock->setNow(Date::fromUnix(1800000000));
    std::optional<IndexCursor> cursor = IndexCursor{Date::fromUnix(1800000000), std::nullopt};
    QList<QStringList> passes;
    StoredReads store;
    for (int pass = 0; pass < 5; ++pass) {
        const DiscoveryBatch batch = store.discover(folder.provider, cursor);
        QStringList read;
        for (const DiscoveredSession& session : batch.sessions)
            read.append(session.providerSessionID.rawValue);
        passes.append(read);
        cursor = batch.cursor;
        if (!batch.hasMoreToRead) break;
    }
    // s1 is over the 64 MiB by itself but is taken because it comes first. s2 and s3 make 60 MiB,
    // and s4 would bring that to 70, so it waits and is read together with s5.
    EXPECT_EQ(passes, (QList<QStringList>{{"s1"}, {"s2", "s3"}, {"s4", "s5"}}));
}

// A backlog worked off in one index pass, whose listing is sorted once for all its slices, reads what one
// pass per slice reads, slice by slice: the same sessions in the same order (equal times ordered by path),
// the same cursors, the same frontier; what the slices read before is not read again.
TEST(ClaudeDiscovery, SlicesOfOnePassReadWhatAPassPerSliceReads) {
    ClaudeFolder folder(false);
    // Three slices: the first, one of the larger ones after it, and the rest.
    for (int i = 0; i < 350; ++i) {
        // Neighbouring numbers go to different folders, so equal times are ordered by the folder
        // in the path before the file name counts.
        const QString path = folder.transcript(QStringLiteral("-p%1").arg(i % 3),
                                               QStringLiteral("s%1").arg(i, 3, 10, QChar('0')));
        test::writeFile(path, typedPrompt("hello"));
        // Three transcripts share each time.
        setModifiedSeconds(path, 1700000000 + i / 3);
    }
    folder.clock->setNow(Date::fromUnix(1800000000));
    const auto slices = [&](bool onePass) {
        const auto pass = std::make_shared<IndexPass>();
        StoredReads store;
        std::optional<IndexCursor> cursor = IndexCursor{Date::fromUnix(1800000000), std::nullopt};
        QList<QStringList> read;
        for (int slice = 0; slice < 5; ++slice) {
            // With nullptr, StoredReads makes a new pass for each slice; otherwise all the slices
            // share the one created above.
            const DiscoveryBatch batch = store.discover(folder.provider, cursor, onePass ? pass : nullptr);
            QStringList names;
            for (const DiscoveredSession& session : batch.sessions)
                names.append(session.providerSessionID.rawValue);
            for (const QueryChunk& chunk : batch.queryChunks)
                names.append(chunk.source.key + QStringLiteral(" at ") +
                             QString::number(chunk.cursor.byteOffset));
            // Together with the session names and byte offsets, the index state puts everything a
            // slice decides into one list, so a single comparison covers order, cursors and
            // frontier.
            names.append(QString::fromUtf8(batch.cursor.providerState.value_or(QByteArray())));
            read.append(names);
            cursor = batch.cursor;
            if (!batch.hasMoreToRead) break;
        }
        return read;
    };
    const QList<QStringList> perSlice = slices(false);
    // 350 transcripts make slices of 64, 256 and 30.
    ASSERT_EQ(perSlice.size(), 3);
    EXPECT_EQ(perSlice[0].value(0), "s349");
    // Numbers 349 and 348 share a time, as both divided by 3 give 116. The first lies in -p1 and
    // the second in -p0, so descending paths put s349 first.
    EXPECT_EQ(perSlice[0].value(1), "s348") << "equal times go by path, descending";
    EXPECT_EQ(slices(true), perSlice);
}

// An id that begins with "-" would read as an option after "--resume": such files and history entries
// are not sessions of Claude Code's.
TEST(ClaudeDiscovery, RefusesSessionIDsThatReadAsOptions) {
    ClaudeFolder folder;
    test::writeFile(folder.transcript("-home-me-app", "--dangerously-skip-permissions"),
                    R"({"type":"user","message":{"content":"hi"}})"
                    "\n");
    test::appendFile(folder.root + "/history.jsonl",
                     R"({"display":"hi","timestamp":1735725700000,"project":"/home/me/app","sessionId":"-x"})"
                     "\n");
    EXPECT_FALSE(transcriptListing(folder.provider).files.contains("--dangerously-skip-permissions"));
    const auto history = readHistory(folder.provider, std::nullopt);
    EXPECT_FALSE(history->sessions.contains("-x"));
    // The refused history entry is counted under a name of its own, so it is not silently lost.
    EXPECT_EQ(history->health.recordsSkippedByType.value("«sessionId like an option»"), 1);
    const DiscoveryBatch batch =
        test::runTask(folder.provider.bootstrap(std::nullopt, std::make_shared<IndexPass>()));
    // Bootstrap joins history and listing, so it is checked as a whole after each of the two has
    // been checked alone.
    for (const DiscoveredSession& session : batch.sessions)
        EXPECT_FALSE(session.providerSessionID.rawValue.startsWith('-'));
}

// The file work runs on a worker, never on the thread that awaits; the adapter may go meanwhile.
TEST(ClaudeCodeProviderWork, RunsOnAWorkerAndOutlivesNothing) {
    ClaudeFolder folder;
    // Gives liveSessions a folder to look in, so that it has file work whose thread can be
    // checked.
    QDir().mkpath(folder.root + "/sessions");
    ProviderContext context = folder.provider.context();
    // ClaudeFolder sets no process inspector in its context, so one is added for liveSessions.
    context.processInspector = std::make_shared<SystemProcessInspector>();
    using Start = std::function<void(const ClaudeCodeProvider&)>;
    const QList<std::pair<const char*, Start>> operations{
        {"bootstrap",
         [](const ClaudeCodeProvider& p) {
             test::runTask(p.bootstrap(std::nullopt, std::make_shared<IndexPass>()));
         }},
        {"discover",
         [](const ClaudeCodeProvider& p) {
             test::runTask(p.discover(std::nullopt, {}, std::make_shared<IndexPass>()));
         }},
        {"liveSessions", [](const ClaudeCodeProvider& p) { test::runTask(p.liveSessions()); }},
        {"planUsage", [](const ClaudeCodeProvider& p) { test::runTask(p.planUsage()); }},
    };
    for (const auto& [name, start] : operations) {
        SCOPED_TRACE(name);
        // Clears the threads recorded so far, so that each operation is judged by its own calls.
        folder.fileSystem->forget();
        // The temporary provider lives until this statement ends, by which time the operation has
        // run its task to completion.
        start(ClaudeCodeProvider(context));
        const QSet<QThread*> threads = folder.fileSystem->threads();
        // Without any recorded thread the next expectation would pass although no file work had
        // been done.
        EXPECT_FALSE(threads.isEmpty());
        EXPECT_FALSE(threads.contains(QThread::currentThread()));
    }

    auto provider = std::make_unique<ClaudeCodeProvider>(context);
    auto discovering = provider->discover(std::nullopt, {}, std::make_shared<IndexPass>());
    // Destroys the provider before its task is awaited. That both transcripts are still found
    // shows that the task itself holds on to what it needs.
    provider.reset();
    EXPECT_EQ(test::runTask(std::move(discovering)).sessions.size(), 2);
}
