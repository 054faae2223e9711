#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"

#include <QString>

#include <optional>

namespace corvane {

// The latest prompt and reply of a conversation, as an overview card shows them.
struct OverviewExcerpt {
    // The most characters a prompt keeps on its one line.
    static constexpr qsizetype promptLimit = 500;
    // The most characters kept of a reply's end.
    static constexpr qsizetype replyLimit = 5000;

    // The newest prompt on one line; none without a user turn or when it is blank.
    std::optional<QString> prompt;
    std::optional<Date> promptAt;
    // The end of the newest turn when that turn is the agent's.
    std::optional<QString> reply;
    std::optional<Date> replyAt;

    // From turns that come newest first.
    static OverviewExcerpt of(const ConversationTurns& turns);

    bool isEmpty() const { return !prompt && !reply; }
    std::optional<Date> saidAt() const { return replyAt ? replyAt : promptAt; }

    // The text's words joined by single spaces, cut to 499 characters and "…" beyond `promptLimit`.
    // Characters are those a person sees (grapheme clusters).
    static QString oneLine(const QString& text);
    // The end of `text` that fits in `limit` characters: whole lines from the last, then the end of the
    // line that did not fit, from just after a space, when at least 41 characters of room are left.
    static QString tail(const QString& text, qsizetype limit);

    bool operator==(const OverviewExcerpt&) const = default;
};

} // namespace corvane
