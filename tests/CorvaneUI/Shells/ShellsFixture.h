/*
 * Runs the shell model on a fake process manager whose calls a test can hold and release, so the
 * test decides when they finish. Shells get in by adoption or through the model's own open, and
 * can be read back by session. The callbacks set at construction belong to that first model, so a
 * test that replaces it has to set those it needs again.
 */
#pragma once

// The shell model over the controllable process manager and a real terminal view registry.

#include "FakeShellProcesses.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"

#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace corvane::test {

// The same id follows the @ in the test keys for shells on this computer.
inline const MachineID& otherComputer() {
    static const MachineID machine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    return machine;
}

class ShellsTest : public ::testing::Test {
protected:
    ShellsTest() {
        model = std::make_unique<SessionShells>(processes, registry);
        model->setOnEmptied([this](const SessionKey& key) { emptied.append(key.rawValue()); });
        model->setCountUsage([this](const UsageWeek::Event& event) { usage.append(event); });
    }
    // Held calls are first let go while the model still lives, then again for whatever is still
    // waiting once it has gone.
    ~ShellsTest() override {
        processes->releaseAll();
        model.reset();
        processes->releaseAll();
    }

    // A shell execution as the process manager reports it.
    Execution shellExecution(double launchedAt,
                             ExecutionHost host = ExecutionHost::tmux("/tmp/socket", "s")) {
        // A new id on each call, so two shells made with the same launch time remain distinct.
        return Execution{.id = ExecutionID(),
                         .workingDirectory = QStringLiteral("/work/app"),
                         .launchedAt = Date(launchedAt),
                         .pid = ProcessRef::local(4242),
                         .host = std::move(host),
                         .role = ExecutionRole::shell};
    }
    // Records shells beside `key` through adoption, oldest first; answers their ids in that order.
    QList<ExecutionID> recordShells(const SessionKey& key, int count, double from = 100) {
        QList<HostedSurvey::Adoption> adoptions;
        QList<ExecutionID> ids;
        for (int i = 0; i < count; ++i) {
            // With a count of 3 from 100 the times are 100, 101 and 102, so the last id is the
            // newest shell.
            adoptions.append({shellExecution(from + i), key});
            ids.append(adoptions.last().execution.id);
        }
        runTask(model->adopt(adoptions));
        return ids;
    }
    QList<ExecutionID> ids(const SessionKey& key) const {
        QList<ExecutionID> found;
        for (const auto& shell : model->shells(key))
            found.append(shell.id());
        return found;
    }

    // Declared before the registry, which takes it as an argument. The model comes later still and
    // so is destroyed before both.
    VirtualClock clock;
    TerminalViewRegistry registry{TerminalViewRegistry::Renderer::raster, QGuiApplication::clipboard(),
                                  clock};
    std::shared_ptr<FakeShellProcesses> processes = std::make_shared<FakeShellProcesses>();
    std::unique_ptr<SessionShells> model;
    QStringList emptied;
    QList<UsageWeek::Event> usage;
    const SessionKey a = sessionKey(QStringLiteral("claude:a"));
    const SessionKey b = sessionKey(QStringLiteral("claude:b"));
    const SessionKey c = sessionKey(QStringLiteral("claude:c"));
};

} // namespace corvane::test
