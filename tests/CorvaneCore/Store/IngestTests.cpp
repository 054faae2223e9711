/*
 * Applies discovery batches, prompt chunks and resolved projects to an ingestion store and checks
 * what they leave in its SQLite tables. A test builds sessions and chunks, sends them through
 * applyBatch or a call of the store, and reads the rows back with SQL or with the store's own
 * queries. Sessions, projects, source cursors, parked prompts and the full-text tables depend on
 * each other, so one write is often checked in several of them. Later writes merge with the rows
 * of earlier ones, which makes the order of the calls part of most tests.
 */
#include "StoreTestSupport.h"

#include "CorvaneCore/Store/PromptIndexBacklog.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds helpers that work below the store's calls: one reads a single stored cell, another runs the
// write functions directly so that a test can see the flags they answer.
class IngestTest : public StoreTest {
protected:
    // The map has one entry, under the same path the project carries. Without git the three
    // repository fields stay unset, which lets a test apply a later, poorer answer for a folder
    // whose git facts are already stored.
    IngestionStore::ProjectsByFolder projectAt(const QString& folder, bool withGit = true,
                                               bool missing = false) {
        ProjectRef project;
        project.path = folder;
        if (withGit) {
            project.repositoryRoot = folder;
            project.gitDirectory = folder + QStringLiteral("/.git");
            project.commonGitDirectory = folder + QStringLiteral("/.git");
        }
        project.isMissing = missing;
        return {{folder, project}};
    }

    // SQL cannot bind a column name, so the name is joined into the statement and has to be a
    // literal from the test; the key is bound. A null cell reads as the text "<null>", which keeps
    // it apart from an empty one.
    QString column(const char* name, const QString& key) {
        return value(std::string("SELECT ") + name + " FROM sessions WHERE session_key = ?", {key});
    }

    // Runs a writer inside a write transaction and answers what it answered.
    template <class F>
    auto inWrite(F body) {
        // The statement scope opens before the body and closes once the body has answered, still
        // inside the write. The body must therefore return plain values and nothing that depends
        // on an open statement.
        return pool()->writeNow([&](SQLite::Database& db) {
            store::StatementScope scope(db);
            return body(db);
        });
    }
};

} // namespace

TEST_F(IngestTest, ReapplyingABatchChangesNoRow) {
    DiscoveredSession session = discovered(QStringLiteral("claude:s1"));
    // The path carries a quote, LIKE wildcards and letters outside ASCII, so text that is quoted
    // or compared wrongly would show up here. Its last part gives the project name, and folding
    // turns "ünï" into "uni".
    session.workingDirectory = QStringLiteral("/work/it's 100%_done/ünï");
    applyBatch({session}, {}, projectAt(*session.workingDirectory));
    EXPECT_EQ(count("SELECT count(*) FROM meta_fts"), 1);
    // The search row holds the folded text.
    EXPECT_EQ(value("SELECT project_name FROM meta_fts"), QStringLiteral("uni"));

    // The same project and session go through the two write functions again because these answer
    // whether a row changed. The project is written first, since the session is filed under its
    // id.
    const auto again = inWrite([&](SQLite::Database& db) {
        const auto project = store::upsertProject(projectAt(*session.workingDirectory).first(), db);
        const auto written = store::upsertSession(session, project.id, db);
        return std::make_pair(project.changed, written.changed);
    });
    EXPECT_FALSE(again.first);
    EXPECT_FALSE(again.second);
}

