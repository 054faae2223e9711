// The window's files against another computer: the panel fed by that computer's file system, paths clicked
// in its terminals looked up there, drops from this computer refused, and paths copied when they cannot open.

#include "CorvaneUI/Window/Model/WindowFiles.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Machines/RemoteNotes.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/Model/TabsView.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

namespace {

// Ties the window's files to another computer: its file system feeds the panel, and paths clicked
// in its terminals are resolved and peeked at there. A click runs from openRemoteLink through
// lookUp to lookUpThere, and on to findInMachineProject when nothing is at the path. The work
// after lookUp is done in coroutines that hold the window by QPointer and test it after their
// awaits, because the window may close meanwhile. The cancellation token taken in lookUp is tested
// before anything is opened. A path that cannot be reached goes to the clipboard with a note
// naming the computer.
bool isRemoteHost(const ExecutionHost& host) {
    return host.is<ExecutionHost::RemoteTmux>() || host.is<ExecutionHost::RemoteForeignTmux>() ||
           host.is<ExecutionHost::RemoteDirect>();
}

// Takes its arguments by value, since a coroutine may run on after its caller's own variables are
// gone. Null is the one sign of failure, whether there is no remote source or the request threw,
// so callers need a single test.
QCoro::Task<std::shared_ptr<const ProjectFileSystem>> remoteFileSystem(FileSystems systems,
                                                                       MachineID machine) {
    std::shared_ptr<const ProjectFileSystem> found;
    if (!systems.remote) co_return found;
    try {
        auto finding = systems.remote(machine);
        found = co_await std::move(finding);
    } catch (const std::exception&) {
        found = nullptr;
    }
    co_return found;
}

} // namespace

// -- the panel --

void WindowFiles::followMachineFiles(const SessionSummary& session, const MachineID& machine) {
    // Without a root the panel is emptied and told why, and no file system is asked for.
    const std::optional<FileLocation> root = FileBelonging::root(session);
    if (!root) {
        m_files->followRoot(std::nullopt, tr("This session has no folder yet."));
        return;
    }
    FileBelonging::remember(session, *root);
    // A false answer ends here: the root is remembered for the session, but no request is sent.
    if (!m_files->followMachineRoot(*root)) return;
    // The task is not awaited. A QCoro task starts at once and goes on by itself, so this returns
    // at the first suspension and the file system reaches the panel later.
    fetchFileSystem(QPointer<WindowFiles>(this), machine, root);
}

// The panel compares the answer with what it shows by then.
QCoro::Task<> WindowFiles::fetchFileSystem(QPointer<WindowFiles> self, MachineID machine,
                                           std::optional<FileLocation> root) {
    if (!self) co_return;
    auto finding = remoteFileSystem(self->m_files->services().fileSystems(), machine);
    std::shared_ptr<const ProjectFileSystem> fileSystem = co_await std::move(finding);
    if (!self) co_return;
    // With a root, even a null file system is handed over, so the panel hears that its request
    // failed. Without one, as after machinesAnswered, a null answer is dropped.
    if (root)
        self->m_files->found(std::move(fileSystem), *root);
    else if (fileSystem)
        self->m_files->machineAnswered(machine, std::move(fileSystem));
}

// The panel picks from the connected computers those it wants asked. Each gets its own request
// without a root, so the answer goes to machineAnswered and not to found.
void WindowFiles::machinesAnswered(const QSet<MachineID>& connected) {
    for (const MachineID& machine : m_files->machinesConnected(connected))
        fetchFileSystem(QPointer<WindowFiles>(this), machine, std::nullopt);
}

// Sets the two copy hooks once; later calls stop at the flag. The changes panel copies through
// these same hooks, so until this has run a copy from there does nothing.
void WindowFiles::wireMachineFiles() {
    if (m_machineFilesWired) return;
    m_machineFilesWired = true;
    const QPointer<WindowFiles> self(this);
    m_files->onCopiedPath = [self](const std::optional<MachineID>& machine) {
        // No machine means the path is on this computer, which needs no note.
        if (!self || !machine) return;
        const std::optional<MachineBadge> badge =
            RunnerAnswers::machineBadge(self->m_services.machines, machine);
        self->m_remoteNotes->note(tr("Copied a path on ") + (badge ? badge->name : tr("another computer")));
    };
    m_files->copyToPasteboard = [self](const QString& text) {
        if (!self) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
}

// -- terminals --

std::optional<MachineID> WindowFiles::terminalMachine(const SessionKey& key) const {
    // The running execution is asked before the key: a key that names no machine may belong to a
    // session running on a remote host, and its paths are then on that host. In the other cases
    // the key decides, and nullopt means this computer.
    if (const SessionRunner* runner = this->runner())
        if (const std::optional<RunningSession> entry = runner->running(key))
            if (isRemoteHost(entry->execution.host)) return entry->execution.host.machine();
    return key.machine();
}

std::optional<SessionShells::Shell> WindowFiles::anyShell(const ExecutionID& id) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return std::nullopt;
    return runner->shells().shell(id);
}

