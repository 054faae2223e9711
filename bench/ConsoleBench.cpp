// What a message from the phone costs end to end: the built helper's prompt hook, started with the hook's
// input and waited for, through a real listener to a real console over an index of 10,000 sessions, against
// the helper's hook relay into a draining socket (the least a hook can cost). Alternated in one run, medians:
// - "help" against the relay alone (goal: ratio at most 1.5);
// - "list" against the relay plus the store's own listing with the recent list's filter and its prompt
//   activity (goal: ratio at most 1.5).
// Then 1,000 ticks of an up, idle console whose state does not change: state-file writes and property
// notifications (goal: none of either).
//
//   ConsoleBench [runs]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchSocketSink.h"
#include "BenchSessions.h"
#include "BenchTiming.h"
#include "BenchWindow.h"

#include "CorvaneCore/Console/ConsoleListener.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsoleState.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int sessionCount = 10'000;
constexpr int folderCount = 200;
// The labels of the two tick figures at the end spell out 1,000, so a change here has to be made
// there too.
constexpr int tickCount = 1000;
// Both ends get this one value: the process port returns it as the console's token, and the helper
// finds it in CORVANE_CONSOLE_TOKEN.
const QString consoleToken = QString(64, u'7');

// What one child process did. The flag ended means a normal exit with status 0; a child killed by
// a signal or exiting with another status leaves it false.
struct Run {
    double seconds = 0;
    bool ended = false;
    std::string output;
};

// Starts the program with the input waiting on its standard input, reads what it prints and waits for its end.
Run runOnce(const std::vector<std::string>& words, const std::vector<std::string>& environment,
            const std::string& input) {
    // The clock starts before the pipes are made and stops after the child is reaped, so the
    // figure holds process creation and exit as well as the exchange itself.
    const auto began = std::chrono::steady_clock::now();
    int in[2];
    int out[2];
    // Close-on-exec keeps the original descriptors out of the started program. The copies made by
    // dup2 below don't carry the flag, so it sees the pipes only as 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    // All input is written before a reader exists, so it has to fit the pipe's buffer; the hook
    // inputs here are a few hundred bytes at most. Closing the write end next gives the child its
    // end of input.
    if (write(in[1], input.data(), input.size()) != ssize_t(input.size())) std::exit(1);
    close(in[1]);
    // The pointers borrow from the caller's strings, which outlive the spawn. Both arrays need the
    // closing null pointer.
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    // posix_spawn doesn't search PATH, so the first word must be a path to the program. The child
    // gets exactly the given variables and inherits none of the bench's own.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent's copy of the write end must go before the read loop: while it is open, read
    // would never report the end of output.
    close(out[1]);
    Run run;
    char buffer[65536];
    // Output is drained before waitpid, because a child that prints more than the pipe holds would
    // block and never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return run;
}

// The console's own process as the bench needs it: one that is there and never ends, with a fixed token.
class StandingConsole final : public PhoneConsoleProcess {
public:
    explicit StandingConsole(EventHub::Stream events)
        : m_events(std::move(events)) {}
    QCoro::Task<ConsoleLauncher::Launch> launch(ConsoleLaunchOptions) override {
        // The bench expects the console to be taken back, so a launch is an error. The co_return
        // after the throw is never reached, but it makes this function a coroutine, so the
        // exception travels in the task.
        throw CorvaneError::launchFailed(ProviderID::claudeCode, QStringLiteral("the bench launches nothing"));
        co_return ConsoleLauncher::Launch{};
    }
    QCoro::Task<void> stop(ExecutionID) override { co_return; }
    QCoro::Task<void> kill(ExecutionID) override { co_return; }
    QCoro::Task<void> discard(ExecutionID) override { co_return; }
    QCoro::Task<std::optional<QString>> token(ExecutionID) override { co_return token_; }
    QCoro::Task<std::optional<QString>> screen(ExecutionID) override { co_return std::nullopt; }
    QCoro::Task<bool> press(QList<TerminalKey>, ExecutionID) override { co_return true; }
    QCoro::Task<bool> typeLiterally(QString, ExecutionID) override {
        // Counts the calls rather than typing anything; main prints the total at the end.
        ++typed;
        co_return true;
    }
    QCoro::Task<bool> isLive(ExecutionID) override { co_return true; }
    QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> adoptConsoles() override {
        co_return QList<HostedSurvey::Adoption>();
    }
    // Hands the stream over by moving it out of the member, so it can be taken only once.
    EventHub::Stream events() override { return std::move(m_events); }
    int typed = 0;

private:
    const QString token_ = consoleToken;
    EventHub::Stream m_events;
};

// Identity of a file's current contents as far as stat tells it: a new inode shows a file replaced
// by renaming, a new modification time shows one rewritten in place.
struct Stamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const Stamp& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Gives nothing when stat fails, for example because the file isn't there.
std::optional<Stamp> stampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return Stamp{info.st_ino, info.st_mtim};
}

