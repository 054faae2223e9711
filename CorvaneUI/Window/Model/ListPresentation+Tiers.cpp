// Earlier folding: the tiers settled from the person's working days, the layout split from them, the folds
// the person opens and those opened only to uncover a session.
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/WorkClaim.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Lists/WorkingDays.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

bool holdsThread(const QList<SessionSummary>& sessions, const ActivityThread& thread) {
    return std::any_of(sessions.cbegin(), sessions.cend(),
                       [&](const SessionSummary& session) { return session.activityThread() == thread; });
}

QString counted(qsizetype count, const QString& one, const QString& many) {
    return count == 1 ? QStringLiteral("1 ") + one : QString::number(count) + u' ' + many;
}

// Whether two lists hold the very same rows: the same shared list, or rows that share their fields. Rows
// equal only by value are told apart, which costs a fresh judgement, not a comparison of every field.
bool holdsSameRows(const QList<SessionSummary>& a, const QList<SessionSummary>& b) {
    if (a.size() != b.size()) return false;
    if (a.constData() == b.constData()) return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (&a[i].fields() != &b[i].fields()) return false;
    return true;
}

// The last count on thousands of activity entries, tiers or split rows is a free each: a worker lets go
// of them while the list is drawn.
template <typename T>
void releaseTiersLater(T held, qsizetype size) {
    constexpr qsizetype worthAWorker = 500;
    if (size >= worthAWorker) releaseOnWorker(std::move(held));
}

// The text a thread hashes by, brought towards this core's cache.
void prefetchText(const ActivityThread& thread) {
    const QString& text = std::holds_alternative<ActivityThread::Conversation>(thread.value)
                              ? std::get<ActivityThread::Conversation>(thread.value).id
                              : std::get<ActivityThread::Session>(thread.value).key.rawValue();
    // Its header just before it, which a copy counts up, and the text.
    const char* bytes = reinterpret_cast<const char*>(text.constData());
    __builtin_prefetch(bytes - 16);
    __builtin_prefetch(bytes + 48);
}

} // namespace

// Rows judged against an activity on a worker, by the rule alone: whether a row runs is asked on the main
// thread, of the rows that would fold away. The main thread takes the work over when no worker began it.
struct ListPresentation::TierJudging {
    QList<SessionSummary> rows;
    ListActivity activity;
    ListTierRule::Boundaries boundaries;

    SettledTiers settled;
    QList<bool> rowCurrent;
    // Each row's place in `rows`, by its fields.
    QHash<const void*, qsizetype> rowOf;

    // Done on whichever thread claims it first.
    WorkClaim work;
    void judge() {
        // Read only: a row taken from a list that may detach would copy every row.
        const QList<SessionSummary>& rows = this->rows;
        const qsizetype count = rows.size();
        // Each row's thread and the tier its own fields and its thread's activity give, in slices on the
        // pool's threads beside this one: the rows were made on other cores, and a row's first reading
        // waits on memory, which several threads wait on at once.
        std::vector<ActivityThread> threads(static_cast<size_t>(count));
        std::vector<ListTier> own(static_cast<size_t>(count));
        constexpr qsizetype rowsPerSlice = 2500;
        const qsizetype slices = std::max<qsizetype>(count / rowsPerSlice, 1);
        forEachInParallel(slices, [&](qsizetype slice) {
            const qsizetype from = count * slice / slices;
            const qsizetype to = count * (slice + 1) / slices;
            for (qsizetype i = from; i < to; ++i) {
                if (i + 8 < to) __builtin_prefetch(&rows[i + 8].fields());
                const SessionSummary& row = rows[i];
                ActivityThread& thread = threads[size_t(i)] = row.activityThread();
                const auto found = activity.threads.constFind(thread);
                own[size_t(i)] = ListTierRule::tier(
                    row,
                    found == activity.threads.cend() ? std::nullopt : std::optional<ThreadActivity>(*found),
                    boundaries, false);
            }
        });
        settled.tiers.reserve(count);
        rowCurrent.resize(count);
        rowOf.reserve(count);
        // A thread is current when any of its rows is. Threads that a later row made current after an
        // earlier row of theirs was judged earlier:
        QSet<ActivityThread> raised;
        for (qsizetype i = 0; i < count; ++i) {
            // The threads' texts were last touched by the slices' threads: asked for ahead, they come at
            // once.
            if (i + 8 < count) prefetchText(threads[size_t(i + 8)]);
            rowOf.insert(&rows[i].fields(), i);
            ActivityThread& thread = threads[size_t(i)];
            const ListTier tier = own[size_t(i)];
            const auto known = settled.tiers.find(thread);
            if (known == settled.tiers.end()) {
                rowCurrent[i] = tier == ListTier::current;
                settled.tiers.emplace(std::move(thread), tier);
            } else if (*known == ListTier::current) {
                rowCurrent[i] = true;
            } else if (tier == ListTier::current) {
                *known = ListTier::current;
                rowCurrent[i] = true;
                raised.insert(thread);
            }
        }
        settled.recentSince = boundaries.recent;
        if (!raised.isEmpty())
            for (qsizetype i = 0; i < count; ++i)
                if (!rowCurrent[i] && raised.contains(rows[i].activityThread())) rowCurrent[i] = true;
        work.markDone();
    }
};

