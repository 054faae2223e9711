#pragma once

#include "CorvaneCore/Mirror/MirrorLayout.h"
#include "CorvaneCore/Mirror/MirrorState.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace corvane {

// The one holder of a mirror's state, shared by the mirror (which alone changes it) and every file system it
// hands out (read from any thread). The lock is held only for short steps and never across a file transfer;
// it is not reentrant, so a body must not call back into the table.
class MirrorTable {
public:
    using Clock = std::chrono::steady_clock;
    // A folder's known children: name to whether it is a folder.
    using Children = QMap<QString, bool>;

    MirrorTable(QString mirrorFolder, MirrorState state);
    MirrorTable(const MirrorTable&) = delete;
    MirrorTable& operator=(const MirrorTable&) = delete;

    const QString& mirrorFolder() const { return m_mirrorFolder; }
    // The incoming file of that name: no lock, the folder never changes.
    QString incomingPath(const QString& name) const;
    // Where the copy of the remote path lies.
    QString copyPath(const QString& remotePath) const;

    // The body's result, run under the lock on the state and the layout (compiled and kept when absent).
    template <class Body>
    auto read(Body&& body) const {
        std::lock_guard lock(m_lock);
        return body(std::as_const(m_state), layoutLocked());
    }
    // As `read`, after noting the path's read instant (also when the body then fails).
    template <class Body>
    auto readNoting(const QString& path, Body&& body) const {
        std::lock_guard lock(m_lock);
        m_reads.insert(path, Clock::now());
        return body(std::as_const(m_state), layoutLocked());
    }
    // One change of the state: the body changes it in place under the lock; the change counter moves on and,
    // when `dropsCaches`, the layout and the folder tree are dropped, also when the body throws.
    template <class Body>
    auto change(bool dropsCaches, Body&& body) {
        std::lock_guard lock(m_lock);
        Ending ending{*this, dropsCaches};
        return body(m_state);
    }

    std::optional<Clock::time_point> lastRead(const QString& path) const;
    std::optional<Children> children(const QString& folder) const;
    quint64 changes() const;
    MirrorState snapshot() const;

    // For tests: whether the caches are held.
    bool hasCachedLayout() const;
    bool hasCachedFolders() const;
    void setChangesForTesting(quint64 changes);

private:
    struct Ending {
        MirrorTable& table;
        bool dropsCaches;
        ~Ending() {
            if (dropsCaches) {
                table.m_cachedLayout.reset();
                table.m_cachedFolders.reset();
            }
            ++table.m_changes;
        }
    };

    const MirrorLayout& layoutLocked() const;

    const QString m_mirrorFolder;
    mutable std::mutex m_lock;
    MirrorState m_state;
    mutable std::optional<MirrorLayout> m_cachedLayout;
    mutable std::optional<QHash<QString, Children>> m_cachedFolders;
    quint64 m_changes = 0;
    mutable QHash<QString, Clock::time_point> m_reads;
};

} // namespace corvane
