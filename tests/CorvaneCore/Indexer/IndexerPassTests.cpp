/*
 * Runs an Indexer through whole passes with scripted adapters, a recording store and a virtual
 * clock, then checks what was written, dropped, marked or logged. PassRig wires the parts
 * together; a test fills the adapter scripts and the store's canned answers first, then asks for a
 * refresh with a reason that decides which steps run. Where nothing has to be caught half-way,
 * runTask drives the refresh to its end. Where a pass has to be interrupted, the test holds an
 * adapter or a file lookup, changes the registry or destroys the indexer, and then lets the held
 * work go. The store's recorded calls and the adapters' shared log are the main evidence.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "IndexerFakes.h"
#include "support/Coroutines.h"
#include "support/FakeFileSystem.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using Reason = Indexer::RefreshReason;

// Turns the loop a fixed number of times because one resumed coroutine may post the next
// resumption. It does not wait for other threads, so a test that depends on a worker's progress
// polls with runUntil instead.
void spinEvents() {
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents();
}

// Warnings and errors of the indexer while it lives.
class IndexerProblems {
public:
    // A Qt message handler is a plain function pointer, so the lambda can capture nothing and
    // reaches the list through the static pointer. That allows one live instance at a time, and
    // the pointer is set before the handler can run.
    IndexerProblems() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                // Everything above debug level in this one category is kept, info lines included.
                // Other messages are swallowed while the object lives, because nothing is passed
                // on to the previous handler.
                if (s_lines && type != QtDebugMsg &&
                    QByteArray(context.category) == "app.corvane.Corvane.indexer")
                    s_lines->append(text);
            });
    }
    // The old handler goes back first, so no later message is routed here once the pointer is
    // cleared and the list is destroyed.
    ~IndexerProblems() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The key and the provider's own ID come from the same text, so equal ids give equal keys. The key
// names Claude Code even when the Codex script hands the session out. No folder means a session
// that names no working directory.
DiscoveredSession sessionIn(const char* id, std::optional<QString> folder,
                            SessionAvailability availability = SessionAvailability::ok) {
    const ProviderSessionID provider{QString::fromUtf8(id)};
    return DiscoveredSession{.key = SessionKey::session(ProviderID::claudeCode, provider),
                             .providerSessionID = provider,
                             .workingDirectory = std::move(folder),
                             .availability = availability};
}

// A computer's project resolver that knows some folders and is told later answers by the test.
class KnowingMachineResolver final : public MachineProjectResolving {
public:
    // Folders answered at once; a folder missing from this map is left out of the reply, which
    // tells the indexer that the answer is still to come.
    Projects known;
    // The callback of the latest request. A test calls it to deliver a late answer, and may do so
    // several times.
    Answered answered;
    // Adds up over requests until a test clears it, so repeated questions show as repeated
    // entries.
    QStringList asked;
    Projects projects(const QStringList& folders, Answered callback) override {
        asked += folders;
        answered = std::move(callback);
        Projects found;
        for (const QString& folder : folders)
            if (known.contains(folder)) found.insert(folder, known.value(folder));
        return found;
    }
};

// A file system whose every file is missing, told only once the test opens its gate.
class GatedFileSystem final : public FileSystemReading {
public:
    QStringList contentsOfDirectory(const QString&) const override { return {}; }
    // Blocks the calling thread until open() is called; after that, calls return at once. The
    // entry is noted before the wait, so a test can tell that a lookup is under way. Waiting gives
    // up the lock, which lets entered() and open() in, and the predicate covers a gate opened
    // before the wait began.
    std::optional<FileMetadata> metadata(const QString&) const override {
        std::unique_lock guard(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_open; });
        return std::nullopt;
    }
    QByteArray read(const QString&) const override { return {}; }
    QByteArray read(const QString&, quint64, qint64) const override { return {}; }

    bool entered() const {
        const std::lock_guard guard(m_lock);
        return m_entered;
    }
    // Has to be called once a lookup has entered, or the thread inside metadata() stays blocked.
    void open() {
        const std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Mutable, like the two fields after it, because metadata() is const yet has to lock, wait and
    // note its entry.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable bool m_entered = false;
    bool m_open = false;
};

// Scripted adapters for this computer and one other, over a file system the test can make fail.
struct PassRig {
    // Time moves when a test advances it, so a pause of the indexer shows up as a sleeper and does
    // not end by itself.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<RecordingIngestionStore> store = std::make_shared<RecordingIngestionStore>();
    // The scripts are shared with the adapters, so a test can change what an adapter returns
    // between passes or while it is held.
    std::shared_ptr<AdapterScript> claude = std::make_shared<AdapterScript>();
    std::shared_ptr<AdapterScript> codex = std::make_shared<AdapterScript>();
    std::shared_ptr<FakeFileSystem> files = std::make_shared<FakeFileSystem>();
    std::shared_ptr<ProviderRegistry> registry;
    // Empty at first; a test that needs a resolver for the other computer sets one.
    std::shared_ptr<MachineProjectResolvers> machineResolvers = std::make_shared<MachineProjectResolvers>();
    // Held by pointer so that a test can destroy the indexer while the store, scripts and clock
    // live on.
    std::unique_ptr<Indexer> indexer;
    // The other computer's ID. The rig registers nothing for it; tests add its adapters
    // themselves.
    const MachineID builder = MachineID::fromIdentity(QStringLiteral("builder"));

    // `fileSystem`, when given, stands for `files` in the computer's ports.
    explicit PassRig(std::shared_ptr<FileSystemReading> fileSystem = nullptr) {
        // One log for both scripts, so the order of calls across adapters can be compared as a
        // single list.
        codex->log = claude->log;
        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{
                std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, claude),
                std::make_shared<ScriptedAdapter>(ProviderID::codex, codex)},
            ProviderRegistry::MachinePorts{fileSystem ? fileSystem : files,
                                           std::make_shared<ScriptedWatcher>(), nullptr, std::nullopt});
        // Projects are resolved through `files` even when another file system was given, so a
        // gated one holds up lookups made through the computer's ports and not those of the
        // resolver.
        indexer = std::make_unique<Indexer>(store, registry,
                                            std::make_shared<ProjectResolver>(nullptr, files, nullptr),
                                            machineResolvers, clock);
    }
    // The indexer goes first, while everything it uses is still alive. The turns after it let
    // coroutines woken by its going finish before the other fields are destroyed.
    ~PassRig() {
        indexer.reset();
        spinEvents();
    }
    // Gives null when the instance wrote nothing. The pointer leads into the store's growing list,
    // so use it before another pass runs.
    const RecordingIngestionStore::Applied* appliedFor(const ProviderInstance& instance) const {
        // The last write of the instance.
        for (auto applied = store->applied.crbegin(); applied != store->applied.crend(); ++applied)
            if (applied->instance == instance) return &*applied;
        return nullptr;
    }
};

const ProviderInstance localClaude = ProviderInstance::local(ProviderID::claudeCode);
const ProviderInstance localCodex = ProviderInstance::local(ProviderID::codex);

// One batch covers the folder cases: two spellings of a present folder, no folder, and a missing
// folder with a readable and with a deleted transcript.
TEST(IndexerPasses, BatchesAreFiledUnderTheProjectsOfTheirFolders) {
    PassRig rig;
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    rig.claude->discoveries = {DiscoveryBatch{
        .sessions = {sessionIn("a", dir.path() + QStringLiteral("/")), sessionIn("b", dir.path()),
                     sessionIn("c", std::nullopt), sessionIn("d", gone),
                     sessionIn("e", gone, SessionAvailability::transcriptDeleted)},
        .cursor = IndexCursor{.lastSeenAt = Date(7)}}};
    // A backlog pass has no bootstrap step, so what is found below comes from the discovery
    // batches alone.
    runTask(rig.indexer->refresh(Reason::backlog()));

    const auto* applied = rig.appliedFor(localClaude);
    ASSERT_TRUE(applied);
    // Two spellings of one folder are one key, resolved once with the first spelling.
    EXPECT_EQ(applied->projects.keys(), (QStringList{dir.path(), gone}));
    // The key is the folder without its trailing slash, while the project's path keeps the
    // spelling of session a, which came first.
    EXPECT_EQ(applied->projects.value(dir.path()).path, dir.path() + QStringLiteral("/"));
    EXPECT_EQ(rig.files->count(FakeFileSystem::Call::metadata, dir.path() + QStringLiteral("/")), 1);
    QList<SessionAvailability> availability;
    for (const DiscoveredSession& session : applied->sessions)
        availability.append(session.availability);
    // A missing folder turns ok into folderMissing for d, but e keeps transcriptDeleted: the state
    // the adapter reported is not overwritten.
    EXPECT_EQ(availability, (QList<SessionAvailability>{
                                SessionAvailability::ok, SessionAvailability::ok, SessionAvailability::ok,
                                SessionAvailability::folderMissing, SessionAvailability::transcriptDeleted}));
    // The batch's cursor is stored along with its sessions.
    EXPECT_EQ(rig.store->cursors.value(localClaude).lastSeenAt, Date(7));
    // Codex's empty batch still writes, with no folders to resolve.
    ASSERT_TRUE(rig.appliedFor(localCodex));
    EXPECT_TRUE(rig.appliedFor(localCodex)->projects.isEmpty());
}

// Four backlog passes, each taking the next scripted batch of Claude Code, while Codex finds
// nothing throughout. The count of writes goes 2, 2, 3, 4: two first cursors, nothing, one
// session, one moved cursor.
TEST(IndexerPasses, AStepThatFoundNothingAndKeepsItsCursorWritesNothing) {
    PassRig rig;
    const IndexCursor kept{.lastSeenAt = Date(7), .providerState = QByteArray("{}")};
    // The third batch repeats the cursor but carries a session, and the fourth carries no session
    // but moves the cursor from 7 to 8. Either one alone is enough for a write.
    rig.claude->discoveries = {DiscoveryBatch{.cursor = kept}, DiscoveryBatch{.cursor = kept},
                               DiscoveryBatch{.sessions = {sessionIn("a", std::nullopt)}, .cursor = kept},
                               DiscoveryBatch{.cursor = IndexCursor{.lastSeenAt = Date(8)}}};
    runTask(rig.indexer->refresh(Reason::backlog()));
    ASSERT_EQ(rig.store->applied.size(), 2u) << "both instances' first cursors are written";

    runTask(rig.indexer->refresh(Reason::backlog()));
    EXPECT_EQ(rig.store->applied.size(), 2u) << "nothing found, both cursors where they were";
    runTask(rig.indexer->refresh(Reason::backlog()));
    ASSERT_EQ(rig.store->applied.size(), 3u) << "a session is written under the same cursor";
    EXPECT_EQ(rig.appliedFor(localClaude)->sessions.size(), 1);
    runTask(rig.indexer->refresh(Reason::backlog()));
    ASSERT_EQ(rig.store->applied.size(), 4u) << "a cursor that moved is written";
    EXPECT_EQ(rig.store->cursors.value(localClaude).lastSeenAt, Date(8));
}

// A file change asks for bootstrap as well as discovery, and a failure of the first does not skip
// the second. That is why two lines are logged for one adapter in one pass.
TEST(IndexerPasses, AnAdapterThatFailsLogsEachStepAndTheOthersGoOn) {
    PassRig rig;
    IndexerProblems problems;
    rig.claude->throws = true;
    rig.codex->discoveries = {DiscoveryBatch{.sessions = {sessionIn("a", std::nullopt)}}};
    runTask(rig.indexer->refresh(Reason::fileChange(QStringLiteral("/x"))));
    // The error's own text is masked in the log, so the expected lines hold the placeholder. The
    // comparison is exact: Codex must log no problem.
    EXPECT_EQ(problems.lines(), (QStringList{QStringLiteral("claude bootstrap failed: <private>"),
                                             QStringLiteral("claude discovery failed: <private>")}));
    ASSERT_TRUE(rig.appliedFor(localCodex));
    EXPECT_EQ(rig.appliedFor(localCodex)->sessions.size(), 1);

    // A failed write stores no cursor and marks no backlog.
    rig.claude->throws = false;
    rig.store->failApply = true;
    rig.claude->discoveries = {DiscoveryBatch{.hasMoreToRead = true}};
    runTask(rig.indexer->refresh(Reason::backlog()));
    // In the first pass both of the adapter's steps threw before there was anything to write, so a
    // missing cursor here speaks for the failed write too.
    EXPECT_FALSE(rig.store->cursors.contains(localClaude));
    EXPECT_EQ(rig.clock->sleeperCount(), 0) << "no backlog pause";
}

// The pass is held inside Claude Code's discovery while its registry entry is removed or replaced.
// The batch that then comes back belongs to an entry that is no longer registered, so neither its
// sessions nor its tally may be kept.
TEST(IndexerPasses, ABatchOfAnInstanceThatWentIsDroppedWithItsTally) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        PassRig rig;
        IndexerProblems problems;
        rig.claude->discoveries = {
            DiscoveryBatch{.sessions = {sessionIn("a", std::nullopt)}, .hasMoreToRead = true}};
        rig.claude->discoveries.front().health.filesSeen = 5;
        rig.codex->discoveries = {DiscoveryBatch{}};
        // Codex's tally is split between the batch (2) and its chunk (1), so the sum of 3 checked
        // at the end shows that both are counted, and counted once over two passes.
        rig.codex->discoveries.front().health.filesSeen = 2;
        QueryChunk chunk;
        chunk.health.filesSeen = 1;
        rig.codex->discoveries.front().queryChunks = {chunk};
        rig.claude->holding = true;
        bool done = false;
        // The captures live in the lambda object and not in the coroutine's frame, so `run` and
        // what it refers to have to outlive the suspended coroutine.
        auto run = [&]() -> QCoro::Task<> {
            auto refreshing = rig.indexer->refresh(Reason::backlog());
            co_await std::move(refreshing);
            done = true;
        };
        auto running = run();
        // Brings the pass as far as the held adapter; the registry must change after the discovery
        // has begun for its batch to count as stale.
        spinEvents();
        // Adding under a registered instance replaces its adapter. The instance stays equal, so
        // the pass has to notice the change by more than looking up the key. The replacement
        // shares the script, whose one batch is already taken, and therefore finds nothing.
        if (replaced)
            rig.registry->add(localClaude,
                              std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, rig.claude),
                              rig.registry->all().first().ports);
        else
            rig.registry->remove(localClaude);
        rig.claude->release();
        spinEvents();
        EXPECT_EQ(problems.lines(), QStringList{QStringLiteral("dropped a pass for claude, which has gone")});
        // The dropped batch reported more to read: one more pass follows at once, over the instances
        // registered then.
        EXPECT_TRUE(done);
        const auto* written = rig.appliedFor(localClaude);
        EXPECT_EQ(written != nullptr, replaced) << "only the replacement's own step writes";
        if (written) EXPECT_TRUE(written->sessions.isEmpty()) << "the dropped batch's sessions are not written";
        // When replaced, the held call and the replacement's own make 2. When removed, the held
        // call is the only one. Codex is reached in both passes either way.
        EXPECT_EQ(rig.claude->log->count(QStringLiteral("claude discover")), replaced ? 2 : 1);
        EXPECT_EQ(rig.claude->log->count(QStringLiteral("codex discover")), 2);
        const auto health = rig.indexer->parseHealth();
        EXPECT_EQ(health.value(localClaude).filesSeen, 0) << "the dropped batch's tally is not added";
        EXPECT_EQ(health.value(localCodex).filesSeen, 3) << "a batch's tally and its chunks'";
    }
}

// A lookup that fails is not the same as a file that is absent: the unreadable transcript must
// stay unmarked, since marking it would declare a transcript deleted that may still exist.
TEST(IndexerPasses, TheSweepMarksOnlyTranscriptsTheFileSystemSaysAreGone) {
    PassRig rig;
    IndexerProblems problems;
    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("present.jsonl"));
    writeFile(present, "{}\n");
    const QString unreadable = dir.filePath(QStringLiteral("unreadable.jsonl"));
    // This lookup fails instead of answering that there is no such file.
    rig.files->fail(unreadable, FakeFileSystem::Call::metadata);
    auto key = [](const char* id) {
        return SessionKey::session(ProviderID::claudeCode, ProviderSessionID(QString::fromUtf8(id)));
    };
    rig.store->resumable.insert(localClaude,
                                {{key("present"), present},
                                 {key("unreadable"), unreadable},
                                 {key("gone1"), dir.filePath(QStringLiteral("gone1.jsonl"))},
                                 {key("gone2"), dir.filePath(QStringLiteral("gone2.jsonl"))},
                                 {key("gone3"), dir.filePath(QStringLiteral("a/b/gone3.jsonl"))}});
    runTask(rig.indexer->refresh(Reason::safetyTimer()));

    ASSERT_EQ(rig.store->marked.size(), 1u) << "one store call";
    QList<SessionKey> marked = rig.store->marked.front();
    // Sorted because the transcripts come out of a hash and the order of marking is not part of
    // what is promised.
    std::sort(marked.begin(), marked.end(),
              [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
    EXPECT_EQ(marked, (QList<SessionKey>{key("gone1"), key("gone2"), key("gone3")}));
    // The exact list also shows that the unreadable file adds no line of its own.
    EXPECT_EQ(problems.lines(),
              QStringList{QStringLiteral("3 transcripts of claude have been deleted since indexing")});
    EXPECT_FALSE(rig.files->threads().contains(QThread::currentThread())) << "looked at off the main thread";

    // A failing mark is logged; a read that fails part-way marks nothing of what it had handed over.
    rig.store->failMark = true;
    // The store still hands out the same transcripts, so this sweep finds the three again and
    // reaches the failing call.
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    EXPECT_EQ(problems.lines().last(), QStringLiteral("transcript sweep failed: <private>"));
    rig.store->failMark = false;
    rig.store->failResumableRead = true;
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    // The one mark is that of the first sweep; neither failure added another.
    EXPECT_EQ(rig.store->marked.size(), 1u);
    EXPECT_EQ(problems.lines().last(), QStringLiteral("transcript sweep failed: <private>"));
}

// With many files, a split of the work that overlaps or leaves gaps would show up as a wrong count
// of lookups or a wrong set of marks.
TEST(IndexerPasses, ASweepOfThousandsLooksAtEachFileOnceWhateverThreadTakesIt) {
    PassRig rig;
    QTemporaryDir dir;
    QHash<SessionKey, QString> transcripts;
    QList<SessionKey> gone;
    for (int i = 0; i < 1000; ++i) {
        const SessionKey key =
            SessionKey::session(ProviderID::claudeCode, ProviderSessionID(QString::number(i)));
        const QString path = dir.filePath(QStringLiteral("%1.jsonl").arg(i));
        transcripts.insert(key, path);
        // Leaves out 0, 97, 194 and so on up to 970, which makes 11 missing files spread over the
        // whole range.
        if (i % 97 == 0)
            gone.append(key);
        else
            writeFile(path, {});
    }
    rig.store->resumable.insert(localClaude, transcripts);
    runTask(rig.indexer->refresh(Reason::safetyTimer()));

    ASSERT_EQ(rig.store->marked.size(), 1u);
    QList<SessionKey> marked = rig.store->marked.front();
    const auto byText = [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); };
    std::sort(marked.begin(), marked.end(), byText);
    // The list was built in number order, which differs from text order (97 comes before 194 as a
    // number, after it as text), so both sides are sorted alike.
    std::sort(gone.begin(), gone.end(), byText);
    EXPECT_EQ(marked, gone);
    // The sessions of this test reach the indexer through the sweep and not through a batch, so no
    // folder lookups are mixed into the count.
    EXPECT_EQ(rig.files->count(FakeFileSystem::Call::metadata), 1000);
}

TEST(IndexerPasses, AComputersFoldersStandByUntilItsResolverAnswers) {
    PassRig rig;
    auto resolver = std::make_shared<KnowingMachineResolver>();
    const ProjectRef known{.path = QStringLiteral("/m/repo"),
                           .repositoryRoot = QStringLiteral("/m/repo"),
                           .machine = rig.builder};
    resolver->known.insert(QStringLiteral("/m/repo/sub"), known);
    rig.machineResolvers->set(resolver, rig.builder);
    auto remote = std::make_shared<AdapterScript>();
    remote->log = rig.claude->log;
    remote->discoveries = {DiscoveryBatch{.sessions = {sessionIn("a", QStringLiteral("/m/repo/sub")),
                                                       sessionIn("b", QStringLiteral("/m/new"))}}};
    const ProviderInstance remoteClaude{rig.builder, ProviderID::claudeCode};
    rig.registry->add(remoteClaude, std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, remote),
                      {rig.files, nullptr, nullptr, std::nullopt});
    runTask(rig.indexer->refresh(Reason::backlog()));

    const auto* applied = rig.appliedFor(remoteClaude);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->projects.value(QStringLiteral("/m/repo/sub")), known);
    // The resolver left this folder out of its reply, so the session is filed under a plain
    // project made of the folder's own path and its computer.
    EXPECT_EQ(applied->projects.value(QStringLiteral("/m/new")),
              (ProjectRef{.path = QStringLiteral("/m/new"), .machine = rig.builder}));
    ASSERT_TRUE(resolver->answered);

    // Late answers arriving while the projects pass waits: one pass, one write, the newest answer.
    rig.claude->log->clear();
    const auto answer = [&](const char* root) {
        return MachineProjectResolving::Projects{
            {QStringLiteral("/m/new"), ProjectRef{.path = QString::fromUtf8(root), .machine = rig.builder}}};
    };
    // Each call asks for a refresh. They come without a turn of the event loop between them, so
    // they pile up before a pass can run; the empty answer adds nothing to write.
    resolver->answered({});
    resolver->answered(answer("/m/first"));
    resolver->answered(answer("/m/second"));
    resolver->answered(answer("/m/newest"));
    spinEvents();
    // One discovery for each of the three instances in registry order, the added computer last,
    // and no bootstrap steps.
    EXPECT_EQ(*rig.claude->log,
              (QStringList{QStringLiteral("claude discover"), QStringLiteral("codex discover"),
                           QStringLiteral("claude discover")}))
        << "projects resolved: discovery only";
    ASSERT_EQ(rig.store->projectsApplied.size(), 1u);
    EXPECT_EQ(rig.store->projectsApplied.front().machine, rig.builder);
    EXPECT_EQ(rig.store->projectsApplied.front().projects, answer("/m/newest"));

    // A failed write keeps the answers for a later pass, where one that arrived meanwhile wins.
    rig.store->failApplyProjects = true;
    // Both answers are taken out for a write that fails, so they have to be put back for the later
    // pass.
    resolver->answered({{QStringLiteral("/m/x"), ProjectRef{.path = QStringLiteral("/m/x-old")}},
                        {QStringLiteral("/m/y"), ProjectRef{.path = QStringLiteral("/m/y")}}});
    spinEvents();
    EXPECT_EQ(rig.store->projectsApplied.size(), 1u);
    rig.store->failApplyProjects = false;
    rig.indexer->stop(); // the refresh it asks for is cancelled; the answers wait
    // Arrives while the older answer for the same folder is still waiting. The newer one must win,
    // and /m/y must survive beside it.
    resolver->answered({{QStringLiteral("/m/x"), ProjectRef{.path = QStringLiteral("/m/x-new")}}});
    rig.indexer->stop();
    // Any pass writes the answers that wait, whatever its reason; this one did not come from the
    // resolver.
    runTask(rig.indexer->refresh(Reason::backlog()));
    ASSERT_EQ(rig.store->projectsApplied.size(), 2u);
    EXPECT_EQ(rig.store->projectsApplied.back().projects.value(QStringLiteral("/m/x")).path,
              QStringLiteral("/m/x-new"));
    // x-new and y: the merge goes by folder, so the newer answer replaced one entry and not the
    // whole set.
    EXPECT_EQ(rig.store->projectsApplied.back().projects.size(), 2);

    // Answers for a computer that went are dropped without a store call.
    rig.registry->removeMachine(rig.builder);
    resolver->answered({{QStringLiteral("/m/z"), ProjectRef{.path = QStringLiteral("/m/z")}}});
    spinEvents();
    EXPECT_EQ(rig.store->projectsApplied.size(), 2u);
}

// A computer's folders that sessions were filed as moved away from are asked about again at each sweep.
// What the resolver answers at once counts only for a folder asked about before (else it is its guess);
// a folder back in another form comes as a late answer.
TEST(IndexerPasses, AComputersMovedFoldersAreAskedAboutAgainAtEachSweep) {
    // The resolver answers both folders at once: one as still missing, the other as present again.
    // That sets apart the two rules checked here, whether a folder was asked about before and
    // whether it is back.
    PassRig rig;
    auto resolver = std::make_shared<KnowingMachineResolver>();
    const ProjectRef gone{.path = QStringLiteral("/m/gone"), .isMissing = true, .machine = rig.builder};
    const ProjectRef plain{.path = QStringLiteral("/m/plain"), .machine = rig.builder};
    resolver->known = {{QStringLiteral("/m/gone"), gone}, {QStringLiteral("/m/plain"), plain}};
    rig.machineResolvers->set(resolver, rig.builder);
    const ProviderInstance remoteClaude{rig.builder, ProviderID::claudeCode};
    rig.registry->add(remoteClaude, std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, rig.claude),
                      {rig.files, nullptr, nullptr, std::nullopt});
    // Stands for what the store reports as filed under moved folders of that computer; the sweep
    // takes its questions from here.
    rig.store->missingOn.insert(rig.builder, {QStringLiteral("/m/gone"), QStringLiteral("/m/plain")});

    runTask(rig.indexer->refresh(Reason::backlog()));
    EXPECT_TRUE(resolver->asked.isEmpty()) << "only a sweep asks";
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    EXPECT_EQ(resolver->asked, (QStringList{"/m/gone", "/m/plain"}));
    EXPECT_TRUE(rig.store->projectsApplied.empty()) << "a first answer at once is a guess";

    // Now both folders have been asked about before, so the answers count. /m/plain is back and is
    // written, while /m/gone is still missing and is left out.
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    ASSERT_EQ(rig.store->projectsApplied.size(), 1u);
    EXPECT_EQ(rig.store->projectsApplied.back().machine, rig.builder);
    EXPECT_EQ(rig.store->projectsApplied.back().projects,
              (MachineProjectResolving::Projects{{QStringLiteral("/m/plain"), plain}}));

    // The other folder is back as a repository: the resolver's late answer files its sessions.
    const ProjectRef repository{.path = QStringLiteral("/m/gone"),
                                .repositoryRoot = QStringLiteral("/m/gone"),
                                .machine = rig.builder};
    ASSERT_TRUE(resolver->answered);
    // A late answer does not have to pass the asked-before rule, so it is written without another
    // sweep.
    resolver->answered({{QStringLiteral("/m/gone"), repository}});
    spinEvents();
    ASSERT_EQ(rig.store->projectsApplied.size(), 2u);
    EXPECT_EQ(rig.store->projectsApplied.back().projects.value(QStringLiteral("/m/gone")), repository);

    // Nothing filed as moved away: nothing is asked.
    rig.store->missingOn.clear();
    resolver->asked.clear();
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    EXPECT_TRUE(resolver->asked.isEmpty());
}

// This computer's folders are looked at again at each sweep; only those back are written.
TEST(IndexerPasses, MovedFoldersOfThisComputerThatAreBackAreFiledAgain) {
    // Three looks at the same two folders: a sweep with both missing, a pass without a sweep after
    // one has returned, and a sweep that finds it.
    PassRig rig;
    QTemporaryDir dir;
    const QString back = dir.filePath(QStringLiteral("back"));
    const QString gone = dir.filePath(QStringLiteral("gone"));
    rig.store->missingHere = {back, gone};
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    EXPECT_TRUE(rig.store->projectsApplied.empty());

    ASSERT_TRUE(QDir().mkpath(back));
    // Even a change reported for the very folder does not file it again, because a file change
    // asks for no sweep.
    runTask(rig.indexer->refresh(Reason::fileChange(back)));
    EXPECT_TRUE(rig.store->projectsApplied.empty()) << "a pass that does not sweep does not look";
    runTask(rig.indexer->refresh(Reason::safetyTimer()));
    ASSERT_EQ(rig.store->projectsApplied.size(), 1u);
    // No machine means this computer.
    EXPECT_EQ(rig.store->projectsApplied.front().machine, std::nullopt);
    EXPECT_EQ(rig.store->projectsApplied.front().projects,
              (MachineProjectResolving::Projects{{back, ProjectRef{.path = back}}}));
}

// Calls the static resolve directly, without an indexer. None of the 20 folders exists, and each
// must still get an entry, marked as missing, instead of being left out.
TEST(IndexerPasses, LocalFoldersResolveAllOfThem) {
    QTemporaryDir dir;
    QStringList folders;
    for (int i = 0; i < 20; ++i)
        folders.append(dir.filePath(QString::number(i)));
    auto files = std::make_shared<SystemFileSystem>();
    const auto projects =
        runTask(Indexer::resolve(folders, std::make_shared<ProjectResolver>(nullptr, files, nullptr)));
    EXPECT_EQ(projects.size(), 20);
    EXPECT_TRUE(projects.value(folders.last()).isMissing);
}

// The sweep's lookups run on a worker while the indexer is destroyed on the main thread. The
// worker's results then have no indexer to go to, and the waiting caller must still be woken.
TEST(IndexerPasses, DestroyedWhileTheSweepLooksAtFiles) {
    const auto gated = std::make_shared<GatedFileSystem>();
    auto rig = std::make_unique<PassRig>(gated);
    // Plenty of transcripts, so that lookups remain to be done when the indexer goes.
    for (int i = 0; i < 600; ++i) {
        const ProviderSessionID id(QString::number(i));
        rig->store->resumable[localClaude].insert(SessionKey::session(ProviderID::claudeCode, id),
                                                  QStringLiteral("/nowhere/%1.jsonl").arg(i));
    }
    std::exception_ptr error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto refreshing = rig->indexer->refresh(Reason::safetyTimer());
            co_await std::move(refreshing);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = run();
    // The lookup happens on another thread, so a fixed number of event loop turns might end before
    // it starts.
    ASSERT_TRUE(runUntil([&] { return gated->entered(); }));
    // The gate is still shut here, so destruction must not wait for the blocked lookup; if it did,
    // the test would hang before the next line.
    rig->indexer.reset();
    gated->open();
    EXPECT_TRUE(runUntil([&] { return done; }));
    // The caller gets an exception instead of a refresh that seems to have finished.
    EXPECT_TRUE(error);
    // Once the gate opens, each file is reported as missing, so without the check for a vanished
    // indexer there would be marks.
    EXPECT_TRUE(rig->store->marked.empty()) << "nothing is marked for an indexer that went";
}

// The counterpart on the main thread: the pass is suspended in an adapter's discovery, and the
// batch that comes back later has to be dropped.
TEST(IndexerPasses, DestroyedWhileAPassWaitsForAnAdapter) {
    auto rig = std::make_unique<PassRig>();
    rig->claude->holding = true;
    std::exception_ptr error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto refreshing = rig->indexer->refresh(Reason::safetyTimer());
            co_await std::move(refreshing);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = run();
    spinEvents();
    // Counted instead of assumed to be zero, because the bootstrap step runs before the held
    // discovery and may already have written.
    const std::size_t written = rig->store->applied.size();
    // Destroyed before the release, so the adapter's answer resumes a pass whose indexer is gone.
    rig->indexer.reset();
    rig->claude->release();
    spinEvents();
    EXPECT_TRUE(done);
    EXPECT_TRUE(error);
    EXPECT_EQ(rig->store->applied.size(), written);
}

} // namespace
