#pragma once

#include "CorvaneCore/ProjectFiles/FolderChoice.h"
#include "CorvaneCore/ProjectFiles/FolderPaths.h"
#include "CorvaneCore/ProjectFiles/RememberedSubfolders.h"
#include "CorvaneCore/ProjectFiles/SubfolderReading.h"
#include "CorvaneCore/Store/FolderSearch.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Lists/ArtifactHit.h"
#include "CorvaneModel/Lists/SearchHit.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

namespace detail {
struct SwitcherJob;
template <class T>
struct SwitcherRead;
struct SwitcherSearch;
} // namespace detail

// The model behind a window's quick switcher: from the typed query it fills three sections, shown in this
// order: folders, published pages (`artifacts`) and sessions (`results`), with one `selection` running
// over the three joined. It recognises typed folder paths and resolves them into folder choices, can be
// scoped to one folder, and completes the selected folder into the query.
//
// Searches, path resolutions and candidate reads are tasks on the main thread that hold the model weakly;
// a task applies its answer only when it was not superseded, so only the latest search and the latest
// path resolution ever change the model. Observable fields notify only when their value really changes.
class SessionSwitcherModel : public QObject {
    Q_OBJECT

public:
    using MachineHomes = QHash<MachineID, QString>;

    // The most sessions listed inside a folder.
    static constexpr int folderLimit = 500;
    // A window's switcher.
    static constexpr int windowLimit = 25;
    static constexpr std::chrono::milliseconds windowDebounce{120};
    // How long a window's switcher waits for one folder listing.
    static constexpr std::chrono::seconds windowSubfolderDeadline{1};

    // `store` and `clock` must outlive the model. `home` is the current user's home folder. Starts nothing.
    SessionSwitcherModel(SessionStore& store, int limit, std::chrono::milliseconds debounce,
                         std::shared_ptr<SubfolderReading> subfolders, QString home, WallClock& clock,
                         QObject* parent = nullptr);
    ~SessionSwitcherModel() override;

    // A window's switcher: 25 sessions, a 0.12 s debounce, this computer's folders read within 1 s each,
    // the current user's home.
    static std::unique_ptr<SessionSwitcherModel> forWindow(SessionStore& store, WallClock& clock);

    // One opening of the panel: clears the sections and the scope, reads the folder and page candidates
    // afresh and searches at once. The query, the failure and the computers' homes stay.
    void start();
    // Cancels the search and the path resolution; rows, caches and candidate reads stay.
    void stop();
    // Searches again at once, keeping the selection.
    void reload();

    QString query() const { return m_query; }
    // A different text clears the notice and schedules a debounced search that resets the selection.
    void setQuery(const QString& query);

    QList<SearchHit> results() const { return m_results; }
    QList<FolderChoice> folders() const { return m_folders; }
    QList<ArtifactHit> artifacts() const { return m_artifacts; }
    // An index over folders, then artifacts, then results.
    int selection() const { return m_selection; }
    // The folder the switcher is inside.
    std::optional<ProjectRef> folder() const { return m_folder; }
    // A search for a non-blank query is under way.
    bool isSearching() const { return m_isSearching; }
    // The first list after `start()` or `enter()` has not arrived yet.
    bool isLoadingList() const { return m_isLoadingList; }
    // The choices for a typed path are being worked out.
    bool isResolvingPath() const { return m_isResolvingPath; }
    // The current query is a typed folder path.
    bool isPath() const { return m_isPath; }
    // Why the last search failed.
    std::optional<CorvaneError> failure() const { return m_failure; }
    // A message the window writes (a folder it was asked to make was not made).
    std::optional<QString> notice() const { return m_notice; }
    void setNotice(const std::optional<QString>& notice) { m_notice = notice; }
    // The home folder of each other computer, written by the window.
    MachineHomes machineHomes() const { return m_machineHomes; }
    void setMachineHomes(const MachineHomes& homes) { m_machineHomes = homes; }

    QBindable<QString> bindableQuery() { return &m_query; }
    QBindable<QList<SearchHit>> bindableResults() { return &m_results; }
    QBindable<QList<FolderChoice>> bindableFolders() { return &m_folders; }
    QBindable<QList<ArtifactHit>> bindableArtifacts() { return &m_artifacts; }
    QBindable<int> bindableSelection() { return &m_selection; }
    QBindable<std::optional<ProjectRef>> bindableFolder() { return &m_folder; }
    QBindable<bool> bindableIsSearching() { return &m_isSearching; }
    QBindable<bool> bindableIsLoadingList() { return &m_isLoadingList; }
    QBindable<bool> bindableIsResolvingPath() { return &m_isResolvingPath; }
    QBindable<bool> bindableIsPath() { return &m_isPath; }
    QBindable<std::optional<CorvaneError>> bindableFailure() { return &m_failure; }
    QBindable<std::optional<QString>> bindableNotice() { return &m_notice; }
    QBindable<MachineHomes> bindableMachineHomes() { return &m_machineHomes; }

