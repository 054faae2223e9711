#pragma once

// Header only: the other computers of a window test, as rows published through a fake service.

#include "CorvaneUI/Machines/MachinesModel.h"
#include "support/Coroutines.h"
#include "support/FakeMachineService.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane::test {

// One computer of a published list.
struct MachineRow {
    // Names the computer: its identity is made from it, and `machineOf` gives its id.
    QString id;
    // The computer's identity, for a test that already holds its id by one; else made from `id`.
    std::optional<QString> identity;
    QString name;
    QString icon = QStringLiteral("server.rack");
    MachineState state = MachineState::connected();
    std::optional<QString> home;
    QMap<ProviderID, RemoteTool> tools;
    QList<MachineCheck> checklist;
    MirrorProgress mirror{.isFirstSyncDone = true};
    bool settled = true;
    std::optional<Date> connectedAt;
};

// The id of the row named `id`.
inline MachineID machineOf(const QString& id) {
    return MachineID::fromIdentity(QStringLiteral("row:") + id);
}

// The stored record of a row.
inline Machine machineRecordOf(const MachineRow& row) {
    Machine machine(row.identity.value_or(QStringLiteral("row:") + row.id), row.name, row.name, row.icon,
                    true, {}, Date());
    return machine;
}

inline MachineStatus statusOf(const MachineRow& row) {
    MachineStatus status{.machine = machineRecordOf(row),
                         .state = row.state,
                         .checklist = row.checklist,
                         .mirror = row.mirror,
                         .hasIndexSettled = row.settled};
    if (row.home || !row.tools.isEmpty() || row.connectedAt) {
        MachineFacts facts;
        facts.home = row.home.value_or(QString());
        facts.tools = row.tools;
        if (row.connectedAt) facts.connectedAt = *row.connectedAt;
        status.facts = facts;
    }
    return status;
}

// Lets the model take what was published: the stream and the waiters it resumes answer from the event loop.
inline void settle() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

class MachinesWorld {
public:
    explicit MachinesWorld(FakeMachineService& service)
        : m_service(service) {}

    void publish(const QList<MachineRow>& rows) {
        QList<MachineStatus> list;
        for (const MachineRow& row : rows)
            list.append(statusOf(row));
        m_service.publish(list);
        settle();
    }

private:
    FakeMachineService& m_service;
};

// The machines model with what a test may ask of it besides: who follows its changes.
class ObservedMachinesModel final : public MachinesModel {
public:
    using MachinesModel::MachinesModel;

    // The connections made to its change signals.
    int listeners() const {
        return receivers(SIGNAL(statusesChanged())) + receivers(SIGNAL(badgesChanged())) +
               receivers(SIGNAL(orderedBadgesChanged())) + receivers(SIGNAL(homesChanged())) +
               receivers(SIGNAL(copyingChanged())) + receivers(SIGNAL(unsettledChanged())) +
               receivers(SIGNAL(removedChanged()));
    }
};

// A test's machines model over a fake service it already follows: what the model shows comes only from the
// rows published, so a test says what the service reports rather than what the model answers.
class ModelMachines {
public:
    ModelMachines() {
        model.start();
        settle();
    }
    ModelMachines(const ModelMachines&) = delete;
    ModelMachines& operator=(const ModelMachines&) = delete;

    // Publishes `list` as the service's whole list; the calls below change it and publish it again.
    void publish(const QList<MachineRow>& list) {
        rows = list;
        world.publish(rows);
    }
    // Publishes without letting the model take it: it does on the next turn of the event loop, with whatever
    // else was queued by then.
    void publishLater(const QList<MachineRow>& list) {
        rows = list;
        QList<MachineStatus> statuses;
        for (const MachineRow& row : rows)
            statuses.append(statusOf(row));
        service->publish(statuses);
    }
    // Replaces the row of the same id, or adds it at the end.
    void put(const MachineRow& row) {
        if (MachineRow* found = find(row.id))
            *found = row;
        else
            rows.append(row);
        world.publish(rows);
    }
    // Changes the row of that id, which must have been put.
    void edit(const QString& id, const std::function<void(MachineRow&)>& change) {
        MachineRow* found = find(id);
        if (!found) throw std::logic_error("no such machine row in a test");
        change(*found);
        world.publish(rows);
    }
    void setState(const QString& id, MachineState state) {
        edit(id, [&](MachineRow& row) { row.state = std::move(state); });
    }
    void drop(const QString& id) {
        rows.removeIf([&](const MachineRow& row) { return row.id == id; });
        world.publish(rows);
    }
    // Removes the computer as the person does, through the model, which tells its followers.
    void removeMachine(const MachineID& machine) { runTask(model.remove(machine, false)); }

    MachinesModel* operator->() { return &model; }

    QList<MachineRow> rows;
    std::shared_ptr<FakeMachineService> service = std::make_shared<FakeMachineService>();
    // No system bus: wakes are the model's own tests' business.
    ObservedMachinesModel model{service, QDBusConnection(QString())};
    MachinesWorld world{*service};

private:
    MachineRow* find(const QString& id) {
        for (MachineRow& row : rows)
            if (row.id == id) return &row;
        return nullptr;
    }
};

} // namespace corvane::test
