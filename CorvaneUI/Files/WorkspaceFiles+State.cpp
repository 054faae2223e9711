// The saved files state, window activation and teardown.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace corvane {

using namespace workspacefiles;

namespace {

// Turns the saved files state into JSON and back, collects it from the live panel, and puts it
// back. Folders on this computer are stored in tables keyed by path, those on other machines as a
// list of records that name their machine. restore does not open everything: it leaves records
// waiting in m_private under their root's key. savedState merges those still waiting with the live
// tabs and trees, so a root nobody visited is not lost by the next save. The rest handles the
// window coming to the front and the teardown.
QJsonArray toArray(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

QJsonObject toObject(const QHash<QString, QStringList>& table) {
    QJsonObject object;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        object.insert(it.key(), toArray(it.value()));
    return object;
}

// Null reads as absent.
bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Gives, for example: files: "panelWidth" is not a number.
QString typeError(const QString& key, const char* expected) {
    return QStringLiteral("files: \"%1\" is not %2").arg(key, QLatin1String(expected));
}

double number(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) throw DecodingError::typeMismatch(typeError(key, "a number"));
    return value.toDouble();
}

bool boolean(const QJsonValue& value, const QString& key) {
    if (!value.isBool()) throw DecodingError::typeMismatch(typeError(key, "a boolean"));
    return value.toBool();
}

QString string(const QJsonValue& value, const QString& key) {
    if (!value.isString()) throw DecodingError::typeMismatch(typeError(key, "a string"));
    return value.toString();
}

// One element that is not a string fails the whole list, and the error names the list's key.
QStringList strings(const QJsonValue& value, const QString& key) {
    if (!value.isArray()) throw DecodingError::typeMismatch(typeError(key, "an array of strings"));
    QStringList list;
    for (const QJsonValue& each : value.toArray())
        list.append(string(each, key));
    return list;
}

QHash<QString, QString> stringTable(const QJsonValue& value, const QString& key) {
    if (!value.isObject()) throw DecodingError::typeMismatch(typeError(key, "an object"));
    const QJsonObject object = value.toObject();
    QHash<QString, QString> table;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        table.insert(it.key(), string(*it, key));
    return table;
}

QHash<QString, QStringList> listTable(const QJsonValue& value, const QString& key) {
    if (!value.isObject()) throw DecodingError::typeMismatch(typeError(key, "an object"));
    const QJsonObject object = value.toObject();
    QHash<QString, QStringList> table;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        table.insert(it.key(), strings(*it, key));
    return table;
}

// Needs a machine and a root; the other fields may be missing. Any error is thrown, and
// savedStateFromJson then drops this record alone.
WorkspaceFiles::RemoteRootState remoteRoot(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodingError::typeMismatch(QStringLiteral("files: a remote root is not an object"));
    const QJsonObject object = value.toObject();
    const QJsonValue machine = object.value(QStringLiteral("machine"));
    const QJsonValue root = object.value(QStringLiteral("root"));
    // Tested before the type, so that a missing key is reported as missing and not as something
    // that isn't a string.
    if (absent(machine)) throw DecodingError::keyNotFound(QStringLiteral("machine"));
    if (absent(root)) throw DecodingError::keyNotFound(QStringLiteral("root"));
    const auto id = MachineID::fromRaw(string(machine, QStringLiteral("machine")));
    if (!id)
        throw DecodingError::corrupted(QStringLiteral("files: a remote root's machine is not an identifier"));
    WorkspaceFiles::RemoteRootState state{*id, string(root, QStringLiteral("root")), {}, {}, {}, {}};
    // Keeps "not there" apart from "empty": a missing or null key gives no value, while [] gives
    // an empty list. A wrong type still throws.
    const auto optionalStrings = [&](const char* key) -> std::optional<QStringList> {
        const QJsonValue each = object.value(QLatin1String(key));
        if (absent(each)) return std::nullopt;
        return strings(each, QLatin1String(key));
    };
    state.openTabs = optionalStrings("openTabs");
    state.previewTabs = optionalStrings("previewTabs");
    state.expandedFolders = optionalStrings("expandedFolders");
    if (const QJsonValue front = object.value(QStringLiteral("openFile")); !absent(front))
        state.openFile = string(front, QStringLiteral("openFile"));
    return state;
}

} // namespace

// -- the coded form --