void ListPresentation::rowsComing(const QList<SessionSummary>& rows) {
    // A judging its rows never took (they were passed over as equal) holds thousands of rows and their
    // places: the main thread need not free them.
    if (m_tierJudging) releaseOnWorker(std::exchange(m_tierJudging, nullptr));
    m_comingRows = rows;
    judgeComingRows();
}

std::shared_ptr<ListPresentation::TierJudging> ListPresentation::judgingOf(QList<SessionSummary> rows,
                                                                           ListActivity activity) {
    auto judging = std::make_shared<TierJudging>();
    judging->rows = std::move(rows);
    judging->activity = std::move(activity);
    // The calendar's days are worked out here: the time zone is not read on two threads at once.
    judging->boundaries =
        ListTierRule::boundaries(WorkingDays(judging->activity.promptTimes, m_tierCalendar));
    m_tierJudging = judging;
    return judging;
}

void ListPresentation::judgeComingRows() {
    // Only rows that settle as they come, with the activity read for them at hand, are judged ahead.
    if (m_tierJudging || !m_heldActivity || m_comingRows.isEmpty() || !foldsEarlier() ||
        (m_settledTiers.value() && !m_settleOnNextRows))
        return;
    const std::shared_ptr<TierJudging> judging = judgingOf(m_comingRows, *m_heldActivity);
    QThreadPool::globalInstance()->start([judging] {
        if (judging->work.claim()) judging->judge();
    });
}

bool ListPresentation::takeJudged(const QList<SessionSummary>& rows, const ListActivity& activity,
                                  SettledTiers& settled, QList<bool>& rowCurrent,
                                  QHash<const void*, qsizetype>& rowOf) {
    const std::shared_ptr<TierJudging> judging = std::exchange(m_tierJudging, nullptr);
    if (!judging || judging->rows.constData() != rows.constData() || judging->rows.size() != rows.size() ||
        !judging->activity.threads.isSharedWith(activity.threads) ||
        !judging->activity.promptTimes.isSharedWith(activity.promptTimes))
        return false;
    // Not begun on a worker yet: judged here rather than waited for.
    if (judging->work.claim())
        judging->judge();
    else
        judging->work.waitDone();
    settled = std::move(judging->settled);
    rowCurrent = std::move(judging->rowCurrent);
    rowOf = std::move(judging->rowOf);
    releaseTiersLater(judging, rows.size());
    return true;
}

QString ListPresentation::toText(EarlierOpenPlace place) {
    switch (place) {
    case EarlierOpenPlace::list:
        return QStringLiteral("the list");
    case EarlierOpenPlace::switcher:
        return QStringLiteral("the session switcher");
    }
    return {};
}

bool ListPresentation::foldsEarlier() const {
    return !m_settings || m_settings->foldsEarlierSessions();
}

ListTier ListPresentation::tier(const SessionSummary& summary) const {
    if (!foldsEarlier()) return ListTier::current;
    const std::optional<SettledTiers>& settled = m_settledTiers.value();
    if (!settled) return ListTier::current;
    bool askedRunner = false;
    return tierOf(summary, *settled, askedRunner);
}

void ListPresentation::judgeTiers(HeldTiers& held, const QList<SessionSummary>& rows) const {
    const bool folds = foldsEarlier();
    const std::optional<quint64> runner = runnerState();
    if (held.judged && held.settling == m_settlings && held.foldsEarlier == folds &&
        (!held.askedRunner || (runner && held.runnerState == runner)) && holdsSameRows(held.sessions, rows))
        return;
    QList<bool> isEarlier(rows.size(), false);
    bool askedRunner = false;
    const std::optional<SettledTiers>& settled = m_settledTiers.value();
    if (folds && settled)
        for (qsizetype i = 0; i < rows.size(); ++i)
            isEarlier[i] = tierOf(rows[i], *settled, askedRunner) == ListTier::earlier;
    held = {.sessions = rows,
            .isEarlier = std::move(isEarlier),
            .judged = true,
            .settling = m_settlings,
            .foldsEarlier = folds,
            .askedRunner = askedRunner,
            .runnerState = runner};
}

