#pragma once

#include "CorvaneModel/Identity/SessionKey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// The sessions whose transcript can still be resumed, each with its transcript file, in no particular
// order. The texts are kept as the store holds them (UTF-8) and decoded one entry at a time: every start
// reads thousands of them, and making a string of each at once costs more than reading them.
class ResumableTranscripts {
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

    // Texts go into chunks that never grow past what they were made for, so no text is copied again
    // and no memory is touched twice while thousands are read.
    std::vector<QByteArray> m_chunks;
    std::vector<Entry> m_entries;
};

} // namespace corvane
