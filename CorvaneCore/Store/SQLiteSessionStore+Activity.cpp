// List activity: the last prompt and the came-back mark of every thread, and when prompts were typed.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/RawStatement.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Lists/ListTier.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

namespace {

constexpr int promptTimeLimit = 2000;

QString qText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The thread of one listed session, by its row id.
struct SessionThread {
    qint64 session;
    qsizetype thread;
};

// The threads of the listed sessions, and the sessions whose prompts count for each. Thread i is the
// session `ownKeys[i]` when i is below their count, else conversation `conversations[i - ownKeys.size()]`.
struct ListedThreads {
    // Sessions without a conversation, each a thread of its own, its key being unique.
    std::vector<SessionKey> ownKeys;
    std::vector<ActivityThread> conversations;
    // Ordered by session id.
    std::vector<SessionThread> sessions;

    size_t size() const { return ownKeys.size() + conversations.size(); }
    ActivityThread take(size_t thread) {
        if (thread < ownKeys.size()) return ActivityThread::session(std::move(ownKeys[thread]));
        return std::move(conversations[thread - ownKeys.size()]);
    }

    // The thread of `session`, or -1 when it is not listed or its stored names are not valid. `near` is
    // where the previous session was found: prompts are mostly stored in the order of their sessions.
    qsizetype threadOf(qint64 session, size_t& near) const {
        if (near < sessions.size() && sessions[near].session == session) return sessions[near].thread;
        if (near + 1 < sessions.size() && sessions[near + 1].session == session)
            return sessions[++near].thread;
        const auto found =
            std::lower_bound(sessions.cbegin(), sessions.cend(), session,
                             [](const SessionThread& row, qint64 id) { return row.session < id; });
        if (found == sessions.cend() || found->session != session) return -1;
        near = static_cast<size_t>(found - sessions.cbegin());
        return found->thread;
    }
};

ListedThreads readThreads(SQLite::Database& db) {
    // Not joined to the person's rows: only a row whose folder is missing looks up its override.
    const std::string sql = "SELECT s.id, s.conversation_id, s.machine, s.session_key\n"
                            "FROM sessions s\n"
                            "WHERE " +
                            SessionSQL::listedUnjoined() + "\nORDER BY s.id";
    store::RawStatement row(db.getHandle(), sql.c_str());
    ListedThreads listed;
    // At most every session is listed; growing the arrays as they filled moved every key again.
    const auto sessions = static_cast<size_t>(db.execAndGet("SELECT COUNT(*) FROM sessions").getInt64());
    listed.sessions.reserve(sessions);
    listed.ownKeys.reserve(sessions);
    // Only conversations merge; until every own session is counted, conversation c is numbered -1 - c.
    QHash<ActivityThread, qsizetype> conversationIndex;
    while (row.step()) {
        const qint64 session = row.integer(0);
        if (row.type(1) == SQLITE_NULL) {
            std::optional<SessionKey> key = SessionKey::fromRaw(qText(row.text(3)));
            if (!key) continue;
            listed.sessions.push_back({session, static_cast<qsizetype>(listed.ownKeys.size())});
            listed.ownKeys.push_back(std::move(*key));
            continue;
        }
        const std::string_view text = row.text(2);
        std::optional<MachineID> machine = text.empty() ? std::nullopt : MachineID::fromRaw(qText(text));
        if (!text.empty() && !machine) continue;
        ActivityThread thread = ActivityThread::conversation(std::move(machine), qText(row.text(1)));
        auto found = conversationIndex.constFind(thread);
        if (found == conversationIndex.cend()) {
            found = conversationIndex.insert(thread, static_cast<qsizetype>(listed.conversations.size()));
            listed.conversations.push_back(std::move(thread));
        }
        listed.sessions.push_back({session, -1 - *found});
    }
    const auto own = static_cast<qsizetype>(listed.ownKeys.size());
    for (SessionThread& session : listed.sessions)
        if (session.thread < 0) session.thread = own - 1 - session.thread;
    return listed;
}

// The newest distinct buckets of prompt times, newest first. They are cut down to the limit whenever they
// pile up: the newest of all are among the newest of any part that holds them.
class NewestBuckets {
public:
    void add(std::int64_t bucket) {
        if (m_floor && bucket < *m_floor) return;
        m_buckets.push_back(bucket);
        if (m_buckets.size() >= 4 * size_t(promptTimeLimit)) cut();
    }
    const std::vector<std::int64_t>& newest() {
        cut();
        return m_buckets;
    }

private:
    void cut() {
        std::sort(m_buckets.begin(), m_buckets.end(), std::greater<>());
        m_buckets.erase(std::unique(m_buckets.begin(), m_buckets.end()), m_buckets.end());
        if (m_buckets.size() < size_t(promptTimeLimit)) return;
        m_buckets.resize(size_t(promptTimeLimit));
        m_floor = m_buckets.back();
    }

