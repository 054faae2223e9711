#pragma once

// Header only: the other computers of a window test, as rows published through a fake service.

#include "support/FakeMachineService.h"

#include <QCoreApplication>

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

} // namespace corvane::test
