#include "CorvaneUI/Runner/RunningIndex.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

namespace {

template <class Key>
void keep(QHash<Key, RunningIndex::Candidate>& map, const Key& key, const RunningIndex::Candidate& candidate) {
    const auto held = map.find(key);
    if (held == map.end())
        map.insert(key, candidate);
    else if (RunningIndex::isBetter(candidate, *held))
        *held = candidate;
}

template <class Key>
const RunningIndex::Candidate* find(const QHash<Key, RunningIndex::Candidate>& map, const Key& key) {
    const auto found = map.constFind(key);
    return found == map.cend() ? nullptr : &*found;
}

} // namespace

size_t qHash(const ThreadIdentity& thread, size_t seed) noexcept {
    return qHashMulti(seed, qHashOptional(thread.machine), thread.conversationID);
}

size_t qHash(const RunningIndex::Transcript& transcript, size_t seed) noexcept {
    return qHashMulti(seed, qHashOptional(transcript.instance.machine), toRaw(transcript.instance.provider),
                      transcript.sessionID.rawValue);
}

size_t qHash(const RunningIndex::Conversation& conversation, size_t seed) noexcept {
    return qHashMulti(seed, qHashOptional(conversation.instance.machine), toRaw(conversation.instance.provider),
                      conversation.conversationID);
}

bool RunningIndex::isBetter(const Candidate& candidate, const Candidate& held) {
    if (candidate.launchedAt != held.launchedAt) return held.launchedAt < candidate.launchedAt;
    return candidate.order < held.order;
}

RunningIndex::RunningIndex(const QHash<SessionKey, RunningSession>& running) {
    int order = 0;
    for (const RunningSession& entry : running) {
        (entry.isLive() ? live : ended).note(entry, order);
        ++order;
    }
}

void RunningIndex::Side::note(const RunningSession& entry, int order) {
    const Candidate candidate{entry.session, entry.execution.launchedAt, order};
    for (const LiveConversation& conversation : entry.writing) {
        if (conversation.sessionID) keep(m_writers, Transcript{conversation.instance, *conversation.sessionID}, candidate);
        if (conversation.conversationID)
            keep(m_conversations, Conversation{conversation.instance, *conversation.conversationID}, candidate);
    }
    if (entry.conversationID) keep(m_threads, ThreadIdentity{entry.session.machine(), *entry.conversationID}, candidate);
}

std::optional<SessionKey> RunningIndex::Side::writer(const SessionSummary& summary) const {
    const auto id = summary.key().providerSessionID();
    if (!id || m_writers.isEmpty()) return std::nullopt;
    if (const Candidate* found = find(m_writers, Transcript{summary.instance(), *id})) return found->session;
    return std::nullopt;
}

std::optional<SessionKey> RunningIndex::Side::answer(const SessionSummary& summary) const {
    if (auto own = writer(summary)) return own;
    const auto& conversation = summary.conversationID();
    if (!conversation) return std::nullopt;
    const Candidate* chosen = find(m_conversations, Conversation{summary.instance(), *conversation});
    const Candidate* thread = find(m_threads, ThreadIdentity{summary.machine(), *conversation});
    if (thread && (!chosen || isBetter(*thread, *chosen))) chosen = thread;
    if (!chosen) return std::nullopt;
    return chosen->session;
}

} // namespace corvane
