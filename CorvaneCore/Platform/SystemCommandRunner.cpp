#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/CStringArray.h"

#include "CorvaneCore/Concurrency/ProcessExitWatch.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Platform/InputWriter.h"
#include "CorvaneCore/Platform/SystemError.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QProcessEnvironment>
#include <QPromise>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t readSize = 65536;
constexpr qint64 drainLimit = 1024 * 1024;
constexpr auto killGrace = 2s;
constexpr auto lastWordAfterDeadline = 3s;

// Every execution's pipes, timers and exit watch live on one I/O thread; nothing there blocks.
SerialQueue& commandQueue() {
    static auto* queue = new SerialQueue(QStringLiteral("app.corvane.Corvane.command"));
    return *queue;
}

std::chrono::milliseconds clampedMilliseconds(std::chrono::nanoseconds d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d);
    if (ms.count() < 0) return 0ms;
    if (ms.count() > INT_MAX) return std::chrono::milliseconds(INT_MAX);
    return ms;
}

struct Captured {
    QByteArray data;
    bool overflowed = false;

    void append(const char* bytes, qint64 count, qint64 limit) {
        const qint64 room = limit - data.size();
        if (count <= room) {
            data.append(bytes, count);
            return;
        }
        if (room > 0) data.append(bytes, room);
        overflowed = true;
    }
};

