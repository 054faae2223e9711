// The overview's reading loop over the real transcript reader and Claude Code transcripts, on the
// virtual clock: what is read, when it is read again, and what a refusal leaves shown.
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include "ConversationFixture.h"

namespace corvane::test::conversations {
namespace {

using Model = SessionOverviewModel;
using Source = Model::Source;

const MachineID farComputer = *MachineID::fromRaw(QStringLiteral("0a1b2c3d4e5f"));

class OverviewModel : public ::testing::Test {
protected:
    OverviewModel() { makeModel(); }

    // The real reader behind a double that counts and can refuse.
    void makeModel() {
        model = std::make_unique<Model>(
            [this](SessionKey key, qint64 limit) -> QCoro::Task<ConversationTurns> {
                ++reads;
                if (refusal) std::rethrow_exception(refusal);
                auto reading = world.reader->turns(std::move(key), limit);
                co_return co_await std::move(reading);
            },
            [this](SessionKey key) -> QCoro::Task<std::optional<FileMetadata>> {
                ++looks;
                auto looking = world.reader->metadata(std::move(key));
                co_return co_await std::move(looking);
            },
            std::chrono::seconds(2), world.clock);
    }

    Source source(const SessionKey& key, double lastActivity = 1, bool isLive = false,
                  std::optional<SessionState> state = std::nullopt) {
        Source made{.transcript = key, .lastActivity = Date(lastActivity), .isLive = isLive};
        if (state) made.activity = ReportedActivity{.state = *state};
        return made;
    }

    void sweep(const Model::Sources& sources) { runTask(model->refresh(sources)); }
    void after(double seconds) { world.clock->advance(std::chrono::milliseconds(qint64(seconds * 1000))); }

    std::optional<OverviewExcerpt> excerpt(const SessionKey& key) const {
        const auto found = model->contents().constFind(key);
        if (found == model->contents().cend()) return std::nullopt;
        if (const auto* read = found->as<Model::Content::Read>()) return read->excerpt;
        return std::nullopt;
    }

