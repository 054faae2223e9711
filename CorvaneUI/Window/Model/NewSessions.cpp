/*
 * Decides where a new session starts, fills the new-session sheet and launches what the sheet asks
 * for. Each showNewSession() overload turns its starting point into a machine, a folder and
 * perhaps a user project, then makes the sheet visible. The sheet talks back through
 * NewSessionSide, which forwards to the window and the runner. startSession() closes the sheet and
 * hands over to launchNew(), which opens a provisional tab, stores the project membership and then
 * refreshes from the store. Code after a wait must check that the window still exists.
 */
#include "CorvaneUI/Window/Model/NewSessions.h"

#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/NewSessionJoining.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/Model/MachinesAnswers.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include <algorithm>

namespace corvane {

namespace {

// The folder a session counts under: its project's, none when that is missing, else its working folder.
std::optional<QString> folderOf(const SessionSummary& session) {
    // A missing project ends the search with no folder; the working directory is used only when
    // there is no project at all.
    if (const std::optional<ProjectRef>& project = session.project())
        return project->isMissing ? std::nullopt : std::optional<QString>(project->path);
    return session.workingDirectory();
}

// The window as the new-session sheet's model sees it.
class NewSessionSide final : public NewSessionWindow {
public:
    NewSessionSide(NewSessions& window, UserProjects& projects, MachinesModel* machines,
                   QPointer<SessionRunner> runner)
        : m_window(window)
        , m_projects(projects)
        , m_machines(machines)
        , m_runner(std::move(runner)) {
        // Without a machines model this stays empty, and machines() reports null to the sheet.
        if (machines) m_sheetMachines.emplace(*machines);
    }

