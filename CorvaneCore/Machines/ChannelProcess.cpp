#include "CorvaneCore/Machines/ChannelProcess.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Concurrency/ProcessExitWatch.h"
#include "CorvaneCore/Concurrency/Resumption.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Machines/RemoteScriptEnd.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Platform/InputWriter.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/SystemError.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype preambleLimit = 1024 * 1024;
constexpr qsizetype errorTail = 16 * 1024;
constexpr int outputPipeSize = 1024 * 1024;

std::vector<QByteArray> encoded(const QStringList& texts) {
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts) bytes.push_back(text.toLocal8Bit());
    return bytes;
}

std::vector<char*> pointers(std::vector<QByteArray>& bytes) {
    std::vector<char*> list;
    for (QByteArray& each : bytes) list.push_back(each.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

// Everything but the constructor's first fields lives on `queue` and is touched only there.
struct ChannelProcess::State {
    std::unique_ptr<SerialQueue> queue;
    pid_t pid = -1;
    QByteArray startMark;
    // Where the script's output ends: what the login shell prints after it is not delivered.
    std::optional<RemoteScriptEnd> end;
    std::shared_ptr<OutputBuffer> buffer;
    std::shared_ptr<std::optional<RemoteError>> endError;
    OnUnreachable onUnreachable;
    OnEnd onEnd;
    std::unique_ptr<InputWriter> input;
    // The input's second descriptor, which keeps it open once the script is written, until the channel ends or is
    // closed: its end there ends the script there.
    FileDescriptor heldInput;
    std::array<QSocketNotifier*, 2> readers{};
    std::array<int, 2> fds{-1, -1};
    int openPipes = 0;
    ProcessExitWatch* exitWatch = nullptr;
    QTimer* poll = nullptr;
    std::optional<int> waitStatus;
    bool hasStarted = false;
    QByteArray preamble;
    QByteArray errors;
    bool closing = false;
    QByteArray readBuffer = QByteArray(65536, '\0');
    // Kept alive by itself until the end has been reported.
    std::shared_ptr<ChannelProcess> self;

    mutable std::mutex endLock;
    bool finished = false;
    std::vector<std::shared_ptr<Resumption>> waiters;

    void begin(int inputFd, int outputFd, int errorFd, QByteArray data) {
        QObject* context = queue->context();
        input = std::make_unique<InputWriter>(inputFd, std::move(data), context, nullptr);
        watch(0, outputFd);
        watch(1, errorFd);
        exitWatch = new ProcessExitWatch(pid, [this] { reap(); }, context);
        poll = new QTimer(context);
        poll->setInterval(500ms);
        QObject::connect(poll, &QTimer::timeout, poll, [this] { reap(); });
        poll->start();
        reap();
    }

    void watch(int index, int fd) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        fds[static_cast<size_t>(index)] = fd;
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, queue->context());
        readers[static_cast<size_t>(index)] = notifier;
        ++openPipes;
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, index] { readSome(index); });
    }

    void readSome(int index) {
        const int fd = fds[static_cast<size_t>(index)];
        if (fd < 0) return;
        const ssize_t count = ::read(fd, readBuffer.data(), static_cast<size_t>(readBuffer.size()));
        if (count > 0) {
            const QByteArray chunk(readBuffer.constData(), count);
            if (index == 0)
                deliver(chunk);
            else
                keepError(chunk);
            return;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        cancelReader(index);
    }

    void cancelReader(int index) {
        const auto at = static_cast<size_t>(index);
        if (fds[at] < 0) return;
        readers[at]->setEnabled(false);
        readers[at]->deleteLater();
        readers[at] = nullptr;
        ::close(fds[at]);
        fds[at] = -1;
        if (--openPipes == 0) reap();
        finishIfDone();
    }

    void deliver(const QByteArray& chunk) {
        if (isFinished()) return;
        if (hasStarted) {
            if (const QByteArray answer = end->take(chunk); !answer.isEmpty()) buffer->append(answer);
            return;
        }
        preamble += chunk;
        const qsizetype found = preamble.indexOf(startMark);
        if (found >= 0) {
            hasStarted = true;
            const QByteArray after = end->take(QByteArrayView(preamble).sliced(found + startMark.size()));
            preamble.clear();
            if (!after.isEmpty()) buffer->append(after);
        } else if (preamble.size() > preambleLimit) {
            preamble = preamble.right(startMark.size());
        }
    }

    void keepError(const QByteArray& chunk) {
        errors += chunk;
        if (errors.size() > errorTail) errors = errors.right(errorTail);
    }

    void reap() {
        if (waitStatus) return;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return;
        waitStatus = status;
        if (exitWatch) exitWatch->deleteLater();
        exitWatch = nullptr;
        if (poll) poll->deleteLater();
        poll = nullptr;
        if (input) input->stop();
        input.reset();
        releaseInput();
        if (openPipes > 0) {
            // Another process may have inherited a pipe and keep it open.
            queue->postAfter(500ms, [weak = std::weak_ptr(self)] {
                if (const auto process = weak.lock()) {
                    process->m_state->cancelReader(0);
                    process->m_state->cancelReader(1);
                }
            });
        }
        finishIfDone();
    }

    void releaseInput() { heldInput.reset(); }

    bool isFinished() const {
        std::lock_guard lock(endLock);
        return finished;
    }

    void finishIfDone() {
        if (!waitStatus || openPipes > 0 || isFinished()) return;
        {
            std::lock_guard lock(endLock);
            finished = true;
        }
        const std::optional<QString> line = SSHCommandRunner::lastLine(QString::fromUtf8(errors));
        const int status = *waitStatus;
        const int exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        const bool refused =
            !hasStarted && exitCode == 255 && SSHTransport::isRefusedSession(QString::fromUtf8(errors));
        if (onEnd) onEnd(refused);

        std::optional<QString> unreachable;
        if (closing) {
        } else if (refused) {
            *endError = RemoteError::refused(
                QStringLiteral("the computer refused another channel: every one it allows is in use"));
        } else if (!hasStarted && exitCode != 255) {
            QString why = QStringLiteral("the start mark never came (exit %1)").arg(exitCode);
            if (line) why += QStringLiteral(": ") + *line;
            *endError = RemoteError::unreadable(why);
        } else {
            unreachable = line.value_or(QStringLiteral("the channel ended"));
            *endError = RemoteError::unreachable(*unreachable);
        }
        if (const QByteArray held = end->rest(); !held.isEmpty()) buffer->append(held);
        buffer->finish();
        if (unreachable && onUnreachable) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [callback = onUnreachable, text = *unreachable] {
                auto reporting = callback(text);
            });
        }
        std::vector<std::shared_ptr<Resumption>> woken;
        {
            std::lock_guard lock(endLock);
            woken.swap(waiters);
        }
        for (const auto& waiter : woken) waiter->post();
        // The last hold may be this one; the queue then goes with the process, from its own thread.
        queue->post([keep = std::move(self)] {});
    }
};

