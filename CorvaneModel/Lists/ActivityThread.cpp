/*
 * Hashes a thread from a case number, 0 or 1, and that case's fields; an absent machine counts as
 * empty text.
 */
#include "CorvaneModel/Lists/ActivityThread.h"

namespace corvane {

size_t qHash(const ActivityThread& thread, size_t seed) noexcept {
    if (const auto* c = std::get_if<ActivityThread::Conversation>(&thread.value))
        return qHashMulti(seed, 0, c->machine ? c->machine->rawValue() : QString(), c->id);
    return qHashMulti(seed, 1, std::get<ActivityThread::Session>(thread.value).key);
}

} // namespace corvane
