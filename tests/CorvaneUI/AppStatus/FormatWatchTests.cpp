// The format watch over hand-made register readings, parse tallies and versions, kept in a real defaults
// file.
#include "CorvaneUI/AppStatus/FormatWatch.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Support/UserDefaults.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Source = FormatNotice::Source;
using Execution = FormatWatch::Execution;
using Coverage = LiveSessionSurvey::Coverage;

const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
const ProviderInstance codex = ProviderInstance::local(ProviderID::codex);
const QString build = QStringLiteral("1.0 abc");

// Gives the execution a default-constructed ID. The register cases rely on two such IDs being
// different, since they use them as separate keys of one hash.
Execution running(const ProviderInstance& instance, bool pastStartup = true) {
    return Execution{.id = ExecutionID(), .instance = instance, .isPastStartup = pastStartup};
}

// Gives each execution one conversation of its own agent, which makes it count as attributed. An
// ID mapped to an empty set does not count, as the case for rule 10 shows.
QHash<ExecutionID, QSet<LiveConversation>> attributed(const QList<Execution>& executions) {
    QHash<ExecutionID, QSet<LiveConversation>> own;
    for (const Execution& execution : executions)
        own.insert(execution.id, {LiveConversation{.instance = execution.instance}});
    return own;
}

// A watch over a defaults file of the test's own; `reopen` makes a second watch from what the first kept.
struct World {
    QTemporaryDir folder;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(1000));
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<FormatWatch> watch;
    QList<UsageWeek::Event> counted;

    // The build is optional because a watch can run without knowing its own; by default it is the
    // same build the stored notices carry.
    explicit World(std::optional<QString> running = build) {
        defaults = std::make_unique<UserDefaults>(path());
        make(running);
    }
    QString path() const { return folder.filePath(QStringLiteral("defaults.json")); }
    void make(std::optional<QString> running = build) {
        // The launch time stays 1000 however often the watch is made again, so transcripts
        // modified from then on still count after a reopen.
        watch = std::make_unique<FormatWatch>(*defaults, Date(1000), running, clock);
    }
    // The watch goes first because it was built over the old defaults. The flush must come before
    // the new UserDefaults is made, since that one reads the file while the old object still
    // exists.
    void reopen(std::optional<QString> running = build) {
        watch.reset();
        defaults->flush();
        defaults = std::make_unique<UserDefaults>(path());
        make(running);
    }
    // Flushes first, so the file holds what the watch has set so far. A file that cannot be parsed
    // fails the expectation and yields an empty object.
    QJsonObject file() {
        defaults->flush();
        QFile read(path());
        EXPECT_TRUE(read.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(read.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "the defaults file stays readable";
        return document.object();
    }
    // Runs one survey with a fresh execution that is attributed, so the rules about missing
    // entries stay quiet and the reading alone decides. As the execution differs from call to
    // call, a streak built with this helper cannot hang on one execution's ID.
    void survey(const RegisterReading& reading, Date at = Date(2000)) {
        const Execution execution = running(claude);
        LiveSurvey made;
        made.registers.insert(claude, reading);
        made.own = attributed({execution});
        watch->observe(made, {execution}, at);
    }
};

RegisterReading unknownStatus(const QString& status = QStringLiteral("pondering")) {
    RegisterReading reading;
    // The ID belongs to no execution in use. That is enough, because an unknown status counts
    // whichever entry reports it.
    reading.unrecognizedStatuses.insert(ExecutionID(), status);
    return reading;
}

FormatNotice stored(Source source, std::optional<QString> build, Date seenAt = Date(1500),
                    ProviderID provider = ProviderID::claudeCode) {
    return FormatNotice{.provider = provider,
                        .source = source,
                        .version = QStringLiteral("2.1.3"),
                        .problem = QStringLiteral("kept trouble"),
                        .seenAt = seenAt,
                        .corvaneBuild = std::move(build)};
}

// The problem doubles as the file name, which gives transcripts with different problems different
// paths.
UnreadTranscript unread(double modifiedAt, const QString& problem, std::optional<QString> version = {}) {
    return UnreadTranscript{.path = QStringLiteral("/t/") + problem,
                            .modifiedAt = Date(modifiedAt),
                            .version = std::move(version),
                            .problem = problem};
}

// Builds a tally that names a single agent. The watch keeps the notices of an agent the tally
// leaves out, which lets the tests report one agent after the other.
QHash<ProviderInstance, ParseHealth> health(const ProviderInstance& instance,
                                            QList<UnreadTranscript> transcripts) {
    ParseHealth tally;
    tally.notUnderstood = std::move(transcripts);
    return {{instance, tally}};
}

TEST(FormatWatchRegister, ProblemsFollowTheRulesInOrderForBothAgents) {
    // Both executions are Claude Code's, yet they serve the Codex cases too, because
    // registerProblem is given the provider as an argument of its own.
    const Execution a = running(claude);
    const Execution b = running(claude);
    const ExecutionID elsewhere;
    struct Case {
        const char* name;
        ProviderID provider;
        RegisterReading reading;
        QList<Execution> used;
        QHash<ExecutionID, QSet<LiveConversation>> own;
        std::optional<FormatWatch::Problem> problem;
    };
    RegisterReading unavailable{.coverage = Coverage::unavailable(QStringLiteral("the folder is gone"))};
    // The first number is what could not be read and the second the total, so partial(2, 7)
    // becomes "2 of 7" in the text.
    RegisterReading partial{.coverage = Coverage::partial(2, 7)};
    RegisterReading unknown;
    // Two entries with unknown statuses, held in a hash without a fixed order. Choosing the status
    // that sorts first makes the text stable: "alpha" beats "zeta", and the version must then come
    // from the same entry, 2.9 and not 2.2.
    unknown.unrecognizedStatuses = {{a.id, QStringLiteral("zeta")}, {elsewhere, QStringLiteral("alpha")}};
    unknown.versions = {{a.id, QStringLiteral("2.2")}, {elsewhere, QStringLiteral("2.9")}};
    RegisterReading partialUnknown = unknown;
    // Carries trouble for two rules at once. With its execution attributed, the partial coverage
    // is passed over and the unknown status is reported; without that it would stop at the
    // coverage.
    partialUnknown.coverage = Coverage::partial(1, 3);
    RegisterReading unidentified;
    // One entry lacks its conversation and another its state. The first outranks the second, and
    // the version 2.3 proves that the text speaks of b's entry.
    unidentified.unidentified = {b.id};
    unidentified.unstated = {a.id};
    unidentified.versions = {{b.id, QStringLiteral("2.3")}};
    RegisterReading unstated;
    unstated.unstated = {a.id};
    unstated.versions = {{a.id, QStringLiteral("2.4")}};
    const RegisterReading clean;
    const QString claudeSubject = QStringLiteral("its register of running sessions");
    const QString codexSubject = QStringLiteral("its thread locks");
    const auto problem = [](QString text, std::optional<QString> version = {}) {
        return std::optional(FormatWatch::Problem{std::move(text), std::move(version)});
    };
    // The number in a name is that of the rule meant to decide the case, and the first rule that
    // applies wins. The rows without a problem matter as much as the others: partial coverage is
    // no trouble while each used execution is attributed, and with nothing used that holds
    // trivially.
    const QList<Case> cases{
        {"1 unavailable, nothing used", ProviderID::claudeCode, unavailable, {}, {}, std::nullopt},
        {"2 unavailable while used",
         ProviderID::codex,
         unavailable,
         {a},
         attributed({a}),
         problem(QStringLiteral("the folder is gone"))},
        {"3 partial, Codex",
         ProviderID::codex,
         partial,
         {a},
         {},
         problem(QStringLiteral("the open files of 2 of 7 Codex processes could not be read"))},
        {"4 partial, Claude Code",
         ProviderID::claudeCode,
         partial,
         {a},
         {},
         problem(QStringLiteral("2 of the 7 entries in its register of running sessions could not be read"))},
        {"4 partial, attributed: no problem",
         ProviderID::claudeCode,
         partial,
         {a},
         attributed({a}),
         std::nullopt},
        {"5 the status that sorts first, of any entry",
         ProviderID::claudeCode,
         unknown,
         {a},
         attributed({a}),
         problem(claudeSubject + QStringLiteral(" reports a state Corvane does not know, \u201c") +
                     QStringLiteral("alpha\u201d"),
                 QStringLiteral("2.9"))},
        {"5 after partial with all attributed, Codex",
         ProviderID::codex,
         partialUnknown,
         {a},
         attributed({a}),
         problem(codexSubject + QStringLiteral(" reports a state Corvane does not know, \u201calpha\u201d"),
                 QStringLiteral("2.9"))},
        {"6 unidentified before unstated",
         ProviderID::claudeCode,
         unidentified,
         {a, b},
         attributed({a, b}),
         problem(claudeSubject + QStringLiteral(" no longer says which conversation a session is in"),
                 QStringLiteral("2.3"))},
        {"6 Codex",
         ProviderID::codex,
         unidentified,
         {b},
         {},
         problem(codexSubject + QStringLiteral(" no longer says which conversation a session is in"),
                 QStringLiteral("2.3"))},
        {"6 not of a used execution", ProviderID::claudeCode, unidentified, {}, {}, std::nullopt},
        {"7 unstated, Claude Code",
         ProviderID::claudeCode,
         unstated,
         {a},
         attributed({a}),
         problem(claudeSubject + QStringLiteral(" no longer says whether a session is working or waiting"),
                 QStringLiteral("2.4"))},
        {"7 is Claude Code's only", ProviderID::codex, unstated, {a}, attributed({a}), std::nullopt},
        {"8 every used one attributed",
         ProviderID::claudeCode,
         clean,
         {a, b},
         attributed({a, b}),
         std::nullopt},
        {"8 nothing used counts as attributed", ProviderID::codex, partial, {}, {}, std::nullopt},
        {"9 Codex without a lock",
         ProviderID::codex,
         clean,
         {a, b},
         attributed({a}),
         problem(QStringLiteral("a Codex session Corvane started holds no thread lock"))},
        {"10 Claude Code without an entry",
         ProviderID::claudeCode,
         clean,
         {a},
         {{a.id, QSet<LiveConversation>()}},
         problem(claudeSubject + QStringLiteral(" has no entry for a session Corvane started"))},
    };
    for (const Case& test : cases) {
        const auto found = FormatWatch::registerProblem(test.provider, test.reading, test.used, test.own);
        // Compares presence first and the contents only when both sides have a value, so a wrong
        // row is reported under its name and the loop goes on to the next.
        EXPECT_EQ(found.has_value(), test.problem.has_value()) << test.name;
        if (found && test.problem) {
            EXPECT_EQ(found->text, test.problem->text) << test.name;
            EXPECT_EQ(found->version, test.problem->version) << test.name;
        }
    }
}

TEST(FormatWatchRegister, TheThirdProblemSurveyInARowRaisesTheNotice) {
    World world;
    world.survey(unknownStatus());
    world.survey(unknownStatus());
    // The count stands at 2 here. The clean survey sets it back to 0, and the two that follow
    // bring it to 2 again, one short of a notice.
    world.survey(RegisterReading());
    world.survey(unknownStatus());
    world.survey(unknownStatus());
    EXPECT_TRUE(world.watch->notices().isEmpty()) << "a clean survey between starts the count again";
    // This survey holds no register reading for Claude Code at all, which is different from a
    // clean reading but ends the streak just the same.
    LiveSurvey gone;
    world.watch->observe(gone, {}, Date(2000));
    world.survey(unknownStatus());
    world.survey(unknownStatus());
    EXPECT_TRUE(world.watch->notices().isEmpty()) << "a reading gone resets the streak";
    world.survey(unknownStatus(), Date(3000));
    ASSERT_EQ(world.watch->notices().size(), 1);
    const FormatNotice notice = world.watch->notices().first();
    EXPECT_EQ(notice.source, Source::register_);
    EXPECT_EQ(notice.id(), "claude.register");
    // The sighting is the time of the survey that raised the notice, 3000, and not the 2000 of the
    // first one in the streak.
    EXPECT_EQ(notice.seenAt, Date(3000));
    EXPECT_EQ(notice.corvaneBuild, build);

    // A changed text at the same version: updated, first sighting and dismissal kept.
    world.watch->dismiss(notice);
    // Once the notice is raised, a single survey is enough to change its text. The dismissal holds
    // because its key is made of the notice's ID and version and leaves the text out.
    world.survey(unknownStatus(QStringLiteral("musing")), Date(4000));
    const FormatNotice changed = world.watch->raised().value(QStringLiteral("claude.register"));
    EXPECT_TRUE(changed.problem.endsWith(QStringLiteral("\u201cmusing\u201d")));
    EXPECT_EQ(changed.seenAt, Date(3000));
    EXPECT_TRUE(world.watch->notices().isEmpty()) << "still dismissed";
}

TEST(FormatWatchTranscripts, OnlyTranscriptsWrittenSinceLaunchOrTheLastVersionChangeCount) {
    World world;
    world.watch->observe(health(claude, {unread(900, "old")}), Date(2000));
    EXPECT_TRUE(world.watch->notices().isEmpty()) << "modified before launch";

    world.watch->installedVersions({{claude, QStringLiteral("2.0")}}, Date(1200));
    // The first version reported at 1200 is followed by another at 1300, which moves the limit
    // from the launch to 1300. The transcript of 1250 would have passed the older limit.
    world.watch->installedVersions({{claude, QStringLiteral("2.1")}}, Date(1300));
    world.watch->observe(health(claude, {unread(1250, "before the update")}), Date(2000));
    EXPECT_TRUE(world.watch->notices().isEmpty()) << "modified before the last version change";

    // Of the four, the one of 1100 lies before 1300 and is left out. Three remain: the first of
    // the two at 1600 gives the text, and the others make up the "2 more".
    world.watch->observe(health(claude, {unread(1400, "first", QStringLiteral("2.1")), unread(1600, "latest"),
                                         unread(1600, "as late"), unread(1100, "too old")}),
                         Date(2000));
    ASSERT_EQ(world.watch->notices().size(), 1);
    const FormatNotice notice = world.watch->notices().first();
    EXPECT_EQ(notice.problem, "latest (and 2 more written since)") << "equal times keep the first";
    EXPECT_EQ(notice.source, Source::transcripts);
    EXPECT_EQ(notice.installedVersion, "2.1");
    // The version comes from the transcript that gave the text. "latest" has none, and the 2.1 of
    // the older "first" is not borrowed for it.
    EXPECT_EQ(notice.version, std::nullopt);
}

TEST(FormatWatchVersions, NoticesFollowTheInstalledVersion) {
    World world;
    // Raised before any version is known: the first reported one is taken, the dismissal moves with it.
    world.watch->observe(health(claude, {unread(1500, "garbled", QStringLiteral("2.0"))}), Date(2000));
    FormatNotice notice = world.watch->notices().first();
    // With no installed version known, the key falls back on the version the transcript names.
    EXPECT_EQ(FormatWatch::dismissalKey(notice), "claude.transcripts@2.0");
    world.watch->dismiss(notice);
    world.watch->installedVersions({{claude, QStringLiteral("2.1")}}, Date(2100));
    notice = world.watch->raised().value(QStringLiteral("claude.transcripts"));
    EXPECT_EQ(notice.installedVersion, "2.1");
    // The key now uses the installed version, so the stored dismissal had to change from 2.0 to
    // 2.1 along with it. Without that move the dismissed notice would show again.
    EXPECT_EQ(world.watch->dismissed(), QSet<QString>{QStringLiteral("claude.transcripts@2.1")});
    EXPECT_TRUE(world.watch->notices().isEmpty());

    // Another version installed: withdrawn; the same trouble under it shows again.
    world.watch->installedVersions({{claude, QStringLiteral("2.2")}, {codex, QStringLiteral("0.5")}},
                                   Date(2200));
    EXPECT_TRUE(world.watch->raised().isEmpty());
    // Modified at 2300, after the change at 2200, so it counts. The transcript still names 2.0,
    // but the notice belongs to the installed 2.2, and the dismissal under 2.1 does not cover it.
    world.watch->observe(health(claude, {unread(2300, "garbled", QStringLiteral("2.0"))}), Date(2400));
    ASSERT_EQ(world.watch->notices().size(), 1);
    EXPECT_EQ(world.watch->notices().first().installedVersion, "2.2");
}

TEST(FormatWatchKeeping, NoticesAndDismissalsSurviveAndOtherBuildsAreDropped) {
    World world;
    world.watch->observe(health(claude, {unread(1500, "claude trouble")}), Date(3000));
    world.watch->observe(health(codex, {unread(1500, "codex trouble")}), Date(2000));
    world.watch->observeUsageCheckProblem(QStringLiteral("odd answer"), ProviderID::claudeCode, std::nullopt,
                                          Date(2000));
    // The usage check and the Codex notice were both first seen at 2000, so their IDs decide:
    // "claude.usageCheck" sorts before "codex.transcripts". The Claude Code transcripts notice,
    // raised first but seen at 3000, comes last.
    QStringList order;
    for (const FormatNotice& notice : world.watch->notices())
        order.append(notice.id());
    EXPECT_EQ(order, (QStringList{"claude.usageCheck", "codex.transcripts", "claude.transcripts"}))
        << "by first sighting, then id";
    world.watch->dismiss(world.watch->notices().first());

    world.reopen();
    // raised() includes the dismissed usage check and notices() leaves it out, hence 3 and 2.
    EXPECT_EQ(world.watch->raised().size(), 3);
    EXPECT_EQ(world.watch->notices().size(), 2);
    EXPECT_TRUE(world.watch->hasStoppedUsageCheck(ProviderID::claudeCode)) << "dismissed, still stopped";
    EXPECT_FALSE(world.watch->hasStoppedUsageCheck(ProviderID::codex));
    const QJsonObject file = world.file();
    EXPECT_TRUE(file.value(FormatWatch::noticesKey).isArray()) << "the array itself, not data";
    EXPECT_TRUE(file.value(FormatWatch::noticesKey).toArray().first().toObject().value("seenAt").isDouble());
    EXPECT_EQ(file.value(FormatWatch::dismissedKey).toArray(), QJsonArray{"claude.usageCheck@"});

    // Another build, or none: dropped with their dismissals, and the file rewritten.
    const QList<FormatNotice> kept{stored(Source::transcripts, build), stored(Source::register_, "0.9 old"),
                                   stored(Source::usageCheck, std::nullopt)};
    QJsonArray notices;
    for (const FormatNotice& notice : kept)
        notices.append(toJson(notice));
    world.defaults->setValue(FormatWatch::noticesKey, notices);
    // The first two keys belong to the notices that are dropped and go with them. "other@1"
    // matches no stored notice and stays, so a dismissal is not removed merely for having no
    // notice.
    world.defaults->setValue(FormatWatch::dismissedKey,
                             QJsonArray{"claude.register@2.1.3", "claude.usageCheck@2.1.3", "other@1"});
    world.reopen();
    EXPECT_EQ(world.watch->notices(), QList<FormatNotice>{kept.first()});
    EXPECT_EQ(world.watch->dismissed(), QSet<QString>{QStringLiteral("other@1")});
    // Reads the file again, since dropping the notices in memory alone would bring them back at
    // the next start.
    EXPECT_EQ(world.file().value(FormatWatch::noticesKey).toArray().size(), 1);
    EXPECT_EQ(world.file().value(FormatWatch::dismissedKey).toArray(), QJsonArray{"other@1"});
}

TEST(FormatWatchKeeping, BadStoredValuesLoseNothingElse) {
    const QJsonValue good = toJson(stored(Source::transcripts, build));
    // Starts from a notice that would load and spoils its source alone, so nothing else can be the
    // reason it is refused.
    QJsonObject unknownSource =
        toJson(stored(Source::register_, build, Date(1600), ProviderID::codex)).toObject();
    unknownSource.insert("source", "telepathy");
    struct Case {
        const char* name;
        QJsonValue notices;
        int loaded;
        bool logs;
    };
    const QList<Case> cases{
        {"a text", QJsonValue("[]"), 0, true},
        {"a number", QJsonValue(5), 0, true},
        {"one bad element among good ones",
         QJsonArray{good, QJsonValue(7), QJsonObject{{"provider", "claude"}}}, 1, true},
        {"an unknown source", QJsonArray{good, unknownSource}, 1, true},
    };
    for (const Case& test : cases) {
        World world;
        world.defaults->setValue(FormatWatch::noticesKey, test.notices);
        // A number and an object stand among the texts. They are skipped and both keys around them
        // are kept, whatever shape the notices have.
        world.defaults->setValue(FormatWatch::dismissedKey, QJsonArray{3, "kept@1", QJsonObject(), "also@2"});
        // Starts capturing just before the reopen, so the count covers the load under test. One
        // line is expected even for the list with two bad elements.
        test::LogCapture log;
        world.reopen();
        EXPECT_EQ(world.watch->notices().size(), test.loaded) << test.name;
        EXPECT_EQ(world.watch->dismissed(), (QSet<QString>{"kept@1", "also@2"})) << test.name;
        EXPECT_EQ(log.take(QtInfoMsg).size(), test.logs ? 1 : 0) << test.name;
    }
}

TEST(FormatWatchKeeping, AHugeProblemTextIsKeptCut) {
    World world;
    // 1 << 20 makes 1,048,576 characters. The text belongs to the later transcript, so it becomes
    // the notice's problem, and the second transcript adds the "1 more" suffix.
    const QString huge(1 << 20, u'x');
    world.watch->observe(health(claude, {unread(1500, huge), unread(1400, "other")}), Date(2000));
    ASSERT_EQ(world.watch->notices().size(), 1);
    const QString problem = world.watch->notices().first().problem;
    // The ellipsis and the suffix come after the cut and take 28 characters here, which fits in
    // the 40 allowed. Cutting after the suffix was added would lose the count.
    EXPECT_LE(problem.size(), FormatWatch::problemLimit + 40);
    EXPECT_TRUE(problem.endsWith(QStringLiteral("\u2026 (and 1 more written since)")));
    world.reopen();
    // The loaded text equals the one before, so loading does not cut it a second time.
    EXPECT_EQ(world.watch->notices().first().problem, problem);
    EXPECT_LT(QFile(world.path()).size(), 10'000);
}

TEST(FormatWatchUsage, NewlyShownNoticesAreCountedOnce) {
    World world;
    world.watch->installedVersions({{claude, "3"}}, Date(1100));
    world.watch->observe(health(claude, {unread(1500, "one")}), Date(2000));
    world.watch->setCountUsage([&world](const UsageWeek::Event& event) { world.counted.append(event); });
    // One event comes at once for the notice already on show when the counter is set, so trouble
    // found before that is not missed.
    EXPECT_EQ(world.counted, QList{UsageWeek::Event::used(UsageWeek::Feature::notice)}) << "set while shown";

    // Two notices are shown now, but the count goes from 1 to 2 and not to 3: the one counted
    // before is not counted again.
    world.watch->observe(health(codex, {unread(1500, "two")}), Date(1900));
    EXPECT_EQ(world.counted.size(), 2);
    // Only drops: a dismissal, and a withdrawal by a new version.
    world.watch->dismiss(world.watch->notices().first());
    EXPECT_EQ(world.counted.size(), 2);
    world.watch->installedVersions({{claude, "4"}}, Date(2200));
    EXPECT_TRUE(world.watch->notices().isEmpty());
    EXPECT_EQ(world.counted.size(), 2);

    QSignalSpy changes(world.watch.get(), &FormatWatch::noticesChanged);
    world.watch->save();
    EXPECT_EQ(changes.count(), 0) << "an equal list notifies nobody";
}

TEST(FormatWatchUsage, AUsageCheckVersionTakesPrecedence) {
    World world;
    world.watch->installedVersions({{claude, "2.0"}}, Date(1100));
    world.watch->observeUsageCheckProblem("odd", ProviderID::claudeCode, std::nullopt, Date(1200));
    EXPECT_EQ(world.watch->notices().first().installedVersion, "2.0");
    // A repeated report updates the standing notice: the check's own version replaces the
    // installed 2.0, while the first sighting stays at 1200. Unlike installedVersions, a report
    // with another version does not withdraw the notice.
    world.watch->observeUsageCheckProblem("odder", ProviderID::claudeCode, QStringLiteral("2.5"), Date(1300));
    FormatNotice notice = world.watch->notices().first();
    EXPECT_EQ(notice.installedVersion, "2.5");
    EXPECT_EQ(notice.version, "2.5");
    EXPECT_EQ(notice.seenAt, Date(1200));
    world.watch->observeUsageCheckProblem("oddest", ProviderID::claudeCode, std::nullopt, Date(1400));
    notice = world.watch->notices().first();
    EXPECT_EQ(notice.installedVersion, "2.5") << "without a version, the raised notice's stays";
    // The notice's version is that of the last report and is cleared when the report has none,
    // although the installed version beside it stays.
    EXPECT_EQ(notice.version, std::nullopt);
    EXPECT_TRUE(world.watch->hasStoppedUsageCheck(ProviderID::claudeCode));
}

} // namespace
} // namespace corvane
