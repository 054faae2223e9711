// The window's files controller and git changes panel: how they are made, tied to the front session's
// folder and git state, and saved with the window.

#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/AppModelFiles_p.h"

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/RemoteNotes.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>

namespace corvane {

// Builds the files controller, then the changes panel, whose callbacks reach into m_files, so the
// order matters. It has to run before files() or changes() is used, as both dereference what is
// made here. Services passed in are borrowed and must outlive the window's files.
void AppModel::makeFiles(FileServices* services, std::shared_ptr<CommitMessages> messages) {
    if (!services) {
        // A window without the program's services (tests) keeps its own, on this computer only.
        m_ownFileServices = std::make_unique<FileServices>(nullptr, nullptr, QStringList(), nullptr);
        services = m_ownFileServices.get();
    }
    // The wiring is built over the files controller and handed to the layout as a raw pointer, so
    // the layout must not use it once the model has let it go.
    m_files = std::make_unique<WorkspaceFiles>(*services, &m_clock);
    m_filesWiring = std::make_unique<FilesWiring>(*m_files);
    m_layout->setFilePanes(m_filesWiring.get());
    if (!messages) messages = std::make_shared<CommitMessages>();

    const QPointer<AppModel> self(this);
    // Callbacks that capture this rely on the model owning the panel. They look up the git state
    // and the files at each call, so the panel sees later changes without being told the new
    // values.
    m_changes = std::make_unique<ChangesModel>(
        std::move(messages),
        ChangesModel::Window{
            .gitObservation = [this] { return m_gitObservation; },
            .gitKeptReading = [this] { return m_gitKeptReading; },
            .gitFolder = [this] { return m_gitFolder; },
            .gitMachine = [this] { return m_gitMachine; },
            .gitService = [this] { return m_gitService; },
            .nudgeGit = [this] { nudgeGit(); },
            .machineBadge = [this](const std::optional<MachineID>& machine) { return machineBadge(machine); },
            .machineState = [this](const MachineID& machine) -> std::optional<MachineState> {
                return m_machines ? m_machines->state(machine) : std::nullopt;
            },
            .openSessions = [this] { return m_openSessions.sessions(); },
            .activityOf = [this](const SessionSummary& summary) { return activity(summary); },
            .isSeen = gitIsSeen(),
            .clock = &m_clock,
            .services = services,
            .rootLocation = [this] { return m_files->rootLocation(); },
            .isPanelVisible = [this] { return m_files->isPanelVisible(); },
            .setPanelVisible = [this](bool visible) { m_files->setPanelVisible(visible); },
            .open = [this](const FileLocation& location,
                           bool focus) { m_files->open(location, std::nullopt, focus); },
            .openDiff = [this](const GitDiffTarget& target, bool focus) { m_files->openDiff(target, focus); },
            .revealFolder = [this](const FileLocation& folder) { m_files->revealFolder(folder); },
            .remove = [self](QList<FileLocation> entries) -> QCoro::Task<> {
                // The model is checked before the await and not touched after it, so it may go
                // away while the removal runs.
                if (!self) co_return;
                // Made in a statement of its own, as g++ 12 wants of awaited tasks.
                auto removing = self->m_files->remove(std::move(entries));
                co_await std::move(removing);
            },
            .copyToPasteboard =
                [this](const QString& text) {
                    // The hook is looked up when text is copied, so it can be set or replaced
                    // after this point. Unset, the copy does nothing.
                    if (m_files->copyToPasteboard) m_files->copyToPasteboard(text);
                },
            .onCopiedPath =
                [this](const std::optional<MachineID>& machine) {
                    if (m_files->onCopiedPath) m_files->onCopiedPath(machine);
                },
            .onFocusTerminal = [this] { focusTerminal(); },
        });

    // One callback saves the window for both the files and the changes panel. stopFiles clears the
    // two copies separately.
    m_files->onStateChange = [self] {
        if (self) self->saveWindowState();
    };
    m_changes->onStateChange = m_files->onStateChange;
    m_files->onFocusTerminal = [self] {
        if (self) self->focusTerminal();
    };
    m_files->mentionTarget = [self] {
        return self ? self->mentionTarget() : std::optional<WorkspaceFiles::MentionTarget>();
    };
    m_remoteNotes = std::make_unique<RemoteNotes>(m_clock);
    // The close key's owner follows the editor's keyboard; only the key window's rebuild moves it.
    for (auto signal : {&WorkspaceFiles::editorHasKeyboardChanged, &WorkspaceFiles::isGoToLineVisibleChanged,
                        &WorkspaceFiles::editorsChanged})
        connect(m_files.get(), signal, this, [self] {
            // The rebuild is put off, so several of these signals in a row needn't each rebuild
            // the menu on the spot.
            if (self) self->rebuildMenuStateLater();
        });
    m_files->isSeen = [self] { return self && self->m_visibility->isSeen(self->m_windowID); };
    // Reads the value filesFollowGit puts in the wiring. The raw pointer is good as long as
    // m_filesWiring is kept.
    m_files->setGitReading([wiring = m_filesWiring.get()] { return wiring->gitReading.value(); });
    m_files->followVisibility(*m_visibility, m_windowID);
    // A window without a machines model has nothing to follow, and the callbacks above then report
    // no machine state.
    if (m_machines) m_files->followMachines(*m_machines);
}

WorkspaceFiles& AppModel::files() const {
    return *m_files;
}

ChangesModel& AppModel::changes() const {
    return *m_changes;
}

void AppModel::saveFiles(WindowState& state) const {
    // Files and changes share one JSON record. The files' state creates it, the panel is handed
    // the same object, and only then is it stored in the window's state.
    QJsonObject record = WorkspaceFiles::toJson(m_files->savedState());
    m_changes->saving(record);
    state.files = record;
}

// Restores the files even with nothing saved or a record that failed to decode, passing an empty
// state in both cases. The changes panel still gets the raw record, or an empty object if there
// was none.
void AppModel::applyFiles(const WindowState& state) {
    std::optional<WorkspaceFiles::SavedState> saved;
    if (state.files) {
        try {
            saved = WorkspaceFiles::savedStateFromJson(*state.files);
        } catch (const DecodingError& error) {
            // A damaged files record costs the files their places, not the window its record.
            qCWarning(Log::ui(), "dropped the window's files record: %s", error.what());
        }
    }
    // The callback tells restore which machines this window shows. Without a machines model the
    // answer is no for any machine.
    m_files->restore(saved,
                     [this](const MachineID& machine) { return m_machines && m_machines->shows(machine); });
    m_changes->restore(state.files.value_or(QJsonObject()));
}

// Called after every write of the followed folder or of the published git state.
void AppModel::filesFollowGit() {
    // A live status wins, the kept reading fills in while there is none, and otherwise the reading
    // is cleared. Both are paired with m_gitMachine, so that has to be up to date before this is
    // called.
    std::optional<WorkspaceFiles::GitReading> reading;
    if (m_gitObservation)
        if (const std::optional<GitStatus> status = m_gitObservation->status())
            reading = WorkspaceFiles::GitReading{*status, m_gitMachine};
    if (!reading && m_gitKeptReading)
        reading = WorkspaceFiles::GitReading{m_gitKeptReading->status, m_gitMachine};
    // Set before gitChanged, so whoever reads the wiring in response to it gets the new reading.
    m_filesWiring->gitReading = reading;
    m_changes->gitChanged();
}

// Points the files at the front session's folder. No front session means no root, and a session on
// another machine takes its own path.
void AppModel::followFiles() {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) {
        m_files->followRoot(std::nullopt);
        return;
    }
    if (const std::optional<MachineID> machine = front->machine()) {
        followMachineFiles(*front, *machine);
        return;
    }
    const std::optional<ProjectRef>& project = front->project();
    std::optional<QString> root;
    // A present project wins over the working folder: with the project at /src/app and the session
    // working in /src/app/tools, the root is /src/app. A missing project gives no root, and the
    // working folder counts only for a session without a project.
    if (project && !project->isMissing)
        root = project->path;
    else if (!project)
        root = front->workingDirectory();
    if (!root) {
        // A moved project folder says so even when the session has a working folder.
        m_files->followRoot(std::nullopt, project && project->isMissing
                                              ? tr("The project folder has moved.")
                                              : tr("This session has no folder yet."));
        return;
    }
    // Recorded before the root changes, so the folder's link to this session is known by the time
    // the files follow it.
    FileBelonging::remember(*front, FileLocation{std::nullopt, *root});
    m_files->followRoot(QUrl::fromLocalFile(*root));
}

