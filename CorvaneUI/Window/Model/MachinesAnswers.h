#pragma once

#include "CorvaneUI/NewSession/NewSessionSeams.h"
#include "CorvaneUI/Runner/RunnerSeams.h"

#include <QPointer>

namespace corvane {

class MachinesModel;

// The runner's questions about other computers, answered from the machines model.
class RunnerMachines final : public MachinesKnowing {
public:
    explicit RunnerMachines(MachinesModel& machines);

    bool isConnected(const MachineID& machine) const override;
    std::optional<QString> name(const MachineID& machine) const override;
    QString notConnectedClause(const QString& name, const MachineID& machine) const override;

private:
    QPointer<MachinesModel> m_machines;
};

// The new-session sheet's questions about other computers, answered from the machines model and, for folders,
// from the machine service behind it.
class SheetMachines final : public NewSessionMachines {
public:
    explicit SheetMachines(MachinesModel& machines);

    QList<MachineBadge> orderedBadges() const override;
    std::optional<MachineBadge> badge(const MachineID& machine) const override;
    bool shows(const MachineID& machine) const override;
    bool isConnected(const MachineID& machine) const override;
    std::optional<NewSessionMachineStatus> status(const MachineID& machine) const override;
    std::optional<QString> home(const MachineID& machine) const override;
    QString choiceTitle(const MachineBadge& badge) const override;
    QString cantStartThere(const QString& name, const MachineID& machine) const override;
    std::optional<QString> notKeptRunning(const QString& name, const MachineID& machine) const override;
    QCoro::Task<RemoteFolderAnswer> folder(QString path, MachineID machine) const override;
    QCoro::Task<> makeFolder(QString path, MachineID machine) const override;

private:
    QPointer<MachinesModel> m_machines;
};

} // namespace corvane
