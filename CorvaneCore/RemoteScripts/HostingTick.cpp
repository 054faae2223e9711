#include "CorvaneCore/RemoteScripts/HostingTick.h"

#include <QHashFunctions>
#include <QSet>

namespace corvane {

std::optional<QString> HostingTick::startIdentity(const RemoteAgent& agent) {
    if (agent.startTicks) return QString::number(*agent.startTicks);
    return agent.startedAtText;
}

HostingTick HostingTick::fromTables(const RemoteWatchTables& tables) {
    HostingTick tick;
    tick.panes = tables.panes;
    tick.pidFiles = tables.pidFiles;
    for (const qint32 pid : tables.pidFiles) {
        if (tick.starts.contains(pid)) continue;
        const auto agent = tables.agents.constFind(pid);
        if (agent == tables.agents.cend()) continue;
        if (const auto start = startIdentity(*agent)) tick.starts.insert(pid, *start);
    }
    QHash<qint32, QString> agents;
    for (auto it = tables.agents.cbegin(); it != tables.agents.cend(); ++it)
        agents.insert(it.key(), startIdentity(*it).value_or(QString()));
    tick.agents = std::move(agents);
    return tick;
}

size_t qHash(const HostingTick& tick, size_t seed) noexcept {
    // Order-independent over the maps, as their equality is.
    size_t panes = 0;
    for (auto it = tick.panes.cbegin(); it != tick.panes.cend(); ++it)
        panes += qHashMulti(0, it.key(), qHashRange(it->cbegin(), it->cend()));
    size_t pidFiles = 0;
    for (auto it = tick.pidFiles.cbegin(); it != tick.pidFiles.cend(); ++it) pidFiles += qHashMulti(0, it.key(), *it);
    const auto hashStarts = [](const QHash<qint32, QString>& map) {
        size_t hash = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it) hash += qHashMulti(0, it.key(), *it);
        return hash;
    };
    return qHashMulti(seed, panes, pidFiles, hashStarts(tick.starts), tick.agents.has_value(),
                      tick.agents ? hashStarts(*tick.agents) : 0);
}

} // namespace corvane
