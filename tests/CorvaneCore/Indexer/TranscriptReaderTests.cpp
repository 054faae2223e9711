/*
 * Checks how the transcript reader joins the files of a conversation into one answer, looking up
 * the paths in a real SQLite store and the adapters in a provider registry. The scripted adapter
 * returns turns set by the test and records each request, so a test can check what was read and
 * also what was left alone. A variant of the store holds back its lookups until the test's clock
 * moves, which lets the reader be destroyed at a known point. The fixture's helpers store segments
 * under one conversation, and the matching adapter files are filled in separately.
 */
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "support/MinimalProvider.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSemaphore>
#include <QUuid>

#include <mutex>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

// An adapter whose transcript files are given by the test: each path answers its turns (newest first)
// and whether they are all. It records every file it is asked to read.
class ScriptedProvider final : public MinimalProvider {
public:
    struct File {
        QStringList texts; // newest first
        bool isComplete = true;
        bool fails = false;
        QList<QueuedPrompt> queued;
    };

    explicit ScriptedProvider(ProviderID id)
        : MinimalProvider(id) {}

    // Has no lock, unlike the record of reads, so tests change it between readings and not during
    // one. A path that is not listed answers as a complete file without turns.
    QHash<QString, File> files;
    // Runs on the reading thread after each file is read.
    std::function<void()> afterRead;

    // Returns a copy made under the lock, because the lines are added on the reading thread while
    // the test asks from its own.
    QStringList reads() const {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

    ConversationTurns turns(const ProviderSessionID& session, const QString& transcript,
                            std::optional<qint64> limit) const override {
        // Gives lines such as "turns seg2 /transcripts/seg2.jsonl 50", with "-" in place of the
        // number when there is no limit. The limit is just recorded: the turns below are not cut
        // to it.
        record(QStringLiteral("turns %1 %2 %3")
                   .arg(session.rawValue, transcript, limit ? QString::number(*limit) : QStringLiteral("-")));
        const File file = files.value(transcript);
        // Comes after the recording, so a read that fails is still listed.
        if (file.fails)
            throw CorvaneError::providerDataUnreadable(id(), transcript, QStringLiteral("broken"));
        ConversationTurns answer;
        answer.isComplete = file.isComplete;
        // Each file counts its turns from its own end, 0 being the newest. Shifting these offsets
        // for older segments is left to the reader.
        for (qsizetype i = 0; i < file.texts.size(); ++i)
            answer.turns.append(
                ConversationTurn{i, ConversationTurn::Role::assistant, file.texts[i], std::nullopt, 0});
        // The answer is complete but not yet returned, so a test can block the reading or cancel
        // it between two segments here.
        if (afterRead) afterRead();
        return answer;
    }

    QList<QueuedPrompt> queuedPrompts(const ProviderSessionID& session,
                                      const QString& transcript) const override {
        record(QStringLiteral("queued %1 %2").arg(session.rawValue, transcript));
        return files.value(transcript).queued;
    }

private:
    void record(const QString& line) const {
        std::lock_guard lock(m_mutex);
        m_reads.append(line);
    }

    mutable std::mutex m_mutex;
    // Mutable, like the mutex, because the adapter's reading methods are const and still have to
    // record.
    mutable QStringList m_reads;
};

// The real store, whose lookups of transcript files answer only once the test's clock has moved on by
// `hold`.
class HeldStore final : public SQLiteSessionStore {
public:
    static constexpr std::chrono::seconds hold{1};
    using SQLiteSessionStore::SQLiteSessionStore;

