/*
 * Assembles a window's model from its parts, connects them and takes them through start and stop.
 * The constructor builds from the bottom up: a part gets references to parts made before it, so
 * the order of construction is an order of dependency. Requests in the other direction travel as
 * signals and callbacks, many of which end in a save of m_record. Shared services that were not
 * supplied are replaced by objects the window owns. Lasting state is read back in start and
 * written or discarded when the window stops.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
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
    , m_formatWatch(services.formatWatch)
    , m_settingsSaving(services.settingsSaving)
    , m_planUsage(services.planUsage) {
    // The default way to open links. The slot below reads openLink anew at each request, so a
    // replacement set later takes effect, and an empty function makes the request do nothing.
    openLink = [](const QUrl& url) { openWithDesktop(url); };
    // The lambda reads m_tabs, which is made further down, so WindowLayout must not call it during
    // its own construction.
    m_layout = std::make_unique<WindowLayout>(m_clock, [this] {
        const SessionRunner* runner = this->runner();
        const std::optional<SessionSummary> front = m_tabs->openSession();
        return runner && front && runner->shells().isShowing(front->key());
    });

    // The absent shared services give way to the window's own, in this order.
    if (services.visibility) {
        // m_visibility points to the service in use either way, and m_ownVisibility holds one just
        // when it was made here. The project services below follow the same pattern.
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
    // The two lists are taken as a pair: if either is missing, both are made here. m_ownsAppLists
    // then tells stop and stopKept to stop them, while supplied lists are left running.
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

    m_browser = std::make_unique<SessionBrowserModel>(m_store, listFilter(), true, true);
    m_browser->setReadsFirstPage(true);
    m_tabs = std::make_unique<WindowTabs>(WindowTabs::Services{
        .store = m_store,
        .clock = m_clock,
        .windowID = m_windowID,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .layout = *m_layout,
        .runner = m_runner,
    });
    m_previewing = makePreview();
    // Made before WindowFiles, which is handed a reference to it.
    m_windowGit = std::make_unique<WindowGit>(WindowGit::Services{
        .clock = m_clock,
        .windowID = m_windowID,
        .visibility = *m_visibility,
        .tabs = *m_tabs,
        .git = m_git,
        .runner = m_runner,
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
        .tabs = *m_tabs,
        .runner = m_runner,
    });
    // m_record and m_newSessions do not exist yet at this point. The lambdas look them up when a
    // signal arrives, so the parts connected here must not emit before the constructor has made
    // them.
    connect(m_windowFiles.get(), &WindowFiles::saveAsked, this, [this] { m_record->save(); });
    connect(m_windowFiles.get(), &WindowFiles::focusTerminalAsked, this, &AppModel::focusTerminal);
    connect(m_windowFiles.get(), &WindowFiles::switcherHideAsked, this, [this] {
        if (m_newSessions->switcherVisible()) m_newSessions->hideSwitcher();
    });
    // The close key's owner follows the editor's keyboard; only the key window's rebuild moves it.
    for (auto signal : {&WorkspaceFiles::editorHasKeyboardChanged, &WorkspaceFiles::isGoToLineVisibleChanged,
                        &WorkspaceFiles::editorsChanged})
        connect(&m_windowFiles->files(), signal, this, [self = QPointer<AppModel>(this)] {
            if (self) self->rebuildMenuStateLater();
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
        .runner = m_runner,
        .windows = [this]() -> std::optional<QList<ThreadFollower*>> {
            // No registry gives nullopt, which the follower can tell apart from a registry with an
            // empty list of windows.
            if (!m_windows) return std::nullopt;
            QList<ThreadFollower*> followers;
            for (AppModel* model : m_windows->modelsInOrder())
                followers.append(&model->threads());
            return followers;
        },
        .tabsShowing = [this](const SessionKey& key) -> Tabs* {
            // The result is null both without a registry and when no window shows the key.
            if (m_windows)
                if (AppModel* shower = m_windows->model(key)) return &shower->tabs();
            return nullptr;
        },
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
        .tabs = *m_tabs,
    });
    connect(m_list.get(), &ListPresentation::saveAsked, this, [this] { m_record->save(); });
    // wireMachineFiles is overloaded; qOverload with empty brackets picks the overload without
    // parameters.
    connect(m_list.get(), &ListPresentation::machineFilesWired, m_windowFiles.get(),
            qOverload<>(&WindowFiles::wireMachineFiles));
    connect(m_list.get(), &ListPresentation::machinesAnswering, m_windowFiles.get(),
            &WindowFiles::machinesAnswered);
    connect(m_list.get(), &ListPresentation::frontMachineFilesToFollow, m_windowFiles.get(),
            &WindowFiles::followFiles);
    // The list hears of a new front by signal, because it is built with a reference to the tabs
    // and not the other way round.
    connect(m_tabs.get(), &WindowTabs::openSessionChanged, m_list.get(), &ListPresentation::frontChanged);
    m_projects = std::make_unique<WindowProjects>(WindowProjects::Services{
        .store = m_store,
        .clock = m_clock,
        .userProjects = *m_userProjects,
        .browser = *m_browser,
        .projectMembers = *m_projectMembers,
        .machines = m_machines,
        .tabs = *m_tabs,
        .list = *m_list,
        .runner = m_runner,
    });
    m_shells = std::make_unique<WindowShells>(WindowShells::Services{
        .store = m_store,
        .clock = m_clock,
        .openSessions = m_openSessions,
        .tabs = *m_tabs,
        .list = *m_list,
        .machines = m_machines,
        .runner = m_runner,
    });
    m_actions = std::make_unique<WindowActions>(WindowActions::Services{
        .store = m_store,
        .clock = m_clock,
        .tabs = *m_tabs,
        .shells = *m_shells,
        .threads = *m_threads,
        .list = *m_list,
        .openSessions = m_openSessions,
        .firstStop = m_firstStop,
        .settings = m_settings,
        .runner = m_runner,
    });
    m_covers = std::make_unique<RemoteSessionCovers>(RemoteSessionCovers::Services{
        .clock = m_clock,
        .tabs = *m_tabs,
        .shells = *m_shells,
        .actions = *m_actions,
        .list = *m_list,
        .machines = m_machines,
        .runner = m_runner,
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
        .runner = m_runner,
    });
    m_record = makeRecord();
    // The parts that read the restore learn of it before the window's observers do.
    connect(m_record.get(), &WindowRecord::hasRestoredChanged, this, [this] {
        m_list->setRestored(m_record->hasRestored());
        m_threads->setRestored(m_record->hasRestored());
    });
    // Qt runs slots in the order of their connection, so this line has to stay below the one
    // above. Swapped, observers would be told of the restore while the list and the threads still
    // count as not restored.
    connect(m_record.get(), &WindowRecord::hasRestoredChanged, this, &AppModel::hasRestoredChanged);
    m_finding = std::make_unique<WindowFind>(WindowFind::Services{
        .store = m_store,
        .files = m_windowFiles->files(),
        .tabs = *m_tabs,
        .preview = *m_previewing,
        .transcripts = m_transcripts,
        .machines = m_machines,
        .runner = m_runner,
    });
    m_newSessions = std::make_unique<NewSessions>(NewSessions::Services{
        .store = m_store,
        .clock = m_clock,
        .userProjects = *m_userProjects,
        .browser = *m_browser,
        .tabs = *m_tabs,
        .list = *m_list,
        .threads = *m_threads,
        .edits = *m_edits,
        .find = *m_finding,
        .machines = m_machines,
        .runner = m_runner,
        .preview = m_previewing.get(),
    });
    m_welcoming = std::make_unique<WindowWelcome>(WindowWelcome::Services{
        .store = m_store,
        .windowID = m_windowID,
        .indexStatus = m_indexStatus,
        .welcome = m_welcome,
        .browser = *m_browser,
        .list = *m_list,
        .visibility = *m_visibility,
        .runner = m_runner,
        .phone = services.phone,
        .machines = m_machines,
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
        .runner = m_runner,
        .windows = [this]() -> std::optional<QList<RunningSessions*>> {
            // As for the thread followers, nullopt stands for a missing registry and not for an
            // absence of windows.
            if (!m_windows) return std::nullopt;
            QList<RunningSessions*> windows;
            for (AppModel* model : m_windows->models())
                windows.append(&model->running());
            return windows;
        },
        .isWindowVisible = [this] { return m_isWindowVisible; },
    });
    // What the lower parts tell the higher ones.
    const auto save = [this] { m_record->save(); };
    // Failures of edits and of projects share m_launchFailure, where a later one replaces an
    // earlier one.
    const auto showFailure = [this](const CorvaneError& failure) { m_launchFailure = failure; };
    const auto openLinkAsked = [this](const QUrl& url) {
        if (openLink) openLink(url);
    };
    connect(m_shells.get(), &WindowShells::saveAsked, this, save);
    connect(m_shells.get(), &WindowShells::focusTerminalAsked, this, &AppModel::focusTerminal);
    connect(m_actions.get(), &WindowActions::resuming, this, [this](const SessionKey& key) {
        // The conversation being searched is about to be written again.
        if (m_finding->find().isShowing(key)) m_finding->find().hide();
    });
    connect(m_actions.get(), &WindowActions::linkOpenAsked, this, openLinkAsked);
    connect(m_edits.get(), &SessionEdits::saveAsked, this, save);
    connect(m_edits.get(), &SessionEdits::failed, this, showFailure);
    connect(m_projects.get(), &WindowProjects::failed, this, showFailure);
    connect(m_finding.get(), &WindowFind::focusTerminalAsked, this, &AppModel::focusTerminal);
    connect(m_finding.get(), &WindowFind::linkOpenAsked, this, openLinkAsked);
    // m_isWindowVisible has two writers, this slot and the visibility observer further down.
    // RunningSessions reads the value back through the isWindowVisible function it was given.
    connect(m_running.get(), &RunningSessions::windowVisibleSet, this,
            [this](bool visible) { m_isWindowVisible = visible; });
    connect(m_running.get(), &RunningSessions::filterAsked, this, &AppModel::setFilter);
    connect(m_running.get(), &RunningSessions::saveAsked, this, save);
    connect(m_running.get(), &RunningSessions::frontArtifactsToFollow, m_finding.get(),
            &WindowFind::followFrontArtifacts);
    // ThreadFollower is built before RunningSessions and WindowShells and has no reference to
    // either, so it asks for their listings by signal.
    connect(m_threads.get(), &ThreadFollower::runningSessionsAsked, m_running.get(),
            &RunningSessions::listRunningSessions);
    connect(m_threads.get(), &ThreadFollower::shellTabsAsked, this, [this] { m_shells->listShellTabs(); });
    connect(m_welcoming.get(), &WindowWelcome::cameIntoView, this, [this] {
        // Back in view: the front folder's git state is read again at once.
        m_windowGit->nudgeGit();
        m_windowFiles->changes().lookIntoFolders();
    });
    // A change of front is told in two signals. Git and the files act on the leaving, which
    // carries the old session; find and the artifacts act on the arrival, which carries the new
    // key.
    connect(m_tabs.get(), &WindowTabs::frontLeaving, this, [this](const std::optional<SessionSummary>& old) {
        m_windowGit->followGit(old);
        m_windowFiles->followFiles();
    });
    connect(m_tabs.get(), &WindowTabs::frontArrived, this, [this](const std::optional<SessionKey>& key) {
        m_finding->findFollowsFront(key);
        m_finding->followFrontArtifacts();
    });
    connect(m_tabs.get(), &WindowTabs::uncoverAsked, m_list.get(), &ListPresentation::uncoverInList);
    connect(m_tabs.get(), &WindowTabs::switcherHideAsked, m_newSessions.get(), &NewSessions::hideSwitcher);
    connect(m_tabs.get(), &WindowTabs::resumeAsked, this,
            [this](const SessionSummary& session) { m_actions->resume(session, std::nullopt); });
    // The session belongs to another window's tabs, so the request is handed on through the
    // registry. Without a registry, or with no window for the key, it is dropped. The relinquish
    // request below takes the same path.
    connect(m_tabs.get(), &WindowTabs::keyboardAskedElsewhere, this, [this](const SessionKey& key) {
        if (m_windows)
            if (AppModel* other = m_windows->model(key)) other->tabs().takeKeyboard(key);
    });
    connect(m_tabs.get(), &WindowTabs::relinquishAskedElsewhere, this, [this](const SessionKey& key) {
        if (m_windows)
            if (AppModel* other = m_windows->model(key)) other->tabs().relinquish(key);
    });
    connect(m_previewing.get(), &WindowPreview::switcherHideAsked, this, [this] {
        if (m_newSessions->switcherVisible()) m_newSessions->hideSwitcher();
    });

    // The callbacks below are plain functions and not connections, so Qt does not cut them when
    // this object is destroyed. The guarded pointer turns a late call into nothing.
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
    m_browser->onStart = [self] {
        if (self) self->m_list->readActivityAhead();
    };
    m_browser->onRowsComing = [self](const QList<SessionSummary>& rows) {
        if (!self) return;
        // The threads see the rows before the list does, the same order as in onRows.
        self->m_threads->rowsComing(rows);
        self->m_list->rowsComing(rows);
    };
    // setFilter saves nothing itself; the save of a changed filter is left to this callback.
    m_browser->onFilterChange = [self] {
        if (!self) return;
        self->m_list->filterChanged();
        self->m_record->save();
    };

    // onChange holds a single function on an object that the windows share. If each window
    // assigned it, the last one would displace the others, so the primary window alone takes it,
    // together with the text size callback.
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
        // Changes of another kind, and those of other windows, are ignored. get_if gives null for
        // another kind, so the window ID is compared just when there is one.
        if (const auto* window = std::get_if<WindowVisibility::Window>(&change);
            window && window->window == self->m_windowID)
            self->m_isWindowVisible = window->seen;
    });

    // Following starts after the parts have been made and connected, because a change reported
    // from here on can reach any of them through the slots above.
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

// QUrl keeps the scheme in lower case, so a link written with HTTPS passes as well. A link with
// http, file or no scheme is refused. False covers both a refusal and a failure of the desktop to
// open the link.
bool AppModel::openWithDesktop(const QUrl& url) {
    // Links come from transcripts: only web pages over https are opened.
    if (url.scheme() != QLatin1String("https")) {
        // The link's text goes through Log::privateText before it is logged, while the scheme is
        // written as it is.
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
    // The restore comes after the lists, the machines and the runner have been started, and the
    // welcome is decided after the restore.
    m_record->restore();
    m_welcoming->decideWelcome();
    m_userProjects->load();
    const QPointer<AppModel> self(this);
    // The index may settle long after start, possibly when this window has gone, so the pointer is
    // tested first. Tiers are settled here just if the list folds earlier sessions at that time.
    m_indexStatus.whenSettled([self] {
        if (self && self->m_list->foldsEarlier())
            self->m_list->settleTiers(std::chrono::milliseconds::zero());
    });
}

// The full stop: first the sources of rows, so that no new ones come in during the teardown, then
// the window's own parts. Lists supplied from outside go on running, since other windows may read
// them.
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
    // A window closed for good leaves no record behind. The primary window, and any window that
    // closes because the application ends, has its record flushed instead. This happens before the
    // sessions are released and the window is taken out of m_openSessions, so the record is
    // settled while the window still counts as open.
    if (closingForGood())
        m_record->discard();
    else
        m_record->flush();
    m_running->releaseEndedSessions();
    m_windowGit->stopFollowingGit();
    m_windowFiles->stopFiles();
    // m_openSessions and the visibility service can outlive this window, so both are told that its
    // ID is no longer in use.
    m_openSessions.windowClosed(m_windowID);
    m_visibility->closed(m_windowID);
}

// Stops the sources of rows as stop does and flushes the record, but leaves the window's
// followers, git, files and entries in the shared services as they are. The record is flushed for
// a secondary window too, with no look at closingForGood.
void AppModel::stopKept() {
    m_browser->stop();
    m_threads->stopWatchingForRows();
    if (m_ownsAppLists) {
        m_projectMembers->stop();
        m_archivedProbe->stop();
    }
    m_record->flush();
}

// The primary window does not count as closing for good, whatever the registry says. Another
// window does, unless a registry reports that the application is terminating; without a registry
// it is taken to be for good.
bool AppModel::closingForGood() const {
    if (m_windowID.isPrimary()) return false;
    return !m_windows || !m_windows->isTerminating();
}

WindowRegistry* AppModel::windows() const {
    return m_windows;
}

// Until a registry is set, lookups of other windows find nothing. The signal is sent even if the
// same registry is set again.
void AppModel::setWindows(WindowRegistry* registry) {
    m_windows = registry;
    Q_EMIT windowsChanged();
}

// -- state --

SessionFilter AppModel::filter() const {
    return m_browser->filter();
}

void AppModel::setFilter(const SessionFilter& filter) {
    // An equal filter is turned away before m_filterTouched is set, so setting the filter already
    // in use does not count as touching it.
    if (filter == m_browser->filter()) return;
    // Set before the browser gets the filter, so that the flag already holds when onFilterChange
    // runs.
    m_filterTouched = true;
    m_browser->setFilter(filter);
}

} // namespace corvane
