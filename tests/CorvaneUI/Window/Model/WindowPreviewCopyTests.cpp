// The preview of another computer's session whose transcript is not copied here yet, over the real
// transcript reader: a registration for that computer whose files refuse as a copy still under way
// refuses, until the test lets them through; the retries run on the virtual clock.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Mirror/MirrorFileSystem.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneModel/Files/MirrorError.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include <QFile>

#include <atomic>

using namespace corvane;
using namespace corvane::test;

namespace {

// This computer's files, standing for the copy of another computer's: each read refuses as the copy
// does until `refusing` is cleared, and counts itself.
class CopyWaitFiles final : public FileSystemReading {
public:
    // Each override asks refuse first. When that throws, the inner file system is not reached, so
    // a refused call gives no partial answer.
    QStringList contentsOfDirectory(const QString& folder) const override {
        refuse(folder);
        return files.contentsOfDirectory(folder);
    }
    std::optional<FileMetadata> metadata(const QString& path) const override {
        refuse(path);
        return files.metadata(path);
    }
    QByteArray read(const QString& path) const override {
        refuse(path);
        return files.read(path);
    }
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override {
        refuse(path);
        return files.read(path, from, upTo);
    }
    std::unique_ptr<OpenFile> open(const QString& path) const override {
        refuse(path);
        return files.open(path);
    }

    // Holds a MirrorError kind as an int, or `none` to let calls through. It is atomic because the
    // test changes it while the reader may be working on its own thread. It starts as pending, so
    // a test that wants its first read to succeed must clear it before loading.
    std::atomic<int> refusing{static_cast<int>(MirrorError::Kind::pending)};
    // Compared before the cast in refuse, so this value is not turned into an error kind.
    static constexpr int none = -1;
    // Counts file system calls, not preview loads. One load may make several, so the tests keep a
    // count and compare against it instead of expecting a fixed number. It is mutable because the
    // overrides are const.
    mutable std::atomic<int> attempts{0};

private:
    void refuse(const QString& path) const {
        // Counted before the throw, so refused attempts show up too; the tests rely on this to see
        // a retry that fails.
        ++attempts;
        const int kind = refusing.load();
        if (kind != none) throw MirrorError(static_cast<MirrorError::Kind>(kind), path);
    }
    SystemFileSystem files;
};

// Two Claude Code adapters share one folder here. The one for this computer reads through the
// plain file system, and the one registered for studio reads through `copy`, so only studio's
// reads can be made to refuse.
class WindowPreviewCopyTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ProviderContext context;
        context.homeDirectory = folder.path();
        context.fileSystem = std::make_shared<SystemFileSystem>();
        context.clock = clock;
        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{std::make_shared<ClaudeCodeProvider>(context)},
            ProviderRegistry::MachinePorts{.fileSystem = context.fileSystem});
        ProviderContext far = context;
        far.fileSystem = copy;
        registry->add({studio, ProviderID::claudeCode}, std::make_shared<ClaudeCodeProvider>(far),
                      ProviderRegistry::MachinePorts{.fileSystem = copy});
        // The deleter does nothing: the store stays owned by the base fixture, and the reader only
        // borrows it. An ordinary deleter would destroy it a second time.
        reader = std::make_unique<TranscriptReader>(
            registry, std::shared_ptr<SessionStore>(failing.get(), [](SessionStore*) {}));
        // Tests change the state through the id "builder", while the notices show the name
        // "studio". The computer starts off, so a test that needs a connection must set one.
        machines.put(
            {.id = "builder", .identity = "builder@example", .name = "studio", .state = MachineState::off()});
    }
    void TearDown() override {
        // The reader borrows the fixture's store, so it is released before the base tears down.
        reader.reset();
        WindowModelTest::TearDown();
    }

    // The model gets the reader as a raw pointer and so must be gone before TearDown; the tests
    // keep it in a local for that. Without machines the service is null, and the window cannot
    // learn whether studio is connected.
    std::unique_ptr<AppModel> makeCopying(bool withMachines) {
        return makeAdjusted([&](AppModel::Services& s) {
            s.transcripts = reader.get();
            s.machines = withMachines ? &machines.model : nullptr;
        });
    }

    // An indexed session of studio with three turns and one queued prompt.
    SessionSummary farConversation(const QString& id) {
        const QString path = folder.filePath(id + QStringLiteral(".jsonl"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3; ++i)
            file.write(QStringLiteral(R"({"type":"user","message":{"role":"user","content":"far %1"},"sessionId":"%2"})")
                           .arg(i)
                           .arg(id)
                           .toUtf8() +
                       '\n');
        // An enqueue line with nothing after it that takes the prompt off again, so one prompt
        // stays queued. It bears no timestamp, so its age cannot rule it out.
        file.write(QStringLiteral(R"({"type":"queue-operation","operation":"enqueue","content":"later","sessionId":"%1"})")
                       .arg(id)
                       .toUtf8() +
                   '\n');
        // Closing writes out what is still buffered, so the whole transcript is on disk before the
        // session is indexed.
        file.close();
        const QString raw = QStringLiteral("claude:") + id + u'@' + studio.rawValue();
        DiscoveredSession session = discovered(raw);
        session.transcriptPath = path;
        // Applied for studio's instance, the same pair under which SetUp registers the refusing
        // adapter. With the id "copying" the key is "claude:copying@" followed by studio's raw
        // value.
        applyBatch({session}, {}, {}, ProviderInstance{studio, ProviderID::claudeCode});
        return summaryOf(raw);
    }

    // Lets the reads that came due run.
    void readsSettle() {
        // The condition never holds, so each round runs its full 20 ms, about 100 ms in all. That
        // is real time: the virtual clock stands still, so no retry falls due by waiting here.
        for (int i = 0; i < 5; ++i) {
            settle();
            runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }

    const MachineID studio = remoteMachine();
    QTemporaryDir folder;
    std::shared_ptr<ProviderRegistry> registry;
    // Shared with the adapter, so a test can change how reads refuse after the adapter has been
    // built.
    std::shared_ptr<CopyWaitFiles> copy = std::make_shared<CopyWaitFiles>();
    std::unique_ptr<TranscriptReader> reader;
};

} // namespace

