#pragma once

#include "CorvaneCore/Store/ResumableTranscripts.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Providers/DiscoveryBatch.h"
#include "CorvaneModel/Providers/IndexCursor.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "CorvaneModel/Providers/QuerySource.h"
#include "CorvaneModel/Providers/SourceCursors.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

// How the indexer writes and reads the derived index. Every operation is one transaction; database
// errors reach the caller and leave nothing of the failed write behind.
class IngestionStore {
public:
    virtual ~IngestionStore() = default;

    // Folder path key → the project resolved for it.
    using ProjectsByFolder = QMap<QString, ProjectRef>;

    // Writes one discovery batch of `instance`: projects, sessions, folder-rule memberships, parked and
    // new prompts and, when given, the instance's discovery cursor, all in one transaction. A batch that
    // has more to read is one of a backlog's run of writes, which the session lists follow at their pace.
    virtual QCoro::Task<> apply(DiscoveryBatch batch, ProviderInstance instance, ProjectsByFolder projects,
                                std::optional<IndexCursor> cursor) = 0;
    // Writes the projects of resolved folders on `machine` and re-files the sessions in them.
    virtual QCoro::Task<> applyProjects(ProjectsByFolder projects, std::optional<MachineID> machine) = 0;
    // Where the instance's discovery left off; none before its first stored pass.
    virtual QCoro::Task<std::optional<IndexCursor>> providerCursor(ProviderInstance instance) = 0;
    // Writes one prompt chunk in a transaction of its own.
    virtual QCoro::Task<> apply(QueryChunk chunk, ProviderInstance instance) = 0;
    virtual QCoro::Task<std::optional<IngestCursor>> cursor(QuerySource source) = 0;
    // Source key → where reading it left off, for every source the instance read.
    virtual QCoro::Task<SourceCursors> sourceCursors(ProviderInstance instance) = 0;
    // Every session whose transcript can still be resumed → its transcript file, read as it is asked for.
    virtual QCoro::Task<ResumableTranscripts> resumableTranscripts() = 0;
    virtual QCoro::Task<ResumableTranscripts> resumableTranscripts(ProviderInstance instance) = 0;
    // Marks the sessions' transcripts deleted; each keeps the path it had, so that a sweep can find the file
    // again.
    virtual QCoro::Task<> markTranscriptsDeleted(QList<SessionKey> keys) = 0;
    // Every session of the instance whose transcript is marked deleted, with the file it was read from, in
    // the form the resumable ones take.
    virtual QCoro::Task<ResumableTranscripts> deletedTranscripts(ProviderInstance instance) = 0;
    // Where reading each session's own transcript left off; a session without such a cursor is left out.
    virtual QCoro::Task<QHash<SessionKey, IngestCursor>> transcriptCursors(QList<SessionKey> keys) = 0;
    // A transcript marked deleted that is there again.
    struct ReturnedTranscript {
        SessionKey key;
        QString path;
        // The file that now holds what the session's cursor read, when it is not the file read (a copy put
        // back): the cursor is moved to it, so that it is not read again from its start.
        std::optional<FileIdentity> copy;

        bool operator==(const ReturnedTranscript&) const = default;
    };
    // Lists the sessions again (or as moved away, when their project is missing), with their paths.
    virtual QCoro::Task<> markTranscriptsReturned(QList<ReturnedTranscript> transcripts) = 0;
    // The folders (path keys) of the sessions on `machine` (absent: this computer) that are not listed
    // because their folder was missing.
    virtual QCoro::Task<QStringList> missingFolders(std::optional<MachineID> machine) = 0;
    // Drops every table read out of the agents' files and creates it again, empty.
    virtual QCoro::Task<> rebuildDerivedData() = 0;

protected:
    IngestionStore() = default;
};

} // namespace corvane