ListTier ListPresentation::tierOf(const SessionSummary& summary, const SettledTiers& settled,
                                  bool& askedRunner) const {
    // A thread seen at the settling keeps its tier, pinned or live since or not.
    if (const auto found = settled.tiers.constFind(summary.activityThread()); found != settled.tiers.cend())
        return *found;
    if (summary.isPinned()) return ListTier::current;
    askedRunner = true;
    const SessionRunner* runner = m_runner.data();
    if (runner && (runner->runningKey(summary) || runner->isRunningElsewhere(summary)))
        return ListTier::current;
    if (!settled.recentSince) return ListTier::current;
    // The boundary is a day's start, so a moment at or after it is on that day or later: no time-zone
    // arithmetic per row, which the list's 10,000 rows pay at each drawing.
    return summary.lastActivityAt() >= *settled.recentSince ? ListTier::current : ListTier::earlier;
}

std::optional<quint64> ListPresentation::runnerState() const {
    const SessionRunner* runner = m_runner.data();
    // Without a runner nothing runs; the index's generations start at 1.
    if (!runner) return 0;
    // What runs elsewhere has no generation to compare.
    if (runner->hasRunningElsewhere()) return std::nullopt;
    return runner->index().generation();
}

void ListPresentation::settleTiers(std::chrono::milliseconds after) {
    const int generation = ++m_tierGeneration;
    if (m_tierSettle) m_tierSettle->cancel();
    m_tierSettle = std::make_shared<CancellationSource>();
    settleLater(QPointer<ListPresentation>(this), after, generation, m_tierSettle->token());
}

QCoro::Task<> ListPresentation::settleLater(QPointer<ListPresentation> self, std::chrono::milliseconds after,
                                            int generation, CancellationToken cancelled) {
    if (after > std::chrono::milliseconds::zero()) {
        auto sleeping = self->m_clock.sleep(after, cancelled);
        co_await std::move(sleeping);
        if (cancelled.isCancelled()) co_return;
    }
    if (!self || self->m_tierGeneration != generation) co_return;
    self->readActivity();
}

void ListPresentation::readActivityAhead() {
    readActivity();
}

void ListPresentation::readActivity() {
    // Reads running side by side slow each other down, and only the newest answer is used.
    if (m_activityReading) {
        m_activityAskedAgain = true;
        return;
    }
    m_activityReading = true;
    readActivityNow(QPointer<ListPresentation>(this));
}

QCoro::Task<> ListPresentation::readActivityNow(QPointer<ListPresentation> self) {
    // The store outlives every window; the window may not.
    SessionStore& store = self->m_store;
    std::optional<ListActivity> activity;
    try {
        auto reading = store.listActivity();
        activity = co_await std::move(reading);
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "reading the list's activity failed: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
    }
    if (!self) co_return;
    self->m_activityReading = false;
    // Without an activity the page would wait for tiers that never settle.
    if (!activity) self->dropPage();
    // Asked again while reading: what changed meanwhile may be missing from this answer.
    if (std::exchange(self->m_activityAskedAgain, false)) {
        self->readActivity();
        co_return;
    }
    if (activity) self->activityAnswered(std::move(*activity));
}

void ListPresentation::activityAnswered(ListActivity activity, bool aside) {
    const int answer = ++m_activityAnswers;
    // The rows still shown after a filter change are the old filter's: the answer waits for the new ones.
    if (m_settleOnNextRows || m_browser.rows().isEmpty()) {
        m_heldActivity = std::move(activity);
        // Rows already on their way are judged while the browser groups them; a first page waiting for
        // the activity is drawn.
        judgeComingRows();
        drawPageWhenReady();
        return;
    }
    m_heldActivity.reset();
    // An answer that comes after a long list's rows: judged in slices on the pool, not in one long turn
    // here. Rows that come meanwhile drop the judging, and are then judged here.
    constexpr qsizetype worthAWorker = 2000;
    const QList<SessionSummary>& shown = m_browser.rows();
    if (aside && shown.size() >= worthAWorker && foldsEarlier()) {
        judgeShownRows(QPointer<ListPresentation>(this), judgingOf(shown, std::move(activity)), answer);
        return;
    }
    applyTiers(activity);
    const qsizetype size = activity.threads.size();
    releaseTiersLater(std::move(activity), size);
}