QJsonObject WorkspaceFiles::toJson(const SavedState& state) {
    // A field without a value gets no key at all, so it reads back as having none. An empty list
    // that is set is still written, as [].
    QJsonObject object;
    if (state.panelVisible) object.insert(QStringLiteral("panelVisible"), *state.panelVisible);
    if (state.panelWidth) object.insert(QStringLiteral("panelWidth"), *state.panelWidth);
    if (state.placement) object.insert(QStringLiteral("placement"), toRaw(*state.placement));
    if (state.editorFraction) object.insert(QStringLiteral("editorFraction"), *state.editorFraction);
    if (state.openFiles) {
        QJsonObject files;
        for (auto it = state.openFiles->cbegin(); it != state.openFiles->cend(); ++it)
            files.insert(it.key(), it.value());
        object.insert(QStringLiteral("openFiles"), files);
    }
    if (state.openTabs) object.insert(QStringLiteral("openTabs"), toObject(*state.openTabs));
    if (state.expandedFolders)
        object.insert(QStringLiteral("expandedFolders"), toObject(*state.expandedFolders));
    if (state.previewTabs) object.insert(QStringLiteral("previewTabs"), toObject(*state.previewTabs));
    if (state.remoteRoots) {
        QJsonArray roots;
        for (const RemoteRootState& root : *state.remoteRoots) {
            // Machine and root are written for each record because remoteRoot refuses a record
            // without them.
            QJsonObject record{{QStringLiteral("machine"), root.machine.rawValue()},
                               {QStringLiteral("root"), root.root}};
            if (root.openTabs) record.insert(QStringLiteral("openTabs"), toArray(*root.openTabs));
            if (root.previewTabs) record.insert(QStringLiteral("previewTabs"), toArray(*root.previewTabs));
            if (root.expandedFolders)
                record.insert(QStringLiteral("expandedFolders"), toArray(*root.expandedFolders));
            if (root.openFile) record.insert(QStringLiteral("openFile"), *root.openFile);
            roots.append(record);
        }
        object.insert(QStringLiteral("remoteRoots"), roots);
    }
    if (state.changesFraction) object.insert(QStringLiteral("changesFraction"), *state.changesFraction);
    if (state.changesFolded) object.insert(QStringLiteral("changesFolded"), *state.changesFolded);
    if (state.foldedChangeGroups)
        object.insert(QStringLiteral("foldedChangeGroups"), toArray(*state.foldedChangeGroups));
    return object;
}

// A wrong type in any field outside the remote records throws and so fails the whole state; keys
// it doesn't know are ignored.
WorkspaceFiles::SavedState WorkspaceFiles::savedStateFromJson(const QJsonValue& value) {
    if (!value.isObject()) throw DecodingError::typeMismatch(QStringLiteral("files: not an object"));
    const QJsonObject object = value.toObject();
    SavedState state;
    const auto field = [&](const char* key) { return object.value(QLatin1String(key)); };
    if (const auto v = field("panelVisible"); !absent(v))
        state.panelVisible = boolean(v, QStringLiteral("panelVisible"));
    if (const auto v = field("panelWidth"); !absent(v))
        state.panelWidth = number(v, QStringLiteral("panelWidth"));
    if (const auto v = field("placement"); !absent(v)) {
        state.placement = placementFromRaw(string(v, QStringLiteral("placement")));
        // A name that matches no placement counts as damage and is not replaced by a default.
        if (!state.placement) throw DecodingError::corrupted(QStringLiteral("files: an unknown placement"));
    }
    if (const auto v = field("editorFraction"); !absent(v))
        state.editorFraction = number(v, QStringLiteral("editorFraction"));
    if (const auto v = field("openFiles"); !absent(v))
        state.openFiles = stringTable(v, QStringLiteral("openFiles"));
    if (const auto v = field("openTabs"); !absent(v))
        state.openTabs = listTable(v, QStringLiteral("openTabs"));
    if (const auto v = field("expandedFolders"); !absent(v))
        state.expandedFolders = listTable(v, QStringLiteral("expandedFolders"));
    if (const auto v = field("previewTabs"); !absent(v))
        state.previewTabs = listTable(v, QStringLiteral("previewTabs"));
    if (const auto v = field("remoteRoots"); !absent(v)) {
        if (!v.isArray())
            throw DecodingError::typeMismatch(typeError(QStringLiteral("remoteRoots"), "an array"));
        QList<RemoteRootState> roots;
        for (const QJsonValue& each : v.toArray()) {
            // One damaged record goes alone, as one of an unknown computer does.
            try {
                roots.append(remoteRoot(each));
            } catch (const DecodingError& error) {
                qCWarning(logFiles).noquote()
                    << "dropped a folder of another computer from the saved files state:"
                    << error.description();
            }
        }
        // Set even when every record was dropped, so the result is then an empty list and not a
        // missing one.
        state.remoteRoots = roots;
    }
    if (const auto v = field("changesFraction"); !absent(v))
        state.changesFraction = number(v, QStringLiteral("changesFraction"));
    if (const auto v = field("changesFolded"); !absent(v))
        state.changesFolded = boolean(v, QStringLiteral("changesFolded"));
    if (const auto v = field("foldedChangeGroups"); !absent(v))
        state.foldedChangeGroups = strings(v, QStringLiteral("foldedChangeGroups"));
    return state;
}

