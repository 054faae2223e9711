#include "CorvaneUI/Lists/SessionBrowserModel.h"

#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/LaunchMetrics.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

// Below this many rows an ungrouped delivery is compared where it lands: a worker's round trip would cost
// more.
constexpr qsizetype worthAWorker = 500;

// What a worker found of a delivery: whether it equals the rows held, its groups when it does not, and
// the rows to take in its place when some of them equal the held rows at their places.
struct Judged {
    bool shown = false;
    std::optional<QList<ProjectGroup>> groups;
    std::optional<QList<SessionSummary>> rows;
};

// The places where delivered rows differ from the held rows of a list of as many, in order; none when more
// than `most` differ. Thousands of rows are compared in parts side by side on the pool's threads: an equal
// delivery of rows read apart compares every field of every row, and one thread alone takes most of a
// millisecond over ten thousand of them. The calling thread takes every part no other thread began.
std::optional<QList<qsizetype>> differingPlaces(const QList<SessionSummary>& rows,
                                                const QList<SessionSummary>& held, qsizetype most) {
    constexpr qsizetype rowsPerPart = 2500;
    constexpr qsizetype mostParts = 4;
    const qsizetype partCount = std::clamp<qsizetype>(rows.size() / rowsPerPart, 1, mostParts);
    struct Parts {
        // The lists are held here: a thread that begins after the caller returned finds no part left.
        QList<SessionSummary> rows;
        QList<SessionSummary> held;
        qsizetype count = 0;
        qsizetype most = 0;
        std::vector<QList<qsizetype>> differing;
        std::atomic<qsizetype> next{0};
        std::atomic<qsizetype> found{0};
        std::mutex mutex;
        std::condition_variable finished;
        qsizetype done = 0;
        void take() {
            // Read only: a row taken from a list that may detach would copy every row.
            const SessionSummary* delivered = std::as_const(rows).constData();
            const SessionSummary* kept = std::as_const(held).constData();
            for (qsizetype part = next++; part < count; part = next++) {
                const qsizetype from = rows.size() * part / count;
                const qsizetype to = rows.size() * (part + 1) / count;
                QList<qsizetype>& places = differing[size_t(part)];
                for (qsizetype i = from; i < to && found.load(std::memory_order_relaxed) <= most; ++i)
                    if (!(delivered[i] == kept[i])) {
                        places.append(i);
                        ++found;
                    }
                const std::lock_guard lock(mutex);
                if (++done == count) finished.notify_all();
            }
        }
    };
    auto parts = std::make_shared<Parts>();
    parts->rows = rows;
    parts->held = held;
    parts->count = partCount;
    parts->most = most;
    parts->differing.resize(size_t(partCount));
    for (qsizetype helper = 1; helper < partCount; ++helper)
        QThreadPool::globalInstance()->start([parts] { parts->take(); });
    parts->take();
    {
        std::unique_lock lock(parts->mutex);
        parts->finished.wait(lock, [&] { return parts->done == parts->count; });
    }
    if (parts->found > most) return std::nullopt;
    QList<qsizetype> places;
    for (const QList<qsizetype>& part : parts->differing)
        places.append(part);
    return places;
}

// Compares delivered rows with those held, place by place. A delivery of as many rows mostly repeats them
// with one row changed: the rows equal to the held ones are taken from those held, so that whatever is
// drawn from them compares by identity rather than field by field.
Judged judgeRows(const QList<SessionSummary>& rows, const QList<SessionSummary>& held) {
    if (rows.size() != held.size()) return {};
    // Mostly other rows: the delivery is taken as it is.
    const std::optional<QList<qsizetype>> differing = differingPlaces(rows, held, rows.size() / 2);
    if (!differing) return {};
    if (differing->isEmpty()) return {.shown = true};
    QList<SessionSummary> kept = held;
    for (const qsizetype i : *differing)
        kept[i] = rows[i];
    return {.rows = std::move(kept)};
}

// Whether the rows are copies of those held, judged by their ends: such rows compare by identity.
bool sharesFields(const QList<SessionSummary>& rows, const QList<SessionSummary>& held) {
    return !rows.isEmpty() && rows.size() == held.size() && &rows.first().fields() == &held.first().fields() &&
           &rows.last().fields() == &held.last().fields();
}

