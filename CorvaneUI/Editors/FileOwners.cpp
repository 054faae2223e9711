/*
 * Picks the folder a file is shown under and, from that, builds one window's grouped list of
 * unsaved buffers. UnsavedList's constructor asks FileOwners::home about each buffer in turn and
 * puts it with the front project, another project or the loose files. Folders are matched by
 * computer and resolved path, not by the spelling of their root. The list is worked out once from
 * the values passed in and does not follow later changes.
 */
#include "CorvaneUI/Editors/FileOwners.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/Editors/ProjectPaths.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {

QString onComputer(const QString& text, const FileOwners& owners, const MachineID& machine) {
    // An unset lookup must not be called, and a set one may not know the computer; both end in
    // "its computer".
    const std::optional<QString> name = owners.machineName ? owners.machineName(machine) : std::nullopt;
    return text + QStringLiteral(" on ") + name.value_or(QStringLiteral("its computer"));
}

// Where a root lies, to tell same-named projects apart: its parent folder with a trailing "/".
QString placeOf(const FileLocation& root, const QString& home) {
    if (root.machine) {
        const QString parent = FilePathText::parent(root.path);
        return parent.endsWith(u'/') ? parent : parent + u'/';
    }
    QString place =
        ProjectPaths::abbreviatingHome(FilePathText::parent(FilePathText::trimmed(root.path)), home);
    if (!place.endsWith(u'/')) place += u'/';
    return place;
}

// Entries with equal paths keep the order of the buffers, since the sort is stable.
void sortByPath(QList<UnsavedList::Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return StandardOrder::compare(a.path, b.path) < 0; });
}

} // namespace

std::optional<QString> FileHome::folder() const {
    const QString parent = FilePathText::parent(path);
    // Both an empty parent and "." stand for the root itself, so "a.txt" gives none while
    // "src/a.txt" gives "src/".
    if (parent.isEmpty() || parent == QStringLiteral(".")) return std::nullopt;
    return parent + u'/';
}

bool FileOwners::holdsEverything(const FileLocation& root, const QString& resolved) const {
    if (root.machine) {
        // Tested ahead of the home lookup, so it holds for a computer whose home is unknown; the
        // prefix test below would look for "//" and miss it.
        if (resolved == QStringLiteral("/")) return true;
        const std::optional<QString> found = machineHome ? machineHome(*root.machine) : std::nullopt;
        // With the home unknown, the folder stays a candidate.
        if (!found) return false;
        const QString home = FilePathText::trimmed(*found);
        // The added "/" keeps the match to whole names: for the home "/home/ann", both "/home/ann"
        // and "/home" hold everything, but "/home/an" does not.
        return home == resolved || home.startsWith(resolved + u'/');
    }
    const QString home = FileBelonging::resolved(FileLocation{std::nullopt, localHome});
    return FilePaths::isHomeOrAbove(resolved, home);
}

// Length stands for depth: when "/w" and "/w/lib" both hold the file, "/w/lib" wins whichever
// comes first.
std::optional<FileHome> FileOwners::home(const QStringList& paths, const std::optional<MachineID>& machine,
                                         const std::optional<FileLocation>& openedUnder) const {
    struct Candidate {
        FileLocation root;
        QString resolved;
        std::optional<QString> name;
    };
    QList<Candidate> candidates;
    for (const OpenFolder& folder : folders)
        candidates.append({folder.root, folder.resolved, folder.name});
    // Added after the open folders: the length test below is strict, so an open folder with the
    // same resolved path wins and brings its own name. These two carry no name and get one from
    // the root at the end.
    for (const auto& extra : {front, openedUnder})
        if (extra) candidates.append({*extra, FileBelonging::resolved(*extra), std::nullopt});

    std::optional<Candidate> best;
    QString bestPath;
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (candidate.root.machine != machine) continue;
        // The start at -1 lets the first candidate through. This cheap test comes before
        // holdsEverything, which may have to ask for a computer's home.
        if (candidate.resolved.size() <= (best ? best->resolved.size() : -1)) continue;
        if (holdsEverything(candidate.root, candidate.resolved)) continue;
        for (const QString& path : paths) {
            const std::optional<QString> relative = FilePathText::relative(path, candidate.resolved);
            // An empty relative path means the path is the folder itself; skipping it keeps
            // FileHome::path from being empty. The order of `paths` matters, as the first one
            // inside the folder is the one shown.
            if (relative && !relative->isEmpty()) {
                best = candidate;
                bestPath = *relative;
                break;
            }
        }
    }
    if (!best) return std::nullopt;
    // Compares resolved paths because the winner may be an open folder whose root is spelled
    // differently from the front's.
    const bool isFront =
        front && front->machine == machine && FileBelonging::resolved(*front) == best->resolved;
    return FileHome{best->root, best->name.value_or(FileBelonging::name(best->root)), bestPath, isFront};
}

