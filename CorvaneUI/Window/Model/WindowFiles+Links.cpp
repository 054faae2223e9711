// Links clicked in the window's terminals on this computer: the folder a relative path is read from, where
// the link rules send it, and the search of the panel's project when nothing is there.

#include "CorvaneUI/Window/Model/WindowFiles.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Window/Model/TabsView.h"

#include <QDir>

namespace corvane {

namespace {

// C0 controls, DEL and C1 controls: such a text is nobody's path to open or search.
bool holdsControlCharacters(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) return true;
    }
    return false;
}

std::optional<QString> localPath(const std::optional<QUrl>& url) {
    if (!url) return std::nullopt;
    return url->toLocalFile();
}

} // namespace

std::function<bool(const QString&)> WindowFiles::linkOpener(const SessionKey& terminalOf) {
    return [self = QPointer<WindowFiles>(this), terminalOf](const QString& text) {
        return self && self->openTerminalLink(text, terminalOf);
    };
}

std::function<bool(const QString&)> WindowFiles::linkOpener(const ExecutionID& shell) {
    return [self = QPointer<WindowFiles>(this), shell](const QString& text) {
        return self && self->openTerminalLink(text, shell);
    };
}

std::optional<QString> WindowFiles::fallbackLinkFolder() const {
    if (const std::optional<SessionSummary> front = m_services.tabs.openSession())
        if (std::optional<QString> folder = front->workingDirectory()) return folder;
    return localPath(m_files->rootURL());
}

bool WindowFiles::openTerminalLink(const QString& text, const SessionKey& terminalOf) {
    if (const std::optional<MachineID> machine = terminalMachine(terminalOf))
        return openRemoteLink(text, *machine, terminalOf);
    // The folder the agent was launched in, even when another session is in front.
    if (const SessionRunner* runner = this->runner())
        if (const std::optional<RunningSession> entry = runner->running(terminalOf))
            return openTerminalLink(text, std::optional(entry->execution.workingDirectory));
    return openTerminalLink(text, fallbackLinkFolder());
}

bool WindowFiles::openTerminalLink(const QString& text, const ExecutionID& shell) {
    if (const SessionRunner* runner = this->runner()) {
        const SessionShells& registry = runner->shells();
        if (const std::optional<SessionKey> owner = registry.owner(shell))
            if (const std::optional<MachineID> machine = owner->machine())
                return openRemoteLink(text, *machine, shell);
        if (std::optional<QString> folder = registry.workingDirectory(shell))
            return openTerminalLink(text, folder);
    }
    return openTerminalLink(text, fallbackLinkFolder());
}

CancellationToken WindowFiles::startLinkLookup() {
    return m_files->startLookup();
}

bool WindowFiles::openTerminalLink(const QString& text, const std::optional<QString>& readFrom) {
    const CancellationToken cancelled = startLinkLookup();
    if (holdsControlCharacters(text)) {
        if (m_files->beep) m_files->beep();
        return true;
    }
    // A web address (any URL but "file:") is the terminal's to open; the rules would say the same.
    if (!FileLink::parse(text) && !FileLink::fileURL(text)) return false;
    followLocalLink(QPointer<WindowFiles>(this), text, readFrom, localPath(m_files->rootURL()), cancelled);
    return true;
}

QCoro::Task<> WindowFiles::followLocalLink(QPointer<WindowFiles> self, QString text,
                                           std::optional<QString> folder, std::optional<QString> project,
                                           CancellationToken cancelled) {
    if (!self) co_return;
    const QString home = QDir::homePath();
    const FileLink::Handler handler = self->m_files->fileHandler;
    // The rules look at the disk: never on the main thread.
    auto deciding = runOnWorker([=] { return FileLink::destination(text, folder, project, home, handler); });
    const FileLink::Destination destination = co_await std::move(deciding);
    if (!self || cancelled.isCancelled()) co_return;
    if (destination.kind() == FileLink::Destination::Kind::nothingThere) {
        auto searching = findInProject(self, FileLink::parse(text), cancelled);
        co_await std::move(searching);
        co_return;
    }
    // A file that would run comes back as revealed, never opened.
    if (!self->m_files->goTo(destination, std::nullopt) && self->m_files->beep) self->m_files->beep();
}

QCoro::Task<> WindowFiles::findInProject(QPointer<WindowFiles> self, std::optional<FileLink> link,
                                         CancellationToken cancelled) {
    if (!self) co_return;
    WorkspaceFiles* files = self->m_files.get();
    const std::optional<QString> suffix = link ? link->projectSuffix() : std::nullopt;
    const std::optional<QUrl> root = files->rootURL();
    if (!suffix || !root) {
        if (files->beep) files->beep();
        co_return;
    }
    auto listing = files->projectFilesEndingIn(*suffix, *root);
    const QStringList matches = co_await std::move(listing);
    if (!self || cancelled.isCancelled()) co_return;
    files = self->m_files.get();
    // The panel moved on meanwhile: the answer is for another folder.
    if (files->rootURL() != root) co_return;
    if (matches.size() == 1) {
        files->open(QUrl::fromLocalFile(FilePathText::joined(root->toLocalFile(), matches.first())),
                    link->location, true);
    } else if (matches.size() > 1) {
        Q_EMIT self->switcherHideAsked();
        files->showFinder(*suffix, link->location);
    } else if (files->beep) {
        files->beep();
    }
}

} // namespace corvane
