/*
 * Queues each piece of work as a call to an object living on the queue's own thread, so that
 * thread's event loop supplies both the order and the hand-over between threads. Delayed work is
 * posted first only to set a timer there, and runs when the timer fires, not in its posted place.
 * Ending the queue gives up that object before stopping the loop.
 */
#include "CorvaneCore/Concurrency/SerialQueue.h"

#include "CorvaneCore/Concurrency/UnfinishedWork.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <memory>
#include <pthread.h>

namespace corvane {

namespace {

class QueueThread final : public QThread {
protected:
    void run() override {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask applies to the calling thread alone, so it is set here, before the loop can run
        // any work.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        exec();
    }
};

} // namespace

SerialQueue::SerialQueue(const QString& name) {
    m_thread = new QueueThread;
    m_thread->setObjectName(name);
    // The thread object may outlive this queue (when the queue ends on its own thread); the main
    // thread then deletes it once it has finished.
    if (auto* app = QCoreApplication::instance(); app && m_thread->thread() != app->thread())
        m_thread->moveToThread(app->thread());
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

SerialQueue::~SerialQueue() {
    // Deleted by its own thread, at the latest as that thread finishes; calls still queued for it
    // go with it.
    m_context->deleteLater();
    m_thread->quit();
    // A thread waiting for itself would never end, so the deletion is tied to its finish instead.
    if (QThread::currentThread() == m_thread) {
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        return;
    }
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::post(std::function<void()> work) const {
    // Counted until the callable goes: after the work has run, or when the queue drops it.
    QMetaObject::invokeMethod(
        m_context, [work = std::move(work), counted = std::make_shared<const UnfinishedWork>()] { work(); },
        Qt::QueuedConnection);
}

void SerialQueue::postAfter(std::chrono::nanoseconds delay, std::function<void()> work) const {
    // Rounded up so that the work does not come early: 1.2 ms becomes 2 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    post([context = m_context, ms, work = std::move(work)]() mutable {
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, context, [timer, work = std::move(work)] {
            timer->deleteLater();
            work();
        });
        timer->start(ms.count() < 0 ? std::chrono::milliseconds(0) : ms);
    });
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == m_thread;
}

QCoro::Task<void> SerialQueue::settle() const {
    auto promise = std::make_shared<QPromise<void>>();
    auto future = promise->future();
    promise->start();
    post([promise] { promise->finish(); });
    co_await future;
}

} // namespace corvane
