/*
 * Gives tests a store, a registry and a reader that share one temporary home folder. A test takes
 * a key from keyOf, passes it with its turns to write, and then reads through reader or store.
 * Because write produces both the transcript file and the index entry, the two agree on path,
 * folder and session. The store and the provider share a virtual clock, so time moves only when a
 * test moves it.
 */
#pragma once

// Conversations written as Claude Code transcripts into a temporary folder, indexed in a real store
// and read back through the real transcript reader and adapter; a reader double around it can refuse.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Files/MirrorError.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include "support/Coroutines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test::conversations {

// One turn to be written; its time is not given here but follows from its place in the list.
struct Said {
    ConversationTurn::Role role = ConversationTurn::Role::user;
    QString text;
};

inline Said you(QString text) {
    return {ConversationTurn::Role::user, std::move(text)};
}
inline Said agent(QString text) {
    return {ConversationTurn::Role::assistant, std::move(text)};
}

class Conversations {
public:
    Conversations() {
        store = std::make_shared<SQLiteSessionStore>(
            runTask(CorvaneDatabase::open(home.filePath(QStringLiteral("index.sqlite")))), clock);
        const auto files = std::make_shared<SystemFileSystem>();
        // The temporary folder stands in for the home directory, so the provider works on the
        // test's transcripts and not on those of the person running it.
        const ProviderContext context{.homeDirectory = home.path(), .fileSystem = files, .clock = clock};
        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{std::make_shared<ClaudeCodeProvider>(context)},
            ProviderRegistry::MachinePorts{files, nullptr, nullptr, std::nullopt});
        reader = std::make_unique<TranscriptReader>(registry, store);
    }

    ~Conversations() { reader.reset(); }

    // Pads the number to twelve digits, so 7 ends the key in 000000000007 and different numbers
    // give different keys. The result is dereferenced unchecked, so the pattern has to stay one
    // that fromRaw accepts.
    static SessionKey keyOf(int n) {
        return *SessionKey::fromRaw(
            QStringLiteral("claude:5e55a000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    }

    // The folder name is /work/app with its slashes turned into dashes and has to match the cwd
    // that write puts into each line.
    QString pathOf(const SessionKey& key) const {
        return home.filePath(QStringLiteral(".claude/projects/-work-app/") + key.identifier() +
                             QStringLiteral(".jsonl"));
    }

    // Writes the session's transcript, oldest turn first, a second apart from `firstAt` (seconds since
    // 1970), and indexes the session.
    void write(const SessionKey& key, const QList<Said>& turns, double firstAt = 1767225600) {
        QDir().mkpath(QFileInfo(pathOf(key)).path());
        QFile file(pathOf(key));
        // Truncating makes a second write for the same key replace the transcript. If the file
        // can't be opened, the assertion leaves the method before anything is indexed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const Said& said = turns[i];
            const bool isUser = said.role == ConversationTurn::Role::user;
            // A user turn carries its text as a plain string, an agent turn as an array of text
            // blocks.
            const QJsonValue content =
                isUser ? QJsonValue(said.text)
                       : QJsonValue(QJsonArray{QJsonObject{{"type", "text"}, {"text", said.text}}});
            const QJsonObject line{
                {"type", isUser ? "user" : "assistant"},
                {"message", QJsonObject{{"role", isUser ? "user" : "assistant"}, {"content", content}}},
                {"timestamp",
                 QDateTime::fromSecsSinceEpoch(qint64(firstAt) + i, Qt::UTC).toString(Qt::ISODate)},
                {"cwd", "/work/app"},
                {"sessionId", key.identifier()}};
            // Compact output has no line breaks of its own, and those inside a text are escaped,
            // so each turn takes exactly one line.
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
        // Closing flushes the file, so the transcript is complete on disk before the session is
        // indexed.
        file.close();
        DiscoveredSession session{key, ProviderID::claudeCode, ProviderSessionID(key.identifier())};
        // One second after the last turn: three turns fall at firstAt, +1 and +2, and the activity
        // at +3. An empty list gives firstAt itself.
        session.lastActivityAt = Date::fromUnix(firstAt + double(turns.size()));
        session.origin = SessionOrigin::interactive;
        session.workingDirectory = QStringLiteral("/work/app");
        session.transcriptPath = pathOf(key);
        DiscoveryBatch batch;
        batch.sessions = {session};
        // Waits until the batch is stored, so the session can be read as soon as write returns.
        runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode), {},
                             std::nullopt));
    }

    // Declared first and so destroyed last: the folder is removed after the fixture has let go of
    // the store whose database lies in it.
    QTemporaryDir home;
    // Starts at the default firstAt, so by default the first turn falls exactly on the clock's
    // time and later turns lie ahead of it until the clock is moved.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date::fromUnix(1767225600));
    std::shared_ptr<SQLiteSessionStore> store;
    std::shared_ptr<ProviderRegistry> registry;
    std::unique_ptr<TranscriptReader> reader;
};

} // namespace corvane::test::conversations
