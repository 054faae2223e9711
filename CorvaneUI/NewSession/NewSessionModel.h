#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"
#include "CorvaneUI/NewSession/NewSessionJoining.h"
#include "CorvaneUI/NewSession/NewSessionSeams.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace corvane {

// The model behind one New Session sheet: the computer, folder and agent picked so far and the person's
// projects the session will join; every text and flag the sheet shows is derived from them and from the
// window's shared models, and `start()` hands the start to the window. Main thread; observable fields
// notify only when their value really changes.
//
// Folders are read from disk off the main thread, once per sheet: a project folder of this computer is
// listed once it is known to exist, and a folder's common git folder counts as unknown until it is read.
class RemoteFolderModel;
class WallClock;

class NewSessionModel : public QObject {
    Q_OBJECT

public:
    // Keyed by computer, none being this one.
    using ListsByMachine = std::map<std::optional<MachineID>, NewSessionProjectLists>;
    using ExistingFolders = QHash<QString, bool>;
    using Repositories = QHash<QString, std::optional<QString>>;

    struct MachineChoice {
        // None for this computer.
        std::optional<MachineID> machine;
        QString title;
        // A symbol name.
        QString icon;
        bool isEnabled = true;

        // The machine's identity text, empty for this computer.
        QString id() const { return machine ? machine->rawValue() : QString(); }
        bool operator==(const MachineChoice&) const = default;
    };

    // Sessions on the chosen computer do not outlive the connection.
    struct HoldNote {
        QString icon;
        QString text;
        bool operator==(const HoldNote&) const = default;
    };

    struct ProjectsField {
        struct Entry {
            UserProjectID id;
            QString name;
            bool isOn = true;
            // Why it is offered.
            QString reason;
            bool operator==(const Entry&) const = default;
        };
        QList<Entry> entries;
        bool operator==(const ProjectsField&) const = default;
    };

    // `window` must outlive the model. Without `fromProject` the window's preset project is taken.
    NewSessionModel(NewSessionWindow& window, const NewSessionPlace& place,
                    std::optional<UserProjectID> fromProject = std::nullopt, QObject* parent = nullptr);
    ~NewSessionModel() override;

    std::optional<MachineID> machine() const { return m_machine; }
    std::optional<QString> directory() const { return m_directory; }
    // Written by the views after the person picks a folder on this computer.
    void setDirectory(const std::optional<QString>& directory);
    ProviderID provider() const { return m_provider; }
    void setProvider(ProviderID provider) { m_provider = provider; }
    std::optional<NewSessionMachineFacts> facts() const { return m_facts; }
    bool listsOnly() const { return m_listsOnly; }
    ListsByMachine lists() const { return m_lists; }
    QSet<UserProjectID> unticked() const { return m_unticked; }
    std::optional<UserProjectID> fromProject() const { return m_fromProject; }

    QBindable<std::optional<MachineID>> bindableMachine() { return &m_machine; }
    QBindable<std::optional<QString>> bindableDirectory() { return &m_directory; }
    QBindable<ProviderID> bindableProvider() { return &m_provider; }
    QBindable<std::optional<NewSessionMachineFacts>> bindableFacts() { return &m_facts; }
    QBindable<bool> bindableListsOnly() { return &m_listsOnly; }
    QBindable<ListsByMachine> bindableLists() { return &m_lists; }
    QBindable<QSet<UserProjectID>> bindableUnticked() { return &m_unticked; }
    // What the disk reads found so far; derived values change when they land.
    QBindable<ExistingFolders> bindableExisting() { return &m_existing; }
    QBindable<Repositories> bindableRepositories() { return &m_repositories; }

    // One status per agent, in the agents' order.
    QHash<ProviderID, NewSessionAgentStatus> statuses() const;
    // Empty while no other computer is added.
    QList<MachineChoice> machineChoices() const;
    std::optional<MachineBadge> badge() const;
    // None for this computer.
    std::optional<QString> machineName() const;
    // Why a session cannot start on the chosen computer.
    std::optional<QString> machineNote() const;
    std::optional<HoldNote> holdNote() const;
    NewSessionProjects projects() const;
    // None while the person has no projects at all.
    std::optional<ProjectsField> projectsField() const;
    bool canStart() const;

    // Reads the chosen computer's state again; an unknown computer falls back to this one.
    void refreshMachine();
    // Chooses a computer, keeping each computer's folder while the sheet is open.
    void select(const std::optional<MachineID>& machine);
    void toggleProject(const UserProjectID& project);
    // Loads the chosen computer's folder lists once per sheet (and, here, which project folders exist).
    QCoro::Task<> loadProjects();
    // The chooser of a folder on another computer while it is open.
    RemoteFolderModel* folderSheet() const { return m_folderSheet; }
    // Opens the chooser on the chosen computer, starting at its folder; nothing for this computer, while a
    // computer note stands or without other computers.
    void chooseOnMachine();
    // Closes the chooser, taking nothing.
    void closeFolderSheet();
    // Takes a folder typed or picked on another computer and closes the chooser.
    void chose(const QString& path);
    // The clock of the chooser's pause in typing; the system's by default.
    void setFolderSheetClock(WallClock* clock) { m_folderClock = clock; }
    // Hands the start to the window; false, doing nothing, when the sheet cannot start.
    bool start();

Q_SIGNALS:
    void machineChanged();
    void directoryChanged();
    void providerChanged();
    void factsChanged();
    void listsOnlyChanged();
    void listsChanged();
    void untickedChanged();
    void existingChanged();
    void repositoriesChanged();
    // Every time the chooser opens or closes.
    void folderSheetChanged();

private:
    QStringList projectFolders(const std::optional<MachineID>& machine) const;
    std::optional<ProjectKey> folderKey() const;
    QList<NewSessionJoining::Choice> projectChoices() const;
    // Reads the chosen local folder's common git folder on a worker, once per folder.
    void readRepository();
    QCoro::Task<> readRepository(QString folder);
    QCoro::Task<> readExistence(QStringList folders);

    NewSessionWindow& m_window;
    std::optional<UserProjectID> m_fromProject;
    // The folder last shown for each computer while the sheet is open.
    std::map<std::optional<MachineID>, QString> m_chosen;
    QSet<QString> m_reading;
    // Owned; deleted later, since its sheet may be calling into it when it closes.
    RemoteFolderModel* m_folderSheet = nullptr;
    WallClock* m_folderClock = nullptr;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, std::optional<MachineID>, m_machine,
                               &NewSessionModel::machineChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, std::optional<QString>, m_directory,
                               &NewSessionModel::directoryChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(NewSessionModel, ProviderID, m_provider, ProviderID::claudeCode,
                                         &NewSessionModel::providerChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, std::optional<NewSessionMachineFacts>, m_facts,
                               &NewSessionModel::factsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, bool, m_listsOnly, &NewSessionModel::listsOnlyChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, ListsByMachine, m_lists, &NewSessionModel::listsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, QSet<UserProjectID>, m_unticked,
                               &NewSessionModel::untickedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, ExistingFolders, m_existing,
                               &NewSessionModel::existingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessionModel, Repositories, m_repositories,
                               &NewSessionModel::repositoriesChanged)
};

} // namespace corvane