    QCoro::Task<QList<SessionTranscript>> threadTranscripts(SessionKey key) override {
        // The wait comes before the real lookup, so the reader has no path to work with until the
        // test advances the clock.
        auto held = clock().sleep(hold);
        co_await std::move(held);
        auto task = SQLiteSessionStore::threadTranscripts(key);
        co_return co_await std::move(task);
    }
    QCoro::Task<std::optional<QString>> transcriptPath(SessionKey key) override {
        auto held = clock().sleep(hold);
        co_await std::move(held);
        auto task = SQLiteSessionStore::transcriptPath(key);
        co_return co_await std::move(task);
    }
};

const MachineID farComputer = MachineID::fromIdentity(QStringLiteral("builder"));

// "<segment>/<offset> <text>" for each turn.
QStringList described(const ConversationTurns& answer) {
    QStringList result;
    for (const ConversationTurn& turn : answer.turns)
        result.append(QStringLiteral("%1/%2 %3").arg(turn.segment).arg(turn.offsetFromEnd).arg(turn.text));
    return result;
}

class TranscriptReaderTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        claude = std::make_shared<ScriptedProvider>(ProviderID::claudeCode);
        // Only the claude adapter is registered, so a codex segment in the store finds no adapter
        // here.
        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{claude},
            ProviderRegistry::MachinePorts{std::make_shared<SystemFileSystem>(), nullptr, nullptr,
                                           std::nullopt});
        // The fixture owns the store; the reader only borrows it.
        reader = std::make_unique<TranscriptReader>(
            registry, std::shared_ptr<SessionStore>(store.get(), [](SessionStore*) {}));
    }

    // Ends the reader while the store it borrows is still there.
    void TearDown() override { reader.reset(); }

    // A conversation "conv" of the given keys, oldest first, a minute apart, each written by its own
    // agent's instance on the computer.
    void conversation(const QStringList& keys, const std::optional<MachineID>& machine = std::nullopt) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            DiscoveredSession segment = discovered(keys[i], storeNow.addingSeconds(double(i) * 60));
            // The shared identifier is what makes separate sessions the segments of one
            // conversation.
            segment.conversationID = QStringLiteral("conv");
            // Applied one at a time, because a batch belongs to a single instance and the segments
            // may come from different agents.
            applyBatch({segment}, {}, {}, ProviderInstance{machine, segment.provider});
        }
    }

    // The three segments seg0 (oldest) to seg2, each file with two turns.
    void threeSegments() {
        conversation({"claude:seg0", "claude:seg1", "claude:seg2"});
        for (int i = 0; i < 3; ++i)
            claude->files.insert(QStringLiteral("/transcripts/seg%1.jsonl").arg(i),
                                 {{QStringLiteral("s%1 new").arg(i), QStringLiteral("s%1 old").arg(i)}});
    }

    std::shared_ptr<ScriptedProvider> claude;
    std::shared_ptr<ProviderRegistry> registry;
    std::unique_ptr<TranscriptReader> reader;
};