TEST_F(WindowPreviewCopyTest, AConnectedComputersCopyIsReadAgainEveryTwoSecondsUntilItIsThere) {
    machines.setState("builder", MachineState::connected());
    auto model = makeCopying(true);
    const SessionSummary session = farConversation(QStringLiteral("copying"));
    model->previewing().loadPreview(session);
    ASSERT_TRUE(runUntil([&] { return model->previewing().previewAwaitingCopy().has_value(); }));
    EXPECT_EQ(model->previewing().previewAwaitingCopy(), studio);
    // Waiting for a copy is not loading: the flag drops once the refused read is answered, and the
    // notice takes over.
    EXPECT_FALSE(model->previewing().isLoadingPreview());
    EXPECT_EQ(model->previewing().previewCopy(),
              (WindowPreview::PreviewCopy{.text = "Copying from studio\u2026", .isCopying = true}));

    const int first = copy->attempts;
    readsSettle();
    EXPECT_EQ(copy->attempts, first) << "nothing is read before the 2 s";
    clock->advance(WindowPreview::copyRetryInterval);
    // Waits for the retry to touch the files before settling. Checking at once could pass on the
    // state left by the first read, before the retry had run.
    ASSERT_TRUE(runUntil([&] { return copy->attempts > first; }));
    readsSettle();
    EXPECT_TRUE(model->previewing().preview().isEmpty());
    EXPECT_EQ(model->previewing().previewAwaitingCopy(), studio);

    // Clearing the refusal wakes nothing by itself. The next read comes only when the clock has
    // moved by another interval.
    copy->refusing = CopyWaitFiles::none;
    clock->advance(WindowPreview::copyRetryInterval);
    ASSERT_TRUE(runUntil([&] { return model->previewing().preview().size() == 3; }));
    EXPECT_EQ(model->previewing().previewAwaitingCopy(), std::nullopt);
    // The queued prompts are read after the turns, so on a busy machine they may land a moment later.
    EXPECT_TRUE(runUntil([&] { return model->previewing().queuedPrompts().size() == 1; }));
    EXPECT_FALSE(model->previewing().isLoadingPreview());
}