    Conversations world;
    std::unique_ptr<Model> model;
    int reads = 0;
    int looks = 0;
    std::exception_ptr refusal;
};

TEST_F(OverviewModel, ReadsEachShownSessionsExcerptAndForgetsSessionsNoLongerShown) {
    const SessionKey one = Conversations::keyOf(1);
    const SessionKey two = Conversations::keyOf(2);
    world.write(one, {you("make the build faster"), agent("It now caches the objects.")});
    world.write(two, {agent("hello"), you("and now\nthe tests")});
    int changes = 0;
    QObject::connect(model.get(), &Model::contentsChanged, [&] { ++changes; });

    sweep({{one, source(one)}, {two, source(two)}});
    ASSERT_TRUE(excerpt(one));
    EXPECT_EQ(excerpt(one)->prompt, QStringLiteral("make the build faster"));
    EXPECT_EQ(excerpt(one)->reply, QStringLiteral("It now caches the objects."));
    EXPECT_EQ(excerpt(one)->replyAt, Date::fromUnix(1767225601));
    EXPECT_EQ(excerpt(two)->prompt, QStringLiteral("and now the tests"));
    EXPECT_EQ(excerpt(two)->reply, std::nullopt);
    EXPECT_EQ(changes, 2);

    sweep({{one, source(one)}});
    EXPECT_EQ(reads, 2) << "an unchanged, settled session is not read again";
    EXPECT_FALSE(model->contents().contains(two));
    EXPECT_EQ(changes, 3);
}

TEST_F(OverviewModel, FailedReadsBackOffUntilTheSourceChanges) {
    const SessionKey one = Conversations::keyOf(1);
    world.write(one, {you("hi")});
    refusal = std::make_exception_ptr(std::runtime_error("unreadable"));
    const Model::Sources shown{{one, source(one)}};
    sweep(shown);
    ASSERT_EQ(reads, 1);
    // The wait after the 1st to 7th failure in a row.
    for (const int wait : {2, 4, 8, 16, 32, 60, 60}) {
        const int before = reads;
        after(wait - 0.1);
        sweep(shown);
        EXPECT_EQ(reads, before) << "not before " << wait << " s";
        after(0.1);
        sweep(shown);
        EXPECT_EQ(reads, before + 1) << "due after " << wait << " s";
    }
    EXPECT_FALSE(model->contents().contains(one)) << "a failure shows nothing";

    // A changed session is read at once, and its next failure counts from one again.
    refusal = nullptr;
    sweep({{one, source(one, 2)}});
    EXPECT_EQ(excerpt(one)->prompt, QStringLiteral("hi"));
    refusal = std::make_exception_ptr(std::runtime_error("unreadable"));
    const int before = reads;
    sweep({{one, source(one, 3)}});
    after(2);
    sweep({{one, source(one, 3)}});
    EXPECT_EQ(reads, before + 2);
    EXPECT_EQ(excerpt(one)->prompt, QStringLiteral("hi")) << "a failed read keeps what is shown";
}

TEST_F(OverviewModel, AWorkingSessionIsLookedAtEverySixSecondsAndReadWhenItsFileChanges) {
    const SessionKey working = Conversations::keyOf(1);
    const SessionKey waiting = Conversations::keyOf(2);
    world.write(working, {you("go")});
    world.write(waiting, {you("wait")});
    const Model::Sources shown{{working, source(working, 1, true, SessionState::running())},
                               {waiting, source(waiting, 1, true, SessionState::waitingForInput())}};
    sweep(shown);
    ASSERT_EQ(reads, 2);
    const int firstLooks = looks;

    after(5.9);
    sweep(shown);
    EXPECT_EQ(looks, firstLooks) << "settled for less than 6 s";
    after(0.1);
    sweep(shown);
    EXPECT_EQ(looks, firstLooks + 1) << "only the working session is looked at";
    EXPECT_EQ(reads, 2) << "its file did not change";
    after(5.9);
    sweep(shown);
    EXPECT_EQ(looks, firstLooks + 1) << "the look moved the record's time";

    world.write(working, {you("go"), agent("gone")});
    after(0.1);
    sweep(shown);
    EXPECT_EQ(looks, firstLooks + 2);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(excerpt(working)->reply, QStringLiteral("gone"));
    for (int i = 0; i < 3; ++i) {
        after(6);
        sweep({{waiting, source(waiting, 1, true, SessionState::waitingForInput())}});
    }
    EXPECT_EQ(looks, firstLooks + 2) << "a waiting session is never looked at";
}

TEST_F(OverviewModel, ASessionDroppedDuringItsReadGetsNothingRecorded) {
    const SessionKey one = Conversations::keyOf(1);
    world.write(one, {you("slow")});
    bool listed = true;
    bool slow = true;
    model = std::make_unique<Model>(
        [&](SessionKey key, qint64 limit) -> QCoro::Task<ConversationTurns> {
            ++reads;
            if (slow) {
                auto pausing = world.clock->sleep(std::chrono::seconds(1));
                co_await std::move(pausing);
            }
            auto reading = world.reader->turns(std::move(key), limit);
            co_return co_await std::move(reading);
        },
        Model::Look(), std::chrono::seconds(2), world.clock);
    const Model::Sources shown{{one, source(one)}};
    bool done = false;
    auto sweeping = [](QCoro::Task<void> task, bool& out) -> QCoro::Task<void> {
        co_await std::move(task);
        out = true;
    }(model->refresh([&] { return shown; }, [&](const SessionKey&) { return listed; }), done);
    ASSERT_TRUE(runUntil([&] { return world.clock->sleeperCount() > 0; }));
    listed = false;
    after(1);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(model->contents().isEmpty());
    listed = true;
    slow = false;
    runTask(model->refresh([&] { return shown; }, [&](const SessionKey&) { return listed; }));
    EXPECT_EQ(reads, 2) << "nothing was recorded, so it is read again";
}

TEST_F(OverviewModel, APendingCopyShowsItsComputerUnlessAnExcerptIsShown) {
    const SessionKey local = Conversations::keyOf(1);
    world.write(local, {you("here")});
    const SessionKey far =
        *SessionKey::fromRaw(local.rawValue() + QStringLiteral("@") + farComputer.rawValue());
    refusal = std::make_exception_ptr(MirrorError::pending(QStringLiteral("/far/t.jsonl")));
    // The card's key is the local one; the transcript read names the other computer.
    sweep({{local, source(far)}});
    ASSERT_TRUE(model->contents().contains(local));
    EXPECT_EQ(model->contents().value(local, Model::Content{Model::Content::Read{}}),
              (Model::Content{Model::Content::NotCopiedYet{farComputer}}));
    sweep({{local, source(far)}});
    EXPECT_EQ(reads, 2) << "nothing is recorded: tried again at the next sweep";

    refusal = nullptr;
    sweep({{local, source(local, 2)}});
    ASSERT_TRUE(excerpt(local));
    refusal = std::make_exception_ptr(MirrorError::pending(QStringLiteral("/far/t.jsonl")));
    sweep({{local, source(far, 3)}});
    EXPECT_EQ(excerpt(local)->prompt, QStringLiteral("here")) << "the excerpt stays";

    // A pending copy without a computer, or a file not copied at all, is a failure.
    const SessionKey other = Conversations::keyOf(2);
    refusal = std::make_exception_ptr(MirrorError::pending(QStringLiteral("/t.jsonl")));
    sweep({{other, source(other)}});
    refusal = std::make_exception_ptr(MirrorError::notMirrored(QStringLiteral("/far/t.jsonl")));
    const SessionKey third = Conversations::keyOf(3);
    sweep({{other, source(other)}, {third, source(far, 9)}});
    EXPECT_FALSE(model->contents().contains(other));
    EXPECT_FALSE(model->contents().contains(third));
}

TEST_F(OverviewModel, TheLoopRunsWhileAViewerIsRegisteredAndSleepsWhileNothingIsSeen) {
    const SessionKey one = Conversations::keyOf(1);
    world.write(one, {you("loop")});
    const Model::Sources shown{{one, source(one)}};
    const auto sources = [&] { return shown; };
    const auto listed = [&](const SessionKey& key) { return shown.contains(key); };
    bool active = true;
    const auto isActive = [&] { return active; };
    int viewer = 0;

    model->start(&viewer, sources, listed, isActive);
    model->start(&viewer, sources, listed, isActive);
    EXPECT_TRUE(runUntil([&] { return excerpt(one).has_value(); }));
    model->stop(&viewer);
    EXPECT_TRUE(model->isLooping()) << "started twice, stopped once";
    model->stop(&viewer);
    EXPECT_FALSE(model->isLooping());

    // Nothing seen: no reads for an hour, until what is seen changes.
    WindowVisibility visibility;
    model = nullptr;
    reads = 0;
    makeModel();
    model->follow(visibility);
    model->start(&viewer, sources, listed, isActive);
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(reads, 0);
    after(3599);
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(reads, 0) << "asleep while no window is seen";
    visibility.opened(WindowID::primary());
    visibility.setSeen(true, WindowID::primary());
    EXPECT_TRUE(runUntil([&] { return reads == 1; })) << "woken by the change";

    // An hour's pause ends at its end too.
    model = nullptr;
    reads = 0;
    makeModel();
    active = false;
    model->start(&viewer, sources, listed, isActive);
    model->follow(visibility);
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    active = true;
    after(3600);
    EXPECT_TRUE(runUntil([&] { return reads == 1; }));
    model = nullptr;
}

} // namespace
} // namespace corvane::test::conversations
