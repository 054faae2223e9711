#pragma once

#include "CorvaneModel/Sessions/ConversationTurn.h"

#include <QList>

namespace corvane {

// Newest-first turns read oldest first by index, without copying them into a reversed list.
class OldestFirstTurns {
public:
    struct Shown {
        // Counted from the oldest shown turn.
        qsizetype index = 0;
        ConversationTurn turn;
        // The turn shown just above belongs to another transcript of the conversation; never the oldest.
        bool beginsSegment = false;

        qint64 id() const { return turn.offsetFromEnd; }
        bool operator==(const Shown&) const = default;
    };

    explicit OldestFirstTurns(QList<ConversationTurn> newestFirst)
        : m_newestFirst(std::move(newestFirst)) {}

    qsizetype size() const { return m_newestFirst.size(); }
    bool isEmpty() const { return m_newestFirst.isEmpty(); }
    Shown at(qsizetype index) const;

private:
    QList<ConversationTurn> m_newestFirst;
};

} // namespace corvane
