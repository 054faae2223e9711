#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/FileViews/FilePanel.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

namespace {

QUrl pathURL(const QString& path) {
    return QUrl::fromLocalFile(path);
}

QString urlPath(const QUrl& url) {
    return url.path(QUrl::FullyDecoded);
}

// Keeps a panel in step with its window's files: every change is applied once on the next turn, so that an
// operation that changes several fields is seen whole and the panel never answers inside the controller's
// own call.
class PanelWorkspaceFollower : public QObject {
public:
    PanelWorkspaceFollower(FilePanel& panel, WorkspaceFiles& files, FilePanel::Window window)
        : QObject(&panel)
        , m_panel(&panel)
        , m_files(&files)
        , m_window(std::move(window)) {}

    void follow() {
        WorkspaceFiles& files = *m_files;
        const auto soon = [this] { refreshSoon(); };
        for (auto signal : {&WorkspaceFiles::rootLocationChanged, &WorkspaceFiles::hasRootFileSystemChanged,
                            &WorkspaceFiles::isAskingForFileSystemChanged,
                            &WorkspaceFiles::rootProblemChanged, &WorkspaceFiles::treeChanged,
                            &WorkspaceFiles::editorsChanged, &WorkspaceFiles::revealRequestChanged,
                            &WorkspaceFiles::wantsPanelFocusChanged, &WorkspaceFiles::folderToRevealChanged,
                            &WorkspaceFiles::folderRevealRequestChanged, &WorkspaceFiles::copiesChanged})
            connect(&files, signal, this, soon);
        connect(&files.services(), &FileServices::showsHiddenFilesChanged, this, soon);
        connect(&files.services().buffers(), &BufferStore::buffersChanged, this, [this] { followUnsaved(); });
        if (m_window.followMachines) m_window.followMachines(this, soon);
        followUnsaved();
    }

private:
    void refreshSoon() {
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            if (m_panel && m_files) m_panel->apply(FilePanel::inputsOf(*m_files, m_window));
        });
    }

    // The unsaved dots follow every buffer's edits.
    void followUnsaved() {
        for (const auto& connection : std::as_const(m_dirty))
            disconnect(connection);
        m_dirty.clear();
        if (!m_files || !m_panel) return;
        const auto track = [this] {
            if (m_panel) m_panel->tree().coordinator().trackUnsaved();
        };
        for (const auto& buffer : m_files->services().buffers().buffers())
            m_dirty.append(connect(buffer.get(), &EditorBuffer::isDirtyChanged, this, track));
        track();
    }

    QPointer<FilePanel> m_panel;
    QPointer<WorkspaceFiles> m_files;
    FilePanel::Window m_window;
    bool m_pending = false;
    QList<QMetaObject::Connection> m_dirty;
};

} // namespace

FileTreeCoordinator::Files FilePanel::filesOf(WorkspaceFiles& controller) {
    const QPointer<WorkspaceFiles> files(&controller);
    FileTreeCoordinator::Files made;
    made.open = [files](const FileLocation& file, bool focus) {
        if (!files) return;
        if (file.machine)
            files->open(file, std::nullopt, focus);
        else
            files->open(pathURL(file.path), std::nullopt, focus);
    };
    made.panelSelectionChanged = [files](const std::optional<QString>& folder, const QStringList& chosen) {
        if (!files) return;
        QList<QUrl> urls;
        urls.reserve(chosen.size());
        for (const QString& path : chosen)
            urls.append(pathURL(path));
        files->panelSelectionChanged(folder ? std::optional<QUrl>(pathURL(*folder)) : std::nullopt, urls);
    };
    made.focusTerminal = [files] {
        if (files) files->focusTerminal();
    };
    made.stateChanged = [files] {
        if (files && files->onStateChange) files->onStateChange();
    };
    made.panelFocusTaken = [files] {
        if (files) files->panelFocusTaken();
    };
    made.canMention = [files] { return files && files->mentionTarget && files->mentionTarget().has_value(); };
    made.mention = [files](const QStringList& paths) {
        if (!files) return;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(pathURL(path));
        files->mention(urls);
    };
    made.askForNewFile = [files](const std::optional<QString>& folder) {
        if (files) files->askForNewFile(folder ? std::optional<QUrl>(pathURL(*folder)) : std::nullopt);
    };
    made.askForNewFolder = [files](const std::optional<QString>& folder) {
        if (files) files->askForNewFolder(folder ? std::optional<QUrl>(pathURL(*folder)) : std::nullopt);
    };
    made.askToRemove = [files](const QList<FileLocation>& entries) {
        if (files) files->askToRemove(entries);
    };
    made.rename = [files](FileLocation entry, QString name) -> QCoro::Task<bool> {
        if (!files) co_return false;
        auto renaming = files->rename(std::move(entry), std::move(name));
        co_return co_await std::move(renaming);
    };
    made.move = [files](QList<FileLocation> entries, FileLocation folder) -> QCoro::Task<void> {
        if (!files) co_return;
        auto moving = files->move(std::move(entries), std::move(folder));
        co_await std::move(moving);
    };
    made.dropFiles = [files](QStringList paths, FileLocation folder,
                             bool copying) -> QCoro::Task<QStringList> {
        if (!files) co_return {};
        QList<QUrl> urls;
        urls.reserve(paths.size());
        for (const QString& path : std::as_const(paths))
            urls.append(pathURL(path));
        auto dropping = files->dropFiles(std::move(urls), std::move(folder), copying);
        co_return co_await std::move(dropping);
    };
    made.copyToPasteboard = [files](const QString& text) {
        if (files && files->copyToPasteboard) files->copyToPasteboard(text);
    };
    made.openExternally = [files](const QString& path) {
        if (files && files->openExternally) files->openExternally(pathURL(path));
    };
    made.revealExternally = [files](const QString& path) {
        if (files && files->revealExternally) files->revealExternally(pathURL(path));
    };
    made.showsHiddenFiles = [files] { return files && files->services().showsHiddenFiles(); };
    made.setShowsHiddenFiles = [files](bool shows) {
        if (files) files->setShowsHiddenFiles(shows);
    };
    made.unsavedKeys = [files] {
        return files ? files->services().buffers().unsavedKeys() : QSet<FileKey>();
    };
    made.isProtected = [files](const QString& resolvedPath) {
        if (!files) return true;
        const LocalProjectFileSystem& local = files->services().fileSystems().local;
        const QString key = FilePaths::key(resolvedPath);
        return local.isUnderProtectedRoot(key) || local.holdsProtected(key);
    };
    return made;
}

