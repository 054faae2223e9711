// The console session's prompt hook, which carries each message to the application and prints its answer,
// and its stop hook, which tells the application that the console's turn has ended.

#include "HookHelper.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::hook {

namespace {

using namespace std::chrono_literals;

constexpr auto promptOverall = 28s;
constexpr unsigned promptAlarmSeconds = 29;
constexpr auto openerLimit = 5s;
constexpr auto openerPoll = 20ms;
constexpr auto retryWindow = 15s;
constexpr auto retryPause = 250ms;
constexpr unsigned stopAlarmSeconds = 8;
constexpr auto stopExchange = 5s;

// The too-slow answer, made before the alarm is armed and never freed, so the handler only writes it.
const std::string* preparedTooSlow = nullptr;

void writeTooSlowAndEnd(int) {
    if (preparedTooSlow) writeAll(*preparedTooSlow, STDOUT_FILENO);
    _exit(0);
}

void writeEmptyObjectAndEnd(int) {
    writeAll("{}\n", STDOUT_FILENO);
    _exit(0);
}

void pause(std::chrono::nanoseconds span) {
    timespec ts{static_cast<time_t>(span.count() / 1000000000), static_cast<long>(span.count() % 1000000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

ConsoleReply fallback(std::string text) {
    return {std::move(text), ConsoleReply::Kind::answer};
}

struct ConsoleIdentity {
    std::string socket;
    wire::Uuid execution;
    std::string token;
};

std::optional<ConsoleIdentity> consoleIdentity(const Arguments& arguments) {
    if (arguments.size() < 2 || arguments[1].empty()) return std::nullopt;
    auto execution = executionFromEnvironment();
    auto token = tokenFromEnvironment();
    if (!execution || !token) return std::nullopt;
    return ConsoleIdentity{arguments[1], *execution, *token};
}

// The hook's standard input as a JSON object; nothing when it is not one.
std::optional<nlohmann::json> inputObject(const std::optional<std::string>& input) {
    if (!input) return std::nullopt;
    auto value = nlohmann::json::parse(*input, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

void spawnActionsOnNull(posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

// The child gets the default broken-pipe action back; the helper ignores that signal.
void spawnAttributes(posix_spawnattr_t& attributes, short extraFlags) {
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGALRM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | extraFlags));
}

std::optional<pid_t> spawnOnNull(const std::string& program, const Arguments& arguments, short extraFlags) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    spawnActionsOnNull(actions);
    posix_spawnattr_t attributes;
    spawnAttributes(attributes, extraFlags);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return std::nullopt;
    return pid;
}

} // namespace

bool runAndWait(const std::string& program, const Arguments& arguments, std::chrono::nanoseconds within) {
    const auto pid = spawnOnNull(program, arguments, 0);
    if (!pid) return false;
    const Instant limit = now() + within;
    while (now() < limit) {
        int status = 0;
        const pid_t done = waitpid(*pid, &status, WNOHANG);
        if (done == *pid) return (status & 0xff7f) == 0;
        if (done < 0 && errno != EINTR) return false;
        pause(openerPoll);
    }
    // Still running: as good as opened; it is left to run.
    return true;
}

// CORVANE_CONSOLE_OPEN runs to its end as an open program does. The program itself stays running, so it is
// started in a session of its own and not waited for; a running copy only raises itself.
bool openApplication() {
    const auto bundle = enclosingBundlePath();
    if (auto opener = environmentValue("CORVANE_CONSOLE_OPEN"); opener && !opener->empty()) {
        const Arguments arguments = bundle ? Arguments{"-g", *bundle}
                                           : Arguments{"-g", "-b", std::string(applicationIdentifier)};
        return runAndWait(*opener, arguments, openerLimit);
    }
    if (!bundle) return false;
    return spawnOnNull(*bundle + "/corvane", {}, POSIX_SPAWN_SETSID).has_value();
}

std::string hookOutput(const ConsoleReply& reply) {
    const nlohmann::json object = {
        {"hookSpecificOutput", {{"additionalContext", reply.context()}, {"hookEventName", "UserPromptSubmit"}}}};
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return "\n";
    }
    // The agent's reader expects the solidus escaped, as the platform's JSON writer does; outside strings this
    // object holds none.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    escaped += '\n';
    return escaped;
}

ConsoleReply consoleAnswer(const Arguments& arguments, Instant deadline) {
    const auto identity = consoleIdentity(arguments);
    if (!identity) return fallback(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::notOwnConsole));

    const auto input = inputObject(readStandardInput());
    if (!input || !input->contains("prompt") || !(*input)["prompt"].is_string())
        return fallback(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::unreadablePrompt));

