/*
 * Checks how CodexTurnCache reads the latest turn out of a Codex rollout file and what state
 * CodexTurn derives from it. Small helpers build transcript lines as JSON text, the tests write or
 * append them under a CodexWorld, and the cache is asked again after a change on disk. Where a
 * session state is wanted, verdict() leads from the cache's answer to it; elsewhere the cached
 * entry, the phase or the primary flag is compared directly. The appending test keeps one cache
 * through all its steps, so their order matters.
 */
#include "CodexTestSupport.h"

#include "CorvaneProviders/Codex/CodexTurnCache.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The same instant as the default time of event(), so a task_started line built without a time
// opens a turn at exactly this date.
const Date turnStart = *Date::fromISO8601(std::string_view("2025-03-01T10:00:00Z"));

// The arguments go into the JSON unescaped, so they must hold no quotes or backslashes. The
// closing newline counts too: without it the cache would hold the text back as an unfinished line.
QByteArray event(const char* type, const char* time = "2025-03-01T10:00:00Z") {
    return QByteArray(R"({"timestamp":")") + time + R"(","type":"event_msg","payload":{"type":")" + type +
           "\"}}\n";
}
QByteArray call(const char* type, const char* id) {
    return QByteArray(R"({"type":"response_item","payload":{"type":")") + type + R"(","call_id":")" + id +
           "\"}}\n";
}
QByteArray context(const char* policy) {
    return QByteArray(R"({"type":"turn_context","payload":{"approval_policy":")") + policy + "\"}}\n";
}

// Gives nullopt both when the cache has no answer for the path and when the turn allows no
// conclusion for a process started at `start`. A test that must tell the two apart has to ask the
// cache itself.
std::optional<SessionState::Kind> verdict(CodexTurnCache& cache, const QString& path,
                                          std::optional<Date> start) {
    const auto answer = cache.turn(path, SystemFileSystem());
    if (!answer) return std::nullopt;
    const auto activity = answer->turn.activity(start);
    if (!activity) return std::nullopt;
    return activity->state.kind();
}

} // namespace