// -- writing --

WorkspaceFiles::SavedState WorkspaceFiles::savedState() const {
    // Collects in passes whose order decides which source wins. Live tabs come first, and restored
    // ones fill in only for roots without live tabs. For expanded folders it is the other way
    // round: the restored ones go in first and the live trees write over them.
    QHash<QString, QString> openFiles;
    QHash<QString, QStringList> openTabs;
    QHash<QString, QStringList> previewTabs;
    QHash<QString, QStringList> expandedFolders;
    QHash<FileKey, RemoteRootState> remote;
    // Finds or starts the record of a remote root, so that its tabs and its expanded folders,
    // gathered in different passes, end up together. The root must have a machine. The reference
    // points into the hash and may not outlive the next insertion, so each caller finishes with it
    // at once.
    const auto record = [&](const FileKey& key, const FileLocation& root) -> RemoteRootState& {
        auto found = remote.find(key);
        if (found == remote.end())
            found = remote.insert(
                key, RemoteRootState{*root.machine, FilePathText::trimmed(root.path), {}, {}, {}, {}});
        return *found;
    };

    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const auto root = m_rootsByKey.constFind(it.key());
        // Without a known folder there is nothing to file these tabs under.
        if (root == m_rootsByKey.constEnd()) continue;
        const Tabs& strip = it.value();
        // Pointers into the strip will do, as nothing changes the strips while this method runs.
        QList<const Editor*> files;
        // Only paths are written for the tabs, with the machine taken from the root. A file from
        // another machine would be looked for on the wrong one after a restore, so it is left out,
        // as are tabs that aren't files.
        for (const Editor& tab : strip.files)
            if (tab.isFile() && tab.location.machine == root->machine) files.append(&tab);
        // A strip holding nothing but diffs, say, adds no entry.
        if (files.isEmpty()) continue;
        // Picks the file to bring to the front next time. A file of the root's machine in front is
        // taken as it is; a file of another machine gives none. If the front tab is not a file,
        // the first id in strip.used that belongs to a listed file is taken: with a diff in front
        // and used holding diff, b, a, the answer is b.
        const Editor* front = nullptr;
        if (const Editor* shown = strip.front()) {
            if (shown->isFile()) {
                if (shown->location.machine == root->machine) front = shown;
            } else {
                for (const QUuid& id : strip.used) {
                    const auto match = std::find_if(files.cbegin(), files.cend(),
                                                    [&](const Editor* e) { return e->id == id; });
                    if (match != files.cend()) {
                        front = *match;
                        break;
                    }
                }
            }
        }
        QStringList paths;
        QStringList previews;
        for (const Editor* tab : files) {
            const QString path = root->machine ? tab->location.path : pathOf(tab->url);
            paths.append(path);
            if (tab->showsPreview) previews.append(path);
        }
        if (root->machine) {
            RemoteRootState& state = record(it.key(), *root);
            state.openTabs = paths;
            state.openFile = front ? std::optional(front->location.path) : std::nullopt;
            // No previews means no value, so toJson leaves the key out.
            state.previewTabs = previews.isEmpty() ? std::nullopt : std::optional(previews);
        } else {
            const QString key = FilePathText::trimmed(root->path);
            // Unlike openTabs, which is written for every root that gets this far, openFiles has
            // an entry only when a front file was found.
            if (front) openFiles.insert(key, pathOf(front->url));
            openTabs.insert(key, paths);
            if (!previews.isEmpty()) previewTabs.insert(key, previews);
        }
    }

    // These roots have tabs from the last restore that are still waiting to be opened. They are
    // written back unchanged, unless the root has live tabs, which are newer.
    for (auto it = m_private->restoredFiles.cbegin(); it != m_private->restoredFiles.cend(); ++it) {
        const Private::RestoredTabs& restored = it.value();
        if (restored.root.machine) {
            if (const auto found = remote.constFind(it.key()); found != remote.constEnd() && found->openTabs)
                continue;
            RemoteRootState& state = record(it.key(), restored.root);
            state.openTabs = restored.files;
            state.openFile = restored.front;
            state.previewTabs = restored.previews.isEmpty() ? std::nullopt : std::optional(restored.previews);
        } else {
            const QString key = FilePathText::trimmed(restored.root.path);
            // Checks openTabs and not openFiles, because a root with live tabs may have no front
            // file.
            if (openTabs.contains(key)) continue;
            if (restored.front) openFiles.insert(key, *restored.front);
            openTabs.insert(key, restored.files);
            if (!restored.previews.isEmpty()) previewTabs.insert(key, restored.previews);
        }
    }

    // Goes before the trees, so that a live tree of the same root replaces what was restored.
    for (auto it = m_private->restoredExpansion.cbegin(); it != m_private->restoredExpansion.cend(); ++it) {
        if (it->root.machine)
            record(it.key(), it->root).expandedFolders = it->folders;
        else
            expandedFolders.insert(FilePathText::trimmed(it->root.path), it->folders);
    }
    for (auto it = m_trees.cbegin(); it != m_trees.cend(); ++it) {
        const QStringList expanded = (*it)->expandedPaths();
        // A tree with nothing expanded writes nothing. No old record takes its place, since
        // showTree removed the waiting one when it built the tree.
        if (expanded.isEmpty()) continue;
        const FileLocation& location = (*it)->location();
        if (location.machine)
            record(it.key(), location).expandedFolders = expanded;
        else
            expandedFolders.insert(FilePaths::key((*it)->root()), expanded);
    }

    // The hash gives its values in no fixed order. Sorting by machine and then by root makes the
    // same state come out the same way each time.
    QList<RemoteRootState> roots = remote.values();
    std::stable_sort(roots.begin(), roots.end(), [](const RemoteRootState& a, const RemoteRootState& b) {
        if (a.machine.rawValue() != b.machine.rawValue()) return a.machine.rawValue() < b.machine.rawValue();
        return a.root < b.root;
    });

    SavedState state;
    state.panelVisible = isPanelVisible();
    state.panelWidth = panelWidth();
    state.placement = placement();
    state.editorFraction = editorFraction();
    // Empty tables are left unset, so their keys don't appear in the JSON.
    if (!openFiles.isEmpty()) state.openFiles = openFiles;
    if (!openTabs.isEmpty()) state.openTabs = openTabs;
    if (!expandedFolders.isEmpty()) state.expandedFolders = expandedFolders;
    if (!previewTabs.isEmpty()) state.previewTabs = previewTabs;
    if (!roots.isEmpty()) state.remoteRoots = roots;
    return state;
}

