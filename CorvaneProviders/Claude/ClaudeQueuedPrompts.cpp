// The prompts still waiting in a Claude Code session's input queue, replayed from its transcript.

#include "CorvaneProviders/Claude/ClaudeQueuedPrompts.h"

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptRecord.h"
#include "CorvaneProviders/Reading/JSONLFile.h"

#include <QByteArrayMatcher>

#include <algorithm>

namespace corvane {

QList<QueuedPrompt> ClaudeQueuedPrompts::fold(const QList<QByteArrayView>& lines) {
    struct Entry {
        QString text;
        std::optional<Date> queuedAt;
    };
    QList<Entry> queue;
    for (const QByteArrayView line : lines) {
        // Cheap test first: the tail is mostly assistant lines.
        if (!line.contains(QByteArrayView("queue-operation"))) continue;
        ClaudeTranscriptRecord record;
        try {
            record = ClaudeTranscriptRecord::decode(line);
        } catch (const DecodingError&) {
            continue;
        }
        // A record without the sidechain flag counts as part of the main conversation.
        if (record.type != QLatin1StringView("queue-operation") || record.isSidechain.value_or(false) ||
            !record.operation)
            continue;
        const QString& operation = *record.operation;
        if (operation == QLatin1StringView("enqueue")) {
            if (record.content) queue.append({*record.content, record.timestamp});
        } else if (operation == QLatin1StringView("dequeue") || operation == QLatin1StringView("remove")) {
            if (record.content) {
                // Just the first entry with this text goes: from A, B, A, removing A leaves B, A.
                // Without a match the queue stays as it is, as when the enqueue lies before the
                // lines given.
                const auto found = std::find_if(queue.begin(), queue.end(), [&](const Entry& entry) {
                    return entry.text == *record.content;
                });
                // An operation without text takes the front entry; the test for an empty queue is
                // needed because removeFirst requires an element.
                if (found != queue.end()) queue.erase(found);
            } else if (!queue.isEmpty()) {
                queue.removeFirst();
            }
        } else if (operation == QLatin1StringView("popAll")) {
            queue.clear();
        }
    }
    QList<QueuedPrompt> prompts;
    // Positions are numbered after the replay, so they run from 0 without gaps.
    for (qsizetype i = 0; i < queue.size(); ++i)
        prompts.append(QueuedPrompt{i, queue[i].text, queue[i].queuedAt});
    return prompts;
}

QList<QueuedPrompt> ClaudeCodeProvider::queuedPrompts(const ProviderSessionID&,
                                                      const QString& transcript) const {
    const std::optional<FileMetadata> metadata = m_context.fileSystem->metadata(transcript);
    if (!metadata) return {};
    // The sizes are unsigned, so they are compared before subtracting; a file shorter than the
    // tail would otherwise wrap to a huge offset.
    const quint64 from = metadata->size > quint64(ClaudeQueuedPrompts::tailBytes)
                             ? metadata->size - quint64(ClaudeQueuedPrompts::tailBytes)
                             : 0;
    // The read can begin in the middle of a line. fold skips such a fragment when it does not
    // decode.
    const QByteArray tail = m_context.fileSystem->read(transcript, from, qint64(metadata->size - from));
    // Only the lines naming a queue operation can change the queue: they are found by that name, and
    // the long tail between them is never split into lines.
    static const QByteArrayMatcher marker(QByteArrayLiteral("queue-operation"));
    // These views point into tail, which must stay alive and unchanged until fold returns.
    QList<QByteArrayView> lines;
    for (qsizetype at = marker.indexIn(tail); at >= 0;) {
        // With no earlier newline lastIndexOf gives -1, so the line starts at 0.
        const qsizetype start = tail.lastIndexOf('\n', at) + 1;
        const auto newline = JSONLines::firstNewline(tail, at);
        const qsizetype end = newline ? *newline : tail.size();
        lines.append(QByteArrayView(tail.constData() + start, end - start));
        // The search resumes after the line's end, so a line naming the marker twice is added once
        // and its operation is not replayed twice.
        at = end < tail.size() ? marker.indexIn(tail, end + 1) : -1;
    }
    return ClaudeQueuedPrompts::fold(lines);
}

} // namespace corvane
