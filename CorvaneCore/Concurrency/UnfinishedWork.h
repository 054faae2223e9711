#pragma once

namespace corvane {

// Counts, for as long as it lives, work under way that will resume a coroutine later from elsewhere (a
// serial queue's thread, a timer of its own): the end of the program waits while any is counted, so that
// the coroutines it would resume end rather than being left suspended for good. Any thread.
class UnfinishedWork {
public:
    UnfinishedWork();
    ~UnfinishedWork();
    UnfinishedWork(const UnfinishedWork&) = delete;
    UnfinishedWork& operator=(const UnfinishedWork&) = delete;

    // How many are alive now.
    static int count();
};

} // namespace corvane
