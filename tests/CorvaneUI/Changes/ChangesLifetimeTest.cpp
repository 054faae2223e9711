// A changes model destroyed while its work is suspended touches nothing freed (run under AddressSanitizer).
#include "ChangesFixture.h"
#include "support/files/FakeProjectFileSystem.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;
using test::FakeProjectFileSystem;

// Each test brings the model to one suspended step, destroys it there and then lets the step go
// on. The checks are mostly indirect: a continuation that reaches into the destroyed model is
// reported by the sanitizer.
class ChangesLifetime : public ::testing::Test {
protected:
    ChangesLifetime()
        : window({}, [this](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
            // The flag is read at each lookup, so a test can change it between two models. A held
            // lookup waits until destroyAndRelease() advances lookupGate by the same second.
            if (holdsLookups) {
                auto waiting = lookupGate.sleep(1s);
                co_await std::move(waiting);
            }
            co_return std::shared_ptr<const ProjectFileSystem>(fake);
        }) {}
    void SetUp() override {
        window.machine = fake->machine();
        window.machineState = MachineState::connected();
        window.service = writer;
        window.folder = "/w";
        // The file gives the untracked "folder/" something to list.
        fake->put("/w/folder/x", "x");
    }
    void show(GitChangeList list) {
        GitStatus status = test::statusWith(std::move(list), ChangeState::dirty({}));
        status.worktreeRoot = "/w";
        window.observation = GitObservation::repository(status);
        window.model().gitChanged();
    }
    void showOneOfEach() {
        show(GitChangeList{{test::change("t", std::nullopt, GitChange::Mark::modified),
                            test::untracked("folder/"), test::change("s", GitChange::Mark::added)},
                           true});
        // Protection and folder verdict are awaited first, so that the step a test suspends
        // afterwards is the one it is about.
        ASSERT_TRUE(window.protectionKnown());
        ASSERT_TRUE(test::runUntil([&] {
            return window.model().folderVerdict(window.model().rows(ChangesGroup::unstaged)[0]).has_value();
        }));
    }
    // Destroys the model, then lets everything that waited go on.
    void destroyAndRelease() {
        // The model has to go first. Were the writer, the listings or the clocks released before
        // it, the waiting work could finish normally and the test would prove nothing.
        window.made.reset();
        writer->release();
        fake->holdListings(false);
        lookupGate.advance(1s);
        window.clock.advance(5s);
        test::settleLoop();
    }

    // The window is declared last and so destroyed first: its lookup uses the fake, the gate and
    // the flag above it.
    std::shared_ptr<FakeProjectFileSystem> fake = std::make_shared<FakeProjectFileSystem>();
    std::shared_ptr<test::FakeWriter> writer = std::make_shared<test::FakeWriter>();
    VirtualClock lookupGate;
    bool holdsLookups = false;
    ChangesWindow window;
};

TEST_F(ChangesLifetime, WhileAGroupingRuns) {
    GitChangeList list;
    // The model is destroyed right after these 3000 changes are shown, with no turn of the event
    // loop between, to catch the grouping before its result is taken in.
    for (int i = 0; i < 3000; ++i)
        list.changes.append(test::untracked(QStringLiteral("f%1").arg(i)));
    show(list);
    destroyAndRelease();
}

TEST_F(ChangesLifetime, WhileAWriteOrASettleWaitIsSuspended) {
    showOneOfEach();
    writer->holds = true;
    window.model().stage(window.model().rows(ChangesGroup::unstaged));
    destroyAndRelease();

    // The previous model was reset, so this call makes a new one in the same window.
    window.model();
    showOneOfEach();
    writer->holds = false;
    window.model().stage(window.model().rows(ChangesGroup::unstaged));
    // A dim with answeredAt set means that the write has returned while its row is still dimmed,
    // which is the settle wait this half is after.
    ASSERT_TRUE(test::runUntil([&] { return window.model().dims().begin()->answeredAt.has_value(); }));
    destroyAndRelease();
}

TEST_F(ChangesLifetime, WhileADiscardLooksIntoItsFolders) {
    showOneOfEach();
    // Listings are held only now, because showOneOfEach() needs its folder verdict first. A
    // waiting listing then proves that the question is still being prepared.
    fake->holdListings(true);
    window.model().askToDiscard(window.model().rows(ChangesGroup::unstaged));
    ASSERT_TRUE(test::runUntil([&] { return fake->waitingListings() > 0; }));
    destroyAndRelease();

    window.model();
    showOneOfEach();
    window.model().askToDiscard(window.model().rows(ChangesGroup::unstaged));
    ASSERT_TRUE(test::runUntil([&] { return window.model().discardQuestion().has_value(); }));
    // This time the question is complete before the listings are held, so the one that waits
    // belongs to discard() itself, which looks into the folders again.
    fake->holdListings(true);
    window.model().discard(*window.model().discardQuestion());
    ASSERT_TRUE(test::runUntil([&] { return fake->waitingListings() > 0; }));
    destroyAndRelease();
}

TEST_F(ChangesLifetime, WhileAProtectionOrACommitIsSuspended) {
    holdsLookups = true;
    // show() is used rather than showOneOfEach(), which would wait for a protection that cannot
    // arrive while the lookup is held.
    show(GitChangeList{{test::change("s", GitChange::Mark::added)}, true});
    destroyAndRelease();

    holdsLookups = false;
    window.model();
    showOneOfEach();
    writer->holds = true;
    window.model().setMessage("m");
    window.model().commit();
    // The location is copied out now, since it is still needed once the model that gave it is
    // gone.
    const FileLocation worktree = *window.model().worktree();
    EXPECT_TRUE(window.messages->isCommitting(worktree));
    destroyAndRelease();
    // The messages outlive the model, so the commit must finish its bookkeeping without it: a flag
    // left set would keep this worktree committing, and the used message would come back in the
    // next model.
    EXPECT_FALSE(window.messages->isCommitting(worktree));
    EXPECT_EQ(window.messages->message(worktree), "");
}

} // namespace
} // namespace corvane