// Fallback folders for a relative path, in order of preference: the front session's folder, then
// the panel's root. Either stays nullopt when it lies on another computer than the one asked
// about, so a path is not read from a folder of the wrong machine. lookUp skips the empty entries.
QList<std::optional<QString>> WindowFiles::sessionFolders(const MachineID& machine) const {
    std::optional<QString> front;
    if (const std::optional<SessionSummary> open = m_services.tabs.openSession();
        open && open->machine() == machine)
        if (const std::optional<QString> folder = open->workingDirectory())
            front = FilePathText::trimmed(*folder);
    std::optional<QString> panel;
    if (const std::optional<FileLocation> root = m_files->rootLocation(); root && root->machine == machine)
        panel = root->path;
    return {front, panel};
}

bool WindowFiles::openRemoteLink(const QString& text, const MachineID& machine,
                                 const SessionKey& terminalOf) {
    std::optional<RunningSession> entry;
    if (const SessionRunner* runner = this->runner()) entry = runner->running(terminalOf);
    std::optional<QString> folder;
    // The launch folder counts only if the agent runs on that very computer; otherwise the entry
    // stays empty and the session folders are next.
    if (entry && isRemoteHost(entry->execution.host) && entry->execution.host.machine() == machine)
        folder = FilePathText::trimmed(entry->execution.workingDirectory);
    const std::optional<ProcessRef> process = entry ? entry->execution.pid : std::nullopt;
    return lookUp(text, machine, process, QList<std::optional<QString>>{folder} + sessionFolders(machine));
}

bool WindowFiles::openRemoteLink(const QString& text, const MachineID& machine, const ExecutionID& shell) {
    const std::optional<SessionShells::Shell> found = anyShell(shell);
    std::optional<QString> folder;
    if (found) {
        const SessionRunner* runner = this->runner();
        const std::optional<QString> live = runner ? runner->shells().workingDirectory(shell) : std::nullopt;
        // The folder the registry reports now comes before the one kept with the shell, because a
        // shell may have changed folder since it started.
        folder = FilePathText::trimmed(live.value_or(found->folder()));
    }
    const std::optional<ProcessRef> process = found ? found->execution.pid : std::nullopt;
    return lookUp(text, machine, process, QList<std::optional<QString>>{folder} + sessionFolders(machine));
}

// False leaves the click to the terminal. True means the click is taken, not that anything was
// found: the result comes later from lookUpThere.
bool WindowFiles::lookUp(const QString& text, const MachineID& machine,
                         const std::optional<ProcessRef>& process,
                         const QList<std::optional<QString>>& folders) {
    QString linkText = text;
    // Text that is no path may still be a file URL, whose path part then replaces it and is parsed
    // in turn. Text that is neither returns false before a look-up is started.
    if (!FileLink::parse(text)) {
        const std::optional<FileLink::FileURL> url = FileLink::fileURL(text);
        if (!url || url->path.isEmpty()) return false;
        linkText = url->path;
    }
    const std::optional<FileLink> link = FileLink::parse(linkText);
    if (!link) return false;
    const CancellationToken cancelled = startLinkLookup();
    std::optional<QString> folder;
    // The first known folder wins: from nullopt, /srv/app and /srv, a relative path is read from
    // /srv/app. If all are empty, only the process can still supply a folder.
    for (const std::optional<QString>& candidate : folders)
        if (candidate) {
            folder = candidate;
            break;
        }
    // A process of this computer or of a third one has no folder there.
    std::optional<qint32> pid;
    if (process && process->machine() == machine) pid = process->number();
    lookUpThere(QPointer<WindowFiles>(this), machine, linkText, *link, pid, folder, cancelled);
    return true;
}