// The wait status that waitpid would have given for a child that ended.
int waitStatusOf(const siginfo_t& info) {
    switch (info.si_code) {
    case CLD_EXITED:
        return (info.si_status & 0xFF) << 8;
    case CLD_DUMPED:
        return (info.si_status & 0x7F) | 0x80;
    default:
        return info.si_status & 0x7F;
    }
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes all of the bytes to the blocking-or-not descriptor, waiting at most `stall` for room each time; false
// when the reader is gone or took nothing for that long (`*stalled` then says which).
bool writeAll(int fd, QByteArrayView bytes, std::chrono::milliseconds stall, bool* stalled) {
    while (!bytes.isEmpty()) {
        const ssize_t n = ::write(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        if (n > 0) {
            bytes = bytes.sliced(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd room{fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(std::min<qint64>(stall.count(), INT_MAX)));
        if (ready == 0) {
            *stalled = true;
            return false;
        }
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

} // namespace

// One run of a command. Everything but `stop` runs on the command queue, so its state needs no lock.
// It keeps itself alive until the child is reaped, its pipes are closed, the caller is answered and a
// pending kill has run; it is always deleted on the queue, where its notifiers and timers live.
class ProcessExecution : public std::enable_shared_from_this<ProcessExecution> {
public:
    enum class Stream { output, errors };

    static std::shared_ptr<ProcessExecution> make(Command command, std::chrono::nanoseconds drainGrace,
                                                  std::shared_ptr<SystemCommandRunner::LiveCount> live,
                                                  std::optional<std::chrono::nanoseconds> readerHold) {
        auto* execution = new ProcessExecution(std::move(command), drainGrace, std::move(live), readerHold);
        // Deleted by a work item of its own: the last reference may go inside one of its handlers.
        return std::shared_ptr<ProcessExecution>(
            execution, [](ProcessExecution* e) { commandQueue().post([e] { delete e; }); });
    }

    ~ProcessExecution() {
        delete m_anchor;
        if (m_live) m_live->add(-1);
    }

    QFuture<CommandResult> future() { return m_promise->future(); }

    void start();
    void startFeeding(int fd);
    // From any thread.
    void stop(const QString& reason) {
        commandQueue().post([self = shared_from_this(), reason] { self->killGroup(reason); });
    }

private:
    struct Reader {
        int fd = -1;
        Stream stream = Stream::output;
        QSocketNotifier* source = nullptr;
        bool live = true;
    };

    ProcessExecution(Command command, std::chrono::nanoseconds drainGrace,
                     std::shared_ptr<SystemCommandRunner::LiveCount> live,
                     std::optional<std::chrono::nanoseconds> readerHold)
        : m_command(std::move(command))
        , m_drainGrace(drainGrace)
        , m_live(std::move(live))
        , m_readerHold(readerHold)
        , m_promise(std::make_shared<QPromise<CommandResult>>()) {
        m_promise->start();
        if (m_live) m_live->add(1);
        m_readBuffer.resize(readSize);
    }

    int spawn(int standardInput, int standardOutput, int standardError);
    void read(int fd, Stream stream);
    ssize_t take(Reader& reader);
    void pace(Reader& reader, qint64 count);
    void cancelReader(Reader& reader);
    void reap();
    QTimer* schedule(std::chrono::nanoseconds after, std::function<void()> work, bool kept = true);
    void killGroup(const QString& reason);
    void deadlinePassed();
    void drainPipes();
    void cancelReaders();
    void finishIfDone();
    void finish(CommandResult result);
    void finish(const SystemError& error);
    void cancelTimers();
    void releaseIfDone();
    bool isWaiting() const { return m_promise != nullptr; }
    bool isReaped() const { return m_waitStatus.has_value(); }

    Command m_command;
    std::chrono::nanoseconds m_drainGrace;
    std::shared_ptr<SystemCommandRunner::LiveCount> m_live;
    std::optional<std::chrono::nanoseconds> m_readerHold;
    std::shared_ptr<QPromise<CommandResult>> m_promise;
    std::shared_ptr<ProcessExecution> m_self;
    QObject* m_anchor = nullptr;

    pid_t m_pid = 0;
    std::optional<int> m_waitStatus;
    std::optional<std::chrono::nanoseconds> m_cpuTime;
    Captured m_output;
    Captured m_errors;
    std::vector<Reader> m_readers;
    int m_openPipes = 0;
    std::unique_ptr<InputWriter> m_input;
    ProcessExitWatch* m_exitWatch = nullptr;
    QByteArray m_readBuffer;
    std::vector<QTimer*> m_timers;
    bool m_graceStarted = false;
    int m_killsPending = 0;
    // The leader's ending was read but the leader left unreaped, for a pending group kill.
    bool m_leaderHeld = false;

    QSocketNotifier* m_heldForPace = nullptr;
    qint64 m_pacedBytes = 0;
    std::optional<double> m_pacedRate;
    Clock::time_point m_pacedSince{};
    qint64 m_outputRead = 0;

    std::optional<Clock::time_point> m_firstOutputAt;
    std::optional<Clock::time_point> m_lastOutputAt;
    std::optional<QString> m_stopReason;
};

void ProcessExecution::start() {
    m_self = shared_from_this();
    m_anchor = new QObject;

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    auto failSpawn = [this](int code) {
        finish(SystemError(QStringLiteral("spawn"), m_command.executable, code,
                           QString::fromLocal8Bit(std::strerror(code))));
        releaseIfDone();
    };
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return failSpawn(errno);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        closeIfOpen(outPipe[0]);
        closeIfOpen(outPipe[1]);
        return failSpawn(code);
    }
    const bool takesInput = m_command.standardInput || m_command.inputFeed;
    if (takesInput && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]})
            closeIfOpen(*fd);
        return failSpawn(code);
    }

    const int status = spawn(inPipe[0], outPipe[1], errPipe[1]);
    closeIfOpen(outPipe[1]);
    closeIfOpen(errPipe[1]);
    closeIfOpen(inPipe[0]);
    if (status != 0) {
        closeIfOpen(outPipe[0]);
        closeIfOpen(errPipe[0]);
        closeIfOpen(inPipe[1]);
        return failSpawn(status);
    }

    read(outPipe[0], Stream::output);
    read(errPipe[0], Stream::errors);
    if (m_command.inputFeed)
        startFeeding(inPipe[1]);
    else if (m_command.standardInput)
        m_input =
            std::make_unique<InputWriter>(inPipe[1], *m_command.standardInput, m_anchor, m_command.inputPace);
    // A pidfd where the kernel has them, else polling every 100 ms until the child is reaped.
    m_exitWatch = new ProcessExitWatch(
        m_pid, [this] { reap(); }, m_anchor);
    reap();
    schedule(m_command.timeout, [this] { deadlinePassed(); });
}

// The feed writes on a thread of its own, which owns the descriptor; a write that waits past the feed's limit
// stops the command as timed out.
void ProcessExecution::startFeeding(int fd) {
    std::weak_ptr<ProcessExecution> weak = weak_from_this();
    std::thread([fd, weak, feed = m_command.inputFeed, head = m_command.standardInput.value_or(QByteArray())] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const std::chrono::milliseconds stall = feed->stallLimit();
        bool stalled = false;
        const auto write = [&](QByteArrayView bytes) { return !stalled && writeAll(fd, bytes, stall, &stalled); };
        if (write(head) && !feed->feed(write)) stalled = true;
        ::close(fd);
        if (stalled)
            commandQueue().post([weak] {
                if (const auto execution = weak.lock()) execution->killGroup(QStringLiteral("timed out"));
            });
    }).detach();
}

