#include "CorvaneCore/Database/ValueObservation.h"

namespace corvane::db {

ObservationBase::ObservationBase(DatabasePool& pool)
{
    connect(pool.notifier(), &DatabaseCommitNotifier::committed, this, &ObservationBase::onCommit);
}

void ObservationBase::onCommit(const DatabaseChange& change)
{
    // Before the first fetch ends the region is unknown; the running fetch is simply done again.
    if (!m_haveRegion || change.schemaChanged || change.tables.intersects(m_region)) refetch();
}

} // namespace corvane::db
