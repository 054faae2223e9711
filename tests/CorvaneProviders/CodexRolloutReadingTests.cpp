/*
 * Runs the Codex provider's reading functions against real files in a temporary home and checks
 * what they return. A test fills a CodexWorld, lists a rollout to get its current time and size,
 * and reads it with no cursor for a whole pass or with the previous chunk's cursor for a continued
 * one. The returned chunk carries prompts, tallies and the next cursor, and the session beside it
 * may be missing. Further tests cover the thread name index, conversation turns and the thread on
 * which file work runs.
 */
#include "CodexTestSupport.h"
#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/Codex/CodexIndexState.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Takes a snapshot of the file's time and size, so it has to be called again after an append, or
// the reader would be handed the old size. The file must exist, since the metadata is used without
// a check.
CodexPrivate::RolloutFile listed(const CodexWorld& world, const QString& path) {
    const auto metadata = world.fileSystem->metadata(path);
    return CodexPrivate::RolloutFile::at(path, metadata->modifiedAt, metadata->size);
}

// Flattens the prompts of a chunk, dropping the session keys. The order within one session is
// kept.
QStringList texts(const QueryChunk& chunk) {
    QStringList out;
    for (const auto& list : chunk.queries)
        for (const UserQuery& query : list)
            out.append(query.previewText());
    return out;
}

} // namespace

