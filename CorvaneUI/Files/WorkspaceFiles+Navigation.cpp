// Where links go, revealing folders, opening files at lines, Go to Line, find, and the preview's links.

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QDir>

namespace corvane {

using namespace workspacefiles;

namespace {

// Percent-decoded, or unchanged when the bytes it names are not UTF-8.
QString percentDecoded(const QString& text) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QString decoded = QString::fromUtf8(bytes);
    // Encoding the text again shows whether anything was lost. "%FF" names one byte that is not
    // UTF-8; it decodes to the replacement character, which encodes to three other bytes, so "%FF"
    // is returned as written.
    if (decoded.toUtf8() != bytes) return text;
    return decoded;
}

// Fragment after the first "#", path before it cut at its first "?".
WorkspaceFiles::LinkPath splitLink(const QString& text) {
    // The fragment is cut off first, so a "?" behind the "#" stays in it: "a%20b.md?x#top?y" gives
    // the path "a b.md" and the fragment "top?y".
    const qsizetype hash = text.indexOf(u'#');
    std::optional<QString> fragment;
    QString path = text;
    if (hash >= 0) {
        fragment = text.mid(hash + 1);
        path = text.left(hash);
    }
    if (const qsizetype question = path.indexOf(u'?'); question >= 0) path = path.left(question);
    // Decoding comes after the cuts, so "%23" and "%3F" become characters of the file name and do
    // not split it. The fragment is passed on undecoded.
    return {percentDecoded(path), fragment};
}

bool isWebScheme(const QString& scheme) {
    // Lower case first, because URL schemes ignore case. mailto is in the list since it too is
    // handed to openExternally.
    const QString lower = scheme.toLower();
    return lower == u"http" || lower == u"https" || lower == u"mailto";
}

} // namespace

// -- destinations --

void WorkspaceFiles::copyPath(const QString& path, const std::optional<MachineID>& machine) {
    // The fallback for places this window cannot show. The listener gets the machine as well, as a
    // bare path does not tell where it belongs.
    if (copyToPasteboard) copyToPasteboard(path);
    if (onCopiedPath) onCopiedPath(machine);
}

// True means the destination was dealt with, even if the callback for it is not set. False comes
// back for nothingThere and unhandled, and the link coroutines answer it with a beep.
bool WorkspaceFiles::goTo(const FileLink::Destination& destination, const std::optional<MachineID>& from) {
    using Kind = FileLink::Destination::Kind;
    const auto root = rootLocation();
    switch (destination.kind()) {
    case Kind::editor:
        if (!from) {
            // Without a local root there is no place for a local tab, so the file goes to another
            // application.
            if (!m_rootURL) {
                if (openExternally) openExternally(fileURL(destination.path()));
            } else {
                open(fileURL(destination.path()), destination.location(), true);
            }
        } else if (root && root->machine == from) {
            // A machine's file opens as a tab only while the root is on that same machine;
            // otherwise its path is copied.
            open(FileLocation{from, FilePaths::key(destination.path())}, destination.location(), true);
        } else {
            copyPath(FilePaths::key(destination.path()), from);
        }
        return true;
    case Kind::defaultApp:
        if (!from) {
            if (openExternally) openExternally(destination.url());
        } else {
            // Applications here cannot open a path on another machine, so copying it is what
            // remains.
            copyPath(FilePaths::key(pathOf(destination.url())), from);
        }
        return true;
    case Kind::revealInFinder:
        if (!from) {
            if (revealExternally) revealExternally(fileURL(destination.path()));
        } else {
            copyPath(FilePaths::key(destination.path()), from);
        }
        return true;
    case Kind::revealInPanel:
        // An explicit machine wins. Without one, the path is taken to be on the root's machine, or
        // on this computer when there is no root.
        revealFolder(FileLocation{from ? from : (root ? root->machine : std::nullopt), destination.path()});
        return true;
    case Kind::copyPath:
        copyPath(destination.path(), from ? from : (root ? root->machine : std::nullopt));
        return true;
    case Kind::nothingThere:
    case Kind::unhandled:
        return false;
    }
    return false;
}

void WorkspaceFiles::revealFolder(const FileLocation& folder) {
    const QString trimmed = FilePathText::trimmed(folder.path);
    const auto root = rootLocation();
    // An empty relative path also passes, so the root folder itself can be revealed.
    if (root && root->machine == folder.machine && FilePathText::relative(folder.path, root->path)) {
        setPanelVisible(true);
        m_folderToReveal = fileURL(trimmed);
        // The number rises with each request, so asking for the same folder twice still counts as
        // two requests.
        m_folderRevealRequest = folderRevealRequest() + 1;
        m_wantsPanelFocus = true;
        return;
    }
    copyPath(trimmed, folder.machine);
}

// Does nothing without a root. Otherwise the opening is noted with the services before the tab is
// made.
void WorkspaceFiles::open(const QUrl& url, std::optional<TextLocation> at, bool focus) {
    if (!rootLocation()) return;
    const QString path = pathOf(url);
    m_services.noteOpened(FileLocation{std::nullopt, path});
    openTab(FileLocation{std::nullopt, path}, url, at, focus);
}