QCoro::Task<> ListPresentation::judgeShownRows(QPointer<ListPresentation> self,
                                               std::shared_ptr<TierJudging> judging, int answer) {
    auto judged = runOnWorker([judging] {
        if (judging->work.claim()) judging->judge();
    });
    co_await std::move(judged);
    if (!self || self->m_activityAnswers != answer) co_return;
    // Taken by the tiers' settling when the rows shown are still those judged.
    ListActivity activity = judging->activity;
    judging.reset();
    self->activityAnswered(std::move(activity), false);
}

void ListPresentation::applyTiers(const ListActivity& activity) {
    // The rows still shown after a filter change are the old filter's: the new ones settle as they come.
    if (m_settleOnNextRows) return;
    const QList<SessionSummary> rows = m_browser.rows();
    if (rows.isEmpty()) return;
    // Judged group by group when the groups hold the rows, so that the layout that follows reads each row's
    // tier from here rather than looking its thread up again.
    const QList<ProjectGroup> groups = m_browser.groups();
    qsizetype grouped = 0;
    for (const ProjectGroup& group : groups)
        grouped += group.sessions.size();
    const bool byGroups = grouped == rows.size();
    const SessionRunner* runner = m_runner.data();
    SettledTiers settled;
    QList<QList<bool>> judgedGroups;
    if (byGroups) judgedGroups.reserve(groups.size());
    QList<bool> rowCurrent;
    QHash<const void*, qsizetype> rowOf;
    // Whether a row runs is asked of the rows that would fold away, and only while something runs.
    const bool mayRun = runner && (runner->index().hasLive() || !runner->index().live.isEmpty() ||
                                   runner->hasRunningElsewhere());
    if (takeJudged(rows, activity, settled, rowCurrent, rowOf)) {
        if (mayRun) {
            QSet<ActivityThread> running;
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (!rowCurrent[i] && (runner->runningKey(rows[i]) || runner->isRunningElsewhere(rows[i]))) {
                    const ActivityThread thread = rows[i].activityThread();
                    settled.tiers[thread] = ListTier::current;
                    running.insert(thread);
                }
            if (!running.isEmpty())
                for (qsizetype i = 0; i < rows.size(); ++i)
                    if (!rowCurrent[i] && running.contains(rows[i].activityThread())) rowCurrent[i] = true;
        }
        if (byGroups)
            for (const ProjectGroup& group : groups) {
                QList<bool>& isCurrent = judgedGroups.emplace_back(group.sessions.size());
                bool askedRunner = false;
                for (qsizetype i = 0; i < group.sessions.size(); ++i) {
                    const SessionSummary& session = group.sessions[i];
                    const qsizetype row = rowOf.value(&session.fields(), -1);
                    isCurrent[i] = row >= 0 ? rowCurrent[row]
                                            : tierOf(session, settled, askedRunner) == ListTier::current;
                }
            }
        releaseTiersLater(std::move(rowOf), rows.size());
    } else {
        const WorkingDays days(activity.promptTimes, m_tierCalendar);
        const ListTierRule::Boundaries boundaries = ListTierRule::boundaries(days);
        settled.tiers.reserve(rows.size());
        // Threads that a later row made current after an earlier row of theirs was judged earlier.
        QSet<ActivityThread> raised;
        const auto judge = [&](const SessionSummary& row) {
            const ActivityThread thread = row.activityThread();
            // One look-up a row: a thread met before is current when any of its rows is.
            const qsizetype known = settled.tiers.size();
            ListTier& judged = settled.tiers[thread];
            const bool met = settled.tiers.size() == known;
            if (met && judged == ListTier::current) return true;
            const auto found = activity.threads.constFind(thread);
            const std::optional<ThreadActivity> threadActivity =
                found == activity.threads.cend() ? std::nullopt : std::optional<ThreadActivity>(*found);
            judged = ListTierRule::tier(row, threadActivity, boundaries, false);
            if (judged == ListTier::earlier && mayRun &&
                (runner->runningKey(row).has_value() || runner->isRunningElsewhere(row)))
                judged = ListTier::current;
            if (met && judged == ListTier::current) raised.insert(thread);
            return judged == ListTier::current;
        };
        if (byGroups) {
            for (const ProjectGroup& group : groups) {
                QList<bool>& isCurrent = judgedGroups.emplace_back(group.sessions.size());
                for (qsizetype i = 0; i < group.sessions.size(); ++i)
                    isCurrent[i] = judge(group.sessions[i]);
            }
            if (!raised.isEmpty())
                for (qsizetype g = 0; g < groups.size(); ++g)
                    for (qsizetype i = 0; i < groups[g].sessions.size(); ++i)
                        if (!judgedGroups[g][i] && raised.contains(groups[g].sessions[i].activityThread()))
                            judgedGroups[g][i] = true;
        } else {
            for (const SessionSummary& row : rows)
                judge(row);
        }
        settled.recentSince = days.startOfNewest(ListTierRule::recentWorkingDays);
    }
    if (m_settledTiers.value() != settled) {
        std::optional<SettledTiers> replaced = m_settledTiers.value();
        ++m_settlings;
        // Compared once, above.
        m_settledTiers.setValueBypassingBindings(std::move(settled));
        m_settledTiers.notify();
        const qsizetype size = replaced ? replaced->tiers.size() : 0;
        releaseTiersLater(std::move(replaced), size);
    }
    if (byGroups && foldsEarlier()) {
        // Every row's thread is in the settled tiers now, so no judgement asked the runner.
        for (qsizetype g = 0; g < groups.size(); ++g) {
            const ProjectGroup& group = groups[g];
            TierSplit& split = m_tierSplits[group.id];
            if (!holdsSameRows(split.sessions, group.sessions) || split.isCurrent != judgedGroups[g])
                split = {.sessions = group.sessions, .isCurrent = std::move(judgedGroups[g])};
            split.settling = m_settlings;
            split.foldsEarlier = true;
            split.askedRunner = false;
        }
    }
    // The whole list is judged: it takes the page's place.
    dropPage();
    uncoverInList(m_services.tabs.openSession());
    Q_EMIT tiersSettled();
}

