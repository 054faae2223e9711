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

    std::unique_ptr<ProcessManager> manager;
};

} // namespace corvane::test::remote
