#include "CorvaneUI/Lists/ProjectGroup.h"

#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Foundation/LexicalPath.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <numeric>

namespace corvane {

namespace {

constexpr QLatin1StringView noProjectText{"corvane:no-project"};

// A folder on a computer, viewed in strings that outlive the grouping (the sessions' records, the groups'
// keys): keying ten thousand rows by views copies no string, and hashing the path alone is enough, as one
// path on several computers is rare.
struct FolderView {
    QStringView machine;
    bool hasMachine = false;
    QStringView path;
    bool operator==(const FolderView& other) const {
        return hasMachine == other.hasMachine && path == other.path && machine == other.machine;
    }
};

size_t qHash(const FolderView& folder, size_t seed = 0) noexcept {
    return qHashMulti(seed, folder.path, folder.hasMachine);
}

FolderView viewOf(const std::optional<MachineID>& machine, const QString& path) {
    return FolderView{.machine = machine ? QStringView(machine->rawValue()) : QStringView(),
                      .hasMachine = machine.has_value(),
                      .path = path};
}

// Two keys are equal exactly when their machines and canonical paths are: a machine's text holds no ":".
FolderView viewOf(const ProjectKey& key) {
    return viewOf(key.machine(), key.path());
}

// Rows read together share their folder's strings: a folder met before in the very same strings (the same
// addresses and lengths, so the same texts) is found without hashing or comparing its path.
class SharedFolders {
public:
    // The group of the folder in these strings, or -1.
    int find(const QString& path, const QString* machine) const {
        const auto found = m_groups.constFind(path.constData());
        if (found == m_groups.cend() || found->pathSize != path.size() ||
            found->machine != machineOf(machine) || found->machineSize != (machine ? machine->size() : -1))
            return -1;
        return found->group;
    }
    void note(const QString& path, const QString* machine, int group) {
        m_groups.insert(path.constData(), Texts{.machine = machineOf(machine),
                                                .pathSize = path.size(),
                                                .machineSize = machine ? machine->size() : -1,
                                                .group = group});
    }

private:
    struct Texts {
        const QChar* machine = nullptr;
        qsizetype pathSize = -1;
        qsizetype machineSize = -1;
        int group = -1;
    };
    static const QChar* machineOf(const QString* machine) { return machine ? machine->constData() : nullptr; }
    QHash<const QChar*, Texts> m_groups;
};

struct KeyedGroup {
    std::optional<ProjectRef> project;
    QList<SessionSummary> sessions;
    qsizetype size = 0;
    Date newest = Date::distantPast();
    bool isNoProject = false;
    std::optional<ProjectKey> parent;
    QList<int> children;
    bool emitted = false;
    // Worked out only when two groups tie on their newest date, which few do.
    mutable std::optional<QCollatorSortKey> name;
    mutable std::optional<QString> rawKey;
};

// The person's locale; the C locale collates by code point alone, which cannot order digits by value, so
// it compares as English does.
QLocale collationLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

// Looks each session's folder up once, as the record holds it, then makes one canonical key per distinct
// folder; the list is grouped at every delivery, so the work per row stays a hash of its path and a copy.
class Grouping {
public:
    explicit Grouping(const QList<SessionSummary>& sessions) {
        QHash<FolderView, int> groupOfFolder;
        SharedFolders shared;
        int noProjectGroup = -1;
        QList<int> groupOfRow(sessions.size());
        for (qsizetype row = 0; row < sessions.size(); ++row) {
            const SessionSummary& session = sessions[row];
            // Each row's fields are an allocation of their own: asked for ahead, they are at hand when
            // reached.
            if (row + 8 < sessions.size()) __builtin_prefetch(&sessions[row + 8].fields());
            int index;
            if (const std::optional<ProjectRef>& project = session.project()) {
                const QString* machine = project->machine ? &project->machine->rawValue() : nullptr;
                index = shared.find(project->path, machine);
                if (index < 0) {
                    // The view points into the row, which the caller's list keeps alive.
                    const FolderView folder = viewOf(project->machine, project->path);
                    auto found = groupOfFolder.constFind(folder);
                    if (found == groupOfFolder.constEnd()) {
                        const ProjectKey key(project->machine, project->path);
                        int keyed = m_indexOf.value(viewOf(key), -1);
                        if (keyed < 0) keyed = addGroup(key, project);
                        found = groupOfFolder.insert(folder, keyed);
                    }
                    index = *found;
                    shared.note(project->path, machine, index);
                }
            } else {
                if (noProjectGroup < 0) noProjectGroup = addGroup(ProjectGroup::noProjectID(), std::nullopt);
                index = noProjectGroup;
            }
            groupOfRow[row] = index;
            KeyedGroup& group = m_groups[index];
            ++group.size;
            if (const std::optional<Date>& created = session.createdAt(); created && *created > group.newest)
                group.newest = *created;
        }
        for (KeyedGroup& group : m_groups)
            group.sessions.reserve(group.size);
        for (qsizetype row = 0; row < sessions.size(); ++row) {
            if (row + 8 < sessions.size()) sessions[row + 8].prefetch();
            m_groups[groupOfRow[row]].sessions.append(sessions[row]);
        }
        if (noProjectGroup >= 0) m_groups[noProjectGroup].isNoProject = true;
        for (KeyedGroup& group : m_groups)
            if (group.project) group.parent = group.project->worktreeParentKey();
    }