    std::optional<UserProjectID> newSessionProject() const override { return m_window.newSessionProject(); }
    const UserProjects& userProjects() const override { return m_projects; }
    std::optional<AgentAvailability> agentAvailability() const override {
        // The runner can go away while the sheet lives on, so the pointer is looked at anew on
        // each call.
        const SessionRunner* runner = m_runner.data();
        if (!runner) return std::nullopt;
        return AgentAvailability{.availability = runner->availability(), .updating = runner->updating()};
    }
    const NewSessionMachines* machines() const override { return m_sheetMachines ? &*m_sheetMachines : nullptr; }
    QString machineName(const MachineID& machine) const override {
        if (MachinesModel* machines = m_machines)
            if (const std::optional<QString> name = machines->name(machine)) return *name;
        // Used both without a model and when the model has no name for the machine, so the sheet
        // has words to show in either case.
        return QStringLiteral("another computer");
    }
    std::optional<ProjectRef> knownProject(const QString& folder,
                                           const std::optional<MachineID>& machine) const override {
        return m_window.knownProject(folder, machine);
    }
    QCoro::Task<NewSessionProjectLists> newSessionProjects(std::optional<MachineID> machine) override {
        return m_window.newSessionProjects(std::move(machine));
    }
    void startSession(const QString& folder, const ProviderInstance& instance,
                      const QList<UserProjectID>& projects, const QList<UserProjectID>& keptOut) override {
        m_window.startSession(folder, instance, projects, keptOut);
    }
    void noteLastFolder(const ProjectKey& folder, const UserProjectID& project) override {
        m_window.noteLastFolder(folder, project);
    }
    std::optional<ProviderID> lastStartedAgent() const override {
        const SessionRunner* runner = m_runner.data();
        return runner ? runner->lastStartedAgent() : std::nullopt;
    }

private:
    // A plain reference is enough because the window owns this object and so outlives it.
    NewSessions& m_window;
    UserProjects& m_projects;
    MachinesModel* m_machines;
    QPointer<SessionRunner> m_runner;
    std::optional<SheetMachines> m_sheetMachines;
};

} // namespace

// `m_services` has to be initialised before the switcher and the sheet's side, since both read
// from it after the parameter was moved away. NewSessionSide receives a window still under
// construction and may only keep the reference at that point.
NewSessions::NewSessions(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_switcher(SessionSwitcherModel::forWindow(m_services.store, m_services.clock))
    , m_newSessionSide(std::make_unique<NewSessionSide>(*this, m_services.userProjects, m_services.machines,
                                                        m_services.runner)) {}

// Defined here because the header only forward-declares the switcher model, and unique_ptr needs
// the complete type to delete it.
NewSessions::~NewSessions() = default;

// Starts from the same session as suggestedProjectDirectory(), but can also answer with another
// computer. An empty result means this computer with no folder.
NewSessionPlace NewSessions::suggestedNewSessionPlace() const {
    std::optional<SessionSummary> source;
    if (const QSet<SessionKey> selected = m_services.tabs.listSelection(); selected.size() == 1)
        source = m_services.tabs.session(*selected.cbegin());
    if (!source) source = m_services.tabs.openSession();
    if (!source) return {};
    if (!source->machine()) return {.machine = std::nullopt, .directory = suggestedProjectDirectory()};
    // A machine that is not shown is dropped together with its folder, since that path would mean
    // nothing on this computer.
    if (!m_services.machines || !m_services.machines->shows(source->machine())) return {};
    // The machine is kept even when folderOf() finds no folder, so the sheet can still open on
    // that computer.
    return {.machine = source->machine(), .directory = folderOf(*source)};
}

void NewSessions::showNewSession() {
    const NewSessionPlace place = suggestedNewSessionPlace();
    m_newSessionMachine = place.machine;
    m_newSessionDirectory = place.directory;
    m_newSessionProject = std::nullopt;
    m_newSessionVisible = true;
}

void NewSessions::showNewSession(const ProjectRef& group) {
    NewSessionPlace place;
    const std::optional<QString> folder = group.isMissing ? std::nullopt : std::optional<QString>(group.path);
    // If the group's machine is not shown, neither branch applies and the place stays empty: no
    // machine and no folder. A missing group on a shown machine keeps the machine and loses only
    // the folder.
    if (!group.machine)
        place = {.machine = std::nullopt, .directory = folder};
    else if (m_services.machines && m_services.machines->shows(group.machine))
        place = {.machine = group.machine, .directory = folder};
    m_newSessionMachine = place.machine;
    m_newSessionDirectory = place.directory;
    m_newSessionProject = std::nullopt;
    m_newSessionVisible = true;
}

void NewSessions::showNewSession(const UserProject& project) {
    MachinesModel* machines = m_services.machines;
    // The filter accepts folders of this computer at once and those of other machines only while
    // they are shown.
    const std::optional<ProjectKey> start =
        NewSessionJoining::startFolder(project, [machines](const std::optional<MachineID>& machine) {
            return !machine || (machines && machines->shows(machine));
        });
    // Without a usable start folder the place comes from the selected or open session, yet the
    // sheet is still tied to this project below.
    const NewSessionPlace place =
        start ? NewSessionPlace{.machine = start->machine(), .directory = start->path()}
              : suggestedNewSessionPlace();
    m_newSessionMachine = place.machine;
    m_newSessionDirectory = place.directory;
    m_newSessionProject = project.id;
    m_newSessionVisible = true;
}

void NewSessions::newSessionFromMenu() {
    if (!m_switcherVisible.value()) {
        showNewSession();
        return;
    }
    SessionSwitcherModel& switcher = *m_switcher;
    // While a typed path is still being looked up, the selected row may not answer it yet. The
    // task waits and runs this method again, unless the switcher was closed or another path is
    // pending by then. Inside an entered folder there is no such wait.
    if (!switcher.folder() && switcher.isPathPending()) {
        [](QPointer<NewSessions> self, QPointer<SessionSwitcherModel> switcher) -> QCoro::Task<> {
            auto settling = switcher->pathSettled();
            co_await std::move(settling);
            if (!self || !switcher || !self->m_switcherVisible.value() || switcher->isPathPending())
                co_return;
            self->newSessionFromMenu();
        }(QPointer<NewSessions>(this), QPointer<SessionSwitcherModel>(&switcher));
        return;
    }
    if (!switcher.folder())
        if (const std::optional<FolderChoice> choice = switcher.selectedChoice();
            choice && choice->kind() != FolderChoice::Kind::sessions) {
            // Passing true lets a row that stands for a folder not yet there create it.
            chooseFolder(*choice, true);
            return;
        }
    // Read before hideSwitcher(), which stops the switcher model this comes from.
    const std::optional<ProjectRef> inView = switcher.folderInView();
    hideSwitcher();
    if (inView)
        showNewSession(*inView);
    else
        showNewSession();
}

void NewSessions::noteLastFolder(const ProjectKey& folder, const UserProjectID& project) {
    const std::optional<UserProject> known = m_services.userProjects.project(project);
    // With fewer than two folders there is no choice worth remembering.
    if (!known || known->folders.size() < 2) return;
    // An unchanged folder is left alone, which saves both the write and the reload.
    if (known->lastFolder && known->lastFolder->rawValue() == folder.rawValue()) return;
    // The sheet may start a session in a folder the project does not list; such a folder is not
    // stored as its last one.
    const bool isOneOfItsFolders =
        std::any_of(known->folders.cbegin(), known->folders.cend(),
                    [&](const ProjectFolderRule& rule) { return rule.folder == folder; });
    if (!isOneOfItsFolders) return;
    // Everything needed is handed over as parameters, so the task never touches the window and may
    // outlive it.
    [](SessionStore& store, QPointer<UserProjects> projects, UserProjectID project,
       ProjectKey folder) -> QCoro::Task<> {
        try {
            // The change is applied to the stored record and sets this one field, so an older copy
            // held here cannot overwrite the rest.
            auto writing = store.updateUserProject(
                project, [folder](UserProject& stored) { stored.lastFolder = folder; });
            co_await std::move(writing);
        } catch (const std::exception&) {
            // Only a convenience: the sheet falls back to the project's first folder.
        }
        // Reached after a failed write too; only the loss of the project list ends the task early.
        if (!projects) co_return;
        auto reloading = projects->reload();
        co_await std::move(reloading);
    }(m_services.store, QPointer<UserProjects>(&m_services.userProjects), project, folder);
}

std::optional<QString> NewSessions::newSessionBlockedReason(const ProjectRef& folder) const {
    // Anything that cannot be judged counts as not blocked: a folder of this computer, no machines
    // model, or a machine without a name.
    if (!folder.machine || !m_services.machines) return std::nullopt;
    const std::optional<QString> name = m_services.machines->name(*folder.machine);
    if (!name) return std::nullopt;
    const std::optional<MachineState> state = m_services.machines->state(*folder.machine);
    // An unknown state is not taken as connected: a named machine without a state still gets a
    // reason.
    if (state && state->isConnected()) return std::nullopt;
    return MachineWording::notConnectedClause(*name, state);
}

QCoro::Task<NewSessionProjectLists> NewSessions::newSessionProjects(std::optional<MachineID> machine) {
    SessionStore& store = m_services.store;
    auto listing = recentProjects(8, machine);
    // Awaited into a local of its own: g++ 12 frees an aggregate awaited inside its braces.
    QList<ProjectRef> recents = co_await std::move(listing);
    NewSessionProjectLists lists{.recents = std::move(recents), .missing = {}};
    // Missing folders are gathered only for other computers; for this one the set is left empty.
    if (!machine) co_return lists;
    try {
        auto reading = store.projects();
        const QList<ProjectRef> projects = co_await std::move(reading);
        // The keys are built from the canonical path for another machine, so lookups in the set
        // need keys made the same way.
        for (const ProjectRef& project : projects)
            if (project.machine == machine && project.isMissing)
                lists.missing.insert(ProjectKey::withCanonicalPath(
                    machine, ProjectKey::canonicalOnAnotherMachine(project.path)));
    } catch (const std::exception&) {
        // A failed read costs only the missing folders; the recent ones found above are still
        // returned.
        lists.missing.clear();
    }
    co_return lists;
}

std::optional<ProjectRef> NewSessions::knownProject(const QString& folder,
                                                    const std::optional<MachineID>& machine) const {
    // The key combines machine and path, so the same path on two computers is not confused. The
    // first matching group wins, and groups without a project are passed over.
    const QString wanted = ProjectKey(machine, folder).rawValue();
    for (const ProjectGroup& group : m_services.browser.groups())
        if (group.project && group.project->key().rawValue() == wanted) return group.project;
    return std::nullopt;
}

SessionSummary NewSessions::provisionalSummary(const SessionKey& key, const QString& folder,
                                               ProviderID provider, Date at,
                                               const std::optional<ProjectRef>& project) const {
    // Only provider and folder are filled in, because nothing more is known about the session at
    // this point.
    Execution execution;
    execution.provider = provider;
    execution.workingDirectory = folder;
    SessionSummary::Fields fields = RunningEntries::provisionalSummary(key, execution, at).fields();
    // Replaced only when a record was found; otherwise the project that the running entry's
    // summary came with remains.
    if (project) fields.project = project;
    return SessionSummary(std::move(fields));
}

void NewSessions::startSession(const QString& folder, const ProviderInstance& instance,
                               const QList<UserProjectID>& projects, const QList<UserProjectID>& keptOut) {
    // Without a runner nothing can launch, so the sheet stays open. launchNew() relies on this
    // check and uses the runner without one of its own.
    if (!runner()) return;
    m_newSessionVisible = false;
    launchNew(folder, instance, projects, keptOut);
}

QCoro::Task<> NewSessions::launchNew(QString folder, ProviderInstance instance, QList<UserProjectID> projects,
                                     QList<UserProjectID> keptOut) {
    const QPointer<NewSessions> self(this);
    const QPointer<SessionRunner> runner(this->runner());
    // Store and clock are picked up before the first wait, so that later steps need not go through
    // `this`.
    SessionStore& store = m_services.store;
    WallClock& clock = m_services.clock;
    auto launching = runner->launch(SessionRunner::Request{
        .kind = SessionRunner::Request::New{.folder = folder, .instance = instance},
        .remoteControl = SessionRunner::RemoteControlPolicy::claim,
        .userProjects = projects,
    });
    const std::optional<SessionKey> key = co_await std::move(launching);
    // No key means there is no session to show. A window closed during the launch also stops here,
    // before the tab and the joining.
    if (!key || !self) co_return;

    SessionSummary::Fields fields = self->provisionalSummary(*key, folder, instance.provider, clock.now(),
                                                             self->knownProject(folder, instance.machine))
                                        .fields();
    // The membership is not in the store yet, so it is set by hand for the tab to show the right
    // projects from the start.
    fields.userProjects = projects;
    // Opened before the store is written to, so the tab does not wait for the joining.
    self->m_services.tabs.open(SessionSummary(std::move(fields)), true);

    // The store and clock outlive every window's tasks; the window may not.
    auto joining = NewSessionJoining::join(*key, projects, keptOut, clock.now(), store);
    co_await std::move(joining);

    // Read only after the joining has finished, so that the refresh can bring in its result.
    std::optional<SessionSummary> stored;
    try {
        auto reading = store.session(*key);
        stored = co_await std::move(reading);
    } catch (const std::exception&) {
        stored = std::nullopt;
    }
    // Two more waits have passed, so the window is checked again. If nothing could be read, the
    // provisional tab stays as it is.
    if (stored && self) self->m_services.threads.refresh(*stored);
}

SessionRunner* NewSessions::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