// Looks at the front folder alone and, unlike home(), does not pass over a folder that holds
// everything. A file can thus lie in the front although home() finds no folder for it.
std::optional<QString> FileOwners::pathInFront(const QStringList& paths,
                                               const std::optional<MachineID>& machine) const {
    if (!front || front->machine != machine) return std::nullopt;
    const QString resolved = FileBelonging::resolved(*front);
    for (const QString& path : paths) {
        const std::optional<QString> relative = FilePathText::relative(path, resolved);
        if (relative && !relative->isEmpty()) return relative;
    }
    return std::nullopt;
}

// Empty when the root is no open folder, as can happen when home() chose the front or the folder
// the file was opened under.
QList<OpenFolder::Session> FileOwners::sessions(const FileHome& home) const {
    const QString resolved = FileBelonging::resolved(home.root);
    for (const OpenFolder& folder : folders)
        if (folder.root.machine == home.root.machine && folder.resolved == resolved) return folder.sessions;
    return {};
}

const QString& UnsavedList::noProject() {
    static const QString text = QStringLiteral("No Project");
    return text;
}

// Each buffer lands in exactly one group. Without a front project nothing counts as here, so
// hereCount stays 0 and all buffers are elsewhere.
UnsavedList::UnsavedList(const QList<std::shared_ptr<EditorBuffer>>& buffers, const FileOwners& owners,
                         const std::function<bool(const EditorBuffer&)>& isShownHere)
    : hasFront(owners.front.has_value()) {
    struct Pending {
        FileLocation root;
        QString title;
        QList<Entry> files;
    };
    QList<Entry> frontFiles;
    QString frontTitle;
    // The hash gives its keys in no set order, so the order of first appearance is kept beside it.
    QList<FileKey> pendingOrder;
    QHash<FileKey, Pending> pending;
    QList<Entry> loose;

    for (const auto& buffer : buffers) {
        const QStringList paths = FileBelonging::paths(*buffer);
        const std::optional<MachineID> machine = buffer->machine();
        const std::optional<FileHome> home = owners.home(paths, machine, buffer->project());
        if (home) {
            const QString title =
                home->root.machine ? onComputer(home->name, owners, *home->root.machine) : home->name;
            if (home->isFront) {
                frontFiles.append({buffer, home->path});
                frontTitle = title;
                ++hereCount;
                continue;
            }
            // Two spellings of one folder share this key and so one group, which keeps the root
            // and title of the first buffer found.
            const FileKey key{home->root.machine, FileBelonging::resolved(home->root)};
            if (!pending.contains(key)) {
                pending.insert(key, Pending{home->root, title, {}});
                pendingOrder.append(key);
            }
            pending[key].files.append({buffer, home->path});
            continue;
        }
        const QString shown = machine
                                  ? onComputer(buffer->location().path, owners, *machine)
                                  : ProjectPaths::abbreviatingHome(buffer->url().path(), owners.localHome);
        loose.append({buffer, shown});
        // Reached only by files without a home. One counts here when the front folder holds it, as
        // when the home folder itself is in front, or when a tab shows it. A file of another
        // project has left the loop above and counts as elsewhere even with a tab in this window.
        if (owners.front && (owners.pathInFront(paths, machine) || (isShownHere && isShownHere(*buffer))))
            ++hereCount;
    }

    // The front's title is counted too, so another project of the same name gets its place added
    // while the front's title stays plain. With "app" in front and another at "/w/b/app", the
    // count is 2 and the other becomes "app — /w/b/".
    QHash<QString, int> titles;
    if (!frontFiles.isEmpty()) ++titles[frontTitle];
    for (const Pending& group : std::as_const(pending))
        ++titles[group.title];

    if (!frontFiles.isEmpty()) {
        sortByPath(frontFiles);
        groups.append(Group{QStringLiteral("front"), frontTitle, frontFiles});
    }
    QList<Group> others;
    for (const FileKey& key : std::as_const(pendingOrder)) {
        Pending group = pending.value(key);
        QString title = group.title;
        if (titles.value(title) >= 2) title += QStringLiteral(" — ") + placeOf(group.root, owners.localHome);
        sortByPath(group.files);
        // The ":" is there for this computer's folders too, so no id here can equal the fixed
        // "front" or "none".
        others.append(
            Group{(key.machine ? key.machine->rawValue() : QString()) + u':' + key.path, title, group.files});
    }
    // Equal titles fall back to the id, so the order of the groups does not hang on the order of
    // the buffers.
    std::stable_sort(others.begin(), others.end(), [](const Group& a, const Group& b) {
        const int order = StandardOrder::compare(a.title, b.title);
        if (order != 0) return order < 0;
        return a.id < b.id;
    });
    groups.append(others);
    if (!loose.isEmpty()) {
        sortByPath(loose);
        groups.append(Group{QStringLiteral("none"), noProject(), loose});
    }
    elsewhereCount = static_cast<int>(buffers.size()) - hereCount;
}

} // namespace corvane
