#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QDesktopServices>

namespace corvane {

namespace {

// Every agent kind, created first, pinned first: the base of every list a window makes.
SessionFilter listFilter() {
    SessionFilter filter;
    filter.sort = SessionFilter::Sort::created;
    filter.pinnedFirst = true;
    return filter;
}

} // namespace

SessionRunner* AppModel::runner() const {
    return m_runner.data();
}

std::unique_ptr<SessionBrowserModel> AppModel::projectMembersList(SessionStore& store) {
    return SessionBrowserModel::projectMembersList(store);
}

std::unique_ptr<SessionBrowserModel> AppModel::archivedProbeList(SessionStore& store) {
    return SessionBrowserModel::archivedProbeList(store);
}

AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent)
    , m_windowID(std::move(services.windowID))
    , m_store(services.store)
    , m_clock(services.clock)
    , m_openSessions(services.openSessions)
    , m_indexStatus(services.indexStatus)
    , m_welcome(services.welcome)
    , m_firstStop(services.firstStop)
    , m_runner(services.runner)
    , m_transcripts(services.transcripts)
    , m_git(services.git)
    , m_machines(services.machines)
    , m_settings(services.settings)
    , m_formatWatch(services.formatWatch) {
    openLink = [](const QUrl& url) { openWithDesktop(url); };
    m_layout = std::make_unique<WindowLayout>(m_clock, [this] {
        const SessionRunner* runner = this->runner();
        const std::optional<SessionSummary> front = m_tabs->openSession();
        return runner && front && runner->shells().isShowing(front->key());
    });
    m_previewing = makePreview();

    // The absent shared services give way to the window's own, in this order.
    if (services.visibility) {
        m_visibility = services.visibility;
    } else {
        m_ownVisibility = std::make_unique<WindowVisibility>();
        m_visibility = m_ownVisibility.get();
    }
    if (services.userProjects) {
        m_userProjects = services.userProjects;
    } else {
        m_ownUserProjects = std::make_unique<UserProjects>(m_store);
        m_userProjects = m_ownUserProjects.get();
    }
    if (services.projectMembers && services.archivedProbe) {
        m_projectMembers = services.projectMembers;
        m_archivedProbe = services.archivedProbe;
    } else {
        m_ownProjectMembers = projectMembersList(m_store);
        m_ownArchivedProbe = archivedProbeList(m_store);
        m_projectMembers = m_ownProjectMembers.get();
        m_archivedProbe = m_ownArchivedProbe.get();
        m_ownsAppLists = true;
    }

    m_windowGit = std::make_unique<WindowGit>(WindowGit::Services{
        .clock = m_clock,
        .windowID = m_windowID,
        .visibility = *m_visibility,
        .git = m_git,
        .runner = [this] { return runner(); },
        .front = [this] { return m_tabs->openSession(); },
        .activity = [this](const SessionSummary& summary) { return m_running->activity(summary); },
        .followed = [this] { m_windowFiles->filesFollowGit(); },
        .becameKey = [this] { m_windowFiles->files().windowBecameKey(); },
    });
    m_windowFiles = std::make_unique<WindowFiles>(WindowFiles::Services{
        .clock = m_clock,
        .windowID = m_windowID,
        .openSessions = m_openSessions,
        .visibility = *m_visibility,
        .layout = *m_layout,
        .git = *m_windowGit,
        .machines = m_machines,
        .fileServices = services.fileServices,
        .commitMessages = std::move(services.commitMessages),
        .runner = [this] { return runner(); },
        .front = [this] { return m_tabs->openSession(); },
        .save = [this] { m_record->save(); },
        .focusTerminal = [this] { focusTerminal(); },
        .hideSwitcher =
            [this] {
                if (m_newSessions->switcherVisible()) m_newSessions->hideSwitcher();
            },
        .machineBadge =
            [this](const std::optional<MachineID>& machine) { return m_list->machineBadge(machine); },
        .activity = [this](const SessionSummary& summary) { return m_running->activity(summary); },
        .theme = [this](const SessionSummary& summary) { return m_running->theme(summary); },
        .themes = [this] { return m_running->themes(); },
    });
    // The close key's owner follows the editor's keyboard; only the key window's rebuild moves it.
    for (auto signal : {&WorkspaceFiles::editorHasKeyboardChanged, &WorkspaceFiles::isGoToLineVisibleChanged,
                        &WorkspaceFiles::editorsChanged})
        connect(&m_windowFiles->files(), signal, this, [self = QPointer<AppModel>(this)] {
            if (self) self->rebuildMenuStateLater();
        });

    m_browser = std::make_unique<SessionBrowserModel>(m_store, listFilter(), true, true);
    m_tabs = std::make_unique<WindowTabs>(WindowTabs::Services{
        .store = m_store,
        .clock = m_clock,
        .windowID = m_windowID,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .layout = *m_layout,
        .preview = *m_previewing,
        .runner = [this] { return runner(); },
        .frontLeaving =
            [this](const std::optional<SessionSummary>& old) {
                m_windowGit->followGit(old);
                m_windowFiles->followFiles();
            },
        .frontArrived =
            [this](const std::optional<SessionKey>& key) {
                m_previewing->overviewFollowsFront(key);
                m_finding->findFollowsFront(key);
                m_finding->followFrontArtifacts();
            },
        .uncover = [this](const std::optional<SessionSummary>& session) { m_list->uncoverInList(session); },
        .releaseIfEnded = [this](const SessionKey& key) { m_running->releaseIfEnded(key); },
        .hideSwitcher = [this] { m_newSessions->hideSwitcher(); },
        .resume = [this](const SessionSummary& session,
                         std::optional<QString> folder) { m_actions->resume(session, std::move(folder)); },
        .provisional = [](const RunningSession& entry) { return RunningSessions::summary(entry); },
        .takeKeyboardElsewhere =
            [this](const SessionKey& key) {
                if (m_windows)
                    if (AppModel* other = m_windows->model(key)) other->tabs().takeKeyboard(key);
            },
        .relinquishElsewhere =
            [this](const SessionKey& key) {
                if (m_windows)
                    if (AppModel* other = m_windows->model(key)) other->tabs().relinquish(key);
            },
    });
    connect(m_tabs.get(), &WindowTabs::saveAsked, this, [this] { m_record->save(); });
    m_threads = std::make_unique<ThreadFollower>(ThreadFollower::Services{
        .store = m_store,
        .clock = m_clock,
        .windowID = m_windowID,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .tabs = *m_tabs,
        .machines = m_machines,
        .runner = [this] { return runner(); },
        .hasRestored = [this] { return m_record->hasRestored(); },
        .windows = [this]() -> std::optional<QList<ThreadFollower*>> {
            if (!m_windows) return std::nullopt;
            QList<ThreadFollower*> followers;
            for (AppModel* model : m_windows->modelsInOrder())
                followers.append(&model->threads());
            return followers;
        },
        .tabsShowing = [this](const SessionKey& key) -> WindowTabs* {
            if (m_windows)
                if (AppModel* shower = m_windows->model(key)) return &shower->tabs();
            return nullptr;
        },
        .listRunningSessions = [this] { m_running->listRunningSessions(); },
        .listShellTabs = [this] { return m_shells->listShellTabs(); },
    });
    connect(m_threads.get(), &ThreadFollower::saveAsked, this, [this] { m_record->save(); });
    m_list = std::make_unique<ListPresentation>(ListPresentation::Services{
        .store = m_store,
        .clock = m_clock,
        .windowID = m_windowID,
        .openSessions = m_openSessions,
        .indexStatus = m_indexStatus,
        .welcome = m_welcome,
        .browser = *m_browser,
        .archivedProbe = *m_archivedProbe,
        .runner = m_runner.data(),
        .machines = m_machines,
        .settings = m_settings,
        .front = [this]() -> const std::optional<SessionSummary>& { return m_tabs->openSession(); },
        .tabSelection = [this] { return m_tabs->tabSelection(); },
        .listSelection = [this] { return m_tabs->listSelection(); },
        .session = [this](const SessionKey& key) { return m_tabs->session(key); },
        .isHeldElsewhere = [this](const SessionKey& key) { return m_tabs->isHeldElsewhere(key); },
        .theme = [this](const SessionSummary& summary) { return m_running->theme(summary); },
        .reveal =
            [this](const SessionSummary& row) {
                m_tabs->reveal(row);
                m_tabs->setRevealTarget(row.key());
            },
        .hasRestored = [this] { return m_record->hasRestored(); },
        .welcomeOpenedGroups = [this] { return m_welcoming->welcomeOpenedGroups(); },
        .showsWelcomeListNote = [this] { return m_welcoming->showsWelcomeListNote(); },
        .tiersSettled = [this] { m_welcoming->openNewestFoldersForWelcome(); },
        .wireMachineFiles = [this] { m_windowFiles->wireMachineFiles(); },
        .machinesAnswered =
            [this](const QSet<MachineID>& connected) { m_windowFiles->machinesAnswered(connected); },
        .followFrontMachineFiles = [this] { m_windowFiles->followFiles(); },
    });
    connect(m_list.get(), &ListPresentation::saveAsked, this, [this] { m_record->save(); });
    connect(m_tabs.get(), &WindowTabs::openSessionChanged, m_list.get(), &ListPresentation::frontChanged);
    m_record = makeRecord();
    connect(m_record.get(), &WindowRecord::hasRestoredChanged, this, &AppModel::hasRestoredChanged);
    m_projects = std::make_unique<WindowProjects>(WindowProjects::Services{
        .store = m_store,
        .clock = m_clock,
        .userProjects = *m_userProjects,
        .browser = *m_browser,
        .projectMembers = *m_projectMembers,
        .machines = m_machines,
        .tier = [this](const SessionSummary& session) { return m_list->tier(session); },
        .themes = [this] { return m_running->themes(); },
        .showFailure = [this](const CorvaneError& failure) { m_launchFailure = failure; },
        .showSession =
            [this](const SessionSummary& session) {
                m_list->setSessionListExpanded(true);
                m_tabs->reveal(session);
                m_list->uncoverInList(session);
            },
    });
    m_shells = std::make_unique<WindowShells>(WindowShells::Services{
        .store = m_store,
        .clock = m_clock,
        .openSessions = m_openSessions,
        .tabs = *m_tabs,
        .list = *m_list,
        .machines = m_machines,
        .runner = [this] { return runner(); },
        .focusTerminal = [this] { focusTerminal(); },
        .save = [this] { m_record->save(); },
        .provisional = [](const SessionKey& key, const Execution& execution,
                          Date at) { return RunningSessions::provisionalSummary(key, execution, at); },
    });
    m_actions = std::make_unique<WindowActions>(WindowActions::Services{
        .store = m_store,
        .clock = m_clock,
        .tabs = *m_tabs,
        .shells = *m_shells,
        .list = *m_list,
        .openSessions = m_openSessions,
        .firstStop = m_firstStop,
        .settings = m_settings,
        .runner = [this] { return runner(); },
        .resuming =
            [this](const SessionKey& key) {
                // The conversation being searched is about to be written again.
                if (m_finding->find().isShowing(key)) m_finding->find().hide();
            },
        .openLink =
            [this](const QUrl& url) {
                if (openLink) openLink(url);
            },
        .replaceTab = [this](const QList<SessionKey>& keys,
                             const SessionSummary& session) { m_threads->replaceTab(keys, session); },
        .provisional = [](const SessionKey& key, const Execution& execution,
                          Date at) { return RunningSessions::provisionalSummary(key, execution, at); },
    });
    m_covers = std::make_unique<RemoteSessionCovers>(RemoteSessionCovers::Services{
        .clock = m_clock,
        .tabs = *m_tabs,
        .shells = *m_shells,
        .actions = *m_actions,
        .list = *m_list,
        .machines = m_machines,
        .runner = [this] { return runner(); },
    });
    m_edits = std::make_unique<SessionEdits>(SessionEdits::Services{
        .store = m_store,
        .clock = m_clock,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .tabs = *m_tabs,
        .threads = *m_threads,
        .shells = *m_shells,
        .fileServices = m_windowFiles->files().services(),
        .runner = [this] { return runner(); },
        .isRunning = [this](const SessionSummary& summary) { return m_running->isRunning(summary); },
        .save = [this] { m_record->save(); },
        .showFailure = [this](const CorvaneError& failure) { m_launchFailure = failure; },
    });
    m_finding = std::make_unique<WindowFind>(WindowFind::Services{
        .store = m_store,
        .files = m_windowFiles->files(),
        .tabs = *m_tabs,
        .preview = *m_previewing,
        .transcripts = m_transcripts,
        .machines = m_machines,
        .runner = [this] { return runner(); },
        .focusTerminal = [this] { focusTerminal(); },
        .openLink =
            [this](const QUrl& url) {
                if (openLink) openLink(url);
            },
    });
    m_newSessions = std::make_unique<NewSessions>(NewSessions::Services{
        .store = m_store,
        .clock = m_clock,
        .userProjects = *m_userProjects,
        .browser = *m_browser,
        .tabs = *m_tabs,
        .list = *m_list,
        .threads = *m_threads,
        .machines = m_machines,
        .runner = [this] { return runner(); },
        .provisional = [](const SessionKey& key, const Execution& execution,
                          Date at) { return RunningSessions::provisionalSummary(key, execution, at); },
        .edit =
            [this](const SessionKey& key, std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) {
                m_edits->edit(key, std::move(change));
            },
        .openArtifact = [this](const SessionArtifact& artifact) { m_finding->openArtifact(artifact); },
    });
    m_welcoming = std::make_unique<WindowWelcome>(WindowWelcome::Services{
        .store = m_store,
        .windowID = m_windowID,
        .indexStatus = m_indexStatus,
        .welcome = m_welcome,
        .browser = *m_browser,
        .list = *m_list,
        .visibility = *m_visibility,
        .runner = [this] { return runner(); },
        .cameIntoView =
            [this] {
                // Back in view: the front folder's git state is read again at once.
                m_windowGit->nudgeGit();
                m_windowFiles->changes().lookIntoFolders();
            },
    });
    m_running = std::make_unique<RunningSessions>(RunningSessions::Services{
        .windowID = m_windowID,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .welcome = m_welcome,
        .visibility = *m_visibility,
        .tabs = *m_tabs,
        .threads = *m_threads,
        .shells = *m_shells,
        .record = *m_record,
        .preview = *m_previewing,
        .machines = m_machines,
        .runner = [this] { return runner(); },
        .windows = [this]() -> std::optional<QList<RunningSessions*>> {
            if (!m_windows) return std::nullopt;
            QList<RunningSessions*> windows;
            for (AppModel* model : m_windows->models())
                windows.append(&model->running());
            return windows;
        },
        .isWindowVisible = [this] { return m_isWindowVisible; },
        .setWindowVisible = [this](bool visible) { m_isWindowVisible = visible; },
        .filter = [this] { return filter(); },
        .setFilter = [this](const SessionFilter& filter) { setFilter(filter); },
        .save = [this] { m_record->save(); },
        .followFrontArtifacts = [this] { m_finding->followFrontArtifacts(); },
    });
    const QPointer<AppModel> self(this);
    m_browser->onRows = [self](const QList<SessionSummary>& rows) {
        if (!self) return;
        self->m_threads->reconcile(rows);
        self->m_list->tiersSawRows();
        // Once the first indexing pass has settled the tiers stay, but rows read after that last settling
        // (the pass's final batch lands in the list after it) still change which folders are the newest.
        self->m_welcoming->openNewestFoldersForWelcome();
        self->m_finding->followFrontArtifacts();
    };
    m_browser->onFilterChange = [self] {
        if (!self) return;
        self->m_list->filterChanged();
        self->m_record->save();
    };

    if (m_windowID.isPrimary()) {
        m_openSessions.onChange = [self] {
            if (!self) return;
            self->m_record->save();
            self->m_threads->frontsFollowTheirTabs();
        };
        m_windowFiles->files().services().setOnTextSizeChange([self] {
            if (self) self->m_record->save();
        });
    }

    m_visibility->observe(this, [self](const WindowVisibility::Change& change) {
        if (!self) return;
        if (const auto* window = std::get_if<WindowVisibility::Window>(&change);
            window && window->window == self->m_windowID)
            self->m_isWindowVisible = window->seen;
    });

    m_welcoming->followVisibility();
    m_running->followMachineRemovals();
    m_running->wireRunner();
    watchMenuInputs();
    trackMenuState();
    connect(m_tabs.get(), &WindowTabs::openSessionChanged, m_windowGit.get(),
            &WindowGit::frontActivityMayChange);
    m_windowGit->watchFrontActivity();
    m_list->followMachineChanges();
    m_list->trackFrontMachine();
}

