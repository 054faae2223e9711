/*
 * Tests how Claude Code's session register is read and how its entries are matched with running
 * processes. Data goes from decode() for one file through read() for the folder to liveAmong() for
 * this computer or liveExpecting() for another, and the last two tests take the whole path through
 * the provider's liveSessions(). A pid can be reused, so an entry must also match the start of its
 * process, by exact ticks or by a date within a tolerance. The coverage checked next to the
 * records tells how many entries could not be read or judged.
 */
#include "ClaudeLaunchTestSupport.h"

#include "CorvaneProviders/Claude/ClaudeSessionRegistry.h"
#include "support/Coroutines.h"

#include <QLocale>
#include <QProcess>

using namespace corvane;
using namespace corvane::test;

namespace {

using Coverage = LiveSessionSurvey::Coverage;

// Another computer's process table as a snapshot: fixed answers, and a staleness that can change
// between the calls of one survey.
class SnapshotInspector final : public ProcessInspecting {
public:
    // The list queries come back empty, so a survey against this inspector has to rest on the
    // start times and ticks below.
    QList<RunningProcess> processes(const QSet<QString>&) const override { return {}; }
    QStringList openFiles(qint32, bool) const override { return {}; }
    QList<qint32> descendantsOfAny(const QSet<qint32>&) const override { return {}; }
    // A pid that is not in the table gives no value, which is how the snapshot says that it knows
    // no such start.
    std::optional<Date> startTime(qint32 pid) const override {
        return starts.contains(pid) ? std::optional<Date>(starts.value(pid)) : std::nullopt;
    }
    std::optional<quint64> startTicks(qint32 pid) const override {
        return ticks.contains(pid) ? std::optional<quint64>(ticks.value(pid)) : std::nullopt;
    }
    // With answers {true, false} the first question gets true and all later ones false, because
    // the index stops at the last item. An empty list is handled apart, since its last index would
    // be -1; it means yes.
    bool isAnswering() const override {
        const bool answer =
            answers.isEmpty() ? true : answers.at(std::min<qsizetype>(asked, answers.size() - 1));
        ++asked;
        return answer;
    }

