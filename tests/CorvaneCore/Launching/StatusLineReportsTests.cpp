/*
 * Checks how the report files of running executions become session reports: when a file is read,
 * what plan evidence successive reports give, and when agent transcripts stand in for them.
 * ReportsFixture joins a real StatusLineReports to a temporary folder, a provider that decodes a
 * tiny JSON, a counting file system and a store callback answered from a hash. A test writes a
 * report, polls, and looks at the result and the counters. Baselines and kept transcripts live in
 * the StatusLineReports object from one poll to the next, so the order of polls within a test
 * matters.
 */
#include "CorvaneCore/Launching/StatusLineReports.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "LaunchingTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace corvane::test {
namespace {

// Reads a small JSON of its own: "api" seconds, "cost" dollars, "limited" for a plan limit and
// "observed" for transcript reports. Counts what it is handed.
class ReportingProvider final : public MinimalProvider {
public:
    explicit ReportingProvider(ProviderID id)
        : MinimalProvider(id) {}

    // Notes the size of what it is handed, so that a test can tell an empty hand-over from none.
    // The lock covers only the list, as decode touches no shared state.
    std::optional<SessionReport> sessionReportFromStatusLine(const QByteArray& data, Date observedAt) const override {
        {
            std::lock_guard lock(mutex);
            handed.append(data.size());
        }
        return decode(data, observedAt);
    }
    // Opens the file by itself, so these reads show in transcriptReads and not in
    // CountingFileSystem::reads. The count rises before the file is opened, so a missing one would
    // count too.
    std::optional<SessionReport> sessionReport(const ProviderSessionID&, const QString& transcript) const override {
        ++transcriptReads;
        QFile file(transcript);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return decode(file.readAll(), Date(0));
    }

    mutable std::mutex mutex;
    mutable QList<qsizetype> handed;
    mutable std::atomic<int> transcriptReads{0};

private:
    // Text that is not a JSON object parses to an empty object and so gives no report. A report
    // without "api" or "cost" leaves that field unset, which differs from a zero.
    std::optional<SessionReport> decode(const QByteArray& data, Date observedAt) const {
        const auto object = QJsonDocument::fromJson(data).object();
        if (object.isEmpty()) return std::nullopt;
        SessionReport report{.provider = id()};
        if (object.contains("api")) report.apiDuration = object["api"].toDouble();
        if (object.contains("cost")) report.costUSD = object["cost"].toDouble();
        if (object["limited"].toBool()) report.limits = {PlanUsage::Limit{.window = PlanUsage::Window::session()}};
        report.observedAt = object.contains("observed") ? Date(object["observed"].toDouble()) : observedAt;
        return report;
    }
};

// The system's file system, counting whole reads, or failing every question.
class CountingFileSystem final : public FileSystemReading {
public:
    QStringList contentsOfDirectory(const QString& folder) const override { return system.contentsOfDirectory(folder); }
    std::optional<FileMetadata> metadata(const QString& path) const override {
        if (fails) throw std::runtime_error("i/o error");
        return system.metadata(path);
    }
    QByteArray read(const QString& path) const override {
        ++reads;
        return system.read(path);
    }
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override {
        ++reads;
        return system.read(path, from, upTo);
    }

    SystemFileSystem system;
    mutable std::atomic<int> reads{0};
    // Only metadata() fails by this flag; the reads go on working.
    bool fails = false;
};

// Members are built in the order they stand in, and reports takes the registry, the files and the
// folder, so it must come after them. Its callback holds this fixture's address, so the fixture
// must stay where it is.
struct ReportsFixture {
    QTemporaryDir launches;
    std::shared_ptr<ReportingProvider> claude = std::make_shared<ReportingProvider>(ProviderID::claudeCode);
    std::shared_ptr<ReportingProvider> codex = std::make_shared<ReportingProvider>(ProviderID::codex);
    std::shared_ptr<ProviderRegistry> registry = std::make_shared<ProviderRegistry>(
        QList<std::shared_ptr<const SessionProvider>>{claude, codex}, portsWith(std::make_shared<FakeProcessTable>()));
    std::shared_ptr<CountingFileSystem> files = std::make_shared<CountingFileSystem>();
    QHash<SessionKey, QString> transcripts;
    QList<SessionKey> askedStore;
    bool storeFails = false;
    bool storePause = false;
    std::unique_ptr<StatusLineReports> reports = std::make_unique<StatusLineReports>(
        registry, files, launches.path(), [this](SessionKey key) -> QCoro::Task<std::optional<QString>> {
            // Noted before the pause and the failure, so a question that ends in an error counts
            // as asked.
            askedStore.append(key);
            // Suspends the poll for 20 ms, long enough for a test to destroy the reports while it
            // waits.
            if (storePause) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(20);
                co_await timer;
            }
            if (storeFails) throw std::runtime_error("database unavailable");
            const auto found = transcripts.constFind(key);
            co_return found == transcripts.cend() ? std::nullopt : std::optional(*found);
        });
    ExecutionID execution{QUuid::createUuid()};

