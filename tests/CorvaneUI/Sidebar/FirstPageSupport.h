#pragma once

// The first page of the window's session list, for the tests that look at it: a store whose whole list
// waits to be read until the test lets it through, and folders of sessions shaped as long lists are.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include <QTimeZone>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::test {

// A whole list slow to read: its reads wait until `letThrough`, as a long list's read is still under way
// while its page is drawn. The page is read at once.
class SlowWholeListStore : public FailingStore {
public:
    using FailingStore::FailingStore;
    StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter filter) override {
        using Observation = StoreObservation<QList<SessionSummary>>;
        db::DatabasePool* pool = database().writer().get();
        return Observation::observeStoppable(
            database().writer(),
            [gate = m_gate, filter, pool](SQLite::Database& db, const CancellationToken& stop) {
                {
                    // Not for ever: a page that never comes fails the test, not the run.
                    std::unique_lock lock(gate->mutex);
                    gate->opened.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
                }
                return store::readListing(db, pool, filter, 2000, 500, stop);
            },
            Observation::Buffering::newestOnly, Observation::Start::onFirstIteration,
            QStringLiteral("session"), Observation::Runs::coalesced);
    }
    void letThrough() {
        {
            const std::lock_guard lock(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->opened.notify_all();
    }
    ~SlowWholeListStore() override { letThrough(); }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

class FirstPageTest : public WindowModelTest {
protected:
    // A folder, a git repository or a linked worktree of one.
    qint64 folder(const QString& path, std::optional<QString> worktreeOf = std::nullopt,
                  const QString& machine = QString()) {
        const QString common = (worktreeOf ? *worktreeOf : path) + QStringLiteral("/.git");
        const QString gitDir =
            worktreeOf ? common + QStringLiteral("/worktrees/") + path.section(u'/', -1) : common;
        return pool()->writeNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, "INSERT INTO projects (machine, path, name, repo_root, git_dir, "
                                            "common_git_dir) VALUES (?, ?, ?, ?, ?, ?)");
            store::bindAll(statement, {machine, path, path.section(u'/', -1), path, gitDir, common});
            statement.exec();
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }
    // A session created `day` days into March 2026 (hours within it), with one prompt then.
    qint64 session(const QString& key, std::optional<qint64> project, double day,
                   std::optional<QString> conversation = std::nullopt, const QString& machine = QString()) {
        const QString at = QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc())
                               .addSecs(qint64(day * 86400))
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const qint64 id = insert({.key = key,
                                  .conversation = conversation,
                                  .machine = machine,
                                  .created = at,
                                  .lastActivity = at,
                                  .projectID = project});
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, 0, 'p', 'p', ?)",
            {id, at});
        return id;
    }
    // Sixty folders of four sessions, "claude:f<folder>-<n>": folder f's newest `start - f * 0.3` days into
    // March 2026, each next one `step` days older; with `worktrees`, folder 3 of every ten a worktree of the
    // folder after it.
    void sixtyFolders(double start, double step, bool worktrees = false) {
        for (int f = 0; f < 60; ++f) {
            const qint64 id =
                folder(QStringLiteral("/w/f%1").arg(f),
                       worktrees && f % 10 == 3 ? std::optional<QString>(QStringLiteral("/w/f%1").arg(f + 1))
                                                : std::nullopt);
            for (int s = 0; s < 4; ++s)
                session(QStringLiteral("claude:f%1-%2").arg(f).arg(s), id, start - f * 0.3 - s * step);
        }
    }
    std::optional<SessionListPage> page(const SessionFilter& filter, qsizetype groups, qsizetype rows) {
        return runTask(
            store->firstPage(filter, groups, rows,
                             [=](const QList<SessionSummary>& offered, const std::optional<Date>& bound) {
                                 return SessionBrowserModel::choosePage(offered, bound, groups, rows);
                             }));
    }
};

} // namespace corvane::test
