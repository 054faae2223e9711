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

    // The first screen of a list read before the whole list: the rows of its first whole folder groups and
    // their groups.
    struct Page {
        QList<SessionSummary> rows;
        QList<ProjectGroup> groups;
        // The page holds every row.
        bool whole = false;
    };
    // A page's least: enough folder groups to fill a screen with their headers, or enough sessions to fill
    // it with their rows; whole families of a repository and its worktrees.
    static constexpr qsizetype pageGroups = 48;
    static constexpr qsizetype pageRows = 160;
    // The first whole groups of the rows a store offers for a page (see `SessionListPage::Chooser`), in
    // list order, that hold at least `groups` groups or `rows` rows; every key when they are all. A group
    // stands in the page only when no group outside the rows can come before it: its newest session is
    // newer than `bound`.
    static SessionListPage::Choice choosePage(const QList<SessionSummary>& offered,
                                              const std::optional<Date>& bound, qsizetype groups = pageGroups,
                                              qsizetype rows = pageRows);
    // Whether a start that holds no rows yet reads the list's first page before the whole list.
    void setReadsFirstPage(bool reads) { m_readsFirstPage = reads; }
    // The page read for this start, until the rows come.
    const std::optional<Page>& page() const { return m_page; }

    // Begins observing; nothing while a run is under way. A list that reads its first page while it holds
    // no rows asks for the page just before the whole list.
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
    // A first page came, or the one held went with the rows it stood for.
    void pageChanged();

private:
    struct Run;

    static QCoro::Task<> follow(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run);
    // Reads the list's first page and holds it, unless rows came first.
    static QCoro::Task<> readPage(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run);
    // Shows the archived sessions beside the rows held, read alone, then follows the run's whole list: read
    // beside them, it would hold every reader and core they wait for.
    static QCoro::Task<> addArchived(QPointer<SessionBrowserModel> model, std::shared_ptr<Run> run,
                                     QList<SessionSummary> unarchived);
    // Starts a run; one that does not read yet is given its stream later.
    void startRun(bool reads);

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
    bool m_readsFirstPage = false;
    // Rows have been delivered since the model was made.
    bool m_everDelivered = false;
    std::optional<Page> m_page;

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