// Lets go of the rows a delivery replaced, and their groups, on a worker when they are many: the last
// count on thousands of rows is a free each, which the main thread need not wait for.
void releaseLater(QList<SessionSummary> rows, QList<ProjectGroup> groups) {
    if (rows.size() >= worthAWorker) releaseOnWorker(std::pair(std::move(rows), std::move(groups)));
}

} // namespace

// One observation of one filter. The model and the run's task share it; the model lets go of it when it
// stops, and the task, woken by the stream's end, then leaves without touching the model's state.
struct SessionBrowserModel::Run {
    std::optional<StoreObservation<QList<SessionSummary>>> stream;
    const bool groupsRows;
    bool cancelled = false;
    // The run has handled a rows result.
    bool delivered = false;
};

SessionBrowserModel::SessionBrowserModel(SessionStore& store, SessionFilter filter, bool timesLaunch,
                                         bool groupsRows, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_timesLaunch(timesLaunch)
    , m_groupsRows(groupsRows)
    , m_filter(std::move(filter)) {}

SessionBrowserModel::~SessionBrowserModel() {
    stop();
}

std::unique_ptr<SessionBrowserModel> SessionBrowserModel::windowList(SessionStore& store) {
    auto list = std::make_unique<SessionBrowserModel>(
        store, SessionFilter{.sort = SessionFilter::Sort::created, .pinnedFirst = true}, true, true);
    list->setReadsFirstPage(true);
    return list;
}

SessionListPage::Choice SessionBrowserModel::choosePage(const QList<SessionSummary>& offered,
                                                        const std::optional<Date>& bound, qsizetype groups,
                                                        qsizetype rows) {
    const QList<ProjectGroup> grouped = ProjectGroup::group(offered);
    SessionListPage::Choice choice;
    qsizetype taken = 0;
    qsizetype heldRows = 0;
    for (; taken < grouped.size(); ++taken) {
        const ProjectGroup& group = grouped[taken];
        // A repository's worktrees follow it: the page ends only before a group that nests under none.
        if (!group.worktreeOf) {
            if (taken >= groups || heldRows >= rows) break;
            if (bound) {
                // Sessions without a folder come last, wherever they lie.
                if (!group.project) break;
                Date newest = Date::distantPast();
                for (const SessionSummary& session : group.sessions)
                    if (session.createdAt() && *session.createdAt() > newest) newest = *session.createdAt();
                if (!(newest > *bound)) break;
            }
        }
        for (const SessionSummary& session : group.sessions)
            choice.keys.append(session.key());
        heldRows += group.sessions.size();
    }
    choice.whole = !bound && taken == grouped.size();
    return choice;
}

std::unique_ptr<SessionBrowserModel> SessionBrowserModel::projectMembersList(SessionStore& store) {
    return std::make_unique<SessionBrowserModel>(store,
                                                 SessionFilter{.userProjectMembers = true,
                                                               .showArchived = true,
                                                               .sort = SessionFilter::Sort::created,
                                                               .pinnedFirst = true},
                                                 false, false);
}

std::unique_ptr<SessionBrowserModel> SessionBrowserModel::archivedProbeList(SessionStore& store) {
    return std::make_unique<SessionBrowserModel>(store,
                                                 SessionFilter{.showArchived = true,
                                                               .archivedOnly = true,
                                                               .sort = SessionFilter::Sort::created,
                                                               .pinnedFirst = true,
                                                               .limit = 1},
                                                 false, false);
}

void SessionBrowserModel::start() {
    startRun(true);
}

void SessionBrowserModel::startRun(bool reads) {
    if (m_run) return;
    if (m_page) {
        m_page.reset();
        Q_EMIT pageChanged();
    }
    auto run = std::shared_ptr<Run>(new Run{.groupsRows = m_groupsRows});
    m_run = run;
    m_answered = false;
    // The page is asked first, and the whole list at once beside it: held back, the whole list would come
    // later wherever the page does not come first, as when the activity its tiers wait for is long to read.
    if (m_readsFirstPage && !m_everDelivered) readPage(QPointer<SessionBrowserModel>(this), run);
    if (reads) run->stream = m_store.observeSessions(m_filter.value());
    if (onStart) {
        // Copied: the callback may replace itself.
        const auto receiver = onStart;
        receiver();
    }
    if (reads) follow(QPointer<SessionBrowserModel>(this), std::move(run));
}

void SessionBrowserModel::stop() {
    if (const std::shared_ptr<Run> run = std::exchange(m_run, nullptr)) {
        run->cancelled = true;
        // Letting the stream go ends the store's observation and wakes the run's task.
        run->stream.reset();
    }
}

void SessionBrowserModel::setFilter(const SessionFilter& filter) {
    const SessionFilter old = m_filter.value();
    m_filter = filter;
    if (filter == old) return;
    // Rows that answer the same filter without the archived sessions need only those beside them: the
    // whole list is read all the same, and replaces them if anything changed meanwhile.
    SessionFilter unarchived = filter;
    unarchived.showArchived = false;
    const bool addsArchived = filter.showArchived && !old.showArchived && unarchived == old && m_run &&
                              m_run->delivered && !m_failure.value();
    const QList<SessionSummary> held = addsArchived ? m_rows.value() : QList<SessionSummary>();
    stop();
    startRun(!addsArchived);
    if (addsArchived && m_run) addArchived(QPointer<SessionBrowserModel>(this), m_run, held);
    if (onFilterChange) onFilterChange();
}

std::optional<SessionStatus> SessionBrowserModel::status(const SessionKey& key) const {
    const auto found = m_statuses.constFind(key);
    if (found == m_statuses.constEnd()) return std::nullopt;
    return *found;
}

bool SessionBrowserModel::shows(const QList<SessionSummary>& rows) const {
    return rows == m_rows.value();
}

bool SessionBrowserModel::takes(const Run& run, bool shown) const {
    return !run.delivered || m_failure.value() || !shown;
}

void SessionBrowserModel::handle(Run& run, StoreResult<QList<SessionSummary>> element, bool shown,
                                 std::optional<QList<ProjectGroup>> grouped) {
    const bool first = !m_answered;
    m_answered = true;
    if (CorvaneError* error = std::get_if<CorvaneError>(&element)) {
        m_failure = std::move(*error);
        if (first) Q_EMIT answered();
        return;
    }
    // The caller has already passed over rows the model would not take, and compared the rest with those
    // shown: rows equal to them keep their groups, and others are not compared a second time.
    QList<SessionSummary>& delivered = std::get<QList<SessionSummary>>(element);
    if (!shown) {
        QList<SessionSummary> replacedRows = m_rows.value();
        m_rows.setValueBypassingBindings(delivered);
        m_rows.notify();
        QList<ProjectGroup> replacedGroups;
        if (run.groupsRows) {
            // Groups equal to those held are left over: they go here, not after the receiver's call.
            QList<ProjectGroup> groups = grouped ? std::move(*grouped) : ProjectGroup::group(delivered);
            replacedGroups = m_groups.value();
            // Other rows make other groups: comparing them would read every row's fields once more.
            m_groups.setValueBypassingBindings(std::move(groups));
            m_groups.notify();
        }
        releaseLater(std::move(replacedRows), std::move(replacedGroups));
    }
    m_failure = std::nullopt;
    if (onRows) {
        // Copied: the callback may replace itself.
        const auto receiver = onRows;
        receiver(delivered);
    }
    if (m_timesLaunch) LaunchMetrics::recordBrowserReady();
    run.delivered = true;
    m_everDelivered = true;
    if (m_page) {
        // The rows stand for the page now; whoever drew it has taken what it needs.
        m_page.reset();
        Q_EMIT pageChanged();
    }
    if (first) Q_EMIT answered();
}

void SessionBrowserModel::runEnded(const Run& run) {
    if (m_run.get() == &run) m_run.reset();
}

QCoro::Task<> SessionBrowserModel::readPage(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run) {
    std::optional<SessionListPage> read;
    try {
        auto reading = model->m_store.firstPage(
            model->m_filter.value(), pageGroups, pageRows,
            [](const QList<SessionSummary>& offered, const std::optional<Date>& bound) {
                return choosePage(offered, bound);
            });
        read = co_await std::move(reading);
    } catch (const std::exception& error) {
        // The whole list's read reports what failed; the page is only a head start.
        qCWarning(Log::ui(), "reading the list's first page failed: %s",
                  qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
    }
    if (run->cancelled || !model) co_return;
    // Rows that came first stand for the page.
    if (read && !run->delivered && !model->m_answered) {
        Page page{.rows = std::move(read->rows), .whole = read->whole};
        page.groups = ProjectGroup::group(page.rows);
        model->m_page = std::move(page);
        Q_EMIT model->pageChanged();
    }
}

QCoro::Task<> SessionBrowserModel::addArchived(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run,
                                               QList<SessionSummary> unarchived) {
    std::optional<QList<SessionSummary>> rows;
    try {
        auto reading = model->m_store.withArchived(model->m_filter.value(), std::move(unarchived));
        rows = co_await std::move(reading);
    } catch (const std::exception& error) {
        // The whole list's read reports what failed; these rows are only a head start.
        qCWarning(Log::ui(), "reading the archived sessions failed: %s",
                  qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
    }
    if (run->cancelled || !model) co_return;
    if (rows) {
        if (model->onRowsComing) {
            // Copied: the callback may replace itself.
            const auto receiver = model->onRowsComing;
            receiver(*rows);
        }
        std::optional<QList<ProjectGroup>> grouped;
        if (run->groupsRows) {
            auto grouping = runOnWorker([rows = *rows] { return ProjectGroup::group(rows); });
            QList<ProjectGroup> groups = co_await std::move(grouping);
            if (run->cancelled || !model) co_return;
            grouped = std::move(groups);
        }
        model->handle(*run, std::move(*rows), false, std::move(grouped));
    }
    // The whole list follows: equal, it is passed over; anything written meanwhile replaces these rows.
    run->stream = model->m_store.observeSessions(model->m_filter.value());
    follow(std::move(model), std::move(run));
}

QCoro::Task<> SessionBrowserModel::follow(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run) {
    while (run->stream) {
        auto next = run->stream->next();
        std::optional<StoreResult<QList<SessionSummary>>> element = co_await std::move(next);
        // A cancelled run never touches the model: it must not clear the handle of the run that
        // replaced it, nor hand it a result of the old filter.
        if (run->cancelled || !model) co_return;
        if (!element) {
            model->runEnded(*run);
            co_return;
        }
        // Rows are compared with those shown once, here: equal ones are passed over, or, as a new run's
        // first result, handled without grouping them again.
        std::optional<QList<ProjectGroup>> grouped;
        const auto* rows = std::get_if<QList<SessionSummary>>(&*element);
        bool shown = false;
        if (rows && sharesFields(*rows, model->m_rows.value())) {
            // Copies of the rows held compare by identity, at once: no worker is worth it.
            shown = model->shows(*rows);
            if (!model->takes(*run, shown)) continue;
            if (!shown && run->groupsRows) {
                auto grouping = runOnWorker([rows = *rows] { return ProjectGroup::group(rows); });
                QList<ProjectGroup> groups = co_await std::move(grouping);
                if (run->cancelled || !model) co_return;
                grouped = std::move(groups);
            }
        } else if (rows && (run->groupsRows || rows->size() >= worthAWorker)) {
            // Comparing thousands of rows with those held, and grouping them, run on a worker. Only this
            // run's handling changes the rows held, and it waits here; a run that replaced it is `cancelled`.
            if (model->onRowsComing) {
                // Copied: the callback may replace itself.
                const auto receiver = model->onRowsComing;
                receiver(*rows);
            }
            auto judging = runOnWorker([rows = *rows, held = model->m_rows.value(), groups = run->groupsRows] {
                Judged judged = judgeRows(rows, held);
                if (!judged.shown && groups)
                    judged.groups = ProjectGroup::group(judged.rows ? *judged.rows : rows);
                return judged;
            });
            Judged judged = co_await std::move(judging);
            if (run->cancelled || !model) co_return;
            shown = judged.shown;
            grouped = std::move(judged.groups);
            if (judged.rows) std::get<QList<SessionSummary>>(*element) = std::move(*judged.rows);
            if (!model->takes(*run, shown)) continue;
        } else if (rows) {
            shown = model->shows(*rows);
            if (!model->takes(*run, shown)) continue;
        }
        model->handle(*run, std::move(*element), shown, std::move(grouped));
    }
}

} // namespace corvane