int ProcessExecution::spawn(int standardInput, int standardOutput, int standardError) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, not only a group: under a program started from a terminal, a group of that
    // terminal's session would be a background one, and an interactive shell stops itself there.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardInput < 0)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, standardInput, 0);
    posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, standardError, 2);
    // Only 0, 1 and 2 reach the child, whatever another part of the program opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const QByteArray directory =
        m_command.workingDirectory ? QFile::encodeName(*m_command.workingDirectory) : QByteArray();
    if (m_command.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    const QByteArray path = QFile::encodeName(m_command.executable);
    QList<QByteArray> arguments{path};
    for (const QString& argument : m_command.arguments)
        arguments.append(argument.toUtf8());

    QMap<QString, QString> variables;
    if (m_command.inheritsEnvironment) {
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString& name : own.keys())
            variables.insert(name, own.value(name));
    }
    for (auto it = m_command.environment.cbegin(); it != m_command.environment.cend(); ++it)
        variables.insert(it.key(), it.value());
    QList<QByteArray> environment;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.append(it.key().toUtf8() + '=' + it.value().toUtf8());

    const CStringArray argv(arguments);
    const CStringArray envp(environment);
    pid_t pid = 0;
    const int status = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    if (status == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return status;
}

void ProcessExecution::read(int fd, Stream stream) {
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    auto* source = new QSocketNotifier(fd, QSocketNotifier::Read, m_anchor);
    source->setEnabled(false);
    const size_t index = m_readers.size();
    m_readers.push_back(Reader{fd, stream, source, true});
    ++m_openPipes;
    QObject::connect(source, &QSocketNotifier::activated, source, [this, index] {
        Reader& reader = m_readers[index];
        if (!reader.live) return;
        const ssize_t count = take(reader);
        if (count > 0) {
            if (reader.stream == Stream::output && m_command.outputPace) pace(reader, count);
        } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            cancelReader(reader);
        }
    });
    if (m_readerHold)
        schedule(*m_readerHold, [this, index] {
            if (m_readers.size() > index && m_readers[index].live && m_readers[index].source != m_heldForPace)
                m_readers[index].source->setEnabled(true);
        });
    else
        source->setEnabled(true);
}

ssize_t ProcessExecution::take(Reader& reader) {
    const ssize_t count = ::read(reader.fd, m_readBuffer.data(), readSize);
    if (count < 1) return count;
    Captured& captured = reader.stream == Stream::output ? m_output : m_errors;
    const qsizetype before = captured.data.size();
    captured.append(m_readBuffer.constData(), count, m_command.outputLimit);
    if (reader.stream == Stream::output) {
        if (m_command.outputSink && captured.data.size() > before)
            m_command.outputSink->take(QByteArrayView(captured.data).sliced(before));
        const auto now = Clock::now();
        if (!m_firstOutputAt) m_firstOutputAt = now;
        m_lastOutputAt = now;
    }
    return count;
}

