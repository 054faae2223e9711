// Transcripts marked deleted that are there again, and the folders of sessions filed as moved away.
#include "StoreTestSupport.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

using namespace corvane;
using namespace corvane::test;

namespace {

const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);

// Every test writes sessions through indexed(), changes their state through the store and then
// looks from two sides: through the store's own answers (listed, deleted) and at the raw columns
// (availability, storedCursor), which also show sessions that the lists leave out.
class ReturnedTranscriptTest : public StoreTest {
protected:
    // A session in `folder` whose prompt came from its own transcript, read by a cursor of that file.
    void indexed(const QString& raw, const QString& folder, bool folderMissing = false,
                 IngestCursor cursor = {}) {
        // The path of the transcript comes from discovered() and is dereferenced below, so it has
        // to be set there. The tests rely on its form: claude:here has /transcripts/here.jsonl.
        DiscoveredSession session = discovered(raw);
        session.workingDirectory = folder;
        ProjectRef project{.path = folder, .isMissing = folderMissing};
        if (folderMissing) session.availability = SessionAvailability::folderMissing;
        // The source key is built from the session's id without its provider, so claude:copied is
        // stored under claude:transcript:copied. storedCursor() is asked with that same text.
        QueryChunk prompts = chunk(QStringLiteral("claude:transcript:") + session.providerSessionID.rawValue,
                                   QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll,
                                   {{session.key, {UserQuery(0, QStringLiteral("prompt of ") + raw)}}});
        // The source remembers the file too, apart from the session's own transcript_path column.
        // The first test clears that column and still expects the path to be found.
        prompts.source.url = *session.transcriptPath;
        // An offset of 0 counts as none given and becomes 100, so that even a default cursor looks
        // like one that has read something. The cursor with offset 400 in the copy test stays as
        // it is.
        cursor.byteOffset = cursor.byteOffset ? cursor.byteOffset : 100;
        prompts.cursor = cursor;
        applyBatch({session}, {prompts}, {{folder, project}});
    }

    QStringList listed() {
        QStringList keys;
        for (const SessionSummary& session : runTask(store->sessions(SessionFilter{})))
            keys.append(session.key().rawValue());
        // Sorting by key frees the comparisons from the order in which the store returns sessions.
        keys.sort();
        return keys;
    }

    // Gives each deleted transcript as one line of key, space and path. Pieces of two make three
    // entries arrive in two calls, so the reading also crosses a piece boundary. A key that did
    // not decode would fail at value().
    QStringList deleted(const ProviderInstance& instance = claude) {
        const ResumableTranscripts transcripts = runTask(store->deletedTranscripts(instance));
        QStringList found;
        auto reading = QtConcurrent::run([&] {
            transcripts.read(2, [&](ResumableTranscripts::Piece piece) {
                for (qsizetype i = 0; i < piece.size(); ++i)
                    found.append(piece.key(i).value().rawValue() + u' ' + piece.path(i));
            });
        });
        // The worker writes to `found` and reads `transcripts` by reference. Waiting here keeps
        // both alive while it runs and makes sure that nobody else touches the list before it is
        // sorted.
        reading.waitForFinished();
        found.sort();
        return found;
    }

    QString availability(const char* raw) {
        return value("SELECT availability FROM sessions WHERE session_key = ?", {QString::fromUtf8(raw)});
    }

    // The cursor column holds JSON text. It is parsed back into an IngestCursor so that tests
    // compare all its fields at once.
    IngestCursor storedCursor(const char* source) {
        const QString blob = value("SELECT cursor FROM ingest_sources WHERE source_key = ?", {QString::fromUtf8(source)});
        return fromJson<IngestCursor>(QJsonDocument::fromJson(blob.toUtf8()).object());
    }
};

} // namespace

