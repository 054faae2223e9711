#pragma once

#include "CorvaneCore/Mirror/RemoteWatchRecords.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace corvane {

// Turns the watch stream's bytes, fed in chunks split anywhere, into ticks. Waits for its start mark, then
// reads one record per line; lines that do not parse are counted and skipped, so it never fails.
class RemoteWatchRecordParser {
public:
    // The longest line kept while its line feed has not come; a longer one counts as malformed.
    static constexpr qsizetype lineLimit = qsizetype(1) << 20;

    explicit RemoteWatchRecordParser(QString startMark);

    // The ticks this chunk completed, oldest first.
    QList<RemoteWatchTick> feed(QByteArrayView chunk);

    const QString& startMark() const { return m_startMark; }
    bool hasStarted() const { return m_hasStarted; }
    qint64 malformedLines() const { return m_malformedLines; }

private:
    void handleLine(QByteArrayView line, QList<RemoteWatchTick>& ticks);
    bool takeUnframed(QByteArrayView line);
    bool parseItem(QByteArrayView line);
    bool parse(const QString& line);
    bool parseTick(const std::array<QByteArrayView, 9>& fields, qsizetype count, QList<RemoteWatchTick>& ticks);
    void reset();

    QString m_startMark;
    QByteArray m_markLine;
    bool m_hasStarted = false;
    qint64 m_malformedLines = 0;
    QByteArray m_buffer;
    // The rest of a line already counted as too long is being dropped.
    bool m_skipping = false;
    QList<RemoteWatchChange> m_pending;
    qsizetype m_pendingHint = 0;
    // How many ticks the last chunk completed: the next chunk, read alike, is likely to complete as many.
    qsizetype m_ticksHint = 0;
    QStringList m_pendingDenied;
    QStringList m_pendingFolders;
    QMap<QString, QString> m_pendingResolved;
    RemoteWatchedTick m_pendingWatched;
    std::optional<RemoteWatchPace> m_pendingPace;
    std::optional<RemoteWatchLoop> m_pendingLoop;
    // The list `feed` hands out, shared with its reader.
    QList<RemoteWatchTick> m_ticks;
};

} // namespace corvane
