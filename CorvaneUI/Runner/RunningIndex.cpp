/*
 * Finds which live session writes a listed session, from the entries as they stood at
 * construction. The constructor sorts them into a live and an ended side, then fills the map of
 * live keys and two small bit filters. A query passes the filters, then tries the row's key, then
 * its conversation. Const queries also store their latest answers in the index, so it must not be
 * queried from two threads at once. Those answers are pointers into its own maps, which therefore
 * must stay unchanged after construction.
 */
#include "CorvaneUI/Runner/RunningIndex.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace corvane {

namespace {

// Leaves one candidate for each key, the one isBetter() prefers, so the order of calls does not
// affect the result.
template <class Key>
void keep(QHash<Key, RunningIndex::Candidate>& map, const Key& key,
          const RunningIndex::Candidate& candidate) {
    const auto held = map.find(key);
    if (held == map.end())
        map.insert(key, candidate);
    else if (RunningIndex::isBetter(candidate, *held))
        *held = candidate;
}

// The pointer leads into the map and lasts only until the map changes.
template <class Key>
const RunningIndex::Candidate* findIn(const QHash<Key, RunningIndex::Candidate>& map, const Key& key) {
    const auto found = map.constFind(key);
    return found == map.cend() ? nullptr : &*found;
}

} // namespace

size_t qHash(const ThreadIdentity& thread, size_t seed) noexcept {
    return qHashMulti(seed, qHashOptional(thread.machine), thread.conversationID);
}

quint64 RunningIndex::nextGeneration() {
    // Atomic, so callers on different threads get different numbers; the first one is 1.
    static std::atomic<quint64> last{0};
    return ++last;
}

bool RunningIndex::isBetter(const Candidate& candidate, const Candidate& held) {
    // The later launch wins: 10:05 beats 10:00. Equal times fall to the lower order, so two
    // different entries never tie.
    if (candidate.launchedAt != held.launchedAt) return held.launchedAt < candidate.launchedAt;
    return candidate.order < held.order;
}

RunningIndex::RunningIndex(const QHash<SessionKey, RunningSession>& running) {
    int order = 0;
    for (auto entry = running.cbegin(); entry != running.cend(); ++entry) {
        (entry->isLive() ? live : ended).note(*entry, order);
        // A live entry's own key leads to itself. These go in before the writers below, which only
        // fill keys still free. If K1 writes K2's transcript, K2 leads to K1, unless K2 is live
        // itself and keeps its own key.
        if (entry->isLive()) m_liveByKey.insert(entry.key(), entry.key());
        ++order;
    }
    for (auto writer = live.m_writers.cbegin(); writer != live.m_writers.cend(); ++writer)
        if (!m_liveByKey.contains(writer.key())) m_liveByKey.insert(writer.key(), writer->session);
    // Filled once the map is complete: a live key missing from the filter would be reported as not
    // running.
    for (auto listed = m_liveByKey.cbegin(); listed != m_liveByKey.cend(); ++listed)
        m_liveKeys.add(listed.key().rawValue());
    for (auto held = live.m_byConversation.cbegin(); held != live.m_byConversation.cend(); ++held)
        m_liveConversations.add(held.key());
}

unsigned RunningIndex::Glance::bit(const QString& text) {
    const qsizetype size = text.size();
    // An empty text has no last character to read below, so it gets a fixed bit.
    if (size == 0) return 0;
    // Keys and conversation identifiers differ mostly at their ends and in their middles (numbers, UUIDs);
    // another computer's keys share their ends, its name, and differ in their first half.
    const auto at = [&](qsizetype i) { return quint32(text.at(i).unicode()); };
    quint32 mixed = quint32(size) * 0x9E3779B1u;
    mixed ^= at(size - 1) * 0x85EBCA77u;
    mixed ^= at(size / 2) * 0xC2B2AE3Du;
    mixed ^= at(size / 4) * 0x165667B1u;
    // A text of one character has nothing before its last; the other positions stay in range for
    // it. A text of 40 characters is read at 39, 20, 10 and 38, and texts that differ only
    // elsewhere share a bit.
    if (size > 1) mixed ^= at(size - 2) * 0x27D4EB2Fu;
    mixed ^= mixed >> 15;
    mixed *= 0x2C1B3C6Du;
    mixed ^= mixed >> 12;
    return mixed % 512;
}

void RunningIndex::Glance::add(const QString& text) {
    const unsigned at = bit(text);
    // Bit 200, for example, is bit 8 of word 3.
    m_bits[at / 64] |= quint64(1) << (at % 64);
}

