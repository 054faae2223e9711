/*
 * Runs the switcher's searches. scheduleSearch() ends the jobs under way, fills what the caches
 * allow and starts runSearch(), which sleeps out the debounce, asks the store and writes the rows
 * back. A text that parses as a path also starts runResolve(), which then provides the folder
 * rows. Both coroutines hold the model weakly and check it and their job before they write to it.
 * The candidate lists behind folders and artifacts are read once, shared by those who wait, and
 * kept until the model lets them go.
 */
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"

#include "CorvaneUI/Switcher/SessionSwitcherModel_p.h"

#include <QCoro/QCoroFuture>
#include <QScopeGuard>

#include <algorithm>

namespace corvane {

namespace {

SessionFilter everySession(std::optional<ProjectKey> project, std::optional<int> limit) {
    return SessionFilter{.providers = QSet<ProviderID>(allProviderIDs.begin(), allProviderIDs.end()),
                         .project = std::move(project),
                         .sort = SessionFilter::Sort::lastActivity,
                         .limit = limit};
}

QList<FolderChoice> sessionsChoices(const QList<FolderHit>& hits) {
    QList<FolderChoice> choices;
    choices.reserve(hits.size());
    for (const FolderHit& hit : hits)
        choices.append(FolderChoice::sessions(hit, std::nullopt));
    return choices;
}

// Gives a plain listing the shape of search results, so that m_results holds one type whether or
// not there was a text to search for.
QList<SearchHit> listed(const QList<SessionSummary>& sessions, SearchHit::Match match) {
    QList<SearchHit> hits;
    hits.reserve(sessions.size());
    for (const SessionSummary& summary : sessions)
        hits.append(SearchHit{.summary = summary, .match = match});
    return hits;
}

// An exception_ptr can only be examined by throwing it again. A CorvaneError passes through
// unchanged, and anything else becomes databaseUnavailable with the text at hand.
CorvaneError asFailure(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const CorvaneError& error) {
        return error;
    } catch (const std::exception& error) {
        return CorvaneError::databaseUnavailable(QString::fromUtf8(error.what()));
    } catch (...) {
        return CorvaneError::databaseUnavailable(QStringLiteral("unknown error"));
    }
}

// Reads on by itself once started; a failure answers none, so that the next request reads again.
QCoro::Task<>
readFolderCandidates(SessionStore& store, QString home, QHash<MachineID, QString> machineHomes,
                     std::shared_ptr<detail::SwitcherRead<QList<FolderSearch::Candidate>>> read) {
    std::optional<QList<FolderSearch::Candidate>> candidates;
    try {
        auto listing = store.sessions(everySession(std::nullopt, std::nullopt));
        const QList<SessionSummary> sessions = co_await std::move(listing);
        candidates = FolderSearch::prepare(FolderSearch::folders(sessions), home, machineHomes);
    } catch (...) {
    }
    // Reached after a failure as well: without an answer, each folderList() waiting on this read
    // would stay suspended.
    read->answerWith(std::move(candidates));
}

// Takes the store and the shared read but not the model, so it can finish after the model is gone
// or has let the read go. The store has to live until then.
QCoro::Task<>
readArtifactCandidates(SessionStore& store, std::optional<ProjectKey> scope,
                       std::shared_ptr<detail::SwitcherRead<QList<ArtifactSearch::Candidate>>> read) {
    std::optional<QList<ArtifactSearch::Candidate>> candidates;
    try {
        auto asking = store.artifactHits(std::move(scope));
        const QList<ArtifactHit> hits = co_await std::move(asking);
        candidates = ArtifactSearch::prepare(hits);
    } catch (...) {
    }
    read->answerWith(std::move(candidates));
}

} // namespace

void SessionSwitcherModel::cancelSearch() {
    // The member is emptied before cancel() runs, so code resumed by the cancelling does not find
    // the old job there.
    if (const std::shared_ptr<Job> job = std::exchange(m_searchTask, nullptr)) job->cancellation.cancel();
}

void SessionSwitcherModel::cancelPath() {
    if (const std::shared_ptr<Job> job = std::exchange(m_pathTask, nullptr)) job->cancellation.cancel();
}

// The selection is one index over folders, artifacts and sessions together. With 5 rows left, a
// selection of 7 becomes 4; with none left it becomes 0.
void SessionSwitcherModel::clampSelection() {
    const int total = count();
    m_selection = total == 0 ? 0 : std::min(m_selection.value(), total - 1);
}

