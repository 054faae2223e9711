#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/SessionStatus.h"
#include "CorvaneUI/Lists/ProjectGroup.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Turns the store's live observation of one filter into the rows a list shows: publishes `rows`, their
// project `groups` when asked to, the last `failure`, and hands every handled result to `onRows`.
// Main thread. Observable fields notify only when their value really changes; the groups notify with
// their rows.
class SessionBrowserModel : public QObject {
    Q_OBJECT

public:
    // `store` must outlive the model. Starts nothing.
    SessionBrowserModel(SessionStore& store, SessionFilter filter, bool timesLaunch, bool groupsRows,
                        QObject* parent = nullptr);
    ~SessionBrowserModel() override;

    // The three lists of the program. A window's own list (its filter is written later from the
    // window's settings), launch-timed and grouped:
    static std::unique_ptr<SessionBrowserModel> windowList(SessionStore& store);
    // Shared by every window: the members of the person's projects, archived ones too.
    static std::unique_ptr<SessionBrowserModel> projectMembersList(SessionStore& store);
    // Shared by every window: whether any archived session exists (at most one row).
    static std::unique_ptr<SessionBrowserModel> archivedProbeList(SessionStore& store);

    // Begins observing; nothing while a run is under way.
    void start();
    // Ends the observation; rows, groups and the failure stay.
    void stop();
    // Idle means no run: never started, stopped, or the store ended its stream.
    bool isObserving() const { return m_run != nullptr; }

    // Whether the rows held answer the filter: false from a start until its observation's first result.
    bool hasAnswered() const { return m_answered; }
    QList<SessionSummary> rows() const { return m_rows; }
    QList<ProjectGroup> groups() const { return m_groups; }
    std::optional<CorvaneError> failure() const { return m_failure; }
    SessionFilter filter() const { return m_filter; }
    // A different filter restarts the observation (an idle model starts), then calls `onFilterChange`.
    void setFilter(const SessionFilter& filter);

    QBindable<QList<SessionSummary>> bindableRows() { return &m_rows; }
    QBindable<QList<ProjectGroup>> bindableGroups() { return &m_groups; }
    QBindable<std::optional<CorvaneError>> bindableFailure() { return &m_failure; }
    QBindable<SessionFilter> bindableFilter() { return &m_filter; }

    // No list of this system has a state source: always empty, and `status` answers none.
    const QHash<SessionKey, SessionStatus>& statuses() const { return m_statuses; }
    std::optional<SessionStatus> status(const SessionKey& key) const;

    bool timesLaunch() const { return m_timesLaunch; }
    bool groupsRows() const { return m_groupsRows; }

    // Called with the rows of every handled result, read at the moment of the call.
    std::function<void(const QList<SessionSummary>&)> onRows;
    // Called at every start of an observation, right before its first read is asked for.
    std::function<void()> onStart;
    // Called with rows of a result as they go to a worker to be compared and grouped; they may yet be passed
    // over as equal to those held.
    std::function<void(const QList<SessionSummary>&)> onRowsComing;
    // Called after every change of `filter`.
    std::function<void()> onFilterChange;

Q_SIGNALS:
    void rowsChanged();
    void groupsChanged();
    void failureChanged();
    void filterChanged();
    // The observation's first result came, rows or a failure; `rowsChanged` says so only when they differ.
    void answered();

private:
    struct Run;

    static QCoro::Task<> follow(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run);

    // Whether `rows` equal the rows held.
    bool shows(const QList<SessionSummary>& rows) const;
    // Whether delivered rows, `shown` or not, change what the model holds.
    bool takes(const Run& run, bool shown) const;
    // `shown`: a rows result equal to the rows held; `grouped`: the rows' groups when worked out already.
    void handle(Run& run, StoreResult<QList<SessionSummary>> element, bool shown,
                std::optional<QList<ProjectGroup>> grouped = std::nullopt);
    void runEnded(const Run& run);

    SessionStore& m_store;
    const bool m_timesLaunch;
    const bool m_groupsRows;
    QHash<SessionKey, SessionStatus> m_statuses;
    std::shared_ptr<Run> m_run;
    bool m_answered = false;

    Q_OBJECT_BINDABLE_PROPERTY(SessionBrowserModel, QList<SessionSummary>, m_rows,
                               &SessionBrowserModel::rowsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionBrowserModel, QList<ProjectGroup>, m_groups,
                               &SessionBrowserModel::groupsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionBrowserModel, std::optional<CorvaneError>, m_failure,
                               &SessionBrowserModel::failureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionBrowserModel, SessionFilter, m_filter,
                               &SessionBrowserModel::filterChanged)
};

} // namespace corvane
