#include "CorvaneCore/Concurrency/Resumption.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>
#include <utility>

namespace corvane {

// One per thread that suspends coroutines: the object through which resumptions reach that thread's
// event loop, closed when the thread finishes so that nothing is posted to a deleted object.
struct Resumption::Inbox {
    std::mutex lock;
    QObject* anchor = nullptr;
    // Reached only where the thread never reported its end (the main thread at exit).
    ~Inbox() { delete anchor; }
};

namespace {

std::shared_ptr<Resumption::Inbox> currentThreadInbox() {
    static thread_local const std::shared_ptr<Resumption::Inbox> inbox = [] {
        auto made = std::make_shared<Resumption::Inbox>();
        made->anchor = new QObject;
        // Runs on the finishing thread itself: later posts find the inbox closed.
        QObject::connect(
            QThread::currentThread(), &QThread::finished, made->anchor,
            [weak = std::weak_ptr(made)] {
                const auto closing = weak.lock();
                if (!closing) return;
                std::lock_guard guard(closing->lock);
                if (QObject* anchor = std::exchange(closing->anchor, nullptr)) anchor->deleteLater();
            },
            Qt::DirectConnection);
        return made;
    }();
    return inbox;
}

} // namespace

Resumption::Resumption(std::coroutine_handle<> handle, std::shared_ptr<Inbox> inbox)
    : m_handle(handle)
    , m_inbox(std::move(inbox)) {}

std::shared_ptr<Resumption> Resumption::of(std::coroutine_handle<> handle) {
    return std::shared_ptr<Resumption>(new Resumption(handle, currentThreadInbox()));
}

void Resumption::post() {
    std::lock_guard guard(m_inbox->lock);
    if (!m_inbox->anchor) return;
    QMetaObject::invokeMethod(
        m_inbox->anchor, [self = shared_from_this()] { self->resumeNow(); }, Qt::QueuedConnection);
}

void Resumption::resumeNow() {
    if (m_spent.exchange(true)) return;
    m_handle.resume();
}

bool Resumption::isHere() const {
    return m_inbox == currentThreadInbox();
}

void Resumption::withdraw() {
    m_spent = true;
}

} // namespace corvane