    QList<ProjectGroup> emitAll() {
        QList<int> roots;
        for (int i = 0; i < int(m_keys.size()); ++i) {
            const std::optional<ProjectKey>& parent = m_groups[i].parent;
            const int parentIndex = parent ? m_indexOf.value(viewOf(*parent), -1) : -1;
            if (parentIndex >= 0 && parentIndex != i)
                m_groups[parentIndex].children.append(i);
            else
                roots.append(i);
        }
        const auto order = [this](int a, int b) { return precedes(a, b); };
        for (KeyedGroup& group : m_groups)
            std::sort(group.children.begin(), group.children.end(), order);
        std::sort(roots.begin(), roots.end(), order);

        QList<ProjectGroup> result;
        result.reserve(m_keys.size());
        for (int root : roots)
            emitGroup(root, result);
        // Keys whose chain of parents never reaches a root (a cycle) follow all others.
        if (result.size() < m_keys.size()) {
            QList<int> all(m_keys.size());
            std::iota(all.begin(), all.end(), 0);
            std::sort(all.begin(), all.end(), order);
            for (int index : all)
                emitGroup(index, result);
        }
        return result;
    }

private:
    int addGroup(const ProjectKey& key, const std::optional<ProjectRef>& project) {
        const int index = int(m_keys.size());
        m_keys.append(key);
        // A key's strings keep their place when the list of keys grows, so the view stays good.
        m_indexOf.insert(viewOf(m_keys.last()), index);
        m_groups.append(KeyedGroup{.project = project});
        return index;
    }

    void emitGroup(int index, QList<ProjectGroup>& result) {
        KeyedGroup& group = m_groups[index];
        if (group.emitted) return;
        group.emitted = true;
        std::optional<ProjectKey> worktreeOf;
        if (group.parent && m_indexOf.contains(viewOf(*group.parent))) worktreeOf = group.parent;
        result.append(ProjectGroup{.id = m_keys[index],
                                   .project = group.project,
                                   .sessions = std::move(group.sessions),
                                   .worktreeOf = std::move(worktreeOf)});
        for (int child : group.children)
            emitGroup(child, result);
    }

    const QCollatorSortKey& nameOf(int index) const {
        const KeyedGroup& group = m_groups[index];
        if (!group.name) {
            if (!m_collator) {
                m_collator.emplace(collationLocale());
                m_collator->setNumericMode(true);
                m_collator->setCaseSensitivity(Qt::CaseInsensitive);
            }
            group.name = m_collator->sortKey(group.project ? group.project->displayName()
                                                           : lastPathComponent(m_keys[index].path()));
        }
        return *group.name;
    }

    const QString& rawKeyOf(int index) const {
        const KeyedGroup& group = m_groups[index];
        if (!group.rawKey) group.rawKey = m_keys[index].rawValue();
        return *group.rawKey;
    }

    bool precedes(int a, int b) const {
        const KeyedGroup& first = m_groups[a];
        const KeyedGroup& second = m_groups[b];
        if (first.isNoProject) return false;
        if (second.isNoProject) return true;
        if (first.newest != second.newest) return first.newest > second.newest;
        if (const int byName = nameOf(a).compare(nameOf(b)); byName != 0) return byName < 0;
        if (m_keys[a].path() != m_keys[b].path()) return m_keys[a].path() < m_keys[b].path();
        return rawKeyOf(a) < rawKeyOf(b);
    }

    QList<ProjectKey> m_keys;
    QList<KeyedGroup> m_groups;
    QHash<FolderView, int> m_indexOf;
    mutable std::optional<QCollator> m_collator;
};

} // namespace

QString ProjectGroup::displayName() const {
    if (!project) return QStringLiteral("No folder");
    if (worktreeOf) return project->folderName();
    return project->displayName();
}

ProjectKey ProjectGroup::noProjectID() {
    return ProjectKey::withCanonicalPath(std::nullopt, noProjectText);
}

QList<ProjectGroup> ProjectGroup::group(const QList<SessionSummary>& sessions) {
    if (sessions.isEmpty()) return {};
    return Grouping(sessions).emitAll();
}

std::optional<ProjectKey> ProjectGroup::savedID(const QString& text) {
    if (text == noProjectText) return noProjectID();
    if (text.startsWith(QLatin1StringView("file:"))) {
        const QUrl url(text);
        if (url.isValid() && url.isLocalFile() && url.toLocalFile().startsWith(u'/'))
            return ProjectKey::local(url.toLocalFile());
    }
    return ProjectKey::fromRaw(text);
}

size_t qHash(const ProjectGroup& group, size_t seed) noexcept {
    size_t sessions = 0;
    for (const SessionSummary& session : group.sessions)
        sessions = qHashMulti(sessions, session.key());
    return qHashMulti(seed, group.id, group.project ? qHash(*group.project) : 0, sessions,
                      group.worktreeOf ? group.worktreeOf->rawValue() : QString());
}

} // namespace corvane
