#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <optional>

namespace corvane {

// One process on this computer (`local`) or on another computer (`remote`).
class ProcessRef {
public:
    // A remote reference when a machine is given, else a local one.
    ProcessRef(std::optional<MachineID> machine, qint32 pid)
        : m_machine(std::move(machine))
        , m_pid(pid) {}
    static ProcessRef local(qint32 pid) { return {std::nullopt, pid}; }
    static ProcessRef remote(MachineID machine, qint32 pid) { return {std::move(machine), pid}; }

    bool isLocal() const { return !m_machine.has_value(); }
    bool isRemote() const { return m_machine.has_value(); }
    // The process number of a local reference; none for a remote one.
    std::optional<qint32> localPID() const { return isLocal() ? std::optional<qint32>(m_pid) : std::nullopt; }
    // The machine of a remote reference; none for a local one.
    const std::optional<MachineID>& machine() const { return m_machine; }
    qint32 number() const { return m_pid; }
    // "7" for a local process, "7@" and the machine for a remote one.
    QString description() const;

    bool operator==(const ProcessRef&) const = default;

private:
    std::optional<MachineID> m_machine;
    qint32 m_pid;
};

size_t qHash(const ProcessRef& process, size_t seed = 0) noexcept;

} // namespace corvane