void AppModel::showOpenFile() {
    // The switcher goes first, so the two pickers aren't open over each other.
    if (m_newSessions->switcherVisible()) m_newSessions->hideSwitcher();
    m_files->showFinder();
}

// True when the close key should act on the open file instead of the session's tab. An open
// go-to-line field counts as being in the editor, though the editor itself doesn't hold the
// keyboard then.
bool AppModel::closeClosesFile() const {
    if (!m_files->editor()) return false;
    return m_files->editorHoldsKeyboard() || m_files->isGoToLineVisible();
}

// Goes to the terminal if the editor has the keyboard, and to the editor otherwise. With no editor
// open, or one showing neither text nor a diff, the second case does nothing.
void AppModel::switchFocusBetweenEditorAndTerminal() {
    if (m_files->editorHoldsKeyboard()) {
        focusTerminal();
        return;
    }
    const std::optional<WorkspaceFiles::Editor> editor = m_files->editor();
    if (!editor) return;
    const WorkspaceFiles::EditorContent::Kind kind = editor->content.kind();
    if ((kind == WorkspaceFiles::EditorContent::Kind::text ||
         kind == WorkspaceFiles::EditorContent::Kind::diff) &&
        !m_files->wantsEditorFocus())
        m_files->focusEditor();
}

// Leaves a request on the tabs instead of focusing a widget. The runner may hold the terminal
// under another key than the tab's, so that key is preferred and the tab's own used when there is
// none.
void AppModel::focusTerminal() {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return;
    std::optional<SessionKey> held;
    if (const SessionRunner* runner = m_runner.data()) held = runner->heldKey(*front);
    m_tabs->setTerminalToFocus(held.value_or(front->key()));
}

