#include "CorvaneCore/Database/ValueObservation.h"

namespace corvane::db {

ObservationBase::ObservationBase(DatabasePool& pool) {
    // Commits are announced on the writer's thread; queued, they arrive on this observation's own.
    connect(pool.notifier(), &DatabaseCommitNotifier::committed, this, &ObservationBase::onCommit,
            Qt::QueuedConnection);
}

void ObservationBase::onCommit(const DatabaseChange& change) {
    // Before the first fetch ends the region is unknown; the running fetch is simply done again.
    if (m_haveRegion && !change.schemaChanged && !change.tables.intersects(m_region)) return;
    if (m_runSpacing.count() > 0 && m_haveRegion && change.moreToCome && !change.schemaChanged) {
        if (!m_runWait) {
            m_runWait = new QTimer(this);
            m_runWait->setSingleShot(true);
            connect(m_runWait, &QTimer::timeout, this, [this] { refetch(); });
        }
        if (!m_runWait->isActive()) m_runWait->start(m_runSpacing);
        return;
    }
    if (m_runWait) m_runWait->stop();
    refetch();
}

} // namespace corvane::db
