/*
 * Checks a cache that lives for one pass: value() runs the given function the first time a key is
 * asked for and later answers from the stored result. An entry belongs to its key and its type
 * together, a failed computation leaves no entry, and callers on several threads share one run.
 */
#include "CorvaneModel/Providers/IndexPass.h"
#include "support/TestSupport.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace corvane;

TEST(IndexPass, ComputesEachKeyOncePerPass) {
    IndexPass pass;
    int runs = 0;
    const auto listing = [&] {
        ++runs;
        return QStringList{QStringLiteral("a.jsonl")};
    };
    EXPECT_EQ(pass.value<QStringList>(QStringLiteral("claude:transcripts"), listing), QStringList{"a.jsonl"});
    EXPECT_EQ(pass.value<QStringList>(QStringLiteral("claude:transcripts"), listing), QStringList{"a.jsonl"});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pass.count(), 1);
}

TEST(IndexPass, FailureStoresNothing) {
    IndexPass pass;
    // The exception reaches the caller and the key stays free, so the next call runs its own
    // function and gets 4.
    EXPECT_THROW(
        pass.value<int>(QStringLiteral("k"), []() -> int { throw std::runtime_error("unreadable"); }),
        std::runtime_error);
    EXPECT_EQ(pass.count(), 0);
    EXPECT_EQ(pass.value<int>(QStringLiteral("k"), [] { return 4; }), 4);
    EXPECT_EQ(pass.count(), 1);
}

TEST(IndexPass, AnotherTypeUnderTheSameKeyReplacesTheValue) {
    IndexPass pass;
    EXPECT_EQ(pass.value<int>(QStringLiteral("k"), [] { return 1; }), 1);
    EXPECT_EQ(pass.value<QString>(QStringLiteral("k"), [] { return QStringLiteral("text"); }),
              QStringLiteral("text"));
    // The text took the place of the first number, so the function runs again and gives 2, not the
    // earlier 1. The count stays 1 because the key has one entry.
    EXPECT_EQ(pass.value<int>(QStringLiteral("k"), [] { return 2; }), 2);
    EXPECT_EQ(pass.count(), 1);
}

TEST(IndexPass, PassesAreIndependent) {
    IndexPass first, second;
    first.value<int>(QStringLiteral("k"), [] { return 1; });
    EXPECT_EQ(second.value<int>(QStringLiteral("k"), [] { return 2; }), 2);
    EXPECT_NE(first.id(), second.id());
    EXPECT_FALSE(first.id().isNull());
}

TEST(IndexPass, ConcurrentCallersComputeOnce) {
    IndexPass pass;
    std::atomic<int> runs = 0;
    std::vector<std::thread> threads;
    std::vector<int> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element of a vector sized beforehand, so the results
            // need no lock.
            results[i] = pass.value<int>(QStringLiteral("listing"), [&] {
                ++runs;
                // The pause keeps the first computation running while the other threads arrive;
                // without it they might simply find a finished value.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 42;
            });
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(runs.load(), 1);
    for (int r : results)
        EXPECT_EQ(r, 42);
}