TEST(CodexTurn, VerdictsFromTheLatestTurn) {
    using K = SessionState::Kind;
    // 09:59:55, so the process was already running when the turn began at 10:00:00.
    const Date before = turnStart.addingSeconds(-5);
    struct Case {
        const char* what;
        QByteArray lines;
        std::optional<Date> processStart;
        std::optional<K> expected;
    };
    const QByteArray header = headerLine(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    // An unanswered call is undecided while the agent may be waiting for an approval; with the
    // policy "never" the same call means running. A boundary settles the matter whatever calls are
    // open: in "finished" neither "old" nor "c1" has an output, yet task_complete gives
    // waitingForInput. A turn at 10:00:00 says nothing about a process started at 10:00:01.
    const QList<Case> cases{
        {"call outstanding, may ask", event("task_started") + call("function_call", "c1"), before,
         std::nullopt},
        {"call outstanding, never asks",
         event("task_started") + context("never") + call("function_call", "c1"), before, K::running},
        {"call answered",
         event("task_started") + call("function_call", "c1") + call("function_call_output", "c1"), before,
         K::running},
        {"finished",
         call("function_call", "old") + event("task_started") + call("function_call", "c1") +
             event("task_complete"),
         before, K::waitingForInput},
        {"aborted", event("task_started") + event("turn_aborted"), before, K::waitingForInput},
        {"no start time",
         QByteArray(R"({"type":"event_msg","payload":{"type":"task_started"}})"
                    "\n"),
         before, std::nullopt},
        {"unreadable start time", event("task_started", "soon"), before, std::nullopt},
        {"process started after the turn", event("task_started"), turnStart.addingSeconds(1), std::nullopt},
        {"no boundary", call("function_call", "c1"), before, std::nullopt},
        {"a mention only",
         QByteArray(R"({"type":"event_msg","payload":{"type":"agent_message","message":"see call_id"}})"
                    "\n") +
             event("task_started"),
         before, K::running},
    };
    for (const Case& c : cases) {
        CodexWorld world;
        const QString path = world.day() + QStringLiteral("/rollout.jsonl");
        writeFile(path, header + c.lines);
        // A new cache and world for each case, so no entry from an earlier rollout can answer for
        // this one.
        CodexTurnCache cache;
        EXPECT_EQ(verdict(cache, path, c.processStart), c.expected) << c.what;
    }
}

TEST(CodexTurnCache, FollowsAppendedLinesExactlyOnce) {
    CodexWorld world;
    const QString path = world.day() + QStringLiteral("/rollout.jsonl");
    writeFile(path,
              headerLine(QStringLiteral("11111111-2222-4333-8444-555555555555")) + event("task_complete"));
    CodexTurnCache cache;
    const Date before = turnStart.addingSeconds(-5);
    EXPECT_EQ(verdict(cache, path, before), SessionState::Kind::waitingForInput);

    const QByteArray started = event("task_started");
    // Ten bytes without a newline: they must be kept as `partial` and leave the verdict of the
    // finished turn alone.
    appendFile(path, started.left(10));
    EXPECT_EQ(verdict(cache, path, before), SessionState::Kind::waitingForInput); // the half line waits
    EXPECT_EQ(cache.entry(path)->partial, started.left(10));
    // Completes the held line and adds a call in the same append. The join has to give one valid
    // task_started line, or the turn would still count as finished.
    appendFile(path, started.mid(10) + call("function_call", "c1"));
    EXPECT_EQ(verdict(cache, path, before), std::nullopt);
    EXPECT_EQ(cache.entry(path)->turn.unansweredCalls, QSet<QString>{QStringLiteral("c1")});
    appendFile(path, call("function_call_output", "c1"));
    EXPECT_EQ(verdict(cache, path, before), SessionState::Kind::running);

    // Replaced under the same name, or cut: read again from scratch.
    writeFile(path + QStringLiteral(".new"), event("task_complete"));
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
    EXPECT_EQ(verdict(cache, path, before), SessionState::Kind::waitingForInput);
    // "task_started" is one letter shorter than "task_complete", so the file is one byte shorter
    // than what was read before.
    writeFile(path, event("task_started"));
    EXPECT_EQ(verdict(cache, path, before), SessionState::Kind::running);

    // A vanished file gives no answer, and its entry must go as well.
    QFile::remove(path);
    EXPECT_FALSE(cache.turn(path, SystemFileSystem()));
    EXPECT_EQ(cache.count(), 0);
}

TEST(CodexTurnCache, SearchesBackAtMost16MiBForATurnBoundary) {
    CodexWorld world;
    const QString path = world.day() + QStringLiteral("/rollout.jsonl");
    QByteArray filler = QByteArray(R"({"type":"response_item","payload":{"type":"message","text":")") +
                        QByteArray(1000, 'x') + "\"}}\n";
    QByteArray body = event("task_started");
    // The only boundary sits at the very start, at least 20 MiB less its own line from the end and
    // so beyond the 16 MiB searched. The phase stays unknown although the file does hold a
    // task_started.
    while (body.size() < 20 * 1024 * 1024)
        body += filler;
    writeFile(path, body);
    CodexTurnCache cache;
    auto answer = cache.turn(path, SystemFileSystem());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->turn.phase, CodexTurn::Phase::unknown());
    // A boundary among the appended lines settles the phase without any further search backwards.
    appendFile(path, event("task_started"));
    answer = cache.turn(path, SystemFileSystem());
    EXPECT_EQ(answer->turn.phase, CodexTurn::Phase::open(turnStart));
}

TEST(CodexTurnCache, TellsPrimaryThreadsBySessionHeader) {
    CodexWorld world;
    const QString path = world.day() + QStringLiteral("/rollout.jsonl");
    const QString id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    CodexTurnCache cache;
    // The second argument is spliced into the header as raw JSON, hence its leading comma. A
    // parent thread makes the session a secondary one.
    writeFile(path, headerLine(id, QStringLiteral(R"(,"parent_thread_id":"p")")) + event("task_started"));
    EXPECT_FALSE(cache.turn(path, SystemFileSystem())->isPrimary);
    // 300 × 1024 letters make the header longer than 262,144 bytes, so a reader that stopped at
    // 256 KiB would see no complete first line.
    writeFile(path, headerLine(id, QStringLiteral(R"(,"x":"%1")").arg(QString(300 * 1024, u'y'))));
    cache.retain({});
    EXPECT_TRUE(cache.turn(path, SystemFileSystem())->isPrimary); // a first line past 256 KiB
}
