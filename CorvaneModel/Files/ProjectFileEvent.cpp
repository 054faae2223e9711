/*
 * Converts platform watch events into the project's own event type and gives read access to
 * whichever variant alternative is held. Accessors for the other alternative return empty values,
 * which lets the hash read both without branching on the kind.
 */
#include "CorvaneModel/Files/ProjectFileEvent.h"

namespace corvane {

size_t qHash(const ProjectFileChange& c, size_t seed) noexcept {
    // Presence is hashed separately, so that no entry and an entry whose own hash is 0 feed
    // different input.
    return qHashMulti(seed, c.path, c.observedAt, c.flags, c.seen.has_value(),
                      c.seen ? qHash(*c.seen) : size_t(0));
}

ProjectFileEvent ProjectFileEvent::fromWatchEvent(const FileWatchEvent& event) {
    if (event.isStartFailed()) return startFailed(event.reason());
    QList<ProjectFileChange> batch;
    const QList<FileChange> platform = event.changeList();
    batch.reserve(platform.size());
    for (const FileChange& change : platform)
        batch.append({change.path, change.observedAt, change.flags, std::nullopt});
    return changes(std::move(batch));
}

QList<ProjectFileChange> ProjectFileEvent::changeList() const {
    if (const auto* c = std::get_if<Changes>(&m_value)) return c->changes;
    return {};
}

QString ProjectFileEvent::reason() const {
    if (const auto* s = std::get_if<StartFailed>(&m_value)) return s->reason;
    return {};
}

size_t qHash(const ProjectFileEvent& event, size_t seed) noexcept {
    // changeList() returns by value; the named copy makes both iterators below come from one
    // living list.
    const QList<ProjectFileChange> changes = event.changeList();
    return qHashMulti(seed, static_cast<int>(event.kind()), event.reason(),
                      qHashRange(changes.cbegin(), changes.cend()));
}

} // namespace corvane
