#pragma once

// One private sshd for a whole suite, with a master or without: starting them is most of a case's cost.

#include "CorvaneCore/Machines/SSHTransport.h"
#include "support/LocalSshd.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::test {

// One private sshd for a whole suite, without a master: the suite's cases start and end their own.
class SuiteSshdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sshd = new LocalSshd({.maxSessions = 10}); }
    static void TearDownTestSuite() {
        EXPECT_TRUE(sshd->stop());
        delete sshd;
        sshd = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sshd->isRunning()) << sshd->failure().toStdString(); }

    static inline LocalSshd* sshd = nullptr;
};

// The suite's sshd with a master on its control folder.
class SharedSshdTest : public SuiteSshdTest {
protected:
    static void SetUpTestSuite() {
        SuiteSshdTest::SetUpTestSuite();
        if (sshd->isRunning()) master = sshd->startMaster();
    }
    static void TearDownTestSuite() {
        SuiteSshdTest::TearDownTestSuite();
        master.reset();
    }
    void SetUp() override {
        SuiteSshdTest::SetUp();
        ASSERT_TRUE(master.has_value()) << sshd->lastError().toStdString();
    }
    // The suite's sshd reached through its master.
    static SSHTransport transport() {
        return SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}};
    }

    static inline std::optional<pid_t> master;
};

} // namespace corvane::test
