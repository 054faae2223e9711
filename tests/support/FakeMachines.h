#pragma once

// Header only: used by the tests of the window's models, which link the user-interface library.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QHash>
#include <QSet>

namespace corvane::test {

// The computer of a status a test sets: the window looks statuses up by id, never through this field.
inline Machine standInMachine() {
    return Machine(QStringLiteral("linux:0123456789abcdef0123456789abcdef:uid:1000"),
                   QStringLiteral("studio"), QStringLiteral("studio"), QStringLiteral("desktopcomputer"),
                   false, {}, Date());
}

// Computers a test names: each shown or not, connected or not, with a name and a state; `starts` counts
// `start()`.
class FakeMachines final : public MachinesModel {
public:
    bool isConnected(const MachineID& machine) const override { return connected.contains(machine); }
    std::optional<QString> name(const MachineID& machine) const override {
        const auto found = names.constFind(machine);
        if (found == names.cend()) return std::nullopt;
        return *found;
    }
    std::optional<MachineState> state(const MachineID& machine) const override {
        const auto found = states.constFind(machine);
        if (found == states.cend()) return std::nullopt;
        return *found;
    }
    bool shows(const std::optional<MachineID>& machine) const override {
        return !machine || shown.contains(*machine);
    }
    void start() override { ++starts; }
    QList<MachineBadge> orderedBadges() const override { return badges; }
    std::optional<QString> home(const MachineID& machine) const override {
        const auto found = homes.constFind(machine);
        if (found == homes.cend()) return std::nullopt;
        return *found;
    }
    void addRemovalHandler(const QUuid& token, std::function<void(const MachineID&)> handler) override {
        removalHandlers.insert(token, std::move(handler));
    }
    void removeRemovalHandler(const QUuid& token) override { removalHandlers.remove(token); }
    // What a successful removal does: every registered handler hears of it.
    void removed(const MachineID& machine) const {
        for (const auto& handler : removalHandlers)
            handler(machine);
    }
    // Looks every 5 ms of real time; `waiting` counts the waits under way.
    QCoro::Task<> waitUntilConnected(MachineID machine, CancellationToken cancelled) override {
        ++waiting;
        while (!connected.contains(machine)) {
            auto pause = SystemWallClock::shared().sleep(std::chrono::milliseconds(5), cancelled);
            const bool slept = co_await std::move(pause);
            if (!slept) {
                --waiting;
                throw CancellationError();
            }
        }
        --waiting;
    }

    std::optional<MachineStatus> status(const MachineID& machine) const override {
        const auto found = statuses.constFind(machine);
        if (found == statuses.cend()) return std::nullopt;
        return *found;
    }
    QCoro::Task<> connect(MachineID machine) override {
        connects.append(machine);
        co_return;
    }
    QList<MachineCopying> copying() const override { return copies; }
    QSet<MachineID> unsettled() const override { return unsettledOnes; }
    void addChangeHandler(const QUuid& token, std::function<void()> handler) override {
        changeHandlers.insert(token, std::move(handler));
    }
    void removeChangeHandler(const QUuid& token) override { changeHandlers.remove(token); }
    // What the real model does after a change of the fields a test set: every registered handler hears of it.
    void changed() const {
        // A handler may add or remove handlers.
        const auto handlers = changeHandlers;
        for (const auto& handler : handlers)
            handler();
    }

    QSet<MachineID> shown;
    QSet<MachineID> connected;
    QHash<MachineID, QString> names;
    QHash<MachineID, MachineState> states;
    int starts = 0;
    QList<MachineBadge> badges;
    QHash<MachineID, QString> homes;
    QHash<QUuid, std::function<void(const MachineID&)>> removalHandlers;
    int waiting = 0;
    QHash<MachineID, MachineStatus> statuses;
    QList<MachineID> connects;
    QList<MachineCopying> copies;
    QSet<MachineID> unsettledOnes;
    QHash<QUuid, std::function<void()>> changeHandlers;
};

} // namespace corvane::test