void AppModel::placeCloseShortcut() {
    // Only the window the person types in moves the key.
    const QWidget* watched = m_keyboardWindow.data();
    // Compares top-level windows, because the watched widget may be a child of one. The shortcut
    // is left as it is while another window is active.
    if (!watched || watched->window() != QApplication::activeWindow()) return;
    MenuShortcuts::placeClose(closeClosesFile());
}

QWidget* AppModel::keyboardWindow() const {
    return m_keyboardWindow.data();
}

void AppModel::watchKeyboard(QWidget* window) {
    // The same window is not watched a second time, so repeated calls with it are harmless.
    if (!window || m_keyboardWindow == window) return;
    m_keyboardWindow = window;
    m_files->keyboard().watch(window);
}

// The front root and the open folders are copied as they are now, while machine homes and names
// are looked up when asked. Those lookups check the model first, so they give nothing once it is
// gone.
FileOwners AppModel::fileOwners() const {
    const QPointer<const AppModel> self(this);
    return FileOwners{
        .front = m_files->rootLocation(),
        .folders = m_openSessions.folders(),
        .machineHome = [self](const MachineID& machine) -> std::optional<QString> {
            if (!self || !self->m_machines) return std::nullopt;
            return self->m_machines->home(machine);
        },
        .machineName = [self](const MachineID& machine) -> std::optional<QString> {
            if (!self) return std::nullopt;
            const std::optional<MachineBadge> badge = self->machineBadge(std::optional<MachineID>(machine));
            // No badge gives no name here, and the caller picks its own wording: otherProject says
            // "its computer".
            return badge ? std::optional(badge->name) : std::nullopt;
        },
        .localHome = QDir::homePath(),
    };
}

