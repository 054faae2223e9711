#include "CorvaneModel/Wire/ConsoleRequest.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/Utf8.h"
#include "CorvaneModel/Wire/WireFrame.h"

namespace corvane {

std::string ConsoleRequest::encoded() const {
    if (prompt.size() > ConsoleEnvelope::payloadLimit)
        throw ConsoleWireError::tooLarge(static_cast<std::int64_t>(prompt.size()));
    if (!wire::isValidUtf8(prompt)) throw ConsoleWireError::notText();

    nlohmann::ordered_json header;
    header["v"] = tool || event ? 2 : 1;
    header["execution"] = execution.text();
    header["token"] = token;
    header["bytes"] = prompt.size();
    if (tool) header["tool"] = *tool;
    if (event) header["event"] = *event;

    std::string bytes;
    try {
        bytes = wire::writeFrame(header, prompt);
    } catch (const wire::HeaderProblem& problem) {
        throw ConsoleWireError::headerUnreadable(problem.what());
    }
    if (bytes.size() - prompt.size() - 1 > ConsoleEnvelope::headerLimit)
        throw ConsoleWireError::headerUnreadable("the header line is longer than " +
                                                 std::to_string(ConsoleEnvelope::headerLimit) + " bytes");
    return bytes;
}

ConsoleRequest ConsoleRequest::decoded(std::string_view bytes) {
    const auto frame = wire::splitFrame(bytes);
    if (!frame) throw ConsoleWireError::headerMissing();

    std::int64_t version = 0;
    std::int64_t declared = 0;
    std::string executionText;
    ConsoleRequest request;
    try {
        const nlohmann::json header = wire::readHeader(frame->header);
        version = wire::requiredInteger(header, "v");
        executionText = wire::requiredString(header, "execution");
        request.token = wire::requiredString(header, "token");
        declared = wire::requiredInteger(header, "bytes");
        request.tool = wire::optionalString(header, "tool");
        request.event = wire::optionalString(header, "event");
    } catch (const wire::HeaderProblem& problem) {
        throw ConsoleWireError::headerUnreadable(problem.what());
    }

    const auto received = static_cast<std::int64_t>(frame->payload.size());
    if (frame->payload.size() > ConsoleEnvelope::payloadLimit) throw ConsoleWireError::tooLarge(received);
    if (version != 1 && version != 2) throw ConsoleWireError::unsupportedVersion(version);

    const auto execution = wire::Uuid::parse(executionText);
    if (!execution) throw ConsoleWireError::headerUnreadable("execution");
    request.execution = *execution;

    if (declared != received) throw ConsoleWireError::truncated(declared, received);
    if (!wire::isValidUtf8(frame->payload)) throw ConsoleWireError::notText();
    request.prompt = std::string(frame->payload);
    return request;
}

std::string ConsoleRequest::description() const {
    std::string text = "ConsoleRequest(execution: " + execution.text() + ", ";
    if (tool)
        text += "tool " + wire::oneLine(*tool) + ", ";
    else if (event)
        text += wire::oneLine(*event) + ", ";
    text += std::to_string(prompt.size()) + " bytes)";
    return text;
}

} // namespace corvane