// A debounced write that waits keeps its own hold on its cancellation, so that it still writes.
AppModel::~AppModel() = default;

bool AppModel::openWithDesktop(const QUrl& url) {
    // Links come from transcripts: only web pages over https are opened.
    if (url.scheme() != QLatin1String("https")) {
        qCWarning(Log::ui(), "refused to open a link with the scheme %s: %s", qUtf8Printable(url.scheme()),
                  qUtf8Printable(Log::privateText(url.toString())));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

// -- lifecycle --

void AppModel::start() {
    m_browser->start();
    m_projectMembers->start();
    m_archivedProbe->start();
    if (m_machines) m_machines->start();
    // A runner already started ignores this.
    if (SessionRunner* runner = m_runner.data()) runner->start();
    m_record->restore();
    m_welcoming->decideWelcome();
    m_userProjects->load();
    const QPointer<AppModel> self(this);
    m_indexStatus.whenSettled([self] {
        if (self && self->m_list->foldsEarlier())
            self->m_list->settleTiers(std::chrono::milliseconds::zero());
    });
}

void AppModel::stop() {
    m_browser->stop();
    m_threads->stopWatchingForRows();
    if (m_ownsAppLists) {
        m_projectMembers->stop();
        m_archivedProbe->stop();
    }
    stopWindow();
}

void AppModel::stopWindow() {
    m_running->stopFollowingMachineRemovals();
    m_list->stopFollowingMachineChanges();
    m_newSessions->switcher().stop();
    m_finding->stopFollowingFrontArtifacts();
    if (closingForGood())
        m_record->discard();
    else
        m_record->flush();
    m_running->releaseEndedSessions();
    m_windowGit->stopFollowingGit();
    m_windowFiles->stopFiles();
    m_openSessions.windowClosed(m_windowID);
    m_visibility->closed(m_windowID);
}

void AppModel::stopKept() {
    m_browser->stop();
    m_threads->stopWatchingForRows();
    if (m_ownsAppLists) {
        m_projectMembers->stop();
        m_archivedProbe->stop();
    }
    m_record->flush();
}

bool AppModel::closingForGood() const {
    if (m_windowID.isPrimary()) return false;
    return !m_windows || !m_windows->isTerminating();
}

WindowRegistry* AppModel::windows() const {
    return m_windows;
}

void AppModel::setWindows(WindowRegistry* registry) {
    m_windows = registry;
    Q_EMIT windowsChanged();
}

// -- state --

SessionFilter AppModel::filter() const {
    return m_browser->filter();
}

void AppModel::setFilter(const SessionFilter& filter) {
    if (filter == m_browser->filter()) return;
    m_filterTouched = true;
    m_browser->setFilter(filter);
}

} // namespace corvane
