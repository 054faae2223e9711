/*
 * Exercises how MachineFiles keeps its state on disk: an install id, a computer id, and for each
 * machine a connect.json and a staging list. The fixture gives each test its own temporary folder.
 * The tests then either plant bytes there and read them through MachineFiles, or write through it
 * and compare the file's exact text. Number sources are passed in as lambdas so that made ids are
 * predictable, and a log capture shows which failures are reported. The plain TEST cases need no
 * folder: they check the conversions between live facts, stored records and JSON that connect.json
 * rests on.
 */
#include "CorvaneCore/Machines/MachineFiles.h"

#include "CorvaneCore/Machines/MachineStatus.h"
#include "support/HostileNames.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace corvane {
namespace files_tests {

// The raw value of this id names the machine's folder in the paths below, so the tests and
// MachineFiles must use the same id to meet at one file.
const MachineID machine = MachineID::fromIdentity(QStringLiteral("linux:files:uid:1000"));

// Changes with every replacement of the file, however quick.
std::pair<ino_t, long> fileIdentity(const QString& path) {
    struct stat status {};
    // A path that cannot be read gives {0, 0}, so two readings of an absent file compare equal.
    // The caller therefore checks the file's contents before it takes the first reading.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return {0, 0};
    return {status.st_ino, status.st_mtim.tv_nsec};
}

// GoogleTest builds a new fixture for each test, so no file passes from one test to the next. The
// support folder itself is not created here: tests start without it, and some put a plain file in
// its place to make keeping fail.
class MachineFilesTests : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so nothing is written when no
    // temporary folder could be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString support() const { return dir.filePath("support"); }
    QString installIDPath() const { return support() + "/install-id"; }
    // Spelled out here rather than asked of MachineFiles, so a change of the layout on disk makes
    // the tests fail.
    QString connectPath() const { return support() + "/machines/" + machine.rawValue() + "/connect.json"; }
    QString stagingPath() const { return support() + "/machines/" + machine.rawValue() + "/staging-files.json"; }

    QTemporaryDir dir;
};

