/*
 * Holds the switcher's state and the actions on it: opening, typing, moving the selection,
 * entering and leaving a folder, completing a path. Whatever changes the text or the folder ends
 * in scheduleSearch(), which cancels the previous search, so several calls in a row leave one
 * running. The selection is a single index over folders, artifacts and sessions in that order, and
 * the selected… functions translate it back into a row.
 */
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"

#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel_p.h"

#include <QCoro/QCoroFuture>
#include <QDir>

namespace corvane {

SessionSwitcherModel::SessionSwitcherModel(SessionStore& store, int limit, std::chrono::milliseconds debounce,
                                           std::shared_ptr<SubfolderReading> subfolders, QString home,
                                           WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_limit(limit)
    , m_debounce(debounce)
    , m_subfolders(std::move(subfolders))
    , m_home(std::move(home))
    , m_clock(clock)
    , m_openingReads(std::make_shared<RememberedSubfolders>(m_subfolders)) {}

SessionSwitcherModel::~SessionSwitcherModel() {
    // Their tasks hold the model weakly; cancelling ends their sleeps and reads at once.
    cancelSearch();
    cancelPath();
}

std::unique_ptr<SessionSwitcherModel> SessionSwitcherModel::forWindow(SessionStore& store, WallClock& clock) {
    return std::make_unique<SessionSwitcherModel>(store, windowLimit, windowDebounce,
                                                  std::make_shared<LocalSubfolders>(windowSubfolderDeadline),
                                                  QDir::homePath(), clock);
}

// Begins a new opening with empty rows, fresh reads and no folder. The query is left as it stands,
// so a text already there is searched for at once.
void SessionSwitcherModel::start() {
    m_folder = std::nullopt;
    m_folders = QList<FolderChoice>();
    m_artifacts = QList<ArtifactHit>();
    m_results = QList<SearchHit>();
    m_isLoadingList = true;
    m_notice = std::nullopt;
    m_queryOutsideFolder.clear();
    m_highlightOnArrival.reset();
    // A read still under way is let go, not cancelled: its answer is simply no longer taken.
    m_folderRead.reset();
    m_folderCache.reset();
    // A new object around the same reader; a resolution of the previous opening keeps the old one
    // through its own pointer.
    m_openingReads = std::make_shared<RememberedSubfolders>(m_subfolders);
    readFolders();
    m_artifactRead.reset();
    m_artifactCache.reset();
    readArtifacts();
    scheduleSearch(true, true);
}

void SessionSwitcherModel::stop() {
    cancelSearch();
    cancelPath();
    // The cancelled jobs return without touching the model, so the flags have to be lowered here
    // or the switcher would seem busy for good.
    m_isSearching = false;
    m_isResolvingPath = false;
    m_isPath = false;
}

void SessionSwitcherModel::reload() {
    scheduleSearch(true, false);
}

void SessionSwitcherModel::setQuery(const QString& query) {
    if (query == m_query.value()) return;
    // Read before m_query changes, so that work set off by the change counts towards the debounce.
    // With a debounce of 100 ms and 30 ms of such work, 70 ms are left to sleep.
    const MonotonicInstant asked = m_clock.monotonicNow();
    m_query = query;
    m_notice = std::nullopt;
    scheduleSearch(false, true, asked);
}

int SessionSwitcherModel::count() const {
    return static_cast<int>(m_folders.value().size() + m_artifacts.value().size() + m_results.value().size());
}

std::optional<FolderChoice> SessionSwitcherModel::selectedChoice() const {
    const int index = m_selection;
    const QList<FolderChoice>& folders = m_folders.value();
    if (index < 0 || index >= folders.size()) return std::nullopt;
    return folders[index];
}

std::optional<FolderHit> SessionSwitcherModel::selectedFolder() const {
    const std::optional<FolderChoice> choice = selectedChoice();
    if (!choice || choice->kind() != FolderChoice::Kind::sessions) return std::nullopt;
    return choice->hit();
}

std::optional<ArtifactHit> SessionSwitcherModel::selectedArtifact() const {
    // Negative while a folder is selected, which the range check turns into none. With 3 folders
    // and 2 artifacts, selection 4 is artifact 1, and selectedHit() gets -1 and answers none.
    const qsizetype index = m_selection - m_folders.value().size();
    const QList<ArtifactHit>& artifacts = m_artifacts.value();
    if (index < 0 || index >= artifacts.size()) return std::nullopt;
    return artifacts[index];
}

std::optional<SessionSummary> SessionSwitcherModel::selectedSession() const {
    const std::optional<SearchHit> hit = selectedHit();
    if (!hit) return std::nullopt;
    return hit->summary;
}

std::optional<SearchHit> SessionSwitcherModel::selectedHit() const {
    const qsizetype index = m_selection - m_folders.value().size() - m_artifacts.value().size();
    const QList<SearchHit>& results = m_results.value();
    if (index < 0 || index >= results.size()) return std::nullopt;
    return results[index];
}

std::optional<ProjectRef> SessionSwitcherModel::folderInView() const {
    if (m_folder.value()) return m_folder.value();
    if (const std::optional<FolderHit> hit = selectedFolder()) return hit->project;
    return std::nullopt;
}

void SessionSwitcherModel::enter(const ProjectRef& folder) {
    // Kept for leaveFolder(), and so taken before the query is emptied below.
    m_queryOutsideFolder = m_query.value();
    m_folder = folder;
    m_folders = QList<FolderChoice>();
    m_artifacts = QList<ArtifactHit>();
    m_artifactRead.reset();
    m_artifactCache.reset();
    readArtifacts();
    m_results = QList<SearchHit>();
    m_isLoadingList = true;
    m_highlightOnArrival.reset();
    setQuery(QString());
    // Needed besides setQuery(), which returns early when the query was already empty. Otherwise
    // this replaces its debounced search with an immediate one.
    scheduleSearch(true, true);
}

void SessionSwitcherModel::leaveFolder() {
    const std::optional<ProjectRef> left = m_folder.value();
    if (!left) return;
    m_folder = std::nullopt;
    m_artifacts = QList<ArtifactHit>();
    m_artifactRead.reset();
    m_artifactCache.reset();
    readArtifacts();
    setQuery(m_queryOutsideFolder);
    m_queryOutsideFolder.clear();
    // Set only after setQuery(). Its search could find the folder in the cache and use up the
    // wish, and the search below would then put the selection back to 0.
    m_highlightOnArrival = left->key();
    scheduleSearch(true, true);
}

void SessionSwitcherModel::selectNext() {
    const int total = count();
    if (total == 0) return;
    m_selection = (m_selection + 1) % total;
    // Tells runResolve() to keep the chosen row when new folder choices arrive.
    m_selectionMoved = true;
}

void SessionSwitcherModel::selectPrevious() {
    const int total = count();
    if (total == 0) return;
    // Adding the total keeps the remainder from going negative: from 0 with 5 rows it goes to 4.
    m_selection = (m_selection + total - 1) % total;
    m_selectionMoved = true;
}

// Answers the selected folder's path as text to type on from, with a slash at the end; the root
// already ends in one and gets no second. A folder still to be made has no completion, and a
// project's path serves only when the project names no machine.
std::optional<QString> SessionSwitcherModel::completion() const {
    const std::optional<FolderChoice> choice = selectedChoice();
    if (!choice) return std::nullopt;
    std::optional<QString> path;
    switch (choice->kind()) {
    case FolderChoice::Kind::sessions:
        if (choice->path())
            path = choice->path();
        else if (choice->hit() && choice->hit()->project.machine == std::nullopt)
            path = choice->hit()->project.path;
        break;
    case FolderChoice::Kind::noSessions:
        path = choice->path();
        break;
    case FolderChoice::Kind::create:
        break;
    }
    if (!path) return std::nullopt;
    const QString text = MachineWording::abbreviated(FilePaths::key(*path), FilePaths::key(m_home));
    return text == u'/' ? text : text + u'/';
}

bool SessionSwitcherModel::complete() {
    const std::optional<QString> text = completion();
    // False tells the caller that nothing changed, either for lack of a completion or because the
    // query already equals it.
    if (!text || *text == m_query.value()) return false;
    setQuery(*text);
    return true;
}

QCoro::Task<> SessionSwitcherModel::pathSettled() {
    return settled(QPointer<SessionSwitcherModel>(this), true);
}

QCoro::Task<> SessionSwitcherModel::querySettled() {
    return settled(QPointer<SessionSwitcherModel>(this), false);
}

QCoro::Task<> SessionSwitcherModel::settled(QPointer<SessionSwitcherModel> self, bool pathsOnly) {
    std::shared_ptr<Job> awaited;
    // Typing during the wait replaces the job, so after each end the model is asked again whether
    // something is pending. `self` is checked each time round because the model may be gone after
    // the suspension.
    while (self) {
        if (pathsOnly ? !self->isPathPending() : !self->isQueryPending()) co_return;
        std::shared_ptr<Job> job = self->m_isResolvingPath ? self->m_pathTask : self->m_searchTask;
        // Stops when the job just awaited is still the current one, as waiting for it again would
        // loop without end.
        if (!job || job == awaited) co_return;
        awaited = job;
        QFuture<void> ended = job->ended;
        co_await ended;
    }
}

} // namespace corvane
