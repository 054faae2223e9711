#pragma once

// The process manager as the program has it, whose other computer is a private sshd on loopback: the hosting
// there is its part.

#include "CorvaneCore/Processes/ProcessManager.h"

#include "LaunchTestHelpers.h"
#include "RemoteHostingTestSupport.h"

namespace corvane::test::remote {

class ManagedRemoteHosting : public RemoteHostingBase {
protected:
    void makeParts() override {
        manager = std::make_unique<ProcessManager>(clock, launching::loginEnvironment(captured), configuration,
                                                   std::nullopt, ProcessManager::defaultStallLimit,
                                                   ProcessManager::OutputLimits{}, 1);
        registry = &manager->registry();
        hosting = &manager->remote();
    }
    void dropParts() override {
        hosting = nullptr;
        registry = nullptr;
        manager.reset();
    }

    // Runs `task` while the virtual clock moves 100 ms for every 20 ms of real time, so that its timed
    // waits pass quickly.
    template <class T>
    T runWithClock(QCoro::Task<T> task) {
        bool done = false;
        auto marking = [](QCoro::Task<T> task, bool& done) -> QCoro::Task<T> {
            struct Mark {
                bool& done;
                ~Mark() { done = true; }
            } mark{done};
            co_return co_await std::move(task);
        }(std::move(task), done);
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, &done] {
            if (!done) clock->advance(std::chrono::milliseconds(100));
        });
        timer->start(20);
        return runTask(std::move(marking));
    }

    std::unique_ptr<ProcessManager> manager;
};

} // namespace corvane::test::remote
