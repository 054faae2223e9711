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

    qsizetype size() const { return static_cast<qsizetype>(m_ends.size() / 2); }
    bool isEmpty() const { return m_ends.empty(); }

    // The session key of entry `index`; none when its text is not one.
    std::optional<SessionKey> key(qsizetype index) const;
    QString path(qsizetype index) const;

private:
    QByteArrayView text(size_t end) const;

    QByteArray m_texts;
    std::vector<qsizetype> m_ends; // where each key, then its path, ends in m_texts
};

} // namespace corvane