void WorkspaceFiles::open(const FileLocation& location, std::optional<TextLocation> at, bool focus) {
    // Local files go through the URL overload and return, so the opening is noted once and not
    // twice.
    if (!location.machine) {
        open(fileURL(location.path), at, focus);
        return;
    }
    if (!rootLocation()) return;
    m_services.noteOpened(location);
    openTab(location, fileURL(location.path), at, focus);
}

// -- Go to Line --

void WorkspaceFiles::showGoToLine() {
    const auto front = editor();
    // Lines exist only in text tabs, so cards, diffs, failures and loading tabs are left out.
    if (!front || front->content.kind() != EditorContent::Kind::text) return;
    showSource(front->id);
    // When the bar is already up, only its focus is asked for again. Returning here keeps the
    // remembered keyboard owner from the first opening, which cancelGoToLine relies on.
    if (isGoToLineVisible()) {
        m_goToLineFocusRequest = goToLineFocusRequest() + 1;
        return;
    }
    m_goToLineReturnsToEditor = editorHoldsKeyboard();
    m_isGoToLineVisible = true;
}

void WorkspaceFiles::goToLine(const TextLocation& location) {
    hideGoToLine();
    const auto front = editor();
    // The bar is hidden even if the tab in front is no longer text; the jump alone is skipped.
    if (!front || front->content.kind() != EditorContent::Kind::text) return;
    requestLine(front->id, location);
    m_wantsEditorFocus = true;
}

void WorkspaceFiles::cancelGoToLine() {
    if (!isGoToLineVisible()) return;
    hideGoToLine();
    // Cancelling gives the keyboard back to whoever had it when the bar opened.
    if (m_goToLineReturnsToEditor)
        m_wantsEditorFocus = true;
    else
        focusTerminal();
}

// Closes the bar without moving the keyboard, unlike cancelGoToLine.
void WorkspaceFiles::dismissGoToLine() {
    hideGoToLine();
}

void WorkspaceFiles::lineShown(int serial) {
    // The serial guards against late reports: if request 5 replaced request 4, a report for 4
    // leaves 5 standing.
    if (const auto request = lineRequest(); request && request->serial == serial) dropLineRequest();
}

void WorkspaceFiles::performFind(FindAction action) {
    const auto front = editor();
    if (!front || front->content.kind() != EditorContent::Kind::text) return;
    // A fresh serial makes the same action, repeated, a new request.
    m_findRequest = FindRequest{action, ++m_findSerial};
}

// -- preview links --

CancellationToken WorkspaceFiles::startLookup() {
    // A newer link replaces an older one still being looked up. The old token is cancelled here,
    // and the coroutines test it after their waits, so a slow answer cannot navigate after a later
    // click.
    if (m_projectLookup) m_projectLookup->cancel();
    m_projectLookup = std::make_shared<CancellationSource>();
    return m_projectLookup->token();
}

// Empty for a URL that names no usable file. Plain text always gives a result, though its path may
// be empty, as for "#top".
std::optional<WorkspaceFiles::LinkPath> WorkspaceFiles::previewLinkPath(const QString& link) {
    const QString text = link.trimmed();
    if (FileLink::isURL(text)) {
        const auto file = FileLink::fileURL(text);
        if (!file || file->path.isEmpty()) return std::nullopt;
        return LinkPath{file->path, file->fragment};
    }
    return splitLink(text);
}

// Returns a fragment when the link stays within the previewed document, for the caller to act on.
// An empty result can also mean that the link was opened elsewhere, refused, or is still being
// looked up.
std::optional<QString> WorkspaceFiles::openPreviewLink(const QString& link, const EditorBuffer& from) {
    if (!from.machine()) return openPreviewLink(link, from.resolvedURL());
    const MachineID machine = *from.machine();
    // Started before the link is examined, so even a web link cancels an earlier lookup.
    const CancellationToken cancelled = startLookup();
    const QString text = link.trimmed();
    if (FileLink::isURL(text)) {
        const QUrl url(text);
        if (url.isValid() && isWebScheme(url.scheme())) {
            if (openExternally) openExternally(url);
            return std::nullopt;
        }
    }
    const auto split = previewLinkPath(text);
    if (!split) {
        if (beep) beep();
        return std::nullopt;
    }
    // "#top" has no path, so its fragment "top" is returned without any lookup.
    if (split->path.isEmpty()) return split->fragment;
    // Relative links start from the folder of the resolved file, which can differ from the folder
    // it was opened through.
    const QString base = FilePathText::parent(from.resolvedLocation().path);
    const bool rootThere = isRoot(machine) && m_rootFileSystem;
    const QString home = rootThere ? m_rootFileSystem->home() : QStringLiteral("/");
    // Without the root's file system the home folder is unknown and "/" fills in, which would send
    // "~" to the wrong place. Such links skip this shortcut and wait for lookUpRemoteLink, which
    // asks the machine's file system for its home.
    if (!(split->path.startsWith(u'~') && !rootThere)) {
        if (const auto resolved = FileLink::machinePath(split->path, base, home)) {
            if (resolved->path == from.location().path || resolved->path == from.resolvedLocation().path)
                return split->fragment;
        }
    }
    std::optional<QString> rootPath;
    // The root's path is passed on only when the root is on the link's machine.
    if (isRoot(machine)) rootPath = rootLocation()->path;
    lookUpRemoteLink(machine, split->path, base, rootPath, cancelled);
    return std::nullopt;
}

