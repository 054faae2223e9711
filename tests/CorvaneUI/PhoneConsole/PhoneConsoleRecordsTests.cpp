// The console's records: the state file, the log and the started-anew flag as construction reads them and
// as they are written, the build mark, the choice among adopted consoles, the name and the exit texts.
#include "PhoneConsoleTestSupport.h"

#include "support/FileSizeLimit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace corvane::test::phone {
namespace records_tests {

void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PhoneConsoleStateFile, ReadsWhatItWritesAndNothingElse) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("state.json");
    PhoneConsoleState{ProviderSessionID("s-1"), std::nullopt, std::nullopt}.write(folder.path());
    EXPECT_EQ(contents(path), QByteArray(R"({"sessionID":"s-1"})"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());
    EXPECT_EQ(PhoneConsoleState::read(folder.path()),
              (PhoneConsoleState{ProviderSessionID("s-1"), std::nullopt, std::nullopt}));

    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<PhoneConsoleState> read;
    };
    const QList<Case> cases = {
        {"{}", "{}", PhoneConsoleState{}},
        {"an extra key", R"({"build":"b","other":3,"helper":"/h"})", PhoneConsoleState{std::nullopt, "b", "/h"}},
        {"not JSON", "sessionID: s-1", std::nullopt},
        {"a wrong type", R"({"sessionID":7})", std::nullopt},
        {"an array", "[]", std::nullopt},
        {"10 MiB of garbage", QByteArray(10 << 20, '{'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putFile(path, c.bytes);
        EXPECT_EQ(PhoneConsoleState::read(folder.path()), c.read);
    }
}

// A state whose helper path is long enough to pass the size the child's writes stop at.
PhoneConsoleState longState() {
    return PhoneConsoleState{ProviderSessionID("s-2"), "b", QString(4096, u'h')};
}

// That state written into the folder the argument names under the limit: "written", or why it was not.
const ChildBody stateCutShort("PhoneConsoleState.cutShort", [](const QStringList& arguments) {
    const FileSizeLimit limit(1024);
    return longState().write(arguments.at(0)).value_or(QStringLiteral("written")).toUtf8();
});

TEST(PhoneConsoleStateFile, AWriteCutShortLeavesTheFileAsItWasAndSaysSo) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("state.json");
    const PhoneConsoleState old{ProviderSessionID("s-1"), "b", std::nullopt};
    ASSERT_EQ(old.write(folder.path()), std::nullopt);
    const QByteArray before = contents(path);
    const PhoneConsoleState fresh = longState();
    const std::optional<QByteArray> report = inChild("PhoneConsoleState.cutShort", {folder.path()});
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->startsWith("could not write " + path.toUtf8())) << report->toStdString();
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"state.json"});
    EXPECT_EQ(fresh.write(folder.path()), std::nullopt);
    EXPECT_EQ(PhoneConsoleState::read(folder.path()), fresh);
}

TEST(PhoneConsoleStateFile, AFolderNamedLikeTheFileReadsNoneAndAWriteLeavesIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("state.json"));
    EXPECT_FALSE(PhoneConsoleState::read(folder.path()));
    PhoneConsoleState{ProviderSessionID("s"), "b", "h"}.write(folder.path());
    EXPECT_TRUE(QFileInfo(QDir(folder.path()).filePath("state.json")).isDir());
    EXPECT_FALSE(PhoneConsoleState::read(folder.path()));
}