ChannelProcess::ChannelProcess()
    : m_state(std::make_unique<State>()) {}

ChannelProcess::~ChannelProcess() {
    // Descriptors still open belong to readers whose queue goes now.
    for (int& fd : m_state->fds)
        if (fd >= 0) ::close(fd);
    m_state->releaseInput();
    auto queue = std::move(m_state->queue);
    m_state->input.reset();
}

std::shared_ptr<ChannelProcess> ChannelProcess::start(const QStringList& arguments, const QStringList& environment,
                                                      QByteArray input, const QString& startMark,
                                                      std::shared_ptr<OutputBuffer> buffer,
                                                      std::shared_ptr<std::optional<RemoteError>> endError,
                                                      OnUnreachable onUnreachable, OnEnd onEnd) {
    std::shared_ptr<ChannelProcess> process(new ChannelProcess);
    State& state = *process->m_state;
    state.startMark = startMark.toUtf8() + '\n';
    state.end.emplace(startMark);
    state.buffer = std::move(buffer);
    state.endError = std::move(endError);
    state.onUnreachable = std::move(onUnreachable);
    state.onEnd = std::move(onEnd);

    PipeEnds in, out, err;
    if (!in.open(O_CLOEXEC) || !out.open(O_CLOEXEC) || !err.open(O_CLOEXEC))
        throw SystemError(QStringLiteral("pipe"), std::nullopt, errno);
    FileDescriptor heldInput(::fcntl(in.write.get(), F_DUPFD_CLOEXEC, 3));
    if (!heldInput.isOpen()) throw SystemError(QStringLiteral("pipe"), std::nullopt, errno);
    // Room for a burst while the queue's thread waits to be scheduled, so that ssh seldom stalls on a
    // full pipe; where the system allows less, the usual size serves.
    ::fcntl(out.read.get(), F_SETPIPE_SZ, outputPipeSize);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    auto argumentBytes = encoded(arguments);
    auto environmentBytes = encoded(environment);
    auto argv = pointers(argumentBytes);
    auto envp = pointers(environmentBytes);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The script's ends are its own now, or no one's.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (spawned != 0) {
        throw SystemError(QStringLiteral("spawn"), std::nullopt, spawned,
                          QString::fromLocal8Bit(std::strerror(spawned)));
    }

    process->m_pid = pid;
    state.pid = pid;
    state.queue = std::make_unique<SerialQueue>(QStringLiteral("ssh channel"));
    state.self = process;
    state.heldInput = std::move(heldInput);
    state.queue->post(
        [&state, inputFd = in.write.release(), outputFd = out.read.release(), errorFd = err.read.release(),
         data = std::move(input)]() mutable { state.begin(inputFd, outputFd, errorFd, std::move(data)); });
    return process;
}

void ChannelProcess::close() {
    m_state->queue->post([weak = weak_from_this()] {
        const auto process = weak.lock();
        if (!process) return;
        State& state = *process->m_state;
        if (std::exchange(state.closing, true) || state.waitStatus) return;
        // The input's end reaches the script there even when ssh lingers here.
        state.releaseInput();
        ::kill(-state.pid, SIGTERM);
        ::kill(state.pid, SIGTERM);
        state.queue->postAfter(2s, [weak] {
            const auto later = weak.lock();
            if (!later || later->m_state->waitStatus) return;
            ::kill(-later->m_state->pid, SIGKILL);
            ::kill(later->m_state->pid, SIGKILL);
        });
    });
}

bool ChannelProcess::isFinished() const { return m_state->isFinished(); }

QCoro::Task<void> ChannelProcess::closeAndWait() {
    close();
    struct Ended {
        State* state;
        std::shared_ptr<Resumption> resumption;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(state->endLock);
            if (state->finished) return false;
            resumption = Resumption::of(handle);
            state->waiters.push_back(resumption);
            return true;
        }
        void await_resume() noexcept {}
        ~Ended() {
            if (resumption) resumption->withdraw();
        }
    };
    auto keep = shared_from_this();
    Ended ended{m_state.get(), nullptr};
    co_await ended;
}

} // namespace corvane
