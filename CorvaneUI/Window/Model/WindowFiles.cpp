// The window's files controller and git changes panel: how they are made, tied to the front session's
// folder and git state, and saved with the window.

#include "CorvaneUI/Window/Model/WindowFiles.h"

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
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/Model/TabsView.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

namespace corvane {

// The layout's view of the panel and the editor's place, and the git reading the diff tabs follow.
struct WindowFiles::FilesWiring final : WindowLayout::FilePanes {
    // Keeps a reference to the panel and owns nothing, so it must not be used after the panel is
    // gone.
    explicit FilesWiring(WorkspaceFiles& files)
        : files(files) {}

    bool isPanelVisible() const override { return files.isPanelVisible(); }
    void setPanelVisible(bool visible) override { files.setPanelVisible(visible); }
    // The layout and the panel each have their own placement type, and these two methods translate
    // between them. Anything other than beside counts as below.
    WindowLayout::Placement placement() const override {
        return files.placement() == WorkspaceFiles::Placement::beside ? WindowLayout::Placement::beside
                                                                      : WindowLayout::Placement::below;
    }
    void setPlacement(WindowLayout::Placement placement) override {
        files.setPlacement(placement == WindowLayout::Placement::beside ? WorkspaceFiles::Placement::beside
                                                                        : WorkspaceFiles::Placement::below);
    }
    bool hasEditor() const override { return files.editor().has_value(); }