void ListPresentation::tiersSawRows() {
    m_comingRows = {};
    // Rows without tiers to wait for take the page's place at once.
    if (!foldsEarlier() || m_browser.rows().isEmpty()) dropPage();
    // An answer held for rows is for these rows alone.
    std::optional<ListActivity> held = std::exchange(m_heldActivity, std::nullopt);
    const auto release = qScopeGuard([&] {
        const qsizetype size = held ? held->threads.size() : 0;
        releaseTiersLater(std::move(held), size);
    });
    if (!m_settledTiers.value() || m_settleOnNextRows) {
        // Without rows there is nothing to judge; a settling asked for by a filter change still waits for
        // them.
        if (m_browser.rows().isEmpty()) {
            settleTiers(std::chrono::milliseconds::zero());
            return;
        }
        m_settleOnNextRows = false;
        // The read asked for beside these rows' own read answered first, or answers soon: it judges them.
        ++m_tierGeneration;
        if (m_tierSettle) m_tierSettle->cancel();
        if (held) {
            applyTiers(*held);
        } else if (!m_activityReading) {
            readActivity();
        }
        return;
    }
    if (m_indexStatus.hasSettled()) return;
    // While the first indexing pass runs, a burst of deliveries ends in one read after the last.
    settleTiers(tierFollowDelay);
}

void ListPresentation::filterChanged() {
    // A settling under way judges the old filter's rows: landing first, it would stand in for the new rows'
    // own settling and rework the list for rows about to go.
    ++m_tierGeneration;
    if (m_tierSettle) m_tierSettle->cancel();
    m_settleOnNextRows = true;
    // The browser's restart for the new filter has asked for the activity beside the new rows.
    m_heldActivity.reset();
    m_comingRows = {};
    dropPage();
}

namespace {
void unnestAcrossParts(ListPresentation::ListLayout& layout);
} // namespace

