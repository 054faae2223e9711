/*
 * Turns one window's model into the factories and callbacks from which the root view builds its
 * panes, bars, panels and sheets. standardRootParts wraps the model's workspace share in a Window,
 * and the helpers above it copy that Window into the lambdas they return. Little is built here and
 * then: a view comes into being when its factory is called with a parent. Signal connections take
 * the view as their context, so they end with it, while lookups that may be asked late test the
 * Window and fall back to an empty answer. Refreshes that follow file changes go through
 * onNextTurn, which merges a burst of signals into one update.
 */
#include "CorvaneUI/Root/WindowParts.h"

#include "CorvaneUI/AppServices/PlanUsagePresentation.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Changes/ChangesAlerts.h"
#include "CorvaneUI/Changes/ChangesFailureSheet.h"
#include "CorvaneUI/Changes/ChangesSection.h"
#include "CorvaneUI/Changes/ChangesSplit.h"
#include "CorvaneUI/Changes/CompareView.h"
#include "CorvaneUI/Changes/DiffTabContent.h"
#include "CorvaneUI/Changes/DiffTabView.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorPane.h"
#include "CorvaneUI/FileViews/FileAlertsView.h"
#include "CorvaneUI/FileViews/FilesWorkspace.h"
#include "CorvaneUI/FileViews/OpenFileView.h"
#include "CorvaneUI/FileViews/SaveCues.h"
#include "CorvaneUI/FileViews/UnsavedFilesItem.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/NewSessionSheet.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Root/RootModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Sidebar/RenameSessionSheet.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Workspace/RemoteNoteItem.h"
#include "CorvaneUI/Workspace/ResumeBar.h"
#include "CorvaneUI/Workspace/SessionFindPane.h"
#include "CorvaneUI/Workspace/SessionOverviewView.h"
#include "CorvaneUI/Workspace/SessionPreviewView.h"
#include "CorvaneUI/Workspace/SessionSwitcherPanel.h"
#include "CorvaneUI/Workspace/ShellPane.h"
#include "CorvaneUI/Workspace/StatusBar.h"
#include "CorvaneUI/Workspace/TabStrip.h"
#include "CorvaneUI/Workspace/WelcomePane.h"
#include "CorvaneUI/Workspace/WorkspaceView.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace corvane {

namespace {

// The window's workspace share as the factories and the late callbacks keep it; empty once the model is
// gone.
class Window {
public:
    // Copies the workspace share once, so it outlives the local model it was taken from. The copy
    // refers to the window's objects without owning them; `lifetime` is the object whose
    // destruction marks them as gone.
    Window(const WorkspaceModel& parts, QObject& lifetime)
        : m_parts(std::make_shared<const WorkspaceModel>(parts))
        , m_alive(&lifetime) {}