    std::optional<FolderChoice> selectedChoice() const;
    // The hit of the selected choice when that choice is a folder with sessions.
    std::optional<FolderHit> selectedFolder() const;
    std::optional<ArtifactHit> selectedArtifact() const;
    std::optional<SessionSummary> selectedSession() const;
    // The selected session's hit, with what of it matched.
    std::optional<SearchHit> selectedHit() const;
    // The folder a new session would start in: the scope, else the selected folder with sessions.
    std::optional<ProjectRef> folderInView() const;
    bool isPathPending() const { return m_isPath && (m_isResolvingPath || m_isSearching); }
    // The rows of the words typed are still to come: their search, or their path's resolution, is under way.
    bool isQueryPending() const { return m_isSearching || m_isResolvingPath; }

    // Goes inside a folder: only its sessions and pages are listed and searched.
    void enter(const ProjectRef& folder);
    // Comes back out, restoring the query typed before going in; nothing outside a folder.
    void leaveFolder();

    // Move the selection with wrap-around; nothing without rows.
    void selectNext();
    void selectPrevious();

    // The selected folder's path with "~" for the home and a trailing "/"; none for a choice without a path
    // on this computer.
    std::optional<QString> completion() const;
    // Writes the completion into the query; false when there is none or it is the query already.
    bool complete();

    // Returns once no typed path is pending (its resolution and its search have ended).
    QCoro::Task<> pathSettled();
    // Returns once nothing is pending for the words typed, path or not (`isQueryPending`).
    QCoro::Task<> querySettled();

    int limit() const { return m_limit; }
    std::chrono::milliseconds debounce() const { return m_debounce; }

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();
    void foldersChanged();
    void artifactsChanged();
    void selectionChanged();
    void folderChanged();
    void isSearchingChanged();
    void isLoadingListChanged();
    void isResolvingPathChanged();
    void isPathChanged();
    void failureChanged();
    void noticeChanged();
    void machineHomesChanged();

private:
    using Job = detail::SwitcherJob;
    template <class T>
    using CandidateRead = detail::SwitcherRead<T>;
    using SearchRequest = detail::SwitcherSearch;

    int count() const;
    // `asked`: when the change that asks for it was made, now when none.
    void scheduleSearch(bool immediately, bool resettingSelection,
                        std::optional<MonotonicInstant> asked = std::nullopt);
    void resolve(FolderPaths::Typed typed);
    void readFolders();
    void readArtifacts();
    void highlightFolderLeft();
    void clampSelection();
    void cancelSearch();
    void cancelPath();

    static QCoro::Task<> settled(QPointer<SessionSwitcherModel> model, bool pathsOnly);
    static QCoro::Task<> runSearch(QPointer<SessionSwitcherModel> model, std::shared_ptr<Job> job,
                                   SearchRequest request);
    static QCoro::Task<> runResolve(QPointer<SessionSwitcherModel> model, std::shared_ptr<Job> job,
                                    FolderPaths::Typed typed, QString home,
                                    std::shared_ptr<SubfolderReading> reads, WallClock* clock);
    static QCoro::Task<QList<FolderSearch::Candidate>> folderList(QPointer<SessionSwitcherModel> model);
    static QCoro::Task<QList<ArtifactSearch::Candidate>> artifactList(QPointer<SessionSwitcherModel> model);

    SessionStore& m_store;
    const int m_limit;
    const std::chrono::milliseconds m_debounce;
    const std::shared_ptr<SubfolderReading> m_subfolders;
    const QString m_home;
    WallClock& m_clock;

    bool m_selectionMoved = false;
    QString m_queryOutsideFolder;
    std::optional<ProjectKey> m_highlightOnArrival;
    std::shared_ptr<RememberedSubfolders> m_openingReads;
    std::shared_ptr<Job> m_searchTask;
    std::shared_ptr<Job> m_pathTask;
    std::shared_ptr<CandidateRead<QList<FolderSearch::Candidate>>> m_folderRead;
    std::optional<QList<FolderSearch::Candidate>> m_folderCache;
    std::shared_ptr<CandidateRead<QList<ArtifactSearch::Candidate>>> m_artifactRead;
    std::optional<QList<ArtifactSearch::Candidate>> m_artifactCache;

    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, QString, m_query, &SessionSwitcherModel::queryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, QList<SearchHit>, m_results,
                               &SessionSwitcherModel::resultsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, QList<FolderChoice>, m_folders,
                               &SessionSwitcherModel::foldersChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, QList<ArtifactHit>, m_artifacts,
                               &SessionSwitcherModel::artifactsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, int, m_selection,
                               &SessionSwitcherModel::selectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, std::optional<ProjectRef>, m_folder,
                               &SessionSwitcherModel::folderChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, bool, m_isSearching,
                               &SessionSwitcherModel::isSearchingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, bool, m_isLoadingList,
                               &SessionSwitcherModel::isLoadingListChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, bool, m_isResolvingPath,
                               &SessionSwitcherModel::isResolvingPathChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, bool, m_isPath, &SessionSwitcherModel::isPathChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, std::optional<CorvaneError>, m_failure,
                               &SessionSwitcherModel::failureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, std::optional<QString>, m_notice,
                               &SessionSwitcherModel::noticeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionSwitcherModel, MachineHomes, m_machineHomes,
                               &SessionSwitcherModel::machineHomesChanged)
};

} // namespace corvane
