/*
 * Maps an index counted from the oldest turn onto the newest-first list and marks where the
 * segment changes.
 */
#include "CorvaneUI/Workspace/OldestFirstTurns.h"

namespace corvane {

OldestFirstTurns::Shown OldestFirstTurns::at(qsizetype index) const {
    const qsizetype count = m_newestFirst.size();
    Q_ASSERT(index >= 0 && index < count);
    const ConversationTurn& turn = m_newestFirst.at(count - 1 - index);
    // With 5 turns, index 1 is stored at 3 and the older turn above it at 4.
    const bool beginsSegment = index >= 1 && m_newestFirst.at(count - index).segment != turn.segment;
    return {.index = index, .turn = turn, .beginsSegment = beginsSegment};
}

} // namespace corvane
