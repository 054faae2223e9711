#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace corvane {

// What the helper and the application agree on about one console exchange.
struct ConsoleEnvelope {
    ConsoleEnvelope() = delete;

    // The highest header version written; readers accept 1 and 2.
    static constexpr int version = 2;
    // The largest payload of a request or a reply, in bytes.
    static constexpr std::size_t payloadLimit = 16384;
    // The longest header line (without its line feed) that a reader accepts.
    static constexpr std::size_t headerLimit = 1024;
    // The most bytes of reply that the helper reads from the socket.
    static constexpr std::size_t replyReadLimit = payloadLimit + headerLimit;

    // Carries the console token into the console session's processes.
    static constexpr std::string_view tokenVariable = "CORVANE_CONSOLE_TOKEN";
    // Carries the execution identity of the agent process.
    static constexpr std::string_view executionVariable = "CORVANE_EXECUTION_ID";

    // How long the helper waits for a reply; also the listener's deadline for one connection.
    static constexpr std::chrono::seconds helperWait{25};
    // How long the application gives itself to answer; past it the listener sends the too-slow answer.
    static constexpr std::chrono::seconds appBudget{20};

    // The event of the request that the stop hook sends when the console agent ends a turn.
    static constexpr std::string_view turnEnded = "stop";
    // The time-out that the console session's hook settings give each hook command.
    static constexpr int hookTimeoutSeconds = 30;
};

} // namespace corvane
