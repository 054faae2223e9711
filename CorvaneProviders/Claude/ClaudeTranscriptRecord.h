#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/JSONLine.h"
#include "CorvaneModel/Sessions/SessionOrigin.h"
#include "CorvaneProviders/Claude/ClaudeToolUseResult.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One line of a Claude Code transcript as the transcript reader needs it. Decoding is strict for
// some members (a wrong type fails the line) and tolerant for others (the field stays absent); the
// message and the tool result are read only on records of type "user", so the large assistant
// messages are never decoded here.
struct ClaudeTranscriptRecord {
    struct Block {
        std::optional<QString> type;
        std::optional<QString> text;
        std::optional<QString> toolUseID;
        std::optional<bool> isError;
        bool operator==(const Block&) const = default;
    };

    // A message's content: a plain text, or a list of blocks. Never fails to decode: any other shape
    // is an empty block list.
    struct Content {
        enum class Kind { text, blocks };
        Kind kind = Kind::blocks;
        QString text;
        QList<Block> blocks;

        static Content decode(const JSONLine::Value& value);
        // The text, or the texts of the "text" blocks joined by line feeds (none when empty).
        std::optional<QString> typedText() const;
        // A non-empty block list whose blocks are all images.
        bool isImageOnly() const;
        // A text (even empty) or at least one block.
        bool hasContent() const { return kind == Kind::text || !blocks.isEmpty(); }
        bool operator==(const Content&) const = default;
    };

    struct Message {
        std::optional<Content> content;
        bool operator==(const Message&) const = default;
    };

    std::optional<QString> type;
    std::optional<QString> version;
    std::optional<QString> sessionId;
    std::optional<QString> cwd;
    std::optional<QString> gitBranch;
    std::optional<Date> timestamp;
    std::optional<QString> entrypoint;
    std::optional<bool> isSidechain;
    std::optional<bool> isMeta;
    std::optional<bool> isCompactSummary;
    std::optional<QString> aiTitle;
    std::optional<QString> customTitle;
    std::optional<QString> bridgeSessionId;
    std::optional<QString> content;
    std::optional<QString> operation;
    std::optional<QString> reason;
    std::optional<Message> message;
    std::optional<ClaudeToolUseResult> toolUseResult;

    // Throws a DecodingError for a line that is not an object or a strict member of the wrong type.
    static ClaudeTranscriptRecord decode(QByteArrayView line);
    static ClaudeTranscriptRecord decode(const JSONLine& line);

    // An ISO 8601 text with or without fractional seconds; none when it does not parse.
    static std::optional<Date> date(QStringView iso8601);

    // A prompt the person typed: a user record that is no side conversation, meta or summary.
    bool isTypedUserRecord() const;
    // The person's /clear command.
    bool isClearCommand() const;

    bool operator==(const ClaudeTranscriptRecord&) const = default;
};

// The "type" member alone, for a line that does not decode as a record.
struct ClaudeRecordKind {
    std::optional<QString> type;
    static ClaudeRecordKind decode(QByteArrayView line);
};

// How a conversation was started, from its entry point: "cli" interactive, "sdk-…" automated.
SessionOrigin sessionOriginFromClaudeEntrypoint(const std::optional<QString>& entrypoint);

} // namespace corvane
