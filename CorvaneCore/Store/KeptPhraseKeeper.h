#pragma once

#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneCore/Store/KeptPhraseLimits.h"
#include "CorvaneCore/Store/KeptPhraseMemory.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace corvane::store {

// Builds, catches up and drops the kept records of common search phrases in the background, in short
// write transactions of the index's one writer, as the searches report what they met. Lives on the main
// thread; letting it go stops its work at the next transaction's end.
class KeptPhraseKeeper {
public:
    KeptPhraseKeeper(std::shared_ptr<db::DatabasePool> pool, KeptPhraseLimits limits);

    const KeptPhraseLimits& limits() const { return m_limits; }
    // The copies of the records the searches look prompts up in; shared with searches under way.
    const std::shared_ptr<KeptPhraseMemory>& memory() const { return m_memory; }

    // What a search learned; starts the work it calls for, the keeping of common phrases once the
    // searches pause. A failed kept road is logged once.
    void note(const KeptPhraseNotes& notes);
    // Prompts were written: the index of common words surveys and extends over them. While a run of
    // writes goes on (`moreToCome`, a backlog worked off) it waits for the run's last write, so that it
    // surveys and extends once over the run's prompts instead of taking the writer between its writes.
    void promptsChanged(bool moreToCome = false);
    // A run's last write left prompts out of the prompt index: the words wait until they are in, when
    // `promptsChanged()` comes. Until then the work counts as waiting, so that `settled()` waits for it.
    void promptsWaitForTheIndex();
    // Whether work is under way or waiting, common phrases waiting for a pause or words for the prompt
    // index too.
    bool isWorking() const { return m_working || m_waitingForPause || m_waitingForIndex; }
    // Resumes once no work is under way or waiting.
    QCoro::Task<> settled();

    // One write transaction of work, the first that is due: removing a dropped phrase's rows, else
    // catching up a built record, else building one further. `current` learns the phrase it works on
    // before it writes. False when nothing was due.
    static bool step(SQLite::Database& db, const KeptPhraseLimits& limits, const QSet<QString>& refused,
                     QString& current, QSet<QString>& tooLarge);
    // Marks phrases searched, keeps the phrases found common, and drops the least recently searched ones
    // beyond the count.
    static void admit(SQLite::Database& db, const KeptPhraseNotes& notes, const KeptPhraseLimits& limits,
                      const QSet<QString>& refused);

    // The phrases of one run of searches that are no typed prefix: none that another begins with.
    static QSet<QString> withoutTypedPrefixes(const QSet<QString>& phrases);

private:
    void start(const KeptPhraseNotes& notes);
    QCoro::Task<> work();
    // Waits for the searches to pause, then keeps the common phrases of their run that are no prefix.
    QCoro::Task<> keepAfterPause();
    // A phrase whose record failed or can never fit: logged, dropped when the disk lets it, and never
    // kept again by this keeper.
    QCoro::Task<> refuse(QString phrase, QString why, bool failed);

    std::shared_ptr<db::DatabasePool> m_pool;
    KeptPhraseLimits m_limits;
    std::shared_ptr<KeptPhraseMemory> m_memory;
    KeptPhraseNotes m_pending;
    bool m_working = false;
    bool m_wordsDue = false;
    bool m_runGoesOn = false;
    bool m_waitingForIndex = false;
    bool m_wordFailureLogged = false;
    // The common phrases of the searches since the last pause, and when the last of them noted.
    QSet<QString> m_typed;
    std::chrono::steady_clock::time_point m_lastTyped;
    bool m_waitingForPause = false;
    bool m_searchFailureLogged = false;
    QSet<QString> m_refused;
    LifetimeGuard m_lifetime;
};

} // namespace corvane::store
