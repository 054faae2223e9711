/*
 * Holds the picks of one New Session sheet in bindable fields and works out the rest from them on
 * demand. Picks enter through `select`, `setDirectory`, `setProvider` and `toggleProject`; a new
 * folder also starts a read of its common git folder. Lists and disk answers land later in fields
 * filed by computer or folder, so a late answer cannot replace another's. `start` derives the same
 * project choices that `projectsField` shows and splits them by the person's ticks before handing
 * them to the window.
 */
#include "CorvaneUI/NewSession/NewSessionModel.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneUI/AppServices/UserProjects.h"

#include <QFileInfo>

namespace corvane {

// The order matters: `refreshMachine` needs the computer and folder in place and may replace both.
// When the window does not show `place.machine`, `m_chosen` is still empty, so the sheet opens on
// this computer with no folder.
NewSessionModel::NewSessionModel(NewSessionWindow& window, const NewSessionPlace& place,
                                 std::optional<UserProjectID> fromProject, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_fromProject(fromProject ? std::move(fromProject) : window.newSessionProject()) {
    m_machine = place.machine;
    m_directory = place.directory;
    refreshMachine();
    // The agent last started, while it can start; else the first that can.
    const QHash<ProviderID, NewSessionAgentStatus> found = statuses();
    // An agent without an entry in `found` is judged as one still being checked.
    const auto ready = [&](ProviderID provider) {
        return found.value(provider, NewSessionAgentStatus::checking()).isReady();
    };
    if (const std::optional<ProviderID> last = window.lastStartedAgent(); last && ready(*last)) {
        m_provider = *last;
    } else {
        // The first ready agent in this order wins; when none is ready, `m_provider` keeps its
        // declared default.
        for (const ProviderID provider : allProviderIDs) {
            if (ready(provider)) {
                m_provider = provider;
                break;
            }
        }
    }
    // The folder was assigned to the field directly, not through `setDirectory`, so its read has
    // to be started here.
    readRepository();
}

NewSessionModel::~NewSessionModel() = default;

void NewSessionModel::setDirectory(const std::optional<QString>& directory) {
    m_directory = directory;
    readRepository();
}

// Copies the computer's facts into the fields, or moves the sheet to this computer when the
// machines model is absent or does not show the chosen one. A shown computer without a status gets
// no facts and `m_listsOnly` false.
void NewSessionModel::refreshMachine() {
    const std::optional<MachineID> machine = m_machine.value();
    if (!machine) {
        m_facts = std::nullopt;
        m_listsOnly = false;
        return;
    }
    const NewSessionMachines* machines = m_window.machines();
    if (machines && machines->shows(*machine)) {
        const std::optional<NewSessionMachineStatus> status = machines->status(*machine);
        m_facts = status ? status->facts : std::nullopt;
        m_listsOnly = status && status->runtimeFolderUnsafe;
        return;
    }
    // A computer that went (or was never known) leaves the sheet on this one.
    m_chosen.erase(machine);
    // Cleared before `setDirectory`, whose `readRepository` skips folders while another computer
    // is chosen.
    m_machine = std::nullopt;
    const auto here = m_chosen.find(std::nullopt);
    setDirectory(here == m_chosen.end() ? std::nullopt : std::optional<QString>(here->second));
    // Recurses once at most: the computer is now none, so the second pass takes the first branch
    // and clears the facts.
    refreshMachine();
}

void NewSessionModel::select(const std::optional<MachineID>& machine) {
    if (machine == m_machine.value()) return;
    // Saved under the old computer, so this must come before `m_machine` changes. With /a chosen
    // here, selecting another computer files /a under none; coming back finds it again. An empty
    // pick erases the entry, or an older folder would return.
    if (const std::optional<QString> directory = m_directory.value())
        m_chosen[m_machine.value()] = *directory;
    else
        m_chosen.erase(m_machine.value());
    m_machine = machine;
    const auto remembered = m_chosen.find(machine);
    setDirectory(remembered == m_chosen.end() ? std::nullopt : std::optional<QString>(remembered->second));
    // Comes last because it may undo the selection: for a computer that is not shown it returns to
    // this one and restores the folder saved above.
    refreshMachine();
}

void NewSessionModel::toggleProject(const UserProjectID& project) {
    QSet<UserProjectID> unticked = m_unticked.value();
    // `remove` returns true when the project was in the set, so a second toggle ticks it again.
    if (!unticked.remove(project)) unticked.insert(project);
    m_unticked = unticked;
}

QCoro::Task<> NewSessionModel::loadProjects() {
    const std::optional<MachineID> machine = m_machine.value();
    // Empty lists count as loaded too, so a computer without recent sessions is not asked again.
    if (m_lists.value().contains(machine)) co_return;
    // This computer's project folders are tested on disk while the window reads the lists.
    std::optional<QCoro::Task<>> testing;
    if (!machine) {
        QStringList unknown;
        for (const QString& folder : projectFolders(std::nullopt))
            if (!m_existing.value().contains(pathKey(folder))) unknown.append(folder);
        // The task starts running as soon as it is made, so the disk test and the window's read
        // overlap.
        if (!unknown.isEmpty()) testing.emplace(readExistence(std::move(unknown)));
    }
    auto asking = m_window.newSessionProjects(machine);
    // `m_lists` is copied after this wait, not before, so that lists filed for another computer
    // meanwhile are kept.
    const NewSessionProjectLists lists = co_await m_lifetime(std::move(asking));
    // Filed under the computer asked, also when the person has chosen another meanwhile.
    ListsByMachine all = m_lists.value();
    all[machine] = lists;
    m_lists = all;
    // Awaited after the lists are filed, so a slow disk does not hold back the recent folders.
    if (testing) co_await std::move(*testing);
}

QCoro::Task<> NewSessionModel::readExistence(QStringList folders) {
    // The worker gets its own copy of the paths and touches no field of the model.
    auto testing = runOnWorker([folders] {
        ExistingFolders found;
        for (const QString& folder : folders)
            found.insert(pathKey(folder), QFileInfo::exists(folder));
        return found;
    });
    const ExistingFolders found = co_await m_lifetime(std::move(testing));
    ExistingFolders existing = m_existing.value();
    // Merged into what earlier reads found. A false result is kept as well, so `loadProjects` does
    // not test a missing folder again.
    existing.insert(found);
    m_existing = existing;
}

void NewSessionModel::readRepository() {
    const std::optional<QString> directory = m_directory.value();
    if (m_machine.value() || !directory) return;
    const QString folder = ProjectKey::canonical(*directory);
    // Finished reads are in `m_repositories` and running ones in `m_reading`. Both use the
    // canonical path, so spellings that share one are read once.
    if (m_repositories.value().contains(folder) || m_reading.contains(folder)) return;
    m_reading.insert(folder);
    // The returned task is dropped; the coroutine runs on and files its own answer.
    readRepository(folder);
}

QCoro::Task<> NewSessionModel::readRepository(QString folder) {
    auto reading = runOnWorker([folder] { return NewSessionJoining::readCommonGitDirectory(folder); });
    const std::optional<QString> common = co_await m_lifetime(std::move(reading));
    m_reading.remove(folder);
    Repositories repositories = m_repositories.value();
    // An answer of none is filed too, which keeps the folder from being read again.
    repositories.insert(folder, common);
    m_repositories = repositories;
}

void NewSessionModel::chose(const QString& path) {
    setDirectory(path);
    closeFolderSheet();
}

QStringList NewSessionModel::projectFolders(const std::optional<MachineID>& machine) const {
    QList<UserProject> active = m_window.userProjects().active();
    if (m_fromProject) {
        const auto opened = std::find_if(active.begin(), active.end(), [&](const UserProject& project) {
            return project.id == *m_fromProject;
        });
        // Moves the project the sheet was opened from to the front and keeps the order of the
        // others: A, B, C opened from C becomes C, A, B. A project that is no longer active
        // changes nothing. `active` is a local copy, so the window's order stays as it is.
        if (opened != active.end()) std::rotate(active.begin(), opened, opened + 1);
    }
    QStringList folders;
    for (const UserProject& project : active)
        for (const ProjectFolderRule& rule : project.folders)
            if (rule.folder.machine() == machine) folders.append(rule.folder.path());
    return folders;
}

NewSessionProjects NewSessionModel::projects() const {
    const std::optional<MachineID> machine = m_machine.value();
    const auto entry = m_lists.value().find(machine);
    const bool listed = entry != m_lists.value().end();
    const QList<ProjectRef> recents = listed ? entry->second.recents : QList<ProjectRef>();
    if (!machine) {
        // Here a folder counts as missing until its test has landed; on another computer, below,
        // it counts as present unless the lists mark it missing.
        const ExistingFolders existing = m_existing.value();
        return NewSessionProjects(
            m_directory.value(), projectFolders(std::nullopt), recents,
            [&](const QString& folder) { return existing.value(pathKey(folder), false); }, std::nullopt,
            std::nullopt, std::nullopt);
    }
    const QSet<ProjectKey> missing = listed ? entry->second.missing : QSet<ProjectKey>();
    const NewSessionMachines* machines = m_window.machines();
    return NewSessionProjects(
        m_directory.value(), projectFolders(machine), recents,
        [&](const QString& folder) { return !missing.contains(ProjectKey(machine, folder)); }, machine,
        machineName(), machines ? machines->home(*machine) : std::nullopt);
}

std::optional<ProjectKey> NewSessionModel::folderKey() const {
    const std::optional<QString> directory = m_directory.value();
    if (!directory) return std::nullopt;
    return ProjectKey(m_machine.value(), *directory);
}

QList<NewSessionJoining::Choice> NewSessionModel::projectChoices() const {
    const std::optional<ProjectKey> folder = folderKey();
    std::optional<QString> commonGitDirectory;
    if (folder) {
        // A listed session's record is preferred and is the one source for another computer's
        // folder. For a local folder the worker's answer serves instead, and an unread folder
        // gives none, so the choices can change when the read lands.
        const std::optional<ProjectRef> known = m_window.knownProject(folder->path(), folder->machine());
        if (known && known->commonGitDirectory)
            commonGitDirectory = pathKey(*known->commonGitDirectory);
        else if (!folder->machine())
            commonGitDirectory = m_repositories.value().value(folder->path());
    }
    return NewSessionJoining(m_window.userProjects()).choices(m_fromProject, folder, commonGitDirectory);
}

std::optional<NewSessionModel::ProjectsField> NewSessionModel::projectsField() const {
    if (m_window.userProjects().all().isEmpty()) return std::nullopt;
    ProjectsField field;
    // The set holds exceptions, so a newly offered project starts ticked. An unticked one stays
    // off even if a change of folder hides it and a later change offers it again.
    const QSet<UserProjectID> unticked = m_unticked.value();
    for (const NewSessionJoining::Choice& choice : projectChoices()) {
        field.entries.append(ProjectsField::Entry{
            .id = choice.project.id,
            .name = choice.project.name,
            .isOn = !unticked.contains(choice.project.id),
            .reason = choice.byRule ? QStringLiteral("Sessions started in this folder join ") +
                                          choice.project.name + u'.'
                                    : QStringLiteral("Opened from ") + choice.project.name + u'.',
        });
    }
    return field;
}

bool NewSessionModel::canStart() const {
    return NewSessionRules::canStart(m_directory.value(),
                                     statuses().value(m_provider.value(), NewSessionAgentStatus::checking()),
                                     machineNote());
}

bool NewSessionModel::start() {
    const std::optional<QString> directory = m_directory.value();
    // The folder is tested here as well because it is dereferenced below.
    if (!canStart() || !directory) return false;
    const QSet<UserProjectID> unticked = m_unticked.value();
    QList<UserProjectID> joining;
    QList<UserProjectID> keptOut;
    // Ticked projects join. An unticked one goes to `keptOut` when a folder rule would bring the
    // session in; one offered just because the sheet was opened from it needs no exclusion and is
    // left out of both lists.
    for (const NewSessionJoining::Choice& choice : projectChoices()) {
        if (!unticked.contains(choice.project.id))
            joining.append(choice.project.id);
        else if (choice.byRule)
            keptOut.append(choice.project.id);
    }
    m_window.startSession(*directory, ProviderInstance{m_machine.value(), m_provider.value()}, joining,
                          keptOut);
    // `folderKey()` is none just when there is no folder, which the check at the top ruled out.
    // The folder is noted for the project even if the person unticked it.
    if (m_fromProject) m_window.noteLastFolder(*folderKey(), *m_fromProject);
    return true;
}

} // namespace corvane
