#pragma once

#include "CorvaneUI/Runner/RunningSession.h"

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QHash>

#include <optional>

namespace corvane {

// For a listed session, the held execution that writes it: by the row's own transcript, else by the
// conversation of the same agent, else by the conversation on the same computer whatever the agent.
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

    // One agent transcript.
    struct Transcript {
        ProviderInstance instance;
        ProviderSessionID sessionID;
        bool operator==(const Transcript&) const = default;
    };

    // One conversation of one agent on one computer.
    struct Conversation {
        ProviderInstance instance;
        QString conversationID;
        bool operator==(const Conversation&) const = default;
    };

    class Side {
    public:
        void note(const RunningSession& entry, int order);
        // The execution that writes the listed session's own transcript; none for a provisional row.
        std::optional<SessionKey> writer(const SessionSummary& summary) const;
        // By transcript, else by conversation or thread, the newest launch preferred between the two.
        std::optional<SessionKey> answer(const SessionSummary& summary) const;

        const QHash<Transcript, Candidate>& writers() const { return m_writers; }
        const QHash<Conversation, Candidate>& conversations() const { return m_conversations; }
        const QHash<ThreadIdentity, Candidate>& threads() const { return m_threads; }

    private:
        QHash<Transcript, Candidate> m_writers;
        QHash<Conversation, Candidate> m_conversations;
        QHash<ThreadIdentity, Candidate> m_threads;
    };

    RunningIndex() = default;
    explicit RunningIndex(const QHash<SessionKey, RunningSession>& running);

    // Whether `candidate` wins over `held`: the later launch, then the lower order.
    static bool isBetter(const Candidate& candidate, const Candidate& held);

    Side live;
    Side ended;
};

size_t qHash(const RunningIndex::Transcript& transcript, size_t seed = 0) noexcept;
size_t qHash(const RunningIndex::Conversation& conversation, size_t seed = 0) noexcept;

} // namespace corvane