// Takes three sessions through the whole round: listed, marked deleted, found through
// deletedTranscripts() and marked returned. The history and codex sessions go along as controls
// that must not come back with them.
TEST_F(ReturnedTranscriptTest, ADeletedTranscriptKeepsItsPathAndIsListedAgainWhenItIsBack) {
    indexed(QStringLiteral("claude:here"), QStringLiteral("/work/here"));
    indexed(QStringLiteral("claude:moved"), QStringLiteral("/work/moved"), true);
    indexed(QStringLiteral("claude:older"), QStringLiteral("/work/here"));
    // Another instance's deleted session, and one whose prompts came only from the shared history.
    DiscoveredSession codex = discovered(QStringLiteral("codex:other"));
    applyBatch({codex}, {}, {}, ProviderInstance::local(ProviderID::codex));
    DiscoveredSession historyOnly = discovered(QStringLiteral("claude:history"));
    applyBatch({historyOnly}, {chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                                     QueryChunk::Mode::append, {{historyOnly.key, {UserQuery(0, QStringLiteral("x"))}}})});
    // claude:moved is left out from the start because its folder is missing, and the codex session
    // because its applied batch does not make it part of this list.
    ASSERT_EQ(listed(), (QStringList{"claude:here", "claude:history", "claude:older"}));

    runTask(store->markTranscriptsDeleted({key("claude:here"), key("claude:moved"), key("claude:older"),
                                           key("claude:history"), key("codex:other")}));
    // An index an earlier build marked has forgotten the path; the session's own source still knows it.
    exec("UPDATE sessions SET transcript_path = NULL WHERE session_key IN ('claude:older', 'claude:history')");
    EXPECT_TRUE(listed().isEmpty());
    // While a session is marked deleted the store gives out no path for it, although
    // deletedTranscripts() below still knows the path.
    EXPECT_FALSE(runTask(store->transcriptPath(key("claude:here"))));
    // claude:older is found through the url of its own transcript source. claude:history has lost
    // its column and was fed only by the shared history, so no path is left and it does not
    // appear.
    EXPECT_EQ(deleted(), (QStringList{"claude:here /transcripts/here.jsonl", "claude:moved /transcripts/moved.jsonl",
                                      "claude:older /transcripts/older.jsonl"}));
    EXPECT_EQ(deleted(ProviderInstance::local(ProviderID::codex)), QStringList{"codex:other /transcripts/other.jsonl"});

    // The third field, the identity of the file, is left empty here, as these files are taken to
    // be the same ones as before.
    runTask(store->markTranscriptsReturned({{key("claude:here"), QStringLiteral("/transcripts/here.jsonl"), {}},
                                            {key("claude:moved"), QStringLiteral("/transcripts/moved.jsonl"), {}},
                                            {key("claude:older"), QStringLiteral("/transcripts/older.jsonl"), {}}}));
    EXPECT_EQ(availability("claude:here"), QStringLiteral("ok"));
    EXPECT_EQ(availability("claude:moved"), QStringLiteral("folder_missing")) << "its folder is still missing";
    EXPECT_EQ(listed(), (QStringList{"claude:here", "claude:older"}));
    // The column was set to NULL above, so this path can only have been written back by the
    // return.
    EXPECT_EQ(runTask(store->transcriptPath(key("claude:older"))), QStringLiteral("/transcripts/older.jsonl"));
    // All three returned sessions have a prompt with this word, but claude:moved is still unlisted
    // for its folder, which leaves two.
    EXPECT_EQ(runTask(store->search(QStringLiteral("prompt"), 10, std::nullopt)).size(), 2);
    EXPECT_EQ(deleted(), QStringList());
    // It was not among the returned ones, so it keeps its mark.
    EXPECT_EQ(availability("claude:history"), QStringLiteral("transcript_deleted"));
}

