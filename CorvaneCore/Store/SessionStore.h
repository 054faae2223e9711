#pragma once

#include "CorvaneCore/Store/SessionTranscript.h"
#include "CorvaneCore/Store/StoreObservation.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/ArtifactHit.h"
#include "CorvaneModel/Lists/ListActivity.h"
#include "CorvaneModel/Lists/SearchHit.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectFolderRule.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneModel/Projects/UserProjectSnapshot.h"
#include "CorvaneModel/Providers/UserQuery.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneModel/Themes/ThemeLibrary.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace corvane {

// The first screen of a list, read ahead of the whole list: the rows of its first whole folder groups, in
// the list's order.
struct SessionListPage {
    // Which of the rows offered make the page, and whether they are every row of the list.
    struct Choice {
        QList<SessionKey> keys;
        bool whole = false;
    };
    // Offered: every row of some folder groups, in list order, with the groups of the repositories of
    // those that are worktrees, and their worktrees. With a `bound`, every other listed row was created at
    // that time or earlier (or at no known time); without one, the rows are the whole list.
    // Runs on a reader thread.
    using Chooser =
        std::function<Choice(const QList<SessionSummary>& rows, const std::optional<Date>& bound)>;

    QList<SessionSummary> rows;
    // The rows are the whole list.
    bool whole = false;
};

// What the user interface and the core ask of the index: listing, observation, search and the person's own
// data. `SQLiteSessionStore` is the one implementation here.
class SessionStore {
public:
    virtual ~SessionStore() = default;

    // ==== listing, observation and the person's data (section of the "lists" half) ====