    WorkspaceFiles& files;
    // Written by filesFollowGit and read by the panel through the function passed to
    // setGitReading. As a QProperty it makes bindings that read it evaluate again when the value
    // changes.
    QProperty<std::optional<WorkspaceFiles::GitReading>> gitReading;
};

// Builds in order of need: the file services, the panel on top of them, the wiring around the
// panel, then the changes model, whose functions reach back into the panel. Hooks, signals and
// themes come last, when the objects they touch exist.
WindowFiles::WindowFiles(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    FileServices* fileServices = m_services.fileServices;
    if (!fileServices) {
        // A window without the program's services (tests) keeps its own, on this computer only.
        m_ownFileServices = std::make_unique<FileServices>(nullptr, nullptr, QStringList(), nullptr);
        fileServices = m_ownFileServices.get();
    }
    m_files = std::make_unique<WorkspaceFiles>(*fileServices, &m_services.clock);
    m_filesWiring = std::make_unique<FilesWiring>(*m_files);
    m_services.layout.setFilePanes(m_filesWiring.get());
    // The file panel and the editor count through the runner's counters, while there are any.
    m_files->countUsage = [runner = m_services.runner](UsageWeek::Event event) {
        if (runner)
            if (const std::shared_ptr<UsageRecording> usage = runner->usage()) usage->record(event);
    };
    // Moved out, so m_services holds no commit messages afterwards. A window that was given none
    // makes its own.
    std::shared_ptr<CommitMessages> messages = std::move(m_services.commitMessages);
    if (!messages) messages = std::make_shared<CommitMessages>();

    // The lambdas below capture git by reference. That binds them to the WindowGit object and not
    // to this local name, so they stay valid after the constructor for as long as that object
    // lives.
    WindowGit& git = m_services.git;
    const QPointer<WindowFiles> self(this);
    // The changes model knows the window only through these functions. They read the state when
    // called, so the model holds no copy of the root, the git folder or the open sessions that
    // could go stale.
    m_changes = std::make_unique<ChangesModel>(
        std::move(messages),
        ChangesModel::Window{
            .gitObservation = [&git] { return git.gitObservation(); },
            .gitKeptReading = [&git] { return git.gitKeptReading(); },
            .gitFolder = [&git] { return git.gitFolder(); },
            .gitMachine = [&git] { return git.gitMachine(); },
            .gitService = [&git] { return git.gitService(); },
            .nudgeGit = [&git] { git.nudgeGit(); },
            .machineBadge =
                [machines = m_services.machines](const std::optional<MachineID>& machine) {
                    return RunnerAnswers::machineBadge(machines, machine);
                },
            .machineState = [this](const MachineID& machine) -> std::optional<MachineState> {
                return m_services.machines ? m_services.machines->state(machine) : std::nullopt;
            },
            .openSessions = [this] { return m_services.openSessions.sessions(); },
            .activityOf =
                [self](const SessionSummary& summary) {
                    return self ? RunnerAnswers::activity(self->runner(), summary) : std::nullopt;
                },
            .isSeen = git.gitIsSeen(),
            .clock = &m_services.clock,
            .services = fileServices,
            .rootLocation = [this] { return m_files->rootLocation(); },
            .isPanelVisible = [this] { return m_files->isPanelVisible(); },
            .setPanelVisible = [this](bool visible) { m_files->setPanelVisible(visible); },
            .open = [this](const FileLocation& location,
                           bool focus) { m_files->open(location, std::nullopt, focus); },
            .openDiff = [this](const GitDiffTarget& target, bool focus) { m_files->openDiff(target, focus); },
            .revealFolder = [this](const FileLocation& folder) { m_files->revealFolder(folder); },
            .remove = [self](QList<FileLocation> entries) -> QCoro::Task<> {
                // The captured self belongs to the lambda object and not to the coroutine's frame,
                // so it is read only before the first suspension. The entries are a parameter by
                // value and do live in the frame.
                if (!self) co_return;
                // Made in a statement of its own, as g++ 12 wants of awaited tasks.
                auto removing = self->m_files->remove(std::move(entries));
                co_await std::move(removing);
            },
            .copyToPasteboard =
                [this](const QString& text) {
                    // The panel's copy hooks are set later, by wireMachineFiles, so they are
                    // looked up and tested at each call instead of being copied here.
                    if (m_files->copyToPasteboard) m_files->copyToPasteboard(text);
                },
            .onCopiedPath =
                [this](const std::optional<MachineID>& machine) {
                    if (m_files->onCopiedPath) m_files->onCopiedPath(machine);
                },
            .onFocusTerminal = [this] { Q_EMIT focusTerminalAsked(); },
        });

    m_files->onStateChange = [self] {
        if (self) Q_EMIT self->saveAsked();
    };
    m_changes->onStateChange = m_files->onStateChange;
    m_files->onFocusTerminal = [self] {
        if (self) Q_EMIT self->focusTerminalAsked();
    };
    m_files->mentionTarget = [self] {
        return self ? self->mentionTarget() : std::optional<WorkspaceFiles::MentionTarget>();
    };
    // Must exist before any note is written: refuseDrop, copyMachinePath and the copied-path hook
    // use it without a test.
    m_remoteNotes = std::make_unique<RemoteNotes>(m_services.clock);
    m_files->isSeen = [self] {
        return self && self->m_services.visibility.isSeen(self->m_services.windowID);
    };
    // The function holds a bare pointer to the wiring, which this window owns and makes once.
    // Replacing the wiring later would leave the panel with a dead pointer.
    m_files->setGitReading([wiring = m_filesWiring.get()] { return wiring->gitReading.value(); });
    m_files->followVisibility(m_services.visibility, m_services.windowID);
    // Without a machines model the window follows no other computers, and the destructor has no
    // handler to take back.
    if (m_services.machines) {
        m_files->followMachines(*m_services.machines);
        connect(m_services.machines, &MachinesModel::badgesChanged, m_changes.get(), &ChangesModel::machinesChanged);
        // The model and the id are kept so that the destructor can remove exactly this handler.
        // The fresh id tells it apart from the handlers of other windows on the same model.
        m_removalsFrom = m_services.machines;
        m_machineRemovals = QUuid::createUuid();
        m_services.machines->addRemovalHandler(m_machineRemovals, [self](const MachineID& machine) {
            if (self) self->m_changes->machineRemoved(machine);
        });
    }
    connect(&git, &WindowGit::gitFollowed, this, &WindowFiles::filesFollowGit);
    connect(&git, &WindowGit::becameKey, this, [this] { m_files->windowBecameKey(); });
    followThemes();
}

// Listens on two levels: the connection to the runner stays, while those to its theme model are
// made anew by watchThemes whenever the runner reports a change. Without a runner nothing is
// connected.
void WindowFiles::followThemes() {
    SessionRunner* runner = this->runner();
    if (!runner) return;
    // The runner's theme model may come after the window, or be replaced.
    connect(runner, &SessionRunner::themesChanged, this, [this] {
        // The new model is watched before the editor is told, so a change that follows at once is
        // not missed.
        watchThemes();
        Q_EMIT editorThemeChanged();
    });
    watchThemes();
}

void WindowFiles::watchThemes() {
    // The old connections are cut and the list emptied before the new model is looked up. A
    // replaced model can then no longer signal here, and without a model the method returns with
    // an empty list. Keeping them would send editorThemeChanged twice for one change if the model
    // stayed the same.
    for (const QMetaObject::Connection& connection : std::exchange(m_themesWatched, {}))
        disconnect(connection);
    ThemeModel* themes = RunnerAnswers::themes(runner());
    if (!themes) return;
    // Any theme the editor may wear lives in the library, and the appearance picks between two.
    m_themesWatched = {
        connect(themes, &ThemeModel::libraryChanged, this, &WindowFiles::editorThemeChanged),
        connect(themes, &ThemeModel::systemIsDarkChanged, this, &WindowFiles::editorThemeChanged),
    };
}

// Takes back what others hold of this window: the removal handler and the layout's pointer to the
// wiring. Both must go here, because the members are destroyed right after this body.
WindowFiles::~WindowFiles() {
    if (m_removalsFrom) m_removalsFrom->removeRemovalHandler(m_machineRemovals);
    m_services.layout.setFilePanes(nullptr);
}

// Both panels share one record. The files state creates it and the changes model then adds its
// part, so swapping the two steps would lose the changes.
void WindowFiles::saveFiles(WindowState& state) const {
    QJsonObject record = WorkspaceFiles::toJson(m_files->savedState());
    m_changes->saving(record);
    state.files = record;
}

void WindowFiles::applyFiles(const WindowState& state) {
    std::optional<WorkspaceFiles::SavedState> saved;
    if (state.files) {
        try {
            saved = WorkspaceFiles::savedStateFromJson(*state.files);
        } catch (const DecodingError& error) {
            // A damaged files record costs the files their places, not the window its record.
            qCWarning(Log::ui(), "dropped the window's files record: %s", error.what());
        }
    }
    MachinesModel* machines = m_services.machines;
    // The panel is restored even without a saved state. The function tells it whether a computer
    // is still shown; without a machines model the answer is no for every computer.
    m_files->restore(saved,
                     [machines](const MachineID& machine) { return machines && machines->shows(machine); });
    // The changes model reads the raw record itself, so it is restored even when decoding the
    // files part failed. A missing record becomes an empty object.
    m_changes->restore(state.files.value_or(QJsonObject()));
}

// Chooses the one git status the diff tabs follow. A status from the live observation comes first,
// and the kept reading fills in while there is none. With neither, the reading is cleared so that
// no old status stays.
void WindowFiles::filesFollowGit() {
    const WindowGit& git = m_services.git;
    const std::optional<GitObservation> observation = git.gitObservation();
    const std::optional<GitKeptReading> kept = git.gitKeptReading();
    std::optional<WorkspaceFiles::GitReading> reading;
    if (observation)
        if (const std::optional<GitStatus> status = observation->status())
            reading = WorkspaceFiles::GitReading{*status, git.gitMachine()};
    if (!reading && kept) reading = WorkspaceFiles::GitReading{kept->status, git.gitMachine()};
    m_filesWiring->gitReading = reading;
    // The changes model is only told that something changed; it fetches the observation itself
    // through the functions from the constructor.
    m_changes->gitChanged();
}

// Points the panel at the front session's folder. No session empties the panel, and a session on
// another computer is left to followMachineFiles, so what follows deals with local folders only.
void WindowFiles::followFiles() {
    const std::optional<SessionSummary> front = m_services.tabs.openSession();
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
    // A project that is present gives its path, and a session without a project gives its working
    // folder. A missing project gives nothing, which leads to the message below.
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
    // No machine in the location means this computer.
    FileBelonging::remember(*front, FileLocation{std::nullopt, *root});
    m_files->followRoot(QUrl::fromLocalFile(*root));
}

void WindowFiles::showOpenFile() {
    Q_EMIT switcherHideAsked();
    m_files->showFinder();
}

// Tells whether a close command is meant for the file. An open editor alone is not enough: it must
// hold the keyboard, or the go-to-line field must be showing.
bool WindowFiles::closeClosesFile() const {
    if (!m_files->editor()) return false;
    return m_files->editorHoldsKeyboard() || m_files->isGoToLineVisible();
}

void WindowFiles::switchFocusBetweenEditorAndTerminal() {
    if (m_files->editorHoldsKeyboard()) {
        Q_EMIT focusTerminalAsked();
        return;
    }
    const std::optional<WorkspaceFiles::Editor> editor = m_files->editor();
    if (!editor) return;
    const WorkspaceFiles::EditorContent::Kind kind = editor->content.kind();
    // Only text and diff contents are given the keyboard here; for other kinds it stays where it
    // is. Nothing is asked while the panel already wants the focus for the editor.
    if ((kind == WorkspaceFiles::EditorContent::Kind::text ||
         kind == WorkspaceFiles::EditorContent::Kind::diff) &&
        !m_files->wantsEditorFocus())
        m_files->focusEditor();
}

QWidget* WindowFiles::keyboardWindow() const {
    return m_keyboardWindow.data();
}

void WindowFiles::watchKeyboard(QWidget* window) {
    // A null window and the one already watched are passed over, so repeated calls don't watch the
    // same window twice.
    if (!window || m_keyboardWindow == window) return;
    m_keyboardWindow = window;
    m_files->keyboard().watch(window);
}

// Partly a snapshot: the front root, the open folders and the local home are taken now, while the
// homes and names of other computers are looked up when asked. Those look-ups hold the window by
// QPointer and give nullopt once it is gone.
FileOwners WindowFiles::fileOwners() const {
    const QPointer<const WindowFiles> self(this);
    return FileOwners{
        .front = m_files->rootLocation(),
        .folders = m_services.openSessions.folders(),
        .machineHome = [self](const MachineID& machine) -> std::optional<QString> {
            if (!self || !self->m_services.machines) return std::nullopt;
            return self->m_services.machines->home(machine);
        },
        .machineName = [self](const MachineID& machine) -> std::optional<QString> {
            if (!self) return std::nullopt;
            const std::optional<MachineBadge> badge =
                RunnerAnswers::machineBadge(self->m_services.machines, machine);
            return badge ? std::optional(badge->name) : std::nullopt;
        },
        .localHome = QDir::homePath(),
    };
}

// The buffers come from the file services, which may serve more than this window, so each has to
// be checked against the tabs here. With nothing unsaved the answer is nullopt, not an empty list.
std::optional<UnsavedList> WindowFiles::unsavedList() const {
    const QList<std::shared_ptr<EditorBuffer>> buffers = m_files->services().buffers().unsavedBuffers();
    if (buffers.isEmpty()) return std::nullopt;
    const QList<WorkspaceFiles::Editor> tabs = m_files->tabs();
    // The very buffer a text tab shows, never an equal one.
    const auto isShownHere = [&tabs](const EditorBuffer& buffer) {
        for (const WorkspaceFiles::Editor& tab : tabs)
            if (tab.content.kind() == WorkspaceFiles::EditorContent::Kind::text &&
                tab.buffer().get() == &buffer)
                return true;
        return false;
    };
    return UnsavedList(buffers, fileOwners(), isShownHere);
}

// Names the project a buffer belongs to when it is not the one in front. The answer is nullopt
// when the panel has no root, when no home is found, or when the home is the front project itself.
std::optional<WindowFiles::OtherProject> WindowFiles::otherProject(const EditorBuffer& buffer) const {
    const FileOwners owners = fileOwners();
    if (!owners.front) return std::nullopt;
    const std::optional<FileHome> home =
        owners.home(FileBelonging::paths(buffer), buffer.id().machine, buffer.project());
    if (!home || home->isFront) return std::nullopt;
    QString title = home->name;
    // A home on another computer gets that computer in its title: project api on a machine named
    // build reads "api on build", and "api on its computer" when the name is unknown.
    if (const std::optional<MachineID>& machine = home->root.machine)
        title += tr(" on ") + owners.machineName(*machine).value_or(tr("its computer"));
    return OtherProject{.home = *home, .title = title, .sessions = owners.sessions(*home)};
}

// Gathers the front session's theme, the panel's root and the theme model, and leaves the choice
// to the overload below.
TerminalTheme WindowFiles::editorTheme() const {
    std::optional<TerminalTheme> front;
    if (const std::optional<SessionSummary> open = m_services.tabs.openSession())
        front = RunnerAnswers::theme(runner(), *open);
    return editorTheme(front, m_files->rootURL(), RunnerAnswers::themes(runner()));
}

TerminalTheme WindowFiles::editorTheme(const std::optional<TerminalTheme>& front,
                                       const std::optional<QUrl>& root, const ThemeModel* themes) {
    // The front session's theme wins. Failing that, the library resolves one for the project at
    // the root and the system's light or dark setting, and without a theme model the built-in
    // light theme is used.
    if (front) return *front;
    if (themes) {
        std::optional<ProjectKey> project;
        // Without a root the project stays empty, and the library resolves without one.
        if (root) project = ProjectKey::local(root->toLocalFile());
        return themes->library().resolve(std::nullopt, {}, project, std::nullopt, themes->systemIsDark());
    }
    return TerminalTheme::corvaneLight();
}

// Finds the session that a file mention would be typed into. It must be in front, known to the
// runner as running and still live; if one of these fails there is no target.
std::optional<WorkspaceFiles::MentionTarget> WindowFiles::mentionTarget() const {
    const std::optional<SessionSummary> front = m_services.tabs.openSession();
    SessionRunner* runner = this->runner();
    if (!front || !runner) return std::nullopt;
    // The front summary is not itself the key of a running session, so the runner's list and index
    // are used to find the key it runs under.
    const std::optional<SessionKey> key =
        SessionRunner::runningKey(*front, runner->running(), runner->index());
    if (!key) return std::nullopt;
    const std::optional<RunningSession> entry = runner->running(*key);
    if (!entry || !entry->isLive()) return std::nullopt;
    // The target may be kept longer than the runner lives. The guarded pointer makes typing return
    // false then, instead of calling into a destroyed object.
    const QPointer<SessionRunner> held(runner);
    return WorkspaceFiles::MentionTarget{
        .provider = entry->execution.provider,
        .workingDirectory = QUrl::fromLocalFile(entry->execution.workingDirectory),
        .machine = entry->execution.host.machine(),
        // The runner removes control characters and pastes inside bracketed paste.
        .type = [held, key = *key](const QString& text) { return held && held->type(text, key); },
    };
}

void WindowFiles::stopFiles() {
    // The record was written last before this: closing the tabs must not write an empty one after it.
    m_files->onStateChange = nullptr;
    // The changes model was given its own copy of the function, so clearing the panel's does not
    // reach it. Both are cleared before either is stopped.
    m_changes->onStateChange = nullptr;
    m_files->stop();
    m_changes->stopCommit();
}

// Methods ask for the runner each time they need it and don't store it, as it may be null. Callers
// test for that or pass the pointer on to RunnerAnswers.
SessionRunner* WindowFiles::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