    void writeReport(const QByteArray& json) {
        const auto file = reports->reportFile(execution);
        writeFile(file + ".part", json);
        // QFile::rename does not replace an existing file, so the old report has to go first.
        QFile::remove(file);
        QFile::rename(file + ".part", file); // a new inode: a new stamp even within one clock tick
    }
    QHash<ExecutionID, SessionReport> poll(QList<SessionKey> sessions = {},
                                           ProviderInstance instance = ProviderInstance::local(ProviderID::claudeCode)) {
        return runTask(reports->reports({{execution, instance, std::move(sessions)}}));
    }
};

TEST(StatusLineReports, PlanEvidenceFollowsApiTimeAndCost) {
    ReportsFixture f;
    struct Step {
        QByteArray report;
        std::optional<PlanEvidence::Kind> evidence;
        bool newEvidence; // dated by this step's report
    };
    // API time must grow for a step to count. From 1 to 2 with a limit gives limits, although the
    // cost stays at 1; from 2 to 3 without a limit, the cost growing from 1 to 2 gives noPlan. In
    // the last step the cost grows, but 4 is not more than 4.
    const QList<Step> steps{
        {R"({"api": 1, "cost": 1, "limited": true})", std::nullopt, false}, // only a baseline
        {R"({"api": 2, "cost": 1, "limited": true})", PlanEvidence::Kind::limits, true},
        {R"({"api": 3, "cost": 2})", PlanEvidence::Kind::noPlan, true},
        {R"({"api": 4, "cost": 2})", PlanEvidence::Kind::noPlan, false},   // same cost: the evidence stays
        {R"({"cost": 9, "limited": true})", PlanEvidence::Kind::noPlan, false}, // no API time: never advances
        {R"({"api": 4, "cost": 3})", PlanEvidence::Kind::noPlan, false},   // API time did not grow
    };
    std::optional<PlanEvidence> last;
    for (const auto& step : steps) {
        f.writeReport(step.report);
        const auto report = f.poll().value(f.execution);
        SCOPED_TRACE(step.report.toStdString());
        ASSERT_EQ(report.planEvidence.has_value(), step.evidence.has_value());
        if (!step.evidence) continue;
        EXPECT_EQ(report.planEvidence->kind, *step.evidence);
        if (step.newEvidence) {
            EXPECT_EQ(report.planEvidence->at, report.observedAt);
        } else {
            // The evidence is compared whole, date included: a report that proves nothing new must
            // not make the old evidence look fresh.
            EXPECT_EQ(report.planEvidence, last);
        }
        last = report.planEvidence;
    }
}

TEST(StatusLineReports, AnUnchangedFileIsNotReadAgain) {
    ReportsFixture f;
    f.writeReport(R"({"api": 1, "cost": 1})");
    const auto first = f.poll();
    EXPECT_EQ(f.files->reads, 1);
    const auto second = f.poll();
    EXPECT_EQ(f.files->reads, 1);
    EXPECT_EQ(second, first);

    // An empty request list forgets everything: the next poll reads again and starts a new baseline.
    EXPECT_TRUE(runTask(f.reports->reports({})).isEmpty());
    f.writeReport(R"({"api": 5, "cost": 1, "limited": true})");
    // Against the old baseline, API time going from 1 to 5 with a limit would have been evidence.
    // There is none, so the baseline was forgotten too.
    EXPECT_FALSE(f.poll().value(f.execution).planEvidence);
    EXPECT_EQ(f.files->reads, 2);
}

TEST(StatusLineReports, ReportsOverTheLimitAreNotRead) {
    ReportsFixture f;
    QByteArray big = R"({"api": 1, "cost": 1, "pad": ")";
    big += QByteArray(StatusLineReports::reportSizeLimit, 'x') + "\"}";
    f.writeReport(big);
    EXPECT_TRUE(f.poll().isEmpty());
    EXPECT_EQ(f.files->reads, 0);
    // The provider is still asked, but with empty data in place of the file's contents.
    EXPECT_EQ(f.claude->handed, QList<qsizetype>{0});

    // JSON allows trailing blanks, so padding brings the file to exactly the limit and keeps it
    // valid.
    f.writeReport(QByteArray(R"({"api": 1})").leftJustified(StatusLineReports::reportSizeLimit, ' '));
    EXPECT_EQ(f.poll().size(), 1); // exactly at the limit is read
}

