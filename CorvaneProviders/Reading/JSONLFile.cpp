/*
 * Reads a growing file in pieces and cuts them into lines, resuming where an earlier pass stopped.
 * read() opens the file, checks the cursor against it and sets up a pass; nextLine() then serves
 * lines from a window of bytes and refills it when no full line is left. cursor() turns the pass's
 * state into the starting point for the next read(). The offset counts bytes read, not lines
 * served, so the unserved rest of the window must travel with it.
 */
#include "CorvaneProviders/Reading/JSONLFile.h"

#include <algorithm>
#include <cstring>

namespace corvane {

std::optional<qsizetype> JSONLines::firstNewline(QByteArrayView data, qsizetype from) {
    if (from < 0) from = 0;
    // Returning here also keeps the length passed to memchr above zero.
    if (from >= data.size()) return std::nullopt;
    const void* found = std::memchr(data.data() + from, '\n', size_t(data.size() - from));
    if (!found) return std::nullopt;
    return static_cast<const char*>(found) - data.data();
}

std::optional<JSONLFile::Pass> JSONLFile::read(const std::optional<IngestCursor>& after) const {
    std::shared_ptr<FileSystemReading::OpenFile> file = fileSystem->open(url);
    if (!file) return std::nullopt;
    const FileMetadata* metadata = &file->metadata();

    Pass pass;
    // A cursor of another file, or of one that shrank, is dropped; so is one whose last bytes read
    // are no longer there (the file was rewritten in place).
    bool keep = after && !after->requiresFullReparse(*metadata);
    if (keep && after->byteOffset > 0) {
        const quint64 span = std::min<quint64>(after->byteOffset, quint64(IngestCursor::fingerprintSpan));
        QByteArray tail = file->read(after->byteOffset - span, qint64(span));
        // A short read counts as a mismatch. A cursor without a fingerprint is checked by length
        // alone.
        if (quint64(tail.size()) != span ||
            (after->fingerprint && IngestCursor::fingerprintOf(tail) != *after->fingerprint)) {
            keep = false;
        } else {
            // Seeds the tail, so that a cursor taken before any new piece is read still has the
            // right fingerprint.
            pass.m_tail = std::move(tail);
        }
    }
    if (keep) {
        pass.m_mode = QueryChunk::Mode::append;
        pass.m_offset = after->byteOffset;
        // The half-written line goes first in the window, so the next piece read completes it.
        pass.m_window = after->partialLine;
    } else {
        pass.m_mode = QueryChunk::Mode::replaceAll;
    }
    pass.m_metadata = *metadata;
    pass.m_url = url;
    pass.m_fileSystem = fileSystem;
    pass.m_file = std::move(file);
    // A piece size of zero would ask for no bytes, and the empty answer would end the pass at
    // once.
    pass.m_pieceSize = std::max<qint64>(pieceSize, 1);
    return pass;
}

std::optional<QByteArrayView> JSONLFile::Pass::nextLine() {
    for (;;) {
        if (const auto newline = JSONLines::firstNewline(m_window, m_position)) {
            const qsizetype start = m_position;
            m_position = *newline + 1;
            if (*newline == start) continue; // an empty line
            return QByteArrayView(m_window.constData() + start, *newline - start);
        }
        if (m_isFinished) return std::nullopt;
        if (m_offset >= m_metadata.size) {
            m_isFinished = true;
            return std::nullopt;
        }
        const qint64 wanted = qint64(std::min<quint64>(m_metadata.size - m_offset, quint64(m_pieceSize)));
        QByteArray piece = m_file->read(m_offset, wanted);
        // No bytes before the expected size is reached ends the pass; the offset still shows only
        // what was really read.
        if (piece.isEmpty()) {
            m_isFinished = true;
            return std::nullopt;
        }
        // State changes only after the read has returned, so an exception from it leaves the pass
        // untouched.
        m_offset += quint64(piece.size());
        keepTail(piece);
        if (m_position >= m_window.size()) {
            m_window = std::move(piece);
        } else {
            // Joins the unserved rest to the new piece: with "x\nab" in the window and "x" served,
            // reading "c\n" gives "abc\n", and the next line is "abc".
            QByteArray joined;
            joined.reserve(m_window.size() - m_position + piece.size());
            joined.append(m_window.constData() + m_position, m_window.size() - m_position);
            joined.append(piece);
            m_window = std::move(joined);
        }
        m_position = 0;
    }
}

void JSONLFile::Pass::keepTail(const QByteArray& piece) {
    constexpr qsizetype span = IngestCursor::fingerprintSpan;
    if (piece.size() >= span) {
        m_tail = piece.right(span);
    } else {
        // A piece shorter than the span cannot fill the tail alone, so older bytes stay in front
        // and the surplus is cut from the start.
        m_tail.append(piece);
        if (m_tail.size() > span) m_tail.remove(0, m_tail.size() - span);
    }
}

IngestCursor JSONLFile::Pass::cursor() const {
    IngestCursor cursor;
    cursor.inode = m_metadata.inode;
    cursor.device = m_metadata.device;
    // At offset zero there are no bytes before the cursor to fingerprint.
    if (m_offset > 0) cursor.fingerprint = IngestCursor::fingerprintOf(m_tail);
    cursor.size = m_metadata.size;
    cursor.modifiedAt = m_metadata.modifiedAt;
    cursor.byteOffset = m_offset;
    // A compact copy, so that a stored cursor does not keep a whole piece alive.
    if (m_position < m_window.size())
        cursor.partialLine = QByteArray(m_window.constData() + m_position, m_window.size() - m_position);
    return cursor;
}

} // namespace corvane
