#pragma once

#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/IngestionStore.h"
#include "CorvaneCore/Store/KeptPhraseLimits.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneCore/Store/RemoteControlNameStore.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneCore/Store/SessionTranscript.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

namespace store {
class KeptPhraseKeeper;
class PromptIndexCatchUp;
struct ActivityReads;
}

// The index database behind the store's protocols. Every public operation is one transaction on the
// database's pool (reads on a reader, writes on the one writer), and a database error rolls the operation
// back and reaches the caller unchanged. An operation under way needs only the pool, so a caller may let
// the store go while an answer is on its way. What it keeps is its background work, which stops when the
// store goes: the keeper of the search's common phrases, and the prompts a backlog's run of writes left
// out of the prompt index, written after the run (until then a search does not find them).
class SQLiteSessionStore : public SessionStore,
                           public IngestionStore,
                           public RemoteControlNameStore,
                           public MachineStore {
public:
    SQLiteSessionStore(CorvaneDatabase database, std::shared_ptr<WallClock> clock,
                       store::KeptPhraseLimits keptPhrases = {});
    ~SQLiteSessionStore() override;

    const CorvaneDatabase& database() const { return m_database; }
    WallClock& clock() const { return *m_clock; }
    // The background work on the search's common phrases (to wait for it or look at it).
    store::KeptPhraseKeeper& keptPhrases() const { return *m_keeper; }
    // The prompts waiting for the prompt index after a run of writes (to wait for them).
    store::PromptIndexCatchUp& promptIndex() const { return *m_promptIndex; }

    // ==== listing, observation and the person's data ====

    // -- session lists --
    QCoro::Task<QList<SessionSummary>> sessions(SessionFilter filter) override;
    StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter filter) override;
    QCoro::Task<std::optional<SessionListPage>> firstPage(SessionFilter filter, qsizetype folders, qsizetype rows,
                                                          SessionListPage::Chooser choose) override;
    QCoro::Task<std::optional<QList<SessionSummary>>> withArchived(SessionFilter filter,
                                                                 QList<SessionSummary> unarchived) override;
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override;
    QCoro::Task<QHash<SessionKey, QString>> threads(QList<SessionKey> keys) override;
    QCoro::Task<QHash<SessionKey, SessionSummary>> sessionsByKey(QList<SessionKey> keys) override;
    QCoro::Task<QList<ProjectRef>> projects() override;

    // -- the person's data about sessions --
    QCoro::Task<> setUserName(std::optional<QString> name, SessionKey key) override;
    QCoro::Task<> setPinned(bool pinned, SessionKey key) override;
    QCoro::Task<> setPinned(bool pinned, QList<SessionKey> keys) override;
    QCoro::Task<> setArchived(bool archived, SessionKey key) override;
    QCoro::Task<> setArchived(bool archived, QList<SessionKey> keys) override;
    QCoro::Task<> setTags(QStringList tags, SessionKey key) override;
    QCoro::Task<> recordOpened(SessionKey key, Date date) override;
    QCoro::Task<bool> hasOpenedAnySession() override;
    QCoro::Task<> setProjectOverride(std::optional<QString> folder, SessionKey key) override;
    QCoro::Task<> rebind(SessionKey oldKey, SessionKey newKey) override;

    // -- list activity, pages, presence, interface state, themes --
    QCoro::Task<ListActivity> listActivity() override;
    QCoro::Task<QList<SessionArtifact>> artifacts(QList<SessionKey> keys) override;
    StoreObservation<QList<SessionArtifact>> observeArtifacts(QList<SessionKey> keys) override;
    QCoro::Task<QList<ArtifactHit>> artifactHits(std::optional<ProjectKey> folder) override;
    StoreObservation<QSet<SessionKey>> observePresence(QList<SessionKey> keys) override;
    QCoro::Task<std::optional<QByteArray>> uiState(QString key) override;
    QCoro::Task<> setUIState(std::optional<QByteArray> data, QString key) override;
    QCoro::Task<ThemeLibrary> themeLibrary() override;
    QCoro::Task<> saveTheme(TerminalTheme theme) override;
    QCoro::Task<> deleteTheme(ThemeID id) override;
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, SessionKey key) override;
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, ProjectKey project) override;
    QCoro::Task<> setAppThemeChoice(ThemeChoice choice) override;

    // -- RemoteControlNameStore --
    QCoro::Task<std::optional<QString>> remoteControlName(QString conversation,
                                                          std::optional<MachineID> machine) override;
    QCoro::Task<> recordRemoteControlName(QString name, QString conversation,
                                          std::optional<MachineID> machine, Date date,
                                          bool replacing) override;

    // -- MachineStore --
    QCoro::Task<QList<Machine>> machines() override;
    QCoro::Task<> saveMachine(Machine machine) override;
    QCoro::Task<> removeMachine(MachineID id) override;
    QCoro::Task<int> listedSessionCount(MachineID id) override;
    QCoro::Task<> forgetDerivedRows(MachineID id) override;

    // -- the person's projects --
    QCoro::Task<QList<UserProject>> userProjects() override;
    QCoro::Task<> saveUserProject(UserProject project) override;
    QCoro::Task<std::optional<UserProject>>
    updateUserProject(UserProjectID id, std::function<void(UserProject&)> change) override;
    QCoro::Task<> deleteUserProject(UserProjectID id) override;
    using SessionStore::setTheme;
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, UserProjectID project) override;
    QCoro::Task<> setMembership(bool member, QList<SessionKey> keys, UserProjectID project,
                                Date since) override;
    QCoro::Task<std::optional<UserProjectSnapshot>> snapshot(UserProjectID id) override;
    QCoro::Task<> revertUserProject(UserProjectID id, std::optional<UserProjectSnapshot> from,
                                    std::optional<UserProjectSnapshot> to) override;

    // -- prompts and folder rules --
    QCoro::Task<QList<UserQuery>> queries(SessionKey key, int limit) override;
    QCoro::Task<> applyFolderRules() override;
    QCoro::Task<int> folderMatchCount(QList<ProjectFolderRule> rules,
                                      std::optional<UserProjectID> besides) override;

    // ==== ingest, cursors, prompt chunks, search, threads and transcripts ====

    // -- IngestionStore --
    QCoro::Task<> apply(DiscoveryBatch batch, ProviderInstance instance, ProjectsByFolder projects,
                        std::optional<IndexCursor> cursor) override;
    QCoro::Task<> applyProjects(ProjectsByFolder projects, std::optional<MachineID> machine) override;
    QCoro::Task<std::optional<IndexCursor>> providerCursor(ProviderInstance instance) override;
    QCoro::Task<> apply(QueryChunk chunk, ProviderInstance instance) override;
    QCoro::Task<std::optional<IngestCursor>> cursor(QuerySource source) override;
    QCoro::Task<SourceCursors> sourceCursors(ProviderInstance instance) override;
    QCoro::Task<ResumableTranscripts> resumableTranscripts() override;
    QCoro::Task<ResumableTranscripts> resumableTranscripts(ProviderInstance instance) override;
    QCoro::Task<> markTranscriptsDeleted(QList<SessionKey> keys) override;
    QCoro::Task<ResumableTranscripts> deletedTranscripts(ProviderInstance instance) override;
    QCoro::Task<QHash<SessionKey, IngestCursor>> transcriptCursors(QList<SessionKey> keys) override;
    QCoro::Task<> markTranscriptsReturned(QList<ReturnedTranscript> transcripts) override;
    QCoro::Task<QStringList> missingFolders(std::optional<MachineID> machine) override;
    QCoro::Task<> rebuildDerivedData() override;

    // -- search, threads and transcripts --
    using SessionStore::search;
    QCoro::Task<QList<SearchHit>> search(QString text, int limit, std::optional<ProjectKey> folder) override;
    QCoro::Task<std::optional<QString>> transcriptPath(SessionKey key) override;
    QCoro::Task<QList<SessionTranscript>> threadTranscripts(SessionKey key) override;
    QCoro::Task<std::optional<QString>> deletedTranscriptPath(SessionKey key) override;
    QCoro::Task<std::optional<SessionSummary>> newestSegment(SessionKey key) override;

private:
    CorvaneDatabase m_database;
    std::shared_ptr<WallClock> m_clock;
    std::shared_ptr<store::KeptPhraseKeeper> m_keeper;
    std::shared_ptr<store::PromptIndexCatchUp> m_promptIndex;
    // The instances whose last write left more to read: their next write continues a run.
    QSet<QString> m_runsGoingOn;
    bool m_lookedForWaitingPrompts = false;
    std::shared_ptr<store::ActivityReads> m_activityReads;
};

} // namespace corvane
