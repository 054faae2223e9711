#pragma once

// The part of a mirror that changes one copy at a time over its table: modification times, empty copies,
// promoted and appended fetches, removals, small files, and the copy-name index that keeps two names of one
// remote folder that differ only in case from meeting in one copy. Runs inside the mirror, one operation at a
// time; file work happens outside the table's lock, every read and change of the state inside it. Failures
// are logged and answered, never thrown.

#include "CorvaneCore/Mirror/MirrorState.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MirrorCopies {
public:
    // How soon the state file is to be written after a change.
    enum class SaveUrgency { routine, soon, immediate };

    // `markDirty` asks the mirror for a save; `clockSkew` gives the current session's seconds to add to this
    // computer's time to get the other's (0 without one).
    MirrorCopies(MachineID machine, std::shared_ptr<MirrorTable> table,
                 std::function<void(SaveUrgency)> markDirty, std::function<double()> clockSkew = {});

    void touch(const QString& path, double listedModified);
    void createEmpty(const QString& path);
    void promote(const QString& path);
    // Appends a chunk at the copy's end when the copy holds exactly `expecting` bytes of that inode and the
    // chunk starts there; false when nothing was written.
    bool appendToCopy(const QString& path, const QByteArray& bytes, qint64 offset, qint64 expecting,
                      quint64 inode);
    struct Append {
        QString path;
        QByteArray bytes;
        qint64 offset = 0;
        qint64 expecting = 0;
        quint64 inode = 0;
    };
    // `appendToCopy` for chunks of as many copies, their files written side by side while this thread waits;
    // how many were written.
    int appendToCopies(const QList<Append>& appends);
    // Writes a chunk of a whole-file fetch; `fresh` starts one over (at offset 0). Promotes the incoming file
    // when the chunk completed it. False when nothing was written.
    bool appendToIncoming(const QString& path, const QString& name, const QByteArray& bytes, qint64 offset,
                          qint64 expecting, const std::optional<MirrorState::Incoming>& fresh);
    // The remote file is gone: its entry, copy and incoming file go.
    void remove(const QString& path);
    // Drops the entry's incoming fetch, record and file.
    void dropIncoming(const QString& path);

    void writeSmall(const QString& path, const QString& text);
    void dropSmall(const QString& path);

    const QHash<QString, QSet<QString>>& buildCopyNames();
    void noteCopy(const QString& path);
    bool collides(const QString& path);
    void refuseCollision(const QString& path);

    double latestCopyTime = 0;
    QSet<QString> changedPaths;
    bool copiesChanged = false;
    bool listingsChanged = false;
    std::optional<QHash<QString, QSet<QString>>> copyNames;

    // For the mirror that holds it.
    MirrorTable& table() { return *m_table; }
    // The time a new copy gets, given its listed time, the replaced copy's time and whether it keeps the
    // remote time because the first sync awaits it; moves `latestCopyTime` on.
    double newCopyTime(double listed, std::optional<double> replaced, bool exempt);

private:
    struct PreparedAppend;
    std::optional<PreparedAppend> prepareAppend(const Append& append);
    void finishAppend(const Append& append, PreparedAppend prepared);
    void noteAppendFailure(const QString& text) const;

    MachineID m_machine;
    std::shared_ptr<MirrorTable> m_table;
    std::function<void(SaveUrgency)> m_markDirty;
    std::function<double()> m_clockSkew;
};

} // namespace corvane