TEST(PhoneConsoleLogRecord, KeepsTheNewestTwentyAndReadsOnlyEntries) {
    QTemporaryDir folder;
    UserDefaults defaults(QDir(folder.path()).filePath("defaults.json"));
    QList<PhoneConsoleLog::Entry> log;
    for (int i = 1; i <= 21; ++i)
        log = PhoneConsoleLog::adding(QString::number(i), Date(i), log);
    ASSERT_EQ(log.size(), 20);
    EXPECT_EQ(log.first().text, "21");
    EXPECT_EQ(log.last().text, "2");
    PhoneConsoleLog::write(log, &defaults);
    const QJsonValue stored = *defaults.value("PhoneConsole.Log");
    ASSERT_TRUE(stored.isArray());
    const QJsonObject first = stored.toArray().first().toObject();
    EXPECT_EQ(first.value("at").toDouble(), 21);
    EXPECT_EQ(first.value("id").toString(), log.first().id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(PhoneConsoleLog::read(&defaults), log);

    // Another type reads as empty; an element without "at" is passed over.
    defaults.setValue("PhoneConsole.Log", QStringLiteral("lines"));
    EXPECT_TRUE(PhoneConsoleLog::read(&defaults).isEmpty());
    QJsonArray mixed = stored.toArray();
    QJsonObject withoutAt = mixed.at(0).toObject();
    withoutAt.remove("at");
    mixed.replace(0, withoutAt);
    defaults.setValue("PhoneConsole.Log", mixed);
    EXPECT_EQ(PhoneConsoleLog::read(&defaults), log.mid(1));

    EXPECT_TRUE(PhoneConsoleLog::read(nullptr).isEmpty());
}

TEST(PhoneConsoleRecords, TheBuildMarkEndsInTheInstructionsVersion) {
    EXPECT_EQ(PhoneConsole::consoleBuild("1.4 (88)"), QStringLiteral("1.4 (88) \u00B7 console 2"));
}

TEST(PhoneConsoleRecords, ConsolesAreTheLiveOnesHereLatestFirst) {
    const auto adoption = [](const char* name, double launchedAt, ExecutionRole role, ExecutionHost host,
                             std::optional<ExitStatus> exit = std::nullopt) {
        Execution made = runner::execution(launchedAt, ProviderID::claudeCode, std::move(host));
        made.role = role;
        made.exit = exit;
        made.workingDirectory = QString::fromLatin1(name);
        return HostedSurvey::Adoption{made, std::nullopt};
    };
    const ExecutionHost here = ExecutionHost::tmux("/tmp/s", "x");
    const QList<HostedSurvey::Adoption> adoptions = {
        adoption("older", 10, ExecutionRole::console, here),
        adoption("ended", 50, ExecutionRole::console, here, ExitStatus::exited(0)),
        adoption("agent", 60, ExecutionRole::agent, here),
        adoption("shell", 60, ExecutionRole::shell, here),
        adoption("far", 70, ExecutionRole::console, ExecutionHost::remoteTmux(otherMachine(), "/tmp/s", "x")),
        adoption("newest", 30, ExecutionRole::console, ExecutionHost::foreignTmux("%1")),
        adoption("tie", 10, ExecutionRole::console, ExecutionHost::inProcess()),
    };
    QStringList picked;
    for (const Execution& execution : PhoneConsole::consoles(adoptions))
        picked.append(execution.workingDirectory);
    EXPECT_EQ(picked, (QStringList{"newest", "older", "tie"}));
}

TEST(PhoneConsoleRecords, DescribeNamesHowTheAgentEnded) {
    const QList<std::pair<std::optional<ExitStatus>, QString>> cases = {
        {ExitStatus::exited(0), "Claude Code quit"},
        {ExitStatus::exited(2), "Claude Code exited with status 2"},
        {ExitStatus::signalled(9), "Claude Code was stopped by signal 9"},
        {ExitStatus::unknown(), "Claude Code ended"},
        {ExitStatus::connectionDropped(), "Claude Code ended"},
        {std::nullopt, "Claude Code ended"},
    };
    for (const auto& [exit, text] : cases)
        EXPECT_EQ(PhoneConsole::describe(exit), text);
    EXPECT_FALSE(PhoneConsole::thisMacName().isEmpty());
}

class PhoneConsoleConstruction : public ::testing::Test {
protected:
    PhoneWorld phone{false};
};

TEST_F(PhoneConsoleConstruction, ReadsTheStateTheLogAndTheFlag) {
    EXPECT_TRUE(phone.console->log().isEmpty());
    EXPECT_FALSE(phone.console->startedAnew());
    EXPECT_FALSE(phone.console->savedState());
    EXPECT_EQ(phone.console->name(), QStringLiteral("Corvane \u00B7 studio"));
    EXPECT_EQ(phone.console->status(), PhoneConsole::Status::off());

    phone.console->note("Started a session in app");
    phone.defaults->setValue("PhoneConsole.StartedAnew", true);
    PhoneConsoleState{ProviderSessionID("s"), "b", std::nullopt}.write(phone.consoleFolder());
    phone.makeConsole();
    ASSERT_EQ(phone.console->log().size(), 1);
    EXPECT_EQ(phone.console->log().first().text, "Started a session in app");
    EXPECT_EQ(phone.console->log().first().at, phone.world.clock->now());
    EXPECT_TRUE(phone.console->startedAnew());
    EXPECT_EQ(phone.console->savedState(), (PhoneConsoleState{ProviderSessionID("s"), "b", std::nullopt}));

    int notified = 0;
    QObject::connect(phone.console.get(), &PhoneConsole::startedAnewChanged, [&] { ++notified; });
    phone.console->dismissStartedAnew();
    phone.console->dismissStartedAnew();
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(phone.defaults->boolValue("PhoneConsole.StartedAnew", true));
}

TEST_F(PhoneConsoleConstruction, WithoutDefaultsThereIsNoLogAndNoFlag) {
    phone.defaults->setValue("PhoneConsole.StartedAnew", true);
    phone.console = std::make_unique<PhoneConsole>(PhoneConsole::Services{.clock = phone.world.clock});
    EXPECT_FALSE(phone.console->startedAnew());
    phone.console->note("a line");
    EXPECT_EQ(phone.console->log().size(), 1);
    EXPECT_EQ(phone.console->name(), QStringLiteral("Corvane"));
    // Without a current console nothing is saved.
    phone.console->saveState(ExecutionID());
    EXPECT_FALSE(phone.console->savedState());
}

} // namespace records_tests
} // namespace corvane::test::phone
