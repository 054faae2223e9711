/*
 * Gives the tests a child process to drive and socket peers to drive it against. RunningHelper
 * spawns the program with pipes on its standard streams, feeds its input from a thread, and
 * collects output and exit status in finish(). FakeListener serves scripted replies from its own
 * thread and records requests under a mutex until its destructor signals a stop through a pipe.
 * StalledListener accepts nothing and fills its own queue so that further connections have to
 * wait. The destructors end threads, close descriptors and remove files, so a test that returns
 * early still cleans up.
 */
#include "HelperHarness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

namespace {

// Feeding a helper that has ended must fail as a write, not end the test program.
const bool brokenPipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

} // namespace

std::string helperPath() {
    return CORVANE_HOOK_PATH;
}

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array. The short path
    // also leaves room for socket names within the 107 bytes a socket address can hold.
    char pattern[] = "/tmp/hk.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code reports failure instead of throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(m_path, ignored);
}

std::map<std::string, std::string> consoleEnvironment() {
    return {{"CORVANE_EXECUTION_ID", hookExecution}, {"CORVANE_CONSOLE_TOKEN", hookToken}};
}

// Starts the program and returns without waiting for it. Throws if the pipes or the spawn fail.
RunningHelper::RunningHelper(const HelperRun& run)
    : m_keepInputOpen(run.keepInputOpen)
    , m_started(std::chrono::steady_clock::now()) {
    // Close-on-exec leaves the child with just the duplicates on 0, 1 and 2. If it also kept the
    // write end of its own input, it would never see that input end.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> words{run.program};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    // The child's environment is built from nothing, so the developer's own variables cannot sway
    // a test; only the sanitizer options are carried over.
    std::vector<std::string> variables{"PATH=/usr/bin:/bin"};
    for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(kept)) variables.push_back(std::string(kept) + "=" + value);
    for (const auto& [name, value] : run.environment) variables.push_back(name + "=" + value);
    // These arrays point into the strings above, so both vectors must be complete before the first
    // pointer is taken: growing one later would move its strings.
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.closeInput)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends. While it held a write end of the output pipes,
    // finish() would never read their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (result != 0) throw std::runtime_error("spawn failed: " + std::string(strerror(result)));
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];

    // Writing happens on a thread because a large input, such as the mebibyte case, overfills the
    // pipe and would block the constructor. The input is captured by copy, since `run` may be gone
    // before the thread is done.
    m_writer = std::thread([fd = m_in, input = run.input, keep = run.keepInputOpen]() {
        std::string_view rest(input);
        while (!rest.empty()) {
            const ssize_t count = write(fd, rest.data(), rest.size());
            if (count <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
        if (!keep) close(fd);
    });
}

// With a limit of zero the deadline has passed after the first round of the loop, so a helper the
// test never finished is killed and reported as a failure.
RunningHelper::~RunningHelper() {
    if (!m_finished) finish(std::chrono::seconds(0));
}

// Call it once: it closes the pipes and reaps the process. Both outputs are drained before
// waitpid, because a helper blocked on a full pipe would never exit.
HelperResult RunningHelper::finish(std::chrono::seconds limit) {
    m_finished = true;
    HelperResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    pollfd entries[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // Waking every 100 ms lets the deadline be checked even while the helper prints nothing.
        const int ready = poll(entries, 2, 100);
        if (ready < 0 && errno != EINTR) break;
        for (auto& entry : entries) {
            if (entry.fd < 0 || !(entry.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t count = read(entry.fd, buffer, sizeof buffer);
            if (count > 0) {
                (entry.fd == m_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(count));
            } else {
                close(entry.fd);
                // poll skips negative descriptors, so a stream that has ended no longer wakes the
                // loop while the other is still open.
                entry.fd = -1;
                --open;
            }
        }
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the helper did not end in time";
            kill(m_pid, SIGKILL);
            killed = true;
        }
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    // The helper has ended by now, so a writer still blocked on its input fails and returns. The
    // input may be closed only after this join, as the writer uses the same descriptor.
    if (m_writer.joinable()) m_writer.join();
    if (m_keepInputOpen) close(m_in);
    // -1 stands for an end by signal, which includes the kill above.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

HelperResult runHelper(const HelperRun& run) {
    RunningHelper helper(run);
    return helper.finish();
}

// Binds and listens before the thread starts, so a client can connect as soon as the constructor
// returns, even if serve() has not yet reached accept.
FakeListener::FakeListener(std::string path, Behaviour behaviour, std::string reply)
    : m_path(std::move(path))
    , m_behaviour(behaviour)
    , m_reply(std::move(reply)) {
    m_listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    // bind fails if anything already exists at the path, even a socket file nobody uses any more.
    unlink(m_path.c_str());
    if (bind(m_listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listening, 16) != 0)
        throw std::runtime_error("cannot listen on " + m_path);
    if (pipe2(m_stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_thread = std::thread([this] { serve(); });
}

FakeListener::~FakeListener() {
    // Nothing is ever written to the stop pipe: closing its write end is what wakes both polls in
    // serve(). The other descriptors are closed only after the join, because the thread uses them
    // until then.
    close(m_stop[1]);
    m_thread.join();
    close(m_stop[0]);
    close(m_listening);
    for (const int fd : m_held) close(fd);
    unlink(m_path.c_str());
}

std::vector<std::string> FakeListener::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Handles one connection at a time, to its end, before accepting the next.
void FakeListener::serve() {
    for (;;) {
        pollfd entries[2] = {{m_listening, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) continue;
        if (entries[1].revents) return;
        const int fd = accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        if (m_behaviour == Behaviour::closeAtOnce) {
            close(fd);
            continue;
        }
        // Read to the end of the request, giving up when the listener is told to go.
        std::string request;
        char buffer[8192];
        for (;;) {
            pollfd reading[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            poll(reading, 2, -1);
            if (reading[1].revents) {
                close(fd);
                return;
            }
            const ssize_t count = read(fd, buffer, sizeof buffer);
            // A count of zero means the client has closed its sending side, which is how the end
            // of a request is recognised.
            if (count <= 0) break;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        {
            std::lock_guard lock(m_mutex);
            // Stored before the reply is sent, so a test that has seen the answer also finds the
            // request.
            m_requests.push_back(request);
        }
        if (m_behaviour == Behaviour::neverAnswer) {
            // Kept open until the destructor, so the client sees neither an answer nor an end of
            // stream.
            m_held.push_back(fd);
            continue;
        }
        std::string_view rest(m_reply);
        while (!rest.empty()) {
            const ssize_t count = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (count <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
        close(fd);
    }
}

StalledListener::StalledListener(std::string path)
    : m_path(std::move(path)) {
    m_listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    unlink(m_path.c_str());
    if (bind(m_listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listening, 0) != 0)
        throw std::runtime_error("cannot listen on " + m_path);
    // Connections of our own fill the queue until the kernel would make the next one wait.
    for (;;) {
        // Non-blocking, so that a full queue shows up as EAGAIN instead of hanging the
        // constructor.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            close(fd);
            if (error != EAGAIN) throw std::runtime_error("cannot fill the queue of " + m_path);
            break;
        }
        m_queued.push_back(fd);
    }
}

StalledListener::~StalledListener() {
    for (const int fd : m_queued) close(fd);
    close(m_listening);
    unlink(m_path.c_str());
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the test.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    {
        // The inner block closes the file before chmod and before any caller runs it: Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    chmod(path.c_str(), mode);
}

// Tests compare the whole output, so the order of the fields and the final newline count. The
// context must already be JSON-escaped.
std::string hookOutputFor(const std::string& escapedContext) {
    return R"({"hookSpecificOutput":{"additionalContext":")" + escapedContext +
           R"(","hookEventName":"UserPromptSubmit"}})" + "\n";
}

} // namespace corvane::test
