#pragma once

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/QueryChunk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

namespace JSONLines {
// Index of the first line feed (0x0A) at or after `from`; none when there is none or `from` is at or
// past the end. The one newline search of every line splitter.
std::optional<qsizetype> firstNewline(QByteArrayView data, qsizetype from);
} // namespace JSONLines

// Incremental reading of an append-only JSON-lines file: each pass continues from the cursor the
// previous one left, keeps a half-written last line for later, and starts over when the file was
// replaced (another device or inode), cut below the cursor, or rewritten in place (the bytes before
// the cursor no longer match its fingerprint).
struct JSONLFile {
    static constexpr qint64 defaultPieceSize = 4 * 1024 * 1024;

    QString url;
    std::shared_ptr<FileSystemReading> fileSystem;
    qint64 pieceSize = defaultPieceSize;

    class Pass;

    // None when the file does not exist; the file system's errors propagate.
    std::optional<Pass> read(const std::optional<IngestCursor>& after) const;
};

// One read of one file, owned by one task, through one open descriptor: a file replaced meanwhile
// cannot mix into the pass. Never reads past the size the file had when it opened, so lines appended
// meanwhile are left for the next pass.
class JSONLFile::Pass {
public:
    // `append` when it continues a cursor that still fits the file, `replaceAll` from byte 0.
    QueryChunk::Mode mode() const { return m_mode; }
    const FileMetadata& metadata() const { return m_metadata; }
    const QString& url() const { return m_url; }

    // The next complete, non-empty line without its line feed (a carriage return before it stays);
    // none at the end. The bytes stay valid until the next call or until the pass goes.
    // The file system's errors propagate and leave the pass as it was.
    std::optional<QByteArrayView> nextLine();

    // The position after the last line handed out, valid at any moment: lines not handed out yet
    // travel in `partialLine`. No provider state.
    IngestCursor cursor() const;

    bool isFinished() const { return m_isFinished; }

private:
    friend struct JSONLFile;
    Pass() = default;
    // Keeps the last bytes read, which the cursor's fingerprint covers.
    void keepTail(const QByteArray& piece);

    QueryChunk::Mode m_mode = QueryChunk::Mode::replaceAll;
    FileMetadata m_metadata;
    QString m_url;
    // The reader outlives the file it opened; every piece of the pass comes from that one file.
    std::shared_ptr<FileSystemReading> m_fileSystem;
    std::shared_ptr<FileSystemReading::OpenFile> m_file;
    qint64 m_pieceSize = 1;
    quint64 m_offset = 0;
    QByteArray m_window;
    qsizetype m_position = 0;
    // The last `IngestCursor::fingerprintSpan` bytes before `m_offset`.
    QByteArray m_tail;
    bool m_isFinished = false;
};

} // namespace corvane
