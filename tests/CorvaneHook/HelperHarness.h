#pragma once

// Runs the built helper as the agents do (arguments, environment, standard input) and plays the application's
// side of its sockets with small listeners of real Unix sockets.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

inline constexpr const char* hookExecution = "6f1c2a9e-4b3d-4c8a-9e21-0d5f7b3a8c44";
inline constexpr const char* hookToken = "k3y-T0ken_ABC123";

std::string helperPath();

// A fresh folder under /tmp with a short path (socket addresses are short), removed with its content.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct HelperRun {
    std::vector<std::string> arguments;
    // The helper's whole environment, besides PATH and the sanitizers' options.
    std::map<std::string, std::string> environment;
    std::string input;
    // Standard input stays open (no end of file) until the helper ends.
    bool keepInputOpen = false;
    // The helper starts with no descriptor 0 at all; `input` is then ignored.
    bool closeInput = false;
    std::string program = helperPath();
};

struct HelperResult {
    std::string out;
    std::string err;
    // The exit code, or -1 when the helper did not exit normally.
    int exitCode = -1;
    std::chrono::milliseconds elapsed{0};
};

// A started helper; `finish` waits for its end (killing it after a generous limit, which fails the test).
class RunningHelper {
public:
    explicit RunningHelper(const HelperRun& run);
    ~RunningHelper();
    RunningHelper(const RunningHelper&) = delete;
    RunningHelper& operator=(const RunningHelper&) = delete;

    HelperResult finish(std::chrono::seconds limit = std::chrono::seconds(60));

private:
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_keepInputOpen = false;
    std::thread m_writer;
    std::chrono::steady_clock::time_point m_started;
    bool m_finished = false;
};

HelperResult runHelper(const HelperRun& run);

// The environment of the console's own agent process.
std::map<std::string, std::string> consoleEnvironment();

// A listener on a Unix socket that reads each request to its end and then acts as told.
class FakeListener {
public:
    enum class Behaviour {
        // Reads the request, writes `reply` (possibly nothing), closes.
        reply,
        // Closes each connection at once, reading nothing.
        closeAtOnce,
        // Reads the request and keeps the connection open without a word until the listener goes.
        neverAnswer,
    };

    FakeListener(std::string path, Behaviour behaviour, std::string reply = {});
    ~FakeListener();
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;

    // Every request read so far, whole, in order of arrival.
    std::vector<std::string> requests() const;
    int connections() const { return m_connections; }

private:
    void serve();

    std::string m_path;
    Behaviour m_behaviour;
    std::string m_reply;
    int m_listening = -1;
    int m_stop[2] = {-1, -1};
    std::vector<int> m_held;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A listener that never accepts, with its accept queue already full: a connect to it waits as long as the
// kernel lets it, as it does on an application that has stalled.
class StalledListener {
public:
    explicit StalledListener(std::string path);
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

private:
    std::string m_path;
    int m_listening = -1;
    std::vector<int> m_queued;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);

// The prompt hook's output for an additional context already escaped as JSON text.
std::string hookOutputFor(const std::string& escapedContext);

} // namespace corvane::test