FilePanel::Host FilePanel::hostOf(WorkspaceFiles& controller) {
    const QPointer<WorkspaceFiles> files(&controller);
    Host host;
    host.files = filesOf(controller);
    host.askForNewFile = [files] {
        if (files) files->askForNewFile(std::nullopt);
    };
    host.setShowsHiddenFiles = [files](bool shows) {
        if (files) files->setShowsHiddenFiles(shows);
    };
    host.revealExternally = [files](const QString& path) {
        if (files && files->revealExternally) files->revealExternally(pathURL(path));
    };
    host.copyToPasteboard = [files](const QString& text) {
        if (files && files->copyToPasteboard) files->copyToPasteboard(text);
    };
    host.stopCopying = [files](const QUuid& copy) {
        if (files) files->stopCopying(copy);
    };
    return host;
}

FilePanel::Inputs FilePanel::inputsOf(const WorkspaceFiles& files, const Window& window) {
    Inputs in;
    if (const auto url = files.rootURL()) in.rootURL = urlPath(*url);
    in.rootLocation = files.rootLocation();
    if (in.rootLocation && in.rootLocation->machine) {
        const MachineID& machine = *in.rootLocation->machine;
        in.badge = window.machineBadge ? window.machineBadge(machine) : MachineBadge::unknown(machine);
        if (!in.badge) in.badge = MachineBadge::unknown(machine);
        if (window.machineState) in.machineState = window.machineState(machine);
    }
    in.rootProblem = files.rootProblem();
    in.hasRootFileSystem = files.hasRootFileSystem();
    in.isAskingForFileSystem = files.isAskingForFileSystem();

    in.tree.tree = files.tree();
    if (const auto editor = files.editor(); editor && files.isOnRootsFileSystem(*editor))
        in.tree.selected = editor->machine() ? editor->location.path : urlPath(editor->url);
    in.tree.revealRequest = files.revealRequest();
    in.tree.focuses = files.wantsPanelFocus();
    in.tree.machine = in.badge;
    in.tree.machineState = in.machineState;
    if (const auto folder = files.folderToReveal()) in.tree.folderToReveal = urlPath(*folder);
    in.tree.folderRevealRequest = files.folderRevealRequest();

    in.showsHiddenFiles = files.services().showsHiddenFiles();
    for (const WorkspaceFiles::Copying& copy : files.copies())
        in.copies.append({copy.id, copy.title, copy.done, copy.total});
    return in;
}

FilePanel* FilePanel::forWorkspace(WorkspaceFiles& files, Window window, QWidget* parent) {
    const Content content = window.content;
    auto* panel = new FilePanel(hostOf(files), inputsOf(files, window), parent);
    if (content) panel->setContent(content);
    (new PanelWorkspaceFollower(*panel, files, std::move(window)))->follow();
    return panel;
}

} // namespace corvane
