#pragma once

#include "CorvaneUI/Runner/RunningSession.h"

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QHash>

#include <array>

#include <optional>
#include <string>

namespace corvane {

// For a listed session, the held execution that writes it: by the row's own transcript, else by the
// conversation of the same agent, else by the conversation on the same computer whatever the agent
// (its thread). Of two candidates in one place the later launch wins, then the one enumerated first.
// A snapshot of the runner's entries, built once per change of them.
class RunningIndex {
public:
    struct Candidate {
        SessionKey session;
        Date launchedAt;
        // Position of the entry in the enumeration that built the index.
        int order = 0;
        bool operator==(const Candidate&) const = default;
    };

    class Side {
    public:
        void note(const RunningSession& entry, int order);
        // The execution that writes the listed session's own transcript; none for a provisional row.
        std::optional<SessionKey> writer(const SessionSummary& summary) const;
        // By transcript, else by conversation or thread, the newest launch preferred between the two.
        std::optional<SessionKey> answer(const SessionSummary& summary) const;
        // By conversation or thread alone.
        std::optional<SessionKey> byConversation(const SessionSummary& summary) const;
        const SessionKey* findByConversation(const SessionSummary& summary) const;

        bool isEmpty() const { return m_writers.isEmpty() && m_byConversation.isEmpty(); }

    private:
        friend class RunningIndex;
        // The few holders of one conversation identifier: by agent instance, and by computer.
        struct Holders {
            QList<std::pair<ProviderInstance, Candidate>> conversations;
            QList<std::pair<std::optional<MachineID>, Candidate>> threads;
        };

        // A transcript is kept under the session key it has in the lists, so that a row finds its writer
        // with the one lookup of its own key.
        QHash<SessionKey, Candidate> m_writers;
        QHash<QString, Holders> m_byConversation;
    };

    RunningIndex() = default;
    explicit RunningIndex(const QHash<SessionKey, RunningSession>& running);

    // Whether `candidate` wins over `held`: the later launch, then the lower order.
    static bool isBetter(const Candidate& candidate, const Candidate& held);

    // The live execution found by a listed key alone: the entry held under the key when it is live, else the
    // writer of the key's transcript.
    std::optional<SessionKey> liveByKey(const SessionKey& key) const;
    // That, else the live execution of the session's conversation or thread.
    std::optional<SessionKey> running(const SessionSummary& summary) const;
    // The same answer read in place, valid while the index is: the cells of a row ask it in turn.
    const SessionKey* find(const SessionSummary& summary) const;
    // Whether one live execution writes both sessions. A redraw asks it of one focus (a window's front)
    // against every row, so what the focus's writer answers for is worked out once and kept with the index.
    bool sharesWriter(const SessionSummary& focus, const SessionSummary& other) const;
    // How many of the sessions a live execution writes. A list's count is kept with the index, found again by
    // the list's shared data, which cannot change while the index holds it.
    int runningCount(const QList<SessionSummary>& sessions) const;
    bool hasLive() const { return !m_liveByKey.isEmpty(); }
    // Tells one index from another built since: an answer kept with it stays true while it is the same.
    // Never 0.
    quint64 generation() const { return m_generation; }

    Side live;
    Side ended;

private:
    static quint64 nextGeneration();
    quint64 m_generation = nextGeneration();

    // `find` without the memory of the last question.
    const SessionKey* lookUp(const SessionSummary& summary) const;

    // The texts a set holds, told by their length and four of their characters: a text it answers false
    // for is not held, so that a row with no live writer, as most rows of a list are, is told so without
    // hashing its key and conversation.
    class Glance {
    public:
        void add(const QString& text);
        bool mayHold(const QString& text) const;

    private:
        static unsigned bit(const QString& text);
        std::array<quint64, 8> m_bits{};
    };
    bool mayBeLive(const SessionSummary& summary) const;

    QHash<SessionKey, SessionKey> m_liveByKey;
    // Of the keys in m_liveByKey and of the conversations the live side holds.
    Glance m_liveKeys;
    Glance m_liveConversations;
    // A session asked about and its answer. The texts are copied into buffers of the memory's own, reused
    // from one question to the next, so that remembering a row shares no text data with it.
    struct Asked {
        std::u16string key;
        bool hasConversation = false;
        std::u16string conversationID;
        ProviderID provider = ProviderID::claudeCode;
        // In the index.
        const SessionKey* running = nullptr;
        // Whether the answer is the summary's: the same key, agent and conversation.
        bool isFor(const SessionSummary& summary) const;
        void take(const SessionSummary& summary, const SessionKey* answer);
    };
    // The last session asked about: the cells of one row ask in turn.
    mutable std::optional<Asked> m_lastAsked;
    // The focus's writer and all that leads a row to it: the listed keys and the conversations it holds.
    struct Focus {
        Asked asked;
        QList<SessionKey> keys;
        QStringList conversations;
    };
    mutable std::optional<Focus> m_focus;
    struct Counted {
        QList<SessionSummary> sessions;
        int count = 0;
    };
    mutable QHash<const SessionSummary*, Counted> m_counts;
};

} // namespace corvane
