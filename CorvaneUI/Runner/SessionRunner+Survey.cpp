// The live survey: what each held execution writes, reports and holds, what runs elsewhere, which
// instances did not answer; and the turn marks that follow from what the agents report.
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

namespace {

// Instances that did not answer, and those on other computers whose register was read only in part.
QSet<ProviderInstance> unansweredOf(const LiveSurvey& survey) {
    QSet<ProviderInstance> unanswered = survey.unanswered;
    for (auto it = survey.registers.cbegin(); it != survey.registers.cend(); ++it)
        if (it.key().machine && !it->coverage.isConclusive()) unanswered.insert(it.key());
    return unanswered;
}

} // namespace

QCoro::Task<void> SessionRunner::refreshSurvey() {
    const quint64 ordinal = ++m_surveyOrder.begun;
    auto surveying = m_launcher.survey();
    const LiveSurvey survey = co_await m_lifetime(std::move(surveying));
    // A survey begun later has been applied already: this result is dropped whole.
    if (m_surveyOrder.applied >= ordinal) co_return;
    m_surveyOrder.applied = ordinal;

    const QSet<ProviderInstance> unanswered = unansweredOf(survey);
    m_runningElsewhere.setValue(survey.elsewhere.carrying(m_runningElsewhere.value(), unanswered));
    m_unansweredInstances.setValue(unanswered);

    // Held while the entries are rewritten: the turns are noted against the entries as they were.
    const RunningMap entries = m_running.value();
    if (!m_hangingUp.isEmpty()) {
        QSet<ExecutionID> live;
        for (const Running& entry : entries)
            if (entry.isLive()) live.insert(entry.id());
        m_hangingUp.intersect(live);
    }

    // Entries are compared first and the map copied only when one of them changed, so that an
    // unchanged survey writes nothing.
    bool writingChanged = false;
    std::optional<QHash<SessionKey, Running>> changed;
    QList<std::pair<const Running*, ReportedActivity>> turns;
    static const QSet<LiveConversation> nothingWritten;
    static const QSet<QString> noBridges;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const Running& entry = *it;
        if (!entry.isLive()) continue;
        if (!unanswered.isEmpty() && unanswered.contains(entry.instance())) continue;
        const ExecutionID& id = entry.id();
        const auto own = survey.own.constFind(id);
        const bool keepsWriting = own == survey.own.cend() && m_hangingUp.contains(id);
        const QSet<LiveConversation>& writing = own != survey.own.cend() ? *own : nothingWritten;
        const auto bridgesFound = survey.registerBridges.constFind(id);
        const QSet<QString>& bridges = bridgesFound != survey.registerBridges.cend() ? *bridgesFound : noBridges;
        const auto activityFound = survey.activity.constFind(id);
        const std::optional<ReportedActivity> activity =
            activityFound != survey.activity.cend() ? std::optional(*activityFound) : std::nullopt;

        const bool writes = !keepsWriting && writing != entry.writing;
        const bool holds = !keepsWriting && bridges != entry.bridges;
        const bool reports = activity != entry.activity;
        if (writes || holds || reports) {
            if (!changed) changed = entries;
            Running& target = *changed->find(it.key());
            if (writes) target.writing = writing;
            if (holds) target.bridges = bridges;
            if (reports) target.activity = activity;
            writingChanged = writingChanged || writes;
        }
        if (activity) turns.append({&entry, *activity});
    }
    if (changed) setRunning(*changed);
    for (const auto& [before, activity] : std::as_const(turns)) noteTurn(*before, activity);

    // One lookup for every live entry that writes nothing and has no conversation yet.
    QHash<SessionKey, ExecutionID> asked;
    for (const Running& entry : m_running.value())
        if (entry.isLive() && entry.writing.isEmpty() && !entry.conversationID) asked.insert(entry.session, entry.id());
    if (!asked.isEmpty()) {
        auto looking = m_launcher.threads(asked.keys());
        const QHash<SessionKey, QString> threads = co_await m_lifetime(std::move(looking));
        // Events may have changed the entries meanwhile: only the same execution, still without one.
        for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
            const auto execution = asked.constFind(it.key());
            const auto entry = running(it.key());
            if (execution == asked.cend() || !entry || entry->id() != *execution || entry->conversationID) continue;
            changeEntry(it.key(), [&](Running& target) { target.conversationID = *it; });
            writingChanged = true;
        }
    }
    if (writingChanged && onWritingChanged) onWritingChanged();
    const QList<ExecutionID> consoles = m_processes->liveConsoleProcesses().values();
    noteConsoles(QSet<ExecutionID>(consoles.cbegin(), consoles.cend()), survey);

    auto reporting = refreshReports();
    co_await std::move(reporting);
    auto checking = checkFormats(survey);
    co_await std::move(checking);
}

void SessionRunner::noteTurn(const Running& entry, const std::optional<ReportedActivity>& activity) {
    if (!activity) return;
    const ExecutionID& id = entry.id();
    const bool firstReport = !m_reported.contains(id);
    m_reported.insert(id);
    if (activity->isFinishedTurn()) {
        m_stoppedOnPerson.remove(id);
        if (!m_turnsUnderWay.remove(id)) return;
        answered(entry);
        if (isInFront && isInFront(entry)) return;
        if (!m_unreadTurns.value().contains(id)) {
            QSet<ExecutionID> unread = m_unreadTurns.value();
            unread.insert(id);
            m_unreadTurns.setValue(unread);
        }
        return;
    }
    if (!activity->attention && activity->state.kind() != SessionState::Kind::running) return;
    const bool wasUnderWay = m_turnsUnderWay.contains(id);
    m_turnsUnderWay.insert(id);
    removeUnread(id);
    if (activity->attention) {
        if (m_stoppedOnPerson.contains(id)) return;
        m_stoppedOnPerson.insert(id);
        // A session adopted while it waits for the person was not answered just now.
        if (firstReport && !wasUnderWay) return;
        answered(entry);
    } else {
        m_stoppedOnPerson.remove(id);
    }
}

void SessionRunner::answered(const Running& entry) {
    QHash<ExecutionID, Date> answered = m_answeredAt.value();
    answered.insert(entry.id(), m_clock->now());
    m_answeredAt.setValue(answered);
    if (onAnswered) onAnswered(entry);
}

void SessionRunner::forgetTurns(const ExecutionID& id) {
    m_turnsUnderWay.remove(id);
    m_stoppedOnPerson.remove(id);
    m_reported.remove(id);
    removeUnread(id);
}

void SessionRunner::markRead(const SessionSummary& summary) {
    if (m_unreadTurns.value().isEmpty()) return;
    const auto key = runningKey(summary);
    if (!key) return;
    const auto entry = running(*key);
    if (!entry) return;
    removeUnread(entry->id());
}

} // namespace corvane