void ProcessExecution::pace(Reader& reader, qint64 count) {
    const std::shared_ptr<OutputPace>& pace = m_command.outputPace;
    m_outputRead += count;
    const auto rate = pace->rate();
    if (isReaped() || !rate || *rate <= 0 || m_outputRead <= pace->allowance()) {
        m_pacedRate.reset();
        pace->noteUnpaced(count, Clock::now());
        return;
    }
    if (!m_pacedRate || *m_pacedRate != *rate) {
        m_pacedRate = *rate;
        m_pacedSince = Clock::now();
        m_pacedBytes = 0;
    }
    m_pacedBytes += count;
    const double delay = static_cast<double>(m_pacedBytes) / *rate -
                         std::chrono::duration<double>(Clock::now() - m_pacedSince).count();
    if (delay > 0.001 && !m_heldForPace) {
        m_heldForPace = reader.source;
        reader.source->setEnabled(false);
        schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay)),
                 [this] {
                     if (!m_heldForPace) return;
                     m_heldForPace->setEnabled(true);
                     m_heldForPace = nullptr;
                 });
    }
}

void ProcessExecution::cancelReader(Reader& reader) {
    if (!reader.live) return;
    reader.live = false;
    if (m_heldForPace == reader.source) m_heldForPace = nullptr;
    // Possibly inside the notifier's own signal: the event loop deletes it.
    reader.source->setEnabled(false);
    reader.source->deleteLater();
    reader.source = nullptr;
    closeIfOpen(reader.fd);
    --m_openPipes;
    if (m_openPipes == 0) reap();
    finishIfDone();
    releaseIfDone();
}

void ProcessExecution::reap() {
    if (isReaped() || m_pid < 1) return;
    // While a group kill is pending, the ended leader is only looked at: as an unreaped zombie it keeps
    // its pid, and with it the group's number, from being given to anyone else until the kill has run.
    const bool hold = m_killsPending > 0;
    siginfo_t info{};
    rusage usage{};
    const int options = WEXITED | WNOHANG | (hold ? WNOWAIT : 0);
    // The system call, not the C library's wrapper, which has no room for the resource usage.
    if (::syscall(SYS_waitid, P_PID, m_pid, &info, options, &usage) != 0 || info.si_pid != m_pid) return;
    m_waitStatus = waitStatusOf(info);
    m_leaderHeld = hold;
    if (m_command.inputFeed) m_command.inputFeed->stop();
    using namespace std::chrono;
    m_cpuTime = duration_cast<nanoseconds>(seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                           microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    if (m_exitWatch) {
        m_exitWatch->deleteLater();
        m_exitWatch = nullptr;
    }
    if (m_heldForPace) {
        m_heldForPace->setEnabled(true);
        m_heldForPace = nullptr;
    }
    finishIfDone();
    if (isWaiting() && m_openPipes > 0 && !m_graceStarted) {
        m_graceStarted = true;
        // A grandchild may hold the pipes open; its output is not worth waiting for.
        schedule(m_drainGrace, [this] {
            if (m_openPipes == 0) return;
            drainPipes();
            cancelReaders();
        });
    }
    releaseIfDone();
}

QTimer* ProcessExecution::schedule(std::chrono::nanoseconds after, std::function<void()> work, bool kept) {
    auto* timer = new QTimer(m_anchor);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, kept, work = std::move(work)] {
        if (kept) std::erase(m_timers, timer);
        timer->deleteLater();
        work();
    });
    if (kept) m_timers.push_back(timer);
    timer->start(clampedMilliseconds(after));
    return timer;
}

void ProcessExecution::killGroup(const QString& reason) {
    if (m_pid < 1 || isReaped() || m_stopReason) return;
    m_stopReason = reason;
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    ++m_killsPending;
    // Not kept with the other timers: it runs even after the caller was answered.
    schedule(
        killGrace,
        [this] {
            --m_killsPending;
            // The leader is not reaped yet (alive, or held by `reap`), so the group is still the one it
            // made; a session leader cannot leave its group, so the leader goes with it.
            ::kill(-m_pid, SIGKILL);
            if (m_leaderHeld) {
                ::waitpid(m_pid, nullptr, WNOHANG);
                m_leaderHeld = false;
            }
            releaseIfDone();
        },
        false);
}