// -- reading --

void WorkspaceFiles::restore(const std::optional<SavedState>& state,
                             const std::function<bool(const MachineID&)>& knowsMachine) {
    // Sizes and placement take effect at once, while tabs and expanded folders are only laid out
    // to wait for their root. With no state everything keeps its present value.
    if (!state) return;
    if (state->panelWidth)
        m_panelWidth = std::clamp(*state->panelWidth, minimumPanelWidth, maximumPanelWidth);
    if (state->placement) m_placement = *state->placement;
    if (state->editorFraction)
        m_editorFraction = std::clamp(*state->editorFraction, minimumFraction, maximumFraction);

    const QHash<QString, QString> openFiles = state->openFiles.value_or(QHash<QString, QString>());
    const QHash<QString, QStringList> openTabs = state->openTabs.value_or(QHash<QString, QStringList>());
    const QHash<QString, QStringList> previews = state->previewTabs.value_or(QHash<QString, QStringList>());
    // Takes the folders of both tables, since one may be named in only one of them. A folder with
    // an openFiles entry and no openTabs entry gets that file as its single tab.
    QStringList folders = openFiles.keys() + openTabs.keys();
    folders.removeDuplicates();
    for (const QString& folder : std::as_const(folders)) {
        QStringList files;
        if (openTabs.contains(folder))
            files = openTabs.value(folder);
        else
            files = {openFiles.value(folder)};
        // An openTabs entry wins even when it is empty, so a folder saved with [] restores no
        // tabs, whatever openFiles says.
        if (files.isEmpty()) continue;
        const FileLocation root{std::nullopt, folder};
        std::optional<QString> front;
        if (openFiles.contains(folder)) front = openFiles.value(folder);
        // A folder missing from the previews gives an empty list here, meaning that no tab shows
        // its preview.
        m_private->restoredFiles.insert(rootKey(root),
                                        Private::RestoredTabs{root, files, front, previews.value(folder)});
    }
    if (state->expandedFolders)
        for (auto it = state->expandedFolders->cbegin(); it != state->expandedFolders->cend(); ++it) {
            const FileLocation root{std::nullopt, it.key()};
            m_private->restoredExpansion.insert(rootKey(root), Private::RestoredExpansion{root, it.value()});
        }
    if (state->remoteRoots)
        for (const RemoteRootState& record : *state->remoteRoots) {
            // Records of a machine that isn't known are dropped, so the next savedState doesn't
            // write them again. Without a function to ask, every remote record is dropped.
            if (!knowsMachine || !knowsMachine(record.machine)) continue;
            const FileLocation root{record.machine, record.root};
            if (record.openTabs && !record.openTabs->isEmpty())
                m_private->restoredFiles.insert(
                    rootKey(root), Private::RestoredTabs{root, *record.openTabs, record.openFile,
                                                         record.previewTabs.value_or(QStringList())});
            if (record.expandedFolders && !record.expandedFolders->isEmpty())
                m_private->restoredExpansion.insert(
                    rootKey(root), Private::RestoredExpansion{root, *record.expandedFolders});
        }
    // Comes after the records are laid out: showTree takes the expanded folders when it builds a
    // tree, and would find none if the panel were shown first.
    if (state->panelVisible) setPanelVisible(*state->panelVisible);
    openRestoredTabs();
}

