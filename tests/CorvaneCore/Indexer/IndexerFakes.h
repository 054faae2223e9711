/*
 * Lets indexer tests run without a database, real transcripts or a real file watch. The store
 * keeps what each successful write was given and answers reads from fields the test fills in. The
 * adapter takes its answers from a shared script, and the watcher passes on the events a test
 * sends. Store writes and discovery steps can be held at a gate: the test sets the holding flag
 * first, starts the work, then releases it. Failure flags are read when a call reaches them, so a
 * test can change them between calls.
 */
#pragma once

// Stand-ins for the indexer's collaborators: a store that records what it is asked, adapters whose
// answers a test scripts (and can hold until released), and a watcher whose events a test sends.

#include "CorvaneCore/Indexer/WaiterList.h"
#include "CorvaneCore/Store/IngestionStore.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "support/MinimalProvider.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::test {

class RecordingIngestionStore final : public IngestionStore {
public:
    // One successful batch write. The cursor that came with it is not kept here but goes into
    // `cursors`.
    struct Applied {
        ProviderInstance instance;
        QList<DiscoveredSession> sessions;
        ProjectsByFolder projects;
    };
    struct ProjectsApplied {
        ProjectsByFolder projects;
        std::optional<MachineID> machine;
    };

    // Batches in the order their writes finished, which can differ from the order they were asked
    // for while writes are held.
    std::vector<Applied> applied;
    std::vector<ProjectsApplied> projectsApplied;
    // Filled by the test to stand for an earlier run, and updated by `apply`, so a later
    // `providerCursor` returns what was last written.
    QHash<ProviderInstance, IndexCursor> cursors;
    QHash<ProviderInstance, QHash<SessionKey, QString>> resumable;
    int resumableReads = 0;
    std::vector<QList<SessionKey>> marked;
    int rebuilds = 0;
    bool failApply = false;
    bool failApplyProjects = false;
    bool failMark = false;
    bool failResumableRead = false; // after handing over what it holds
    bool failRebuild = false;
    // While set, a batch's write waits until `releaseApply()`, then succeeds or fails as `failApply` says.
    // `releaseOneApply()` lets one waiting write through and keeps holding the others.
    bool holdingApply = false;
    // Passes handed out by `releaseOneApply()` and not yet used. One granted while nothing waits
    // stays, and lets the next held write straight through.
    int letThrough = 0;
    WaiterList applyGate;

    void releaseApply() {
        // The flag is cleared before the wake because each woken write tests it again, and would
        // go back to waiting if it were still set.
        holdingApply = false;
        applyGate.wakeAll();
    }
    void releaseOneApply() {
        ++letThrough;
        applyGate.wakeAll();
    }

