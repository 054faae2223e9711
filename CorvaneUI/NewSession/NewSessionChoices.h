#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// The folders the new-session sheet's picker offers on one computer, with their titles and help texts.
// Folders are paths, compared by their key: the computer and the canonical path.
class NewSessionProjects {
public:
    // `projectFolders` may repeat and hold folders that are gone (`exists` drops them); `recents` come
    // distinct and present. `home` is the computer's home folder, for another computer only.
    NewSessionProjects(const std::optional<QString>& chosen, const QStringList& projectFolders,
                       const QList<ProjectRef>& recents, const std::function<bool(const QString&)>& exists,
                       std::optional<MachineID> machine, std::optional<QString> machineName,
                       std::optional<QString> home);

    // The chosen folder when it is in neither list below.
    std::optional<QString> other;
    // Folders of the person's projects on the computer that exist, one per key.
    QStringList projectFolders;
    // Recently used folders that are not among `projectFolders`.
    QStringList recents;
    std::optional<MachineID> machine;
    std::optional<QString> machineName;
    std::optional<QString> home;

    // `other`, then the project folders, then the recent ones.
    QStringList all() const;
    // The folder's name, and where it lies when another listed folder has that name too.
    QString title(const QString& folder) const;
    QString help(const QString& folder) const;
    QString pickerHelp() const;
    QString chooseHelp() const;
    // The text two folders are compared by.
    QString key(const QString& folder) const;

    bool operator==(const NewSessionProjects&) const = default;

private:
    // How many listed folders bear each name, counted once: a menu asks a title of every folder.
    QHash<QString, int> m_named;
};

// What the runner publishes of the agents' programs: their availability per instance and the agents
// being updated on this computer.
struct AgentAvailability {
    QHash<ProviderInstance, ProviderAvailability> availability;
    QSet<ProviderID> updating;
};

// Whether an agent can be started on the chosen computer, and why not.
class NewSessionAgentStatus {
public:
    enum class Kind { unusable, ready, checking, updating, notInstalled };

    static NewSessionAgentStatus unusable(QString reason) { return {Kind::unusable, std::move(reason)}; }
    static NewSessionAgentStatus ready() { return {Kind::ready, {}}; }
    static NewSessionAgentStatus checking() { return {Kind::checking, {}}; }
    static NewSessionAgentStatus updating() { return {Kind::updating, {}}; }
    static NewSessionAgentStatus notInstalled() { return {Kind::notInstalled, {}}; }

    // The status on this computer from what the runner published; without a runner, not installed.
    static NewSessionAgentStatus of(const ProviderInstance& instance, const AgentAvailability* runner);

    Kind kind() const { return m_kind; }
    bool isReady() const { return m_kind == Kind::ready; }
    // The sentence under the agent picker; none when ready. `machineName` names another computer.
    std::optional<QString> reason(ProviderID provider, const std::optional<QString>& machineName) const;

    bool operator==(const NewSessionAgentStatus&) const = default;

private:
    NewSessionAgentStatus(Kind kind, QString unusableReason)
        : m_kind(kind)
        , m_unusableReason(std::move(unusableReason)) {}
    Kind m_kind;
    QString m_unusableReason;
};

// The rules of the new-session form that hold whatever draws it.
namespace NewSessionRules {

// A session can start with a folder, a ready agent and nothing in the way of the computer.
bool canStart(const std::optional<QString>& directory, const NewSessionAgentStatus& status,
              const std::optional<QString>& machineNote);

// A local path with the home folder written "~"; a folder beside the home whose name begins with the
// home's name stays whole.
QString abbreviated(const QString& path, const QString& home);
QString abbreviated(const QString& path);

} // namespace NewSessionRules

} // namespace corvane
