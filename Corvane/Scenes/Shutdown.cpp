#include "Corvane/Scenes/Shutdown.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

namespace corvane {

void drainCancelledTasks(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    int idleRounds = 0;
    while (!deadline.hasExpired() && idleRounds < 3) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool workersDone = QThreadPool::globalInstance()->waitForDone(20);
        idleRounds = workersDone && !QCoreApplication::instance()->eventDispatcher()->processEvents(
                                        QEventLoop::AllEvents)
                         ? idleRounds + 1
                         : 0;
    }
}

} // namespace corvane