    QCoro::Task<> apply(DiscoveryBatch batch, ProviderInstance instance, ProjectsByFolder projects,
                        std::optional<IndexCursor> cursor) override {
        // A loop, because `wakeAll` wakes every waiting write even when only one may go. With
        // three waiting and one pass, the first to resume leaves the loop and uses the pass, and
        // the other two find zero and wait again.
        while (holdingApply && letThrough == 0) {
            auto waiting = applyGate.wait();
            co_await waiting;
        }
        // Uses up the pass before anything else can suspend. After `releaseApply()` holding is
        // off, so no pass is spent.
        if (holdingApply) --letThrough;
        // Thrown before anything is recorded, so a failed write leaves both `applied` and the
        // stored cursor as they were.
        if (failApply) throw std::runtime_error("the disk is full");
        applied.push_back({instance, batch.sessions, projects});
        // A batch without a cursor keeps the one stored earlier.
        if (cursor) cursors.insert(instance, *cursor);
        co_return;
    }
    QCoro::Task<> applyProjects(ProjectsByFolder projects, std::optional<MachineID> machine) override {
        if (failApplyProjects) throw std::runtime_error("the disk is full");
        projectsApplied.push_back({projects, machine});
        co_return;
    }
    QCoro::Task<std::optional<IndexCursor>> providerCursor(ProviderInstance instance) override {
        if (cursors.contains(instance)) co_return cursors.value(instance);
        co_return std::nullopt;
    }
    QCoro::Task<> apply(QueryChunk, ProviderInstance) override { co_return; }
    QCoro::Task<std::optional<IngestCursor>> cursor(QuerySource) override { co_return std::nullopt; }
    // The stamps of every source's cursor, as a discovery reads them, and how often it did.
    std::shared_ptr<QHash<QString, IngestCursor>> stamps = std::make_shared<QHash<QString, IngestCursor>>();
    // Shared with the callback below, which may then outlive the store and still count into the
    // same number.
    std::shared_ptr<int> stampReads = std::make_shared<int>(0);
    QCoro::Task<SourceCursors> sourceCursors(ProviderInstance) override {
        // The lookup by source finds nothing and the size is zero, so only the stamps carry
        // scripted data.
        co_return SourceCursors::lookedUp([](const QString&) { return std::optional<QByteArray>(); },
                                          [] { return qsizetype(0); },
                                          [stamps = stamps, reads = stampReads] {
                                              // Counts runs of this callback, not calls of
                                              // `sourceCursors`.
                                              ++*reads;
                                              return *stamps;
                                          });
    }
    // Without an instance the answer is empty, and the read is not counted in `resumableReads`.
    QCoro::Task<ResumableTranscripts> resumableTranscripts() override { co_return {}; }
    QCoro::Task<ResumableTranscripts> resumableTranscripts(ProviderInstance instance) override {
        ++resumableReads;
        std::vector<std::pair<QByteArray, QByteArray>> found;
        const QHash<SessionKey, QString> files = resumable.value(instance);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            found.emplace_back(it.key().rawValue().toUtf8(), it.value().toUtf8());
        const ResumableTranscripts held = ResumableTranscripts::of(std::move(found));
        if (!failResumableRead) co_return held;
        // The failure comes while the transcripts are being read, not from this call: the reader
        // has already taken every piece when the error arrives. The lambda holds its own copy of
        // the transcripts.
        co_return ResumableTranscripts([held](qsizetype pieceSize, const ResumableTranscripts::Take& take) {
            held.read(pieceSize, take);
            throw std::runtime_error("the disk is gone");
        });
    }
    QCoro::Task<> markTranscriptsDeleted(QList<SessionKey> keys) override {
        // The same flag also makes `markTranscriptsReturned` fail.
        if (failMark) throw std::runtime_error("the disk is full");
        marked.push_back(keys);
        co_return;
    }
    // Sessions marked deleted, with their files; the cursors of their transcripts; the folders of sessions
    // whose folder was missing, by computer.
    QHash<ProviderInstance, QHash<SessionKey, QString>> deleted;
    QHash<SessionKey, IngestCursor> transcriptCursorsHeld;
    QStringList missingHere;
    QHash<MachineID, QStringList> missingOn;
    std::vector<QList<ReturnedTranscript>> returned;
    QCoro::Task<ResumableTranscripts> deletedTranscripts(ProviderInstance instance) override {
        std::vector<std::pair<QByteArray, QByteArray>> found;
        const QHash<SessionKey, QString> files = deleted.value(instance);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            found.emplace_back(it.key().rawValue().toUtf8(), it.value().toUtf8());
        co_return ResumableTranscripts::of(std::move(found));
    }
    QCoro::Task<QHash<SessionKey, IngestCursor>> transcriptCursors(QList<SessionKey> keys) override {
        QHash<SessionKey, IngestCursor> found;
        // A key without a cursor is absent from the answer rather than paired with an empty one.
        for (const SessionKey& key : keys)
            if (transcriptCursorsHeld.contains(key)) found.insert(key, transcriptCursorsHeld.value(key));
        co_return found;
    }
    QCoro::Task<> markTranscriptsReturned(QList<ReturnedTranscript> transcripts) override {
        if (failMark) throw std::runtime_error("the disk is full");
        returned.push_back(transcripts);
        co_return;
    }
    QCoro::Task<QStringList> missingFolders(std::optional<MachineID> machine) override {
        // No machine means this computer. A machine the test did not fill in gives an empty list.
        co_return machine ? missingOn.value(*machine) : missingHere;
    }
    QCoro::Task<> rebuildDerivedData() override {
        // Counted before the failure check, so a failed rebuild shows up as an attempt.
        ++rebuilds;
        if (failRebuild) throw std::runtime_error("the disk is full");
        co_return;
    }
};

