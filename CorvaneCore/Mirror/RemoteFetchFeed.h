#pragma once

// A fetch's output framed while it still comes. The runner's reading thread hands the pieces in (a
// `CommandOutputSink`); a worker inflates and frames up to a slice of what has come at each `next`; the
// consumer awaits `arrival()` between slices and applies each slice's chunks before it asks for the next, so
// the decoding keeps pace with the link and only one slice's chunks and the bytes not yet read are held.
//
//     auto feed = std::make_shared<RemoteFetchFeed>(script.startMark);
//     start runner->runStreaming(script, ..., feed), calling feed->close() when it has answered;
//     while (!feed->isDone()) { co_await feed->arrival(); apply(co_await runOnWorker([feed] { return feed->next(); })); }

#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "CorvaneModel/Processes/Command.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class Resumption;

class RemoteFetchFeed final : public CommandOutputSink {
public:
    static constexpr qsizetype slice = 1048576;

    // For a run's standard output: what comes before the start-mark line is skipped.
    explicit RemoteFetchFeed(const QString& startMark);
    // A whole output that begins after its start mark, closed.
    static std::shared_ptr<RemoteFetchFeed> ofOutput(const QByteArray& outputAfterMark);
    ~RemoteFetchFeed() override;

    // Any thread.
    void take(QByteArrayView bytes) override;
    // Any thread: nothing more comes.
    void close();
    // Any thread: nobody reads on; what comes is dropped.
    void abandon();

    // The consumer's thread: resumes it once bytes wait or the output is closed.
    class Arrival {
    public:
        explicit Arrival(RemoteFetchFeed* feed)
            : m_feed(feed) {}
        Arrival(Arrival&& other) noexcept
            : m_feed(other.m_feed)
            , m_resumption(std::move(other.m_resumption)) {}
        Arrival(const Arrival&) = delete;
        Arrival& operator=(const Arrival&) = delete;
        ~Arrival();
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const {}

    private:
        RemoteFetchFeed* m_feed;
        std::shared_ptr<Resumption> m_resumption;
    };
    Arrival arrival() { return Arrival(this); }

    // One thread at a time: inflates and frames up to a slice of what came and answers the chunks that
    // closed in it; once the output is closed and every byte read, finishes the stream.
    QList<RemoteFetchChunk> next();
    // Any thread: how many bytes came and wait to be read.
    qsizetype waiting() const;
    // The stream was finished, or broke off: nothing more is read.
    bool isDone() const { return m_done; }
    // Why the stream broke off after the chunks handed out; read once `next` has returned.
    const std::optional<QString>& failure() const { return m_failure; }

private:
    RemoteFetchFeed(RemoteFetchStream stream);
    bool hasArrivals() const;

    mutable std::mutex m_lock;
    std::deque<QByteArray> m_pending;
    bool m_closed = false;
    bool m_abandoned = false;
    std::shared_ptr<Resumption> m_waiter;

    RemoteFetchStream m_stream;
    RemoteFetchCollector m_collector;
    std::optional<QString> m_failure;
    std::atomic<bool> m_done = false;
};

} // namespace corvane
