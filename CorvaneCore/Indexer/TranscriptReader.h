#pragma once

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Sessions/QueuedPrompt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

// Reads what the index does not hold: the turns of a conversation, the metadata of a session's
// transcript file and the prompts queued in a running agent. It finds the conversation's transcript
// files through the store and lets the adapter registered for each file's provider instance parse it;
// sessions on other computers are read through their computer's registry entries. Nothing is cached:
// every call reads afresh.
//
// A main-thread service. Parsing and file calls run on one worker thread of the reader's own, so its
// readings of transcripts happen one at a time and never on the main thread. A reading under way when
// the reader goes ends with `CancellationError` as soon as its current step is done.
class TranscriptReader final : public QObject {
    Q_OBJECT
public:
    // The number of turns a first screen shows.
    static constexpr qint64 firstScreen = 50;

    TranscriptReader(std::shared_ptr<ProviderRegistry> registry, std::shared_ptr<SessionStore> store,
                     QObject* parent = nullptr);
    // With a registry of its own: this computer's instances of the adapters, over this computer's file
    // system, file watcher and process inspector.
    TranscriptReader(const QMap<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                     std::shared_ptr<SessionStore> store, QObject* parent = nullptr);
    ~TranscriptReader() override;

    const std::shared_ptr<ProviderRegistry>& registry() const { return m_registry; }
    const std::shared_ptr<SessionStore>& store() const { return m_store; }

    // The turns of the key's conversation up to the key's own segment: its own turns first, newest
    // first, then those of each older segment; `offsetFromEnd` counts back across the whole thread and
    // `segment` says which file a turn came from (0 for the key's own). With a limit only the key's own
    // file is read, and the answer is not complete when an older segment exists. Empty and complete for
    // a key that cannot be read or a session the index does not know. Throws the errors of the store
    // and of the adapters, and `CancellationError` when `token` is cancelled before a segment is read.
    QCoro::Task<ConversationTurns> turns(SessionKey key, std::optional<qint64> limit,
                                         CancellationToken token = CancellationToken());
    // Inode, size and modification time of the key's own transcript file; none when the session, its
    // computer's registration or the file is missing.
    QCoro::Task<std::optional<FileMetadata>> metadata(SessionKey key);
    // The prompts queued in the session, read from its own transcript file only.
    QCoro::Task<QList<QueuedPrompt>> queuedPrompts(SessionKey key);

private:
    // The conversation's readable segments as `SessionStore::threadTranscripts` gives them; for a session
    // marked as having lost its transcript, its own file when that is there again (a window restored at a
    // start reads before the indexer's sweep has listed the session again).
    QCoro::Task<QList<SessionTranscript>> segments(SessionKey key);

    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<SessionStore> m_store;
    // One thread: the readings run in the order they were asked for. A reading holds the pool while it
    // waits on it, so the reader goes without waiting for a parse to end.
    std::shared_ptr<QThreadPool> m_readings;
    // Cancelled when the reader goes. A reading checks it after every co_await and touches the reader
    // only while it is not cancelled.
    CancellationSource m_gone;
};

} // namespace corvane
