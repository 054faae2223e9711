#pragma once

// One private sshd with a master for a whole suite: starting them is most of a case's cost.

#include "CorvaneCore/Machines/SSHTransport.h"
#include "support/LocalSshd.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::test {

class SharedSshdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sshd = new LocalSshd({.maxSessions = 10});
        if (sshd->isRunning()) master = sshd->startMaster();
    }
    static void TearDownTestSuite() {
        EXPECT_TRUE(sshd->stop());
        delete sshd;
        sshd = nullptr;
        master.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(sshd->isRunning()) << sshd->failure().toStdString();
        ASSERT_TRUE(master.has_value()) << sshd->lastError().toStdString();
    }
    // The suite's sshd reached through its master.
    static SSHTransport transport() {
        return SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}};
    }

    static inline LocalSshd* sshd = nullptr;
    static inline std::optional<pid_t> master;
};

} // namespace corvane::test