TEST_F(TranscriptReaderTest, KeysWithoutATranscriptGiveEmptyAnswers) {
    threeSegments();
    runTask(store->markTranscriptsDeleted({key("claude:seg2")}));
    const SessionKey launch = key("launch:" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Three ways to have nothing to read: a launch, a session the store has never seen, and one
    // whose transcript is marked deleted. For the last, the older segments are not offered in its
    // place.
    for (const SessionKey& k : {launch, key("claude:unknown"), key("claude:seg2")}) {
        SCOPED_TRACE(k.rawValue().toStdString());
        EXPECT_EQ(runTask(reader->turns(k, std::nullopt)), ConversationTurns::none());
        EXPECT_EQ(runTask(reader->turns(k, TranscriptReader::firstScreen)), ConversationTurns::none());
        EXPECT_FALSE(runTask(reader->metadata(k)));
        EXPECT_TRUE(runTask(reader->queuedPrompts(k)).isEmpty());
    }
    // The answers were empty without asking the adapter at all.
    EXPECT_TRUE(claude->reads().isEmpty());
}

// A window restored at a start reads before the indexer's sweep: a file put back is read already.
TEST_F(TranscriptReaderTest, ATranscriptMarkedDeletedIsReadOnceItsFileIsThereAgain) {
    DiscoveredSession session = discovered(QStringLiteral("claude:back"));
    // Lies in the test's real folder, since whether the file is on disk decides the outcome here.
    const QString path = folder.filePath(QStringLiteral("back.jsonl"));
    session.transcriptPath = path;
    applyBatch({session});
    claude->files.insert(path, {{QStringLiteral("back new"), QStringLiteral("back old")}});
    runTask(store->markTranscriptsDeleted({key("claude:back")}));
    // Marked deleted and not on disk, so the adapter is not asked even though it has turns for
    // this path.
    EXPECT_EQ(runTask(reader->turns(key("claude:back"), std::nullopt)), ConversationTurns::none());
    EXPECT_TRUE(claude->reads().isEmpty());

    // The content does not matter, because the adapter answers from its own table. The store is
    // not told anything: the file's presence alone makes the difference.
    writeFile(path, "{}\n");
    EXPECT_EQ(described(runTask(reader->turns(key("claude:back"), TranscriptReader::firstScreen))),
              QStringList({"0/0 back new", "0/1 back old"}));
    EXPECT_TRUE(runTask(reader->metadata(key("claude:back"))));
}

TEST_F(TranscriptReaderTest, ALimitReadsOnlyTheAskedSegment) {
    threeSegments();
    const ConversationTurns answer =
        runTask(reader->turns(key("claude:seg2"), TranscriptReader::firstScreen));
    EXPECT_EQ(described(answer), QStringList({"0/0 s2 new", "0/1 s2 old"}));
    // The file itself was complete, but two older segments were left unread, so the answer as a
    // whole is not.
    EXPECT_FALSE(answer.isComplete);
    // One read, with the size of the first screen handed on to the adapter as its limit.
    EXPECT_EQ(claude->reads(), QStringList({"turns seg2 /transcripts/seg2.jsonl 50"}));

    // A conversation of one segment is complete with a limit.
    conversation({"claude:alone"});
    EXPECT_TRUE(runTask(reader->turns(key("claude:alone"), TranscriptReader::firstScreen)).isComplete);
}

TEST_F(TranscriptReaderTest, WithoutALimitEverySegmentFollowsNewestFirst) {
    threeSegments();
    const ConversationTurns answer = runTask(reader->turns(key("claude:seg2"), std::nullopt));
    // Segments are numbered from the asked one backwards, and the offsets run on across them: the
    // newest turn of seg1 is 0 in its own file and becomes 2 after the two turns of seg2.
    EXPECT_EQ(described(answer), QStringList({"0/0 s2 new", "0/1 s2 old", "1/2 s1 new", "1/3 s1 old",
                                              "2/4 s0 new", "2/5 s0 old"}));
    EXPECT_TRUE(answer.isComplete);

    // A middle segment reads only itself and what came before it.
    EXPECT_EQ(described(runTask(reader->turns(key("claude:seg1"), std::nullopt))),
              QStringList({"0/0 s1 new", "0/1 s1 old", "1/2 s0 new", "1/3 s0 old"}));
}

TEST_F(TranscriptReaderTest, ASegmentWithoutAnAdapterKeepsItsNumber) {
    // The middle segment is Codex's, which has no adapter here.
    conversation({"claude:seg0", "codex:seg1", "claude:seg2"});
    claude->files.insert("/transcripts/seg0.jsonl", {{"s0"}});
    claude->files.insert("/transcripts/seg2.jsonl", {{"s2"}});
    const ConversationTurns answer = runTask(reader->turns(key("claude:seg2"), std::nullopt));
    // The codex segment uses up number 1 but adds no turns, so the segment goes from 0 to 2 while
    // the offset goes from 0 to 1. The gap does not make the answer incomplete.
    EXPECT_EQ(described(answer), QStringList({"0/0 s2", "2/1 s0"}));
    EXPECT_TRUE(answer.isComplete);
}

TEST_F(TranscriptReaderTest, AnIncompleteSegmentEndsTheReading) {
    threeSegments();
    claude->files["/transcripts/seg1.jsonl"].isComplete = false;
    const ConversationTurns answer = runTask(reader->turns(key("claude:seg2"), std::nullopt));
    // The turns of the incomplete segment are kept. What is missing would lie between them and
    // seg0, so going on would join turns that do not follow each other.
    EXPECT_EQ(described(answer), QStringList({"0/0 s2 new", "0/1 s2 old", "1/2 s1 new", "1/3 s1 old"}));
    EXPECT_FALSE(answer.isComplete);
    EXPECT_EQ(claude->reads().size(), 2);
}

TEST_F(TranscriptReaderTest, AnAdapterErrorReachesTheCaller) {
    threeSegments();
    // This is the oldest segment and is read last, so the error replaces an answer that already
    // had the turns of the two newer ones.
    claude->files["/transcripts/seg0.jsonl"].fails = true;
    EXPECT_THROW(runTask(reader->turns(key("claude:seg2"), std::nullopt)), CorvaneError);
}

TEST_F(TranscriptReaderTest, CancellingStopsBeforeTheNextSegment) {
    threeSegments();
    CancellationSource cancel;
    // Runs on the reading thread, so the cancelling is posted to the application's thread. It is
    // queued before the adapter returns, ahead of the result of this read.
    claude->afterRead = [&cancel] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&cancel] { cancel.cancel(); }, Qt::QueuedConnection);
    };
    EXPECT_THROW(runTask(reader->turns(key("claude:seg2"), std::nullopt, cancel.token())), CancellationError);
    EXPECT_EQ(claude->reads().size(), 1);

    // Cancelled before it starts: nothing is read.
    claude->afterRead = nullptr;
    // The source stays cancelled, so its token is cancelled from the start. The count below is
    // still the 1 from the first reading.
    EXPECT_THROW(runTask(reader->turns(key("claude:seg0"), std::nullopt, cancel.token())), CancellationError);
    EXPECT_EQ(claude->reads().size(), 1);
}

