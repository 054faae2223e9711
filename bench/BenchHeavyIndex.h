#pragma once

#include "BenchAwait.h"
#include "BenchRandom.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"

#include <iterator>

// The index of a heavy user, the same in every bench that measures it: 10,000 sessions of 100 prompts each,
// in 100 folders that each hold 1% of the sessions, their prompts timed, written through the real ingest path.
namespace corvane::bench::heavy {

constexpr int sessionCount = 10000;
constexpr int promptsPerSession = 100;
constexpr int sessionsPerBatch = 100;
constexpr int folderCount = 100;

inline const char* const commonWords[] = {"please", "fix",     "the",    "failing", "test",  "refactor", "parser",
                                          "add",    "logging", "review", "branch",  "build", "function", "error"};

// A prompt of 6 to 25 common words and one rare word, shared by few prompts.
inline QString prompt(Random& random, int session, int sequence) {
    QString text;
    const int words = 6 + random.below(20);
    for (int i = 0; i < words; ++i) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QString::fromLatin1(commonWords[random.below(int(std::size(commonWords)))]);
    }
    text += QStringLiteral(" token%1x%2").arg(session % 997).arg(sequence % 7);
    return text;
}

// Ingests the whole data set into `store` in batches of 100 sessions, the newest active at `now` and each a
// minute older than the one before; `random` draws the prompts.
inline void ingest(SQLiteSessionStore& store, Date now, Random& random) {
    const ProviderInstance instance = ProviderInstance::local(ProviderID::claudeCode);
    for (int first = 0; first < sessionCount; first += sessionsPerBatch) {
        DiscoveryBatch batch;
        IngestionStore::ProjectsByFolder projects;
        for (int s = first; s < first + sessionsPerBatch; ++s) {
            const SessionKey key = SessionKey::session(
                ProviderID::claudeCode, ProviderSessionID(QStringLiteral("session-%1").arg(s)));
            DiscoveredSession session{key, ProviderID::claudeCode, ProviderSessionID(key.identifier())};
            session.lastActivityAt = now.addingSeconds(-60.0 * s);
            session.createdAt = session.lastActivityAt.addingSeconds(-50000);
            session.origin = SessionOrigin::interactive;
            session.workingDirectory = QStringLiteral("/home/me/src/project-%1").arg(s % folderCount);
            session.transcriptPath = QStringLiteral("/home/me/.claude/projects/p/%1.jsonl").arg(s);
            session.gitBranch = QStringLiteral("feature-%1").arg(s % 50);
            if (s % 4 == 0) session.conversationID = QStringLiteral("conversation-%1").arg(s / 8);
            projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
            batch.sessions.append(session);

            QueryChunk chunk;
            chunk.source =
                QuerySource{QStringLiteral("claude:transcript:") + *session.transcriptPath,
                            ProviderID::claudeCode, QuerySource::Kind::transcript, *session.transcriptPath};
            chunk.mode = QueryChunk::Mode::append;
            chunk.cursor.inode = quint64(s + 1);
            chunk.cursor.byteOffset = 1000;
            QList<UserQuery> queries;
            // Five minutes apart up to the session's last activity; every third session was left for five
            // hours halfway through.
            for (int q = 0; q < promptsPerSession; ++q) {
                const double before = 300.0 * (promptsPerSession - 1 - q) + (s % 3 == 0 && q < 50 ? 18000 : 0);
                queries.append(
                    UserQuery(q, prompt(random, s, q), std::nullopt, session.lastActivityAt.addingSeconds(-before)));
            }
            chunk.queries.insert(key, queries);
            batch.queryChunks.append(chunk);
        }
        await(store.apply(std::move(batch), instance, std::move(projects), IndexCursor{now, std::nullopt}));
    }
}

} // namespace corvane::bench::heavy
