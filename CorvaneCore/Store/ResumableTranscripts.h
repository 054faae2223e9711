#pragma once

#include "CorvaneModel/Identity/SessionKey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// The sessions whose transcript can still be resumed, each with its transcript file, in no particular
// order. Every start reads thousands of them, so they are read when asked for and handed over a piece at
// a time, to be worked on while the rest is read; a piece keeps the texts as the store holds them (UTF-8)
// and decodes one entry at a time.
class ResumableTranscripts {
public:
    class Piece {
    public:
        void append(QByteArrayView key, QByteArrayView path);

        qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
        bool isEmpty() const { return m_entries.empty(); }

        // The session key of entry `index`; none when its text is not one.
        std::optional<SessionKey> key(qsizetype index) const;
        QString path(qsizetype index) const;

    private:
        struct Entry {
            size_t chunk;
            qsizetype begin;
            qsizetype keySize;
            qsizetype pathSize;
        };

        // Texts go into chunks that never grow past what they were made for, so no text is copied
        // again and no memory is touched twice.
        std::vector<QByteArray> m_chunks;
        std::vector<Entry> m_entries;
    };

    using Take = std::function<void(Piece)>;
    // Hands every transcript to `take` in pieces of at most `pieceSize` as it reads them; blocks.
    using Reader = std::function<void(qsizetype pieceSize, const Take& take)>;

    // None.
    ResumableTranscripts() = default;
    explicit ResumableTranscripts(Reader reader)
        : m_reader(std::move(reader)) {}
    // Transcripts already read: session keys and transcript paths as UTF-8 texts.
    static ResumableTranscripts of(std::vector<std::pair<QByteArray, QByteArray>> entries);

    // Known to hold none, without reading.
    bool readsNothing() const { return !m_reader; }

    // Hands every transcript to `take`, which runs on the reading thread, and returns once all have been
    // handed over. Throws what reading throws. It blocks, so it is for worker threads.
    void read(qsizetype pieceSize, const Take& take) const;

private:
    Reader m_reader;
};

} // namespace corvane
