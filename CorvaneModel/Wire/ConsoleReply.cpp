#include "CorvaneModel/Wire/ConsoleReply.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/Utf8.h"
#include "CorvaneModel/Wire/WireFrame.h"

namespace corvane {

namespace {

// Lines end at a line feed, except one after a carriage return: CR LF is one character of text.
bool endsLine(std::string_view text, std::size_t at) {
    return text[at] == '\n' && (at == 0 || text[at - 1] != '\r');
}

// Whole lines from the start while they fit, then the cut mark; the result fits the payload limit.
std::string capped(std::string_view text) {
    if (text.size() <= ConsoleEnvelope::payloadLimit) return std::string(text);
    const std::size_t budget = ConsoleEnvelope::payloadLimit - ConsoleReply::cutMark.size();

    // Taking every line before the line end at `at` costs exactly `at` bytes, separators included.
    std::optional<std::size_t> kept;
    for (std::size_t at = 0; at < text.size() && at <= budget; ++at)
        if (endsLine(text, at)) kept = at;
    std::string out;
    if (kept) out.assign(text.substr(0, *kept));
    out.append(ConsoleReply::cutMark);
    return out;
}

} // namespace

std::string_view toRaw(ConsoleReply::Kind kind) {
    switch (kind) {
    case ConsoleReply::Kind::answer:
        return "answer";
    case ConsoleReply::Kind::toModel:
        return "model";
    }
    return {};
}

std::optional<ConsoleReply::Kind> ConsoleReply::kindFromRaw(std::string_view raw) {
    if (raw == "answer") return Kind::answer;
    if (raw == "model") return Kind::toModel;
    return std::nullopt;
}

ConsoleReply ConsoleReply::toModel(std::optional<std::string_view> lead) {
    return {std::string(lead.value_or(std::string_view())), Kind::toModel};
}

std::string ConsoleReply::context() const {
    if (kind == Kind::answer) return std::string(answerLabel) + "\n" + answer;
    if (answer.empty()) return std::string(notACommand);
    return std::string(notACommand) + "\nBegin your reply with this, copied exactly:\n" + answer;
}

std::string ConsoleReply::encoded() const {
    const std::string text = capped(wire::repairedUtf8(answer));
    nlohmann::ordered_json header;
    header["v"] = kind == Kind::toModel ? 2 : 1;
    header["bytes"] = text.size();
    if (kind == Kind::toModel) header["kind"] = toRaw(kind);
    // The header holds only numbers and a fixed text, so writing it cannot fail.
    return wire::writeFrame(header, text);
}

ConsoleReply ConsoleReply::decoded(std::string_view bytes) {
    const auto frame = wire::splitFrame(bytes);
    if (!frame) throw ConsoleWireError::headerMissing();

    std::int64_t version = 0;
    std::int64_t declared = 0;
    ConsoleReply reply;
    try {
        const nlohmann::json header = wire::readHeader(frame->header);
        version = wire::requiredInteger(header, "v");
        declared = wire::requiredInteger(header, "bytes");
        if (const auto kind = wire::optionalString(header, "kind")) {
            const auto parsed = kindFromRaw(*kind);
            if (!parsed) throw wire::HeaderProblem(R"(key "kind" is neither "answer" nor "model")");
            reply.kind = *parsed;
        }
    } catch (const wire::HeaderProblem& problem) {
        throw ConsoleWireError::headerUnreadable(problem.what());
    }

    const auto received = static_cast<std::int64_t>(frame->payload.size());
    if (frame->payload.size() > ConsoleEnvelope::payloadLimit) throw ConsoleWireError::tooLarge(received);
    if (version != 1 && version != 2) throw ConsoleWireError::unsupportedVersion(version);
    if (declared != received) throw ConsoleWireError::truncated(declared, received);
    if (!wire::isValidUtf8(frame->payload)) throw ConsoleWireError::notText();
    reply.answer = std::string(frame->payload);
    return reply;
}

} // namespace corvane
