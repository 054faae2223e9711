#pragma once

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

// Where a terminal's output waits between the thread that reads it and the view that shows it: a
// bounded queue of chunks with high- and low-water marks. When the view falls behind, `append` tells
// the producer to pause reading; when the view has caught up, the take that brings the queue to the
// low-water mark resumes it. Chunks are handed out merged, up to 64 KiB at a time.
//
// The producer (`append`, `insert`, `finish`) runs on the terminal's thread, the consumer on its own
// (usually the main thread); `abandon` may come from either. A lock guards the bookkeeping only: no
// callback runs and no consumer is resumed while it is held.
class OutputBuffer {
public:
    OutputBuffer(qint64 highWaterMark, qint64 lowWaterMark);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Queues a chunk; true tells the producer to pause reading now (once per pause).
    bool append(QByteArray chunk);
    // `append` for a producer on the consumer's own thread, called from its event loop and never from
    // inside the consumer: a waiting consumer takes the chunk and runs before this returns, without
    // waiting for another turn of the loop.
    bool appendHere(QByteArray chunk);
    // Queues a chunk without ever pausing the producer (a reset sequence put in front of the output).
    void insert(QByteArray chunk);
    // The output has ended: the consumer gets what is queued, then the end.
    void finish();
    // The consumer is gone: everything queued and everything after is dropped, and a paused producer
    // is resumed so that it drains and ends normally.
    void abandon();

    // Set by the owner: resumes the producer's reading (called after the lock is released).
    void setResumeReading(std::function<void()> resumeReading);
    // Set by the owner: told about each pause with its generation.
    void setPausing(std::function<void(int)> pausing);

    class NextAwaiter;
    // The next chunk, waiting when there is none; nothing once finished and drained, or abandoned.
    // One consumer at a time.
    NextAwaiter next();

    // The chunks as a stream for one consumer; dropping the stream before its end abandons the buffer.
    static QCoro::AsyncGenerator<QByteArray> stream(std::shared_ptr<OutputBuffer> buffer);

    qint64 queuedBytes() const;
    bool isReaderPaused() const;
    int pauseGeneration() const;

    struct Waiter;

    class NextAwaiter {
    public:
        bool await_ready();
        bool await_suspend(std::coroutine_handle<> handle);
        std::optional<QByteArray> await_resume();
        NextAwaiter(NextAwaiter&& other) noexcept;
        NextAwaiter& operator=(NextAwaiter&&) = delete;
        ~NextAwaiter();

    private:
        friend class OutputBuffer;
        explicit NextAwaiter(OutputBuffer* buffer)
            : m_buffer(buffer) {}
        OutputBuffer* m_buffer;
        std::optional<QByteArray> m_ready;
        bool m_ended = false;
        std::shared_ptr<Waiter> m_waiter;
    };

private:
    // Under the lock: takes the chunk at `head`, merged with the following ones up to 64 KiB; sets
    // `resume` when the take brought a paused queue to the low-water mark.
    QByteArray take(std::function<void()>& resume);
    bool hasChunk() const { return m_head < m_chunks.size(); }
    bool queue(QByteArray chunk, std::unique_lock<std::mutex>& guard);
    // Hands `chunk` (or the end) to a suspended consumer, on the consumer's thread.
    static void deliver(const std::shared_ptr<Waiter>& waiter, std::optional<QByteArray> chunk);

    mutable std::mutex m_lock;
    const qint64 m_highWaterMark;
    const qint64 m_lowWaterMark;
    std::vector<QByteArray> m_chunks;
    size_t m_head = 0;
    qint64 m_bytes = 0;
    bool m_finished = false;
    std::shared_ptr<Waiter> m_waiter;
    bool m_readerPaused = false;
    int m_pauseGeneration = 0;
    bool m_abandoned = false;
    std::function<void()> m_resumeReading;
    std::function<void(int)> m_pausing;
};

} // namespace corvane
