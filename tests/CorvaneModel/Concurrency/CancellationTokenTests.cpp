/*
 * Checks how cancellation travels from a source, through copied tokens, to registered callbacks.
 * The tests cancel by calling cancel(), by destroying a source or by assigning over it, then read
 * the token state and the locals the callbacks wrote to. A registration has to stay held for its
 * callback to run, so several tests hinge on where it is stored and when it is dropped. Linked
 * sources take their parent's token and are cancelled along with it.
 */
#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace corvane;

TEST(CancellationToken, OwnerGoingCancelsEveryCopyAndRunsCallbacksOnceInOrder) {
    std::vector<int> calls;
    CancellationToken copy;
    // Declared outside the inner scope so that both registrations are still held when the source
    // is destroyed; dropped earlier, they would not run.
    std::optional<CancellationRegistration> first, second;
    {
        CancellationSource source;
        const CancellationToken token = source.token();
        copy = token;
        first = token.onCancel([&] { calls.push_back(1); });
        second = copy.onCancel([&] { calls.push_back(2); });
        EXPECT_FALSE(copy.isCancelled());
        EXPECT_EQ(copy, token);
    }
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // Registering on a cancelled token runs at once; nothing runs twice.
    auto late = copy.onCancel([&] { calls.push_back(3); });
    first.reset();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(CancellationToken, CancelIsIdempotentAndDroppedRegistrationsNeverRun) {
    CancellationSource source;
    int ran = 0, dropped = 0;
    auto kept = source.token().onCancel([&] { ++ran; });
    (void)source.token().onCancel([&] { ++dropped; }); // registration dropped at once
    {
        auto scoped = source.token().onCancel([&] { ++dropped; });
    }
    CancellationRegistration reset = source.token().onCancel([&] { ++dropped; });
    reset.reset();
    source.cancel();
    source.cancel();
    EXPECT_TRUE(source.isCancelled());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dropped, 0);
}

TEST(CancellationToken, CallbacksMayUnregisterOthersOrDestroyTheSource) {
    auto source = std::make_unique<CancellationSource>();
    std::vector<int> calls;
    std::optional<CancellationRegistration> second;
    auto first = source->token().onCancel([&] {
        calls.push_back(1);
        second.reset(); // its owner went before it ran
        // Destroys the source while its own cancel() is still calling this lambda, so the
        // callbacks yet to run must not depend on the source object.
        source.reset(); // and the owner of the source too
    });
    second = source->token().onCancel([&] { calls.push_back(2); });
    auto third = source->token().onCancel([&] { calls.push_back(3); });
    const CancellationToken token = source->token();
    source->cancel();
    // The first callback drops the second before its turn, so 2 is absent; the third still runs
    // although the source is already gone.
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationToken, DefaultTokenIsNeverCancelled) {
    CancellationToken none;
    bool ran = false;
    auto registration = none.onCancel([&] { ran = true; });
    EXPECT_FALSE(none.isCancelled());
    EXPECT_FALSE(ran);

    // A moved-from source hands out such tokens and cancels nothing when it goes.
    CancellationSource source;
    const CancellationToken token = source.token();
    CancellationSource moved = std::move(source);
    EXPECT_FALSE(source.token().isCancelled());
    // This token was taken before the move and now follows `moved`, which is why it is cancelled
    // only after moved.cancel().
    EXPECT_FALSE(token.isCancelled());
    moved.cancel();
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationToken, LinkedSourceFollowsItsParentOnly) {
    CancellationSource parent;
    CancellationSource child(parent.token());
    CancellationSource sibling(parent.token());
    // Cancellation passes from parent to child, not upwards or across to another child.
    sibling.cancel();
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());

    // Linking to a token that is already cancelled yields a source that is cancelled from the
    // start.
    CancellationSource late(parent.token());
    EXPECT_TRUE(late.isCancelled());

    // A child that went first leaves nothing behind in its parent.
    CancellationSource other;
    { CancellationSource gone(other.token()); }
    other.cancel();
    EXPECT_TRUE(other.isCancelled());
}

TEST(CancellationToken, ReplacingASourceCancelsTheOldOne) {
    CancellationSource source;
    const CancellationToken old = source.token();
    // The assignment lets go of the old state, which cancels its tokens, while the source carries
    // on with the fresh state.
    source = CancellationSource();
    EXPECT_TRUE(old.isCancelled());
    EXPECT_FALSE(source.isCancelled());
}
