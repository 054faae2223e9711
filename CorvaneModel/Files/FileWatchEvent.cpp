/*
 * Reads the event's variant: an accessor gives an empty value when the other alternative is held,
 * so callers may ask without checking the kind.
 */
#include "CorvaneModel/Files/FileWatchEvent.h"

namespace corvane {

QList<FileChange> FileWatchEvent::changeList() const {
    if (const auto* c = std::get_if<Changes>(&m_value)) return c->changes;
    return {};
}

QString FileWatchEvent::reason() const {
    if (const auto* s = std::get_if<StartFailed>(&m_value)) return s->reason;
    return {};
}

size_t qHash(const FileWatchEvent& event, size_t seed) noexcept {
    if (event.isStartFailed()) return qHashMulti(seed, int(event.kind()), event.reason());
    const QList<FileChange> changes = event.changeList();
    // Mixing in the kind separates an empty delivery from a failure with an empty reason.
    return qHashMulti(seed, int(event.kind()), qHashRange(changes.cbegin(), changes.cend()));
}

} // namespace corvane