TEST(CodexRolloutReading, ReadsPromptsAndTalliesTheRest) {
    CodexWorld world;
    world.copyFixtureHome();
    const QString path = world.day() + u'/' + rolloutName(threadA);
    const CodexProvider provider = world.provider();
    // No cursor means a read from the first byte. The map supplies the title for the thread, which
    // the rollout itself is not asked for.
    const auto read = CodexPrivate::readRollout(provider, listed(world, path),
                                                {{threadA, QStringLiteral("Title")}}, std::nullopt);
    ASSERT_TRUE(read && read->session);

    // Prompts are filed under the session's key, so this lookup also shows that chunk and session
    // agree on it.
    const QList<UserQuery> prompts = read->chunk.queries.value(read->session->key);
    ASSERT_EQ(prompts.size(), 3);
    EXPECT_EQ(prompts[0].previewText(), QStringLiteral("Fix the parser please"));
    EXPECT_EQ(prompts[0].sequence(), 0);
    EXPECT_EQ(prompts[0].timestamp(), Date::fromISO8601(std::string_view("2025-03-01T10:00:03.100Z")));
    EXPECT_EQ(prompts[1].previewText(), QStringLiteral("a\nb"));
    EXPECT_EQ(prompts[2].previewText(), QStringLiteral("/compact the log"));
    // Sequence numbers count prompts, not lines, so the third prompt is 2 however many other
    // records lie between. A prompt without a usable time is still kept, with no timestamp.
    EXPECT_EQ(prompts[2].sequence(), 2);
    EXPECT_FALSE(prompts[2].timestamp());

    const ParseHealth& health = read->chunk.health;
    EXPECT_EQ(health.filesSeen, 1);
    EXPECT_EQ(health.linesFailedToDecode, 0);
    // Records that are not prompts are counted by type, and events also by their subtype, with "?"
    // where none could be named. They are skips and not failures, hence the zero failed lines
    // above.
    EXPECT_EQ(health.recordsSkippedByType.value(QStringLiteral("event_msg:not-a-query")), 3);
    EXPECT_EQ(health.recordsSkippedByType.value(QStringLiteral("event_msg:token_count")), 1);
    EXPECT_EQ(health.recordsSkippedByType.value(QStringLiteral("event_msg:?")), 1);
    EXPECT_EQ(health.recordsSkippedByType.value(QStringLiteral("response_item")), 5);
    EXPECT_EQ(health.recordsSkippedByType.value(QStringLiteral("compacted")), 1);
    EXPECT_EQ(health.sessionsWithoutQueries, 0);
    EXPECT_TRUE(health.notUnderstood.isEmpty());

    EXPECT_EQ(read->session->providerTitle, QStringLiteral("Title"));
    EXPECT_EQ(read->session->lastActivityAt, Date::fromISO8601(std::string_view("2025-03-01T10:01:06Z")));
    // A first pass replaces whatever was stored for this source; the continued pass in the next
    // test appends instead.
    EXPECT_EQ(read->chunk.mode, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(read->chunk.source.key, QStringLiteral("codex:rollout:") + rolloutName(threadA));
    // The cursor stands at the end of the file, so a later pass begins with newly appended bytes.
    EXPECT_EQ(read->chunk.cursor.byteOffset, read->chunk.cursor.size);
}

TEST(CodexRolloutReading, AContinuedPassGivesTheHeaderlessSession) {
    CodexWorld world;
    const QString id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QString path = world.day() + u'/' + rolloutName(id);
    // The last record is no prompt and is four seconds later than the prompt, at 10:00:05 against
    // 10:00:01, so it shows that any dated record can move the last activity.
    writeFile(path, headerLine(id) + promptLine(QStringLiteral("hi")) +
                        R"({"timestamp":"2025-03-01T10:00:05Z","type":"response_item","payload":{}})"
                        "\n");
    const CodexProvider provider = world.provider();
    const auto first =
        CodexPrivate::readRollout(provider, listed(world, path), {{id, QStringLiteral("T")}}, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->session->lastActivityAt, Date::fromISO8601(std::string_view("2025-03-01T10:00:05Z")));
    EXPECT_EQ(first->chunk.health.recordsSkippedByType,
              (QHash<QString, qint64>{{QStringLiteral("response_item"), 1}}));

    appendFile(path, promptLine(QStringLiteral("more")));
    // Handing back the first chunk's cursor starts the read behind the header line.
    const auto second = CodexPrivate::readRollout(provider, listed(world, path), {{id, QStringLiteral("T")}},
                                                  first->chunk.cursor);
    ASSERT_TRUE(second && second->session);
    EXPECT_EQ(second->chunk.mode, QueryChunk::Mode::append);
    EXPECT_EQ(texts(second->chunk), QStringList{QStringLiteral("more")});
    // Numbering restarts in an appended chunk: "more" is 0 here although "hi" was already 0 in the
    // first. Whoever stores the chunk has to place it after the earlier prompts.
    EXPECT_EQ(second->chunk.queries.value(second->session->key).first().sequence(), 0);
    // The header was not read in this pass, so the folder, title and origin stay empty, although a
    // title was passed in. These gaps mean "not read now" and must not overwrite what the first
    // pass found.
    EXPECT_FALSE(second->session->workingDirectory);
    EXPECT_FALSE(second->session->providerTitle);
    EXPECT_EQ(second->session->origin, SessionOrigin::unknown);
}

TEST(CodexRolloutReading, AHeaderlessRolloutIsIndexedAndReportedOnce) {
    CodexWorld world;
    world.copyFixtureHome();
    // The stamp has to match the fixture's file name, or the listing finds no file.
    const QString path = world.day(QStringLiteral("2025/03/02")) + u'/' +
                         rolloutName(threadE, QStringLiteral("2025-03-02T09-00-00"));
    const auto read = CodexPrivate::readRollout(world.provider(), listed(world, path), {}, std::nullopt);
    ASSERT_TRUE(read && read->session);
    // Without a header the id comes from the file name, with its letter case left alone.
    EXPECT_EQ(read->session->providerSessionID.rawValue, threadE); // as written, upper case
    EXPECT_EQ(texts(read->chunk), QStringList{QStringLiteral("No header here")});
    EXPECT_EQ(read->chunk.health.linesFailedToDecode, 1); // a message that is a number fails its line
    // The missing header is reported once for the file, apart from the count of failed lines, and
    // the readable prompt is still indexed.
    ASSERT_EQ(read->chunk.health.notUnderstood.size(), 1);
    EXPECT_EQ(read->chunk.health.notUnderstood.first().problem,
              QStringLiteral("a rollout does not begin with the session header Corvane reads"));
}

TEST(CodexRolloutReading, SubagentThreadsAreSkippedAndStaySkipped) {
    CodexWorld world;
    world.copyFixtureHome();
    const QString path = world.day() + u'/' + rolloutName(threadC, QStringLiteral("2025-03-01T12-00-00"));
    const CodexProvider provider = world.provider();
    const auto first = CodexPrivate::readRollout(provider, listed(world, path), {}, std::nullopt);
    ASSERT_TRUE(first);
    // A skipped thread still gives a result: no session and no prompts, but a cursor at the end of
    // the file, so the same bytes need not be read again.
    EXPECT_FALSE(first->session);
    EXPECT_TRUE(first->chunk.queries.isEmpty());
    EXPECT_EQ(first->chunk.mode, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(first->chunk.cursor.byteOffset, first->chunk.cursor.size);
    // The flag travels in the cursor because a continued pass does not see the header that
    // identified the subagent.
    EXPECT_EQ(first->chunk.cursor.providerState, QByteArray(R"({"isSubagentThread":true})"));
    // Nothing is tallied for a skipped thread, not even a file seen.
    EXPECT_EQ(first->chunk.health, ParseHealth());

    appendFile(path, promptLine(QStringLiteral("not read")));
    const auto second = CodexPrivate::readRollout(provider, listed(world, path), {}, first->chunk.cursor);
    ASSERT_TRUE(second);
    // The appended prompt looks like any other; it is the flag in the cursor that keeps it out.
    // The cursor still moves past it, to the new file size.
    EXPECT_EQ(second->chunk.mode, QueryChunk::Mode::append);
    EXPECT_TRUE(second->chunk.queries.isEmpty());
    EXPECT_EQ(second->chunk.cursor.byteOffset, quint64(QFileInfo(path).size()));
    EXPECT_EQ(CodexPrivate::readHeader(world.provider(), listed(world, path), {}), std::nullopt);
}

TEST(CodexRolloutReading, ReadQueriesRefusesRolloutsWithoutSession) {
    CodexWorld world;
    world.copyFixtureHome();
    const CodexProvider provider = world.provider();
    // Returns the underlying message, because both refusals share one error kind and differ in
    // that text alone. If nothing is thrown, the text "no error" fails the comparison.
    const auto refusal = [&](const QString& path) -> QString {
        try {
            runTask(provider.readQueries(CodexPrivate::rolloutSource(path), std::nullopt));
        } catch (const CorvaneError& error) {
            EXPECT_EQ(error.kind(), CorvaneError::Kind::providerDataUnreadable);
            return error.underlying().value_or(QString());
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(refusal(world.day(QStringLiteral("2025/03/02")) + QStringLiteral("/rollout-without-id.jsonl")),
              QStringLiteral("the rollout could not be read"));
    EXPECT_EQ(refusal(world.day() + QStringLiteral("/gone.jsonl")),
              QStringLiteral("the rollout is not there"));
    // The same call on a good rollout returns its three prompts, so the refusals above come from
    // the files and not from the way they are asked for.
    const QueryChunk chunk = runTask(provider.readQueries(
        CodexPrivate::rolloutSource(world.day() + u'/' + rolloutName(threadA)), std::nullopt));
    EXPECT_EQ(texts(chunk).size(), 3);
}

TEST(CodexRolloutReading, FindsLongHeadersAndGivesUpAfterOneMebibyte) {
    CodexWorld world;
    const QString id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QString path = world.day() + u'/' + rolloutName(id);
    const CodexProvider provider = world.provider();
    // The leading comma matters: this text is inserted straight after the last field of the
    // header's payload.
    const QString padding = QStringLiteral(R"(,"instructions":"%1")");
    QByteArray header = headerLine(id, padding.arg(QString(40000, u'x')));
    writeFile(path, header + promptLine(QStringLiteral("x")));
    EXPECT_TRUE(CodexPrivate::readSessionMeta(provider, path));
    // One mebibyte is 1,048,576 bytes, so 1,100,000 characters of padding put the line feed beyond
    // the limit, while the 40,000 above stay well within it.
    writeFile(path, headerLine(id, padding.arg(QString(1100000, u'x'))));
    EXPECT_FALSE(CodexPrivate::readSessionMeta(provider, path));
    writeFile(path, QByteArray(R"({"type":"session_meta"})"));
    EXPECT_TRUE(CodexPrivate::readSessionMeta(provider, path)); // a first line without its line feed
    writeFile(path, QByteArray());
    EXPECT_FALSE(CodexPrivate::readSessionMeta(provider, path));
}

TEST(CodexThreadIndex, NamesByIDAndNewNamesSinceACursor) {
    CodexWorld world;
    world.copyFixtureHome();
    const CodexProvider provider = world.provider();
    const CodexPrivate::ThreadIndex index = CodexPrivate::threadIndex(provider);
    ASSERT_EQ(index.kind, CodexPrivate::ThreadIndex::Kind::read);
    const QHash<QString, QString> names = *CodexPrivate::names(index);
    EXPECT_EQ(names.value(threadA), QStringLiteral("Fix the parser"));
    EXPECT_EQ(names.value(threadB), QStringLiteral("Nightly job"));
    // The end of this fixture lacks a final line feed. Reading all names accepts such a line if it
    // decodes, whereas the incremental read below leaves it for later.
    EXPECT_EQ(names.value(threadE), QStringLiteral("Half written")); // a whole read takes the last line too

    const auto added = CodexPrivate::namesAdded(std::nullopt, index);
    ASSERT_TRUE(added);
    // Thread E is missing here because its line may still be in the middle of being written.
    EXPECT_EQ(added->threads, (QSet<QString>{threadA, threadB}));
    // The cursor stops just behind the last line feed, so the unfinished line is read again once
    // it is complete. Moving it to the end of the bytes would lose that name.
    EXPECT_EQ(added->cursor->byteOffset, quint64(index.bytes.lastIndexOf('\n') + 1));
    // Reading again from that cursor finds nothing new, so a name is not announced twice.
    EXPECT_TRUE(CodexPrivate::namesAdded(added->cursor, index)->threads.isEmpty());

    // No index to go by and an index that is gone are different answers: the first gives no map,
    // the second an empty one. A caller that mixed them up could take a failed read for threads
    // without names.
    EXPECT_FALSE(CodexPrivate::names(CodexPrivate::ThreadIndex{}));
    const CodexPrivate::ThreadIndex gone{CodexPrivate::ThreadIndex::Kind::gone, {}, {}};
    EXPECT_EQ(CodexPrivate::names(gone), (QHash<QString, QString>()));
}

TEST(CodexConversationTurns, ShowsMessagesButNotInjectedContext) {
    CodexWorld world;
    world.copyFixtureHome();
    const CodexProvider provider = world.provider();
    const ConversationTurns turns =
        provider.turns(ProviderSessionID(threadA), world.day() + u'/' + rolloutName(threadA), std::nullopt);
    ASSERT_EQ(turns.turns.size(), 2);
    // The reply comes ahead of the prompt it answers, so the list runs from the newest turn to the
    // oldest.
    EXPECT_EQ(turns.turns[0].role, ConversationTurn::Role::assistant);
    EXPECT_EQ(turns.turns[0].text, QStringLiteral("Done: the parser is fixed."));
    EXPECT_EQ(turns.turns[1].role, ConversationTurn::Role::user);
    EXPECT_EQ(turns.turns[1].text, QStringLiteral("Fix the parser please"));
    EXPECT_TRUE(turns.isComplete);

    const QString path = world.day() + QStringLiteral("/other.jsonl");
    // The assistant's text opens with the context tag and is kept, because the filter for injected
    // text concerns user messages. The developer message is dropped for its role, which leaves one
    // turn.
    writeFile(
        path,
        QByteArray(
            R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"<environment_context> is fine here"}]}})"
            "\n"
            R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[{"type":"input_text","text":"rules"}]}})"
            "\n"));
    // An empty session id is enough here; the path decides what is read.
    const ConversationTurns other = provider.turns(ProviderSessionID(), path, 5);
    ASSERT_EQ(other.turns.size(), 1);
    EXPECT_EQ(other.turns[0].role, ConversationTurn::Role::assistant);
    EXPECT_EQ(provider.turns(ProviderSessionID(), world.day() + QStringLiteral("/none.jsonl"), 5),
              ConversationTurns::none());
}