ListPresentation::ListLayout ListPresentation::listLayout() const {
    if (m_page) return pageLayout();
    ListLayout layout;
    const QList<ProjectGroup> groups = m_browser.groups();
    layout.current.reserve(groups.size());
    QHash<ProjectKey, TierSplit> splits;
    splits.reserve(groups.size());
    // Read once for every row.
    const bool folds = foldsEarlier();
    const std::optional<SettledTiers>& settled = m_settledTiers.value();
    const bool judges = folds && settled;
    const std::optional<quint64> runner = runnerState();
    for (const ProjectGroup& group : groups) {
        const ProjectKey& id = group.id;
        TierSplit& split = splits[id];
        if (const auto last = m_tierSplits.find(id);
            last != m_tierSplits.end() && holdsSameRows(last->sessions, group.sessions))
            split = std::move(*last);
        const bool stillJudged = split.settling == m_settlings && split.foldsEarlier == folds &&
                                 (!split.askedRunner || (runner && split.runnerState == runner));
        if (split.sessions.isEmpty() && !group.sessions.isEmpty()) split.sessions = group.sessions;
        if (!stillJudged || split.isCurrent.size() != group.sessions.size()) {
            QList<bool> isCurrent(group.sessions.size(), true);
            bool askedRunner = false;
            if (judges)
                for (qsizetype i = 0; i < group.sessions.size(); ++i)
                    isCurrent[i] = tierOf(group.sessions[i], *settled, askedRunner) == ListTier::current;
            if (isCurrent != split.isCurrent) {
                split.isCurrent = std::move(isCurrent);
                split.isSplit = false;
            }
            split.settling = m_settlings;
            split.foldsEarlier = folds;
            split.askedRunner = askedRunner;
            split.runnerState = runner;
        }
        const qsizetype currentCount = std::count(split.isCurrent.cbegin(), split.isCurrent.cend(), true);
        if (currentCount == 0) {
            layout.dormant.append(group);
            continue;
        }
        if (!split.isSplit) {
            split.isSplit = true;
            split.both.clear();
            if (currentCount == group.sessions.size()) {
                // A group wholly in one tier shares its sessions rather than copying them.
                split.current = group.sessions;
                split.earlier.clear();
            } else {
                split.current.clear();
                split.earlier.clear();
                split.current.reserve(currentCount);
                split.earlier.reserve(group.sessions.size() - currentCount);
                for (qsizetype i = 0; i < group.sessions.size(); ++i) {
                    if (i + 8 < group.sessions.size()) group.sessions[i + 8].prefetch();
                    (split.isCurrent[i] ? split.current : split.earlier).append(group.sessions[i]);
                }
            }
        }
        ProjectGroup shown = group;
        if (!isEarlierOpen(group.id) || split.earlier.isEmpty()) {
            shown.sessions = split.current;
        } else {
            if (split.both.isEmpty()) split.both = split.current + split.earlier;
            shown.sessions = split.both;
        }
        layout.current.append(TieredGroup{
            .shown = std::move(shown), .whole = group, .current = split.current, .earlier = split.earlier});
    }
    QHash<ProjectKey, TierSplit> replaced = std::exchange(m_tierSplits, std::move(splits));
    const qsizetype size = replaced.size();
    releaseTiersLater(std::move(replaced), size);
    unnestAcrossParts(layout);
    return layout;
}

namespace {

// A worktree stays nested under its parent only when both sit in the same part.
void unnestAcrossParts(ListPresentation::ListLayout& layout) {
    using TieredGroup = ListPresentation::TieredGroup;
    QSet<ProjectKey> currentIDs;
    currentIDs.reserve(layout.current.size());
    for (const TieredGroup& group : layout.current)
        currentIDs.insert(group.whole.id);
    QSet<ProjectKey> dormantIDs;
    dormantIDs.reserve(layout.dormant.size());
    for (const ProjectGroup& group : layout.dormant)
        dormantIDs.insert(group.id);
    for (TieredGroup& group : layout.current) {
        if (group.whole.worktreeOf && !currentIDs.contains(*group.whole.worktreeOf)) {
            group.whole.worktreeOf.reset();
            group.shown.worktreeOf.reset();
        }
    }
    for (ProjectGroup& group : layout.dormant)
        if (group.worktreeOf && !dormantIDs.contains(*group.worktreeOf)) group.worktreeOf.reset();
}

} // namespace

bool ListPresentation::drawsSettledList() const {
    if (m_page) return m_page->whole || pageFillsAScreen();
    if (!m_browser.hasAnswered()) return false;
    return !foldsEarlier() || m_browser.rows().isEmpty() || (m_settledTiers.value() && !m_settleOnNextRows);
}

bool ListPresentation::pageFillsAScreen() const {
    // The page holds enough rows to fill a screen, but rows folded under Earlier or in a folded folder
    // draw no line: counted as the list draws them, a page short of a screen's lines would have the
    // whole list's folders come in below its last line.
    const ListLayout layout = pageLayout();
    qsizetype lines = layout.dormant.isEmpty() ? 0 : 1;
    for (const TieredGroup& group : layout.current) {
        ++lines;
        if (!isCollapsed(group.whole)) lines += group.shown.sessions.size() + (group.earlier.isEmpty() ? 0 : 1);
        if (lines >= SessionBrowserModel::pageGroups) return true;
    }
    return lines >= SessionBrowserModel::pageGroups;
}

