#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QEvent;

namespace corvane {

// Logs, at warning level, each span over `threshold` in which the main thread started no event and did not
// wait for one: its length and the event that was being delivered when a worker thread saw the span pass
// the threshold; a span that began before any event loop ran is said to be that, with the last event sent.
// The main thread's event loop pets the worker (each event's start, each turn of the loop); the worker
// sleeps while the main thread waits and wakes once a threshold while it works. A main thread that does not
// come back for seconds is logged while it lasts. Made and destroyed on the main thread, after the
// application object.
class MainThreadWatchdog : public QObject {
public:
    struct Stall {
        std::chrono::milliseconds length{};
        // "QEvent::MetaCall to SessionBrowserModel", say.
        QString during;
        // The span began while no event loop ran: the program's own start before its loop, in which
        // `during` is only the last event it sent, long delivered.
        bool beforeEventLoop = false;
    };

    explicit MainThreadWatchdog(std::chrono::milliseconds threshold = std::chrono::milliseconds(50),
                                QObject* parent = nullptr);
    ~MainThreadWatchdog() override;

    // Called on the main thread with each stall, after it was logged.
    std::function<void(const Stall&)> onStall;
    // The longest stall seen so far; zero when none passed the threshold.
    std::chrono::milliseconds longest() const { return m_longest; }
    // The longest busy span seen so far, over the threshold or not; zero before any ended.
    std::chrono::nanoseconds longestTurn() const { return m_longestTurn; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    static qint64 now();
    // A turn of the event loop ended (it is about to wait, or it woke): a busy span that lasted ends here.
    void turnEnded();
    void watch();

    const qint64 m_threshold;
    std::chrono::milliseconds m_longest{};
    std::chrono::nanoseconds m_longestTurn{};

    // The start of the busy span of the current turn, in steady nanoseconds; 0 while no event started.
    std::atomic<qint64> m_busySince{0};
    std::atomic<quint64> m_turn{0};
    // The latest event started: its type and its receiver's class (static text).
    std::atomic<int> m_eventType{0};
    std::atomic<const char*> m_receiverClass{nullptr};
    // The current span began outside any event loop (main thread only).
    bool m_spanBeforeLoop = false;
    // An event loop has turned since this watch was made (main thread only).
    bool m_loopTurned = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_workerWaiting{false};
    bool m_stopping = false;
    // What the worker saw running when a turn passed the threshold (under m_mutex).
    quint64 m_sampledTurn = ~quint64(0);
    QString m_sampled;
    std::thread m_worker;
};

} // namespace corvane
