/*
 * Formats and hashes a process reference, with the machine's text mixed in to tell equal pids on
 * different computers apart.
 */
#include "CorvaneModel/Processes/ProcessRef.h"

namespace corvane {

QString ProcessRef::description() const {
    if (!m_machine) return QString::number(m_pid);
    return QString::number(m_pid) + u'@' + m_machine->rawValue();
}

size_t qHash(const ProcessRef& process, size_t seed) noexcept {
    return qHashMulti(seed, process.machine() ? process.machine()->rawValue() : QString(), process.number());
}

} // namespace corvane
