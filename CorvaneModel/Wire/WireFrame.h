#pragma once

// The frame both wire formats share: a compact JSON header, one line feed, then exactly the number of
// payload bytes that the header's "bytes" declares. These helpers are the parts the formats have in
// common; each format turns a HeaderProblem into its own "unreadable header" error.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::wire {

struct Frame {
    std::string_view header;
    std::string_view payload;
};

// Splits at the first line feed; no value when there is none.
std::optional<Frame> splitFrame(std::string_view bytes);

// Why a header could not be read, in one lower-case line that never repeats the header's values
// (a request header carries the console token).
class HeaderProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a header line of at most `ConsoleEnvelope::headerLimit` bytes that must be a JSON object.
nlohmann::json readHeader(std::string_view header);

// Keys are found by name; a null reads as absent; a wrong type is a problem.
std::int64_t requiredInteger(const nlohmann::json& header, const char* key);
double requiredNumber(const nlohmann::json& header, const char* key);
std::string requiredString(const nlohmann::json& header, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& header, const char* key);

// The header written compactly, a line feed, then the payload. Throws HeaderProblem when a text of
// the header is not UTF-8, since JSON cannot carry it.
std::string writeFrame(const nlohmann::ordered_json& header, std::string_view payload);

// The text with control characters escaped, so that an error's description stays on one line.
std::string oneLine(std::string_view text);

} // namespace corvane::wire