// Gets the file system, asks for the process's folder, forms the full path, peeks at it and lets
// the link rules choose. linkText serves to form the path, while the parsed link is kept for the
// project search.
QCoro::Task<> WindowFiles::lookUpThere(QPointer<WindowFiles> self, MachineID machine, QString linkText,
                                       FileLink link, std::optional<qint32> pid,
                                       std::optional<QString> folder, CancellationToken cancelled) {
    if (!self) co_return;
    auto finding = remoteFileSystem(self->m_files->services().fileSystems(), machine);
    const std::shared_ptr<const ProjectFileSystem> fileSystem = co_await std::move(finding);
    if (!self) co_return;
    if (!fileSystem) {
        // Not connected: the path goes to the pasteboard, even for a look-up cancelled meanwhile.
        self->copyMachinePath(link.path, machine);
        co_return;
    }
    if (pid) {
        std::optional<QString> current;
        try {
            auto asking = fileSystem->folderOfProcess(*pid);
            current = co_await std::move(asking);
        } catch (const std::exception&) {
            current = std::nullopt;
        }
        // The process's current folder replaces the one chosen in lookUp. A failed or empty answer
        // keeps the earlier choice, so asking can't lose a folder.
        if (current) folder = current;
    }
    // This also catches a cancellation that came during the first await, which was let pass there
    // so that the path could be copied.
    if (!self || cancelled.isCancelled()) co_return;
    const std::optional<FileLink::MachinePath> target =
        FileLink::machinePath(linkText, folder, fileSystem->home());
    // No full path could be formed, so there is nothing to peek at and the project search is the
    // last resort.
    if (!target) {
        auto searching = findInMachineProject(self, link, machine, cancelled);
        co_await std::move(searching);
        co_return;
    }
    std::optional<FilePeek> peek;
    // A failed peek is kept apart from an empty one. An empty one goes to the rules, while after a
    // failure nothing is known about the path, so it is copied.
    bool failed = false;
    try {
        auto peeking = fileSystem->peek(target->path);
        peek = co_await std::move(peeking);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || cancelled.isCancelled()) co_return;
    if (failed) {
        self->copyMachinePath(target->path, machine);
        co_return;
    }
    std::optional<QString> project;
    if (const std::optional<FileLocation> root = self->m_files->rootLocation();
        root && root->machine == machine)
        project = root->path;
    const FileLink::Destination destination =
        FileLink::destinationOnMachine(target->path, target->location, peek, project);
    if (destination.kind() == FileLink::Destination::Kind::nothingThere) {
        auto searching = findInMachineProject(self, link, machine, cancelled);
        co_await std::move(searching);
        co_return;
    }
    self->m_files->goTo(destination, machine);
}

QCoro::Task<> WindowFiles::findInMachineProject(QPointer<WindowFiles> self, FileLink link, MachineID machine,
                                                CancellationToken cancelled) {
    if (!self) co_return;
    WorkspaceFiles* files = self->m_files.get();
    const std::optional<QString> suffix = link.projectSuffix();
    const std::optional<FileLocation> root = files->rootLocation();
    const std::shared_ptr<const ProjectFileSystem> fileSystem = files->rootFileSystem();
    // The search needs the panel to show a folder of this same computer with its file system at
    // hand; if not, it ends in a beep.
    if (!suffix || !root || root->machine != machine || !fileSystem) {
        if (files->beep) files->beep();
        co_return;
    }
    auto listing = files->projectFilesEndingIn(*suffix, *root, fileSystem);
    const QStringList matches = co_await std::move(listing);
    if (!self || cancelled.isCancelled()) co_return;
    files = self->m_files.get();
    // The matches are relative to the old root. If the panel shows another folder by now, they are
    // dropped without a beep.
    if (files->rootLocation() != root) co_return;
    // A single match opens directly: root /srv/app and match src/a.cpp give /srv/app/src/a.cpp.
    // Several go to the finder with the suffix filled in, and none beeps.
    if (matches.size() == 1) {
        files->open(FileLocation{machine, FilePathText::joined(root->path, matches.first())}, link.location,
                    true);
    } else if (matches.size() > 1) {
        Q_EMIT self->switcherHideAsked();
        files->showFinder(*suffix, link.location);
    } else if (files->beep) {
        files->beep();
    }
}

// -- drops and copies --

void WindowFiles::refuseDrop(const MachineID& machine) {
    beep::play();
    const std::optional<MachineBadge> badge = RunnerAnswers::machineBadge(m_services.machines, machine);
    m_remoteNotes->note(tr("A file on this computer can't be handed to a session on ") +
                        (badge ? badge->name : tr("another computer")) + tr(" yet."));
}

// An empty function means there is nothing to refuse, so it must be tested before it is called.
// The machine is settled here and not at the drop, so a refusal kept for long names the computer
// of this moment.
std::function<void()> WindowFiles::dropRefusal(const SessionKey& terminalOf) {
    const std::optional<MachineID> machine = terminalMachine(terminalOf);
    if (!machine) return {};
    return [self = QPointer<WindowFiles>(this), machine = *machine] {
        if (self) self->refuseDrop(machine);
    };
}

// Here the shell's own host decides, not the session that owns it. An unknown shell gets the empty
// function too.
std::function<void()> WindowFiles::dropRefusal(const ExecutionID& shell) {
    const std::optional<SessionShells::Shell> found = anyShell(shell);
    if (!found || !isRemoteHost(found->execution.host)) return {};
    const std::optional<MachineID> machine = found->execution.host.machine();
    if (!machine) return {};
    return [self = QPointer<WindowFiles>(this), machine = *machine] {
        if (self) self->refuseDrop(machine);
    };
}

// The way out when no file system was found or the peek threw. The clipboard holds the bare path,
// so the note is what tells which computer it belongs to.
void WindowFiles::copyMachinePath(const QString& path, const MachineID& machine) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(path);
    const std::optional<MachineBadge> badge = RunnerAnswers::machineBadge(m_services.machines, machine);
    m_remoteNotes->note(tr("Copied a path on ") + (badge ? badge->name : tr("another computer")));
}

} // namespace corvane
