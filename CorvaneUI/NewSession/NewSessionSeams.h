#pragma once

#include "CorvaneCore/Machines/RemoteFolderAnswer.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

class UserProjects;

// Where a new session starts: a computer (none: this one) and a folder.
struct NewSessionPlace {
    std::optional<MachineID> machine;
    std::optional<QString> directory;

    bool operator==(const NewSessionPlace&) const = default;
};

// The folder lists of the new-session sheet on one computer.
struct NewSessionProjectLists {
    // Folders of the most recent sessions there, each once, none missing.
    QList<ProjectRef> recents;
    // The project folders the index marks missing on another computer; empty for this one.
    QSet<ProjectKey> missing;

    bool operator==(const NewSessionProjectLists&) const = default;
};

// What a connected computer reported that the sheet uses.
struct NewSessionMachineFacts {
    // The agents whose program was found there.
    QSet<ProviderID> agents;

    bool operator==(const NewSessionMachineFacts&) const = default;
};

// The state the machines model keeps for one computer.
struct NewSessionMachineStatus {
    // None while nothing is known.
    std::optional<NewSessionMachineFacts> facts;
    // Its runtime folder cannot be used by terminals, so sessions there can be listed but not started.
    bool runtimeFolderUnsafe = false;
};

// What the new-session model asks of the person's other computers. Main thread.
class NewSessionMachines {
public:
    virtual ~NewSessionMachines() = default;

    // The badges of every added computer, in the machines list's order.
    virtual QList<MachineBadge> orderedBadges() const = 0;
    virtual std::optional<MachineBadge> badge(const MachineID& machine) const = 0;
    virtual bool shows(const MachineID& machine) const = 0;
    virtual bool isConnected(const MachineID& machine) const = 0;
    virtual std::optional<NewSessionMachineStatus> status(const MachineID& machine) const = 0;
    virtual std::optional<QString> home(const MachineID& machine) const = 0;

    // The computer's entry in the computer menu: its name, with its state unless connected.
    virtual QString choiceTitle(const MachineBadge& badge) const = 0;
    // Why a session cannot start there now, from its state (none known without a badge).
    virtual QString cantStartThere(const QString& name, const MachineID& machine) const = 0;
    // That sessions there end with the connection, from its tmux; none when its tmux holds them.
    virtual std::optional<QString> notKeptRunning(const QString& name, const MachineID& machine) const = 0;

    // Whether a typed folder exists there (the "~" forms from its home); never fails.
    virtual QCoro::Task<RemoteFolderAnswer> folder(QString path, MachineID machine) const {
        Q_UNUSED(path);
        Q_UNUSED(machine);
        co_return RemoteFolderAnswer::unknown({});
    }
    // Makes a folder there and every folder missing above it; throws `ProjectFileError`.
    virtual QCoro::Task<> makeFolder(QString path, MachineID machine) const {
        Q_UNUSED(path);
        throw ProjectFileError::machineNotConnected(std::move(machine));
        co_return;
    }

protected:
    NewSessionMachines() = default;
    NewSessionMachines(const NewSessionMachines&) = default;
    NewSessionMachines& operator=(const NewSessionMachines&) = default;
};

// What the new-session model asks of its window. Main thread.
class NewSessionWindow {
public:
    virtual ~NewSessionWindow() = default;

    // The person's project the window preset for the sheet.
    virtual std::optional<UserProjectID> newSessionProject() const = 0;
    virtual const UserProjects& userProjects() const = 0;
    // What the runner publishes of the agents now; none without a runner.
    virtual std::optional<AgentAvailability> agentAvailability() const = 0;
    // None without a machines model.
    virtual const NewSessionMachines* machines() const = 0;
    // The name of the computer's badge; "another computer" without one.
    virtual QString machineName(const MachineID& machine) const = 0;
    // The project record of a listed session whose folder has the folder's key.
    virtual std::optional<ProjectRef> knownProject(const QString& folder,
                                                   const std::optional<MachineID>& machine) const = 0;
    // Never fails: empty lists when the store cannot be read.
    virtual QCoro::Task<NewSessionProjectLists> newSessionProjects(std::optional<MachineID> machine) = 0;
    // Closes the sheet and launches in a task of its own.
    virtual void startSession(const QString& folder, const ProviderInstance& instance,
                              const QList<UserProjectID>& projects, const QList<UserProjectID>& keptOut) = 0;
    virtual void noteLastFolder(const ProjectKey& folder, const UserProjectID& project) = 0;
    // The agent last started, which the sheet offers first; none before the first start.
    virtual std::optional<ProviderID> lastStartedAgent() const { return std::nullopt; }

protected:
    NewSessionWindow() = default;
    NewSessionWindow(const NewSessionWindow&) = default;
    NewSessionWindow& operator=(const NewSessionWindow&) = default;
};

} // namespace corvane