// Nothing unsaved gives no list at all, not an empty one, so a caller can test for it directly.
std::optional<UnsavedList> AppModel::unsavedList() const {
    const QList<std::shared_ptr<EditorBuffer>> buffers = m_files->services().buffers().unsavedBuffers();
    if (buffers.isEmpty()) return std::nullopt;
    const QList<WorkspaceFiles::Editor> tabs = m_files->tabs();
    // The very buffer a text tab shows, never an equal one.
    const auto isShownHere = [&tabs](const EditorBuffer& buffer) {
        // The kind is tested before the buffer is asked for, so a diff tab doesn't count as
        // showing the file. Neither does a tab in another window, as m_files holds this window's
        // tabs.
        for (const WorkspaceFiles::Editor& tab : tabs)
            if (tab.content.kind() == WorkspaceFiles::EditorContent::Kind::text &&
                tab.buffer().get() == &buffer)
                return true;
        return false;
    };
    return UnsavedList(buffers, fileOwners(), isShownHere);
}

// Tells which other project a file belongs to. Empty when the window has no root to compare with,
// when no home is found for the file, or when that home is the front one.
std::optional<AppModel::OtherProject> AppModel::otherProject(const EditorBuffer& buffer) const {
    const FileOwners owners = fileOwners();
    if (!owners.front) return std::nullopt;
    const std::optional<FileHome> home =
        owners.home(FileBelonging::paths(buffer), buffer.id().machine, buffer.project());
    if (!home || home->isFront) return std::nullopt;
    QString title = home->name;
    // A project named "api" on a machine named "devbox" is titled "api on devbox". Without a known
    // name it is "api on its computer", and a local project keeps its bare name.
    if (const std::optional<MachineID>& machine = home->root.machine)
        title += tr(" on ") + owners.machineName(*machine).value_or(tr("its computer"));
    return OtherProject{.home = *home, .title = title, .sessions = owners.sessions(*home)};
}

TerminalTheme AppModel::editorTheme() const {
    std::optional<TerminalTheme> front;
    if (const std::optional<SessionSummary> open = m_tabs->openSession()) front = theme(*open);
    return editorTheme(front, m_files->rootURL(), themes());
}

TerminalTheme AppModel::editorTheme(const std::optional<TerminalTheme>& front,
                                    const std::optional<QUrl>& root, const ThemeModel* themes) {
    // The front session's theme comes first, then the one the theme library resolves for the
    // root's project, and the light theme when there is no theme model. With no root the library
    // is asked without a project.
    if (front) return *front;
    if (themes) {
        std::optional<ProjectKey> project;
        if (root) project = ProjectKey::local(root->toLocalFile());
        return themes->library().resolve(std::nullopt, {}, project, std::nullopt, themes->systemIsDark());
    }
    return TerminalTheme::corvaneLight();
}

// Finds where a file mention can be typed. It needs a front session with a live process, since an
// entry may still be known to the runner after its process has ended.
std::optional<WorkspaceFiles::MentionTarget> AppModel::mentionTarget() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    SessionRunner* runner = m_runner.data();
    if (!front || !runner) return std::nullopt;
    const std::optional<SessionKey> key =
        SessionRunner::runningKey(*front, runner->running(), runner->index());
    if (!key) return std::nullopt;
    const std::optional<RunningSession> entry = runner->running(*key);
    if (!entry || !entry->isLive()) return std::nullopt;
    // The target may be kept after the runner is gone. Typing then returns false instead of
    // reaching a dead object.
    const QPointer<SessionRunner> held(runner);
    return WorkspaceFiles::MentionTarget{
        .provider = entry->execution.provider,
        .workingDirectory = QUrl::fromLocalFile(entry->execution.workingDirectory),
        .machine = entry->execution.host.machine(),
        // The runner removes control characters and pastes inside bracketed paste.
        .type = [held, key = *key](const QString& text) { return held && held->type(text, key); },
    };
}

void AppModel::stopFiles() {
    // The record was written last before this: closing the tabs must not write an empty one after it.
    m_files->onStateChange = nullptr;
    m_changes->onStateChange = nullptr;
    // The files and the panel are stopped but not destroyed, so files() and changes() remain valid
    // after this.
    m_files->stop();
    m_changes->stopCommit();
}

} // namespace corvane