// What a scripted adapter answers; shared, so that a test changes it while the indexer holds the adapter.
struct AdapterScript {
    // Scripts given the same list write to one log, which then shows the order of calls across
    // adapters.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    QStringList roots;
    QList<StoragePattern> layout;
    QStringList quiet;
    // Answers of discovery steps, taken in turn; an empty batch once they are used up.
    std::deque<DiscoveryBatch> discoveries;
    DiscoveryBatch bootstrapBatch;
    bool throws = false;
    // While set, discovery waits until `release()`.
    bool holding = false;
    WaiterList gate;
    std::optional<PlanUsage> usage;
    // The memo each discovery step was given, in turn, and the cursors' sizes by source it saw.
    QList<QUuid> passes;
    QList<QHash<QString, quint64>> stampsSeen;

    void release() {
        holding = false;
        gate.wakeAll();
    }
};

class ScriptedAdapter final : public MinimalProvider {
public:
    ScriptedAdapter(ProviderID id, std::shared_ptr<AdapterScript> script)
        : MinimalProvider(id)
        , m_script(std::move(script)) {}

    QStringList storageRoots() const override { return m_script->roots; }
    QList<StoragePattern> storageLayout() const override { return m_script->layout; }
    QStringList quietFolders() const override { return m_script->quiet; }

    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor>,
                                          std::shared_ptr<IndexPass>) const override {
        const auto script = m_script;
        // Logged before the throw, so failed attempts appear too.
        script->log->append(name() + QStringLiteral(" bootstrap"));
        if (script->throws) throw std::runtime_error("cannot read the transcripts");
        co_return DiscoveryBatch(script->bootstrapBatch); // a copy: co_return moves from lvalues
    }
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor>, SourceCursors sources,
                                         std::shared_ptr<IndexPass> pass) const override {
        // The coroutine's own reference keeps the script alive while the step is held, even if the
        // adapter goes away meanwhile.
        const auto script = m_script;
        script->log->append(name() + QStringLiteral(" discover"));
        // Every discovery step must be given a pass, since it is dereferenced here; `bootstrap`
        // ignores its own.
        script->passes.append(pass->id());
        QHash<QString, quint64> sizes;
        const QHash<QString, IngestCursor> stamps = sources.stamps();
        for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
            sizes.insert(it.key(), it->size);
        script->stampsSeen.append(sizes);
        // Tested before the hold, so setting `throws` while a step waits affects only later steps.
        if (script->throws) throw std::runtime_error("cannot read the transcripts");
        while (script->holding) {
            auto waiting = script->gate.wait();
            co_await waiting;
        }
        // The answer is picked after the hold, so a test can still queue a batch while the step
        // waits.
        if (script->discoveries.empty()) co_return DiscoveryBatch{};
        DiscoveryBatch batch = script->discoveries.front();
        script->discoveries.pop_front();
        co_return batch;
    }
    QCoro::Task<std::optional<PlanUsage>> planUsage() const override {
        co_return std::optional<PlanUsage>(m_script->usage);
    }

private:
    QString name() const {
        // Any provider other than claudeCode is logged as codex.
        return id() == ProviderID::claudeCode ? QStringLiteral("claude") : QStringLiteral("codex");
    }
    std::shared_ptr<AdapterScript> m_script;
};

// A watcher whose streams carry what the test sends.
class ScriptedWatcher final : public FileSystemWatching {
public:
    struct Subscription {
        QStringList folders;
        QStringList excluding;
        ChannelSender<FileWatchEvent> sender;
    };

    // Ends at once without a change; scripted events travel through `events` only.
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }

    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding) override {
        Channel<FileWatchEvent> channel;
        // Recorded before the first wait, so a test that sees the subscription can send to it. The
        // channel lives in this coroutine, so dropping the generator ends it, which `liveCount`
        // relies on.
        m_subscriptions.push_back({folders, excluding, channel.sender()});
        for (;;) {
            auto next = channel.next();
            std::optional<FileWatchEvent> event = co_await next;
            if (!event) co_return;
            co_yield *event;
        }
    }

    // Every subscription made, live or ended.
    const std::vector<Subscription>& subscriptions() const { return m_subscriptions; }
    int liveCount() const {
        int live = 0;
        for (const Subscription& subscription : m_subscriptions)
            live += subscription.sender.isConsumerGone() ? 0 : 1;
        return live;
    }
    void send(const FileWatchEvent& event) {
        // Events go to every subscription whatever its folders or exclusions, so a test can also
        // deliver paths a real watch would have left out.
        for (const Subscription& subscription : m_subscriptions)
            subscription.sender.send(event);
    }

private:
    // Entries are never removed, so an index keeps naming the same subscription after its stream
    // has ended.
    std::vector<Subscription> m_subscriptions;
};

} // namespace corvane::test