// False is certain, true is not, since several texts can share a bit; a true answer has to be
// confirmed in the maps.
bool RunningIndex::Glance::mayHold(const QString& text) const {
    const unsigned at = bit(text);
    return m_bits[at / 64] & (quint64(1) << (at % 64));
}

bool RunningIndex::mayBeLive(const SessionSummary& summary) const {
    if (m_liveKeys.mayHold(summary.key().rawValue())) return true;
    const std::optional<QString>& conversation = summary.conversationID();
    return conversation && m_liveConversations.mayHold(*conversation);
}

std::optional<SessionKey> RunningIndex::liveByKey(const SessionKey& key) const {
    const auto found = m_liveByKey.constFind(key);
    if (found == m_liveByKey.cend()) return std::nullopt;
    return *found;
}

namespace {

// Into a buffer that keeps its capacity: no allocation once it held a text as long.
void copyInto(std::u16string& buffer, const QString& text) {
    buffer.assign(reinterpret_cast<const char16_t*>(text.constData()), size_t(text.size()));
}

bool equal(const std::u16string& kept, const QString& text) {
    // Sizes are compared first so that the byte comparison stays inside both texts; a UTF-16 unit
    // takes two bytes.
    return kept.size() == size_t(text.size()) &&
           std::memcmp(kept.data(), text.constData(), kept.size() * 2) == 0;
}

} // namespace

bool RunningIndex::Asked::isFor(const SessionSummary& summary) const {
    const std::optional<QString>& conversation = summary.conversationID();
    return provider == summary.provider() && hasConversation == conversation.has_value() &&
           equal(key, summary.key().rawValue()) && (!conversation || equal(conversationID, *conversation));
}

void RunningIndex::Asked::take(const SessionSummary& summary, const SessionKey* answer) {
    copyInto(key, summary.key().rawValue());
    const std::optional<QString>& conversation = summary.conversationID();
    hasConversation = conversation.has_value();
    // Without a conversation the buffer keeps its earlier text, which is why isFor() compares
    // hasConversation before it looks at the text.
    if (conversation) copyInto(conversationID, *conversation);
    provider = summary.provider();
    running = answer;
}

// The key is tried before the conversation, so a row that is live under its own key is not led to
// another session. Leaves m_lastAsked alone, so counting and comparing rows do not displace what
// find() remembers.
const SessionKey* RunningIndex::lookUp(const SessionSummary& summary) const {
    if (m_liveKeys.mayHold(summary.key().rawValue()))
        if (const auto own = m_liveByKey.constFind(summary.key()); own != m_liveByKey.cend()) return &*own;
    const std::optional<QString>& conversation = summary.conversationID();
    if (!conversation || !m_liveConversations.mayHold(*conversation)) return nullptr;
    return live.findByConversation(summary);
}

const SessionKey* RunningIndex::find(const SessionSummary& summary) const {
    // The glance costs less than the memory's comparison, and a row it clears needs no memory.
    if (!mayBeLive(summary)) return nullptr;
    // A remembered null counts as an answer too: it spares a second search for a row that passed
    // the filter by a shared bit.
    if (m_lastAsked && m_lastAsked->isFor(summary)) return m_lastAsked->running;
    const SessionKey* answer = lookUp(summary);
    // Built from a value: clang 14 judged Asked not default-constructible while the class was incomplete.
    if (!m_lastAsked) m_lastAsked.emplace(Asked{});
    m_lastAsked->take(summary, answer);
    return answer;
}

std::optional<SessionKey> RunningIndex::running(const SessionSummary& summary) const {
    if (const SessionKey* answer = find(summary)) return *answer;
    return std::nullopt;
}

bool RunningIndex::sharesWriter(const SessionSummary& focus, const SessionSummary& other) const {
    if (m_liveByKey.isEmpty()) return false;
    // Everything that leads to the focus row's writer is gathered once, then reused while the same
    // focus is compared with row after row.
    if (!m_focus || !m_focus->asked.isFor(focus)) {
        Focus made;
        made.asked.take(focus, lookUp(focus));
        if (const SessionKey* writer = made.asked.running) {
            for (auto listed = m_liveByKey.cbegin(); listed != m_liveByKey.cend(); ++listed)
                if (*listed == *writer) made.keys.append(listed.key());
            const auto holds = [&](const auto& list) {
                return std::any_of(list.cbegin(), list.cend(),
                                   [&](const auto& held) { return held.second.session == *writer; });
            };
            // Takes in each conversation where the writer is a candidate for some instance or
            // computer. That is wider than the final answer, so the look-up at the end still
            // decides.
            for (auto held = live.m_byConversation.cbegin(); held != live.m_byConversation.cend(); ++held)
                if (holds(held->conversations) || holds(held->threads)) made.conversations.append(held.key());
        }
        m_focus = std::move(made);
    }
    const Focus& shown = *m_focus;
    // A focus without a live writer shares none, even with itself.
    if (!shown.asked.running) return false;
    // A row's own key is looked up first: one that leads to the writer answers at once.
    if (shown.keys.contains(other.key())) return true;
    // Else only a conversation the writer holds can lead to it, and only when the key leads nowhere else.
    const std::optional<QString>& conversation = other.conversationID();
    if (!conversation || !shown.conversations.contains(*conversation)) return false;
    const SessionKey* found = lookUp(other);
    return found && *found == *shown.asked.running;
}

