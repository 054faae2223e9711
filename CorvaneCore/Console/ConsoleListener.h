#pragma once

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Wire/ConsoleReply.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <sys/types.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace corvane {

class Resumption;

// The application's end of the console socket. Each connection carries one request from the helper
// program; the listener checks that the peer is this user and that the request comes from the one
// authorized console execution and token, hands it to its one consumer, waits a bounded time for the
// answer and writes one reply back (the too-slow text when none came). It never reads the request's
// text. Lives on the main thread; the blocking waits, reads and writes of at most eight connections
// at a time run on threads of its own. A connection takes one of those eight places only once it has
// sent something: until then it waits on the main thread, unread and uncounted, for at most `quietWait`,
// and then has `requestWait` for the rest of its request, so that clients that connect and say nothing,
// or begin and stall, cannot lock the console out.
class ConsoleListener : public QObject {
    Q_OBJECT

public:
    // Where one request's answer goes: filled once, from any thread, by the consumer or by the budget
    // running out; the listener waits on it.
    class AnswerSlot : public std::enable_shared_from_this<AnswerSlot> {
    public:
        class Wait;

        // The first fill wins; later ones are ignored.
        void fill(std::optional<ConsoleReply> answer);
        // The answer, or none when the budget ran out or nobody took the request. The slot is held in a
        // shared pointer.
        Wait wait(std::chrono::milliseconds budget);
        bool isDone() const;

    private:
        mutable std::mutex m_lock;
        bool m_done = false;
        std::optional<ConsoleReply> m_answer;
        std::shared_ptr<Resumption> m_waiter;
    };

    struct Request {
        ExecutionID execution;
        // The person's prompt, a tool call's JSON arguments, or an event's text.
        QString prompt;
        std::optional<QString> tool;
        std::optional<QString> event;
        std::shared_ptr<AnswerSlot> slot;

        // Answers once; a later call, or one after the budget ran out, is ignored. Any thread.
        void respond(const QString& answer) const;
        void respond(ConsoleReply reply) const;
        // "console request from <execution>, [tool <name>, ]<n> bytes".
        QString description() const;
    };

    // Why start() failed: the call ("socket", "bind" or "listen") and the system error number.
    class StartFailure : public std::exception {
    public:
        StartFailure(QString call, int code);
        const QString& call() const { return m_call; }
        int code() const { return m_code; }
        // The call, ": " and the system's text for the code.
        const QString& description() const { return m_description; }
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_call;
        int m_code;
        QString m_description;
        std::string m_what;
    };

    // Decides from the peer's user id whether it may talk to the application. Any thread.
    using PeerCheck = std::function<bool(uid_t)>;
    // The default: the real user id of this process.
    static bool isSameUser(uid_t peer);

    static constexpr int connectionLimit = 8;
    // How long a connection may stay silent before it is closed, and how many may wait so at once (the
    // oldest goes when another comes).
    static constexpr std::chrono::milliseconds quietWait{2000};
    static constexpr int quietLimit = 64;
    // How long a connection that has spoken may take to send its whole request. The helper sends it in one
    // write, so a sender this slow is stuck, and gives its place up rather than hold it until its deadline.
    static constexpr std::chrono::milliseconds requestWait{2000};
    static constexpr std::size_t headerLimit = 1024;
    // How long accepting pauses when the process or the system has no descriptor left for a connection.
    static constexpr std::chrono::milliseconds acceptRetryPause{100};
    // Linux's socket address holds 108 bytes, its terminating NUL included.
    static constexpr qsizetype socketPathLimit = 107;

    ConsoleListener(QString socketPath, std::chrono::milliseconds budget,
                    std::chrono::milliseconds connectionDeadline,
                    PeerCheck peerIsAllowed = &ConsoleListener::isSameUser, QObject* parent = nullptr);
    ~ConsoleListener() override;

    // The consumer's end of the request stream; a second call gives a stream that has ended. Dropping
    // it answers every later request with the too-slow text at once.
    Channel<Request> takeRequests();

    // Only requests of this execution with this token are served from now on.
    void authorize(const ExecutionID& execution, const QString& token);
    // Every request is refused until the next authorize.
    void revoke();

    // Replaces any file at the path, binds, listens and accepts. Throws StartFailure; nothing when
    // already listening.
    void start();
    // Stops accepting and removes the socket file; connections being served run to their end.
    void stop();

    bool isListening() const { return m_acceptor != nullptr; }
    int inFlight() const { return m_inFlight; }
    // Connections that have sent nothing yet.
    int waitingToSpeak() const { return int(m_quiet.size()); }
    const QString& socketPath() const { return m_socketPath; }

private:
    struct Authorized {
        ExecutionID execution;
        std::string token;
    };

    struct Quiet {
        int connection;
        QSocketNotifier* notifier;
        QTimer* limit;
    };

    void acceptPending();
    // Watches a connection that has sent nothing yet; admits it when it has.
    void waitForWords(int connection);
    void spoke(int connection);
    // False when it was not waiting.
    bool dropQuiet(int connection);
    void admit(int connection);
    void pauseAccepting(int error);
    QCoro::Task<void> serve(int connection);
    QCoro::Task<void> serveChecked(int connection);
    bool isAuthorized(const std::string& execution, const std::string& token) const;

    const QString m_socketPath;
    const std::chrono::milliseconds m_budget;
    const std::chrono::milliseconds m_connectionDeadline;
    const PeerCheck m_peerIsAllowed;
    std::optional<Authorized> m_authorized;
    int m_listening = -1;
    QSocketNotifier* m_acceptor = nullptr;
    int m_inFlight = 0;
    // Set from the first failed accept of a run of them to the next accept, so that a run is logged once.
    bool m_acceptFailing = false;
    // Connections being served, shut down when the listener goes so that their waits end at once.
    QSet<int> m_connections;
    // Accepted connections that have sent nothing yet, oldest first; closed when the listener goes.
    std::vector<Quiet> m_quiet;
    // The answers those connections wait for, given none when the listener goes so that they end at once.
    std::vector<std::weak_ptr<AnswerSlot>> m_slots;
    std::optional<Channel<Request>> m_requests;
    ChannelSender<Request> m_sender;
    QThreadPool m_io;
    LifetimeGuard m_lifetime;
};

class ConsoleListener::AnswerSlot::Wait {
public:
    Wait(std::shared_ptr<AnswerSlot> slot, std::chrono::milliseconds budget);
    Wait(Wait&&) noexcept;
    Wait& operator=(Wait&&) = delete;
    ~Wait();

    bool await_ready() const;
    bool await_suspend(std::coroutine_handle<> handle);
    std::optional<ConsoleReply> await_resume();

private:
    std::shared_ptr<AnswerSlot> m_slot;
    std::chrono::milliseconds m_budget;
    std::shared_ptr<Resumption> m_resumption;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace corvane
