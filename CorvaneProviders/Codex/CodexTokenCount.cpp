/*
 * Turns one JSON line into a CodexTokenCount. The line is scanned once, and small decoders, nested
 * the way the JSON objects nest, read their members out of that one scan. Errors end at two
 * levels: a failure while reading the top level leaves decode as an exception, while
 * tolerantObject catches a DecodingError inside a nested object and makes that object alone
 * absent.
 */
#include "CorvaneProviders/Codex/CodexTokenCount.h"

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneProviders/Reading/LineFields.h"

namespace corvane {

namespace {

// A nested object that reads as absent when it is not an object or one of its strict members fails.
template <class Decode>
auto tolerantObject(const JSONLine::Value& parent, QByteArrayView key, Decode&& decode)
    -> std::optional<std::invoke_result_t<Decode, const JSONLine::Value&>> {
    const std::optional<JSONLine::Value> value = LineFields::member(parent, key);
    if (!value || value->kind() != JSONLine::Kind::object) return std::nullopt;
    // The innermost enclosing object takes the loss: if "used_percent" inside "primary" fails to
    // decode, primary becomes absent while limit_id, secondary and plan_type are kept. Other
    // exception types pass through.
    try {
        return decode(*value);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

CodexTokenCount CodexTokenCount::decode(QByteArrayView bytes) {
    const JSONLine line = LineFields::scan(bytes);
    const JSONLine::Value root = LineFields::rootObject(line);

    // The decoders hold `line` by reference. They run only during this call, while the scan is
    // still alive, so they must not be stored in the record.
    const auto window = [&](const JSONLine::Value& object) {
        return Window{LineFields::number(line, object, "used_percent"),
                      LineFields::integer(line, object, "window_minutes"),
                      LineFields::number(line, object, "resets_at")};
    };
    const auto rateLimits = [&](const JSONLine::Value& object) {
        return RateLimits{
            LineFields::tolerantString(object, "limit_id"), tolerantObject(object, "primary", window),
            tolerantObject(object, "secondary", window), LineFields::tolerantString(object, "plan_type")};
    };
    const auto usage = [&](const JSONLine::Value& object) {
        return Info::Usage{LineFields::integer(line, object, "input_tokens"),
                           LineFields::integer(line, object, "cached_input_tokens"),
                           LineFields::integer(line, object, "output_tokens"),
                           LineFields::integer(line, object, "reasoning_output_tokens")};
    };
    const auto info = [&](const JSONLine::Value& object) {
        return Info{tolerantObject(object, "total_token_usage", usage)};
    };

    CodexTokenCount record;
    record.timestamp = LineFields::string(root, "timestamp");
    if (const std::optional<JSONLine::Value> payload = LineFields::object(root, "payload")) {
        record.payload = Payload{LineFields::tolerantString(*payload, "type"),
                                 tolerantObject(*payload, "rate_limits", rateLimits),
                                 tolerantObject(*payload, "info", info)};
    }
    return record;
}

} // namespace corvane
