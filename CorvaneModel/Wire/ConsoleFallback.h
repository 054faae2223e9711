#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <string_view>

namespace corvane {

// The answers given in place of the application's when it cannot give one. Each is a finished
// sentence that the person reads on their phone; `computer` is the name of the computer asked.
struct ConsoleFallback {
    ConsoleFallback() = delete;

    static std::string starting(std::string_view computer);
    static std::string couldNotOpen(std::string_view computer);
    static std::string notAnswering(std::string_view computer);
    static constexpr std::string_view tooSlow =
        "Corvane took too long to answer. Try `list` to see where things are.";
    static std::string couldNotAnswer(std::string_view reason);

    // The reasons that `couldNotAnswer` gives.
    struct Reason {
        Reason() = delete;

        static constexpr std::string_view notAccepted = "it did not accept this console";
        static constexpr std::string_view notOwnConsole =
            "this session was not started by Corvane as its console";
        static constexpr std::string_view unreadablePrompt = "Claude Code's message could not be read";
        static constexpr std::string_view tooLong = "the message is longer than 16 KB";

        // The error written by its description.
        static std::string unreadableAnswer(std::string_view errorDescription);

        template <class Error>
        requires requires(const Error& error) {
            { error.description() } -> std::convertible_to<std::string_view>;
        }
        static std::string unreadableAnswer(const Error& error) {
            return unreadableAnswer(std::string_view(error.description()));
        }

        static std::string unreadableAnswer(const std::exception& error) {
            return unreadableAnswer(std::string_view(error.what()));
        }
    };
};

} // namespace corvane
