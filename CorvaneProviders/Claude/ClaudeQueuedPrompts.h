#pragma once

#include "CorvaneModel/Sessions/QueuedPrompt.h"

#include <QByteArrayView>
#include <QList>

namespace corvane {

// Replays the "queue-operation" records of a Claude Code transcript to learn which prompts the
// person queued while the agent was busy are still waiting.
namespace ClaudeQueuedPrompts {

inline constexpr qint64 tailBytes = 1024 * 1024;

// The prompts still queued after the lines, in queue order.
QList<QueuedPrompt> fold(const QList<QByteArrayView>& lines);

} // namespace ClaudeQueuedPrompts

} // namespace corvane
