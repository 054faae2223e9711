#include "CorvaneUI/Editors/FileBelonging.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"

#include <QHash>

namespace corvane::FileBelonging {

namespace {

QHash<FileKey, QString>& rememberedNames() {
    static QHash<FileKey, QString> remembered;
    return remembered;
}

FileKey folderKeyOf(const FileLocation& root) {
    return FileKey{root.machine, resolved(root)};
}

} // namespace

std::optional<FileLocation> root(const SessionSummary& session) {
    std::optional<QString> folder;
    if (const std::optional<ProjectRef>& project = session.project()) {
        if (!project->isMissing)
            folder = project->path;
        else if (!session.machine())
            return std::nullopt;
    }
    if (!folder) folder = session.workingDirectory();
    if (!folder) return std::nullopt;
    const std::optional<MachineID> machine = session.machine();
    return FileLocation{machine, machine ? FilePaths::key(*folder) : *folder};
}

QString resolved(const FileLocation& root) {
    if (root.machine) return FilePathText::trimmed(root.path);
    return FilePaths::key(ResolvedPaths::shared().canonicalDirectory(root.path));
}

namespace {

void rememberUnder(const SessionSummary& session, const FileKey& key) {
    const std::optional<ProjectRef>& project = session.project();
    if (!project || project->isMissing) return;
    QString name = project->displayName();
    QHash<FileKey, QString>& names = rememberedNames();
    if (const auto held = names.find(key); held != names.end()) {
        if (*held != name) *held = std::move(name);
    } else {
        names.insert(key, std::move(name));
    }
}

QString nameUnder(const FileKey& key, const FileLocation& root) {
    const auto found = rememberedNames().constFind(key);
    if (found != rememberedNames().constEnd()) return *found;
    return FilePathText::name(root.path);
}

} // namespace

void remember(const SessionSummary& session, const FileLocation& root) {
    rememberUnder(session, folderKeyOf(root));
}

QString name(const FileLocation& root) {
    return nameUnder(folderKeyOf(root), root);
}

QList<OpenFolder> folders(const QList<SessionSummary>& sessions) {
    QList<OpenFolder> result;
    QHash<FileKey, qsizetype> indexOf;
    for (const SessionSummary& session : sessions) {
        const std::optional<FileLocation> sessionRoot = root(session);
        if (!sessionRoot) continue;
        // Resolving a root is the costly part: once per session, for its name and its folder alike.
        const FileKey key = folderKeyOf(*sessionRoot);
        rememberUnder(session, key);
        auto index = indexOf.constFind(key);
        if (index == indexOf.constEnd()) {
            index = indexOf.insert(key, result.size());
            result.append(OpenFolder{.root = *sessionRoot, .resolved = key.path});
        }
        result[*index].sessions.append(OpenFolder::Session{session.key(), session.displayName()});
    }
    for (OpenFolder& folder : result)
        folder.name = nameUnder(FileKey{folder.root.machine, folder.resolved}, folder.root);
    return result;
}

QStringList paths(const EditorBuffer& buffer) {
    if (!buffer.machine()) return {buffer.resolvedLocation().path};
    return {buffer.location().path, buffer.resolvedLocation().path};
}

} // namespace corvane::FileBelonging