    std::vector<std::int64_t> m_buckets;
    // Once the limit is reached, the oldest bucket kept: anything older is left out.
    std::optional<std::int64_t> m_floor;
};

// One pass over the prompts' times, grouped and ordered here: a window function over every prompt sorts
// the whole table and parses each time twice, seconds for a heavy user's million prompts. Times are
// whole milliseconds, as they are stored.
ListActivity readActivity(SQLite::Database& db) {
    ListedThreads listed = readThreads(db);

    struct PromptTime {
        qsizetype thread;
        std::int64_t milliseconds;
    };
    std::vector<PromptTime> prompts;
    NewestBuckets buckets;
    constexpr auto bucketMilliseconds = static_cast<std::int64_t>(ListTierRule::promptBucket * 1000);
    {
        store::RawStatement row(db.getHandle(),
                                "SELECT session_id, ts FROM session_queries WHERE ts IS NOT NULL");
        // A session's prompts lie together in the table: its thread is looked up once for the run.
        std::optional<qint64> lastSession;
        qsizetype lastThread = -1;
        size_t near = 0;
        std::optional<std::int64_t> lastBucket;
        while (row.step()) {
            const qint64 session = row.integer(0);
            if (session != lastSession) {
                lastSession = session;
                lastThread = listed.threadOf(session, near);
            }
            if (lastThread < 0) continue;
            // Only a text value is read as a time.
            const std::optional<Date> at =
                row.type(1) == SQLITE_TEXT ? db::dateFromSQLText(row.text(1)) : std::nullopt;
            if (!at) continue;
            const auto milliseconds =
                static_cast<std::int64_t>(std::llround(at->secondsSince1970() * 1000.0));
            prompts.push_back({lastThread, milliseconds});
            // Whole seconds, then whole buckets, each cut toward zero as SQL's integer division cuts.
            const std::int64_t bucket = milliseconds / 1000 / (bucketMilliseconds / 1000);
            if (bucket != lastBucket) {
                lastBucket = bucket;
                buckets.add(bucket);
            }
        }
    }

    // Each thread's times side by side in one array, in the threads' order: thread i's from `starts[i]`.
    std::vector<size_t> starts(listed.size() + 1, 0);
    for (const PromptTime& prompt : prompts)
        ++starts[static_cast<size_t>(prompt.thread) + 1];
    qsizetype prompted = 0;
    for (size_t i = 1; i < starts.size(); ++i) {
        prompted += starts[i] > 0 ? 1 : 0;
        starts[i] += starts[i - 1];
    }
    std::vector<std::int64_t> times(prompts.size());
    {
        std::vector<size_t> next(starts.cbegin(), starts.cend() - 1);
        for (const PromptTime& prompt : prompts)
            times[next[static_cast<size_t>(prompt.thread)]++] = prompt.milliseconds;
    }
    std::vector<PromptTime>().swap(prompts);

    ListActivity activity;
    activity.threads.reserve(prompted);
    constexpr auto returnMilliseconds = static_cast<std::int64_t>(ListTierRule::returnGap * 1000);
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto first = times.begin() + static_cast<std::ptrdiff_t>(starts[i]);
        const auto last = times.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]);
        if (first == last) continue;
        std::sort(first, last);
        bool returned = false;
        for (auto at = first + 1; at < last && !returned; ++at)
            returned = *at - *(at - 1) >= returnMilliseconds;
        // Moved in: `insert` copies the key.
        activity.threads.emplace(
            listed.take(i),
            ThreadActivity{Date::fromUnix(static_cast<double>(*(last - 1)) / 1000.0), returned});
    }

    const std::vector<std::int64_t>& newest = buckets.newest();
    activity.promptTimes.reserve(static_cast<qsizetype>(newest.size()));
    for (const std::int64_t bucket : newest)
        activity.promptTimes.append(Date::fromUnix(static_cast<double>(bucket) * ListTierRule::promptBucket));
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
