/*
 * Stores the chosen names of remote-control entries as surveys arrive, and remembers the entries
 * and names already handled so that an unchanged name is not written again. Calls may overlap at
 * the store's await; the highest ticket takes over, and an overtaken call leaves the remembered
 * entries and names alone.
 */
#include "CorvaneCore/Launching/LiveSurveyNames.h"

#include "CorvaneModel/Foundation/Log.h"

namespace corvane {

LiveSurveyNames::LiveSurveyNames(std::shared_ptr<RemoteControlNameStore> store, std::shared_ptr<WallClock> clock)
    : m_store(std::move(store))
    , m_clock(std::move(clock)) {}

QCoro::Task<> LiveSurveyNames::note(LiveSurvey survey, quint64 ticket) {
    if (m_surveyNoted >= ticket) co_return; // a survey begun later has noted already
    m_surveyNoted = ticket;
    if (!m_store) co_return;

    // After each await this object may be gone, so `alive` is asked before any member is touched.
    const auto alive = m_lifetime.watch();
    const auto store = m_store;
    // Names an older survey stored after a newer one had noted them: record the current ones again.
    for (const auto& entry : std::as_const(m_overwritten)) m_seenChosen.remove(entry);
    m_overwritten.clear();
    QSet<RemoteControlEntry> failed;
    for (auto named = survey.chosenNames.cbegin(); named != survey.chosenNames.cend(); ++named) {
        const auto& entry = named.key();
        // A name is stored only for an entry that a completed earlier note has seen; on first
        // sight the entry is merely remembered.
        if (!m_seenEntries.contains(entry)) continue;
        const auto known = m_seenChosen.constFind(entry);
        if (known != m_seenChosen.cend() && *known == named.value()) continue;
        try {
            auto recording = store->recordRemoteControlName(named.value(), entry.bridge, entry.machine, m_clock->now(), true);
            co_await std::move(recording);
        } catch (const std::exception& error) {
            if (alive.isGone()) co_return;
            qCWarning(Log::store) << "could not record the name of a remote-control entry:" << error.what();
            // A failed entry keeps its old remembered name, or none, so the next survey finds a
            // difference and tries again.
            failed.insert(entry);
        }
        if (alive.isGone()) co_return;
        if (m_surveyNoted != ticket) { // a later survey notes from here
            if (!failed.contains(entry)) m_overwritten.insert(entry);
            co_return;
        }
    }

    QSet<MachineID> unansweredMachines;
    bool thisComputerUnanswered = false;
    for (const auto& instance : survey.unanswered) {
        if (instance.machine) unansweredMachines.insert(*instance.machine);
        else thisComputerUnanswered = true;
    }
    QSet<RemoteControlEntry> kept = failed;
    for (const auto& entry : std::as_const(m_seenEntries)) {
        // Entries of silent machines stay remembered, since their absence from this survey proves
        // nothing.
        if (entry.machine ? unansweredMachines.contains(*entry.machine) : thisComputerUnanswered) kept.insert(entry);
    }
    auto chosen = survey.chosenNames;
    for (const auto& entry : std::as_const(kept)) {
        if (const auto old = m_seenChosen.constFind(entry); old != m_seenChosen.cend()) chosen.insert(entry, *old);
        else chosen.remove(entry);
    }
    m_seenEntries = survey.entries | kept;
    m_seenChosen = std::move(chosen);
}

} // namespace corvane
