#pragma once

#include "CorvaneModel/Processes/Command.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class CommandRunning;

// What ssh said when the key a computer showed is not the one it has on record for that host: the key
// shown, and where the old one is.
struct HostKeyChange {
    // The host as ssh names it in its records ("studio", "[127.0.0.1]:2222").
    QString host;
    // The shown key's type and fingerprint ("ED25519", "SHA256:…").
    QString keyType;
    QString fingerprint;
    // The file and line of the old key; empty and 0 when ssh did not say.
    QString knownHosts;
    int line = 0;

    // ssh named the old key's file and the host, so that the old key can be forgotten.
    bool canBeForgotten() const { return !knownHosts.isEmpty() && !host.isEmpty(); }
    bool operator==(const HostKeyChange&) const = default;
};

size_t qHash(const HostKeyChange& change, size_t seed = 0) noexcept;

// ssh's words about host keys, read from the error output of a connection it refused.
namespace HostKeys {

// The warning of a changed host key; none for any other refusal.
std::optional<HostKeyChange> changed(const QString& errorText);
// ssh has no key for the host and would ask the person to accept the one shown (batch mode refused to ask).
bool isNew(const QString& errorText);

// The sentences said for each, without a final full stop.
QString changedReason(const HostKeyChange& change);
QString newReason();

// Forgets every key ssh keeps for the change's host in the change's file, as ssh's own advice does
// (`ssh-keygen -R`, which keeps the file as it was beside it, with ".old").
Command forgetting(const HostKeyChange& change);
// None once forgotten; otherwise why not, in ssh-keygen's words.
QCoro::Task<std::optional<QString>> forget(HostKeyChange change, std::shared_ptr<CommandRunning> local);

} // namespace HostKeys

} // namespace corvane