    // -- session lists --
    // The filter's listing: one row per conversation (its newest passing segment), in the filter's order.
    virtual QCoro::Task<QList<SessionSummary>> sessions(SessionFilter filter) = 0;
    // The same listing, again after every commit that changes it; a consumer slower than the commits
    // gets the newest listing only.
    virtual StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter filter) = 0;
    // The listing's first rows as `choose` picks them from those of the folders with the newest sessions
    // (at least `folders` of them, or as many as hold at least `rows` sessions, when there are), in one
    // snapshot; none when the store reads no page for this filter (this default, a limited list or one
    // not sorted by creation).
    virtual QCoro::Task<std::optional<SessionListPage>>
    firstPage(SessionFilter filter, qsizetype folders, qsizetype rows, SessionListPage::Chooser choose);
    // The listing of `filter`, which shows archived sessions, worked out from `unarchived`, the listing of
    // the same filter without them read before: only the archived sessions and the conversations they
    // belong to are read, and the other rows are kept as they came. Rows changed since `unarchived` was
    // read stay as they were; the listing itself brings them. None when the store cannot tell it so (this
    // default, a limited list, one not sorted by creation).
    virtual QCoro::Task<std::optional<QList<SessionSummary>>> withArchived(SessionFilter filter,
                                                                         QList<SessionSummary> unarchived);
    // Exactly that key's row, listed or not, archived or not.
    virtual QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) = 0;
    // The conversation identifier of each key whose row has one. This default asks `session` for each
    // distinct key in turn (an error ends it); a store that can answer in one query overrides it.
    virtual QCoro::Task<QHash<SessionKey, QString>> threads(QList<SessionKey> keys);
    // The row of each key the index has, as `session` gives it. This default asks `session` for each
    // distinct key in turn (an error ends it); a store that can answer in one query overrides it.
    virtual QCoro::Task<QHash<SessionKey, SessionSummary>> sessionsByKey(QList<SessionKey> keys);
    // Every folder that at least one session row points at, by name.
    virtual QCoro::Task<QList<ProjectRef>> projects() = 0;

    // -- the person's data about sessions (names, pins, archive marks and tags hold for the whole
    // conversation) -- Sets or clears the person's name (trimmed; blank clears it).
    virtual QCoro::Task<> setUserName(std::optional<QString> name, SessionKey key) = 0;
    virtual QCoro::Task<> setPinned(bool pinned, SessionKey key) = 0;
    virtual QCoro::Task<> setPinned(bool pinned, QList<SessionKey> keys) = 0;
    virtual QCoro::Task<> setArchived(bool archived, SessionKey key) = 0;
    virtual QCoro::Task<> setArchived(bool archived, QList<SessionKey> keys) = 0;
    // Replaces the tags: trimmed, blanks dropped, the first of tags equal but for letter case kept.
    virtual QCoro::Task<> setTags(QStringList tags, SessionKey key) = 0;
    // When the person opened this one segment.
    virtual QCoro::Task<> recordOpened(SessionKey key, Date date) = 0;
    virtual QCoro::Task<bool> hasOpenedAnySession() = 0;
    // The folder (a path) this one segment counts under instead of its own; none clears it.
    virtual QCoro::Task<> setProjectOverride(std::optional<QString> folder, SessionKey key) = 0;
    // Moves the person's data of `oldKey` to `newKey`'s conversation.
    virtual QCoro::Task<> rebind(SessionKey oldKey, SessionKey newKey) = 0;

    // -- the person's projects --
    // Every project with its folder rules, by name without regard to letter case.
    virtual QCoro::Task<QList<UserProject>> userProjects() = 0;
    // Inserts or updates the project and its folder rules, then applies the rules. Throws
    // `CorvaneError::invalidName` or `nameTaken`, writing nothing.
    virtual QCoro::Task<> saveUserProject(UserProject project) = 0;
    // Applies `change` to the stored project and saves it; none, writing nothing, when there is no such
    // project. `change` runs on the database's writer thread, inside the write: it only modifies the value
    // it is given and reads nothing else.
    virtual QCoro::Task<std::optional<UserProject>>
    updateUserProject(UserProjectID id, std::function<void(UserProject&)> change) = 0;
    virtual QCoro::Task<> deleteUserProject(UserProjectID id) = 0;
    virtual QCoro::Task<> setTheme(std::optional<ThemeID> theme, UserProjectID project) = 0;
    // Adds the sessions' conversations to the project by hand, or takes them out by hand.
    virtual QCoro::Task<> setMembership(bool member, QList<SessionKey> keys, UserProjectID project,
                                        Date since) = 0;
    // The project as it is now, for undo; none when it does not exist.
    virtual QCoro::Task<std::optional<UserProjectSnapshot>> snapshot(UserProjectID id) = 0;
    // Moves the project from `from` towards `to`, changing only what differs between the two.
    virtual QCoro::Task<> revertUserProject(UserProjectID id, std::optional<UserProjectSnapshot> from,
                                            std::optional<UserProjectSnapshot> to) = 0;

    // -- list activity --
    // Every thread's last prompt and came-back mark, and the 15-minute intervals prompts were typed in.
    virtual QCoro::Task<ListActivity> listActivity() = 0;

    // -- published pages --
    // The pages of the keys' conversations, one per address, newest first.
    virtual QCoro::Task<QList<SessionArtifact>> artifacts(QList<SessionKey> keys) = 0;
    // The same, again after every commit that changes them.
    virtual StoreObservation<QList<SessionArtifact>> observeArtifacts(QList<SessionKey> keys) = 0;
    // Every page with the session to open for it, within one folder when given.
    virtual QCoro::Task<QList<ArtifactHit>> artifactHits(std::optional<ProjectKey> folder) = 0;

    // -- presence --
    // Which of the keys have an index row, again whenever that set changes.
    virtual StoreObservation<QSet<SessionKey>> observePresence(QList<SessionKey> keys) = 0;

    // -- interface state --
    // The bytes stored under the key; none when there are none.
    virtual QCoro::Task<std::optional<QByteArray>> uiState(QString key) = 0;
    // Stores UTF-8 bytes under the key (refusing anything else), or with none removes the key.
    virtual QCoro::Task<> setUIState(std::optional<QByteArray> data, QString key) = 0;

    // -- terminal themes --
    virtual QCoro::Task<ThemeLibrary> themeLibrary() = 0;
    // Adds or replaces a custom theme; a built-in one is refused.
    virtual QCoro::Task<> saveTheme(TerminalTheme theme) = 0;
    // Removes the theme and every assignment of it.
    virtual QCoro::Task<> deleteTheme(ThemeID id) = 0;
    // The theme of the session's whole conversation; none clears it.
    virtual QCoro::Task<> setTheme(std::optional<ThemeID> theme, SessionKey key) = 0;
    virtual QCoro::Task<> setTheme(std::optional<ThemeID> theme, ProjectKey project) = 0;
    virtual QCoro::Task<> setAppThemeChoice(ThemeChoice choice) = 0;

    // -- prompts --
    // The first `limit` prompts of the session, in order.
    virtual QCoro::Task<QList<UserQuery>> queries(SessionKey key, int limit) = 0;

    // -- folder rules of the person's projects --
    // Stamps every active rule over all sessions, then prunes what no longer holds.
    virtual QCoro::Task<> applyFolderRules() = 0;
    // How many conversations the rules would take in, leaving out those `besides` already has a row for.
    virtual QCoro::Task<int> folderMatchCount(QList<ProjectFolderRule> rules,
                                              std::optional<UserProjectID> besides) = 0;

    // ==== search and transcript reading (section of the "ingest" half) ====

    // At most `limit` sessions matching the typed words, best first; with a folder only sessions that
    // count under it.
    virtual QCoro::Task<QList<SearchHit>> search(QString text, int limit,
                                                 std::optional<ProjectKey> folder) = 0;
    QCoro::Task<QList<SearchHit>> search(QString text, int limit) {
        return search(std::move(text), limit, std::nullopt);
    }
    // The session's transcript file; none when unknown or deleted.
    virtual QCoro::Task<std::optional<QString>> transcriptPath(SessionKey key) = 0;
    // The transcripts of the session's conversation, oldest first, ending with the session's own; empty
    // when the session has no resumable transcript.
    virtual QCoro::Task<QList<SessionTranscript>> threadTranscripts(SessionKey key) = 0;
    // The file a session marked as having lost its transcript was read from; none for a session not so
    // marked. A file put back there can be read before a sweep lists the session again.
    virtual QCoro::Task<std::optional<QString>> deletedTranscriptPath(SessionKey key) = 0;
    // The conversation's most recently active resumable segment, else the session itself.
    virtual QCoro::Task<std::optional<SessionSummary>> newestSegment(SessionKey key) = 0;

protected:
    SessionStore() = default;
};

} // namespace corvane