TEST_F(TranscriptReaderTest, ReadingsOfADroppedReaderEndCancelled) {
    threeSegments();
    // Dropped while a segment parses: the reading stops before the next segment. The parse waits until
    // the test has let it go, so that it cannot end before the reader does.
    QSemaphore parsing;
    QSemaphore proceed;
    // The first semaphore tells the test that the parse has begun, the second holds the parse
    // until the test lets it go.
    claude->afterRead = [&] {
        parsing.release();
        proceed.acquire();
    };
    QCoro::Task<ConversationTurns> turns = reader->turns(key("claude:seg2"), std::nullopt);
    // Looks at the semaphore without acquiring it, so this thread keeps handling events while the
    // reading gets going.
    ASSERT_TRUE(runUntil([&] { return parsing.available() > 0; }));
    // No events are handled between the release and the reset, so whatever the finished parse
    // posts to this thread arrives after the reader is gone.
    proceed.release();
    reader.reset();
    // The task outlives the reader and has to end with an exception; one that never finished would
    // leave its caller waiting.
    EXPECT_THROW(runTask(std::move(turns)), CancellationError);
    EXPECT_EQ(claude->reads().size(), 1);
    claude->afterRead = nullptr;

    // Dropped while the store looks the files up: nothing is read.
    const auto held = std::make_shared<HeldStore>(runTask(CorvaneDatabase::open(path())), clock);
    // Takes the request as a generic callable, because the three requests return tasks of
    // different types.
    const auto dropWhileTheStoreAnswers = [&](auto start) {
        reader = std::make_unique<TranscriptReader>(registry, held);
        auto pending = start(*reader);
        reader.reset();
        // Wakes the lookup only now, with the reader already destroyed, so its answer finds nobody
        // to carry on with it.
        clock->advance(HeldStore::hold);
        EXPECT_THROW(runTask(std::move(pending)), CancellationError);
    };
    dropWhileTheStoreAnswers([](TranscriptReader& r) { return r.turns(key("claude:seg2"), std::nullopt); });
    dropWhileTheStoreAnswers([](TranscriptReader& r) { return r.metadata(key("claude:seg2")); });
    dropWhileTheStoreAnswers([](TranscriptReader& r) { return r.queuedPrompts(key("claude:seg2")); });
    // Still the one read from the first half: none of the three requests got as far as the
    // adapter.
    EXPECT_EQ(claude->reads().size(), 1);
}

TEST_F(TranscriptReaderTest, QueuedPromptsComeFromTheSessionsOwnFile) {
    threeSegments();
    claude->files["/transcripts/seg1.jsonl"].queued = {
        QueuedPrompt{0, QStringLiteral("older"), std::nullopt}};
    claude->files["/transcripts/seg2.jsonl"].queued = {
        QueuedPrompt{0, QStringLiteral("next 'one'"), storeNow}};
    const QList<QueuedPrompt> queued = runTask(reader->queuedPrompts(key("claude:seg2")));
    // The prompt queued in seg1 is left out, although that segment belongs to the same
    // conversation. For turns the older segments would have been included.
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].text, QStringLiteral("next 'one'"));
    EXPECT_EQ(claude->reads(), QStringList({"queued seg2 /transcripts/seg2.jsonl"}));
}

