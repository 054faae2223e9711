#pragma once

// What the helper's modes share: reading and writing descriptors, the console-socket client, the clock its
// deadlines use, and where it runs. Everything here is plain C++ and system calls; the helper links no Qt.

#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleWireError.h"
#include "CorvaneModel/Wire/Uuid.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::hook {

using Arguments = std::vector<std::string>;

// Instants on the monotonic clock that keeps counting while the computer sleeps.
using Instant = std::chrono::nanoseconds;
Instant now();

inline constexpr std::size_t standardInputLimit = 1048576;
inline constexpr std::size_t standardInputChunk = 16384;
// Linux's socket address holds 108 bytes, the last for the terminating zero.
inline constexpr std::size_t socketPathLimit = 107;
inline constexpr std::size_t replyReadChunk = 8192;

// The application identifier, for the open program when the helper lies in no application folder.
inline constexpr std::string_view applicationIdentifier = "app.corvane.Corvane";

// Everything up to end of file, or nothing on a read error or more than `limit` bytes.
std::optional<std::string> readStandardInput(std::size_t limit = standardInputLimit);
// All bytes to a blocking descriptor.
bool writeAll(std::string_view bytes, int fd);

// An environment variable; nothing when unset.
std::optional<std::string> environmentValue(std::string_view name);
// CORVANE_EXECUTION_ID when it parses as a UUID.
std::optional<wire::Uuid> executionFromEnvironment();
// CORVANE_CONSOLE_TOKEN when non-empty.
std::optional<std::string> tokenFromEnvironment();

std::string computerName();
// The folder of the running helper when the program `corvane` lies beside it.
std::optional<std::string> enclosingBundlePath();
// The program's short version when the helper lies beside the program, else "0".
std::string shortVersion();

// Installs `handler` for SIGALRM and arms the alarm.
void armAlarm(unsigned seconds, void (*handler)(int));
void cancelAlarm();

// The console-socket client.
struct NotConnected {};
struct Refused {};
struct TimedOut {};
struct Unreadable {
    ConsoleWireError error;
};
using ConsoleOutcome = std::variant<ConsoleReply, Unreadable, NotConnected, Refused, TimedOut>;

enum class Readiness { readable, writable };

// Nothing when no connection was made by `until`.
std::optional<int> connectConsole(std::string_view path, Instant until);
bool waitReady(Readiness event, int fd, Instant until);
bool sendAll(std::string_view bytes, int fd, Instant until);
// Nothing when the deadline passed; stops reading once more than the reply limit has arrived.
std::optional<std::string> receiveReply(int fd, Instant until);
ConsoleOutcome exchange(std::string_view request, std::string_view socket, Instant until);

// The modes; each ends the process.
[[noreturn]] void runPromptHook(const Arguments& arguments);
[[noreturn]] void runStopHook(const Arguments& arguments);
[[noreturn]] void runToolServer(const Arguments& arguments);
[[noreturn]] void runHookRelay(const Arguments& arguments);
[[noreturn]] void runStatusLineRelay(const Arguments& arguments);
// Runs a tmux client that may start the server and stays behind as that server's parent (TmuxKeeper.cpp).
[[noreturn]] void runTmuxKeeper(const Arguments& arguments);
// Runs a tmux pane's program as its job and turns the modes it left on off before the pane dies (PaneHolder.cpp).
[[noreturn]] void runPaneHolder(const Arguments& arguments);

} // namespace corvane::hook
