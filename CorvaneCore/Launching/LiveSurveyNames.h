#pragma once

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneCore/Store/RemoteControlNameStore.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <memory>

namespace corvane {

// Records in the store the names the person gives remote-control entries while the system watches,
// so that a conversation keeps its name. An entry seen for the first time is only learnt; a later
// survey that shows it with a new chosen name records that name. Overlapping surveys are ordered by
// tickets: the newest one that begins noting wins, an older one gives up.
//
// Lives on the main thread, as long as the launcher; nothing of it is stored.
class LiveSurveyNames {
public:
    // Without a store that keeps remote-control names nothing is ever recorded.
    LiveSurveyNames(std::shared_ptr<RemoteControlNameStore> store, std::shared_ptr<WallClock> clock);

    // The ticket of a survey being started.
    quint64 begin() { return ++m_surveysBegun; }
    // Notes the names of the survey that got `ticket`. Never fails: a name that could not be stored is
    // tried again at the next survey that still shows it.
    QCoro::Task<> note(LiveSurvey survey, quint64 ticket);

    const QSet<RemoteControlEntry>& seenEntries() const { return m_seenEntries; }
    const QHash<RemoteControlEntry, QString>& seenChosen() const { return m_seenChosen; }

private:
    std::shared_ptr<RemoteControlNameStore> m_store;
    std::shared_ptr<WallClock> m_clock;
    QSet<RemoteControlEntry> m_seenEntries;
    QHash<RemoteControlEntry, QString> m_seenChosen;
    // Entries whose name an outdated survey stored last.
    QSet<RemoteControlEntry> m_overwritten;
    quint64 m_surveysBegun = 0;
    quint64 m_surveyNoted = 0;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
