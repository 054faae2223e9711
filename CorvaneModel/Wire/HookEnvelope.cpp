/*
 * Turns one hook event into a frame and back. Encoding writes a JSON header line and appends the
 * payload untouched; decoding splits at the first line feed, reads the header's fields, and only
 * then judges version, provider and length. Header trouble arrives as a HeaderProblem from the
 * shared helpers and leaves decoding as a HookWireError. The two provider mappings must mirror
 * each other, or an envelope written here could not be read back.
 */
#include "CorvaneModel/Wire/HookEnvelope.h"

#include "CorvaneModel/Wire/WireFrame.h"

#include <cmath>

namespace corvane {

std::string_view toRaw(HookEnvelope::Provider provider) {
    switch (provider) {
    case HookEnvelope::Provider::claudeCode:
        return "claude";
    case HookEnvelope::Provider::codex:
        return "codex";
    }
    return {};
}

std::optional<HookEnvelope::Provider> HookEnvelope::providerFromRaw(std::string_view raw) {
    if (raw == "claude") return Provider::claudeCode;
    if (raw == "codex") return Provider::codex;
    return std::nullopt;
}

std::string HookEnvelope::encoded() const {
    // JSON has no infinity or NaN. The library would write null instead, which the reader treats
    // as a missing key.
    if (!std::isfinite(at)) throw HookWireError::headerUnreadable("the time is not a finite number");
    nlohmann::ordered_json header;
    header["v"] = version;
    header["provider"] = toRaw(provider);
    if (execution) header["execution"] = execution->text();
    header["at"] = at;
    // Counts the payload alone, without the header or the line feed: a payload of {} gives 2.
    header["bytes"] = payload.size();
    // Every text of the header is fixed or a UUID, so writing it cannot fail.
    return wire::writeFrame(header, payload);
}

HookEnvelope HookEnvelope::decoded(std::string_view bytes) {
    const auto frame = wire::splitFrame(bytes);
    if (!frame) throw HookWireError::headerMissing();

    std::int64_t headerVersion = 0;
    std::string providerText;
    std::optional<std::string> executionText;
    std::int64_t declared = 0;
    HookEnvelope envelope;
    try {
        const nlohmann::json header = wire::readHeader(frame->header);
        headerVersion = wire::requiredInteger(header, "v");
        providerText = wire::requiredString(header, "provider");
        executionText = wire::optionalString(header, "execution");
        envelope.at = wire::requiredNumber(header, "at");
        declared = wire::requiredInteger(header, "bytes");
        // A time the writer could not write back is no time at all.
        if (!std::isfinite(envelope.at)) throw wire::HeaderProblem(R"(key "at" is not a finite number)");
    } catch (const wire::HeaderProblem& problem) {
        throw HookWireError::headerUnreadable(problem.what());
    }

    // The checks run from version to provider to length, so a frame wrong in several ways reports
    // the first of them.
    if (headerVersion != version) throw HookWireError::unsupportedVersion(headerVersion);
    const auto provider = providerFromRaw(providerText);
    if (!provider) throw HookWireError::unknownProvider(std::move(providerText));
    envelope.provider = *provider;

    const auto received = static_cast<std::int64_t>(frame->payload.size());
    // Any difference is refused, surplus bytes included: 5 declared with 7 received throws as
    // well.
    if (declared != received) throw HookWireError::truncated(declared, received);

    // An identity that is not a UUID is unknown, not an error: the event itself is still worth having.
    if (executionText) envelope.execution = wire::Uuid::parse(*executionText);
    // The frame only views the caller's bytes, so the payload is copied for the envelope to
    // outlive them.
    envelope.payload = std::string(frame->payload);
    return envelope;
}

} // namespace corvane