std::optional<QString> WorkspaceFiles::openPreviewLink(const QString& link, const QUrl& from) {
    const CancellationToken cancelled = startLookup();
    const QString text = link.trimmed();
    LinkPath split;
    const auto refuse = [this]() -> std::optional<QString> {
        if (beep) beep();
        return std::nullopt;
    };
    if (FileLink::isURL(text)) {
        const QUrl url(text);
        if (!url.isValid() || url.scheme().isEmpty()) return refuse();
        const QString scheme = url.scheme().toLower();
        if (isWebScheme(scheme)) {
            if (openExternally) openExternally(url);
            return std::nullopt;
        }
        if (scheme != u"file") return refuse();
        const auto file = FileLink::fileURL(text);
        // A file URL may name a host; one that is not this computer is refused, since the path
        // would be looked for on the wrong disk.
        if (!file || file->path.isEmpty() || (!file->host.isEmpty() && !FileLink::namesThisMac(file->host)))
            return refuse();
        split = LinkPath{file->path, file->fragment};
    } else {
        split = splitLink(text);
    }
    if (split.path.isEmpty()) return refuse();
    const QString previewed = pathOf(from);
    const QString folder = FilePathText::parent(previewed);
    const QString home = QDir::homePath();
    if (const auto parsed = FileLink::parse(split.path)) {
        if (const auto target = parsed->url(folder, home)) {
            auto& resolved = ResolvedPaths::shared();
            // Both sides are resolved before they are compared, so a link that reaches the
            // previewed file through a symbolic link still counts as the same document.
            if (FilePaths::key(resolved.resolved(*target)) == FilePaths::key(resolved.resolved(previewed)))
                return split.fragment;
        }
    }
    std::optional<QString> project;
    if (m_rootURL) project = pathOf(*m_rootURL);
    // Not awaited: the method returns at once, and the coroutine calls goTo later.
    followLocalLink(split.path, folder, project, cancelled);
    return std::nullopt;
}

QCoro::Task<> WorkspaceFiles::followLocalLink(QString path, QString folder, std::optional<QString> project,
                                              CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const QString home = QDir::homePath();
    // The link rules look at the disk: never on the main thread.
    FileLink::Handler handler = fileHandler;
    // The lambda captures copies, the handler included, so the worker does not touch the window
    // while the main thread goes on.
    auto deciding = runOnWorker([=] { return FileLink::destination(path, folder, project, home, handler); });
    const FileLink::Destination destination = co_await std::move(deciding);
    // The window may be gone after the wait, so this test has to come before goTo and beep, which
    // use members.
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    if (!goTo(destination, std::nullopt) && beep) beep();
}

// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> WorkspaceFiles::lookUpRemoteLink(MachineID machine, QString link, QString base,
                                               std::optional<QString> rootPath, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const FileSystems systems = m_services.fileSystems();
    const auto gone = [&] { return alive.isGone() || cancelled.isCancelled(); };
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto finding = systems.fileSystem(machine);
        fileSystem = co_await std::move(finding);
    } catch (const std::exception&) {
        fileSystem = nullptr;
    }
    if (gone()) co_return;
    if (!fileSystem) {
        if (beep) beep();
        co_return;
    }
    // Resolved again here, now with the machine's real home folder.
    const auto resolved = FileLink::machinePath(link, base, fileSystem->home());
    if (!resolved) {
        if (beep) beep();
        co_return;
    }
    std::optional<FilePeek> peek;
    std::optional<ProjectFileError> failure;
    bool otherFailure = false;
    try {
        auto peeking = fileSystem->peek(resolved->path);
        peek = co_await std::move(peeking);
    } catch (const ProjectFileError& error) {
        failure = error;
    } catch (const std::exception&) {
        otherFailure = true;
    }
    if (gone()) co_return;
    // When the connection is at fault the link may still be good, so its path is copied for later
    // use. Other failures only beep.
    if (failure || otherFailure) {
        using Kind = ProjectFileError::Kind;
        if (failure &&
            (failure->kind() == Kind::machineNotConnected || failure->kind() == Kind::machineUnreachable ||
             failure->kind() == Kind::tooManyChannels))
            copyPath(resolved->path, machine);
        else if (beep)
            beep();
        co_return;
    }
    const auto destination =
        FileLink::destinationOnMachine(resolved->path, resolved->location, peek, rootPath);
    if (!goTo(destination, machine) && beep) beep();
}

} // namespace corvane
