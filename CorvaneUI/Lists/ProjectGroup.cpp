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

// A folder as a project record holds it, keying the canonical keys made within one grouping.
struct FolderOnMachine {
    std::optional<MachineID> machine;
    QString path;
    bool operator==(const FolderOnMachine&) const = default;
};

size_t qHash(const FolderOnMachine& folder, size_t seed = 0) noexcept {
    return qHashMulti(seed, folder.machine ? folder.machine->rawValue() : QString(), folder.machine.has_value(),
                      folder.path);
}

struct KeyedGroup {
    std::optional<ProjectRef> project;
    QList<SessionSummary> sessions;
    Date newest = Date::distantPast();
    QString name;
    std::optional<ProjectKey> parent;
    QList<int> children;
    bool emitted = false;
};

// The person's locale; the C locale collates by code point alone, which cannot order digits by value, so
// it compares as English does.
QLocale collationLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

class Grouping {
public:
    explicit Grouping(const QList<SessionSummary>& sessions)
        : m_collator(collationLocale()) {
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        QHash<FolderOnMachine, ProjectKey> canonicalKeys;
        const ProjectKey noProject = ProjectGroup::noProjectID();
        for (const SessionSummary& session : sessions) {
            ProjectKey key = noProject;
            if (const std::optional<ProjectRef>& project = session.project()) {
                const FolderOnMachine folder{project->machine, project->path};
                auto found = canonicalKeys.constFind(folder);
                if (found == canonicalKeys.constEnd())
                    found = canonicalKeys.insert(folder, ProjectKey(project->machine, project->path));
                key = *found;
            }
            auto index = m_indexOf.constFind(key);
            if (index == m_indexOf.constEnd()) {
                index = m_indexOf.insert(key, int(m_keys.size()));
                m_keys.append(key);
                m_groups.append(KeyedGroup{.project = session.project()});
            }
            KeyedGroup& group = m_groups[*index];
            group.sessions.append(session);
            if (const std::optional<Date>& created = session.createdAt(); created && *created > group.newest)
                group.newest = *created;
        }
        for (qsizetype i = 0; i < m_keys.size(); ++i) {
            KeyedGroup& group = m_groups[i];
            group.name = group.project ? group.project->displayName() : lastPathComponent(m_keys[i].path());
            if (group.project) group.parent = group.project->worktreeParentKey();
        }
    }

    QList<ProjectGroup> emitAll() {
        QList<int> roots;
        for (int i = 0; i < int(m_keys.size()); ++i) {
            const std::optional<ProjectKey>& parent = m_groups[i].parent;
            const int parentIndex = parent ? m_indexOf.value(*parent, -1) : -1;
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
    void emitGroup(int index, QList<ProjectGroup>& result) {
        KeyedGroup& group = m_groups[index];
        if (group.emitted) return;
        group.emitted = true;
        std::optional<ProjectKey> worktreeOf;
        if (group.parent && m_indexOf.contains(*group.parent)) worktreeOf = group.parent;
        result.append(ProjectGroup{.id = m_keys[index],
                                   .project = group.project,
                                   .sessions = std::move(group.sessions),
                                   .worktreeOf = std::move(worktreeOf)});
        for (int child : group.children)
            emitGroup(child, result);
    }

    bool precedes(int a, int b) const {
        const ProjectKey noProject = ProjectGroup::noProjectID();
        if (m_keys[a] == noProject) return false;
        if (m_keys[b] == noProject) return true;
        const KeyedGroup& first = m_groups[a];
        const KeyedGroup& second = m_groups[b];
        if (first.newest != second.newest) return first.newest > second.newest;
        if (const int byName = m_collator.compare(first.name, second.name); byName != 0) return byName < 0;
        if (m_keys[a].path() != m_keys[b].path()) return m_keys[a].path() < m_keys[b].path();
        return m_keys[a].rawValue() < m_keys[b].rawValue();
    }

    QCollator m_collator;
    QList<ProjectKey> m_keys;
    QList<KeyedGroup> m_groups;
    QHash<ProjectKey, int> m_indexOf;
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
