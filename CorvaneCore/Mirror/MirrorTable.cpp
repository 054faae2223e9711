/*
 * Guards one `MirrorState` with `m_lock` and answers questions about it from any thread. The
 * layout and the folder tree are derived from that state, built on first need and then kept, so a
 * change to what they are built from must drop them. Results are handed out as copies, which stay
 * usable after the lock is released.
 */
#include "CorvaneCore/Mirror/MirrorTable.h"

#include "CorvaneCore/Mirror/MirrorPath.h"

namespace corvane {

MirrorTable::MirrorTable(QString mirrorFolder, MirrorState state)
    : m_mirrorFolder(std::move(mirrorFolder))
    , m_state(std::move(state)) {}

QString MirrorTable::incomingPath(const QString& name) const {
    // Copy folders are named with 16 hexadecimal digits, so none can collide with ".incoming".
    return m_mirrorFolder + QStringLiteral("/.incoming/") + name;
}

QString MirrorTable::copyPath(const QString& remotePath) const {
    return m_mirrorFolder + u'/' + MirrorPath::copyName(remotePath);
}

// Takes no lock itself, yet reads the state and may fill the cache, so the caller must hold
// `m_lock`. The reference is good only until the cached layout is dropped.
const MirrorLayout& MirrorTable::layoutLocked() const {
    if (!m_cachedLayout) m_cachedLayout.emplace(m_state.roots);
    return *m_cachedLayout;
}

std::optional<MirrorTable::Clock::time_point> MirrorTable::lastRead(const QString& path) const {
    std::lock_guard lock(m_lock);
    const auto found = m_reads.constFind(path);
    if (found == m_reads.cend()) return std::nullopt;
    return *found;
}

std::optional<MirrorTable::Children> MirrorTable::children(const QString& folder) const {
    std::lock_guard lock(m_lock);
    if (!m_cachedFolders) {
        std::optional<MirrorLayout> own;
        // Uses the cached layout if there is one, else a local one that lives for this build only
        // and leaves `m_cachedLayout` empty.
        const MirrorLayout* layout = m_cachedLayout ? &*m_cachedLayout : &own.emplace(m_state.roots);
        QHash<QString, Children> tree;
        for (const auto& root : m_state.roots) {
            const QStringList rootComponents = MirrorPath::components(root.path);
            const auto add = [&](const QString& path, bool isFolder) {
                const auto below = MirrorPath::relative(path, root.path);
                // Paths outside this root, and the root itself, add nothing.
                if (!below || below->isEmpty()) return;
                QStringList parents = rootComponents;
                for (qsizetype i = 0; i < below->size(); ++i) {
                    const QString& name = (*below)[i];
                    Children& children = tree[u'/' + parents.join(u'/')];
                    const bool last = i == below->size() - 1;
                    // Every component but the last must be a folder, and a name once known as a
                    // folder stays one. With root "/a", the file "/a/b/c" puts "b" as a folder
                    // under "/a" and "c" as a file under "/a/b".
                    const bool value = isFolder || !last || children.value(name, false);
                    children.insert(name, value);
                    parents.append(name);
                }
            };
            for (auto it = m_state.files.cbegin(); it != m_state.files.cend(); ++it)
                add(it.key(), false);
            for (const QString& existing : m_state.existingFolders)
                add(existing, true);
            // A denied path that matches a file pattern is shown as a file, any other as a folder.
            for (const QString& denied : m_state.deniedFolders)
                add(denied, !layout->match(denied).has_value());
        }
        m_cachedFolders = std::move(tree);
    }
    // The text must equal a key, "/" and joined components. A folder with no known children has no
    // key and gives none, not an empty list.
    const auto found = m_cachedFolders->constFind(folder);
    if (found == m_cachedFolders->cend()) return std::nullopt;
    return *found;
}

quint64 MirrorTable::changes() const {
    std::lock_guard lock(m_lock);
    return m_changes;
}

MirrorState MirrorTable::snapshot() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

bool MirrorTable::hasCachedLayout() const {
    std::lock_guard lock(m_lock);
    return m_cachedLayout.has_value();
}

bool MirrorTable::hasCachedFolders() const {
    std::lock_guard lock(m_lock);
    return m_cachedFolders.has_value();
}

void MirrorTable::setChangesForTesting(quint64 changes) {
    std::lock_guard lock(m_lock);
    m_changes = changes;
}

} // namespace corvane
