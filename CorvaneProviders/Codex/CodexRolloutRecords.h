#pragma once

#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Sessions/SessionOrigin.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The records the Codex adapter reads from Codex's rollouts and thread index. Codex writes these
// files; the system only decodes them. Each `decode` reads one line through the lazy line scanner
// and throws a DecodingError when the line does not decode (a value of the wrong JSON type where
// the format is strict, or a line that is not a JSON object). A missing key or JSON null reads as
// absent.

// The header on the first line of a rollout.
struct CodexSessionMeta {
    // Where the session came from: Codex's name for its front end, or the first key of a structured
    // description.
    struct Source {
        enum class Kind { named, structured, unrecognised };
        Kind kind = Kind::unrecognised;
        QString text; // the name, or the smallest key; empty when unrecognised

        static Source named(QString name) { return {Kind::named, std::move(name)}; }
        static Source structured(QString key) { return {Kind::structured, std::move(key)}; }
        static Source unrecognised() { return {Kind::unrecognised, {}}; }
        bool operator==(const Source&) const = default;
    };

    struct Payload {
        std::optional<QString> id;
        std::optional<QString> cwd;
        // Decoded leniently: any value other than a string or an object is `unrecognised`.
        std::optional<Source> source;
        std::optional<QString> cli_version;
        std::optional<QString> timestamp;
        std::optional<QString> parent_thread_id;
        bool operator==(const Payload&) const = default;
    };

    std::optional<QString> type;
    std::optional<QString> timestamp;
    std::optional<Payload> payload;

    static CodexSessionMeta decode(QByteArrayView line);

    // The record is a session header at all.
    bool isHeader() const { return type && *type == u"session_meta"; }
    // The thread is a subagent's: it names a parent thread (even an empty one) or its source is the
    // structured "subagent".
    bool isSubagentThread() const;

    bool operator==(const CodexSessionMeta&) const = default;
};

// The origin of a session by its header's source: "cli" and "vscode" are the person's, "exec" a
// program's; anything else, or nothing, is unknown.
SessionOrigin sessionOrigin(const std::optional<CodexSessionMeta::Source>& codexSource);

// A rollout line as the prompt reader sees it.
struct CodexEventRecord {
    struct Content {
        std::optional<QString> type;
        std::optional<QString> text;
        bool operator==(const Content&) const = default;
    };
    struct Item {
        std::optional<QString> type;
        // Absent as a whole when any element does not decode.
        std::optional<QList<Content>> content;
        // The texts of the "text" elements of a "UserMessage", joined by line feeds; none when empty.
        std::optional<QString> text() const;
        bool operator==(const Item&) const = default;
    };
    struct Payload {
        std::optional<QString> type;
        std::optional<QString> message;
        std::optional<Item> item; // lenient: an item that does not decode is absent
        bool operator==(const Payload&) const = default;
    };

    std::optional<QString> type;
    std::optional<QString> timestamp;
    // Decoded only for "event_msg" records.
    std::optional<Payload> payload;

    static CodexEventRecord decode(QByteArrayView line);

    // The prompt the record carries: a "user_message" event's message, or the text of a completed
    // user-message item.
    std::optional<QString> userMessage() const;

    bool operator==(const CodexEventRecord&) const = default;
};

// A rollout line as the conversation preview sees it. Every key is strict.
struct CodexPreviewRecord {
    struct Block {
        std::optional<QString> type;
        std::optional<QString> text;
        bool operator==(const Block&) const = default;
    };
    struct Payload {
        std::optional<QString> type;
        std::optional<QString> role;
        std::optional<QList<Block>> content;
        bool operator==(const Payload&) const = default;
    };

    std::optional<QString> type;
    std::optional<QString> timestamp;
    std::optional<Payload> payload;

    static CodexPreviewRecord decode(QByteArrayView line);

    // Only "response_item" messages of the user or the assistant have one.
    std::optional<ConversationTurn::Role> role() const;
    // The "input_text" and "output_text" blocks joined by line feeds and trimmed; none when empty.
    std::optional<QString> text() const;
    // Context that Codex writes under the person's name rather than something the person typed.
    static bool isInjected(const QString& text);

    bool operator==(const CodexPreviewRecord&) const = default;
};

// One line of the thread index. Every key is strict.
struct CodexIndexRecord {
    std::optional<QString> id;
    std::optional<QString> thread_name;
    std::optional<QString> updated_at;

    static CodexIndexRecord decode(QByteArrayView line);
    // Names a thread: an id and a non-empty name.
    bool namesThread() const { return id && thread_name && !thread_name->isEmpty(); }

    bool operator==(const CodexIndexRecord&) const = default;
};

} // namespace corvane