void ProcessExecution::deadlinePassed() {
    if (!isWaiting()) return;
    if (!isReaped()) {
        killGroup(QStringLiteral("timed out"));
        schedule(lastWordAfterDeadline, [this] {
            if (!isWaiting()) return;
            cancelReaders();
            finish(SystemError(QStringLiteral("run"), m_command.executable, 0,
                               m_stopReason.value_or(QStringLiteral("timed out"))));
            releaseIfDone();
        });
        return;
    }
    if (m_openPipes > 0) {
        drainPipes();
        cancelReaders();
    }
}

void ProcessExecution::drainPipes() {
    for (Reader& reader : m_readers) {
        if (!reader.live) continue;
        qint64 drained = 0;
        while (drained < drainLimit) {
            const ssize_t count = take(reader);
            if (count <= 0) break;
            drained += count;
        }
    }
}

void ProcessExecution::cancelReaders() {
    if (m_heldForPace) {
        m_heldForPace->setEnabled(true);
        m_heldForPace = nullptr;
    }
    for (Reader& reader : m_readers)
        cancelReader(reader);
}

void ProcessExecution::finishIfDone() {
    if (!isReaped() || m_openPipes > 0 || !isWaiting()) return;
    if (m_stopReason) {
        finish(SystemError(QStringLiteral("run"), m_command.executable, 0, *m_stopReason));
        return;
    }
    CommandResult result;
    const int status = *m_waitStatus;
    result.exitCode = (status & 0x7F) != 0 ? 128 + (status & 0x7F) : (status >> 8) & 0xFF;
    result.standardOutput = m_output.data;
    result.standardError = m_errors.data;
    result.isTruncated = m_output.overflowed || m_errors.overflowed;
    result.cpuTime = m_cpuTime;
    if (m_firstOutputAt && m_lastOutputAt) result.outputSpan = *m_lastOutputAt - *m_firstOutputAt;
    finish(std::move(result));
}

void ProcessExecution::finish(CommandResult result) {
    if (!isWaiting()) return;
    const auto promise = std::move(m_promise);
    m_promise.reset();
    cancelTimers();
    promise->addResult(std::move(result));
    promise->finish();
}

void ProcessExecution::finish(const SystemError& error) {
    if (!isWaiting()) return;
    const auto promise = std::move(m_promise);
    m_promise.reset();
    cancelTimers();
    promise->setException(std::make_exception_ptr(error));
    promise->finish();
}

void ProcessExecution::cancelTimers() {
    if (m_command.inputFeed) m_command.inputFeed->stop();
    for (QTimer* timer : m_timers) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
    m_input.reset();
}

void ProcessExecution::releaseIfDone() {
    const bool reapedOrNeverStarted = isReaped() || m_pid < 1;
    if (!isWaiting() && reapedOrNeverStarted && m_openPipes == 0 && m_killsPending == 0) m_self.reset();
}

int SystemCommandRunner::LiveCount::count() const {
    std::lock_guard guard(m_lock);
    return m_count;
}

void SystemCommandRunner::LiveCount::add(int delta) {
    std::lock_guard guard(m_lock);
    m_count += delta;
}

SystemCommandRunner::SystemCommandRunner(std::chrono::nanoseconds drainGrace)
    : m_drainGrace(drainGrace) {}

SystemCommandRunner::SystemCommandRunner(std::chrono::nanoseconds drainGrace,
                                         std::shared_ptr<LiveCount> liveExecutions,
                                         std::optional<std::chrono::nanoseconds> readerHold)
    : m_drainGrace(drainGrace)
    , m_live(std::move(liveExecutions))
    , m_readerHold(readerHold) {}

QCoro::Task<CommandResult> SystemCommandRunner::run(Command command) {
    return run(std::move(command), CancellationToken());
}

QCoro::Task<CommandResult> SystemCommandRunner::run(Command command, CancellationToken token) {
    auto execution = ProcessExecution::make(std::move(command), m_drainGrace, m_live, m_readerHold);
    QFuture<CommandResult> answer = execution->future();
    const std::weak_ptr<ProcessExecution> weak = execution;
    commandQueue().post([execution] { execution->start(); });
    execution.reset();
    const CancellationRegistration registration = token.onCancel([weak] {
        if (const auto execution = weak.lock()) execution->stop(QStringLiteral("cancelled"));
    });
    co_return co_await answer;
}

} // namespace corvane
