// Feeds arbitrary bytes to the console and hook readers. Each must either give a record or throw its
// own wire error; a record must survive writing and reading again unchanged.

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "CorvaneModel/Wire/HookEnvelope.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void readRequest(std::string_view bytes) {
    corvane::ConsoleRequest request;
    try {
        request = corvane::ConsoleRequest::decoded(bytes);
    } catch (const corvane::ConsoleWireError& error) {
        check(!error.description().empty());
        return;
    }
    check(request.prompt.size() <= corvane::ConsoleEnvelope::payloadLimit);
    check(corvane::ConsoleRequest::decoded(request.encoded()) == request);
}

void readReply(std::string_view bytes) {
    corvane::ConsoleReply reply;
    try {
        reply = corvane::ConsoleReply::decoded(bytes);
    } catch (const corvane::ConsoleWireError& error) {
        check(!error.description().empty());
        return;
    }
    check(corvane::ConsoleReply::decoded(reply.encoded()) == reply);
    // Cutting must hold for any text, not only for what a reader accepted.
    const std::string longer = reply.answer + '\n' + std::string(bytes) + std::string(bytes);
    const std::string capped = corvane::ConsoleReply{longer, reply.kind}.encoded();
    check(corvane::ConsoleReply::decoded(capped).answer.size() <= corvane::ConsoleEnvelope::payloadLimit);
}

void readHook(std::string_view bytes) {
    corvane::HookEnvelope envelope;
    try {
        envelope = corvane::HookEnvelope::decoded(bytes);
    } catch (const corvane::HookWireError& error) {
        check(!error.description().empty());
        return;
    }
    check(corvane::HookEnvelope::decoded(envelope.encoded()) == envelope);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readRequest(bytes);
    readReply(bytes);
    readHook(bytes);
    return 0;
}
