// The helper's entry: one mode per process, chosen by the first word of the command line.

#include "HookHelper.h"

#include <csignal>
#include <unistd.h>

namespace {

[[noreturn]] void endSilently(int) {
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    using namespace corvane::hook;

    // A write to a closed socket or pipe must fail, not end the helper.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return 0;

    const Arguments arguments(argv + 1, argv + argc);
    const std::string& mode = arguments.front();
    if (mode == "console") runPromptHook(arguments);
    if (mode == "mcp") runToolServer(arguments);
    if (mode == "console-stop") runStopHook(arguments);
    if (mode == "tmux-server") runTmuxKeeper(arguments);
    if (mode == "pane") runPaneHolder(arguments);

    // The relays must never hold up the agent, reading standard input included.
    armAlarm(2, endSilently);
    if (mode == "statusline") runStatusLineRelay(arguments);
    runHookRelay(arguments);
}
