#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QThread;

namespace corvane {

// A worker thread with its own event loop on which posted work runs one item at a time, in the order
// it was posted. Objects that watch descriptors or run timers for the queue (QSocketNotifier, QTimer)
// are created on the queue with `context()` as their parent. SIGPIPE is blocked on the thread, so a
// write to a closed pipe answers EPIPE.
//
// The queue may be destroyed from any thread, its own included; work still waiting is dropped.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Runs `work` on the queue after everything posted before it; it counts as unfinished work until then.
    void post(std::function<void()> work) const;
    // Runs `work` on the queue once `delay` has passed; only setting its timer counts as unfinished work.
    void postAfter(std::chrono::nanoseconds delay, std::function<void()> work) const;

    // The object that lives on the queue's thread.
    QObject* context() const { return m_context; }
    bool isCurrent() const;

    // Ends once every piece of work posted before the call has run.
    QCoro::Task<void> settle() const;

private:
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
};

} // namespace corvane
