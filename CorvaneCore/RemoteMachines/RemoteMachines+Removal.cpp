#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include "CorvaneCore/RemoteHosting/RemoteRemovalScript.h"
#include "CorvaneModel/Identity/ExecutionID.h"

#include <QUuid>

namespace corvane {

QList<SessionKey> RemoteMachines::heldSessions(const RemoteHostingScripts::RemovalAnswer& answer,
                                               const MachineID& machine) {
    static const QString prefix = QStringLiteral("vq-");
    QList<SessionKey> keys;
    for (const auto& pane : answer.agents()) {
        std::optional<SessionKey> key;
        if (pane.key) key = SessionKey::fromRaw(*pane.key);
        if (key) {
            key = key->qualifiedBy(machine);
        } else if (pane.session.startsWith(prefix)) {
            // Only the hyphenated form of 36 characters, as the launcher names its sessions.
            const QString rest = pane.session.mid(prefix.size());
            const QUuid uuid = rest.size() == 36 ? QUuid::fromString(rest) : QUuid();
            if (!uuid.isNull()) key = SessionKey::launch(ExecutionID(uuid), machine);
        }
        if (key && !keys.contains(*key)) keys.append(*key);
    }
    return keys;
}

} // namespace corvane
