#include "CorvaneCore/Concurrency/UnfinishedWork.h"

#include <atomic>

namespace corvane {

namespace {

std::atomic<int> unfinishedCount{0};

} // namespace

UnfinishedWork::UnfinishedWork() {
    unfinishedCount.fetch_add(1, std::memory_order_relaxed);
}

// Released after whatever the work posted elsewhere: a count of zero means its answers are already queued.
UnfinishedWork::~UnfinishedWork() {
    unfinishedCount.fetch_sub(1, std::memory_order_release);
}

int UnfinishedWork::count() {
    return unfinishedCount.load(std::memory_order_acquire);
}

} // namespace corvane