TEST_F(TranscriptReaderTest, MetadataDescribesTheSessionsOwnFile) {
    // The umlaut, the space and the quotes have to come through the store and the file system
    // unchanged for the file to be found.
    const QString path = folder.filePath(QStringLiteral("tränscript 'own'.jsonl"));
    writeFile(path, QByteArray("{\"type\":\"user\"}\n"));
    DiscoveredSession session = discovered("claude:own");
    session.transcriptPath = path;
    DiscoveredSession missing = discovered("claude:missing");
    // Stored like the other one but never written to disk, so the lookup has a path and finds no
    // file.
    missing.transcriptPath = folder.filePath(QStringLiteral("gone.jsonl"));
    applyBatch({session, missing});

    const std::optional<FileMetadata> metadata = runTask(reader->metadata(key("claude:own")));
    ASSERT_TRUE(metadata);
    const QFileInfo info(path);
    EXPECT_EQ(metadata->size, quint64(info.size()));
    EXPECT_GT(metadata->inode, 0u);
    EXPECT_FALSE(runTask(reader->metadata(key("claude:missing"))));
    // Metadata comes from the file system and needs no adapter, which is why nothing is recorded.
    EXPECT_TRUE(claude->reads().isEmpty());
}

TEST_F(TranscriptReaderTest, ComputersAreReadThroughTheirOwnRegistration) {
    // The computer is part of the key, as in "claude:far@" followed by its raw value.
    const QString remoteKey = "claude:far@" + farComputer.rawValue();
    conversation({remoteKey}, farComputer);
    // The computer is not connected: nothing to read, nothing to fail.
    EXPECT_EQ(runTask(reader->turns(key(remoteKey), std::nullopt)), ConversationTurns::none());
    EXPECT_FALSE(runTask(reader->metadata(key(remoteKey))));
    EXPECT_TRUE(runTask(reader->queuedPrompts(key(remoteKey))).isEmpty());
    // The local adapter serves the same agent, yet is not asked in place of the missing one.
    EXPECT_TRUE(claude->reads().isEmpty());

    const auto remote = std::make_shared<ScriptedProvider>(ProviderID::claudeCode);
    remote->files.insert("/transcripts/far.jsonl", {{"far away"}});
    // The reader looks in the registry on each request, so the same reader finds the computer as
    // soon as it has been added.
    registry->add(ProviderInstance{farComputer, ProviderID::claudeCode}, remote,
                  {std::make_shared<SystemFileSystem>(), nullptr, nullptr, std::nullopt});
    EXPECT_EQ(described(runTask(reader->turns(key(remoteKey), std::nullopt))), QStringList({"0/0 far away"}));
    // The adapter is given the agent's own identifier, without the computer.
    EXPECT_EQ(remote->reads(), QStringList({"turns far /transcripts/far.jsonl -"}));
    EXPECT_TRUE(claude->reads().isEmpty());
}

TEST_F(TranscriptReaderTest, ReaderOfItsOwnUsesThisComputersPorts) {
    const auto own = std::make_shared<ScriptedProvider>(ProviderID::codex);
    // Built from a plain map of adapters instead of a registry, so the reader has to set up a
    // registry with ports by itself.
    TranscriptReader standalone(
        QMap<ProviderID, std::shared_ptr<const SessionProvider>>{{ProviderID::codex, own}},
        std::shared_ptr<SessionStore>(store.get(), [](SessionStore*) {}));
    const QList<ProviderRegistry::Entry> entries = standalone.registry()->all();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].instance, ProviderInstance::local(ProviderID::codex));
    EXPECT_EQ(entries[0].provider, own);
    EXPECT_TRUE(entries[0].ports.fileSystem);
    EXPECT_TRUE(entries[0].ports.processInspector);
    EXPECT_FALSE(entries[0].ports.link);
    // The cast gives null for another kind of watcher, so the assertion below checks the type and
    // also protects the call that follows it.
    const auto* watcher = dynamic_cast<const SystemFileWatcher*>(entries[0].ports.watcher.get());
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(watcher->latency(), std::chrono::milliseconds(300));

    DiscoveredSession session = discovered("codex:mine");
    // Stored for codex on this computer, which the reader's own registry knows and the fixture's
    // does not.
    applyBatch({session}, {}, {}, ProviderInstance::local(ProviderID::codex));
    own->files.insert("/transcripts/mine.jsonl", {{"hello"}});
    EXPECT_EQ(described(runTask(standalone.turns(key("codex:mine"), 1))), QStringList({"0/0 hello"}));
}

} // namespace