    // Must be tested before a late callback dereferences: the two operators below do no check, and
    // still hand out the struct after the objects it refers to have been destroyed.
    explicit operator bool() const { return !m_alive.isNull(); }
    const WorkspaceModel& operator*() const { return *m_parts; }
    const WorkspaceModel* operator->() const { return m_parts.get(); }

private:
    // Shared, so that each lambda which captures a Window adds a reference and not another copy of
    // the whole struct.
    std::shared_ptr<const WorkspaceModel> m_parts;
    // Qt clears this pointer when the object is destroyed, so every copy of the Window turns false
    // at the same moment.
    QPointer<QObject> m_alive;
};

// The resume bar is made from the model directly, but it keeps the callback, which reads the
// session being searched each time it is asked and answers with none once the model is gone.
SessionPreviewView::Parts previewParts(const Window& app) {
    return {.resumeBar = [app](const SessionSummary& session, QWidget* parent) -> QWidget* {
        const Window window = app;
        return new ResumeBar(
            *app, session,
            [window] { return window ? window->finding.find().session() : std::optional<SessionKey>(); },
            parent);
    }};
}

// Looks a machine up at the time of asking, so the answer follows later changes of name or state.
// A machine without a badge gives nothing at all.
CueMachineLookup cueMachines(const Window& app) {
    const Window window = app;
    return [window](const MachineID& machine) -> std::optional<CueMachine> {
        if (!window) return std::nullopt;
        const std::optional<MachineBadge> badge = window->list.machineBadge(machine);
        if (!badge) return std::nullopt;
        MachinesModel* machines = window->machines;
        // The name is enough for an answer: with a badge but no machines model, the result carries
        // the name and an empty state.
        return CueMachine{.name = badge->name, .state = machines ? machines->state(machine) : std::nullopt};
    };
}

// The save and reload cues of the selected tab's buffer.
// Runs `apply` on the next turn, once however often it is asked before then, and never once `context` has
// gone: the files change while their window closes, when the bar's items must not rebuild.
std::function<void()> onNextTurn(QObject* context, std::function<void()> apply) {
    // Lives on the heap because every copy of the returned function has to share the one flag;
    // connecting the function to two signals copies it, and separate flags would let each signal
    // queue its own update.
    auto pending = std::make_shared<bool>(false);
    return [context = QPointer<QObject>(context), pending, apply = std::move(apply)] {
        // Tests and raises the flag in one step. If three signals arrive in one turn, the first
        // finds false and queues the call, the other two find true and return, and `apply` runs
        // once. The context is tested first, so nothing is queued for an object that is gone.
        if (!context || std::exchange(*pending, true)) return;
        // The context is handed to the timer as well, because it may be destroyed between this
        // call and the next turn; Qt then drops the queued call.
        QTimer::singleShot(0, context, [pending, apply] {
            *pending = false;
            // The flag is already lowered here, so a change that `apply` itself sets off queues a
            // further run and is not lost.
            apply();
        });
    };
}

// Makes the status bar's reload item and keeps it on the workspace's current buffer. The later
// updates wait for the next turn, while the first is made directly, so the item has its buffer
// before it is returned.
QWidget* outsideReloadItem(const Window& app, QWidget* parent) {
    auto* item = new OutsideReloadItem(cueMachines(app), Announcer::voiceOver(), parent);
    const Window window = app;
    const auto show = [item, window] {
        // The buffer is asked for when this runs, not when the signal came, so after several
        // changes in one turn only the last buffer is set.
        if (window) item->setBuffer(window->windowFiles.files().buffer().get());
    };
    const auto follow = onNextTurn(item, show);
    // Both signals share one deferred function, so a change that emits both leads to a single
    // update.
    for (const auto changed : {&WorkspaceFiles::editorsChanged, &WorkspaceFiles::rootLocationChanged})
        QObject::connect(&app->windowFiles.files(), changed, item, follow);
    show();
    return item;
}

// A computer's name as the window's badge for it gives it.
std::function<std::optional<QString>(const MachineID&)> machineNames(const Window& app) {
    // The result holds its own Window and reads the badge on each call, so a renamed machine is
    // given by its new name without any refresh here. No badge and no model give the same empty
    // answer.
    const Window window = app;
    return [window](const MachineID& machine) -> std::optional<QString> {
        if (!window) return std::nullopt;
        if (const std::optional<MachineBadge> badge = window->list.machineBadge(machine)) return badge->name;
        return std::nullopt;
    };
}

// The file panel's access to the rest of the window: badges and states are looked up on demand,
// and a change of machines is passed on as a signal.
FilePanel::Window filePanelWindow(const Window& app) {
    const Window window = app;
    return FilePanel::Window{
        .machineBadge = [window](const std::optional<MachineID>& machine) -> std::optional<MachineBadge> {
            return window ? window->list.machineBadge(machine) : std::nullopt;
        },
        .machineState = [window](const MachineID& machine) -> std::optional<MachineState> {
            // Two things can be missing, the window and its machines model, and both lead to an
            // empty state.
            MachinesModel* machines = window ? window->machines : nullptr;
            return machines ? machines->state(machine) : std::nullopt;
        },
        .followMachines =
            [window](QObject* context, std::function<void()> changed) {
                // The caller's object is the connection's context, so the callback stops when that
                // object is destroyed and needs no explicit disconnect.
                if (!window) return;
                QObject::connect(&window->list, &ListPresentation::machinesChanged, context,
                                 std::move(changed));
            },
        // The git changes section under the tree.
        .content = [window](QWidget* tree, QWidget* parent) -> QWidget* {
            // Without a model there are no changes to show, so the tree is returned by itself and
            // the panel still gets its content.
            if (!window) return tree;
            // The section has no parent at first; it goes with the tree into the split, and the
            // split is what the panel receives in the tree's place.
            auto* section = new ChangesSection(window->windowFiles.changes(), {.clock = &window->clock});
            auto* split = new ChangesSplit(window->windowFiles.changes(), tree, section, parent);
            // The commit box's warning names the sessions at work in the folder.
            QObject::connect(&window->openSessions, &OpenSessions::sessionsChanged, section,
                             &ChangesSection::refresh);
            return split;
        },
    };
}

// Gathers what the editor pane needs from outside the file model. The callbacks that read the
// window's state give a neutral value once it is gone: the light theme, empty owners, no project,
// or false for a mention.
EditorPane::Window editorPaneWindow(const Window& app) {
    const Window window = app;
    const auto names = machineNames(app);
    // "its computer" for one the window has no badge for; none on this computer.
    const auto placeName = [names](const std::optional<MachineID>& machine) -> std::optional<QString> {
        if (!machine) return std::nullopt;
        return names(*machine).value_or(QStringLiteral("its computer"));
    };
    return EditorPane::Window{
        .header =
            {
                .theme =
                    [window] {
                        // A theme has to be returned in every case, so a fixed light one stands in
                        // when the window's can no longer be read.
                        return window ? window->windowFiles.editorTheme() : TerminalTheme::corvaneLight();
                    },
                .owners = [window] { return window ? window->windowFiles.fileOwners() : FileOwners(); },
                .tabs =
                    {
                        .machineName = names,
                        .machineHome = [window](const MachineID& machine) -> std::optional<QString> {
                            MachinesModel* machines = window ? window->machines : nullptr;
                            return machines ? machines->home(machine) : std::nullopt;
                        },
                        .diffHelp =
                            [](const DiffTab& diff, const std::optional<QString>& machine) {
                                // Needs nothing from the window: the text is worked out from the
                                // diff and the machine name passed in.
                                return DiffTabContent::help(diff.side(), diff.fileLocation(), machine);
                            },
                        .revealInPanel =
                            [window] {
                                if (window) window->windowFiles.files().revealInPanel();
                            },
                        .mention =
                            [window](const QList<QUrl>& urls) {
                                // The result tells the caller whether the mention was taken, so a
                                // missing window counts as not taken.
                                return window && window->windowFiles.files().mention(urls);
                            },
                    },
            },
        .otherProject = [window](const EditorBuffer& buffer) -> std::optional<AnotherProjectLine::Project> {
            if (!window) return std::nullopt;
            // Passes on just the title and the sessions, in the pane's own type; a buffer for
            // which the window model finds no other project gives nothing.
            const std::optional<WindowFiles::OtherProject> other = window->windowFiles.otherProject(buffer);
            if (!other) return std::nullopt;
            return AnotherProjectLine::Project{.title = other->title, .sessions = other->sessions};
        },
        .openSession =
            [window](const SessionKey& key) {
                if (window) window->tabs.open(key, false);
            },
        .diffView =
            {
                .make = [window](const EditorPane::DiffInputs& inputs, QWidget* parent) -> QWidget* {
                    if (!window) return nullptr;
                    // The view keeps the Escape callback, so it holds a pointer that clears itself
                    // and does nothing once the files are gone.
                    const QPointer<WorkspaceFiles> files(&window->windowFiles.files());
                    return new DiffTabView(inputs.diff, window->windowFiles.files(), inputs.theme,
                                           {.machineName = inputs.machineName,
                                            .onEscape =
                                                [files] {
                                                    if (files) files->focusTerminal();
                                                }},
                                           parent);
                },
                .update =
                    [](QWidget* view, const EditorPane::DiffInputs& inputs) {
                        // An update carries over the theme alone; the diff and the machine name
                        // stay as they were when the view was made. The cast gives null for a
                        // widget of another type, which is then left as it is.
                        if (auto* diff = qobject_cast<DiffTabView*>(view)) diff->setTheme(inputs.theme);
                    },
            },
        .compareView = [services = &app->windowFiles.files().services()](
                           const std::shared_ptr<EditorBuffer>& buffer, const std::optional<QString>& machine,
                           std::function<void()> dismiss, QWidget* parent) -> QWidget* {
            // The pane's own sheet holds it.
            return CompareView::inSheet(buffer, machine, std::move(dismiss), parent, services);
        },
        .announcer = Announcer::voiceOver(),
    };
}

QWidget* editorPane(const Window& app, QWidget* parent) {
    // The pane copies nothing of the theme's source: it gets a callback and has to be told when to
    // ask again, which the two connections below do.
    auto* pane = new EditorPane(app->windowFiles.files(), editorPaneWindow(app), app->clock, parent);
    // The editor, the preview and a diff wear the front session's theme, and follow every change of it.
    QObject::connect(&app->tabs, &TabsView::openSessionChanged, pane, &EditorPane::refresh);
    // Needed beside the tab signal, because the theme can change while the same session stays in
    // front.
    QObject::connect(&app->windowFiles, &WindowFiles::editorThemeChanged, pane, &EditorPane::refresh);
    return pane;
}

QWidget* filesWorkspace(const Window& app, QWidget* parent, QWidget* terminal, QWidget* footer) {
    // The terminal and the footer exist already, but the workspace expects factories. This wraps a
    // widget in one that reparents it and returns it. Each call gives the same widget, so a second
    // call would move it and not make another.
    const auto adopt = [](QWidget* widget) {
        return [widget](QWidget* parent) {
            widget->setParent(parent);
            return widget;
        };
    };
    // The editor, unlike the two adopted widgets, is built only when its factory is called.
    return new FilesWorkspace(app->windowFiles.files(),
                              {.terminal = adopt(terminal),
                               .footer = adopt(footer),
                               .editor = [app](QWidget* parent) { return editorPane(app, parent); },
                               .panel = filePanelWindow(app)},
                              parent);
}

// The unsaved files of every window, those of this one first.
QWidget* unsavedFilesItem(const Window& app, QWidget* parent) {
    // Two paths lead to an update: a change of the set of open buffers, and an edit or save that
    // flips one buffer's unsaved state. Both end in the same deferred function, which reads the
    // whole list anew.
    const Window window = app;
    auto* item = new UnsavedFilesItem(
        [window](EditorBuffer& buffer) {
            // The item gives back a plain reference, but opening needs the shared pointer, so the
            // buffer is found again by its address. One that has been saved or closed since the
            // list was drawn matches nothing, and the click does nothing.
            if (!window) return;
            for (const std::shared_ptr<EditorBuffer>& shown :
                 window->windowFiles.files().services().buffers().unsavedBuffers())
                if (shown.get() == &buffer) window->windowFiles.files().openUnsaved(shown);
        },
        parent);
    // The list and whether its files can be opened are read together at the time of the update, so
    // the two agree.
    const auto follow = onNextTurn(item, [item, window] {
        if (window)
            item->setList(window->windowFiles.unsavedList(), window->windowFiles.files().canOpenUnsaved());
    });
    // Every open buffer's edits, followed anew when the store's buffers change.
    auto dirty = std::make_shared<QList<QMetaObject::Connection>>();
    // Rebuilds the per-buffer connections from nothing. With two buffers open and a third added,
    // two connections are dropped and three made. If the old ones stayed, each change of the set
    // would connect the remaining buffers once more.
    const auto followBuffers = [item, window, dirty, follow] {
        for (const QMetaObject::Connection& connection : std::as_const(*dirty))
            QObject::disconnect(connection);
        // Cleared even when the model is gone, so no ended connection stays in the list.
        dirty->clear();
        if (!window) return;
        for (const auto& buffer : window->windowFiles.files().services().buffers().buffers())
            dirty->append(QObject::connect(buffer.get(), &EditorBuffer::isDirtyChanged, item, follow));
        // A buffer that opens or closes can change the list without any signal of its own, so the
        // list is refreshed here too.
        follow();
    };
    // The reconnecting itself is not deferred, so an edit to a new buffer later in the same turn
    // is already followed.
    QObject::connect(&app->windowFiles.files().services().buffers(), &BufferStore::buffersChanged, item,
                     followBuffers);
    // Makes the first connections and queues the first list, which therefore reaches the item on
    // the next turn.
    followBuffers();
    for (const auto changed : {&WorkspaceFiles::editorsChanged, &WorkspaceFiles::rootLocationChanged})
        QObject::connect(&app->windowFiles.files(), changed, item, follow);
    return item;
}

// Each entry is a factory that the workspace view calls with the parent for the new widget.
// `openSettings` comes by reference and is captured by value, since the factories are called after
// this function has returned.
WorkspaceParts workspaceParts(const Window& app, const std::function<void()>& openSettings) {
    return WorkspaceParts{
        .tabStrip = [app](QWidget* parent) -> QWidget* { return new TabStrip(*app, parent); },
        // The bar follows the front session itself.
        .statusBar = [app](QWidget* parent, const SessionSummary&) -> QWidget* {
            // The bar gets its items as factories too, each of which sets up its own connections
            // to the window's files.
            return new StatusBar(
                *app, parent,
                {.remoteNote = [app](QWidget* parent) -> QWidget* {
                     return new RemoteNoteItem(app->windowFiles.remoteNotes(), Announcer::voiceOver(),
                                               parent);
                 },
                 .outsideReload = [app](QWidget* parent) { return outsideReloadItem(app, parent); },
                 .unsavedFiles = [app](QWidget* parent) { return unsavedFilesItem(app, parent); },
                 .costText =
                     [](const SessionReport& report, std::optional<bool> hasPlan) {
                         // `hasPlan` goes through as it is, so an unknown plan stays distinct from
                         // having none. Numbers follow the application's default locale.
                         return PlanUsagePresentation::sessionCost(report, hasPlan, QLocale());
                     },
                 .hasPlan = [watch = QPointer<PlanUsageWatch>(app->planUsage)](
                                ProviderID provider) -> std::optional<bool> {
                     // No watch means unknown, which is not the same as false.
                     return watch ? watch->hasPlan(provider) : std::nullopt;
                 },
                 .hasPlanChanged =
                     [watch = QPointer<PlanUsageWatch>(app->planUsage)](QObject* receiver,
                                                                        std::function<void()> changed) {
                         // Without a watch nothing is connected, and the answer above simply stays
                         // unknown.
                         if (watch)
                             QObject::connect(watch, &PlanUsageWatch::readingsChanged, receiver, std::move(changed));
                     }});
        },
        .overview = [app](QWidget* parent) -> QWidget* { return new SessionOverviewView(*app, parent); },
        .welcome = [app, openSettings](QWidget* parent) -> QWidget* {
            return new WelcomePane(*app, parent, false, openSettings);
        },
        .session =
            {
                // The pane follows the front session's shells itself.
                .shellPane = [app](QWidget* parent, const SessionKey&, const SessionSummary&) -> QWidget* {
                    return new ShellPane(*app, parent);
                },
                .preview = [app](QWidget* parent, const SessionSummary& session) -> QWidget* {
                    return new SessionPreviewView(*app, session, previewParts(app), parent);
                },
                .findPane = [app](QWidget* parent, const SessionSummary& session) -> QWidget* {
                    return new SessionFindPane(*app, session, parent);
                },
            },
        .files = [app](QWidget* parent, QWidget* terminal,
                       QWidget* footer) { return filesWorkspace(app, parent, terminal, footer); },
    };
}

// A sheet is built at the moment it is to be shown, so it starts from what the model holds then.
SessionSheets::Parts sheetParts(const Window& app, const std::function<void()>& openSettings) {
    return SessionSheets::Parts{
        .newSessionSheet = [app](QWidget* parent) -> QDialog* {
            // The machine and the directory are read once, as the sheet's starting place; later
            // changes reach it only through the connections below.
            auto* sheet =
                new NewSessionSheet(app->newSessions.newSessionWindow(),
                                    NewSessionPlace{.machine = app->newSessions.newSessionMachine(),
                                                    .directory = app->newSessions.newSessionDirectory()},
                                    parent);
            QObject::connect(&app->list, &ListPresentation::machinesChanged, sheet,
                             &NewSessionSheet::followMachine);
            // A window without a runner still gets a sheet, one that has no changes of agents to
            // follow. With a runner, both signals lead to the same refresh.
            if (SessionRunner* runner = app->runner())
                for (const auto changed :
                     {&SessionRunner::availabilityChanged, &SessionRunner::updatingChanged})
                    QObject::connect(runner, changed, sheet, &NewSessionSheet::followAgents);
            return sheet;
        },
        .welcomeSheet = [app, openSettings](QWidget* parent) -> QDialog* {
            return new WelcomeSheet(*app, parent, openSettings);
        },
        .renameSheet = [app](const SessionSummary& session, QWidget* parent) -> QDialog* {
            return new RenameSessionSheet(app->edits, session, parent);
        },
        .welcomeSheetVisible = [app] { return app->welcoming.welcomeSheetVisible(); },
        .hideWelcomeSheet = [app] { app->welcoming.setWelcomeSheetVisible(false); },
    };
}

NoticeColumn::Sources noticeSources(const Window& app, const std::function<void()>& openSettings,
                                    SettingsSaving* settingsSaving) {
    // The watch is tracked by its own pointer because its notices may be asked for at any time:
    // without it there is an empty list, and a dismissal does nothing.
    const QPointer<FormatWatch> watch(app->formatWatch);
    return NoticeColumn::Sources{
        .formatNotices = [watch] { return watch ? watch->notices() : QList<FormatNotice>(); },
        .dismissFormatNotice =
            [watch](const FormatNotice& notice) {
                if (watch) watch->dismiss(notice);
            },
        .phoneQuestionWaits = [app] { return app->welcoming.phoneQuestionWaits(); },
        .showsPhoneNotice = [app] { return app->welcoming.showsPhoneNotice(); },
        .phoneNoticeText = [app] { return app->welcoming.phoneNoticeText(); },
        .dismissPhoneNotice = [app] { app->welcoming.dismissPhoneNotice(); },
        .openSettings = openSettings,
        .settingsSaving = settingsSaving,
        .serverEndedNotice =
            [app]() -> std::optional<QString> {
                // There are two steps, since the function itself may be unset and may also return
                // null. The runner is asked for on every call, so one that is replaced later is
                // picked up.
                const SessionRunner* runner = app->runner ? app->runner() : nullptr;
                return runner ? runner->serverEndedNotice() : std::nullopt;
            },
        .dismissServerEndedNotice =
            [app] {
                if (SessionRunner* runner = app->runner ? app->runner() : nullptr) runner->dismissServerEndedNotice();
            },
    };
}

} // namespace