// Selects the folder that leaveFolder() came out of. Folders are the first section, so the index
// among them is the selection itself. When the folder is not found the wish stays, because rows
// from a cache may be followed by fuller ones; runSearch() and runResolve() drop it after their
// own try.
void SessionSwitcherModel::highlightFolderLeft() {
    if (!m_highlightOnArrival) return;
    const QList<FolderChoice>& folders = m_folders.value();
    for (qsizetype index = 0; index < folders.size(); ++index) {
        const FolderChoice& choice = folders[index];
        if (choice.kind() == FolderChoice::Kind::sessions && choice.hit()->id() == *m_highlightOnArrival) {
            m_highlightOnArrival.reset();
            m_selection = static_cast<int>(index);
            return;
        }
    }
}

void SessionSwitcherModel::scheduleSearch(bool immediately, bool resettingSelection,
                                          std::optional<MonotonicInstant> asked) {
    // The debounce runs from the key, not from the end of what the key does here and in the views.
    const MonotonicInstant due = asked.value_or(m_clock.monotonicNow()) + m_debounce;
    cancelSearch();
    const QString text = m_query.value().trimmed();
    m_isSearching = !text.isEmpty();
    // reload() skips this and keeps the place in the list; the finished search clamps it if the
    // list has become shorter.
    if (resettingSelection) {
        m_selection = 0;
        m_selectionMoved = false;
    }
    const bool inside = m_folder.value().has_value();
    // Paths are recognised only outside a folder. Inside one, a text that looks like a path is
    // searched for like any other.
    const std::optional<FolderPaths::Typed> typed = inside ? std::nullopt : FolderPaths::parse(text);
    // An earlier resolution must end even when the new text is no path, or it would later put its
    // choices over the new folder rows.
    cancelPath();
    m_isResolvingPath = typed.has_value();
    m_isPath = typed.has_value();

    // What the caches allow at once, so that those sections follow the keys before the store answers.
    bool wantsArtifacts = false;
    if (!inside && !text.isEmpty() && typed) {
        // The folder rows come from runResolve() alone in this case, and artifacts are not matched
        // against a path.
        resolve(*typed);
        m_artifacts = QList<ArtifactHit>();
    } else if (!inside && !text.isEmpty()) {
        // Without a cache the previous folder rows stay until runSearch() brings new ones, which
        // avoids a moment with an empty section.
        if (m_folderCache) {
            m_folders = sessionsChoices(FolderSearch::match(text, *m_folderCache, FolderSearch::limit));
            highlightFolderLeft();
        }
        if (m_artifactCache)
            m_artifacts = ArtifactSearch::match(text, *m_artifactCache, ArtifactSearch::limit);
        wantsArtifacts = true;
    } else {
        // Folders are offered only for a text typed outside a folder, so this section is empty in
        // both remaining cases.
        m_folders = QList<FolderChoice>();
        if (text.isEmpty()) {
            m_artifacts = QList<ArtifactHit>();
        } else {
            if (m_artifactCache)
                m_artifacts = ArtifactSearch::match(text, *m_artifactCache, ArtifactSearch::limit);
            wantsArtifacts = true;
        }
    }

    const std::shared_ptr<Job> job = Job::make();
    // Set before runSearch(), because a QCoro task starts running at once and does not wait to be
    // awaited.
    m_searchTask = job;
    // The request is a snapshot: later changes to query or folder do not reach this search. Store
    // and clock travel as plain pointers, so both have to outlive the task.
    runSearch(QPointer<SessionSwitcherModel>(this), job,
              SearchRequest{.immediately = immediately,
                            .due = due,
                            .wantsArtifacts = wantsArtifacts,
                            .folder = m_folder.value(),
                            .text = text,
                            .store = &m_store,
                            .limit = m_limit,
                            .typed = typed,
                            .clock = &m_clock});
}

