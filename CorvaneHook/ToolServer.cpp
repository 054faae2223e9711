// The console's tool server: JSON-RPC over standard input and output, one message a line, each tool call
// forwarded to the application over the console socket.

#include "HookHelper.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "CorvaneModel/Wire/ConsoleTools.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace corvane::hook {

namespace {

using Json = nlohmann::json;

// Counts the bytes before the line feed, so a line of exactly 1048576 bytes is still accepted.
constexpr std::size_t longestLine = 1048576;
constexpr std::size_t lineReadChunk = 65536;
constexpr std::string_view defaultProtocolVersion = "2025-11-25";
// Fixed text, so that sending it needs no JSON to be built or written. Its id is null because the
// request's own id may be the part that could not be written.
constexpr std::string_view internalErrorResponse =
    R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})";

// Copying and writing JSON recurse once per level, so a deeply nested value from the agent would overflow the
// stack. A value nested deeper than this can never fit a request's payload (each level costs two bytes).
constexpr std::size_t deepestValue = ConsoleEnvelope::payloadLimit / 2;

// Measured without recursion.
bool nestedTooDeep(const Json& value) {
    // An explicit stack on the heap takes the place of recursion, each entry carrying its own
    // depth. For [[1]] the outer array is at 1 and the inner at 2; the number, queued at 3, is
    // passed over because scalars do not count as a level.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [next, depth] = pending.back();
        pending.pop_back();
        if (!next->is_structured()) continue;
        if (depth > deepestValue) return true;
        for (const Json& member : *next) pending.emplace_back(&member, depth + 1);
    }
    return false;
}

// True for an empty view as well, which nextLine() relies on at the end of input.
bool isBlank(std::string_view bytes) {
    return bytes.find_first_not_of("\t\n\r ") == std::string_view::npos;
}

// Lines of standard input; an over-long line is skipped whole, up to and including its line feed.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd) {}

    // Hands out the next usable line without its feed, or nothing once the input has ended. Lines
    // already buffered are served before more is read, so one read may satisfy several calls.
    std::optional<std::string> nextLine() {
        for (;;) {
            // The search resumes where the last one stopped, so a long line arriving in many
            // chunks is not scanned from its start again after each read.
            const auto feed = m_received.find('\n', m_searched);
            if (feed != std::string::npos) {
                const std::string_view line(m_received.data(), feed);
                // While dropping, the bytes up to this feed are the tail of an over-long line, not
                // a line of their own. A short tail would otherwise be taken for a message.
                const bool skip = m_dropping || line.empty() || feed > longestLine || isBlank(line);
                std::optional<std::string> kept;
                if (!skip) kept = std::string(line);
                m_received.erase(0, feed + 1);
                m_searched = 0;
                m_dropping = false;
                if (kept) return kept;
                continue;
            }
            // No feed so far and already past the limit: what is held is thrown away, which bounds
            // the buffer to about longestLine plus one chunk. A buffer of exactly longestLine
            // bytes is kept, since the next byte may be its feed.
            if (m_dropping || m_received.size() > longestLine) {
                m_received.clear();
                m_searched = 0;
                m_dropping = true;
                if (m_ended) return std::nullopt;
            } else if (m_ended) {
                // A last line without a feed still counts as a line. Taking it empties the buffer,
                // so the following call finds it blank and reports the end.
                if (isBlank(m_received)) return std::nullopt;
                std::string last = std::move(m_received);
                m_received.clear();
                m_searched = 0;
                return last;
            } else {
                m_searched = m_received.size();
            }
            fill();
        }
    }

private:
    // Returns after appending at least one byte or after setting m_ended. A read error other than
    // an interruption or an empty non-blocking descriptor is treated as the end of input.
    void fill() {
        for (;;) {
            const ssize_t count = read(m_fd, m_buffer, sizeof m_buffer);
            if (count > 0) {
                m_received.append(m_buffer, static_cast<std::size_t>(count));
                return;
            }
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Standard input may be non-blocking; waiting here without a timeout keeps the
                // loop from spinning until bytes or a hang-up arrive.
                pollfd entry{m_fd, POLLIN, 0};
                poll(&entry, 1, -1);
                continue;
            }
            m_ended = true;
            return;
        }
    }

    int m_fd;
    std::string m_received;
    // Offset below which m_received is known to hold no feed; it must return to 0 whenever bytes
    // are taken from the front.
    std::size_t m_searched = 0;
    bool m_dropping = false;
    bool m_ended = false;
    char m_buffer[lineReadChunk];
};

// dump() without an indent escapes line feeds inside strings, so the response stays on one line.
// It throws on text that is not valid UTF-8, and the fixed error is then sent instead.
std::string written(const Json& response) {
    try {
        return response.dump() + "\n";
    } catch (const Json::exception&) {
        return std::string(internalErrorResponse) + "\n";
    }
}