RootParts standardRootParts(AppModel& whole, std::function<void()> openSettings,
                            std::function<void()> openClaudeApp) {
    // This model is local to the call. The lambdas below survive it because the Window holds its
    // own copy of the workspace share.
    const RootModel model = rootModel(whole);
    const Window app{model.workspace, model.menus.lifetime};
    return RootParts{
        .workspace = [app, openSettings](QWidget* parent) -> QWidget* {
            // The inner parts are made anew on each call, whereas the notice sources and the sheet
            // factories below are put together right away.
            return new WorkspaceView(*app, workspaceParts(app, openSettings), parent);
        },
        .switcherPanel = [app](QWidget* parent) -> QWidget* {
            return new SessionSwitcherPanel(*app, parent);
        },
        .finderPanel = [app](QWidget* parent) -> QWidget* {
            return OpenFileView::forWorkspace(app->windowFiles.files(), machineNames(app), parent);
        },
        .finderVisible = [app] { return app->windowFiles.files().isFinderVisible(); },
        .hideFinder = [app] { app->windowFiles.files().hideFinder(); },
        .notices = noticeSources(app, openClaudeApp ? openClaudeApp : openSettings, whole.settingsSaving()),
        .sheets = sheetParts(app, openSettings),
        .fileAlerts = [app](QWidget* window) -> QObject* {
            return FileAlertsView::forWorkspace(window, app->windowFiles.files(), app->clock,
                                                machineNames(app), window);
        },
        .changesAlerts = [app](QWidget* window) -> QObject* {
            // The alerts may call back later, so the files are held by a pointer that clears
            // itself.
            const QPointer<WorkspaceFiles> files(&app->windowFiles.files());
            return new ChangesAlerts(window, app->windowFiles.changes(),
                                     {.copyToPasteboard =
                                          [files](const QString& text) {
                                              // Checks both the files and their copy function, as
                                              // the latter may be unset; the text is then not
                                              // copied.
                                              if (files && files->copyToPasteboard)
                                                  files->copyToPasteboard(text);
                                          }},
                                     window);
        },
    };
}

} // namespace corvane
