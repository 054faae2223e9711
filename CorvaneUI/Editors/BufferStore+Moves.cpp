// Moves of open files and the computers that answer again or are removed.
#include "CorvaneUI/Editors/BufferStore.h"

#include "CorvaneModel/Foundation/Log.h"

namespace corvane {

namespace {

// One buffer's move, worked out before the store is changed. The buffer is filed under `old` and
// will be filed under `key`; `resolved` and `opened` are the new paths for its resolvedLocation
// and its location.
struct Refiling {
    FileKey old;
    std::shared_ptr<EditorBuffer> buffer;
    QString resolved;
    QString opened;
    FileKey key;
};

} // namespace

QList<std::shared_ptr<EditorBuffer>> BufferStore::buffersUnder(const QString& folder,
                                                               const ProjectFileSystem& on) const {
    QList<std::shared_ptr<EditorBuffer>> found;
    // The resolved path is compared, so a buffer is found by where its file lies, whatever path it
    // was opened by.
    for (const auto& buffer : m_buffers)
        if (buffer->machine() == on.machine() && on.isAtOrUnder(buffer->resolvedLocation().path, folder))
            found.append(buffer);
    return found;
}

std::shared_ptr<EditorBuffer> BufferStore::bufferInTheWay(const FileMove& move,
                                                          const ProjectFileSystem& on) const {
    for (const auto& buffer : m_buffers) {
        if (buffer->machine() != on.machine()) continue;
        const QString path = buffer->resolvedLocation().path;
        // A buffer that is also under the source is about to move itself and does not count as
        // being in the way.
        if (on.isAtOrUnder(path, move.to) && !on.isAtOrUnder(path, move.from)) return buffer;
    }
    return nullptr;
}

// Refiles the open buffers at or under the source. It first plans the moves without touching the
// store, then takes the old entries out and puts the new ones in. The result maps each old key to
// its moved buffer, so a caller can follow the change; when nothing moves it is empty and
// buffersChanged is not emitted.
QHash<FileKey, std::shared_ptr<EditorBuffer>>
BufferStore::move(const FileMove& move, const QString& listedFrom, const QString& listedTo,
                  const std::shared_ptr<const ProjectFileSystem>& on) {
    detail::requireMainThread();
    if (move.from == move.to) return {};
    const std::optional<MachineID> machine = on->machine();
    const QList<std::shared_ptr<EditorBuffer>> moved = buffersUnder(move.from, *on);
    QList<Refiling> refilings;
    for (const auto& buffer : moved) {
        const std::optional<QString> resolved =
            on->rebased(buffer->resolvedLocation().path, move.from, move.to);
        if (!resolved) continue;
        const QString location = buffer->location().path;
        // The path a file was opened by can differ from its resolved one, so it is rebased on the
        // listed folders first, then on the move's own, and the resolved path is the last resort.
        // With /link/a listed as moving to /link/b and /real/a moving to /real/b, a file opened as
        // /link/a/x becomes /link/b/x while its resolved path becomes /real/b/x.
        const QString opened = on->rebased(location, listedFrom, listedTo)
                                   .value_or(on->rebased(location, move.from, move.to).value_or(*resolved));
        const FileKey key = on->keyForResolved(*resolved);
        const auto there = m_buffers.value(key);
        // Inserting under a key that an unrelated buffer holds would push that buffer out of
        // m_buffers, so this move is skipped and the rest go on. A holder that is itself among the
        // moved buffers does not block.
        if (there && there != buffer && !moved.contains(there)) {
            qCCritical(Log::files(),
                       "a move landed on a file still open; the moved buffer stays where it was");
            continue;
        }
        refilings.append(Refiling{buffer->id(), buffer, *resolved, opened, key});
    }
    if (refilings.isEmpty()) return {};

    // Watching stops while the buffers still carry their old locations, and starts again only
    // after they have all been refiled.
    for (const Refiling& refiling : std::as_const(refilings))
        unwatchFolder(refiling.buffer);
    QHash<FileKey, QSet<QUuid>> holders;
    QHash<FileKey, SaveLoss> losses;
    // All old entries leave these maps before a new one enters, because one buffer's new key can
    // be another's old key. Moving /p/a to /p sends /p/a/a/x to /p/a/x, where another moved buffer
    // may have been filed; removing and inserting in one loop could then delete the entry just
    // added.
    for (const Refiling& refiling : std::as_const(refilings)) {
        m_buffers.remove(refiling.old);
        if (m_holders.contains(refiling.old)) holders.insert(refiling.old, m_holders.take(refiling.old));
        if (m_lossesSaid.contains(refiling.old)) losses.insert(refiling.old, m_lossesSaid.take(refiling.old));
    }
    QHash<FileKey, std::shared_ptr<EditorBuffer>> result;
    QSet<FileKey> unsaveable = m_unsaveableAtQuit;
    for (const Refiling& refiling : std::as_const(refilings)) {
        refiling.buffer->move(FileLocation{machine, refiling.resolved},
                              FileLocation{machine, refiling.opened}, refiling.key);
        m_buffers.insert(refiling.key, refiling.buffer);
        if (holders.contains(refiling.old)) m_holders.insert(refiling.key, holders.value(refiling.old));
        if (losses.contains(refiling.old)) m_lossesSaid.insert(refiling.key, losses.value(refiling.old));
        if (m_unsaveableAtQuit.contains(refiling.old)) {
            unsaveable.remove(refiling.old);
            unsaveable.insert(refiling.key);
        }
        result.insert(refiling.old, refiling.buffer);
    }
    m_unsaveableAtQuit = std::move(unsaveable);
    for (const Refiling& refiling : std::as_const(refilings))
        watchFolder(refiling.buffer, *on, on);
    Q_EMIT buffersChanged();
    return result;
}

void BufferStore::checkFiles(const MachineID& machine) {
    detail::requireMainThread();
    // This only schedules the checks, with no delay; the buffers carry them out themselves.
    for (const auto& buffer : std::as_const(m_buffers))
        if (buffer->machine() == machine) buffer->scheduleCheckAfter(std::chrono::milliseconds(0));
}

void BufferStore::forgetFiles(const MachineID& machine) {
    detail::requireMainThread();
    // The buffers are gathered first because forget may change m_buffers, which must not happen
    // while it is being iterated.
    QList<std::shared_ptr<EditorBuffer>> gone;
    for (const auto& buffer : std::as_const(m_buffers))
        if (buffer->machine() == machine) gone.append(buffer);
    for (const auto& buffer : gone)
        forget(buffer);
    // These entries are matched by computer and not by buffer, so one whose buffer is no longer
    // open goes too.
    m_lossesSaid.removeIf([&](const auto& entry) { return entry.key().machine == machine; });
    m_unsaveableAtQuit.removeIf([&](const FileKey& key) { return key.machine == machine; });
}

} // namespace corvane
