#pragma once

// Header only: the other computers of a window test, as rows published through a fake service.

#include "CorvaneUI/Machines/MachinesModel.h"
#include "support/FakeMachineService.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <memory>
#include <optional>

namespace corvane::test {

// One computer of a published list.
struct MachineRow {
    // Names the computer: its identity is made from it, and `machineOf` gives its id.
    QString id;
    QString name;
    QString icon = QStringLiteral("server.rack");
    MachineState state = MachineState::connected();
    std::optional<QString> home;
    QMap<ProviderID, RemoteTool> tools;
    QList<MachineCheck> checklist;
    MirrorProgress mirror{.isFirstSyncDone = true};
    bool settled = true;
};

// The id of the row named `id`.
inline MachineID machineOf(const QString& id) {
    return MachineID::fromIdentity(QStringLiteral("row:") + id);
}

// The stored record of a row.
inline Machine machineRecordOf(const MachineRow& row) {
    Machine machine(QStringLiteral("row:") + row.id, row.name, row.name, row.icon, true, {}, Date());
    return machine;
}

inline MachineStatus statusOf(const MachineRow& row) {
    MachineStatus status{.machine = machineRecordOf(row),
                         .state = row.state,
                         .checklist = row.checklist,
                         .mirror = row.mirror,
                         .hasIndexSettled = row.settled};
    if (row.home || !row.tools.isEmpty()) {
        MachineFacts facts;
        facts.home = row.home.value_or(QString());
        facts.tools = row.tools;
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

    void publish(const QList<MachineRow>& rows) { world.publish(rows); }
    MachinesModel* operator->() { return &model; }

    std::shared_ptr<FakeMachineService> service = std::make_shared<FakeMachineService>();
    // No system bus: wakes are the model's own tests' business.
    MachinesModel model{service, QDBusConnection(QString())};
    MachinesWorld world{*service};
};

} // namespace corvane::test