QCoro::Task<> SessionSwitcherModel::runSearch(QPointer<SessionSwitcherModel> model, std::shared_ptr<Job> job,
                                              SearchRequest request) {
    // Finishes the job on every way out, including cancellation and failure, because settled()
    // waits for that end.
    const auto finishing = qScopeGuard([job] { job->finish(); });
    if (!request.immediately) {
        auto pause = request.clock->sleepUntil(request.due, job->cancellation.token());
        co_await std::move(pause);
        // A cancelled sleep comes back early, so the job is checked before the store is asked for
        // a text already replaced.
        if (job->isCancelled()) co_return;
    }
    // Started before the store is asked, so the artifact read can proceed alongside the search. A
    // null pointer makes artifactList() answer with an empty list at once.
    auto artifactCandidates = artifactList(request.wantsArtifacts ? model : QPointer<SessionSwitcherModel>());

    const QString& text = request.text;
    QList<SearchHit> hits;
    // None leaves the folders to the path resolution.
    std::optional<QList<FolderChoice>> folders;
    std::exception_ptr failed;
    try {
        if (request.folder && !text.isEmpty()) {
            auto searching = request.store->search(text, request.limit, request.folder->key());
            hits = co_await std::move(searching);
            // An empty list is not the same as none here: it clears the folder section, while none
            // leaves it untouched.
            folders.emplace();
        } else if (request.folder) {
            auto listing = request.store->sessions(everySession(request.folder->key(), folderLimit));
            const QList<SessionSummary> sessions = co_await std::move(listing);
            hits = listed(sessions, SearchHit::Match::projectPath);
            // The sessions of an entered folder are there because of their project, hence this
            // match; the listing without a folder uses `name`.
            folders.emplace();
        } else if (text.isEmpty()) {
            auto listing = request.store->sessions(everySession(std::nullopt, request.limit));
            const QList<SessionSummary> sessions = co_await std::move(listing);
            hits = listed(sessions, SearchHit::Match::name);
            folders.emplace();
        } else if (request.typed) {
            auto searching = request.store->search(text, request.limit);
            // `folders` stays none, so this search cannot overwrite the choices of runResolve(),
            // whichever of the two ends first.
            hits = co_await std::move(searching);
        } else {
            // The search is asked for before the folder list is awaited, so that the wait for
            // candidates does not come ahead of the request.
            auto searching = request.store->search(text, request.limit);
            if (!model) co_return;
            auto candidates = folderList(model);
            const QList<FolderSearch::Candidate> known = co_await std::move(candidates);
            if (job->isCancelled()) co_return;
            folders = sessionsChoices(FolderSearch::match(text, known, FolderSearch::limit));
            hits = co_await std::move(searching);
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // An exception in a cancelled search is dropped, since a newer job owns the flags by then.
        // In a current one the old rows stay in place beside the failure.
        if (!model || job->isCancelled()) co_return;
        model->m_isSearching = false;
        model->m_isLoadingList = false;
        model->m_failure = asFailure(failed);
        co_return;
    }

    QList<ArtifactHit> artifacts;
    if (request.wantsArtifacts) {
        // Nothing has been written to the model so far. The sessions wait for the artifacts, so
        // that the sections change together.
        const QList<ArtifactSearch::Candidate> candidates = co_await std::move(artifactCandidates);
        artifacts = ArtifactSearch::match(text, candidates, ArtifactSearch::limit);
    }
    // The last check is enough for all that follows, because there is no suspension after it.
    if (!model || job->isCancelled()) co_return;
    if (folders) model->m_folders = *folders;
    model->m_artifacts = artifacts;
    model->m_results = hits;
    // With a typed path the folders may still be on their way. Resetting the wish here would lose
    // it before runResolve() can use it.
    if (!request.typed) {
        model->highlightFolderLeft();
        model->m_highlightOnArrival.reset();
    }
    model->clampSelection();
    model->m_isSearching = false;
    model->m_isLoadingList = false;
    model->m_failure = std::nullopt;
}

void SessionSwitcherModel::resolve(FolderPaths::Typed typed) {
    const std::shared_ptr<Job> job = Job::make();
    m_pathTask = job;
    // m_openingReads is passed as a shared pointer, so this resolution keeps its own reads when
    // start() replaces them.
    runResolve(QPointer<SessionSwitcherModel>(this), job, std::move(typed), m_home, m_openingReads, &m_clock);
}

QCoro::Task<> SessionSwitcherModel::runResolve(QPointer<SessionSwitcherModel> model, std::shared_ptr<Job> job,
                                               FolderPaths::Typed typed, QString home,
                                               std::shared_ptr<SubfolderReading> reads, WallClock* clock) {
    const auto finishing = qScopeGuard([job] { job->finish(); });
    if (!model) co_return;
    auto candidates = folderList(model);
    QList<FolderSearch::Candidate> known = co_await std::move(candidates);
    // Only the job is checked here, because the next step works on the arguments alone and does
    // not touch the model.
    if (job->isCancelled()) co_return;
    auto choosing = FolderPaths::choices(std::move(typed), std::move(known), home, std::move(reads),
                                         FolderPaths::limit, job->cancellation.token(), clock);
    const QList<FolderChoice> choices = co_await std::move(choosing);
    if (!model || job->isCancelled()) co_return;

    // The selection follows what the person had moved to: the same choice, else the same session.
    std::optional<QString> notedChoice;
    std::optional<SessionKey> notedSession;
    // This has to come before m_folders is replaced, since the selection index can only be read
    // against the old section sizes.
    if (model->m_selectionMoved) {
        if (const std::optional<FolderChoice> choice = model->selectedChoice())
            notedChoice = choice->id();
        else if (const std::optional<SessionSummary> session = model->selectedSession())
            notedSession = session->key();
    }
    model->m_folders = choices;
    if (notedChoice) {
        const auto found = std::find_if(choices.begin(), choices.end(), [&](const FolderChoice& choice) {
            return choice.id() == *notedChoice;
        });
        // A choice that is gone sends the selection to the first row.
        model->m_selection = found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
    } else if (notedSession) {
        const QList<SearchHit>& results = model->m_results.value();
        const auto found = std::find_if(results.begin(), results.end(),
                                        [&](const SearchHit& hit) { return hit.id() == *notedSession; });
        // Turns the place among the sessions into a place in the whole list: with 3 choices, 2
        // artifacts and the session at 1, the selection is 6.
        model->m_selection = found == results.end()
                                 ? 0
                                 : static_cast<int>(choices.size() + model->m_artifacts.value().size() +
                                                    (found - results.begin()));
    } else if (model->m_selectionMoved && model->m_selection != 0) {
        // The person had moved to a row that was neither a folder nor a session, such as an
        // artifact. There is nothing to find again, so the selection starts at the top.
        model->m_selection = 0;
    }
    model->highlightFolderLeft();
    model->m_highlightOnArrival.reset();
    model->clampSelection();
    model->m_isResolvingPath = false;
}

void SessionSwitcherModel::readFolders() {
    // m_folderRead stays set after a successful answer, so this means "under way or done". Only a
    // failed read or a new start() makes room for another.
    if (m_folderRead) return;
    m_folderRead = CandidateRead<QList<FolderSearch::Candidate>>::make();
    readFolderCandidates(m_store, m_home, m_machineHomes.value(), m_folderRead);
}

void SessionSwitcherModel::readArtifacts() {
    if (m_artifactRead) return;
    m_artifactRead = CandidateRead<QList<ArtifactSearch::Candidate>>::make();
    // The scope is whatever m_folder holds now, so enter(), leaveFolder() and start() change the
    // folder before they call this.
    const std::optional<ProjectRef> scope = m_folder.value();
    readArtifactCandidates(m_store, scope ? std::optional<ProjectKey>(scope->key()) : std::nullopt,
                           m_artifactRead);
}

QCoro::Task<QList<FolderSearch::Candidate>>
SessionSwitcherModel::folderList(QPointer<SessionSwitcherModel> model) {
    if (!model) co_return {};
    if (model->m_folderCache) co_return QList<FolderSearch::Candidate>(*model->m_folderCache);
    model->readFolders();
    // The local copy keeps the read alive over the suspension and shows afterwards whether the
    // model still uses the same one.
    const std::shared_ptr<CandidateRead<QList<FolderSearch::Candidate>>> read = model->m_folderRead;
    QFuture<std::optional<QList<FolderSearch::Candidate>>> answer = read->answer;
    std::optional<QList<FolderSearch::Candidate>> value = co_await answer;
    // A read the model let go of (a new opening) is given on but not kept.
    if (!model || model->m_folderRead != read) co_return value.value_or(QList<FolderSearch::Candidate>());
    if (value) {
        model->m_folderCache = value;
        co_return QList<FolderSearch::Candidate>(*value);
    }
    // The read failed. Letting it go allows the next request to read again; this one goes on with
    // no folders.
    model->m_folderRead.reset();
    co_return {};
}

QCoro::Task<QList<ArtifactSearch::Candidate>>
SessionSwitcherModel::artifactList(QPointer<SessionSwitcherModel> model) {
    if (!model) co_return {};
    if (model->m_artifactCache) co_return QList<ArtifactSearch::Candidate>(*model->m_artifactCache);
    model->readArtifacts();
    const std::shared_ptr<CandidateRead<QList<ArtifactSearch::Candidate>>> read = model->m_artifactRead;
    QFuture<std::optional<QList<ArtifactSearch::Candidate>>> answer = read->answer;
    std::optional<QList<ArtifactSearch::Candidate>> value = co_await answer;
    // Candidates of a scope the switcher has left are of no use.
    if (!model || model->m_artifactRead != read) co_return {};
    if (value) {
        model->m_artifactCache = value;
        co_return QList<ArtifactSearch::Candidate>(*value);
    }
    // A failed artifact read looks like an empty section to runSearch(), which still shows folders
    // and sessions and reports no failure.
    model->m_artifactRead.reset();
    co_return {};
}

} // namespace corvane
