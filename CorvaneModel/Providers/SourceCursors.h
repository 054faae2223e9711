#pragma once

#include "CorvaneModel/Providers/IngestCursor.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// The ingest cursors of one provider instance's prompt sources, by source key. Each is read and decoded
// when it is looked up: a pass that reads a few sources of thousands pays for those few.
class SourceCursors {
public:
    SourceCursors() = default;
    // Cursors already decoded. Implicit, so that a table of cursors reads as one.
    SourceCursors(QHash<QString, IngestCursor> decoded);
    // Cursors looked up where they are stored as they are asked for: `lookup` answers a source's stored
    // JSON bytes (none when it has no cursor), `count` how many sources have one. Both may block, so
    // `find` and `size` are then for worker threads.
    // `stamps` answers every source's cursor as `stamps()` gives it, in one look.
    using Lookup = std::function<std::optional<QByteArray>(const QString& key)>;
    using Count = std::function<qsizetype()>;
    using Stamps = std::function<QHash<QString, IngestCursor>()>;
    static SourceCursors lookedUp(Lookup lookup, Count count, Stamps stamps = {});
    // The same cursors, their stamps answered by `stamps` instead.
    SourceCursors withStamps(Stamps stamps) const;

    // The cursor of a source; none when it has none or its stored bytes do not decode.
    std::optional<IngestCursor> find(const QString& key) const;
    // Every source's cursor, at least its file and size (`inode`, `device`, `size`): what a pass
    // compares each listed file with, asked once for thousands of them. Cursors looked up without
    // a `stamps` function are left out. May block as `find` does.
    QHash<QString, IngestCursor> stamps() const;
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

private:
    QHash<QString, IngestCursor> m_decoded;
    Lookup m_lookup;
    Count m_count;
    Stamps m_stamps;
};

// A cursor's stored JSON bytes as the cursor; none when they do not decode.
std::optional<IngestCursor> decodedIngestCursor(const QByteArray& stored);
// Only the file and size of a cursor's stored JSON bytes (`inode`, `device`, `size`), found without
// decoding the adapter's state, which is most of them; the rest left empty. Bytes in another shape
// are decoded whole. None when they do not decode.
std::optional<IngestCursor> ingestCursorStamp(QByteArrayView stored);

} // namespace corvane
