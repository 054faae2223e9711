/*
 * Passes byte chunks from a producer to one awaiting coroutine, through a queue or directly. A
 * producer that finds a suspended consumer removes it from the buffer under the lock and hands it
 * the chunk; otherwise the chunk is queued and counted, and reaching the high mark asks for a
 * pause. The consumer takes merged chunks, and the take that reaches the low mark yields the
 * resume callback. Callbacks are copied under the lock and called after it is released, because
 * the mutex is not recursive and a callback may come back into the buffer.
 */
#include "CorvaneCore/Platform/OutputBuffer.h"

#include "CorvaneCore/Concurrency/Resumption.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QLoggingCategory>

namespace corvane {

namespace {

constexpr qsizetype mergeLimit = 65536;
constexpr size_t keptListCapacity = 64;
constexpr size_t compactAfterTaken = 1023;

} // namespace

// A suspended consumer. The producer writes `chunk` before it posts the resumption; the consumer reads
// it after being resumed, on its own thread.
struct OutputBuffer::Waiter {
    // Shared by the awaiter and the buffer, since a producer may still be delivering after the
    // buffer has let go of it.
    std::shared_ptr<Resumption> resumption;
    std::optional<QByteArray> chunk;
};

OutputBuffer::OutputBuffer(qint64 highWaterMark, qint64 lowWaterMark)
    : m_highWaterMark(highWaterMark)
    , m_lowWaterMark(lowWaterMark) {}

OutputBuffer::~OutputBuffer() = default;

void OutputBuffer::setResumeReading(std::function<void()> resumeReading) {
    std::lock_guard guard(m_lock);
    m_resumeReading = std::move(resumeReading);
}

void OutputBuffer::setPausing(std::function<void(int)> pausing) {
    std::lock_guard guard(m_lock);
    m_pausing = std::move(pausing);
}

bool OutputBuffer::append(QByteArray chunk) {
    std::unique_lock guard(m_lock);
    if (m_abandoned) return false;
    // A consumer is registered only while the queue is empty, and later chunks go to it first, so
    // handing one over directly keeps the order. Such a chunk never counts in m_bytes.
    if (m_waiter) {
        // Taking the waiter out under the lock ensures that just one of append, insert, finish and
        // abandon delivers to it.
        const auto waiter = std::exchange(m_waiter, nullptr);
        guard.unlock();
        deliver(waiter, std::move(chunk));
        return false;
    }
    return queue(std::move(chunk), guard);
}

bool OutputBuffer::appendHere(QByteArray chunk) {
    std::unique_lock guard(m_lock);
    if (m_abandoned) return false;
    if (m_waiter) {
        const auto waiter = std::exchange(m_waiter, nullptr);
        guard.unlock();
        // The chunk has to be in place before the resumption, because resumeNow() runs the
        // consumer, which reads it, before returning.
        waiter->chunk = std::move(chunk);
        if (waiter->resumption->isHere())
            waiter->resumption->resumeNow();
        else
            waiter->resumption->post();
        return false;
    }
    return queue(std::move(chunk), guard);
}

// Called with the lock held; it releases the lock only on the path that starts a pause, before
// logging and calling out.
bool OutputBuffer::queue(QByteArray chunk, std::unique_lock<std::mutex>& guard) {
    m_bytes += chunk.size();
    m_chunks.push_back(std::move(chunk));
    // Reaching the mark exactly already pauses. Chunks that arrive during a pause are still
    // queued, so the mark is not a hard limit, but they return false because the pause was already
    // announced.
    if (m_bytes < m_highWaterMark || m_readerPaused) return false;
    m_readerPaused = true;
    const int generation = ++m_pauseGeneration;
    const auto pausing = m_pausing;
    guard.unlock();
    qCInfo(Log::process, "output buffer full; pausing the read until the terminal catches up");
    if (pausing) pausing(generation);
    return true;
}

void OutputBuffer::insert(QByteArray chunk) {
    std::unique_lock guard(m_lock);
    if (m_abandoned) return;
    if (m_waiter) {
        const auto waiter = std::exchange(m_waiter, nullptr);
        guard.unlock();
        deliver(waiter, std::move(chunk));
        return;
    }
    // These bytes count toward the marks although no pause is started here, so the next append may
    // be the one that reaches the high mark.
    m_bytes += chunk.size();
    m_chunks.push_back(std::move(chunk));
}

void OutputBuffer::finish() {
    std::unique_lock guard(m_lock);
    m_finished = true;
    const auto waiter = std::exchange(m_waiter, nullptr);
    guard.unlock();
    // A waiter implies an empty queue, so it can be given the end at once. Without one, queued
    // chunks are still handed out before the end is seen.
    if (waiter) deliver(waiter, std::nullopt);
}

void OutputBuffer::abandon() {
    std::unique_lock guard(m_lock);
    if (m_abandoned) return;
    m_abandoned = true;
    m_chunks = {};
    m_head = 0;
    m_bytes = 0;
    // Clearing the flag here means the producer is resumed once; no later take could do it, as the
    // queue stays empty from now on.
    const bool wasPaused = std::exchange(m_readerPaused, false);
    const auto resume = m_resumeReading;
    const auto waiter = std::exchange(m_waiter, nullptr);
    guard.unlock();
    if (wasPaused && resume) resume();
    if (waiter) deliver(waiter, std::nullopt);
    qCInfo(Log::process, "terminal output abandoned: its consumer is gone");
}

// Needs the lock and at least one queued chunk. The callback is only passed out through resume,
// for the caller to run after unlocking.
QByteArray OutputBuffer::take(std::function<void()>& resume) {
    QByteArray chunk = std::move(m_chunks[m_head]);
    m_chunks[m_head] = QByteArray();
    ++m_head;
    // The first chunk goes out whole even when it is over the limit; followers join only while the
    // sum fits. After 40,000 and 20,000 bytes, a further 10,000 would make 70,000 and stays
    // queued.
    while (hasChunk() && chunk.size() + m_chunks[m_head].size() <= mergeLimit) {
        chunk.append(m_chunks[m_head]);
        m_chunks[m_head] = QByteArray();
        ++m_head;
    }
    if (m_head == m_chunks.size()) {
        // A drained list keeps its storage for reuse unless it had grown past 64 entries; then the
        // memory is given back.
        if (m_chunks.size() > keptListCapacity)
            m_chunks = {};
        else
            m_chunks.clear();
        m_head = 0;
    } else if (m_head > compactAfterTaken && m_head * 2 >= m_chunks.size()) {
        // Taken slots are dropped only when they make up at least half the list, so an erase never
        // moves more entries than it removes. With 3,000 entries this waits until 1,500 are taken.
        m_chunks.erase(m_chunks.begin(), m_chunks.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    m_bytes -= chunk.size();
    if (m_readerPaused && m_bytes <= m_lowWaterMark) {
        m_readerPaused = false;
        resume = m_resumeReading;
    }
    return chunk;
}

void OutputBuffer::deliver(const std::shared_ptr<Waiter>& waiter, std::optional<QByteArray> chunk) {
    waiter->chunk = std::move(chunk);
    // Resumed from the consumer's event loop, never on the producer's thread nor inside its call, and
    // only if the consumer is still there by then.
    waiter->resumption->post();
}

OutputBuffer::NextAwaiter OutputBuffer::next() {
    return NextAwaiter(this);
}

bool OutputBuffer::NextAwaiter::await_ready() {
    std::function<void()> resume;
    {
        std::lock_guard guard(m_buffer->m_lock);
        // Chunks are looked at before the end flags, so a finished buffer is drained first.
        if (m_buffer->hasChunk())
            m_ready = m_buffer->take(resume);
        else if (m_buffer->m_finished || m_buffer->m_abandoned)
            m_ended = true;
        else
            return false;
    }
    if (resume) resume();
    return true;
}

bool OutputBuffer::NextAwaiter::await_suspend(std::coroutine_handle<> handle) {
    // A chunk may have come between the look in await_ready and now: then go on without suspending.
    std::function<void()> resume;
    {
        std::lock_guard guard(m_buffer->m_lock);
        // The check and the registration share one lock, so a chunk or the end cannot slip in
        // between and leave the consumer asleep.
        if (!m_buffer->hasChunk() && !m_buffer->m_finished && !m_buffer->m_abandoned) {
            m_waiter = std::make_shared<Waiter>(Waiter{Resumption::of(handle), std::nullopt});
            m_buffer->m_waiter = m_waiter;
            return true;
        }
        if (m_buffer->hasChunk())
            m_ready = m_buffer->take(resume);
        else
            m_ended = true;
    }
    if (resume) resume();
    // Returning false continues the coroutine at once, and await_resume finds the result in
    // m_ready or m_ended.
    return false;
}

std::optional<QByteArray> OutputBuffer::NextAwaiter::await_resume() {
    if (m_ready) return std::move(m_ready);
    if (m_ended) return std::nullopt;
    if (m_waiter) {
        // Empty when finish() or abandon() woke the consumer, which reads as the end.
        auto chunk = std::move(m_waiter->chunk);
        // Dropped so that the destructor does not withdraw a resumption that has already run.
        m_waiter.reset();
        return chunk;
    }
    return std::nullopt;
}

// Moving the waiter leaves the source without one, so the source's destructor withdraws nothing.
OutputBuffer::NextAwaiter::NextAwaiter(NextAwaiter&& other) noexcept
    : m_buffer(other.m_buffer)
    , m_ready(std::move(other.m_ready))
    , m_ended(other.m_ended)
    , m_waiter(std::move(other.m_waiter)) {}

OutputBuffer::NextAwaiter::~NextAwaiter() {
    // A consumer destroyed while suspended must not be resumed, even when the producer has already
    // taken it and posted its chunk.
    if (!m_waiter) return;
    {
        std::lock_guard guard(m_buffer->m_lock);
        // The buffer's pointer is cleared only if it is still this waiter; a producer may already
        // have taken it.
        if (m_buffer->m_waiter == m_waiter) m_buffer->m_waiter.reset();
    }
    m_waiter->resumption->withdraw();
}

QCoro::AsyncGenerator<QByteArray> OutputBuffer::stream(std::shared_ptr<OutputBuffer> buffer) {
    // Abandons the buffer when the consumer drops the stream before its end.
    struct AbandonUnlessEnded {
        // A plain pointer is enough: the coroutine frame holds the shared buffer parameter, which
        // is destroyed after this local.
        OutputBuffer* buffer;
        bool ended = false;
        ~AbandonUnlessEnded() {
            if (!ended) buffer->abandon();
        }
    } guard{buffer.get()};
    while (std::optional<QByteArray> chunk = co_await buffer->next())
        co_yield std::move(*chunk);
    // Reached only once next() reports the end. A stream destroyed while suspended at the await or
    // the yield skips this line, and the guard abandons the buffer.
    guard.ended = true;
}

qint64 OutputBuffer::queuedBytes() const {
    std::lock_guard guard(m_lock);
    return m_bytes;
}

bool OutputBuffer::isReaderPaused() const {
    std::lock_guard guard(m_lock);
    return m_readerPaused;
}

// The number of the latest pause, 0 before the first. It is not reset on resuming, so it does not
// tell by itself whether reading is paused now.
int OutputBuffer::pauseGeneration() const {
    std::lock_guard guard(m_lock);
    return m_pauseGeneration;
}

} // namespace corvane
