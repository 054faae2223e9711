#pragma once

#include "CorvaneModel/Wire/ConsoleWireError.h"
#include "CorvaneModel/Wire/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One console request, from the helper to the application: the person's message, a tool call of the
// console's tools (the arguments as JSON object text), or the end of the console agent's turn.
struct ConsoleRequest {
    // The execution identity of the console's agent process.
    wire::Uuid execution;
    // The console token; never part of `description()`.
    std::string token;
    // The message, the tool's arguments, or the agent's last message at the end of a turn.
    std::string prompt;
    std::optional<std::string> tool;
    std::optional<std::string> event;

    // The message bytes. Throws ConsoleWireError: `tooLarge` when the prompt is over the payload limit,
    // `notText` when it is not UTF-8, `headerUnreadable` when the header would not fit a header line or
    // holds a text that is not UTF-8 (the reader would refuse either).
    std::string encoded() const;

    // Throws ConsoleWireError; a request is read whole or not at all.
    static ConsoleRequest decoded(std::string_view bytes);

    // For logs: the execution, the tool or event, and the prompt's byte count.
    std::string description() const;

    bool operator==(const ConsoleRequest&) const = default;
};

} // namespace corvane