TEST_F(IngestTest, MergesNeverBlankKnownValues) {
    DiscoveredSession first = discovered(QStringLiteral("claude:m"));
    first.workingDirectory = QStringLiteral("/w");
    first.providerTitle = QStringLiteral("Title");
    first.gitBranch = QStringLiteral("main");
    first.conversationID = QStringLiteral("conv");
    first.origin = SessionOrigin::automated;
    applyBatch({first});

    // This second sighting of the session lies an hour back and, unlike the first, is given no
    // folder, title, branch or conversation. Applied last but older in time, it separates "latest
    // applied" from "latest active".
    DiscoveredSession later = discovered(QStringLiteral("claude:m"), storeNow.addingSeconds(-3600));
    later.createdAt = storeNow.addingSeconds(-7200);
    later.transcriptPath.reset();
    later.origin = SessionOrigin::interactive;
    applyBatch({later});

    EXPECT_EQ(column("cwd", QStringLiteral("claude:m")), QStringLiteral("/w"));
    EXPECT_EQ(column("provider_title", QStringLiteral("claude:m")), QStringLiteral("Title"));
    EXPECT_EQ(column("git_branch", QStringLiteral("claude:m")), QStringLiteral("main"));
    EXPECT_EQ(column("conversation_id", QStringLiteral("claude:m")), QStringLiteral("conv"));
    // A run once known as automated is not turned back by a later sighting that calls it
    // interactive.
    EXPECT_EQ(column("origin", QStringLiteral("claude:m")), QStringLiteral("automated"));
    // The transcript path is the exception to the values kept above: it follows the sighting
    // applied last, so an absent path is stored as null.
    EXPECT_EQ(column("transcript_path", QStringLiteral("claude:m")), QStringLiteral("<null>"));
    // The activity stays at storeNow and does not fall back to the 3600 seconds earlier that were
    // applied last. The creation time, in contrast, does take the earlier value, 7200 seconds
    // back.
    EXPECT_EQ(column("last_activity_at", QStringLiteral("claude:m")),
              QString::fromStdString(db::sqlDateText(storeNow)));
    EXPECT_EQ(column("created_at", QStringLiteral("claude:m")),
              QString::fromStdString(db::sqlDateText(storeNow.addingSeconds(-7200))));

    // An unknown origin carries no information and leaves "automated" in place, while the
    // availability in the same sighting is taken over.
    DiscoveredSession unknown = discovered(QStringLiteral("claude:m"));
    unknown.origin = SessionOrigin::unknown;
    unknown.availability = SessionAvailability::transcriptDeleted;
    applyBatch({unknown});
    EXPECT_EQ(column("origin", QStringLiteral("claude:m")), QStringLiteral("automated"));
    EXPECT_EQ(column("availability", QStringLiteral("claude:m")), QStringLiteral("transcript_deleted"));
}

TEST_F(IngestTest, ProjectsKeepGitFactsAndTheirName) {
    applyBatch({}, {}, projectAt(QStringLiteral("/repo")));
    // The second answer has no git fields and reports the folder as missing. The stored git facts
    // have to outlive it, while the missing flag itself must change to 1.
    applyBatch({}, {}, projectAt(QStringLiteral("/repo"), false, true));
    EXPECT_EQ(value("SELECT git_dir FROM projects WHERE path = '/repo'"), QStringLiteral("/repo/.git"));
    EXPECT_EQ(value("SELECT repo_root FROM projects WHERE path = '/repo'"), QStringLiteral("/repo"));
    EXPECT_EQ(value("SELECT missing FROM projects WHERE path = '/repo'"), QStringLiteral("1"));
}

TEST_F(IngestTest, SessionsOfAnotherInstanceAreRefusedButTheRestIsWritten) {
    const MachineID other = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    // The part after "@" names another computer, and "codex:y" names another provider. Neither
    // fits the instance the batch is applied for, which is Claude Code on this computer, so both
    // sessions are refused.
    DiscoveredSession foreign = discovered(QStringLiteral("claude:x@0123456789ab"));
    DiscoveredSession codex = discovered(QStringLiteral("codex:y"));
    auto projects = projectAt(QStringLiteral("/p"));
    // The project claims the other computer too, but it is not refused: it is written with the
    // machine of the instance, whatever it says itself.
    projects.first().machine = other;
    IndexCursor cursor{storeNow, QByteArray("state")};
    applyBatch({foreign, codex}, {}, projects, ProviderInstance::local(ProviderID::claudeCode), cursor);
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
    // The project is written on the instance's computer.
    EXPECT_EQ(value("SELECT machine FROM projects WHERE path = '/p'"), QString());
    // The cursor is saved although no session was accepted, and for this instance alone: Codex on
    // the same computer still has none.
    EXPECT_EQ(runTask(store->providerCursor(ProviderInstance::local(ProviderID::claudeCode))), cursor);
    EXPECT_FALSE(runTask(store->providerCursor(ProviderInstance::local(ProviderID::codex))));
}

