/*
 * Splits, reads and writes the frames that both envelope formats use. A reader first splits the
 * bytes, then parses the header line, then fetches typed values by key; a writer hands over a
 * finished header and the payload. Trouble with the header is thrown as a HeaderProblem, and texts
 * from the JSON library are trimmed before they enter one. Comparing the declared length with the
 * payload is left to the caller.
 */
#include "CorvaneModel/Wire/WireFrame.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"

#include <limits>

namespace corvane::wire {

namespace {

using Json = nlohmann::json;

// nlohmann's messages start with "[json.exception.parse_error.101] " and may end with
// "; last read: '<bytes>'", which would copy header bytes (the token among them) into logs.
std::string readerDescription(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    // Cuts through the bracket and the space after it, so "[json.exception.parse_error.101] parse
    // error" becomes "parse error".
    if (const auto close = text.find("] "); text.starts_with("[json.exception.") && close != text.npos)
        text.remove_prefix(close + 2);
    if (const auto lastRead = text.find("; last read: "); lastRead != text.npos)
        text = text.substr(0, lastRead);
    return oneLine(text);
}

const Json* find(const Json& header, const char* key) {
    const auto it = header.find(key);
    if (it == header.end() || it->is_null()) return nullptr;
    // Points into the header, so it is valid only while that object lives unchanged.
    return &*it;
}

const Json& require(const Json& header, const char* key) {
    const Json* value = find(header, key);
    if (!value) throw HeaderProblem(std::string("missing key \"") + key + "\"");
    return *value;
}

} // namespace

std::optional<Frame> splitFrame(std::string_view bytes) {
    const auto lineFeed = bytes.find('\n');
    if (lineFeed == bytes.npos) return std::nullopt;
    // Both parts are views into the caller's bytes. Later line feeds belong to the payload: "{}",
    // a line feed, "a", a line feed and "b" give a three-byte payload.
    return Frame{bytes.substr(0, lineFeed), bytes.substr(lineFeed + 1)};
}

nlohmann::json readHeader(std::string_view header) {
    // Measured before parsing, so an overlong line costs no parse.
    if (header.size() > ConsoleEnvelope::headerLimit)
        throw HeaderProblem("the header line is longer than " + std::to_string(ConsoleEnvelope::headerLimit) +
                            " bytes");
    Json parsed;
    try {
        parsed = Json::parse(header.begin(), header.end());
    } catch (const nlohmann::json::exception& error) {
        throw HeaderProblem(readerDescription(error));
    }
    if (!parsed.is_object()) throw HeaderProblem("the header is not a json object");
    return parsed;
}

std::int64_t requiredInteger(const nlohmann::json& header, const char* key) {
    const Json& value = require(header, key);
    if (!value.is_number_integer()) throw HeaderProblem(std::string("key \"") + key + "\" is not an integer");
    // The library keeps non-negative integers as unsigned, and they pass the integer test above.
    // Without this check 9223372036854775808 would turn negative in the conversion below.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw HeaderProblem(std::string("key \"") + key + "\" is out of range");
    return value.get<std::int64_t>();
}

double requiredNumber(const nlohmann::json& header, const char* key) {
    const Json& value = require(header, key);
    if (!value.is_number()) throw HeaderProblem(std::string("key \"") + key + "\" is not a number");
    return value.get<double>();
}

std::string requiredString(const nlohmann::json& header, const char* key) {
    const Json& value = require(header, key);
    if (!value.is_string()) throw HeaderProblem(std::string("key \"") + key + "\" is not a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& header, const char* key) {
    const Json* value = find(header, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw HeaderProblem(std::string("key \"") + key + "\" is not a string");
    return value->get<std::string>();
}

std::string writeFrame(const nlohmann::ordered_json& header, std::string_view payload) {
    std::string out;
    try {
        // Compact output escapes line feeds inside strings, so the first raw one in the frame is
        // the separator added below.
        out = header.dump();
    } catch (const nlohmann::json::exception& error) {
        throw HeaderProblem(readerDescription(error));
    }
    out.reserve(out.size() + 1 + payload.size());
    out.push_back('\n');
    out.append(payload);
    return out;
}

std::string oneLine(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A line feed, 0x0a, becomes the four characters \x0a. Bytes from 0x80 up pass unchanged,
        // which keeps UTF-8 text whole.
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace corvane::wire