bool ListPresentation::hasGroups() const {
    return m_page ? !m_page->groups.isEmpty() : !m_browser.groups().isEmpty();
}

void ListPresentation::drawPageWhenReady() {
    if (m_page || !m_browser.page()) return;
    // Its tiers are judged by the activity the whole list's are: the one read asked for both, held until
    // the whole list's rows come. Without folding there is nothing to judge.
    if (!foldsEarlier()) {
        takePage(ListActivity::empty());
        return;
    }
    if (m_heldActivity) takePage(*m_heldActivity);
}

void ListPresentation::takePage(const ListActivity& activity) {
    const SessionBrowserModel::Page& page = *m_browser.page();
    // Judged as the whole list's rows are, here: a page is a screen's rows. A thread that runs is current.
    TierJudging judging{.rows = page.rows,
                        .activity = activity,
                        .boundaries =
                            ListTierRule::boundaries(WorkingDays(activity.promptTimes, m_tierCalendar))};
    judging.judge();
    if (const SessionRunner* runner = m_runner.data())
        for (const SessionSummary& row : page.rows) {
            const auto tier = judging.settled.tiers.find(row.activityThread());
            if (*tier == ListTier::earlier && (runner->runningKey(row) || runner->isRunningElsewhere(row)))
                *tier = ListTier::current;
        }
    m_page = DrawnPage{.groups = page.groups, .tiers = std::move(judging.settled), .whole = page.whole};
    Q_EMIT pageChanged();
}

void ListPresentation::dropPage() {
    if (!m_page) return;
    m_page.reset();
    Q_EMIT pageChanged();
}

ListPresentation::ListLayout ListPresentation::pageLayout() const {
    ListLayout layout;
    const bool folds = foldsEarlier();
    for (const ProjectGroup& group : m_page->groups) {
        QList<SessionSummary> current;
        QList<SessionSummary> earlier;
        bool askedRunner = false;
        for (const SessionSummary& session : group.sessions)
            (!folds || tierOf(session, m_page->tiers, askedRunner) == ListTier::current ? current : earlier)
                .append(session);
        if (current.isEmpty()) {
            // Folders with nothing recent close the whole list, under a row that counts them all: a page
            // knows only its own.
            if (m_page->whole) layout.dormant.append(group);
            continue;
        }
        ProjectGroup shown = group;
        shown.sessions = isEarlierOpen(group.id) && !earlier.isEmpty() ? current + earlier : current;
        layout.current.append(
            TieredGroup{.shown = std::move(shown), .whole = group, .current = current, .earlier = earlier});
    }
    unnestAcrossParts(layout);
    return layout;
}

QList<ProjectGroup> ListPresentation::drawnGroups(const ListLayout& layout) const {
    QList<ProjectGroup> groups;
    groups.reserve(layout.current.size() + layout.dormant.size());
    for (const TieredGroup& group : layout.current)
        groups.append(group.shown);
    if (isEarlierProjectsOpen()) groups.append(layout.dormant);
    return groups;
}

bool ListPresentation::isEarlierOpen(const ProjectKey& group) const {
    return m_openEarlier.value().contains(group) || m_earlierOpenedByNavigation.value().contains(group);
}

bool ListPresentation::isEarlierProjectsOpen() const {
    return m_earlierProjectsOpenedByNavigation.value() || m_earlierProjectsOpen.value().value_or(false);
}

void ListPresentation::setEarlierOpen(bool open, const ProjectKey& group) {
    if (isEarlierOpen(group) == open) return;
    m_earlierFoldsTouched = true;
    QSet<ProjectKey> opened = m_openEarlier.value();
    if (open) {
        opened.insert(group);
    } else {
        opened.remove(group);
        QSet<ProjectKey> navigated = m_earlierOpenedByNavigation.value();
        if (navigated.remove(group)) m_earlierOpenedByNavigation = navigated;
    }
    m_openEarlier = opened;
    Q_EMIT saveAsked();
}

