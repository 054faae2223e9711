/*
 * Settles how complete a parsed tick is, and hashes the tick and its parts. `make` moves the parts
 * into a tick and ends with `settle`, which derives `failed` and `isComplete` together, so a query
 * such as `processesAreComplete` need only look into `failed`. The hashes pass one seed from field
 * to field, and the tick's own hash draws on those of its parts.
 */
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

namespace {

// The result follows the order of the walk. The maps passed here are ordered by key, so equal maps
// hash alike; a hash table would not promise that.
template <class Map>
size_t hashMap(const Map& map, size_t seed) noexcept {
    for (auto it = map.cbegin(); it != map.cend(); ++it) seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

// Equal sets may be walked in different orders, so the sections become bits first: numbers 1 and 3
// give 2 | 8 = 10 either way. A section's number must stay below the width of an int.
size_t hashSections(const QSet<RemoteWatchSection>& sections, size_t seed) noexcept {
    int bits = 0;
    for (RemoteWatchSection section : sections) bits |= 1 << static_cast<int>(section);
    return qHashMulti(seed, bits);
}

} // namespace

bool breaksFraming(QStringView text) {
    for (QChar c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r') return true;
    return false;
}

// The 0 or 1 keeps a set and a removal of the same key apart, as equality does.
size_t qHash(const RemoteWatchChange& change, size_t seed) noexcept {
    if (const auto* set = change.asSet()) return qHashMulti(seed, 0, set->section, set->key, set->value);
    return qHashMulti(seed, 1, change.section(), change.key());
}

size_t qHash(const RemoteWatchPace& pace, size_t seed) noexcept {
    return qHashMulti(seed, pace.generation, pace.seconds);
}

size_t qHash(const RemoteWatchLoop& loop, size_t seed) noexcept {
    return qHashMulti(seed, loop.pid, loop.start);
}

size_t qHash(const RemoteWatchedTick& tick, size_t seed) noexcept {
    seed = qHashMulti(seed, tick.dirsGeneration, tick.filesGeneration);
    seed = hashMap(tick.baselines, seed);
    seed = hashMap(tick.counts, seed);
    return qHashMulti(seed, tick.missing, tick.deniedFolders, tick.deniedFiles, tick.unwatchedFolders,
                      tick.unwatchedFiles, tick.unframed);
}

RemoteWatchTick RemoteWatchTick::make(Parts parts) {
    RemoteWatchTick tick;
    tick.number = parts.number;
    tick.isFull = parts.isFull;
    tick.dropped = parts.dropped;
    tick.changes = std::move(parts.changes);
    tick.denied = std::move(parts.denied);
    tick.folders = std::move(parts.folders);
    tick.resolved = std::move(parts.resolved);
    tick.watched = std::move(parts.watched);
    tick.pace = parts.pace;
    tick.loop = std::move(parts.loop);
    tick.settle(parts.complete, std::move(parts.failed));
    return tick;
}

// With {fd} given and `complete` true, `failed` is {fd} and the tick is incomplete. With an empty
// set given and `complete` false it is incomplete too, yet `processesAreComplete` still says yes.
void RemoteWatchTick::settle(bool complete, std::optional<QSet<RemoteWatchSection>> given) {
    failed.clear();
    isComplete = false;
    if (given) {
        failed = std::move(*given);
        isComplete = complete && failed.isEmpty();
    } else if (complete) {
        isComplete = true;
    } else {
        for (RemoteWatchSection section : allRemoteWatchSections) failed.insert(section);
    }
}

bool RemoteWatchTick::processesAreComplete() const {
    for (RemoteWatchSection section : processSections)
        if (failed.contains(section)) return false;
    return true;
}

size_t qHash(const RemoteWatchTick& tick, size_t seed) noexcept {
    seed = qHashMulti(seed, tick.number, tick.isFull, tick.isComplete, tick.dropped, tick.changes, tick.denied,
                      tick.folders);
    seed = hashSections(tick.failed, seed);
    seed = hashMap(tick.resolved, seed);
    return qHashMulti(seed, qHashOptional(tick.watched), qHashOptional(tick.pace), qHashOptional(tick.loop));
}

} // namespace corvane