TEST(StatusLineReports, FallsBackToTranscriptsOfAgentSessions) {
    ReportsFixture f;
    QTemporaryDir folder;
    const auto launchKey = SessionKey::launch(f.execution);
    const auto early = *SessionKey::fromRaw("claude:early"), tie = *SessionKey::fromRaw("claude:tie"),
               late = *SessionKey::fromRaw("claude:late"), missing = *SessionKey::fromRaw("claude:missing");
    f.transcripts = {{early, folder.filePath("early")}, {tie, folder.filePath("tie")}, {late, folder.filePath("late")},
                     {missing, folder.filePath("missing")}};
    writeFile(folder.filePath("early"), R"({"cost": 1, "observed": 100})");
    writeFile(folder.filePath("tie"), R"({"cost": 2, "observed": 200})");
    writeFile(folder.filePath("late"), R"({"cost": 3, "observed": 200})");
    f.writeReport("garbage{");

    // The newest report wins, and a later key must be strictly newer to replace an earlier one:
    // 200 beats 100, then the second 200 leaves the cost at 2. The launch key is not an agent
    // session, so the store is not asked about it, and the missing file never reaches the
    // provider.
    auto report = f.poll({launchKey, early, tie, late, missing}).value(f.execution);
    EXPECT_EQ(report.costUSD, 2); // the earlier key keeps a tie
    EXPECT_FALSE(report.planEvidence);
    EXPECT_FALSE(f.askedStore.contains(launchKey));
    EXPECT_EQ(f.claude->transcriptReads, 3);

    // Paths and unchanged transcripts are kept: the next poll asks and reads nothing.
    f.askedStore.clear();
    f.poll({launchKey, early, tie, late});
    EXPECT_TRUE(f.askedStore.isEmpty());
    EXPECT_EQ(f.claude->transcriptReads, 3);

    // A failing store skips the key and is asked again next time.
    const auto other = *SessionKey::fromRaw("claude:other");
    f.transcripts.insert(other, folder.filePath("early"));
    f.storeFails = true;
    EXPECT_TRUE(f.poll({other}).isEmpty());
    f.storeFails = false;
    EXPECT_EQ(f.poll({other}).value(f.execution).costUSD, 1);
    EXPECT_EQ(f.askedStore.count(other), 2);
}

TEST(StatusLineReports, OtherComputersAndFailingFilesGiveNoReport) {
    ReportsFixture f;
    f.writeReport(R"({"api": 1, "cost": 1})");
    // A request for another computer keeps the execution's baseline.
    EXPECT_TRUE(f.poll({}, ProviderInstance{otherMachine(), ProviderID::claudeCode}).isEmpty());
    f.poll();
    // Were the baseline lost here, the next report would only set a new one and bring no evidence.
    // It is kept, so 1 to 2 in both API time and cost gives noPlan.
    f.poll({}, ProviderInstance{otherMachine(), ProviderID::claudeCode});
    f.writeReport(R"({"api": 2, "cost": 2})");
    EXPECT_EQ(f.poll().value(f.execution).planEvidence->kind, PlanEvidence::Kind::noPlan);

    f.files->fails = true;
    EXPECT_TRUE(f.poll({*SessionKey::fromRaw("claude:s")}).isEmpty());
    f.registry->remove(ProviderInstance::local(ProviderID::claudeCode));
    f.files->fails = false;
    EXPECT_TRUE(f.poll().isEmpty());
}

TEST(StatusLineReports, MayGoWhileAPollWaits) {
    ReportsFixture f;
    const auto key = *SessionKey::fromRaw("claude:s");
    // No report is ever written in this test, so the poll falls back to the transcript and asks
    // the store, where it is suspended when the reports object goes.
    f.transcripts.insert(key, f.reports->reportFile(f.execution));
    f.storePause = true;
    auto polling = f.reports->reports({{f.execution, ProviderInstance::local(ProviderID::claudeCode), {key}}});
    f.reports.reset();
    EXPECT_TRUE(runTask(std::move(polling)).isEmpty());
}

} // namespace
} // namespace corvane::test
