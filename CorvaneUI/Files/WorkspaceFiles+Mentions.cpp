// Revealing the selected tab's file in the panel, and mentions of files typed into the session in front.

#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileMention.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

namespace corvane {

using namespace workspacefiles;

// Raises the request to show the selected tab's file in the panel, and types mentions of files
// into a terminal session. mentionFromMenu chooses the source by who holds the keyboard,
// filesToMention gathers the URLs, and mention builds the text and passes it to the target's type
// callback. For a target on a machine, resolvedPathOfMachineFile adds resolved paths already held
// by the tree or an open buffer.
void WorkspaceFiles::revealInPanel() {
    const auto front = editor();
    if (!front || !isOnRootsFileSystem(*front)) return;
    setPanelVisible(true);
    m_revealRequest = revealRequest() + 1;
    m_wantsPanelFocus = true;
}

QList<QUrl> WorkspaceFiles::filesToMention(bool panelHasKeyboard) const {
    // The panel's answer is final: with the keyboard there but the panel hidden, the result is
    // empty and the tab is not used instead.
    if (panelHasKeyboard) return isPanelVisible() ? panelSelectedFiles() : QList<QUrl>{};
    const auto front = editor();
    if (!front || !isOnRootsFileSystem(*front)) return {};
    switch (front->content.kind()) {
    case EditorContent::Kind::text:
    case EditorContent::Kind::card:
    // A loading tab can be mentioned too, since its URL is set before its content arrives.
    case EditorContent::Kind::loading:
        return {front->url};
    case EditorContent::Kind::failed:
    case EditorContent::Kind::diff:
        break;
    }
    return {};
}

bool WorkspaceFiles::mention(const QList<QUrl>& files) {
    if (files.isEmpty() || !mentionTarget) return false;
    const std::optional<MentionTarget> target = mentionTarget();
    if (!target || !target->type) return false;
    QString text;
    if (target->machine) {
        const auto root = rootLocation();
        // The paths make sense only on the target's own machine. A local root has no machine, so
        // it fails this test as well.
        if (!root || root->machine != target->machine) return false;
        QList<FileMention::MachineFile> mentioned;
        for (const QUrl& file : files) {
            const QString path = FilePaths::key(pathOf(file));
            mentioned.append({path, resolvedPathOfMachineFile(path)});
        }
        text =
            FileMention::text(mentioned, target->provider, FilePaths::key(pathOf(target->workingDirectory)));
    } else {
        QStringList paths;
        for (const QUrl& file : files)
            paths.append(pathOf(file));
        text = FileMention::text(paths, target->provider, pathOf(target->workingDirectory));
    }
    // Every path held a control character: nothing is typed.
    if (text.isEmpty()) return false;
    if (!target->type(text)) return false;
    // Focus moves only once the text has been accepted; each refusal above leaves it where it was.
    if (onFocusTerminal) onFocusTerminal();
    return true;
}

bool WorkspaceFiles::mentionFromMenu() {
    // The keyboard watch's answer wins when it has one; the window's own flag is the fallback.
    const bool panel = keyboard().panelHasKeyboard().value_or(panelHasKeyboard());
    return mention(filesToMention(panel));
}

std::optional<QString> WorkspaceFiles::resolvedPathOfMachineFile(const QString& path) const {
    const auto root = rootLocation();
    if (!root || !root->machine) return std::nullopt;
    if (m_tree) {
        const std::shared_ptr<FileNode> node = m_tree->loadedNode(path);
        if (node && node->machine == root->machine) {
            // A loaded node settles the matter: a plain file has no second path to report, and the
            // buffers are not searched.
            if (!node->entry.isSymbolicLink) return std::nullopt;
            return node->resolvedKey().path;
        }
    }
    // Reached when the tree has no matching node loaded, for instance when the file's folder was
    // not opened.
    for (const std::shared_ptr<EditorBuffer>& buffer : m_services.buffers().buffers())
        if (buffer->machine() == root->machine && buffer->location().path == path)
            return buffer->resolvedLocation().path;
    return std::nullopt;
}

} // namespace corvane
