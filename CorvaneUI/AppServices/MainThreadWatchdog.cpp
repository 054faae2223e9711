/*
 * Times the busy spans of the main thread and reports the long ones. The event filter opens a span
 * at the first event after a quiet moment, and the event dispatcher's signals close it and do the
 * reporting. Meanwhile a worker thread sleeps until the span's deadline and, if the same turn
 * still runs, keeps a description of the event under way. Start, turn number and latest event pass
 * between the threads as atomics; the sample and the stop flag are guarded by the mutex.
 */
#include "CorvaneUI/AppServices/MainThreadWatchdog.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>

namespace corvane {

namespace {

// A type without a name in Qt's enum is given by its number, as in "event 1005"; a null class
// leaves out the receiver.
QString describe(int type, const char* receiverClass) {
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    const QString event = name ? QStringLiteral("QEvent::%1").arg(QLatin1String(name)) : QStringLiteral("event %1").arg(type);
    if (!receiverClass) return event;
    return QStringLiteral("%1 to %2").arg(event, QLatin1String(receiverClass));
}

} // namespace

MainThreadWatchdog::MainThreadWatchdog(std::chrono::milliseconds threshold, QObject* parent)
    : QObject(parent)
    , m_threshold(std::chrono::nanoseconds(threshold).count()) {
    QCoreApplication::instance()->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MainThreadWatchdog::turnEnded,
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &MainThreadWatchdog::turnEnded,
                Qt::DirectConnection);
    }
    // Started in the constructor's body, when all members that watch() uses exist.
    m_worker = std::thread([this] { watch(); });
}

MainThreadWatchdog::~MainThreadWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // The thread uses this object's members, so it has to end before they are destroyed.
    m_worker.join();
}

qint64 MainThreadWatchdog::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool MainThreadWatchdog::eventFilter(QObject* receiver, QEvent* event) {
    m_eventType.store(int(event->type()), std::memory_order_relaxed);
    m_receiverClass.store(receiver->metaObject()->className(), std::memory_order_relaxed);
    if (m_busySince.load(std::memory_order_relaxed) == 0) {
        // Events sent before the loop first runs (objects made, windows shown) start the span of the whole
        // start that precedes it.
        m_spanBeforeLoop = !m_loopTurned && QThread::currentThread()->loopLevel() == 0;
        // Stored before m_workerWaiting is read, while the worker sets that flag before it tests
        // m_busySince. At least one side therefore sees the other's write, and no wake is lost.
        m_busySince.store(now());
        // The worker sleeps while the main thread waits: the first event of a turn wakes it.
        if (m_workerWaiting.load()) {
            const std::lock_guard lock(m_mutex);
            m_wake.notify_one();
        }
    }
    return false;
}

void MainThreadWatchdog::turnEnded() {
    m_loopTurned = true;
    const qint64 since = m_busySince.exchange(0);
    // fetch_add gives the number of the turn that ends here, the same number the worker noted if
    // it took a sample.
    const quint64 turn = m_turn.fetch_add(1);
    if (since == 0) return;
    const qint64 length = now() - since;
    m_longestTurn = std::max(m_longestTurn, std::chrono::nanoseconds(length));
    if (length < m_threshold) return;
    Stall stall{.length = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(length))};
    {
        const std::lock_guard lock(m_mutex);
        // The worker's sample names what ran at the threshold. Without one for this turn, the
        // latest event started has to do.
        stall.during = m_sampledTurn == turn
                           ? m_sampled
                           : describe(m_eventType.load(std::memory_order_relaxed),
                                      m_receiverClass.load(std::memory_order_relaxed));
    }
    stall.beforeEventLoop = m_spanBeforeLoop;
    m_longest = std::max(m_longest, stall.length);
    if (stall.beforeEventLoop)
        qCWarning(Log::ui(),
                  "the main thread was busy for %lld ms before its event loop first ran, the last event "
                  "it sent being %s",
                  static_cast<long long>(stall.length.count()), qUtf8Printable(stall.during));
    else
        qCWarning(Log::ui(), "the main thread was busy for %lld ms without a break, delivering %s",
                  static_cast<long long>(stall.length.count()), qUtf8Printable(stall.during));
    if (onStall) onStall(stall);
}

void MainThreadWatchdog::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const qint64 since = m_busySince.load();
        if (since == 0) {
            m_workerWaiting = true;
            m_wake.wait(lock, [this] { return m_stopping || m_busySince.load() != 0; });
            m_workerWaiting = false;
            continue;
        }
        const quint64 turn = m_turn.load();
        // now() counts nanoseconds of the steady clock, so the stored start plus the threshold
        // converts straight back into a time point of that clock.
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(since + m_threshold));
        if (m_wake.wait_until(lock, deadline, [this] { return m_stopping; })) break;
        // The span ended while the worker slept, and another may have begun: start over with the
        // present one.
        if (m_turn.load() != turn || m_busySince.load() != since) continue;
        // Past the threshold: what runs now is what the stall is about.
        m_sampledTurn = turn;
        m_sampled = describe(m_eventType.load(std::memory_order_relaxed),
                             m_receiverClass.load(std::memory_order_relaxed));
        // A turn that lasts seconds may never end (a hang): say so while it lasts, once every five seconds.
        for (int waited = 0; !m_stopping && m_turn.load() == turn; ++waited) {
            // turnEnded() does not notify, so the worker looks again every 10 ms; 500 such rounds
            // make the five seconds. The wait also releases the mutex, which turnEnded() needs for
            // reading the sample.
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            if (waited > 0 && waited % 500 == 0 && m_turn.load() == turn)
                qCWarning(Log::ui(), "the main thread has been busy for %lld ms, delivering %s",
                          static_cast<long long>((now() - since) / 1'000'000), qUtf8Printable(m_sampled));
        }
    }
}

} // namespace corvane