    QHash<qint32, Date> starts;
    QHash<qint32, quint64> ticks;
    QList<bool> answers; // one per question; the last one repeats
    // Mutable because isAnswering() is const in the interface but has to count its calls. Tests
    // read it to see how often a survey asked.
    mutable qsizetype asked = 0;
};

// A failed decode is reported here, and the caller goes on with a default record instead of
// dereferencing nothing.
LiveSessionRecord decoded(const QByteArray& bytes) {
    const std::optional<LiveSessionRecord> record = ClaudeSessionRegistry::decode(bytes);
    EXPECT_TRUE(record) << bytes.constData();
    return record.value_or(LiveSessionRecord{});
}

LiveSessionRecord entry(qint32 pid, std::optional<Date> start, std::optional<quint64> ticks = std::nullopt,
                        std::optional<QString> domain = std::nullopt) {
    LiveSessionRecord record;
    record.pid = pid;
    record.processStartedAt = start;
    record.processStartTicks = ticks;
    record.pidDomain = std::move(domain);
    return record;
}

// Keeps the order of the records, so comparisons with the result check the order as well.
QList<qint32> pids(const LiveSessionSurvey& survey) {
    QList<qint32> result;
    for (const LiveSessionRecord& record : survey.records)
        result << record.pid;
    return result;
}

// Writes a date the way a procStart holds it, for example "Mon Dec 1 06:11:52 2025". The C locale
// and UTC keep the text independent of the language and time zone of the computer running the
// tests.
QString gmtStart(Date date) {
    return QLocale::c().toString(date.toQDateTime().toUTC(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
}

} // namespace

TEST(ClaudeSessionRegister, ReadsProcessStartsAsTicksOrDates) {
    const Date monday = *Date::fromISO8601(std::string_view("2025-12-01T06:11:52Z"));
    struct Case {
        QByteArray procStart;
        std::optional<quint64> ticks;
        std::optional<Date> date;
    };
    // Digits are ticks, whether as text or as a number; spaces and tabs around them are ignored,
    // but a newline is not. 99999999999999999999 does not fit in 64 bits and gives no ticks. Dates
    // carry no zone and are read as UTC, with the day padded by a space, by a zero or not at all.
    const QList<Case> cases{
        {R"("12345")", 12345, std::nullopt},
        {"\" \t12345 \"", 12345, std::nullopt},
        {"12345", 12345, std::nullopt},
        {R"("99999999999999999999")", std::nullopt, std::nullopt},
        {"-4", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {R"("Mon Dec  1 06:11:52 2025")", std::nullopt, monday},
        {R"("Mon Dec 01 06:11:52 2025")", std::nullopt, monday},
        {R"("Mon Dec 1 06:11:52 2025")", std::nullopt, monday},
        {R"("12345\n")", std::nullopt, std::nullopt},
        {R"("yesterday")", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procStart.constData());
        // procStart is inserted as raw JSON, which is why the text cases bring their own quotes. A
        // value that cannot be understood leaves both fields empty but does not reject the entry.
        const LiveSessionRecord record = decoded(R"({"pid":7,"procStart":)" + c.procStart + "}");
        EXPECT_EQ(record.processStartTicks, c.ticks);
        EXPECT_EQ(record.processStartedAt, c.date);
    }
}

TEST(ClaudeSessionRegister, DecodesTheFieldsTheSurveyReads) {
    const LiveSessionRecord record = decoded(R"({"pid":4242,"startedAt":1700000000000,"sessionId":"s-1",
        "cwd":"/home/p/work","name":"fix login","nameSource":"user","bridgeSessionId":"  cse_abc ","status":"busy",
        "waitingFor":"approval","updatedAt":1700000001500,"tmux":"","version":"2.1.0","pidDomain":"linux:A:1",
        "unknownKey":{"deep":[1,2]}})");
    EXPECT_EQ(record.pid, 4242);
    // The file counts milliseconds: 1700000000000 becomes 1700000000 seconds. The half second of
    // updatedAt, 1700000001500, is kept as .5 below.
    EXPECT_EQ(record.sessionStartedAt, Date::fromUnix(1'700'000'000));
    EXPECT_EQ(record.sessionStartedAt->toISO8601(), QStringLiteral("2023-11-14T22:13:20.000Z"));
    EXPECT_EQ(record.sessionID, ProviderSessionID(QStringLiteral("s-1")));
    EXPECT_EQ(record.workingDirectory, QStringLiteral("/home/p/work"));
    EXPECT_EQ(record.name, QStringLiteral("fix login"));
    EXPECT_TRUE(record.isNameUserChosen);
    EXPECT_FALSE(record.isNameSetByHook);
    // The bridge identifier is trimmed and loses its prefix: "  cse_abc " becomes "abc".
    EXPECT_EQ(record.conversationID, QStringLiteral("abc"));
    EXPECT_EQ(record.status, LiveSessionRecord::Status::busy);
    EXPECT_EQ(record.waitingFor, QStringLiteral("approval"));
    EXPECT_EQ(record.updatedAt, Date::fromUnix(1'700'000'001.5));
    // An empty text counts as absent, here and for pidDomain below.
    EXPECT_FALSE(record.tmuxTarget);
    EXPECT_EQ(record.cliVersion, QStringLiteral("2.1.0"));
    EXPECT_EQ(record.pidDomain, QStringLiteral("linux:A:1"));
    EXPECT_FALSE(record.transcriptActivity);

    const LiveSessionRecord other = decoded(
        R"({"pid":1,"nameSource":"User","status":"thinking","bridgeSessionId":"session_","pidDomain":""})");
    // The match is case-sensitive: "User" is neither "user" nor "hook".
    EXPECT_FALSE(other.isNameUserChosen);
    EXPECT_FALSE(other.isNameSetByHook);
    EXPECT_FALSE(other.status);
    // An unknown status is kept as text in its own field, so it is not mistaken for an entry
    // without a status. An empty status sets neither field.
    EXPECT_EQ(other.unrecognizedStatus, QStringLiteral("thinking"));
    EXPECT_FALSE(other.conversationID);
    EXPECT_FALSE(other.pidDomain);
    EXPECT_TRUE(decoded(R"({"pid":1,"nameSource":"hook"})").isNameSetByHook);
    const LiveSessionRecord quiet = decoded(R"({"pid":1,"status":"","name":null})");
    EXPECT_FALSE(quiet.status);
    EXPECT_FALSE(quiet.unrecognizedStatus);
    EXPECT_FALSE(quiet.name);
}

// A pid must be present and be a whole number that fits in qint32: 2147483648 is one too many, and
// 18446744073709551616 is 2 to the power of 64. A wrong type in name or startedAt rejects the
// whole entry too, unlike an odd procStart.
TEST(ClaudeSessionRegister, RefusesFilesThatAreNotRegisterEntries) {
    for (const QByteArray& bytes :
         {QByteArray(R"({"name":"x"})"), QByteArray(R"({"pid":"12"})"), QByteArray(R"({"pid":1.5})"),
          QByteArray(R"({"pid":2147483648})"), QByteArray(R"({"pid":18446744073709551616})"),
          QByteArray(R"({"pid":1,"name":3})"), QByteArray(R"({"pid":1,"startedAt":"today"})"),
          QByteArray("[1]"), QByteArray("{")})
        EXPECT_FALSE(ClaudeSessionRegistry::decode(bytes)) << bytes.constData();
}

TEST(ClaudeSessionRegister, ReadsEveryJsonFileAndCountsTheUnreadable) {
    ClaudeLaunchWorld world;
    const QString folder = world.dataFolder() + QStringLiteral("/sessions");
    // Built before the folder exists and used for all three reads, so read() must look at the disk
    // anew on each call.
    const ClaudeSessionRegistry registry{folder, world.fileSystem};

    const LiveSessionSurvey missing = registry.read();
    EXPECT_EQ(missing, LiveSessionSurvey::unavailable(
                           QStringLiteral("Claude Code's session register could not be read")));

    // An existing but empty folder is a full answer with no sessions, whereas the missing folder
    // above gave no answer at all.
    QDir().mkpath(folder);
    EXPECT_EQ(registry.read(), (LiveSessionSurvey{{}, Coverage::complete()}));

    writeFile(folder + QStringLiteral("/300.json"), R"({"pid":300})");
    writeFile(folder + QStringLiteral("/20.json"), R"({"pid":20})");
    writeFile(folder + QStringLiteral("/bad.json"), "not json");
    writeFile(folder + QStringLiteral("/notes.txt"), R"({"pid":1})");
    writeFile(folder + QStringLiteral("/LOUD.JSON"), R"({"pid":2})");
    QDir().mkpath(folder + QStringLiteral("/nested"));
    writeFile(folder + QStringLiteral("/nested/5.json"), R"({"pid":5})");
    const LiveSessionSurvey survey = registry.read();
    EXPECT_EQ(pids(survey), (QList<qint32>{20, 300}));
    // One unreadable file out of three: 300.json, 20.json and bad.json. The text file, the
    // upper-case ending and the nested folder are neither read nor counted.
    EXPECT_EQ(survey.coverage, Coverage::partial(1, 3));
}

TEST(ClaudeSessionRegister, ProvesEntriesOnThisComputerByTicksOrStartDates) {
    const Date start = Date::fromUnix(1'765'000'000);
    // Entry 1 is exactly 2 seconds off and still counts; entry 2 is 2.5 seconds off and does not.
    // Entry 3 has the right ticks, and entry 4 has 778 against 779. Entry 5 has a good date but no
    // running process, and entry 6 has a process but no recorded start.
    const LiveSessionSurvey survey{{entry(1, start.addingSeconds(2.0)), entry(2, start.addingSeconds(-2.5)),
                                    entry(3, std::nullopt, 777), entry(4, std::nullopt, 778), entry(5, start),
                                    entry(6, std::nullopt)},
                                   Coverage::partial(1, 7)};
    const QHash<qint32, Date> starts{{1, start}, {2, start}, {3, start}, {4, start}, {6, start}};
    const LiveSessionSurvey live = ClaudeSessionRegistry::liveAmong(survey, starts, {{3, 777}, {4, 779}});
    EXPECT_EQ(pids(live), (QList<qint32>{1, 3}));
    EXPECT_EQ(live.records.at(1).processStartedAt, start); // proven by ticks, dated by the live process
    // Entries dropped here are known not to be running, so they do not add to the uncertain ones.
    EXPECT_EQ(live.coverage, survey.coverage);
}

TEST(ClaudeSessionRegister, NamesTheComputerOfAProcessDomain) {
    // "darwin" stands for a computer by itself, while "linux" needs a second part that is not
    // empty. Anything after that is cut off: "linux:A:1" and "linux:A:1:2" both give "linux:A".
    // Case matters, so "Linux:A:1" names none.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("darwin"), QStringLiteral("darwin")},
        {QStringLiteral("darwin:x"), QStringLiteral("darwin")},
        {QStringLiteral("linux:A:1"), QStringLiteral("linux:A")},
        {QStringLiteral("linux:A:1:2"), QStringLiteral("linux:A")},
        {QStringLiteral("linux:A"), QStringLiteral("linux:A")},
        {QStringLiteral("linux::1"), std::nullopt},
        {QStringLiteral("linux"), std::nullopt},
        {QStringLiteral("Linux:A:1"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [domain, machine] : cases)
        EXPECT_EQ(ClaudeSessionRegistry::machine(domain), machine) << domain.toStdString();
}

TEST(ClaudeSessionRegister, ProvesEntriesOfAnotherComputerAgainstItsSnapshot) {
    const Date start = Date::fromUnix(1'765'000'000);
    SnapshotInspector inspector;
    inspector.starts = {{1, start}, {2, start}, {6, start.addingSeconds(1.5)}, {7, start.addingSeconds(3)}};
    inspector.ticks = {{1, 500}, {5, 900}};
    const QString a1 = QStringLiteral("linux:A:1");
    const LiveSessionSurvey survey{
        {
            entry(1, std::nullopt, 500, a1),                            // kept, dated
            entry(2, std::nullopt, 501, a1),                            // other ticks
            entry(3, start, std::nullopt, QStringLiteral("linux:A:2")), // unproven
            entry(4, start, std::nullopt, QStringLiteral("linux:B:1")), // elsewhere
            entry(5, start, std::nullopt, QStringLiteral("darwin")),    // elsewhere
            entry(6, start, std::nullopt, a1),                          // within 2 s
            entry(7, start, std::nullopt, a1),                          // 3 s away
            entry(8, start),                                            // unproven
            entry(9, std::nullopt, std::nullopt, a1),                   // no start
        },
        Coverage::complete()};
    // Entries 3 and 8 cannot be judged: one comes from another domain of the same computer, the
    // other names no domain. They are left out but counted, which gives partial(2, 9). Entries 2,
    // 4, 5, 7 and 9 are dropped without being counted, though the table does hold ticks for pid 5.
    const LiveSessionSurvey live = ClaudeSessionRegistry::liveExpecting(survey, a1, inspector);
    EXPECT_EQ(pids(live), (QList<qint32>{1, 6}));
    // The file gave ticks alone; the date comes from the snapshot.
    EXPECT_EQ(live.records.at(0).processStartedAt, start);
    EXPECT_EQ(live.coverage, Coverage::partial(2, 9));

    // Two domains that do not name a computer cannot be told apart: unproven.
    const LiveSessionSurvey mac{{entry(1, start, std::nullopt, QStringLiteral("darwin:y"))},
                                Coverage::partial(1, 4)};
    // The one entry already uncertain plus this one gives 2 of 4.
    EXPECT_EQ(ClaudeSessionRegistry::liveExpecting(mac, QStringLiteral("darwin:x"), inspector).coverage,
              Coverage::partial(2, 4));
    // A survey that could not be made passes through unchanged, so its reason is not replaced by
    // an empty result.
    const LiveSessionSurvey gone = LiveSessionSurvey::unavailable(QStringLiteral("no"));
    EXPECT_EQ(ClaudeSessionRegistry::liveExpecting(gone, a1, inspector), gone);
}

TEST(ClaudeLiveSessions, KeepsOnlyTheRunningProcessesOnThisComputer) {
    ClaudeLaunchWorld world;
    QProcess sleeper;
    // The process has to outlive the survey, because entries are compared with the real process
    // table.
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForFinished());
    const qint32 pid = qint32(sleeper.processId());
    const qint32 endedPid = qint32(ended.processId());

    SystemProcessInspector inspector;
    // The true start is read in both forms, so the files below can match it or miss it by a chosen
    // amount.
    const std::optional<quint64> ticks = inspector.startTicks(pid);
    const std::optional<Date> started = inspector.startTime(pid);
    ASSERT_TRUE(ticks && started);

    const QString folder = world.dataFolder() + QStringLiteral("/sessions/");
    auto write = [&](const char* name, qint32 entryPid, const QString& start, const char* session) {
        writeFile(folder + QLatin1StringView(name),
                  QStringLiteral(R"({"pid":%1,"procStart":"%2","sessionId":"%3"})")
                      .arg(entryPid)
                      .arg(start, QLatin1StringView(session))
                      .toUtf8());
    };
    write("a.json", pid, QString::number(*ticks), "by-ticks");
    // One tick off is enough to mean another process with the same pid: ticks have no tolerance,
    // unlike dates.
    write("b.json", pid, QString::number(*ticks + 1), "reused-pid");
    write("c.json", pid, gmtStart(*started), "by-date");
    // A minute is far beyond the 2 seconds allowed for dates.
    write("d.json", pid, gmtStart(started->addingSeconds(-60)), "old-date");
    write("e.json", endedPid, QString::number(*ticks), "ended");
    writeFile(folder + QStringLiteral("f.json"), "{broken");

    const LiveSessionSurvey survey = runTask(world.provider().liveSessions());
    // Stopped after the survey, which needs it running, and before the checks. Waiting for the end
    // keeps the QProcess from being destroyed while its program still runs.
    sleeper.kill();
    sleeper.waitForFinished();

    QStringList sessions;
    for (const LiveSessionRecord& record : survey.records)
        sessions << record.sessionID.value_or(ProviderSessionID()).rawValue;
    EXPECT_EQ(sessions, QStringList({QStringLiteral("by-ticks"), QStringLiteral("by-date")}));
    // The first entry recorded ticks and no date, so this date was filled in from the running
    // process.
    EXPECT_EQ(survey.records.at(0).processStartedAt, started);
    // f.json is the one unreadable file of six. Entries that are readable but not running leave
    // the count alone.
    EXPECT_EQ(survey.coverage, Coverage::partial(1, 6));
}

TEST(ClaudeLiveSessions, AnotherComputerMustAnswerAndKnowItsDomain) {
    ClaudeLaunchWorld world;
    writeFile(world.dataFolder() + QStringLiteral("/sessions/1.json"),
              R"({"pid":1,"procStart":"500","pidDomain":"linux:A:1"})");
    // Shared by all the cases, so the loop has to reset answers and asked for each of them.
    auto inspector = std::make_shared<SnapshotInspector>();
    inspector->ticks = {{1, 500}};
    const QString notAnswering =
        QStringLiteral("The computer has not answered recently, so what runs there is not known");

    struct Case {
        const char* name;
        std::optional<QString> expected;
        QList<bool> answers;
        LiveSessionSurvey::Coverage coverage;
        qsizetype records;
        // How many times the survey must have asked whether the computer is answering.
        qsizetype asked;
    };
    // The question is put once before the work and once after it. A silent computer ends the
    // survey at the first question. In "silent after" the entry would match by its 500 ticks, but
    // the second answer is no, so the records are thrown away. An unknown domain stops the survey
    // after one question, with a reason of its own.
    const QList<Case> cases{
        {"answering", QStringLiteral("linux:A:1"), {true}, Coverage::complete(), 1, 2},
        {"silent before", QStringLiteral("linux:A:1"), {false}, Coverage::unavailable(notAnswering), 0, 1},
        {"silent after",
         QStringLiteral("linux:A:1"),
         {true, false},
         Coverage::unavailable(notAnswering),
         0,
         2},
        {"unknown domain",
         std::nullopt,
         {true},
         Coverage::unavailable(QStringLiteral("The computer has not said yet which processes are its own")),
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inspector->answers = c.answers;
        inspector->asked = 0;
        // A case without an expected domain passes std::nullopt on, which is the state in which
        // the computer has not said what its domain is.
        const ClaudeCodeProvider provider(world.context(inspector, ProcessDomain::machine(c.expected)));
        const LiveSessionSurvey survey = runTask(provider.liveSessions());
        EXPECT_EQ(survey.coverage, c.coverage);
        EXPECT_EQ(survey.records.size(), c.records);
        EXPECT_EQ(inspector->asked, c.asked);
    }
}