    const ConsoleRequest request{identity->execution, identity->token, (*input)["prompt"].get<std::string>(),
                                 std::nullopt, std::nullopt};
    std::string bytes;
    try {
        bytes = request.encoded();
    } catch (const ConsoleWireError& error) {
        // Only an over-long prompt is the person's doing; a token the header cannot carry is no console token.
        const bool overLong = error.kind() == ConsoleWireErrorKind::tooLarge;
        return fallback(ConsoleFallback::couldNotAnswer(overLong ? ConsoleFallback::Reason::tooLong
                                                                  : ConsoleFallback::Reason::notOwnConsole));
    }

    const Instant first = std::min(now() + Instant(ConsoleEnvelope::helperWait), deadline);
    const ConsoleOutcome outcome = exchange(bytes, identity->socket, first);
    if (const auto* reply = std::get_if<ConsoleReply>(&outcome)) return *reply;
    if (const auto* unreadable = std::get_if<Unreadable>(&outcome))
        return fallback(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::unreadableAnswer(unreadable->error)));
    if (std::holds_alternative<Refused>(outcome))
        return fallback(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::notAccepted));
    if (std::holds_alternative<TimedOut>(outcome)) return fallback(std::string(ConsoleFallback::tooSlow));

    if (!openApplication()) return fallback(ConsoleFallback::couldNotOpen(computerName()));

    // Unlike the first exchange, a refused send or an empty reply here means the application is still starting.
    const Instant windowEnd = std::min(now() + Instant(retryWindow), deadline);
    while (now() < windowEnd) {
        pause(retryPause);
        const auto fd = connectConsole(identity->socket, deadline);
        if (!fd) {
            if (now() >= deadline) return fallback(std::string(ConsoleFallback::tooSlow));
            continue;
        }
        if (!sendAll(bytes, *fd, deadline)) {
            close(*fd);
            if (now() >= deadline) return fallback(std::string(ConsoleFallback::tooSlow));
            continue;
        }
        shutdown(*fd, SHUT_WR);
        const auto data = receiveReply(*fd, deadline);
        close(*fd);
        if (!data) return fallback(std::string(ConsoleFallback::tooSlow));
        if (data->empty()) continue;
        try {
            return ConsoleReply::decoded(*data);
        } catch (const ConsoleWireError& error) {
            return fallback(ConsoleFallback::couldNotAnswer(ConsoleFallback::Reason::unreadableAnswer(error)));
        }
    }
    return fallback(ConsoleFallback::starting(computerName()));
}

void runPromptHook(const Arguments& arguments) {
    const Instant deadline = now() + Instant(promptOverall);
    preparedTooSlow = new std::string(hookOutput(fallback(std::string(ConsoleFallback::tooSlow))));
    armAlarm(promptAlarmSeconds, writeTooSlowAndEnd);

    const ConsoleReply reply = consoleAnswer(arguments, deadline);
    cancelAlarm();
    writeAll(hookOutput(reply), STDOUT_FILENO);
    _exit(0);
}

std::string messageTail(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::string_view tail = text.substr(text.size() - maxBytes);
    for (int dropped = 0; dropped < 3 && !tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80;
         ++dropped)
        tail.remove_prefix(1);
    return std::string(tail);
}

void runStopHook(const Arguments& arguments) {
    armAlarm(stopAlarmSeconds, writeEmptyObjectAndEnd);
    if (const auto identity = consoleIdentity(arguments)) {
        if (const auto input = readStandardInput()) {
            std::string message;
            if (const auto object = inputObject(input)) {
                const auto field = object->find("last_assistant_message");
                if (field != object->end() && field->is_string()) message = field->get<std::string>();
            }
            const ConsoleRequest request{identity->execution, identity->token,
                                         messageTail(message, ConsoleEnvelope::payloadLimit), std::nullopt,
                                         std::string(ConsoleEnvelope::turnEnded)};
            try {
                const std::string bytes = request.encoded();
                exchange(bytes, identity->socket, now() + Instant(stopExchange));
            } catch (const ConsoleWireError&) {
                // The application is simply not told; the agent still gets its empty answer.
            }
        }
    }
    cancelAlarm();
    writeAll("{}\n", STDOUT_FILENO);
    _exit(0);
}

} // namespace corvane::hook