TEST_F(MachineFilesTests, keepsAGoodInstallIDAndReplacesAnyOther) {
    const struct {
        const char* name;
        // No value means that no file is there, which is a different case from a file without
        // bytes.
        std::optional<QByteArray> stored;
        const char* answered;
    } cases[] = {
        {"none", std::nullopt, "00000000beef"},
        {"kept", "0123456789ab\n", "0123456789ab"},
        {"padded", "  0123456789ab \n\n\t", "0123456789ab"},
        {"upper case", "0123456789AB\n", "00000000beef"},
        {"11 digits", "0123456789a\n", "00000000beef"},
        {"13 digits", "0123456789abc\n", "00000000beef"},
        {"not text", "\xff\xfe" "0123456789ab", "00000000beef"},
    };
    for (const auto& row : cases) {
        // Clears what the previous row left; otherwise the row without a file would find an older
        // id.
        QDir(support()).removeRecursively();
        if (row.stored) test::writeFile(installIDPath(), *row.stored);
        // High bits beyond 48 are dropped; leading zeros stay.
        const MachineFiles files(support(), [] { return quint64(0xFFFF'0000'0000'BEEFull); });
        // The draw 0xFFFF00000000BEEF keeps its low 48 bits, which makes twelve hex digits:
        // 00000000beef. Twelve digits are also the length an id must have to be kept.
        EXPECT_EQ(files.installID(), QString::fromUtf8(row.answered)) << row.name;
        // Whitespace around a good id is tolerated and the file stays byte for byte as it was, so
        // the padded row still ends in its tab. In the other rows the file is replaced by the new
        // id and one newline.
        const bool kept = row.stored && row.stored->trimmed() == row.answered;
        EXPECT_EQ(test::fileContents(installIDPath()), kept ? *row.stored : QByteArray(row.answered) + "\n") << row.name;
        EXPECT_EQ(files.installID(), QString::fromUtf8(row.answered)) << row.name;
    }
    EXPECT_TRUE(MachineFiles::isInstallID("abcdef012345"));
    // The right length alone is not enough: the last character, g, is no hex digit.
    EXPECT_FALSE(MachineFiles::isInstallID("abcdef01234g"));
}

TEST_F(MachineFilesTests, anInstallIDThatCannotBeKeptIsFreshEachTime) {
    // With a plain file at the folder's path, nothing can be created beneath it, so each attempt
    // to store the id fails.
    test::writeFile(support(), "a file where the folder should be");
    // Counting up tells the draws apart: the second answer ends in 2 because the first id was not
    // remembered in the object either.
    quint64 next = 1;
    const MachineFiles files(support(), [&] { return next++; });
    test::LogCapture log;
    EXPECT_EQ(files.installID(), "000000000001");
    EXPECT_EQ(files.installID(), "000000000002");
    // One line for each failed call, and the text carries a placeholder in place of the details.
    EXPECT_EQ(log.take(QtCriticalMsg),
              QStringList(2, QStringLiteral("the install's id could not be kept: <private>")));
}

// Where the system keeps no identity: one made of two draws, kept and read back by every later reader, and a
// kept file that is not one replaced.
TEST_F(MachineFilesTests, theComputersOwnIdentityIsMadeOnceAndKept) {
    const QString path = support() + "/computer-id";
    // The first draw, 1, fills the upper sixteen digits and the second, 2, the lower sixteen.
    const QString made = "00000000000000010000000000000002";
    const struct {
        const char* name;
        std::optional<QByteArray> stored;
        QString answered;
    } cases[] = {
        {"none", std::nullopt, made},
        {"kept", "0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
        {"upper case", "0123456789ABCDEF0123456789ABCDEF\n", made},
        {"short", "0123456789abcdef\n", made},
        {"empty", "", made},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(support()).removeRecursively();
        if (row.stored) test::writeFile(path, *row.stored);
        // Starts again at 1 for each row, so that a made identity has the same digits in all of
        // them.
        quint64 next = 1;
        const MachineFiles files(support(), [&] { return next++; });
        EXPECT_EQ(files.keptComputerID(), row.answered);
        // Trimmed, because a kept file may end in a newline; only the digits matter here.
        EXPECT_EQ(test::fileContents(path).trimmed(), row.answered.toLatin1());
        // Another reader of the folder, as at the next start, finds the same.
        EXPECT_EQ(MachineFiles(support()).keptComputerID(), row.answered);
    }
    EXPECT_TRUE(MachineFiles::isComputerID("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(MachineFiles::isComputerID("0123456789abcdef0123456789abcdeg"));
}

// Unlike the install id, which is answered fresh when it cannot be stored, this identity is given
// only if it could be kept. A value that changed at each call would be no identity.
TEST_F(MachineFilesTests, anOwnIdentityThatCannotBeKeptIsNone) {
    test::writeFile(support(), "a file where the folder should be");
    const MachineFiles files(support());
    test::LogCapture log;
    EXPECT_EQ(files.keptComputerID(), std::nullopt);
    EXPECT_EQ(log.take(QtCriticalMsg),
              QStringList{QStringLiteral("this computer's own identity could not be kept: <private>")});
}

// Fills the record so that both present and absent members occur: the codex tool has neither path
// nor version. The version is left at its default, which the expected JSON shows to be 1.
ConnectRecord sampleRecord() {
    ConnectRecord record;
    record.identity = "linux:0123abcd:uid:1000";
    record.system = "linux";
    record.systemName = "Linux 6.1.0";
    record.user = "me";
    record.home = "/home/me";
    record.tmux = StoredTmux(RemoteTmuxSupport{RemoteTmuxSupport::Holds{
        "3.3a", "/usr/bin/tmux", {RemoteTmuxSupport::TmuxLoss::links, RemoteTmuxSupport::TmuxLoss::deadPaneLine}}});
    StoredTool claude;
    claude.path = "/home/me/.local/bin/claude";
    claude.version = "2.0.1";
    StoredTool codex;
    codex.isOverride = true;
    codex.runsInBackgroundService = true;
    record.tools = {{"claude", claude}, {"codex", codex}};
    record.gitPath = "/usr/bin/git";
    record.clockSkew = -2.5;
    // The file counts seconds from Unix second 978307200, so this time is stored as 100.25.
    // Quarters and halves are exact in binary, which lets the round trip be compared for equality.
    record.connectedAt = Date::fromUnix(978307200.0 + 100.25);
    record.rootEnvironment = {{"CODEX_HOME", "/home/me/.codex"}};
    return record;
}

TEST_F(MachineFilesTests, connectJsonIsWrittenInItsOwnFormAndReadBack) {
    const MachineFiles files(support());
    // The support folder does not exist yet, so writing must create the folders on the way to the
    // file.
    files.writeConnectRecord(sampleRecord(), machine);
    // Compared byte for byte: keys in sorted order, four spaces of indent and a final newline.
    // Members without a value are left out rather than written as null, as the codex tool shows.
    EXPECT_EQ(test::fileContents(connectPath()), QByteArray(R"({
    "clockSkew": -2.5,
    "connectedAt": 100.25,
    "gitPath": "/usr/bin/git",
    "home": "/home/me",
    "identity": "linux:0123abcd:uid:1000",
    "rootEnvironment": {
        "CODEX_HOME": "/home/me/.codex"
    },
    "system": "linux",
    "systemName": "Linux 6.1.0",
    "tmux": {
        "kind": "holds",
        "losses": [
            "links",
            "deadPaneLine"
        ],
        "path": "/usr/bin/tmux",
        "version": "3.3a"
    },
    "tools": {
        "claude": {
            "isOverride": false,
            "path": "/home/me/.local/bin/claude",
            "runsInBackgroundService": false,
            "version": "2.0.1"
        },
        "codex": {
            "isOverride": true,
            "runsInBackgroundService": true
        }
    },
    "user": "me",
    "version": 1
}
)"));
    EXPECT_EQ(files.readConnectRecord(machine), sampleRecord());
    EXPECT_EQ(files.readConnectRecord(MachineID::fromIdentity("linux:other:uid:1")), std::nullopt);
}

TEST_F(MachineFilesTests, aConnectJsonThatDoesNotDecodeReadsAsNoneAndTheNextWriteReplacesIt) {
    const MachineFiles files(support());
    files.writeConnectRecord(sampleRecord(), machine);
    // Starting from a record that was really written means that the rows built with the two
    // helpers below differ from a good file in one key only.
    const QJsonObject good = QJsonDocument::fromJson(test::fileContents(connectPath())).object();
    // Both helpers change a copy, so a row does not carry over the damage of another.
    auto without = [&](const char* key) {
        QJsonObject object = good;
        object.remove(QLatin1StringView(key));
        return QJsonDocument(object).toJson();
    };
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject object = good;
        object.insert(QLatin1StringView(key), value);
        return QJsonDocument(object).toJson();
    };
    // The last nine bytes hold the closing brace and part of the last key's line, so the shortened
    // text breaks off inside "version" and cannot parse.
    const QByteArray whole = QJsonDocument(good).toJson();
    const struct {
        const char* name;
        QByteArray bytes;
        // A record of another version is well formed but not for this reader, so it reads as none
        // without a log line. Damaged records are logged.
        bool logged;
    } cases[] = {
        {"not JSON", "connect me", true},
        {"a truncated tail", whole.left(whole.size() - 9), true},
        {"an array", "[1, 2]", true},
        {"without rootEnvironment", without("rootEnvironment"), true},
        {"without identity", without("identity"), true},
        {"a text for the skew", with("clockSkew", "soon"), true},
        {"a fractional version", with("version", 1.5), true},
        {"a tool without its flags", with("tools", QJsonObject{{"claude", QJsonObject{{"path", "/x"}}}}), true},
        {"tmux without losses", with("tmux", QJsonObject{{"kind", "missing"}}), true},
        {"a loss that is no text", with("tmux", QJsonObject{{"kind", "holds"}, {"losses", QJsonArray{1}}}), true},
        {"an environment value that is no text", with("rootEnvironment", QJsonObject{{"CODEX_HOME", 3}}), true},
        {"another version", with("version", 2), false},
    };
    for (const auto& row : cases) {
        test::writeFile(connectPath(), row.bytes);
        test::LogCapture log;
        EXPECT_EQ(files.readConnectRecord(machine), std::nullopt) << row.name;
        EXPECT_EQ(log.take(QtCriticalMsg),
                  row.logged ? QStringList{machine.rawValue() + "'s connect.json could not be read"} : QStringList{})
            << row.name;
        // The unreadable file must not stand in the way of a new connection's record.
        files.writeConnectRecord(sampleRecord(), machine);
        EXPECT_EQ(files.readConnectRecord(machine), sampleRecord()) << row.name;
    }

    // The one key that may be missing, and keys nobody knows.
    QJsonObject lenient = good;
    lenient.remove("gitPath");
    lenient.insert("futureKey", true);
    test::writeFile(connectPath(), QJsonDocument(lenient).toJson());
    ConnectRecord expected = sampleRecord();
    // A missing gitPath reads as no value, not as an empty string, and the unknown key is ignored.
    expected.gitPath.reset();
    EXPECT_EQ(files.readConnectRecord(machine), expected);
}

TEST(ConnectRecordTests, factsCrossTheRecordWithTheRootVariablesAlone) {
    MachineFacts facts;
    facts.system = "linux";
    facts.systemName = "Linux 6.1.0";
    facts.user = "me";
    facts.home = "/home/me";
    facts.tmux = RemoteTmuxSupport{RemoteTmuxSupport::Unusable{"3.2", "no utf-8"}};
    facts.tools = {{ProviderID::claudeCode, RemoteTool{"/c", "2.0", false, false}},
                   {ProviderID::codex, RemoteTool{std::nullopt, std::nullopt, true, true}}};
    facts.clockSkew = 1.5;
    facts.connectedAt = Date(800000000.5);
    // Only variables that name a tool's root folder are kept: of the three passed in, PATH is
    // dropped.
    const ConnectRecord record(facts, "linux:abc:uid:1",
                               {{"CLAUDE_CONFIG_DIR", "/cc"}, {"PATH", "/usr/bin"}, {"CODEX_HOME", "/cx"}});
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.identity, "linux:abc:uid:1");
    // The providers are stored under text keys, and facts() has to map these back to provider ids.
    EXPECT_EQ(record.tools.keys(), (QStringList{"claude", "codex"}));
    EXPECT_EQ(record.rootEnvironment, (QMap<QString, QString>{{"CLAUDE_CONFIG_DIR", "/cc"}, {"CODEX_HOME", "/cx"}}));
    // Checked first without JSON and then through it, which tells a fault in the conversion from
    // one in the encoding.
    EXPECT_EQ(record.facts(), facts);
    EXPECT_EQ(ConnectRecord::fromJson(record.toJson()).facts(), facts);

    // A tool under a name no agent bears is kept in the record and left out of the facts.
    ConnectRecord more = record;
    more.tools.insert("gemini", StoredTool(RemoteTool{"/g", std::nullopt, false, false}));
    const ConnectRecord read = ConnectRecord::fromJson(more.toJson());
    // Three tools come back from the JSON but two reach the facts, so a record can name an unknown
    // tool without failing to decode.
    EXPECT_EQ(read.tools.size(), 3);
    EXPECT_EQ(read.facts().tools.size(), 2);
    EXPECT_EQ(read.facts().tools.value(ProviderID::codex).version, std::nullopt);
}

TEST(StoredTmuxTests, verdictsAreStoredFlatAndReadBack) {
    using Support = RemoteTmuxSupport;
    // The kind says which verdict it is, and the other keys appear only where that verdict has
    // them. The exception is losses, which is written even when empty, since a record without it
    // does not decode.
    const struct {
        const char* name;
        Support verdict;
        const char* json;
    } cases[] = {
        {"holds", Support{Support::Holds{"3.3a", "/usr/bin/tmux", {Support::TmuxLoss::links, Support::TmuxLoss::deadPaneLine}}},
         R"({"kind":"holds","losses":["links","deadPaneLine"],"path":"/usr/bin/tmux","version":"3.3a"})"},
        {"holds all", Support{Support::Holds{"3.4", "/t", {}}}, R"({"kind":"holds","losses":[],"path":"/t","version":"3.4"})"},
        {"too old", Support{Support::TooOld{"2.9"}}, R"({"kind":"tooOld","losses":[],"version":"2.9"})"},
        {"unusable", Support{Support::Unusable{"3.2", "no utf-8"}},
         R"({"kind":"unusable","losses":[],"reason":"no utf-8","version":"3.2"})"},
        {"missing", Support{Support::Missing{}}, R"({"kind":"missing","losses":[]})"},
    };
    for (const auto& row : cases) {
        const StoredTmux stored(row.verdict);
        EXPECT_EQ(QJsonDocument(stored.toJson()).toJson(QJsonDocument::Compact), QByteArray(row.json)) << row.name;
        EXPECT_EQ(StoredTmux::fromJson(stored.toJson()).support(), row.verdict) << row.name;
    }

    // Reading is lenient about meaning: missing texts become empty, unknown losses are dropped,
    // and a kind that is not matched exactly, case included, becomes Missing. It stays strict
    // about form: a loss that is no text makes the whole connect.json unreadable, as tested above.
    const struct {
        const char* name;
        const char* json;
        Support verdict;
    } readings[] = {
        {"holds with nothing", R"({"kind":"holds","losses":[]})", Support{Support::Holds{"", "", {}}}},
        {"an unknown loss", R"({"kind":"holds","losses":["links","sparkles"],"version":"3.3"})",
         Support{Support::Holds{"3.3", "", {Support::TmuxLoss::links}}}},
        {"a capital kind", R"({"kind":"Holds","losses":[],"version":"3.3"})", Support{Support::Missing{}}},
        {"an unknown kind", R"({"kind":"sideways","losses":[]})", Support{Support::Missing{}}},
        {"too old without version", R"({"kind":"tooOld","losses":[]})", Support{Support::TooOld{""}}},
        {"unusable without reason", R"({"kind":"unusable","losses":[],"extra":1})", Support{Support::Unusable{"", ""}}},
    };
    for (const auto& row : readings)
        EXPECT_EQ(StoredTmux::fromJson(QJsonDocument::fromJson(row.json).object()).support(), row.verdict) << row.name;
}

TEST(StoredToolTests, toolsKeepTheirFourMembers) {
    const RemoteTool tool{"/usr/bin/claude", std::nullopt, true, false};
    const StoredTool stored(tool);
    // The unset version leaves no key behind, while both flags are written even when false.
    EXPECT_EQ(QJsonDocument(stored.toJson()).toJson(QJsonDocument::Compact),
              R"({"isOverride":true,"path":"/usr/bin/claude","runsInBackgroundService":false})");
    EXPECT_EQ(StoredTool::fromJson(stored.toJson()).tool(), tool);
    // Both flags are required and must be true booleans: a missing one throws, and so does the
    // text "yes". Path and version may be absent.
    EXPECT_THROW(StoredTool::fromJson(QJsonObject{{"isOverride", true}}), DecodingError);
    EXPECT_THROW(StoredTool::fromJson(QJsonObject{{"isOverride", "yes"}, {"runsInBackgroundService", false}}), DecodingError);
}

TEST_F(MachineFilesTests, stagingFilesAreRecordedOnceAndTheListGoesWithTheLastOne) {
    const MachineFiles files(support());
    const RemoteStagingFile first{"/r/.a.corvane-1", "/r/a"};
    const RemoteStagingFile second{"/r/.b.corvane-2", "/r/b"};
    EXPECT_TRUE(files.stagingFiles(machine).isEmpty());
    files.recordStagingFile(first, machine);
    files.recordStagingFile(second, machine);
    // Recording an entry again neither doubles it nor moves it: the list stays first, second.
    files.recordStagingFile(first, machine);
    EXPECT_EQ(files.stagingFiles(machine), (QList<RemoteStagingFile>{first, second}));
    EXPECT_EQ(test::fileContents(stagingPath()),
              R"([{"path":"/r/.a.corvane-1","target":"/r/a"},{"path":"/r/.b.corvane-2","target":"/r/b"}])");

    // Forgetting nothing, or only what is not there, leaves the file as it was.
    const auto written = fileIdentity(stagingPath());
    files.forgetStagingFiles({}, machine);
    // An entry is matched by path and target together, so the known path with another target
    // removes nothing.
    files.forgetStagingFiles({RemoteStagingFile{"/r/.a.corvane-1", "/r/other"}}, machine);
    // Equal bytes would not show whether the file had been rewritten; an unchanged inode and
    // modification time do.
    EXPECT_EQ(fileIdentity(stagingPath()), written);

    files.forgetStagingFiles({first}, machine);
    EXPECT_EQ(files.stagingFiles(machine), QList<RemoteStagingFile>{second});
    // The already forgotten entry is passed over. With the last one gone the file is deleted
    // rather than left as an empty list, but the machine's folder stays.
    files.forgetStagingFiles({second, first}, machine);
    EXPECT_FALSE(QFileInfo::exists(stagingPath()));
    EXPECT_TRUE(QFileInfo::exists(files.folder(machine)));

    files.deleteFolder(machine);
    EXPECT_FALSE(QFileInfo::exists(files.folder(machine)));
    // Deleting a folder that is already gone must pass quietly.
    files.deleteFolder(machine);
}

TEST_F(MachineFilesTests, aStagingListThatIsNoListReadsEmptyAndTheNextRecordReplacesIt) {
    const MachineFiles files(support());
    const RemoteStagingFile kept{"/r/.k", "/r/k"};
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "staging"},
        {"a truncated tail", R"([{"path":"/r/.a","target":"/r/a"},{"path":"/r/.b","tar)"},
        {"an object", R"({"path":"/r/.a","target":"/r/a"})"},
        {"an entry of the wrong types", R"([{"path":1,"target":"/r/a"}])"},
    };
    for (const auto& row : cases) {
        test::writeFile(stagingPath(), row.bytes);
        test::LogCapture log;
        EXPECT_TRUE(files.stagingFiles(machine).isEmpty()) << row.name;
        // Taking the messages also empties the capture, so the check after forgetting sees only
        // the line that forgetting added.
        EXPECT_EQ(log.take(QtCriticalMsg), QStringList{machine.rawValue() + "'s staging list could not be read"}) << row.name;

        // Forgetting leaves the unreadable list alone; it is logged.
        files.forgetStagingFiles({kept}, machine);
        EXPECT_EQ(test::fileContents(stagingPath()), row.bytes) << row.name;
        EXPECT_EQ(log.take(QtCriticalMsg),
                  QStringList{machine.rawValue() + "'s staging list could not be read or written"})
            << row.name;

        // Recording starts a new list with this entry alone; nothing is salvaged from the damaged
        // text, not even the complete first entry of the truncated row.
        files.recordStagingFile(kept, machine);
        EXPECT_EQ(files.stagingFiles(machine), QList<RemoteStagingFile>{kept}) << row.name;
    }
}

// Each recording reads the list, adds to it and writes it back. If two threads could overlap in
// that, the later write would drop the other's entry. The prefixes differ, so none of the 2 × 200
// entries counts as a repeat and all 400 must remain.
TEST_F(MachineFilesTests, twoThreadsRecordingForOneComputerLoseNothing) {
    const MachineFiles files(support());
    auto recordMany = [&](const QString& prefix) {
        for (int i = 0; i < 200; ++i)
            files.recordStagingFile(RemoteStagingFile{prefix + QString::number(i), "/t/" + prefix + QString::number(i)}, machine);
    };
    std::thread one(recordMany, QStringLiteral("/a/"));
    std::thread two(recordMany, QStringLiteral("/b/"));
    // Both threads use files by reference, so they must end before the list is read and before
    // files goes out of scope.
    one.join();
    two.join();
    EXPECT_EQ(files.stagingFiles(machine).size(), 400);
}

TEST_F(MachineFilesTests, hostileNamesCrossTheStagingListByteForByte) {
    const MachineFiles files(support());
    QList<RemoteStagingFile> recorded;
    for (const QString& name : test::HostileNames::texts()) {
        const RemoteStagingFile file{"/r/." + name + ".staging", "/r/" + name};
        files.recordStagingFile(file, machine);
        recorded.append(file);
    }
    const QList<RemoteStagingFile> read = files.stagingFiles(machine);
    // Fatal on purpose, because the loop indexes both lists by the length of one. The counts can
    // match only if the names are distinct, since a repeated entry is recorded once.
    ASSERT_EQ(read.size(), recorded.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        // Entries come back in the order they were recorded, so they are compared pairwise, as
        // UTF-8 bytes, to catch any change from escaping in the JSON.
        EXPECT_EQ(read[i].path.toUtf8(), recorded[i].path.toUtf8());
        EXPECT_EQ(read[i].target.toUtf8(), recorded[i].target.toUtf8());
    }
}

} // namespace
} // namespace corvane