TEST_F(ReturnedTranscriptTest, ACopyPutBackTakesItsSessionsCursorAlong) {
    // A cursor with every field set, so that a lost or changed one shows in the comparison. Offset
    // and size are both 400: the file was read to its end.
    IngestCursor read;
    read.inode = 11;
    read.device = 3;
    read.size = 400;
    read.byteOffset = 400;
    read.fingerprint = IngestCursor::fingerprintOf("the last line\n");
    read.providerState = QByteArrayLiteral("adapter's own");
    indexed(QStringLiteral("claude:copied"), QStringLiteral("/work/a"), false, read);
    indexed(QStringLiteral("claude:same"), QStringLiteral("/work/a"), false, read);
    const QHash<SessionKey, IngestCursor> cursors =
        runTask(store->transcriptCursors({key("claude:copied"), key("claude:unknown")}));
    // A key without a session gets no entry at all, not an empty cursor.
    ASSERT_EQ(cursors.keys(), QList<SessionKey>{key("claude:copied")});
    EXPECT_EQ(cursors.value(key("claude:copied")), read);

    runTask(store->markTranscriptsDeleted({key("claude:copied"), key("claude:same")}));
    const FileIdentity copy{.device = 7, .inode = 99};
    // claude:copied comes back as another file, with device 7 and inode 99. claude:same gives no
    // identity, so its cursor must stay as it was.
    runTask(store->markTranscriptsReturned({{key("claude:copied"), QStringLiteral("/transcripts/copied.jsonl"), copy},
                                            {key("claude:same"), QStringLiteral("/transcripts/same.jsonl"), {}}}));
    // Only device and inode are replaced. Offset, size, fingerprint and provider state are
    // expected unchanged, so reading can go on at 400 instead of starting over.
    IngestCursor moved = read;
    moved.inode = 99;
    moved.device = 7;
    EXPECT_EQ(storedCursor("claude:transcript:copied"), moved) << "only the file it names changed";
    EXPECT_EQ(storedCursor("claude:transcript:same"), read);

    // A session listed again meanwhile (a pass read its file) keeps the cursor that pass left.
    runTask(store->markTranscriptsReturned({{key("claude:copied"), QStringLiteral("/transcripts/copied.jsonl"),
                                             FileIdentity{.device = 7, .inode = 5}}}));
    // The session was no longer marked deleted at the second call, so inode 5 is not taken over
    // and 99 stays.
    EXPECT_EQ(storedCursor("claude:transcript:copied"), moved);
}

// missingFolders() without a machine answers for this computer, with a machine for that one only.
// Two local sessions share /work/gone, which must be named once.
TEST_F(ReturnedTranscriptTest, TheFoldersOfSessionsFiledAsMovedAwayAreEachComputersOwn) {
    indexed(QStringLiteral("claude:a"), QStringLiteral("/work/gone"), true);
    indexed(QStringLiteral("claude:b"), QStringLiteral("/work/gone"), true);
    indexed(QStringLiteral("claude:c"), QStringLiteral("/work/here"));
    const MachineID builder = MachineID::fromIdentity(QStringLiteral("builder"));
    const ProviderInstance far{builder, ProviderID::claudeCode};
    DiscoveredSession there = discovered(QStringLiteral("claude:t"));
    // The key is built anew with the far machine in it. Without that the session would carry the
    // key of a local one while being applied for another computer.
    there.key = SessionKey::session(far, ProviderSessionID(QStringLiteral("t")));
    there.workingDirectory = QStringLiteral("/far/gone");
    there.availability = SessionAvailability::folderMissing;
    applyBatch({there}, {}, {}, far);

    EXPECT_EQ(runTask(store->missingFolders(std::nullopt)), QStringList{"/work/gone"});
    EXPECT_EQ(runTask(store->missingFolders(builder)), QStringList{"/far/gone"});
    // The project given here does not set isMissing, so the folder counts as there again. That
    // empties the list and also sets its sessions back to ok, as the last line checks.
    runTask(store->applyProjects({{QStringLiteral("/work/gone"), ProjectRef{.path = QStringLiteral("/work/gone")}}},
                                 std::nullopt));
    EXPECT_TRUE(runTask(store->missingFolders(std::nullopt)).isEmpty());
    EXPECT_EQ(availability("claude:a"), QStringLiteral("ok"));
}
