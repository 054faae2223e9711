#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptRecord.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

// The slim reading of a transcript line used to show a conversation's last turns. The message is
// read on every record type and must be an object.
struct ClaudePreviewRecord {
    struct Message {
        std::optional<ClaudeTranscriptRecord::Content> content;
    };

    std::optional<QString> type;
    std::optional<bool> isSidechain;
    std::optional<bool> isMeta;
    std::optional<bool> isCompactSummary;
    std::optional<Date> timestamp;
    std::optional<Message> message;

    // Throws a DecodingError as the transcript record does.
    static ClaudePreviewRecord decode(QByteArrayView line);

    // User or assistant for the person's own exchange; none for side conversations, meta records,
    // summaries and other types.
    std::optional<ConversationTurn::Role> role() const;

    // Whether a user text was inserted by the agent or its tools rather than typed.
    static bool isInjected(const QString& text);
};

} // namespace corvane