// -- the window --

void WorkspaceFiles::windowBecameKey() {
    // The same buffer may be shown more than once, so the set sees to it that each is checked only
    // once.
    QSet<const EditorBuffer*> checked;
    for (const auto& buffer : shownBuffers()) {
        if (checked.contains(buffer.get())) continue;
        checked.insert(buffer.get());
        // A buffer on another machine has its own kind of check; a local one is scheduled with no
        // delay.
        if (buffer->machine())
            buffer->scheduleStatCheck();
        else
            buffer->scheduleCheckAfter(std::chrono::milliseconds(0));
    }
    // Only a local tree is looked at again here. A root at the home folder or above it is
    // refreshed whole; for one further down, such as a project inside the home folder,
    // refreshUncovered is enough.
    if (m_tree && !m_tree->isRemote()) {
        if (FilePaths::isHomeOrAbove(m_tree->root(), QDir::homePath()))
            m_tree->refreshEverything();
        else
            m_tree->refreshUncovered();
    }
    lookAtFrontDiff();
}

void WorkspaceFiles::stop() {
    // Goes through the strips of all roots, not just the one shown, and must run before setEditors
    // empties them, since the buffers, diffs and tab ids are read from there.
    for (const Tabs& strip : std::as_const(m_editors))
        for (const Editor& tab : strip.files)
            if (const auto buffer = tab.buffer()) {
                // Released under the tab's id, so a buffer held by two tabs is released once for
                // each.
                m_services.buffers().release(buffer, tab.id);
            } else if (const auto diff = tab.diff()) {
                diff->pause();
                diff->close();
            }
    m_pages.dropAll();
    setEditors({});
    // These are keyed by tab, and the tabs are gone by now.
    m_places.clear();
    m_previewStarts.clear();
    m_previewScrolls.clear();
    m_unread.clear();
    // Covers the kept trees of other roots as well as the one on show.
    for (const auto& tree : std::as_const(m_trees))
        tree->stopWatching();
    m_finder->stop();
    // There is a lookup to cancel only if one was started.
    if (m_projectLookup) m_projectLookup->cancel();
    stopFollowingMachines();
}

} // namespace corvane
