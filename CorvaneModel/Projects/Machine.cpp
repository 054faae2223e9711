/*
 * Builds a machine with an id derived from its identity, and hashes all its fields.
 */
#include "CorvaneModel/Projects/Machine.h"

namespace corvane {

// Members initialise in declaration order, so `m_id` reads the identity before `m_identity` takes
// it by move; that order must stay.
Machine::Machine(QString identity, QString name, QString destination, QString icon, bool autoConnect,
                 QMap<ProviderID, QString> executables, Date addedAt)
    : name(std::move(name))
    , destination(std::move(destination))
    , icon(std::move(icon))
    , autoConnect(autoConnect)
    , executables(std::move(executables))
    , m_id(MachineID::fromIdentity(identity))
    , m_identity(std::move(identity))
    , m_addedAt(addedAt) {}

size_t qHash(const Machine& machine, size_t seed) noexcept {
    seed = qHashMulti(seed, machine.id(), machine.identity(), machine.name, machine.destination, machine.icon,
                      machine.autoConnect);
    // A QMap iterates in key order, so equal maps hash alike however they were filled.
    for (auto it = machine.executables.cbegin(); it != machine.executables.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return qHashMulti(seed, machine.addedAt());
}

} // namespace corvane