TEST_F(WindowPreviewCopyTest, ADisconnectedComputerIsReadOnlyOnceItConnects) {
    machines.setState("builder", MachineState::unreachable(Date(), {}));
    auto model = makeCopying(true);
    const SessionSummary session = farConversation(QStringLiteral("waiting"));
    model->previewing().loadPreview(session);
    // The waiter is the sign that the first read was refused and the preview now waits for a
    // connection, so previewCopy holds a value below.
    ASSERT_TRUE(runUntil([&] { return machines.model.connectWaiterCount() == 1; }));
    EXPECT_EQ(model->previewing().previewCopy()->isCopying, false);
    EXPECT_TRUE(
        model->previewing().previewCopy()->text.endsWith(", so this transcript has not been copied yet."));
    const int first = copy->attempts;
    // Ten seconds would cover five retries at two seconds each; none may happen while studio is
    // unreachable.
    clock->advance(std::chrono::seconds(10));
    readsSettle();
    EXPECT_EQ(copy->attempts, first) << "no read while it is not connected";

    // The refusal is cleared before the connection, which starts the read. The other way round,
    // that read could be refused and then wait for a clock this test does not move again.
    copy->refusing = CopyWaitFiles::none;
    machines.setState("builder", MachineState::connected());
    ASSERT_TRUE(runUntil([&] { return model->previewing().preview().size() == 3; }));
    EXPECT_EQ(machines.model.connectWaiterCount(), 0);

    // A newer preview withdraws a wait under way.
    machines.setState("builder", MachineState::off());
    copy->refusing = static_cast<int>(MirrorError::Kind::pending);
    model->previewing().loadPreview(farConversation(QStringLiteral("withdrawn")));
    ASSERT_TRUE(runUntil([&] { return machines.model.connectWaiterCount() == 1; }));
    model->previewing().loadPreview(farConversation(QStringLiteral("copying")));
    // The count was already 1 for the earlier wait, so the previewed session is checked with it. A
    // count of 2 would mean the earlier wait had been left behind.
    ASSERT_TRUE(runUntil([&] {
        return machines.model.connectWaiterCount() == 1 &&
               model->previewing().previewedSession()->identifier() == "copying";
    }));
    model.reset();
    ASSERT_TRUE(runUntil([&] { return machines.model.connectWaiterCount() == 0; }))
        << "the window's going withdraws its wait";
}

// At start the window may read before the machines service has registered the computer's adapter from its
// last connection: the copy here is read once it has, not "No conversation to show yet." for good.
TEST_F(WindowPreviewCopyTest, ACopyReadBeforeItsComputersAdapterCameIsReadOnceItComes) {
    // With no read refused, the missing adapter is all that can hold this preview back.
    copy->refusing = CopyWaitFiles::none;
    auto model = makeCopying(true);
    const SessionSummary session = farConversation(QStringLiteral("restored"));
    // Takes out the adapter SetUp registered, so the reader finds none for studio when the load
    // starts.
    registry->remove({studio, ProviderID::claudeCode});
    model->previewing().loadPreview(session);
    ASSERT_TRUE(runUntil([&] { return model->previewing().previewAwaitingCopy() == studio; }));
    EXPECT_FALSE(model->previewing().isLoadingPreview());
    EXPECT_TRUE(model->previewing().preview().isEmpty());

    ProviderContext far;
    far.homeDirectory = folder.path();
    far.fileSystem = copy;
    far.clock = clock;
    registry->add({studio, ProviderID::claudeCode}, std::make_shared<ClaudeCodeProvider>(far),
                  ProviderRegistry::MachinePorts{.fileSystem = copy});
    // studio is still off and the clock has not moved, so neither a connection nor a timed retry
    // can bring these turns: the registration itself has to start the read.
    ASSERT_TRUE(runUntil([&] { return model->previewing().preview().size() == 3; }));
    EXPECT_EQ(model->previewing().previewAwaitingCopy(), std::nullopt);

    // A newer preview withdraws the wait, and the window's going ends it.
    registry->remove({studio, ProviderID::claudeCode});
    model->previewing().loadPreview(farConversation(QStringLiteral("withdrawn")));
    ASSERT_TRUE(runUntil([&] { return model->previewing().previewAwaitingCopy() == studio; }));
    model.reset();
    // Reaches zero only once the destroyed window has given up its subscription to the registry,
    // which would otherwise outlive it.
    ASSERT_TRUE(runUntil([&] { return registry->subscriberCount() == 0; }));
}

