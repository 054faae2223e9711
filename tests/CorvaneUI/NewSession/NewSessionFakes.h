/*
 * Plays the window and the other computers for the new-session model, answering from plain fields
 * that a test fills in and recording what it is asked to look up, make or start. FakeSheetWindow
 * owns one FakeSheetMachines and hands it out while hasMachines is set. Questions about a single
 * computer mostly go through find over one list, so a change to a Computer shows in the next
 * answer. With hold set, the project lists wait for release, which lets a test look at the model
 * while an answer is pending. The UserProjects passed in is only borrowed and has to outlive the
 * window.
 */
#pragma once

// The window and other computers as the new-session model sees them, set by a test.

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"
#include "CorvaneUI/NewSession/NewSessionSeams.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

namespace corvane::test::newsession {

// Inline, so that several test sources including this header share one object.
inline const MachineID studio = MachineID::fromIdentity("me@studio");
inline const MachineID attic = MachineID::fromIdentity("me@attic");

// The other computers as a test sets them.
class FakeSheetMachines final : public NewSessionMachines {
public:
    // The fields are independent, so a test can have a computer that is shown but not connected,
    // or connected with no status yet.
    struct Computer {
        MachineBadge badge;
        bool connected = false;
        bool shown = true;
        std::optional<NewSessionMachineStatus> status;
        bool tmuxHolds = true;
    };

    QList<MachineBadge> orderedBadges() const override {
        QList<MachineBadge> badges;
        for (const Computer& computer : computers)
            badges.append(computer.badge);
        return badges;
    }
    std::optional<MachineBadge> badge(const MachineID& machine) const override {
        const Computer* found = find(machine);
        return found ? std::optional(found->badge) : std::nullopt;
    }
    // A computer that was never added counts as not shown; isConnected treats it the same way.
    bool shows(const MachineID& machine) const override { return find(machine) && find(machine)->shown; }
    bool isConnected(const MachineID& machine) const override {
        return find(machine) && find(machine)->connected;
    }
    // Empty in two cases: the computer is unknown, or it was given no status.
    std::optional<NewSessionMachineStatus> status(const MachineID& machine) const override {
        return find(machine) ? find(machine)->status : std::nullopt;
    }
    std::optional<QString> home(const MachineID&) const override { return QStringLiteral("/home/me"); }
    QString choiceTitle(const MachineBadge& badge) const override {
        return isConnected(badge.machine) ? badge.name : badge.name + QStringLiteral(" · not connected");
    }
    QString cantStartThere(const QString& name, const MachineID&) const override {
        return name + QStringLiteral(" is not connected, so a session can't start there now.");
    }
    std::optional<QString> notKeptRunning(const QString& name, const MachineID& machine) const override {
        if (find(machine)->tmuxHolds) return std::nullopt;
        return QStringLiteral("Not kept running: this session ends when the connection to ") + name +
               QStringLiteral(" does. Install tmux there to keep sessions running.");
    }

    // Answers from `folders` by typed path (missing when not there); each question is recorded.
    QCoro::Task<RemoteFolderAnswer> folder(QString path, MachineID) const override {
        // Noted before the answer, so questions about missing folders are in the list too. The
        // computer is not part of the lookup: a path gets the same answer on all of them.
        lookedUp.append(path);
        co_return folders.value(path, RemoteFolderAnswer::missing());
    }
    // Makes the folder known under its absolute path, or throws the error set for it.
    QCoro::Task<> makeFolder(QString path, MachineID) const override {
        // Noted before the failure check, so a failed attempt is recorded as well.
        made.append(path);
        // Thrown inside a coroutine, so the error is kept in the task and comes out where the
        // caller awaits it. The folder is not added to the known ones in that case.
        if (const auto failure = makeFailures.constFind(path); failure != makeFailures.cend()) throw *failure;
        // A later folder() call for this path now answers that it exists, just as after really
        // making it.
        folders.insert(path, RemoteFolderAnswer::exists(path));
        co_return;
    }