// A header whose id begins with "-" would put an option after "resume": such a rollout is no session.
TEST(CodexRolloutReading, RefusesAHeaderIDThatReadsAsAnOption) {
    CodexWorld world;
    const QString path = world.day() + u'/' + rolloutName(threadA);
    // The file name holds a valid id, yet it is not used as a fallback: a header that is present
    // but refused rules out the whole rollout, by header, by full read and by bootstrap.
    writeFile(path, headerLine(QStringLiteral("--yolo")) + promptLine(QStringLiteral("hi")));
    EXPECT_FALSE(CodexPrivate::readHeader(world.provider(), listed(world, path), {}));
    EXPECT_FALSE(CodexPrivate::readRollout(world.provider(), listed(world, path), {}, std::nullopt));
    EXPECT_TRUE(
        runTask(world.provider().bootstrap(std::nullopt, std::make_shared<IndexPass>())).sessions.isEmpty());
}

// The file work runs on a worker, never on the thread that awaits; the adapter may go meanwhile.
TEST(CodexProviderWork, RunsOnAWorkerAndOutlivesNothing) {
    CodexWorld world;
    world.copyFixtureHome();
    QDir().mkpath(world.codexHome() + QStringLiteral("/thread-writer-locks"));
    using Start = std::function<void(const CodexProvider&)>;
    // Each entry runs one operation to its end, so the threads recorded during it belong to that
    // operation.
    const QList<std::pair<const char*, Start>> operations{
        {"bootstrap",
         [](const CodexProvider& p) { runTask(p.bootstrap(std::nullopt, std::make_shared<IndexPass>())); }},
        {"discover",
         [](const CodexProvider& p) {
             runTask(p.discover(std::nullopt, {}, std::make_shared<IndexPass>()));
         }},
        {"liveSessions", [](const CodexProvider& p) { runTask(p.liveSessions()); }},
        {"planUsage", [](const CodexProvider& p) { runTask(p.planUsage()); }},
    };
    for (const auto& [name, start] : operations) {
        SCOPED_TRACE(name);
        // Empties the record first; threads left from the setup or the previous operation would
        // otherwise be counted here.
        world.fileSystem->takeThreads();
        start(world.provider());
        const QSet<QThread*> threads = world.fileSystem->takeThreads();
        // Without this check an operation that touched no files would pass the next one for no
        // reason.
        EXPECT_FALSE(threads.isEmpty());
        EXPECT_FALSE(threads.contains(QThread::currentThread()));
    }

    auto provider = std::make_unique<CodexProvider>(world.context());
    auto discovering = provider->discover(std::nullopt, {}, std::make_shared<IndexPass>());
    // The adapter is destroyed before its task is awaited, so the task must hold what it needs by
    // itself and not through the provider.
    provider.reset();
    EXPECT_FALSE(runTask(std::move(discovering)).sessions.isEmpty());
}
