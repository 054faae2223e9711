// List activity: the last prompt and the came-back mark of every thread, and when prompts were typed.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionSQL.h"

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Lists/ListTier.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

namespace {

constexpr int promptTimeLimit = 2000;

// The thread a listed session's prompts count for, or none when its stored names are not valid.
std::optional<ActivityThread> threadOf(const SQLite::Statement& statement) {
    const std::optional<QString> conversation = store::optionalText(statement, 1);
    if (!conversation) {
        const std::optional<SessionKey> key = SessionKey::fromRaw(store::text(statement, 3));
        return key ? std::optional(ActivityThread::session(*key)) : std::nullopt;
    }
    const QString text = store::optionalText(statement, 2).value_or(QString());
    const std::optional<MachineID> machine = text.isEmpty() ? std::nullopt : MachineID::fromRaw(text);
    if (!text.isEmpty() && !machine) return std::nullopt;
    return ActivityThread::conversation(machine, *conversation);
}

// One pass over the prompts' times, grouped and ordered here: a window function over every prompt sorts
// the whole table and parses each time twice, seconds for a heavy user's million prompts. Times are
// whole milliseconds, as they are stored.
ListActivity readActivity(SQLite::Database& db) {
    QHash<ActivityThread, qsizetype> threadIndex;
    QList<ActivityThread> threads;
    QHash<qint64, qsizetype> threadOfSession;
    {
        SQLite::Statement statement(db, std::string("SELECT s.id, s.conversation_id, s.machine, s.session_key\n"
                                                    "FROM sessions s\n"
                                                    "LEFT JOIN session_user u ON u.session_key = s.session_key\n"
                                                    "WHERE ") +
                                            SessionSQL::listed());
        while (statement.executeStep()) {
            const std::optional<ActivityThread> thread = threadOf(statement);
            if (!thread) continue;
            auto found = threadIndex.constFind(*thread);
            if (found == threadIndex.cend()) {
                found = threadIndex.insert(*thread, threads.size());
                threads.append(*thread);
            }
            threadOfSession.insert(statement.getColumn(0).getInt64(), *found);
        }
    }

    std::vector<std::vector<std::int64_t>> times(static_cast<size_t>(threads.size()));
    std::unordered_set<std::int64_t> buckets;
    constexpr auto bucketMilliseconds = static_cast<std::int64_t>(ListTierRule::promptBucket * 1000);
    {
        SQLite::Statement statement(db, "SELECT session_id, ts FROM session_queries WHERE ts IS NOT NULL");
        // A session's prompts lie together in the table: its thread is looked up once for the run.
        std::optional<qint64> lastSession;
        qsizetype lastThread = -1;
        std::optional<std::int64_t> lastBucket;
        while (statement.executeStep()) {
            const qint64 session = statement.getColumn(0).getInt64();
            if (session != lastSession) {
                lastSession = session;
                lastThread = threadOfSession.value(session, -1);
            }
            if (lastThread < 0) continue;
            const std::optional<Date> at = store::optionalDate(statement, 1);
            if (!at) continue;
            const auto milliseconds = static_cast<std::int64_t>(std::llround(at->secondsSince1970() * 1000.0));
            times[static_cast<size_t>(lastThread)].push_back(milliseconds);
            // Whole seconds, then whole buckets, each cut toward zero as SQL's integer division cuts.
            const std::int64_t bucket = milliseconds / 1000 / (bucketMilliseconds / 1000);
            if (bucket != lastBucket) {
                lastBucket = bucket;
                buckets.insert(bucket);
            }
        }
    }

    ListActivity activity;
    constexpr auto returnMilliseconds = static_cast<std::int64_t>(ListTierRule::returnGap * 1000);
    for (size_t i = 0; i < times.size(); ++i) {
        std::vector<std::int64_t>& thread = times[i];
        if (thread.empty()) continue;
        std::sort(thread.begin(), thread.end());
        bool returned = false;
        for (size_t k = 1; k < thread.size() && !returned; ++k)
            returned = thread[k] - thread[k - 1] >= returnMilliseconds;
        activity.threads.insert(threads[static_cast<qsizetype>(i)],
                                ThreadActivity{Date::fromUnix(static_cast<double>(thread.back()) / 1000.0), returned});
    }

    std::vector<std::int64_t> newest(buckets.begin(), buckets.end());
    const size_t kept = std::min(newest.size(), static_cast<size_t>(promptTimeLimit));
    std::partial_sort(newest.begin(), newest.begin() + static_cast<std::ptrdiff_t>(kept), newest.end(),
                      std::greater<>());
    activity.promptTimes.reserve(static_cast<qsizetype>(kept));
    for (size_t i = 0; i < kept; ++i)
        activity.promptTimes.append(
            Date::fromUnix(static_cast<double>(newest[i]) * ListTierRule::promptBucket));
    return activity;
}

using ActivityAnswer = std::variant<ListActivity, std::exception_ptr>;

} // namespace

// Activity reads, one at a time: each reads every prompt's time, and several beside each other slow each
// other down. A request made while one reads joins it when nothing was committed since it began, since its
// snapshot then holds all the request could see; otherwise it waits, and every request that waited is
// served by one read begun after them all. No answer is older than its request.
struct store::ActivityReads {
    bool running = false;
    // The pool's commit count when the running read was begun.
    quint64 runningFrom = 0;
    // Those the running read answers: the ones it was begun for and the ones that joined it.
    std::vector<ChannelSender<ActivityAnswer>> servedByRunning;
    std::vector<ChannelSender<ActivityAnswer>> waiting;
};

namespace {

QCoro::Task<> serveActivityReads(std::shared_ptr<db::DatabasePool> pool,
                                 std::shared_ptr<store::ActivityReads> reads) {
    while (!reads->waiting.empty()) {
        reads->servedByRunning = std::exchange(reads->waiting, {});
        reads->runningFrom = pool->commitCount();
        ActivityAnswer answer;
        try {
            auto task = pool->read(readActivity);
            answer = co_await std::move(task);
        } catch (...) {
            answer = std::current_exception();
        }
        const std::vector<ChannelSender<ActivityAnswer>> served = std::exchange(reads->servedByRunning, {});
        for (const ChannelSender<ActivityAnswer>& sender : served)
            sender.send(answer);
    }
    reads->running = false;
}

} // namespace

QCoro::Task<ListActivity> SQLiteSessionStore::listActivity() {
    if (!m_activityReads) m_activityReads = std::make_shared<store::ActivityReads>();
    const std::shared_ptr<store::ActivityReads> reads = m_activityReads;
    const std::shared_ptr<db::DatabasePool> pool = m_database.writer();
    Channel<ActivityAnswer> answered;
    if (reads->running && pool->commitCount() == reads->runningFrom)
        reads->servedByRunning.push_back(answered.sender());
    else
        reads->waiting.push_back(answered.sender());
    if (!reads->running) {
        reads->running = true;
        serveActivityReads(pool, reads);
    }
    std::optional<ActivityAnswer> answer = co_await answered.next();
    if (!answer) throw std::logic_error("the activity read ended without an answer");
    if (auto* error = std::get_if<std::exception_ptr>(&*answer)) std::rethrow_exception(*error);
    co_return std::get<ListActivity>(std::move(*answer));
}

} // namespace corvane
