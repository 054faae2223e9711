#pragma once

// A fixture's sessions on another computer, "studio": its name, the runner's and the window's view of whether
// it answers, running entries and shells held there, and tabs restored before their server was read. Both the
// window's tests and the covers' own tests stand on it.

#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/ExitStatus.h"

#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "support/MachinesWorld.h"

#include <QList>
#include <QSet>

#include <memory>

namespace corvane::test {

template <class Base>
class RemoteSessionsOnStudio : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        known = std::make_shared<runner::KnownMachines>();
        this->world.runner->setMachines(known);
        this->machines.put({.id = "studio", .name = "studio", .state = MachineState::off()});
    }

    static const MachineID& studio() { return runner::otherMachine(); }
    static QString there(const QString& key) { return key + u'@' + studio().rawValue(); }
    static ExecutionHost tmuxThere() { return ExecutionHost::remoteTmux(studio(), "/tmp/s", "x"); }

    // Both the window's and the runner's view of the computer.
    void setConnected(bool connected) {
        if (connected) {
            known->connected.insert(studio());
            this->machines.setState("studio", MachineState::connected());
        } else {
            known->connected.remove(studio());
            this->machines.setState("studio", MachineState::off());
        }
    }
    // A running entry for a key on studio, held as `host` says.
    RunningSession putThere(const QString& key, ExecutionHost host, bool ended = false) {
        RunningSession made = runner::entry(there(key));
        made.execution.host = std::move(host);
        if (ended) made.execution.exit = ExitStatus::exited(0);
        this->world.put(made);
        return made;
    }
    void putShellsThere(const SessionKey& beside, QList<ExecutionHost> hosts) {
        QList<HostedSurvey::Adoption> adoptions;
        for (const ExecutionHost& host : hosts)
            adoptions.append({Execution{.id = ExecutionID(),
                                        .workingDirectory = QStringLiteral("/home/ann/site"),
                                        .launchedAt = Date(50),
                                        .host = host,
                                        .role = ExecutionRole::shell},
                              beside});
        runTask(this->world.runner->shells().adopt(adoptions));
    }
    // Restored tabs whose server has not been read yet.
    void await(const QList<SessionSummary>& tabs) {
        QSet<SessionKey> keys;
        for (const SessionSummary& tab : tabs) {
            this->open.add(tab);
            keys.insert(tab.key());
        }
        this->open.awaitServer(keys);
    }

    std::shared_ptr<runner::KnownMachines> known;
};

} // namespace corvane::test
