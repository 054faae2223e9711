/*
 * Passes a fetch's bytes from the thread that reads them to the one that decodes them. `take`
 * queues pieces and wakes a suspended `Arrival`; `next` moves up to a slice out under the lock,
 * then inflates and frames it without the lock. The stream and the collector have no lock of their
 * own, so calls of `next` must not overlap.
 */
#include "CorvaneCore/Mirror/RemoteFetchFeed.h"

#include "CorvaneCore/Concurrency/Resumption.h"

namespace corvane {

RemoteFetchFeed::RemoteFetchFeed(const QString& startMark)
    : m_stream(startMark) {}

RemoteFetchFeed::RemoteFetchFeed(RemoteFetchStream stream)
    : m_stream(std::move(stream)) {}

RemoteFetchFeed::~RemoteFetchFeed() = default;

std::shared_ptr<RemoteFetchFeed> RemoteFetchFeed::ofOutput(const QByteArray& outputAfterMark) {
    std::shared_ptr<RemoteFetchFeed> feed(new RemoteFetchFeed(RemoteFetchStream::afterStartMark({})));
    // The order matters: once closed, `take` drops what it is given.
    feed->take(outputAfterMark);
    feed->close();
    return feed;
}

void RemoteFetchFeed::take(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    std::shared_ptr<Resumption> waiter;
    {
        std::lock_guard guard(m_lock);
        if (m_abandoned || m_closed || m_done) return;
        // A deep copy, because the view's bytes belong to the caller.
        m_pending.push_back(bytes.toByteArray());
        waiter = std::exchange(m_waiter, nullptr);
    }
    if (waiter) waiter->post();
}

void RemoteFetchFeed::close() {
    std::shared_ptr<Resumption> waiter;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        waiter = std::exchange(m_waiter, nullptr);
    }
    if (waiter) waiter->post();
}

void RemoteFetchFeed::abandon() {
    std::lock_guard guard(m_lock);
    m_abandoned = true;
    m_pending.clear();
}

qsizetype RemoteFetchFeed::waiting() const {
    std::lock_guard guard(m_lock);
    qsizetype bytes = 0;
    for (const QByteArray& piece : m_pending) bytes += piece.size();
    return bytes;
}

// The caller must hold `m_lock`. Being closed counts as an arrival, so that the consumer makes the
// last `next` call that finishes the stream.
bool RemoteFetchFeed::hasArrivals() const {
    return !m_pending.empty() || m_closed || m_abandoned;
}

QList<RemoteFetchChunk> RemoteFetchFeed::next() {
    QList<RemoteFetchChunk> chunks;
    if (m_done) return chunks;
    QByteArray piece;
    bool ended = false;
    {
        std::lock_guard guard(m_lock);
        // With pieces of 700000 and 500000 bytes, one pass takes the first and 348576 bytes of the
        // second; the other 151424 stay in front.
        while (!m_pending.empty() && piece.size() < slice) {
            QByteArray& front = m_pending.front();
            const qsizetype room = slice - piece.size();
            if (front.size() <= room) {
                piece += front;
                m_pending.pop_front();
            } else {
                piece += QByteArrayView(front).first(room);
                front.remove(0, room);
            }
        }
        ended = m_closed && m_pending.empty();
    }
    try {
        if (!piece.isEmpty()) chunks = m_collector.add(m_stream.feed(piece));
        if (ended) {
            m_stream.finish();
            m_done = true;
        }
    } catch (const RemoteFetchStream::Failure& failure) {
        // Set before `m_done`, so whoever sees the feed done can read the reason. If `feed` threw,
        // this pass returns no chunks; if `finish` threw, those already closed are still returned.
        m_failure = failure.description();
        m_done = true;
        std::lock_guard guard(m_lock);
        m_pending.clear();
    }
    return chunks;
}

RemoteFetchFeed::Arrival::~Arrival() {
    if (m_resumption) m_resumption->withdraw();
}

bool RemoteFetchFeed::Arrival::await_ready() const {
    std::lock_guard guard(m_feed->m_lock);
    return m_feed->hasArrivals();
}

bool RemoteFetchFeed::Arrival::await_suspend(std::coroutine_handle<> handle) {
    // Bytes may have come since `await_ready`: then go on without suspending.
    std::lock_guard guard(m_feed->m_lock);
    if (m_feed->hasArrivals()) return false;
    m_resumption = Resumption::of(handle);
    // Registered under the same lock as the check, so no piece slips in between. There is room for
    // one waiter: a second would replace the first.
    m_feed->m_waiter = m_resumption;
    return true;
}

} // namespace corvane