TEST_F(IngestTest, AutomatedRunKeepsOnlyTheOpeningOfItsPrompts) {
    const SessionKey sessionKey = key(QStringLiteral("claude:auto"));
    applyBatch({discovered(sessionKey.rawValue())});
    // Each "é" takes two bytes in UTF-8, so a cut at 500 bytes would leave 250 characters.
    // SQLite's length() counts characters of a text, and the 500 expected below is therefore a
    // limit in characters.
    const QString longPrompt = QString(600, QChar(0x00E9));
    applyBatch(
        {},
        {chunk(QStringLiteral("claude:transcript:/t/auto"), QuerySource::Kind::transcript,
               QueryChunk::Mode::append,
               {{sessionKey, {UserQuery(0, longPrompt), UserQuery(1, QStringLiteral("short findme"))}}})});
    // The prompts are stored while the session does not yet count as automated, so they are
    // searchable at this point. The zero further down then means that the index row was taken
    // away, not that it was never there.
    EXPECT_EQ(count("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '\"findme\"'"), 1);

    // Learning that the run is automated works backwards on prompts already stored: the text is
    // shortened from 600 to 500, the folded text is emptied and the full-text match disappears.
    // The copy in first_query has to be shortened along with them.
    DiscoveredSession automated = discovered(sessionKey.rawValue());
    automated.origin = SessionOrigin::automated;
    applyBatch({automated});
    EXPECT_EQ(count("SELECT length(text) FROM session_queries WHERE seq = 0"), 500);
    EXPECT_EQ(count("SELECT count(*) FROM session_queries WHERE text_folded <> ''"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '\"findme\"'"), 0);
    EXPECT_EQ(count("SELECT length(first_query) FROM sessions"), 500);
}

TEST_F(IngestTest, ChunkAlreadyAppliedIsSkippedWhole) {
    const SessionKey sessionKey = key(QStringLiteral("claude:c"));
    applyBatch({discovered(sessionKey.rawValue())});
    const QString source = QStringLiteral("claude:history");
    // The last two arguments are the inode and the byte offset that the chunk's cursor carries,
    // here 7 and 50. Applied a second time, the chunk ends where the stored cursor already stands,
    // so it adds nothing.
    const auto once = chunk(source, QuerySource::Kind::sharedHistory, QueryChunk::Mode::append,
                            {{sessionKey, {UserQuery(0, QStringLiteral("one"))}}}, 7, 50);
    runTask(store->apply(once, ProviderInstance::local(ProviderID::claudeCode)));
    runTask(store->apply(once, ProviderInstance::local(ProviderID::claudeCode)));
    EXPECT_EQ(count("SELECT count(*) FROM session_queries"), 1);
    // The file was replaced: another inode is read again.
    const auto replaced = chunk(source, QuerySource::Kind::sharedHistory, QueryChunk::Mode::append,
                                {{sessionKey, {UserQuery(1, QStringLiteral("two"))}}}, 8, 10);
    // The offset 10 lies below the stored 50, so by offset alone this chunk would count as read.
    // Inode 8 in place of 7 marks another file, and its prompt is appended to the one already
    // there, which makes two.
    runTask(store->apply(replaced, ProviderInstance::local(ProviderID::claudeCode)));
    EXPECT_EQ(count("SELECT count(*) FROM session_queries"), 2);
    // The cursor is replaced under the same source key, so there is still one cursor for the
    // source and it now holds inode 8.
    EXPECT_EQ(runTask(store->cursor(replaced.source))->inode, 8u);
    EXPECT_EQ(runTask(store->sourceCursors(ProviderInstance::local(ProviderID::claudeCode))).size(), 1);
}

TEST_F(IngestTest, SourceKeysBelongToTheComputerTheyName) {
    const ProviderInstance local = ProviderInstance::local(ProviderID::claudeCode);
    const ProviderInstance remote{MachineID::fromRaw(QStringLiteral("0123456789ab")), ProviderID::claudeCode};
    // A key without a computer's id in front belongs to this computer, and a key starting with an
    // id and "/" belongs to that computer. Each form is tried against both instances, since
    // accepting a foreign key would let one computer move another's cursor.
    EXPECT_TRUE(store::sourceKeyBelongsTo(QStringLiteral("claude:history"), local));
    EXPECT_FALSE(store::sourceKeyBelongsTo(QStringLiteral("claude:history"), remote));
    EXPECT_TRUE(store::sourceKeyBelongsTo(QStringLiteral("0123456789ab/claude:history"), remote));
    EXPECT_FALSE(store::sourceKeyBelongsTo(QStringLiteral("0123456789ab/claude:history"), local));
    // The slashes here belong to the file path after the provider's name and must not be taken for
    // the end of a computer's id.
    EXPECT_TRUE(store::sourceKeyBelongsTo(QStringLiteral("claude:transcript:/a/b"), local));

    // A chunk of this computer given to another computer's instance writes nothing, not even its cursor.
    runTask(store->apply(chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                               QueryChunk::Mode::append, {}),
                         remote));
    EXPECT_EQ(count("SELECT count(*) FROM ingest_sources"), 0);
}

TEST_F(IngestTest, PromptsOfUnknownSessionsAreParkedThenPlaced) {
    const SessionKey later = key(QStringLiteral("claude:later"));
    const QString source = QStringLiteral("claude:transcript:/t/later");
    // No session "claude:later" exists yet. Its prompts come with number 1 before number 0, so
    // placing them has to go by their numbers and not by the order in which they arrived.
    applyBatch({},
               {chunk(source, QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll,
                      {{later, {UserQuery(1, QStringLiteral("second")), UserQuery(0, QString(700, 'p'))}}})});
    // The source's cursor moves on although the prompts could not be placed.
    EXPECT_EQ(count("SELECT count(*) FROM ingest_sources"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM deferred_queries"), 2);
    applyBatch({}, {chunk(source, QuerySource::Kind::transcript, QueryChunk::Mode::append,
                          {{later, {UserQuery(2, QStringLiteral("third"))}}}, 1, 200)});
    // The appended prompt joins the two parked by the replacement and takes on their mode. The
    // group thus still counts as one full replacement when it is placed, so this finds 3 rows and
    // not 2.
    EXPECT_EQ(count("SELECT count(*) FROM deferred_queries WHERE mode = 'replaceAll'"), 3);

    DiscoveredSession automated = discovered(later.rawValue());
    automated.origin = SessionOrigin::automated;
    // The session arrives and is automated at once, so placing the parked prompts has to apply the
    // limits for such runs in the same step: the 700 characters of prompt 0 become 500, and no
    // folded text is kept.
    applyBatch({automated});
    EXPECT_EQ(count("SELECT count(*) FROM deferred_queries"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM session_queries"), 3);
    EXPECT_EQ(count("SELECT length(text) FROM session_queries WHERE seq = 0"), 500);
    EXPECT_EQ(count("SELECT count(*) FROM session_queries WHERE text_folded <> ''"), 0);
}

TEST_F(IngestTest, AnEmptyReplacementDropsWhatItsSourceParked) {
    const SessionKey later = key(QStringLiteral("claude:later"));
    const QString mine = QStringLiteral("claude:transcript:/t/later");
    const QString other = QStringLiteral("claude:history");
    // Two sources park the same prompt for the same session. Parked rows are kept per source, so
    // there are two of them and neither counts as a duplicate of the other.
    applyBatch({}, {chunk(mine, QuerySource::Kind::transcript, QueryChunk::Mode::append,
                          {{later, {UserQuery(0, QStringLiteral("typed"))}}}),
                    chunk(other, QuerySource::Kind::sharedHistory, QueryChunk::Mode::append,
                          {{later, {UserQuery(0, QStringLiteral("typed"))}}})});
    ASSERT_EQ(count("SELECT count(*) FROM deferred_queries"), 2);
    // The session is named with an empty list of prompts, which means that this source now has
    // none for it. That differs from a chunk that does not mention the session at all.
    applyBatch({},
               {chunk(mine, QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll, {{later, {}}}, 2)});
    // group_concat joins the keys of all rows left, so equality with the one key proves both that
    // a single row remains and that it came from the other source.
    EXPECT_EQ(value("SELECT group_concat(source_key) FROM deferred_queries"), other);
}

TEST_F(IngestTest, TranscriptsOfAThreadEndWithTheAskedSegment) {
    QList<DiscoveredSession> segments;
    for (int i = 0; i < 3; ++i) {
        // The segments share one conversation and lie 60 seconds apart, so "claude:seg0" is the
        // oldest and "claude:seg2" the newest.
        DiscoveredSession segment =
            discovered(QStringLiteral("claude:seg%1").arg(i), storeNow.addingSeconds(i * 60));
        segment.conversationID = QStringLiteral("conv");
        segments.append(segment);
    }
    applyBatch(segments);
    const QList<SessionTranscript> middle =
        runTask(store->threadTranscripts(key(QStringLiteral("claude:seg1"))));
    // Asked for the middle segment, the answer holds seg0 and seg1, oldest first, and leaves out
    // seg2, which came later.
    ASSERT_EQ(middle.size(), 2);
    EXPECT_EQ(middle[0].key.rawValue(), QStringLiteral("claude:seg0"));
    EXPECT_EQ(middle[1].url, QStringLiteral("/transcripts/seg1.jsonl"));

    // Once its transcript is marked deleted, seg2 gives neither a thread nor a path, although the
    // transcripts of seg0 and seg1 are still there.
    runTask(store->markTranscriptsDeleted({key(QStringLiteral("claude:seg2"))}));
    EXPECT_TRUE(runTask(store->threadTranscripts(key(QStringLiteral("claude:seg2")))).isEmpty());
    EXPECT_FALSE(runTask(store->transcriptPath(key(QStringLiteral("claude:seg2")))));
    // The deleted segment still finds the newest resumable one.
    const auto newest = runTask(store->newestSegment(key(QStringLiteral("claude:seg2"))));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->key().rawValue(), QStringLiteral("claude:seg1"));
    EXPECT_FALSE(runTask(store->newestSegment(key(QStringLiteral("claude:unknown")))));

    // Read in pieces of one, on a thread that may block.
    const auto entries = [](const ResumableTranscripts& transcripts) {
        QStringList texts;
        // The lambda holds the list and the transcripts by reference, so the wait below has to
        // come before the list is read or goes out of scope. Sorting afterwards keeps the check
        // independent of the order in which the pieces are delivered.
        auto reading = QtConcurrent::run([&] {
            transcripts.read(1, [&](ResumableTranscripts::Piece piece) {
                EXPECT_EQ(piece.size(), 1);
                texts.append(piece.key(0).value().rawValue() + u' ' + piece.path(0));
            });
        });
        reading.waitForFinished();
        texts.sort();
        return texts;
    };
    // Only the two segments that still have a transcript are listed; seg2 was marked deleted
    // above. The Codex instance gets none of them, as the list is made per instance.
    EXPECT_EQ(entries(runTask(store->resumableTranscripts(ProviderInstance::local(ProviderID::claudeCode)))),
              (QStringList{QStringLiteral("claude:seg0 /transcripts/seg0.jsonl"),
                           QStringLiteral("claude:seg1 /transcripts/seg1.jsonl")}));
    EXPECT_TRUE(
        entries(runTask(store->resumableTranscripts(ProviderInstance::local(ProviderID::codex)))).isEmpty());
}

TEST_F(IngestTest, ResolvedFoldersRefileTheirSessions) {
    DiscoveredSession session = discovered(QStringLiteral("claude:f"));
    session.workingDirectory = QStringLiteral("/folder 'x'");
    DiscoveredSession deleted = discovered(QStringLiteral("claude:d"));
    deleted.workingDirectory = session.workingDirectory;
    deleted.availability = SessionAvailability::transcriptDeleted;
    // Both sessions lie in the same folder, and the batch brings no project for it. The resolver's
    // answers that follow therefore have to reach sessions that are already stored.
    applyBatch({session, deleted});
    runTask(store->applyProjects(projectAt(*session.workingDirectory, false, true), std::nullopt));
    EXPECT_EQ(column("availability", QStringLiteral("claude:f")), QStringLiteral("folder_missing"));
    // The folder is back, so the session that was only waiting for it becomes "ok" again. The
    // missing state is not final; it follows the latest answer about the folder.
    runTask(store->applyProjects(projectAt(*session.workingDirectory, false, false), std::nullopt));
    EXPECT_EQ(column("availability", QStringLiteral("claude:f")), QStringLiteral("ok"));
    // A deleted transcript is not cured by a folder that exists, so refiling must leave this state
    // alone.
    EXPECT_EQ(column("availability", QStringLiteral("claude:d")), QStringLiteral("transcript_deleted"));
    EXPECT_NE(column("project_id", QStringLiteral("claude:f")), QStringLiteral("<null>"));
    // Refiling also has to renew the search row, because the project name is part of it. The quote
    // in the folder's name must come through unchanged.
    EXPECT_EQ(value("SELECT project_name FROM meta_fts WHERE rowid = (SELECT id FROM sessions WHERE "
                    "session_key = 'claude:f')"),
              QStringLiteral("folder 'x'"));
}

// A folder written with a trailing "/" is the folder without it: stored as its path key and filed under
// the project of that key, in the pass and in a later answer of the resolver.
TEST_F(IngestTest, FoldersAreStoredAndFiledByTheirPathKeys) {
    DiscoveredSession early = discovered(QStringLiteral("claude:early"));
    early.workingDirectory = QStringLiteral("/w/app/");
    early.transcriptPath = QStringLiteral("/t/early.jsonl");
    DiscoveredSession late = discovered(QStringLiteral("claude:late"));
    late.workingDirectory = QStringLiteral("/w/late");
    // Two slashes at the end are trimmed just like one. The batch has no project for this folder,
    // so the session stays without a project until the resolver answers.
    late.projectDirectory = QStringLiteral("/w/late//");
    ProjectRef app{QStringLiteral("/w/app/")};
    app.repositoryRoot = QStringLiteral("/w/app/");
    app.gitDirectory = QStringLiteral("/w/app/.git/");
    app.commonGitDirectory = QStringLiteral("/w/app/.git/");
    // The map names the folder without the slash, while the session and the project both write it
    // with one. They meet only if both sides are reduced to the path key before they are compared.
    applyBatch({early, late}, {}, {{QStringLiteral("/w/app"), app}});
    EXPECT_EQ(
        value("SELECT path || ' ' || repo_root || ' ' || git_dir || ' ' || common_git_dir FROM projects"),
        QStringLiteral("/w/app /w/app /w/app/.git /w/app/.git"));
    EXPECT_EQ(column("cwd", QStringLiteral("claude:early")), QStringLiteral("/w/app"));
    EXPECT_EQ(column("project_id", QStringLiteral("claude:early")), value("SELECT id FROM projects"));
    EXPECT_EQ(column("project_dir", QStringLiteral("claude:late")), QStringLiteral("/w/late"));
    EXPECT_EQ(column("project_id", QStringLiteral("claude:late")), QStringLiteral("<null>"));

    // This time the slash is on the map's key and not on the project's path, the reverse of the
    // batch above.
    runTask(store->applyProjects({{QStringLiteral("/w/late/"), ProjectRef{QStringLiteral("/w/late")}}},
                                 std::nullopt));
    EXPECT_EQ(column("project_id", QStringLiteral("claude:late")),
              value("SELECT id FROM projects WHERE path = '/w/late'"));
    // One row for each folder: no spelling with a slash has created a second project.
    EXPECT_EQ(count("SELECT count(*) FROM projects"), 2);
}

TEST_F(IngestTest, RebuildKeepsThePersonsData) {
    applyBatch({discovered(QStringLiteral("claude:r"))}, {}, {},
               ProviderInstance::local(ProviderID::claudeCode), IndexCursor{storeNow, std::nullopt});
    // The person's row refers to the session by its key and not by a row id, so it keeps its
    // meaning when the session is deleted and later found again under a new id.
    exec("INSERT INTO session_user (session_key, user_name, pinned) VALUES ('claude:r', 'mine', 1)");
    runTask(store->rebuildDerivedData());
    // The provider's cursor has to go together with the sessions. If it stayed, a later pass could
    // continue behind sessions that are no longer stored.
    EXPECT_FALSE(runTask(store->providerCursor(ProviderInstance::local(ProviderID::claudeCode))));
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
    EXPECT_EQ(value("SELECT user_name FROM session_user"), QStringLiteral("mine"));
}

TEST_F(IngestTest, SourceCursorsAreTheInstancesOwnAndABrokenOneSpoilsNoOther) {
    const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
    const QString kept = QStringLiteral("claude:transcript:a");
    const QString broken = QStringLiteral("claude:transcript:b");
    const QString codex = QStringLiteral("codex:rollout:c");
    runTask(store->apply(chunk(kept, QuerySource::Kind::transcript, QueryChunk::Mode::append, {}, 7, 50),
                         claude));
    runTask(store->apply(chunk(broken, QuerySource::Kind::transcript, QueryChunk::Mode::append, {}, 8, 60),
                         claude));
    runTask(store->apply(chunk(codex, QuerySource::Kind::transcript, QueryChunk::Mode::append, {}, 9, 70),
                         ProviderInstance::local(ProviderID::codex)));
    // The JSON stops after its first key, so this cursor cannot be parsed. The row itself stays,
    // which makes the lookup deal with it rather than with an absent source.
    exec("UPDATE ingest_sources SET cursor = CAST('{\"inode\":' AS BLOB) WHERE source_key = ?", {broken});

    const SourceCursors cursors = runTask(store->sourceCursors(claude));
    ASSERT_TRUE(cursors.find(kept));
    EXPECT_EQ(cursors.find(kept)->inode, 7u);
    EXPECT_EQ(cursors.find(kept)->byteOffset, 50u);
    // The unreadable cursor is answered like one that does not exist, and the Codex source is not
    // visible to the Claude instance. Neither keeps the good cursor from being found.
    EXPECT_FALSE(cursors.find(broken));
    EXPECT_FALSE(cursors.find(codex));

    // The stamps of all of them in one look: the file and size each read, the broken one left out.
    QueryChunk withDevice = chunk(QStringLiteral("claude:transcript:d"), QuerySource::Kind::transcript,
                                  QueryChunk::Mode::append, {}, std::numeric_limits<quint64>::max(), 80);
    // The inode of this chunk is the largest quint64, which fits neither a signed 64-bit integer
    // nor, without loss, a double. It shows that large inodes survive storage exactly. The size 90
    // differs from the offset 80 so that the two cannot be confused below.
    withDevice.cursor.size = 90;
    withDevice.cursor.device = 2049;
    runTask(store->apply(withDevice, claude));
    const QHash<QString, IngestCursor> stamps = runTask(store->sourceCursors(claude)).stamps();
    // Four sources are stored by now, but only "a" and "d" count: "b" is broken and "c" belongs to
    // Codex.
    EXPECT_EQ(stamps.keys().size(), 2);
    EXPECT_EQ(stamps.value(kept).inode, 7u);
    // A cursor that never had a device reads back as having none. A zero here would look like a
    // real device number and could make an unchanged file seem different.
    EXPECT_EQ(stamps.value(kept).device, std::nullopt);
    const IngestCursor stamp = stamps.value(QStringLiteral("claude:transcript:d"));
    EXPECT_EQ(stamp.inode, std::numeric_limits<quint64>::max());
    EXPECT_EQ(stamp.size, 90u);
    EXPECT_EQ(stamp.device, 2049u);
}

// The search rows of a batch are written once, after its prompts: a new session's row is named by its
// first prompt, and the full-text tables stay whole.
TEST_F(IngestTest, ABatchNamesEachNewSessionsSearchRowByItsFirstPrompt) {
    QList<DiscoveredSession> sessions;
    QList<QueryChunk> chunks;
    for (int i = 0; i < 3; ++i) {
        const QString raw = QStringLiteral("claude:named%1").arg(i);
        sessions.append(discovered(raw));
        // The chunks travel in the same batch as the sessions they belong to. A search row written
        // before the prompts would have no first prompt to take its name from.
        chunks.append(chunk(QStringLiteral("claude:transcript:/t/named%1").arg(i),
                            QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll,
                            {{key(raw),
                              {UserQuery(0, QStringLiteral("Rename Widget%1 please").arg(i)),
                               UserQuery(1, QStringLiteral("then the tests"))}}}));
    }
    applyBatch(sessions, chunks);
    EXPECT_EQ(count("SELECT count(*) FROM meta_fts"), 3);
    EXPECT_EQ(value("SELECT display_name FROM meta_fts WHERE rowid = (SELECT id FROM sessions WHERE "
                    "session_key = 'claude:named2')"),
              QStringLiteral("rename widget2 please"));
    EXPECT_EQ(count("SELECT count(*) FROM meta_fts WHERE meta_fts MATCH 'widget1'"), 1);
    // An FTS5 insert into the column named like its table is a command and stores no row. The
    // integrity check makes the statement fail if the index is inconsistent. With rank 1 it also
    // compares the index with an external content table, which rank 0 leaves out.
    exec("INSERT INTO meta_fts(meta_fts, rank) VALUES ('integrity-check', 0)");
    exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
}

// A backlog's run writes its first batch's prompts into the prompt index at once and leaves the later
// batches' waiting until the run is over; a search finds the waiting prompts meanwhile, a waiting prompt
// replaced meanwhile never reaches the index, and the index stays whole.
TEST_F(IngestTest, ABacklogRunsLaterPromptsJoinThePromptIndexAfterTheRun) {
    // The flag for more to come is what makes successive writes one run. Prompts are numbered by
    // the length of the list before each append, so the first gets 0, and replaceAll lets a second
    // call for the same session swap its prompts.
    const auto write = [&](const QString& raw, const QStringList& prompts, bool moreToCome) {
        DiscoveryBatch batch;
        batch.sessions = {discovered(raw)};
        batch.hasMoreToRead = moreToCome;
        QList<UserQuery> queries;
        for (const QString& prompt : prompts)
            queries.append(UserQuery(queries.size(), prompt));
        batch.queryChunks = {chunk(QStringLiteral("claude:transcript:") + raw, QuerySource::Kind::transcript,
                                   QueryChunk::Mode::replaceAll, {{key(raw), queries}})};
        runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode), {},
                             std::nullopt));
    };
    // This asks the full-text table directly, while the helper below goes through the store's
    // search. The difference between the two shows which prompts are findable but not yet indexed.
    const auto indexed = [&](const char* word) {
        return count(std::string("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '") + word + "'");
    };
    const auto found = [&](const char* text) {
        QStringList keys;
        for (const SearchHit& hit : runTask(store->search(QLatin1String(text), 10, std::nullopt)))
            keys.append(hit.id().rawValue());
        keys.sort();
        return keys;
    };
    write(QStringLiteral("claude:newest"),
          {QStringLiteral("fix the walrus parser"), QStringLiteral("and the tests")}, true);
    write(QStringLiteral("claude:older"),
          {QStringLiteral("rename the pelican module"), QStringLiteral("then the osprey tests")}, true);
    write(QStringLiteral("claude:oldest"),
          {QStringLiteral("explain the heron trace"), QStringLiteral("and the gannet logs")}, true);
    EXPECT_EQ(indexed("walrus"), 1) << "the newest sessions' prompts are searchable at once";
    EXPECT_EQ(indexed("pelican"), 0);
    // Both prompts of "older" and both of "oldest" are waiting, which makes four. Those of
    // "newest" came with the first batch and are already in the index.
    EXPECT_EQ(count("SELECT count(*) FROM unindexed_prompts"), 4);
    // The list has what it shows of them all the same, and a search finds them: the prompts below are no
    // session's first, which names it.
    EXPECT_EQ(column("last_query", QStringLiteral("claude:older")), QStringLiteral("then the osprey tests"));
    // "tests" must join an indexed prompt of one session with a waiting prompt of another. "osprey
    // gannet" finds nothing because the two words stand in prompts of different sessions, so
    // waiting prompts also need all words together.
    const std::pair<const char*, QStringList> searches[] = {
        {"osprey", {"claude:older"}},
        {"gannet logs", {"claude:oldest"}},
        {"tests", {"claude:newest", "claude:older"}},
        {"osprey gannet", {}},
    };
    for (const auto& [text, keys] : searches)
        EXPECT_EQ(found(text), keys) << text;

    // The run's last write replaces a waiting prompt.
    write(QStringLiteral("claude:older"), {QStringLiteral("rename the puffin module")}, false);
    // The write above ends the run, and the waiting prompts are then moved separately from it.
    // Without waiting for that to settle, the counts below could be read too early.
    runTask(store->promptIndex().settled());
    EXPECT_EQ(count("SELECT count(*) FROM unindexed_prompts"), 0);
    EXPECT_EQ(indexed("puffin"), 1);
    EXPECT_EQ(indexed("gannet"), 1);
    // The replacement has one prompt where there were two, so "pelican" and "osprey" must be gone
    // from the index and from the search. "gannet" was waiting as well but was not replaced, so it
    // does arrive.
    EXPECT_EQ(indexed("pelican"), 0);
    EXPECT_EQ(found("osprey"), QStringList());
    // Both counts should be five: two prompts of "newest", one of "older" and two of "oldest". A
    // prompt moved twice or left behind would make them differ.
    EXPECT_EQ(count("SELECT count(*) FROM queries_fts"), count("SELECT count(*) FROM session_queries"));
    exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
}

// Prompts a run left waiting when the program stopped go in after the next start's first write.
TEST_F(IngestTest, PromptsLeftWaitingJoinThePromptIndexAfterTheNextStartsFirstWrite) {
    for (const char* raw : {"claude:first", "claude:second"}) {
        DiscoveryBatch batch;
        batch.sessions = {discovered(QString::fromLatin1(raw))};
        // Both batches announce more to come, so the run never ends. The first session's prompt is
        // indexed at once and the second's is left waiting, hence the one row expected below.
        batch.hasMoreToRead = true;
        batch.queryChunks = {
            chunk(QStringLiteral("claude:transcript:") + raw, QuerySource::Kind::transcript,
                  QueryChunk::Mode::replaceAll,
                  {{key(QString::fromLatin1(raw)), {UserQuery(0, QStringLiteral("the kestrel"))}}})};
        runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode), {},
                             std::nullopt));
    }
    ASSERT_EQ(count("SELECT count(*) FROM unindexed_prompts"), 1);
    reopen();
    // An empty batch is enough: it brings nothing to index itself, so the second match can only
    // come from the prompt left waiting before the store was reopened.
    applyBatch({});
    runTask(store->promptIndex().settled());
    EXPECT_EQ(count("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH 'kestrel'"), 2);
    exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
}
