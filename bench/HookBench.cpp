// What the helper costs each agent hook and status-line refresh: the hook relay and the status-line relay
// (without a command of the person's) from start to exit, against the least any relay could cost, /bin/true
// started and waited for plus one bare connect and write on a Unix socket. The goal is a ratio of at most 2.

#include "BenchCheck.h"
#include "BenchSocketSink.h"
#include "BenchTiming.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runs = 1000;
constexpr int rounds = 3;
constexpr double goalRatio = 2.0;

const std::string payload =
    R"({"session_id":"8e1c","transcript_path":"/home/a/.claude/projects/x/8e1c.jsonl","cwd":"/home/a/src/x",)"
    R"("hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"ls"}})";

long long succeeded = 0;

// Starts the program with the payload waiting on its standard input, and waits for its end.
void runOnce(const std::vector<std::string>& words) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) std::exit(1);
    if (write(input[1], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) std::exit(1);
    close(input[1]);

    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>("CORVANE_EXECUTION_ID=6f1c2a9e-4b3d-4c8a-9e21-0d5f7b3a8c44"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++succeeded;
}

void connectAndWrite(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = corvane::bench::addressOf(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::exit(1);
    if (write(fd, payload.data(), payload.size()) < 0) std::exit(1);
    close(fd);
}

double perRun(const std::function<void()>& once) {
    return corvane::bench::timeBest(rounds, [&] {
               for (int i = 0; i < runs; ++i) once();
           }) /
           runs * 1e3;
}

} // namespace

int main() {
    char folderPattern[] = "/tmp/hookbench.XXXXXX";
    const std::string folder = mkdtemp(folderPattern);
    const std::string socketPath = folder + "/hook.sock";
    const std::string report = folder + "/statusline.json";
    const std::string helper = CORVANE_HOOK_PATH;
    corvane::bench::SocketSink sink(socketPath);
    // The sink counts a connection once it has drained it: let it catch up before counting.
    const auto relayed = [&](long long asked) {
        for (int wait = 0; wait < 100 && sink.delivered < asked; ++wait)
            usleep(10000);
        return sink.delivered.exchange(0);
    };

    const double baseline = perRun([&] {
        runOnce({"/bin/true"});
        connectAndWrite(socketPath);
    });
    corvane::bench::expectWork("/bin/true + connect and write", relayed(runs * rounds), runs * rounds,
                               "payloads written");
    succeeded = 0;
    const double hookRelay = perRun([&] { runOnce({helper, socketPath, "claude"}); });
    corvane::bench::expectWork("hook relay", succeeded, runs * rounds, "runs ended well");
    corvane::bench::expectWork("hook relay", relayed(runs * rounds), runs * rounds, "payloads relayed");
    succeeded = 0;
    const double statusLine = perRun([&] { runOnce({helper, "statusline", report}); });
    corvane::bench::expectWork("status-line relay", succeeded, runs * rounds, "runs ended well");

    std::printf("runs per figure: %d, best of %d rounds\n", runs, rounds);
    std::printf("/bin/true + connect and write: %.3f ms a run\n", baseline);
    std::printf("hook relay:                    %.3f ms a run, ratio %.2f (goal at most %.1f)\n", hookRelay,
                hookRelay / baseline, goalRatio);
    std::printf("status-line relay:             %.3f ms a run, ratio %.2f (goal at most %.1f)\n", statusLine,
                statusLine / baseline, goalRatio);

    unlink(report.c_str());
    unlink(socketPath.c_str());
    rmdir(folder.c_str());
    const bool met = corvane::bench::printed(hookRelay / baseline, 2) <= goalRatio &&
                     corvane::bench::printed(statusLine / baseline, 2) <= goalRatio;
    return corvane::bench::goalStatus(met);
}