// Collects results of the timed store calls and is printed at the end, so that their work counts
// as used.
size_t sink = 0;

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when the application object is built, so this has to come
    // first; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one run, so the medians have a value: "0" or a word that isn't a number both give
    // 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    std::system("uptime");

    QTemporaryDir folder;
    const QString consoleFolder = QDir(folder.path()).filePath("console");
    QDir().mkpath(consoleFolder);
    bench::SilentRunner silent;
    SessionRunner& runner = silent.runner;
    auto clock = silent.clock;
    SQLiteSessionStore store(bench::await(CorvaneDatabase::open(QDir(folder.path()).filePath("index.sqlite"))), clock);
    bench::insertSessions(store, sessionCount, folderCount, true);
    UserDefaults defaults(QDir(folder.path()).filePath("defaults.json"));
    AppSettings settings(defaults, QStringLiteral("/home/p"));
    settings.setPhoneConsole(true);
    UserProjects projects(store);
    const QString socketPath = QDir(folder.path()).filePath("console.sock");
    ConsoleListener listener(socketPath, 20s, 20s);
    const QString helper = QStringLiteral(CORVANE_HOOK_PATH);
    const QString build = QStringLiteral("1.0 (bench)");
    // One id ties the parts together: the execution to take back, the survey's entries and the
    // helper's CORVANE_EXECUTION_ID.
    const ExecutionID id;
    // The conversation the console had, under this build: taken back, it has nothing to clear.
    PhoneConsoleState{ProviderSessionID(QStringLiteral("console-1")), PhoneConsole::consoleBuild(build), helper}.write(
        consoleFolder);
    auto port = std::make_shared<StandingConsole>(silent.processes.events());
    // The services are pointers to locals declared above, which therefore outlive the console.
    // With ticks off, the bench calls tick() itself.
    PhoneConsole console(PhoneConsole::Services{.sessions = &runner,
                                                .process = port,
                                                .listener = &listener,
                                                .store = &store,
                                                .userProjects = &projects,
                                                .settings = &settings,
                                                .helper = helper,
                                                .socket = socketPath,
                                                .folder = consoleFolder,
                                                .macName = QStringLiteral("bench"),
                                                .build = build,
                                                .home = QStringLiteral("/home/p"),
                                                .defaults = &defaults,
                                                .ticks = false,
                                                .clock = clock});
    const Execution standing{.id = id, .launchedAt = clock->now(), .role = ExecutionRole::console};
    // Starts with an adoption in hand, so that the console takes back the standing process instead
    // of launching one, which the port would refuse.
    bench::await(console.start({HostedSurvey::Adoption{standing, std::nullopt}}));
    if (!console.current()) {
        std::fprintf(stderr, "the console was not taken back: %s\n", qUtf8Printable(console.status().text));
        return 1;
    }

    // Ticks of the console once up and idle.
    LiveSurvey survey;
    // The survey describes a console that has its bridge, waits for input and holds conversation
    // "console-1", the same id as in the saved state and in the hook input.
    survey.registerBridges.insert(id, {QStringLiteral("bridge-1")});
    ReportedActivity idle;
    idle.state = SessionState::waitingForInput();
    survey.activity.insert(id, idle);
    survey.own.insert(id, {LiveConversation{ProviderInstance::local(ProviderID::claudeCode),
                                            ProviderSessionID(QStringLiteral("console-1")), std::nullopt}});
    runner.noteConsoles({id}, survey);
    // This tick lets the console come up before the state file is stamped and the signals are
    // connected, so startup's own writes and notifications stay out of the counts.
    bench::await(console.tick());
    const bool up = console.current() && console.current()->isUp;
    const QString statePath = QDir(consoleFolder).filePath("state.json");
    const auto before = stampOf(statePath);
    int notifications = 0;
    const auto count = [&] { ++notifications; };
    QObject::connect(&console, &PhoneConsole::statusChanged, count);
    QObject::connect(&console, &PhoneConsole::ownQuestionChanged, count);
    QObject::connect(&console, &PhoneConsole::startupScreenChanged, count);
    QObject::connect(&console, &PhoneConsole::logChanged, count);
    QObject::connect(&console, &PhoneConsole::startedAnewChanged, count);
    int ticked = 0;
    for (int i = 0; i < tickCount; ++i) {
        // Moves the bench's clock rather than sleeping: 1,000 ticks cover 2,000 seconds of console
        // time.
        clock->advance(2s);
        bench::await(console.tick());
        if (console.current() && console.current()->isUp) ++ticked;
    }
    // A state file missing before the ticks counts as a failure too, since there is then nothing
    // to compare.
    const bool unwritten = before && stampOf(statePath) == before;

    // Messages end to end, alternated with the relay.
    const std::string relaySocket = QDir(folder.path()).filePath("hook.sock").toStdString();
    bench::SocketSink drain(relaySocket);
    const std::vector<std::string> environment = {
        "CORVANE_EXECUTION_ID=" + id.description().toStdString(), "CORVANE_CONSOLE_TOKEN=" + consoleToken.toStdString(),
        "PATH=/usr/bin:/bin"};
    // The prompt is pasted into the JSON unescaped, so it may hold no quotes, backslashes or line
    // breaks. "help" ends the line as "prompt":"help"}.
    const auto hookInput = [](const char* prompt) {
        return std::string(R"({"session_id":"console-1","transcript_path":"/home/p/.claude/projects/x/console-1.jsonl",)"
                           R"("cwd":"/home/p","hook_event_name":"UserPromptSubmit","prompt":")") +
               prompt + "\"}";
    };
    const std::string helperPath = helper.toStdString();
    const std::string consoleSocket = socketPath.toStdString();
    std::vector<double> relayTimes, helpTimes, listTimes;
    long long relayed = 0, helped = 0, listedRuns = 0;
    QEventLoop loop;
    // runOnce blocks until the helper exits, so it runs on a thread of its own while the main
    // thread's event loop stays free to serve the console. The three kinds take turns, so that the
    // machine's load weighs on them alike.
    std::thread worker([&] {
        for (int i = 0; i < runs; ++i) {
            const Run relay = runOnce({helperPath, relaySocket, "claude"}, environment, hookInput("help"));
            relayTimes.push_back(relay.seconds);
            relayed += relay.ended;
            const Run help = runOnce({helperPath, "console", consoleSocket}, environment, hookInput("help"));
            helpTimes.push_back(help.seconds);
            // A clean exit isn't enough: the output must carry the answer's heading and name the
            // list command, or the run doesn't count.
            helped += help.ended && help.output.find("Corvane's answer:") != std::string::npos &&
                      help.output.find("list") != std::string::npos;
            const Run list = runOnce({helperPath, "console", consoleSocket}, environment, hookInput("list"));
            listTimes.push_back(list.seconds);
            listedRuns += list.ended && list.output.find("Session 0") != std::string::npos;
        }
        // Queued to the loop's own thread, so the request waits even if the worker finishes before
        // exec() starts; a direct quit() at that point would be lost.
        QMetaObject::invokeMethod(&loop, [&] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The times and counters are plain variables written by the worker, so they may be read only
    // after this join.
    worker.join();

    SessionFilter recent;
    recent.providers = {ProviderID::claudeCode};
    recent.limit = 400;
    std::vector<double> storeTimes;
    qsizetype stored = 0;
    // A fifth of the runs, but at least 10: 1,000 runs give 200 listings, 20 runs give 10.
    for (int i = 0; i < std::max(10, runs / 5); ++i)
        storeTimes.push_back(bench::seconds([&] {
            stored += bench::await(store.sessions(recent)).size();
            sink += bench::await(store.listActivity()).promptTimes.size();
        }));

    const double relay = bench::median(relayTimes);
    const double help = bench::median(helpTimes);
    const double list = bench::median(listTimes);
    const double storeListing = bench::median(storeTimes);
    std::printf("runs: %d of each, medians\n", runs);
    std::printf("hook relay: %.3f ms; help: %.3f ms; list: %.3f ms; the store's listing and activity: %.3f ms\n",
                relay * 1e3, help * 1e3, list * 1e3, storeListing * 1e3);
    bench::figure("help end to end", help / relay, "ratio", bench::atMost(1.5));
    // The listing is held against relay plus store work: with a relay of 2 ms and a store time of
    // 3 ms, a list of 7 ms gives 1.4 and meets the goal.
    bench::figure("list end to end", list / (relay + storeListing), "ratio", bench::atMost(1.5));
    bench::expectWork("hook relay", relayed, runs, "runs ended well");
    bench::expectWork("help", helped, runs, "runs answered with the help");
    bench::expectWork("list", listedRuns, runs, "runs answered with the listing");
    // Each listing must fill the filter's limit of 400, so 200 listings have to add up to 80,000
    // sessions.
    bench::expectWork("store listing", stored, qsizetype(storeTimes.size()) * 400, "sessions listed");
    // The extra one is the tick that brought the console up: 1,001 in all by default.
    bench::expectWork("ticks", ticked + (up ? 1 : 0), tickCount + 1, "ticks of an up console");
    // A yes-or-no value in the shape of a count: however many writes there were, a changed stamp
    // reports 1.
    bench::figure("state-file writes in 1,000 idle ticks", unwritten ? 0 : 1, "writes", bench::exactly(0));
    bench::figure("property notifications in 1,000 idle ticks", notifications, "notifications", bench::exactly(0));
    std::printf("typed into the console: %d\n", port->typed);

    std::system("uptime");
    std::printf("(%zu)\n", sink % 2);
    return bench::workStatus();
}
