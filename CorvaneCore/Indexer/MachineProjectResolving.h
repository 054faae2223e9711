#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvane {

// What the indexer needs of another computer's project resolver: an answer at once for every folder
// (what it knows, or a stand-by project), and later answers through a callback.
class MachineProjectResolving {
public:
    // Folder path key → project.
    using Projects = QMap<QString, ProjectRef>;
    using Answered = std::function<void(Projects)>;

    virtual ~MachineProjectResolving() = default;

    // Never fails; `answered` may be called later, any number of times, on the main thread. The
    // callback given last replaces earlier ones.
    virtual Projects projects(const QStringList& folders, Answered answered) = 0;

protected:
    MachineProjectResolving() = default;
};

// The project resolvers of the connected computers, one per computer. Main thread only.
class MachineProjectResolvers final {
public:
    void set(std::shared_ptr<MachineProjectResolving> resolver, const MachineID& machine) {
        m_resolvers.insert(machine, std::move(resolver));
    }
    void remove(const MachineID& machine) { m_resolvers.remove(machine); }
    std::shared_ptr<MachineProjectResolving> resolver(const MachineID& machine) const {
        return m_resolvers.value(machine);
    }

private:
    QHash<MachineID, std::shared_ptr<MachineProjectResolving>> m_resolvers;
};

} // namespace corvane