std::string resultResponse(const Json& id, Json result) {
    return written(Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

std::string errorResponse(const Json& id, int code, std::string_view message) {
    return written(Json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

// What a tool call tells the agent. A failure travels as an ordinary result with isError set, not
// as a JSON-RPC error.
struct ToolAnswer {
    std::string text;
    bool isError = false;
};

ToolAnswer toolError(std::string text) {
    return {std::move(text), true};
}

class Server {
public:
    // Missing settings do not stop the server: it still initializes and lists its tools, and
    // callTool() answers with an error.
    explicit Server(const Arguments& arguments) {
        if (arguments.size() >= 2 && !arguments[1].empty()) m_socket = arguments[1];
        const auto execution = executionFromEnvironment();
        const auto token = tokenFromEnvironment();
        if (execution && token) m_console = {*execution, *token};
        m_version = shortVersion();
        // With exceptions turned off, malformed text parses to a discarded value, which is not an
        // array and so becomes an empty tool list.
        auto tools = Json::parse(ConsoleTools::definitions, nullptr, false);
        m_tools = tools.is_array() ? std::move(tools) : Json::array();
    }

    // The response with its line feed, or nothing for a notification.
    std::optional<std::string> handle(std::string_view line) const {
        const Json message = Json::parse(line, nullptr, false);
        if (message.is_discarded()) return errorResponse(nullptr, -32700, "Parse error");
        if (!message.is_object()) return errorResponse(nullptr, -32600, "Invalid Request");
        const auto id = message.find("id");
        // Without an id nothing is run, even for a known method such as tools/call. An id of null
        // is present and does get a response.
        if (id == message.end()) return std::nullopt;
        // An id that cannot be copied back is a response that cannot be written.
        if (nestedTooDeep(*id)) return std::string(internalErrorResponse) + "\n";
        const auto method = message.find("method");
        if (method == message.end() || !method->is_string()) return errorResponse(*id, -32600, "Invalid Request");

        static const Json noParams = Json::object();
        const auto paramsAt = message.find("params");
        // Absent params, or params of another type such as an array, are read as an empty object.
        // Binding a reference avoids copying a value whose depth has not been checked.
        const Json& params = paramsAt != message.end() && paramsAt->is_object() ? *paramsAt : noParams;
        const std::string& name = method->get_ref<const std::string&>();
        if (name == "initialize") {
            // Any version string the client names is echoed back; the default serves when it is
            // missing or not a string.
            const auto version = params.find("protocolVersion");
            return resultResponse(
                *id, {{"capabilities", {{"tools", {{"listChanged", false}}}}},
                      {"protocolVersion",
                       version != params.end() && version->is_string() ? *version : Json(defaultProtocolVersion)},
                      {"serverInfo", {{"name", ConsoleTools::server}, {"version", m_version}}}});
        }
        if (name == "ping") return resultResponse(*id, Json::object());
        if (name == "tools/list") return resultResponse(*id, {{"tools", m_tools}});
        if (name == "tools/call") {
            const auto tool = params.find("name");
            if (tool == params.end() || !tool->is_string())
                return errorResponse(*id, -32602, "Invalid params: no tool name");
            const auto arguments = params.find("arguments");
            // The arguments pointer refers into message, which outlives the call.
            const ToolAnswer answer =
                callTool(tool->get_ref<const std::string&>(), arguments != params.end() ? &*arguments : nullptr);
            return resultResponse(*id, {{"content", Json::array({{{"text", answer.text}, {"type", "text"}}})},
                                        {"isError", answer.isError}});
        }
        return errorResponse(*id, -32601, "Method not found");
    }

private:
    // `arguments` is null when the call has none.
    ToolAnswer callTool(const std::string& name, const Json* arguments) const {
        if (!ConsoleTools::fromRaw(name)) return toolError(ConsoleTools::noSuchTool(name));
        if (arguments && arguments->is_null()) arguments = nullptr;
        if (arguments && !arguments->is_object())
            return toolError(ConsoleFallback::couldNotAnswer("the tool's arguments were not a JSON object"));
        if (!m_socket || !m_console)
            return toolError(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::notOwnConsole));

        // Must come before dump(), which recurses into the value.
        if (arguments && nestedTooDeep(*arguments))
            return toolError(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::tooLong));
        std::string prompt;
        try {
            // A call without arguments, or with null ones, is forwarded as an empty object.
            prompt = arguments ? arguments->dump() : "{}";
        } catch (const Json::exception&) {
            prompt = "{}";
        }
        const ConsoleRequest request{m_console->execution, m_console->token, std::move(prompt), name, std::nullopt};
        std::string bytes;
        try {
            bytes = request.encoded();
        } catch (const ConsoleWireError& error) {
            const bool overLong = error.kind() == ConsoleWireErrorKind::tooLarge;
            return toolError(ConsoleFallback::couldNotAnswer(overLong ? ConsoleFallback::Reason::tooLong
                                                                       : ConsoleFallback::Reason::notOwnConsole));
        }

        // The limit is passed as a point in time, counted from here, after the request has been
        // encoded.
        const ConsoleOutcome outcome = exchange(bytes, *m_socket, now() + Instant(ConsoleEnvelope::helperWait));
        if (const auto* reply = std::get_if<ConsoleReply>(&outcome)) return {reply->answer, false};
        if (const auto* unreadable = std::get_if<Unreadable>(&outcome))
            return toolError(
                ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::unreadableAnswer(unreadable->error)));
        if (std::holds_alternative<NotConnected>(outcome))
            return toolError(ConsoleFallback::notAnswering(computerName()));
        if (std::holds_alternative<Refused>(outcome))
            return toolError(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::notAccepted));
        // Reached by whichever outcome the tests above did not match.
        return toolError(std::string(ConsoleFallback::tooSlow));
    }

    // Kept as a pair so that one optional tells whether both the execution and its token were
    // found.
    struct Console {
        wire::Uuid execution;
        std::string token;
    };

    std::optional<std::string> m_socket;
    std::optional<Console> m_console;
    std::string m_version;
    Json m_tools;
};

} // namespace

// Requests are handled strictly one at a time: the next line is not taken until the current
// response is written, so a slow tool call also delays a ping behind it. The loop ends with the
// input, or when a response cannot be written.
void runToolServer(const Arguments& arguments) {
    const Server server(arguments);
    // On the heap because the reader contains its 64 KiB read buffer.
    auto reader = std::make_unique<LineReader>(STDIN_FILENO);
    while (const auto line = reader->nextLine()) {
        const auto response = server.handle(*line);
        if (response && !writeAll(*response, STDOUT_FILENO)) _exit(0);
    }
    _exit(0);
}

} // namespace corvane::hook