TEST_F(WindowPreviewCopyTest, WithoutComputersOrForAFileNeverCopiedTheWaitEnds) {
    // Without a machines model the words stay and nothing is read again.
    auto model = makeCopying(false);
    model->previewing().loadPreview(farConversation(QStringLiteral("alone")));
    ASSERT_TRUE(runUntil([&] { return model->previewing().previewAwaitingCopy().has_value(); }));
    const int first = copy->attempts;
    // Long enough for five retries, yet with no machines model neither a timer nor a connection
    // may start another read.
    clock->advance(std::chrono::seconds(10));
    readsSettle();
    EXPECT_EQ(copy->attempts, first);
    EXPECT_TRUE(model->previewing().previewCopy().has_value());

    // A file the copy does not hold gives no turns but the queued prompts, and no wait.
    copy->refusing = static_cast<int>(MirrorError::Kind::notMirrored);
    auto other = makeCopying(true);
    other->previewing().loadPreview(farConversation(QStringLiteral("uncopied")));
    // Loading is already set when loadPreview returns, so this cannot pass before the read has
    // been answered.
    ASSERT_TRUE(runUntil([&] { return !other->previewing().isLoadingPreview(); }));
    EXPECT_TRUE(other->previewing().preview().isEmpty());
    EXPECT_EQ(other->previewing().previewAwaitingCopy(), std::nullopt);
    // studio is off, so a pending refusal would have left a connect waiter here. A file that is
    // not mirrored is a final answer and leaves none.
    EXPECT_EQ(machines.model.connectWaiterCount(), 0);
}

// Over the mirror's own file system: a transcript listed there whose copy has not come is "not copied yet"
// until the copy is in the table, and the preview then shows it.
TEST_F(WindowPreviewCopyTest, TheMirrorsFileSystemHoldsThePreviewUntilTheCopyIsInItsTable) {
    machines.setState("builder", MachineState::connected());
    // Holds the mirror's table and its copies, kept apart from `folder`, whose paths stand for
    // those on the other computer.
    QTemporaryDir local;
    MirrorState state = MirrorState::fresh(studio.rawValue());
    state.roots = {{"claude", folder.path(), {{".", 1, "*.jsonl", "appendOnly"}}}};
    state.hasCompleteListing = true;
    state.listedSinceLoad = true;
    auto table = std::make_shared<MirrorTable>(local.filePath(QStringLiteral("mirror")), state);
    auto mirrored = std::make_shared<MirrorFileSystem>(table);
    ProviderContext far;
    far.homeDirectory = folder.path();
    far.fileSystem = mirrored;
    far.clock = clock;
    // Takes the place of the adapter SetUp registered for the same pair. `copy` goes on refusing
    // as pending throughout this test, so the turns can only come through the mirror.
    registry->add({studio, ProviderID::claudeCode}, std::make_shared<ClaudeCodeProvider>(far),
                  ProviderRegistry::MachinePorts{.fileSystem = mirrored});

    auto model = makeCopying(true);
    const SessionSummary session = farConversation(QStringLiteral("mirrored"));
    const QString path = folder.filePath(QStringLiteral("mirrored.jsonl"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The same bytes give the listed size and, later, the content of the copy, so the two agree.
    const QByteArray bytes = written.readAll();
    // Listed there, not copied yet.
    table->change(false, [&](MirrorState& changed) {
        MirrorState::Entry entry{"appendOnly"};
        // Listed without a copy is the state that makes the preview wait. The 7 and 10 return
        // below as the copy's remoteInode and modified, so that the copy matches the listing.
        entry.listed = MirrorState::Stat{7, bytes.size(), 10};
        changed.files.insert(path, entry);
    });
    model->previewing().loadPreview(session);
    ASSERT_TRUE(runUntil([&] { return model->previewing().previewAwaitingCopy() == studio; }));
    EXPECT_EQ(model->previewing().previewCopy()->text, "Copying from studio\u2026");
    clock->advance(WindowPreview::copyRetryInterval);
    readsSettle();
    // The transcript does lie at this very path on disk, so an empty preview also shows that the
    // mirror does not fall back to reading it directly.
    EXPECT_TRUE(model->previewing().preview().isEmpty());

    // The copy lands.
    MirrorFiles::write(bytes, table->copyPath(path), 0, true);
    // The table learns of the copy only after its bytes are written. In the other order a read
    // could find a copy recorded whose file is not there yet.
    table->change(false, [&](MirrorState& changed) {
        MirrorState::Copy copy;
        copy.bytes = bytes.size();
        copy.remoteInode = 7;
        copy.modified = 10;
        changed.files[path].copy = copy;
    });
    clock->advance(WindowPreview::copyRetryInterval);
    ASSERT_TRUE(runUntil([&] { return model->previewing().preview().size() == 3; }));
    EXPECT_EQ(model->previewing().previewAwaitingCopy(), std::nullopt);
}

