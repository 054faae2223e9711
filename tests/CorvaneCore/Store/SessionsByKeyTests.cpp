#include "ListsTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class SessionsByKey : public ListsTest {};

// A store that answers with the protocol's default, one `session` per distinct key.
class DefaultByKeyStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override {
        asked.append(key.rawValue());
        return SQLiteSessionStore::session(key);
    }
    QCoro::Task<QHash<SessionKey, SessionSummary>> sessionsByKey(QList<SessionKey> keys) override {
        return SessionStore::sessionsByKey(std::move(keys));
    }
    QStringList asked;
};

TEST_F(SessionsByKey, GivesEachKnownKeyTheRowThatItsOwnLookUpGives) {
    insert({.key = "claude:a1", .conversation = "conv", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:a2", .conversation = "conv", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:quiet", .origin = "automated", .availability = "folderMissing"});
    const QString remote = "claude:far@" + remoteMachine().rawValue();
    insert({.key = remote, .machine = remoteMachine().rawValue()});
    // Text that would change a query built by pasting it in finds nothing and harms nothing.
    const QString odd = QStringLiteral(R"(claude:x"]') OR 1=1 --)");
    insert({.key = odd});
    runTask(store->setArchived(true, key("claude:quiet")));

    const QList<SessionKey> asked{key("claude:a1"), key(remote), key("claude:quiet"), key("claude:a1"),
                                  key("claude:none"), key(odd), key(R"(claude:x")")};
    DefaultByKeyStore byDefault(store->database(), clock);
    for (SessionStore* answering : {static_cast<SessionStore*>(store.get()), static_cast<SessionStore*>(&byDefault)}) {
        const QHash<SessionKey, SessionSummary> found = runTask(answering->sessionsByKey(asked));
        QStringList keys;
        for (const SessionKey& each : found.keys())
            keys.append(each.rawValue());
        keys.sort();
        EXPECT_EQ(keys, (QStringList{"claude:a1", remote, "claude:quiet", odd}));
        // Unlisted, archived, an older segment: exactly what the single look-up gives.
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            EXPECT_EQ(it.value(), runTask(store->session(it.key()))) << it.key().rawValue().toStdString();
    }
    EXPECT_EQ(byDefault.asked.size(), 6) << "the default asks each distinct key once";
    EXPECT_TRUE(runTask(store->sessionsByKey({})).isEmpty());
}

TEST_F(SessionsByKey, ThousandsOfKeysAreAnsweredAndAnErrorReachesTheCaller) {
    insert({.key = "claude:tab7"});
    insert({.key = "claude:tab2999"});
    QList<SessionKey> keys;
    for (int i = 0; i < 3000; ++i)
        keys.append(key(QStringLiteral("claude:tab%1").arg(i)));
    const QHash<SessionKey, SessionSummary> found = runTask(store->sessionsByKey(keys));
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(key("claude:tab2999")));

    exec("DROP TABLE session_user");
    EXPECT_THROW(runTask(store->sessionsByKey(keys)), std::exception);
}

} // namespace
