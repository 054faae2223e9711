#pragma once

#include "CorvaneCore/Platform/CellPixels.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace corvane {

class ProcessExitWatch;
class SerialQueue;

// One program running as our child on a new pseudo-terminal. Everything about it (reading, writing,
// resizing, signalling, reaping) happens on the terminal's own I/O thread; the public operations only
// schedule their work there and return at once, so they take effect in the order they were called.
// Input is the exception that keeps the order: while nothing asked before waits on that thread,
// `write` writes on the caller's thread, so that a typed key does not wait for the thread to wake.
// Output may be read on the consumer's thread too, while it comes in small pieces (`readNear`).
// Output goes chunk by chunk to a consumer that can ask for reading to pause.
//
// Held by std::shared_ptr. Once started, the terminal keeps itself alive until it is closed and its
// child's exit has been reported; owners call `close()` or `drop()` when they are done with it.
class PseudoTerminal : public std::enable_shared_from_this<PseudoTerminal> {
public:
    // How the child ended.
    class Ending {
    public:
        enum class Kind { exited, signalled };
        static Ending exited(int code) { return Ending(Kind::exited, code); }
        static Ending signalled(int signal) { return Ending(Kind::signalled, signal); }
        // Decodes a wait status.
        static Ending fromWaitStatus(int status);

        Kind kind() const { return m_kind; }
        // The exit code of an `exited` ending, else 0.
        int code() const { return m_kind == Kind::exited ? m_value : 0; }
        // The signal of a `signalled` ending, else 0.
        int signal() const { return m_kind == Kind::signalled ? m_value : 0; }

        bool operator==(const Ending&) const = default;

    private:
        Ending(Kind kind, int value)
            : m_kind(kind)
            , m_value(value) {}
        Kind m_kind;
        int m_value;
    };

    // The child could not be created; the message is the description ("pipe failed: …",
    // "forkpty failed: …").
    class Failure : public std::exception {
    public:
        explicit Failure(QString message)
            : m_message(std::move(message))
            , m_what(m_message.toUtf8()) {}
        const QString& message() const { return m_message; }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QString m_message;
        QByteArray m_what;
    };

    // Receives one chunk (at most 65,536 bytes) and answers whether reading must pause.
    using OnOutput = std::function<bool(QByteArray chunk)>;

    // Starts `executable` (a path; no search path is used) with the complete argument vector
    // `arguments` (the program name first) and the complete environment `environment` ("NAME=value";
    // nothing is inherited) in `directory`. With `outputThroughPipes`, standard output and standard
    // error go through two pipes instead of the terminal; `startsRaw` puts the terminal into raw mode
    // before the program starts. The child runs when this returns; nothing is read until `start`.
    // A directory that cannot be entered ends the child with code 125, a program that cannot be
    // started with 127. Throws `Failure`.
    static std::shared_ptr<PseudoTerminal> create(const QString& executable, const QStringList& arguments,
                                                  const QStringList& environment, const QString& directory,
                                                  int columns, int rows, CellPixels cell,
                                                  bool outputThroughPipes = false, bool startsRaw = false);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    pid_t pid() const { return m_pid; }
    // The master side: non-blocking, close-on-exec.
    int fd() const { return m_fd; }
    // The read ends of the output and error pipes when output goes through pipes; else empty.
    const QList<int>& pipes() const { return m_pipes; }

    // Starts reading. `onOutput` gets each chunk, `onEnd` is called once when output has ended and
    // `onEnding` once with the child's ending. All three run on the terminal's thread and must not
    // block it.
    void start(OnOutput onOutput, std::function<void()> onEnd, std::function<void(Ending)> onEnding);

    // Lets the calling thread, the consumer's (it runs an event loop), read the output while it comes
    // in small pieces, so that a program's answer to a typed key wakes one thread, not two:
    // `onNearOutput` gets those chunks there, in order with the others. A burst, a pause and the end
    // go back to the terminal's thread. Only for a terminal without pipes; `context`, on the calling
    // thread, bounds how long its reading can be lent.
    void readNear(QObject* context, OnOutput onNearOutput);

    // Input for the child; dropped once the terminal is closed.
    void write(QByteArray bytes);
    void resize(int columns, int rows, CellPixels cell);
    // Sends `signal` to the child's pid (not its group) until its exit has been reported.
    void signal(int signal);
    void resumeReading();
    // Hangs up the child (unless it has ended), stops watching it and releases the descriptors.
    void close();
    // For a consumer that stalled: kills the child and releases the descriptors; the ending is still
    // reported.
    void drop();

    // Ends once every piece of work scheduled before the call has run.
    QCoro::Task<void> settle();

private:
    struct Reader {
        int fd = -1;
        QSocketNotifier* source = nullptr;
        bool endsOutput = false;
        bool isLive = true;
        bool isSuspended = false;
        // Read on the consumer's thread for now.
        bool isLent = false;
    };
    struct Near;

    PseudoTerminal() = default;
    void post(std::function<void(PseudoTerminal&)> work);
    // Writes on the caller's thread when it may; false leaves what is left of `bytes` to the queue.
    bool writeNow(QByteArray& bytes);

    // On the terminal's thread.
    void startOnQueue(OnOutput onOutput, std::function<void()> onEnd, std::function<void(Ending)> onEnding);
    void watchExit(bool forcePolling);
    void readFrom(size_t index);
    void lendReading();
    void takeBackReading(bool pause);
    void retireNear();
    // On the consumer's thread.
    static void readOnNear(const std::shared_ptr<Near>& near, const std::weak_ptr<PseudoTerminal>& terminal);
    void reap();
    void startReapPolling(bool ignoreClosed);
    void stopExitWatching();
    void pauseReading();
    void resumeReadingOnQueue();
    void writeOnQueue(QByteArray bytes);
    void flushInput();
    void closeOnQueue();
    void dropOnQueue();
    void releaseDescriptors();
    void closeDescriptors();
    void releaseIfDone();

    pid_t m_pid = 0;
    int m_fd = -1;
    QList<int> m_pipes;
    std::unique_ptr<SerialQueue> m_queue;

    std::vector<Reader> m_readers;
    QSocketNotifier* m_writeSource = nullptr;
    bool m_writeSourceRunning = false;
    ProcessExitWatch* m_exitWatch = nullptr;
    QTimer* m_reapTimer = nullptr;
    std::chrono::steady_clock::time_point m_reapDeadline;
    bool m_started = false;
    bool m_readingPaused = false;
    QByteArray m_pendingInput;
    qsizetype m_pendingWritten = 0;
    // Guards the caller's own write: allowed while started and open, with no input pending and nothing
    // posted to the terminal's thread still to run.
    std::mutex m_directLock;
    bool m_writesDirect = false;
    int m_queuedWork = 0;
    bool m_closed = false;
    bool m_descriptorsReleased = false;
    bool m_exitReported = false;
    OnOutput m_onOutput;
    std::function<void()> m_onEnd;
    std::function<void(Ending)> m_onEnding;
    int m_outputsOpen = 0;
    bool m_outputEnded = false;
    QByteArray m_buffer;
    // The consumer's thread, once it asked to read.
    std::shared_ptr<Near> m_near;
    std::shared_ptr<PseudoTerminal> m_self;
};

} // namespace corvane
