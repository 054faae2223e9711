#pragma once

#include "CorvaneModel/Wire/ConsoleWireError.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One console reply, from the application to the helper.
struct ConsoleReply {
    enum class Kind {
        // The console agent repeats the text as its whole reply.
        answer,
        // Not read as a command: the model works out what the person wants, beginning with `answer`.
        toModel,
    };

    std::string answer;
    Kind kind = Kind::answer;

    // A `toModel` reply led by `lead`, or with an empty answer when there is none.
    static ConsoleReply toModel(std::optional<std::string_view> lead = std::nullopt);

    // The console session's system prompt names this label as the sign that the application answered.
    static constexpr std::string_view answerLabel = "Corvane's answer:";
    static constexpr std::string_view notACommand =
        "Corvane didn't read this as a command. Work out what the person wants with your corvane tools.";
    // Ends an answer that was cut to fit the payload limit: a line feed, U+2026 and "(cut short)".
    static constexpr std::string_view cutMark = "\n\xE2\x80\xA6(cut short)";

    static std::optional<Kind> kindFromRaw(std::string_view raw);

    // What the helper hands to the agent as the hook's additional context.
    std::string context() const;

    // The message bytes; never fails: a long answer is cut at a line end, and ill-formed UTF-8 is
    // replaced so that the reader can take it.
    std::string encoded() const;

    // Throws ConsoleWireError; a reply is read whole or not at all.
    static ConsoleReply decoded(std::string_view bytes);

    bool operator==(const ConsoleReply&) const = default;
};

std::string_view toRaw(ConsoleReply::Kind kind);

} // namespace corvane
