/*
 * Works out which folders the new-session picker lists and how they read, and turns the runner's
 * published state into one status per agent. The NewSessionProjects constructor does the sorting
 * and counting once; the title and help methods then only read the result.
 * NewSessionAgentStatus::of picks the status, reason words it, and NewSessionRules::canStart
 * combines it with the folder and the machine's note.
 */
#include "CorvaneUI/NewSession/NewSessionChoices.h"

#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QDir>
#include <QSet>

namespace corvane {

namespace {

QString pickerName(const QString& path) {
    const QString plain = pathKey(path);
    // The root is returned whole, because its last section after the slash is empty; a key of
    // /srv/web gives "web".
    return plain == u'/' ? plain : plain.section(u'/', -1);
}

QString pickerParent(const QString& path) {
    const QString plain = pathKey(path);
    const qsizetype slash = plain.lastIndexOf(u'/');
    // A slash at position 0 means the folder lies directly under the root: /srv gives "/", while
    // /srv/web has its last slash at 4 and gives /srv.
    return slash <= 0 ? QStringLiteral("/") : plain.left(slash);
}

} // namespace

NewSessionProjects::NewSessionProjects(const std::optional<QString>& chosen,
                                       const QStringList& projectFolders, const QList<ProjectRef>& recents,
                                       const std::function<bool(const QString&)>& exists,
                                       std::optional<MachineID> machine, std::optional<QString> machineName,
                                       std::optional<QString> home)
    : machine(std::move(machine))
    , machineName(std::move(machineName))
    , home(std::move(home)) {
    // Holds the keys listed so far. Project folders come first, so a folder that is also a recent
    // one stays under the project folders.
    QSet<QString> listed;
    for (const QString& folder : projectFolders) {
        if (!exists(folder)) continue;
        const QString folderKey = key(folder);
        if (listed.contains(folderKey)) continue;
        listed.insert(folderKey);
        this->projectFolders.append(folder);
    }
    for (const ProjectRef& recent : recents) {
        const QString recentKey = key(recent.path);
        // The set does not grow in this loop, so recents are checked against the project folders
        // only and not against each other.
        if (listed.contains(recentKey)) continue;
        this->recents.append(recent.path);
    }
    for (const QString& folder : this->recents)
        listed.insert(key(folder));
    // Decided after both lists are complete, and without asking `exists`: a chosen folder that is
    // gone is still offered.
    if (chosen && !listed.contains(key(*chosen))) other = chosen;
    // Needs `other` and both lists in place, since all() joins the three.
    for (const QString& folder : all())
        ++m_named[pickerName(folder)];
}

QString NewSessionProjects::key(const QString& folder) const {
    return ProjectKey(machine, folder).rawValue();
}

QStringList NewSessionProjects::all() const {
    QStringList folders;
    if (other) folders.append(*other);
    return folders + projectFolders + recents;
}

QString NewSessionProjects::title(const QString& folder) const {
    const QString name = pickerName(folder);
    // With /a/web and /b/web listed, "web" counts 2 and the first reads "web — /a". A folder that
    // is not listed counts 0 or shares another's count.
    if (m_named.value(name) < 2) return name;
    const QString parent = pickerParent(folder);
    const QString where =
        machine ? MachineWording::abbreviated(parent, home) : NewSessionRules::abbreviated(parent);
    return name + QStringLiteral(" — ") + where;
}

QString NewSessionProjects::help(const QString& folder) const {
    const QString path = pathKey(folder);
    if (machine && machineName) return *machineName + QStringLiteral(": ") + path;
    return path;
}

QString NewSessionProjects::pickerHelp() const {
    if (!machineName) return QStringLiteral("Your projects' folders and recent folders");
    return QStringLiteral("Your projects' folders and recent folders on ") + *machineName;
}

QString NewSessionProjects::chooseHelp() const {
    if (!machineName) return QStringLiteral("Choose any folder on disk");
    return QStringLiteral("Type the path of a folder on ") + *machineName;
}

NewSessionAgentStatus NewSessionAgentStatus::of(const ProviderInstance& instance,
                                                const AgentAvailability* runner) {
    if (!runner) return notInstalled();
    const auto found = runner->availability.constFind(instance);
    // Checked before the availability lookup, so a local agent being updated reads as updating
    // whatever was last published about it. The updating set has no machine in it and therefore
    // says nothing about other computers.
    if (instance.isLocal() && runner->updating.contains(instance.provider)) return updating();
    // No published entry means the answer is still to come, which is different from an entry
    // saying the agent is not installed.
    if (found == runner->availability.cend()) return checking();
    switch (found->kind()) {
    case ProviderAvailability::Kind::installed:
        return ready();
    case ProviderAvailability::Kind::unusable:
        return unusable(found->reason().value_or(QString()));
    case ProviderAvailability::Kind::notInstalled:
        return notInstalled();
    }
    return notInstalled();
}

std::optional<QString> NewSessionAgentStatus::reason(ProviderID provider,
                                                     const std::optional<QString>& machineName) const {
    const QString name = displayName(provider);
    switch (m_kind) {
    case Kind::ready:
        return std::nullopt;
    case Kind::checking:
        return QStringLiteral("Checking ") + name + QStringLiteral("…");
    case Kind::updating:
        return name + QStringLiteral(" is being updated.");
    case Kind::notInstalled:
        if (machineName)
            return MachineWording::agentNotFound(provider, *machineName);
        return name + QStringLiteral(" was not found. If it is installed, set where in Settings › Agents.");
    case Kind::unusable:
        return m_unusableReason;
    }
    return std::nullopt;
}

bool NewSessionRules::canStart(const std::optional<QString>& directory, const NewSessionAgentStatus& status,
                               const std::optional<QString>& machineNote) {
    return directory && status.isReady() && !machineNote;
}

QString NewSessionRules::abbreviated(const QString& path, const QString& home) {
    if (path == home) return QStringLiteral("~");
    // Comparing with the slash added keeps neighbours apart. With home /home/ann, /home/ann/src
    // becomes ~/src, as mid(9) keeps the slash, and /home/anna is left alone.
    if (path.startsWith(home + u'/')) return u'~' + path.mid(home.size());
    return path;
}

QString NewSessionRules::abbreviated(const QString& path) {
    return abbreviated(path, QDir::homePath());
}

} // namespace corvane