int RunningIndex::runningCount(const QList<SessionSummary>& sessions) const {
    if (m_liveByKey.isEmpty() || sessions.isEmpty()) return 0;
    // The list's data address serves as the key. The stored copy shares that data and keeps it
    // alive, so no other list can come to occupy the address, and changing the caller's list moves
    // it to new data.
    const auto found = m_counts.constFind(sessions.constData());
    if (found != m_counts.cend() && found->sessions.size() == sessions.size()) return found->count;
    int count = 0;
    // Counts rows, not writers: two rows that lead to the same session add two.
    for (const SessionSummary& session : sessions)
        if (lookUp(session)) ++count;
    // Lists asked once and dropped since would otherwise pile up until the entries change.
    if (m_counts.size() >= 4096) m_counts.clear();
    m_counts.insert(sessions.constData(), Counted{.sessions = sessions, .count = count});
    return count;
}

void RunningIndex::Side::note(const RunningSession& entry, int order) {
    const Candidate candidate{entry.session, entry.execution.launchedAt, order};
    // Keeps one candidate for each owner, the better one. The owner is a provider instance for
    // conversations and a computer for threads.
    const auto keepIn = [&](auto& list, const auto& owner) {
        for (auto& [held, kept] : list) {
            if (held != owner) continue;
            if (isBetter(candidate, kept)) kept = candidate;
            return;
        }
        list.append({owner, candidate});
    };
    // An entry that writes several conversations is noted under each of them.
    for (const LiveConversation& conversation : entry.writing) {
        if (conversation.sessionID)
            keep(m_writers, SessionKey::session(conversation.instance, *conversation.sessionID), candidate);
        if (conversation.conversationID)
            keepIn(m_byConversation[*conversation.conversationID].conversations, conversation.instance);
    }
    if (entry.conversationID)
        keepIn(m_byConversation[*entry.conversationID].threads, entry.session.machine());
}

std::optional<SessionKey> RunningIndex::Side::writer(const SessionSummary& summary) const {
    if (m_writers.isEmpty()) return std::nullopt;
    // A provisional row's key is never a transcript's.
    if (const Candidate* found = findIn(m_writers, summary.key())) return found->session;
    return std::nullopt;
}

std::optional<SessionKey> RunningIndex::Side::answer(const SessionSummary& summary) const {
    // The ended side has no map of its own keys here, so a transcript's writer is tried first and
    // the conversation second.
    if (auto own = writer(summary)) return own;
    return byConversation(summary);
}

std::optional<SessionKey> RunningIndex::Side::byConversation(const SessionSummary& summary) const {
    if (const SessionKey* found = findByConversation(summary)) return *found;
    return std::nullopt;
}

const SessionKey* RunningIndex::Side::findByConversation(const SessionSummary& summary) const {
    const auto& conversation = summary.conversationID();
    if (!conversation || m_byConversation.isEmpty()) return nullptr;
    const auto holders = m_byConversation.constFind(*conversation);
    if (holders == m_byConversation.cend()) return nullptr;
    const Candidate* chosen = nullptr;
    const ProviderInstance instance = summary.instance();
    // Owners are unique within a list, so at most one candidate matches.
    for (const auto& [owner, candidate] : holders->conversations)
        if (owner == instance) chosen = &candidate;
    const Candidate* thread = nullptr;
    for (const auto& [machine, candidate] : holders->threads)
        if (machine == instance.machine) thread = &candidate;
    // A thread's candidate replaces the instance's only when it is better: launched at 9:30 it
    // beats one from 9:00. When both come from the same entry neither is better, and the session
    // is the same.
    if (thread && (!chosen || isBetter(*thread, *chosen))) chosen = thread;
    if (!chosen) return nullptr;
    return &chosen->session;
}

} // namespace corvane
