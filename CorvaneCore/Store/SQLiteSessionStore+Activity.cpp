// List activity: the last prompt and the came-back mark of every thread, and when prompts were typed.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionSQL.h"

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Lists/ListTier.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

namespace {

constexpr int promptTimeLimit = 2000;

ListActivity readActivity(SQLite::Database& db) {
    ListActivity activity;
    {
        SQLite::Statement statement(
            db, std::string("WITH p AS (\n"
                            "  SELECT s.machine AS machine, s.conversation_id AS conversation_id,\n"
                            "    CASE WHEN s.conversation_id IS NULL THEN s.session_key END AS solo,\n"
                            "    q.ts AS ts, julianday(q.ts) AS j\n"
                            "  FROM session_queries q\n"
                            "  JOIN sessions s ON s.id = q.session_id\n"
                            "  LEFT JOIN session_user u ON u.session_key = s.session_key\n"
                            "  WHERE q.ts IS NOT NULL AND ") +
                    SessionSQL::listed() +
                    "\n),\n"
                    "g AS (\n"
                    "  SELECT machine, conversation_id, solo, ts,\n"
                    "    j - LAG(j) OVER (PARTITION BY machine, conversation_id, solo ORDER BY j) AS gap\n"
                    "  FROM p\n"
                    ")\n"
                    "SELECT machine, conversation_id, solo, MAX(ts) AS last_prompt,\n"
                    "  MAX(COALESCE(gap, 0) >= ?) AS returned\n"
                    "FROM g\n"
                    "GROUP BY machine, conversation_id, solo");
        store::bindAll(statement, {ListTierRule::returnGap / 86400.0});
        while (statement.executeStep()) {
            const std::optional<QString> machineText = store::optionalText(statement, 0);
            const std::optional<QString> conversation = store::optionalText(statement, 1);
            const std::optional<QString> solo = store::optionalText(statement, 2);
            const std::optional<Date> lastPrompt = store::optionalDate(statement, 3);
            if (!lastPrompt) continue;
            std::optional<ActivityThread> thread;
            if (conversation) {
                const QString text = machineText.value_or(QString());
                const std::optional<MachineID> machine =
                    text.isEmpty() ? std::nullopt : MachineID::fromRaw(text);
                if (!text.isEmpty() && !machine) continue;
                thread = ActivityThread::conversation(machine, *conversation);
            } else if (solo) {
                if (const std::optional<SessionKey> key = SessionKey::fromRaw(*solo))
                    thread = ActivityThread::session(*key);
            }
            if (!thread) continue;
            activity.threads.insert(
                *thread, ThreadActivity{*lastPrompt, store::optionalInteger(statement, 4).value_or(0) != 0});
        }
    }
    SQLite::Statement statement(
        db, std::string("SELECT DISTINCT CAST(strftime('%s', q.ts) AS INTEGER) / ? AS bucket\n"
                        "FROM session_queries q\n"
                        "JOIN sessions s ON s.id = q.session_id\n"
                        "LEFT JOIN session_user u ON u.session_key = s.session_key\n"
                        "WHERE q.ts IS NOT NULL AND ") +
                SessionSQL::listed() +
                "\n"
                "ORDER BY bucket DESC\n"
                "LIMIT ?");
    store::bindAll(statement, {static_cast<std::int64_t>(ListTierRule::promptBucket), promptTimeLimit});
    while (statement.executeStep()) {
        const std::optional<qint64> bucket = store::optionalInteger(statement, 0);
        if (bucket)
            activity.promptTimes.append(
                Date::fromUnix(static_cast<double>(*bucket) * ListTierRule::promptBucket));
    }
    return activity;
}

using ActivityAnswer = std::variant<ListActivity, std::exception_ptr>;

} // namespace

// Activity reads, one at a time: the read is a window over every prompt, and several beside each other
// slow each other down. A request made while one reads waits, and every request that waited is served by
// one read begun after them all, so no answer is older than its request.
struct store::ActivityReads {
    bool running = false;
    std::vector<ChannelSender<ActivityAnswer>> waiting;
};

namespace {

QCoro::Task<> serveActivityReads(std::shared_ptr<db::DatabasePool> pool,
                                 std::shared_ptr<store::ActivityReads> reads) {
    while (!reads->waiting.empty()) {
        const std::vector<ChannelSender<ActivityAnswer>> served = std::exchange(reads->waiting, {});
        ActivityAnswer answer;
        try {
            auto task = pool->read(readActivity);
            answer = co_await std::move(task);
        } catch (...) {
            answer = std::current_exception();
        }
        for (const ChannelSender<ActivityAnswer>& sender : served)
            sender.send(answer);
    }
    reads->running = false;
}

} // namespace

QCoro::Task<ListActivity> SQLiteSessionStore::listActivity() {
    if (!m_activityReads) m_activityReads = std::make_shared<store::ActivityReads>();
    const std::shared_ptr<store::ActivityReads> reads = m_activityReads;
    Channel<ActivityAnswer> answered;
    reads->waiting.push_back(answered.sender());
    if (!reads->running) {
        reads->running = true;
        serveActivityReads(m_database.writer(), reads);
    }
    std::optional<ActivityAnswer> answer = co_await answered.next();
    if (!answer) throw std::logic_error("the activity read ended without an answer");
    if (auto* error = std::get_if<std::exception_ptr>(&*answer)) std::rethrow_exception(*error);
    co_return std::get<ListActivity>(std::move(*answer));
}

} // namespace corvane