void ListPresentation::setEveryEarlierOpen(bool open) {
    m_earlierFoldsTouched = true;
    if (open) {
        QSet<ProjectKey> opened = m_openEarlier.value();
        for (const TieredGroup& group : listLayout().current)
            if (!group.earlier.isEmpty()) opened.insert(group.whole.id);
        m_openEarlier = opened;
    } else {
        m_openEarlier = QSet<ProjectKey>();
        m_earlierOpenedByNavigation = QSet<ProjectKey>();
    }
    Q_EMIT saveAsked();
}

void ListPresentation::setEarlierProjectsOpen(bool open) {
    if (isEarlierProjectsOpen() == open) return;
    m_earlierFoldsTouched = true;
    m_earlierProjectsOpen = open;
    if (!open) m_earlierProjectsOpenedByNavigation = false;
    Q_EMIT saveAsked();
}

void ListPresentation::uncoverInList(const std::optional<SessionSummary>& session) {
    if (!session || !foldsEarlier() || tier(*session) == ListTier::current) return;
    const ActivityThread thread = session->activityThread();
    const ListLayout layout = listLayout();
    for (const TieredGroup& group : layout.current) {
        if (!holdsThread(group.earlier, thread)) continue;
        if (!isEarlierOpen(group.whole.id)) {
            QSet<ProjectKey> navigated = m_earlierOpenedByNavigation.value();
            navigated.insert(group.whole.id);
            m_earlierOpenedByNavigation = navigated;
        }
        return;
    }
    for (const ProjectGroup& group : layout.dormant) {
        if (!holdsThread(group.sessions, thread)) continue;
        if (!isEarlierProjectsOpen()) m_earlierProjectsOpenedByNavigation = true;
        return;
    }
}

void ListPresentation::noteOpen(const SessionSummary& session, EarlierOpenPlace place) const {
    if (!foldsEarlier() || tier(session) != ListTier::earlier) return;
    const ActivityThread thread = session.activityThread();
    const QList<ProjectGroup> dormant = listLayout().dormant;
    const bool inDormant = std::any_of(dormant.cbegin(), dormant.cend(), [&](const ProjectGroup& group) {
        return holdsThread(group.sessions, thread);
    });
    qCInfo(Log::ui(), "went to a session under Earlier%s from %s", inDormant ? " projects" : "",
           qUtf8Printable(toText(place)));
}

bool ListPresentation::listFoldsSomething() const {
    if (!foldsEarlier() || !m_settledTiers.value()) return false;
    const ListLayout layout = listLayout();
    if (!layout.dormant.isEmpty()) return true;
    return std::any_of(layout.current.cbegin(), layout.current.cend(),
                       [](const TieredGroup& group) { return !group.earlier.isEmpty(); });
}

bool ListPresentation::showsEarlierNotice() const {
    return m_welcome.showsEarlierNotice() && !showsWelcomeListNote() && listFoldsSomething();
}

void ListPresentation::dismissEarlierNotice() {
    m_welcome.dismissEarlierNotice();
}

QString ListPresentation::projectListTitle() const {
    return foldsEarlier() ? QStringLiteral("Recent Folders") : QStringLiteral("All Folders");
}

std::optional<SessionState> ListPresentation::liveMark(const QList<SessionSummary>& sessions) const {
    const SessionRunner* runner = m_runner.data();
    if (sessions.isEmpty() || !runner) return std::nullopt;
    if (std::any_of(sessions.cbegin(), sessions.cend(),
                    [&](const SessionSummary& session) { return runner->runningKey(session).has_value(); }))
        return SessionState::running();
    if (std::any_of(sessions.cbegin(), sessions.cend(),
                    [&](const SessionSummary& session) { return runner->isRunningElsewhere(session); }))
        return SessionState::runningExternally();
    return std::nullopt;
}

QString ListPresentation::earlierHelp(qsizetype count) {
    return counted(count, QStringLiteral("session"), QStringLiteral("sessions")) +
           QStringLiteral(" you haven’t used in your last %1 working days")
               .arg(ListTierRule::recentWorkingDays);
}

QString ListPresentation::earlierProjectsHelp(qsizetype count) {
    return counted(count, QStringLiteral("folder"), QStringLiteral("folders")) +
           QStringLiteral(" with nothing used in your last %1 working days")
               .arg(ListTierRule::recentWorkingDays);
}

bool ListPresentation::showsWelcomeListNote() const {
    if (!m_welcome.isDecided() || m_welcome.hasFinished() || m_welcome.isListNoteDismissed()) return false;
    const QList<SessionSummary> rows = m_browser.rows();
    return std::any_of(rows.cbegin(), rows.cend(), [](const SessionSummary& row) { return !row.machine(); });
}

} // namespace corvane