    // Passing nullopt for the facts still sets a status, one without facts; that differs from a
    // Computer whose status is empty.
    void add(const MachineID& machine, const QString& name, bool connected,
             std::optional<NewSessionMachineFacts> facts = NewSessionMachineFacts{{ProviderID::claudeCode}}) {
        computers.append(
            Computer{.badge = MachineBadge{.machine = machine, .name = name, .icon = "desktopcomputer"},
                     .connected = connected,
                     .status = NewSessionMachineStatus{.facts = std::move(facts)}});
    }
    // The pointer leads into the list, so adding another computer may leave it dangling. Use it at
    // once or find it again.
    Computer* find(const MachineID& machine) {
        for (Computer& computer : computers)
            if (computer.badge.machine == machine) return &computer;
        return nullptr;
    }
    // Shares the search with the version above. The cast is only for that call, which changes
    // nothing, and the result is const again.
    const Computer* find(const MachineID& machine) const {
        return const_cast<FakeSheetMachines*>(this)->find(machine);
    }

    QList<Computer> computers;
    // Mutable because makeFolder, const in the interface, adds to it; the two records below are
    // written by const methods too.
    mutable QHash<QString, RemoteFolderAnswer> folders;
    QHash<QString, ProjectFileError> makeFailures;
    mutable QStringList lookedUp;
    mutable QStringList made;
};

// Holds the arguments of one startSession call as given, so a test can compare each of them.
struct Started {
    QString folder;
    ProviderInstance instance;
    QList<UserProjectID> projects;
    QList<UserProjectID> keptOut;
};

class FakeSheetWindow : public NewSessionWindow {
public:
    explicit FakeSheetWindow(UserProjects& projects)
        : m_projects(projects) {}

    std::optional<UserProjectID> newSessionProject() const override { return presetProject; }
    const UserProjects& userProjects() const override { return m_projects; }
    // Hands out a copy, so a later change to agents reaches the model only when it asks again. No
    // runner gives an empty answer, which is not the same as a runner with no entries.
    std::optional<AgentAvailability> agentAvailability() const override {
        return hasRunner ? std::optional(agents) : std::nullopt;
    }
    const NewSessionMachines* machines() const override { return hasMachines ? &fakeMachines : nullptr; }
    // Reads the computers directly, so names still resolve when hasMachines is false.
    QString machineName(const MachineID& machine) const override {
        const auto badge = fakeMachines.badge(machine);
        return badge ? badge->name : QStringLiteral("another computer");
    }
    std::optional<ProjectRef> knownProject(const QString& folder,
                                           const std::optional<MachineID>& machine) const override {
        return known.value(ProjectKey(machine, folder).rawValue());
    }
    QCoro::Task<NewSessionProjectLists> newSessionProjects(std::optional<MachineID> machine) override {
        // Noted before any waiting, so a test can see that the question was asked while the answer
        // is still held.
        asked.append(machine ? machine->rawValue() : QStringLiteral("here"));
        if (hold) {
            // One promise serves every held call, and finishing it lets them all go on. A test
            // that sets hold has to finish it, or the awaiting task never completes.
            QFuture<void> released = release.future();
            co_await released;
        }
        // Looked up after the wait, so lists that a test sets while the call is held are the ones
        // answered. This computer's lists are under QString(), although asked notes it as "here".
        co_return NewSessionProjectLists(lists.value(machine ? machine->rawValue() : QString()));
    }
    void startSession(const QString& folder, const ProviderInstance& instance,
                      const QList<UserProjectID>& projects, const QList<UserProjectID>& keptOut) override {
        started.append(Started{folder, instance, projects, keptOut});
    }
    void noteLastFolder(const ProjectKey& folder, const UserProjectID& project) override {
        // One line per note: the folder's raw key, a space, then the project's id.
        notedFolders.append(folder.rawValue() + " " + project.rawValue);
    }
    std::optional<ProviderID> lastStartedAgent() const override { return lastStarted; }

    std::optional<UserProjectID> presetProject;
    std::optional<ProviderID> lastStarted;
    bool hasRunner = true;
    AgentAvailability agents;
    bool hasMachines = true;
    FakeSheetMachines fakeMachines;
    QHash<QString, ProjectRef> known;
    QHash<QString, NewSessionProjectLists> lists;
    bool hold = false;
    QPromise<void> release;
    QStringList asked;
    QList<Started> started;
    QStringList notedFolders;

private:
    UserProjects& m_projects;
};

// Leaving out the computer makes a rule for a folder on this one.
inline ProjectFolderRule folderRule(const QString& folder, std::optional<MachineID> machine = std::nullopt,
                             std::optional<QString> commonGitDirectory = std::nullopt) {
    return ProjectFolderRule{.folder = ProjectKey(std::move(machine), folder),
                             .commonGitDirectory = std::move(commonGitDirectory),
                             .includedAt = ProjectFolderRule::includesExisting};
}


} // namespace corvane::test::newsession
