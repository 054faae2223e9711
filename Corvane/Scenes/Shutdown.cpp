#include "Corvane/Scenes/Shutdown.h"

#include "CorvaneCore/Concurrency/UnfinishedWork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

namespace corvane {

void drainCancelledTasks(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    int idleRounds = 0;
    while (!deadline.hasExpired() && idleRounds < 3) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool workersDone = QThreadPool::globalInstance()->waitForDone(20);
        const bool quiet =
            workersDone && !QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        // Asked after the events: work that ends meanwhile has already posted its answer here, which the next
        // round sees.
        const bool waiting = UnfinishedWork::count() > 0;
        // Work on another thread or behind a timer: give it a moment instead of spinning.
        if (quiet && waiting) QThread::msleep(1);
        idleRounds = quiet && !waiting ? idleRounds + 1 : 0;
    }
}

} // namespace corvane
