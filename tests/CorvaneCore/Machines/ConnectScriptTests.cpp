#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachinesTestSupport.h"
#include "support/ComputerIdentity.h"
#include "support/Coroutines.h"
#include "support/HostileAccount.h"
#include "support/HostileNames.h"
#include "support/IdentityNamespace.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Twelve lowercase hex characters, the one form that ConnectScript::make accepts. It also names
// the runtime folder under the cache.
const QString installID = "0123456789ab";

// A home for one round of runs. The runtime folder is built here from the cache folder and the
// install id just as the script is expected to build it, so tests can prepare or inspect it
// without asking the script.
struct Home {
    TemporaryHome home;
    QString filePath(const QString& relative) const { return home.filePath(relative); }
    QString cache() const { return home.filePath("cache"); }
    QString runtime() const { return cache() + "/corvane/" + installID; }
    QProcessEnvironment environment() const {
        auto environment = scriptEnvironment(home.path());
        // With the cache inside the temporary home, whatever the script creates goes away with it.
        // SHELL is set so that the account's own choice of shell does not decide the outcome.
        environment.insert("XDG_CACHE_HOME", cache());
        environment.insert("SHELL", "/bin/sh");
        return environment;
    }
};

// What one run gave. The answer is empty when the start mark was not found, and the report keeps
// its defaults when parsing failed.
struct Run {
    ShellRun shell;
    RemoteConnectReport report;
    QByteArray answer;
};

// `binds`, when given, make a mount namespace of the shell's own (IdentityNamespace.h).
Run connect(const PosixShell& shell, const Home& home, const ConnectScript& script,
            std::optional<QProcessEnvironment> environment = std::nullopt,
            const std::optional<std::vector<NamespaceBind>>& binds = std::nullopt) {
    Run run;
    std::function<void()> inChild;
    // The binds are copied and the ids taken here, before the child exists, so the closure carries
    // all that it needs into the child.
    if (binds) inChild = [binds = *binds, uid = ::getuid(), gid = ::getgid()] { isolate(binds, uid, gid); };
    run.shell = runShell(shell.command, {"-s"}, script.script.data(), home.home.path(),
                         environment.value_or(home.environment()), 60000, inChild);
    run.answer = RemoteScript::output(run.shell.output, script.script.startMark).value_or(QByteArray());
    try {
        run.report = script.report(run.shell.output);
    } catch (const RemoteConnectReport::ParseError& error) {
        // Notes the failure without ending the test, so the caller goes on with a default report
        // and its own expectations may fail after this one.
        ADD_FAILURE() << shell.name << ": " << error.what() << "\n" << run.shell.output.toStdString()
                      << run.shell.error.toStdString();
    }
    return run;
}

// By default the script may change things, asks nothing of codex and is pointed at an sshd
// configuration that does not exist, so this computer's own session limit stays out of the report.
ConnectScript script(const ConnectScript::Reach& reach = ConnectScript::Unchecked{},
                     const QList<RemoteStagingFile>& staging = {}, const QString& sshd = "/nonexistent/sshd_config",
                     const std::optional<QString>& codex = std::nullopt, bool askCodex = false) {
    // The order differs from this helper's own: the codex path and the question come before the
    // reach here.
    return ConnectScript::make(installID, codex, askCodex, reach, staging, sshd);
}

// Every entry under the folder with its mode, size and modification time.
// Debian's awk is mawk unless gawk is installed, which then takes /usr/bin/awk's place.
RemoteConnectReport::AwkKind debiansAwk() {
    // On Debian /usr/bin/awk is a link that leads through the alternatives folder, so only the
    // resolved name tells which awk it is.
    const QString awk = QFileInfo(QStandardPaths::findExecutable("awk")).canonicalFilePath();
    return QFileInfo(awk).fileName() == "gawk" ? RemoteConnectReport::AwkKind::gawk : RemoteConnectReport::AwkKind::mawk;
}

// What "id -un" prints.
QString userName() {
    // Uses the effective user, as "id -un" does, and reads the name from the account database, not
    // from a variable such as USER.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// A snapshot to compare before and after a run: one line for each entry with its path, mode in
// octal, size and time in whole seconds. Hidden entries are included, but the root itself is not
// listed.
QStringList listing(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const auto path = it.next();
        // lstat describes a link itself, so a link that is replaced or points nowhere is still
        // seen as it is.
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries << QString("%1 %2 %3 %4").arg(path).arg(info.st_mode, 0, 8).arg(info.st_size).arg(info.st_mtime);
    }
    // The iterator promises no order, and two snapshots are compared line by line.
    entries.sort();
    return entries;
}

// Sets a file's time back by a phrase that GNU touch reads, such as "5 minutes ago". With -h a
// link is dated itself, not the file it points to.
void touchAgo(const QString& path, const char* ago) {
    QProcess::execute("touch", {"-h", "-d", ago, path});
}

} // namespace

TEST(ConnectScript, refusesInstallIdsItCannotCarry) {
    // In turn: uppercase letters, one character too few, one too many, none at all, and the right
    // length with a quote as its last character.
    for (const QString id : {"0123456789AB", "0123456789a", "0123456789abc", "", "0123456789a'"}) {
        try {
            ConnectScript::make(id, {}, false, ConnectScript::LookOnly{}, {}, "/etc/ssh/sshd_config");
            ADD_FAILURE() << "accepted " << id.toStdString();
        } catch (const ConnectScript::Refusal& refusal) {
            EXPECT_EQ(refusal.description(), id + " is not 12 lowercase hex characters");
        }
    }
    // The marks around the environment end in 32 characters that change with each script, so two
    // scripts made from the same arguments still differ. A profile's output therefore cannot match
    // them by chance.
    const auto made = script();
    EXPECT_TRUE(made.environmentOpening.startsWith("CORVANE_ENVIRONMENT_"));
    EXPECT_EQ(made.environmentClosing.size(), QString("CORVANE_ENVIRONMENT_END_").size() + 32);
    EXPECT_NE(made, script());
    EXPECT_TRUE(made.script.body.contains("\nVQ_ASK_CODEX=0\n"));
}

// Runs the whole script once in each shell and compares its report with what the test finds out by
// other means, so a shell that reads the script differently shows up by name.
TEST(ConnectScript, reportsDebiansOwnFactsInEveryShell) {
    for (const auto& shell : posixShells()) {
        Home home;
        const auto run = connect(shell, home, script());
        const auto& report = run.report;
        EXPECT_EQ(run.shell.exitCode, 0) << shell.name;
        EXPECT_TRUE(report.isLinux()) << shell.name;
        // What the program reads as this computer's own, also where /etc/machine-id is missing.
        EXPECT_EQ(report.identity ? report.identity->description() : QString(), test::thisComputersIdentity())
            << shell.name << run.answer.toStdString();
        EXPECT_EQ(report.userland, RemoteConnectReport::Userland::gnu);
        EXPECT_EQ(report.user, userName()) << shell.name;
        EXPECT_EQ(report.awk, debiansAwk()) << shell.name;
        EXPECT_EQ(report.stat, RemoteConnectReport::StatDialect::gnu);
        ASSERT_TRUE(report.fileTools);
        EXPECT_EQ(report.fileTools->digest, RemoteFileTools::Digest::sha256sum);
        EXPECT_EQ(report.fileTools->copier, RemoteFileTools::Copier::gnu);
        EXPECT_EQ(report.fileTools->resolver, RemoteFileTools::Resolver::realpath);
        EXPECT_EQ(report.fileTools->base64Decode, "-d");
        EXPECT_TRUE(report.fileTools->resolvesMissing);
        EXPECT_TRUE(report.fileTools->headTakesNUL);
        EXPECT_TRUE(report.fileTools->moveRefusesFolders);
        EXPECT_EQ(report.fileTools->isCaseSensitive, true);
        EXPECT_EQ(report.toolPaths.value("tmux"), QStandardPaths::findExecutable("tmux"));
        EXPECT_EQ(report.toolPaths.value("git"), QStandardPaths::findExecutable("git"));
        // This version is fixed here, so the test expects exactly this tmux on the computer that
        // runs it.
        EXPECT_EQ(report.tmuxVersion, "tmux 3.3a");
        EXPECT_EQ(report.home, home.home.path());
        EXPECT_TRUE(report.now);
        EXPECT_TRUE(report.bootTime);
        EXPECT_EQ(report.runtimeFolder, home.runtime());
        EXPECT_TRUE(report.isReady()) << shell.name;
        EXPECT_EQ(report.environmentSource, RemoteConnectReport::EnvironmentSource::interactiveLogin) << shell.name;
        EXPECT_EQ(report.environment.value("HOME"), home.home.path());
        EXPECT_EQ(report.hostedState, RemoteConnectReport::HostedState(RemoteConnectReport::HostedNoServer{}));
        EXPECT_EQ(report.stagingFilesRemoved, 0);
        EXPECT_FALSE(report.maxSessions);
        // Where loginctl is there and logind is not known to kill a user's processes, systemd-run
        // is not asked about. Where it does kill them the outcome depends on the computer, so
        // nothing is expected then.
        if (!QStandardPaths::findExecutable("loginctl").isEmpty() && report.killUserProcesses != true) {
            EXPECT_EQ(report.systemdRun, RemoteConnectReport::SystemdRun::notAsked) << shell.name;
        }
        // Both levels must be private, not just the inner one. The mask 07777 also takes in the
        // setuid, setgid and sticky bits, so none of those may be set either.
        for (const auto& folder : {home.cache() + "/corvane", home.runtime()}) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
        }
        // Nothing of the script's own is left in the runtime folder.
        EXPECT_TRUE(QDir(home.runtime()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

        // A runtime folder that is there already but readable by others is made private again.
        ::chmod(QFile::encodeName(home.runtime()).constData(), 0755);
        // The second run finds the folder already there with mode 0755, so it must tighten it to
        // 0700 and not merely accept it.
        EXPECT_TRUE(connect(shell, home, script()).report.isReady()) << shell.name;
        struct stat again {};
        ASSERT_EQ(::stat(QFile::encodeName(home.runtime()).constData(), &again), 0);
        EXPECT_EQ(again.st_mode & 07777, 0700u) << shell.name;
    }
}

// The report's records in the one order the reader is promised, whatever runs side by side on the other side.
TEST(ConnectScript, printsItsRecordsInTheirOrder) {
    // A name's index in this list is its place. A new record of the script has to be added here at
    // the place where it is printed.
    const QStringList order{
        "os", "identity", "os-name", "userland", "pid-namespace", "boot-time", "clock-ticks", "now", "home",
        "shell", "user", "awk", "awk-path", "awk-version", "awk-answer", "mawk-path", "mawk-version", "mawk-answer", "stat", "tool-env", "tool-sed", "tool-rm",
        "file-digest", "file-resolve", "file-realpath-m", "file-base64", "file-cp", "file-mv-t", "file-head-z",
        "max-sessions", "logind-kill-user-processes", "logind-linger", "systemd-run", "runtime", "runtime-state",
        "file-case-sensitive", "file-staging-kept", "file-staging-removed", "env-ilc-status", "env-ilc",
        "env-lc-status", "env-lc", "path-tmux", "path-claude", "path-codex", "path-git", "terminfo-tmux-256color",
        "tmux-version", "hosted-state", "hosted", "hosted-error", "codex-app-server-status", "codex-app-server",
        "end"};
    Home home;
    // Fresh and named by the staging rule, so the reach that may clean up has a file to report as
    // kept.
    const QString young = home.filePath("p/.corvane-save-" + QString(32, '7') + ".part");
    writeFile(young, "y");
    const QList<RemoteStagingFile> staging{{young, home.filePath("p/a.txt")}};
    for (const auto& shell : posixShells()) {
        for (const ConnectScript::Reach& reach : {ConnectScript::Reach(ConnectScript::Unchecked{}),
                                                  ConnectScript::Reach(ConnectScript::LookOnly{})}) {
            // The codex path leads nowhere, yet codex is asked about: its records must be printed
            // even when there is no program to answer.
            const auto made = script(reach, staging, "/nonexistent/sshd_config", home.filePath("none"), true);
            const auto run = connect(shell, home, made);
            qsizetype last = -1;
            QStringList names;
            for (const auto& record : RemoteConnectReport::records(run.answer)) {
                const auto name = QString::fromUtf8(record.first());
                const auto at = order.indexOf(name);
                // Equal positions pass, so a record may be repeated, but not after a later one. A
                // name that is not in the list has index -1 and fails once a known record has come
                // before it.
                EXPECT_GE(at, last) << shell.name << ": " << name.toStdString() << " out of its place\n"
                                    << run.answer.toStdString();
                last = std::max(last, at);
                names << name;
            }
            // Every record that is printed always is there.
            for (const auto& name : order) {
                // These depend on the reach, the computer or what is running there, so their
                // absence proves nothing. Where they are printed, the loop above has still checked
                // their place.
                if (name.startsWith("logind-") || name == "systemd-run" || name.startsWith("file-staging") ||
                    name.startsWith("hosted") || name == "file-case-sensitive" || name == "tmux-version" ||
                    name.startsWith("mawk-"))
                    continue;
                EXPECT_TRUE(names.contains(name)) << shell.name << ": no " << name.toStdString();
            }
        }
    }
}

// Whatever this computer's own machine id is, or whether it has one: the script reads a known one, then none.
TEST(ConnectScript, lookingChangesNothingAndAnotherIdentityStopsAtOnce) {
    const QTemporaryDir ids;
    // The 16 digits twice make the 32 of a machine id, so the identity reads "linux:", those
    // digits, ":uid:" and the user's number. Field 1 between the colons, the digits alone, is what
    // goes into the bound files below.
    const QString own = "linux:" + QString("0123456789abcdef").repeated(2) + ":uid:" + QString::number(::getuid());
    std::vector<NamespaceBind> known;
    if (const auto failure = identityBinds(ids.path(), own.section(':', 1, 1), known)) FAIL() << failure->toStdString();
    ASSERT_TRUE(QDir(ids.path()).mkdir("none"));
    std::vector<NamespaceBind> none;
    noIdentityBinds(ids.path() + "/none", none);
    // Differs from the known identity in both the machine id and the user, so it cannot match in
    // any of the runs.
    const ConnectScript::Reach another = ConnectScript::Connect{"linux:" + QString(32, 'f') + ":uid:1"};
    for (const auto& shell : posixShells()) {
        Home home;
        writeFile(home.filePath("project/.corvane-save-0123456789abcdef0123456789abcdef.part"), "old");
        // Taken after the old staging file is written: that file is what a cleaning run would
        // remove, and it must still be there after looking.
        const auto before = listing(home.home.path());
        const auto looked = connect(shell, home, script(ConnectScript::LookOnly{}), std::nullopt, known);
        EXPECT_EQ(listing(home.home.path()), before) << shell.name;
        EXPECT_EQ(looked.report.runtimeState,
                  RemoteConnectReport::RuntimeState(RemoteConnectReport::RuntimeLookedOnly{}));
        EXPECT_EQ(looked.report.hostedState,
                  RemoteConnectReport::HostedState(RemoteConnectReport::HostedFailed{"not asked"}));
        // No value at all, which is not the same as 0: looking does not clean, so there is nothing
        // to count.
        EXPECT_FALSE(looked.report.stagingFilesRemoved);
        ASSERT_TRUE(looked.report.identity) << shell.name << looked.shell.error.toStdString();
        EXPECT_EQ(looked.report.identity->description(), own);

        for (const auto* binds : {&known, &none}) {
            const auto other = connect(shell, home, script(another), std::nullopt, *binds);
            // Just the system, the identity and the end. The script stops there for a wrong
            // identity and likewise for an empty one, before it creates or cleans anything.
            EXPECT_EQ(RemoteConnectReport::records(other.answer).size(), 3) << other.answer.toStdString();
            EXPECT_TRUE(other.answer.startsWith("os\tlinux\nidentity\t")) << other.answer.toStdString();
            EXPECT_TRUE(other.answer.endsWith("\nend\tok\n"));
            EXPECT_EQ(listing(home.home.path()), before) << shell.name;
        }

        // Comes after the comparisons with the snapshot, because a matching identity lets the
        // script go on and create its runtime folder.
        const auto same = connect(shell, home, script(ConnectScript::Connect{own}), std::nullopt, known);
        EXPECT_TRUE(same.report.isReady()) << shell.name;
        // Without either file, it says nothing of which computer it is.
        const auto bare = connect(shell, home, script(ConnectScript::LookOnly{}), std::nullopt, none);
        EXPECT_FALSE(bare.report.identity) << shell.name << bare.answer.toStdString();
        // The record is still printed when neither file is there, with nothing after its tab.
        EXPECT_TRUE(bare.answer.contains("\nidentity\t\n")) << bare.answer.toStdString();
    }
}

TEST(ConnectScript, aLinkedRuntimeFolderIsLeftAlone) {
    for (const auto& shell : posixShells()) {
        Home home;
        QDir().mkpath(home.filePath("elsewhere"));
        // Its name has the form of a fetch leftover, which the script removes from its own runtime
        // folder. It survives only if the link is not followed.
        writeFile(home.filePath("elsewhere/fetch.x.part"), "keep");
        QDir().mkpath(home.cache() + "/corvane");
        QFile::link(home.filePath("elsewhere"), home.runtime());
        const auto run = connect(shell, home, script());
        EXPECT_EQ(run.report.runtimeState,
                  RemoteConnectReport::RuntimeState(RemoteConnectReport::RuntimeFailed{"a-link"}));
        EXPECT_TRUE(QFile::exists(home.filePath("elsewhere/fetch.x.part")));
        // Without a usable runtime folder no exit status is reported for the captures and "-"
        // stands in its place. The environment itself still arrives, as the next expectation
        // shows.
        EXPECT_TRUE(run.answer.contains("env-ilc-status\t-\n"));
        EXPECT_TRUE(run.answer.contains("env-lc-status\t-\n"));
        EXPECT_EQ(run.report.environmentSource, RemoteConnectReport::EnvironmentSource::interactiveLogin);
    }
}

TEST(ConnectScript, cleansLeftoversByAge) {
    const QString hex(32, 'a');
    for (const auto& shell : posixShells()) {
        Home home;
        QDir().mkpath(home.runtime());
        // A fetch leftover goes whatever its age: this one is only seconds old and must be gone
        // after the run. The ".dirs." and ".files." ones need both the age and 32 hex characters
        // in the name.
        writeFile(home.runtime() + "/fetch.CORVANE_FETCH_1.part", "x");
        writeFile(home.runtime() + "/.dirs." + hex + ".part", "old");
        touchAgo(home.runtime() + "/.dirs." + hex + ".part", "5 minutes ago");
        writeFile(home.runtime() + "/.files." + hex + ".part", "young");
        // Old enough, but "short" is not 32 hex characters, so the name rule keeps it.
        writeFile(home.runtime() + "/.files.short.part", "other");
        touchAgo(home.runtime() + "/.files.short.part", "5 minutes ago");

        const QString project = home.filePath("project");
        const QString oldStage = project + "/.corvane-save-" + QString(32, '1') + ".part";
        const QString youngStage = project + "/.corvane-save-" + QString(32, '2') + ".part";
        writeFile(oldStage, "o");
        touchAgo(oldStage, "5 minutes ago");
        writeFile(youngStage, "y");
        // A save through a link stages beside the real file.
        const QString real = home.filePath("real");
        QDir().mkpath(real);
        writeFile(real + "/file.txt", "t");
        QFile::link(real + "/file.txt", project + "/link.txt");
        // The list below names this file in the project folder, beside the link, though it lies in
        // the link's target folder. The script has to resolve link.txt to real/file.txt and look
        // beside that.
        const QString linkedStage = "/.corvane-save-" + QString(32, '3') + ".part";
        writeFile(real + linkedStage, "r");
        touchAgo(real + linkedStage, "5 minutes ago");
        // Old and well named, but given by a relative path, which is left out of the script. The
        // next one has 31 digits where 32 are needed and is left out as well.
        const QString relative = "project/.corvane-save-" + QString(32, '4') + ".part";
        writeFile(home.filePath(relative), "rel");
        touchAgo(home.filePath(relative), "5 minutes ago");
        const QString shortName = project + "/.corvane-save-" + QString(31, '5') + ".part";
        writeFile(shortName, "short");
        touchAgo(shortName, "5 minutes ago");

        QList<RemoteStagingFile> staging{{oldStage, project + "/a.txt"},
                                         {youngStage, project + "/b.txt"},
                                         {project + linkedStage, project + "/link.txt"},
                                         {relative, project + "/c.txt"},
                                         {shortName, project + "/d.txt"}};
        // Hostile names in the folder of a staging path: quoted, or left out by the name rule.
        const QByteArray hostile = HostileNames::makeEach(home.home.path());
        ASSERT_FALSE(hostile.isEmpty());
        // Each name is used twice: as the staging path itself, and as the saved file's name beside
        // a staging path of the proper form. The first tries the name rule, the second the
        // quoting.
        for (const auto& name : HostileNames::texts()) {
            staging.append({QString::fromUtf8(hostile) + "/" + name, QString::fromUtf8(hostile) + "/" + name});
            staging.append({QString::fromUtf8(hostile) + "/.corvane-save-" + hex + ".part",
                            QString::fromUtf8(hostile) + "/" + name});
        }
        const auto made = script(ConnectScript::Unchecked{}, staging);
        // The two unfit entries are dropped when the script is made, so not even the names of
        // their saved files get into its text.
        EXPECT_FALSE(made.script.body.contains("c.txt"));
        EXPECT_FALSE(made.script.body.contains("d.txt"));
        const auto run = connect(shell, home, made);
        EXPECT_FALSE(QFile::exists(home.runtime() + "/fetch.CORVANE_FETCH_1.part")) << shell.name;
        EXPECT_FALSE(QFile::exists(home.runtime() + "/.dirs." + hex + ".part"));
        EXPECT_TRUE(QFile::exists(home.runtime() + "/.files." + hex + ".part"));
        EXPECT_TRUE(QFile::exists(home.runtime() + "/.files.short.part"));
        EXPECT_FALSE(QFile::exists(oldStage)) << shell.name;
        EXPECT_TRUE(QFile::exists(youngStage));
        EXPECT_FALSE(QFile::exists(real + linkedStage)) << shell.name;
        EXPECT_TRUE(QFile::exists(home.filePath(relative)));
        EXPECT_TRUE(QFile::exists(shortName));
        // The two are the old file in the project and the one beside the link's target. Leftovers
        // in the runtime folder are not part of this count.
        EXPECT_EQ(run.report.stagingFilesRemoved, 2) << shell.name << run.answer.toStdString();
        EXPECT_EQ(run.report.stagingFilesKept, QStringList{youngStage});
        for (const auto& name : HostileNames::all()) {
            // Asks with the raw bytes of the name, without turning them into a QString first.
            EXPECT_EQ(::access((hostile + "/" + name).constData(), F_OK), 0) << name.toStdString();
        }
        EXPECT_FALSE(HostileNames::pwnedUnder(home.home.path())) << shell.name;
    }
}

TEST(ConnectScript, readsTheSessionLimitOfTheSshServer) {
    Home home;
    // The blank in the folder's name shows that the path is quoted wherever the script uses it.
    const QString folder = home.filePath("ssh config");
    // Outside Match blocks the first value counts: 7 before 3 gives 7. A block can lower the
    // answer but not raise it: 20 with a block's 5 gives 5, while a block's 30 alone gives 10, the
    // default of sshd. A value that is no number, or no value at all, leaves the record empty.
    const struct {
        QByteArray main;
        QString expected;
    } cases[] = {
        {"MaxSessions 20\nMatch User x\n  MaxSessions 5\n", "5"},
        {"Match all\nMaxSessions 30\n", "10"},
        {"MaxSessions lots\n", ""},
        {"MaxSessions 7\nmaxsessions 3\n", "7"},
        {"# MaxSessions 2\nMaxSessions=12 # twelve\n", "12"},
        {"Include extra.d/*.conf\nMaxSessions 40\n", "6"},
        {"Include loop.conf\n", "4"},
        {"", ""},
    };
    // Only a.conf fits the pattern "*.conf". If b.txt were read as well, its 1 could show up in
    // place of the 6. The relative pattern is looked up beside the configuration file.
    writeFile(folder + "/extra.d/a.conf", "MaxSessions 6\n");
    writeFile(folder + "/extra.d/b.txt", "MaxSessions 1\n");
    // A file that includes itself is read to a depth of 8 and no further.
    writeFile(folder + "/loop.conf", "Include loop.conf\nMaxSessions 4\n");
    for (const auto& item : cases) {
        writeFile(folder + "/sshd_config", item.main);
        const auto made = script(ConnectScript::LookOnly{}, {}, folder + "/sshd_config");
        for (const auto& shell : posixShells()) {
            const auto run = connect(shell, home, made);
            // The tab before and the line feed after the value make this an exact match: an
            // expected "1" would not pass for "12", and an empty one means a record that is there
            // without a value.
            EXPECT_TRUE(run.answer.contains("\nmax-sessions\t" + item.expected.toUtf8() + "\n"))
                << shell.name << " " << item.main.toStdString() << run.answer.toStdString();
        }
    }
}

TEST(ConnectScript, capturesTheLoginEnvironmentPastBannersAndSlowProfiles) {
    for (const auto& shell : posixShells()) {
        Home home;
        auto environment = home.environment();
        // An interactive POSIX shell reads the file that ENV names. This one is never written, so
        // the profile alone shapes the environment.
        environment.insert("ENV", home.filePath(".shrc"));
        // The banner ends without a line feed, so what the capture prints next begins in the
        // middle of a line and must be found there.
        writeFile(home.filePath(".profile"), "printf 'Welcome, no line feed'\nexport FROM_PROFILE=yes\n");
        auto run = connect(shell, home, script(), environment);
        EXPECT_EQ(run.report.environment.value("FROM_PROFILE"), "yes") << shell.name;
        // The locale that the probes run in stays out of the captures, whether the user has one or none.
        EXPECT_EQ(run.report.environment.value("LC_ALL"), "C.UTF-8") << shell.name;
        auto withoutLocale = environment;
        // With the variable gone from the start, any LC_ALL in the capture could only have come
        // from the script itself.
        withoutLocale.remove("LC_ALL");
        run = connect(shell, home, script(), withoutLocale);
        EXPECT_EQ(run.report.environment.value("FROM_PROFILE"), "yes") << shell.name;
        EXPECT_FALSE(run.report.environment.contains("LC_ALL")) << shell.name;

        // Outlasts the time that a capture is given. The shell is killed, and 137 is 128 plus 9,
        // the number of SIGKILL. No capture succeeds, so the source is none, and the run ends
        // before the sleep would have.
        writeFile(home.filePath(".profile"), "sleep 10\n");
        QElapsedTimer timer;
        timer.start();
        run = connect(shell, home, script(), environment);
        EXPECT_LT(timer.elapsed(), 8000) << shell.name;
        EXPECT_TRUE(run.answer.contains("env-ilc-status\t137\n")) << run.answer.toStdString();
        EXPECT_EQ(run.report.environmentSource, RemoteConnectReport::EnvironmentSource::none);
    }
}

TEST(ConnectScript, listsOnlyTheSystemsOwnTmuxSessions) {
    Home home;
    QDir().mkpath(home.runtime());
    ::chmod(QFile::encodeName(home.runtime()).constData(), 0700);
    // The server has to listen on this very socket, as it is the one that the script asks about
    // hosted sessions.
    const QString socket = home.runtime() + "/tmux.sock";
    // Talks to that server alone, and "-f /dev/null" keeps the user's own tmux configuration from
    // changing what it does.
    const auto tmux = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(home.environment());
        process.start("tmux", QStringList{"-S", socket, "-f", "/dev/null"} + arguments);
        process.waitForFinished(20000);
        return process.exitCode();
    };
    // The server goes with the test, whatever it found.
    const std::unique_ptr<void, std::function<void(void*)>> server(reinterpret_cast<void*>(1),
                                                                    [&](void*) { tmux({"kill-server"}); });
    // The values hold an equals sign, a tab and a letter outside ASCII, each of which could break
    // a careless split. OTHER lacks the CORVANE_ prefix and must not be reported.
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "vq-one", "-e", "CORVANE_KEY=k=v", "-e",
                    "CORVANE_NOTE=\u00e9\tx", "-e", "OTHER=1", "sleep 300"}),
              0);
    // The second pane makes vq-one appear twice in the expected list, since the records go by pane
    // and not by session.
    ASSERT_EQ(tmux({"split-window", "-t", "vq-one:", "sleep 300"}), 0);
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "vq-2b_C-d", "sleep 300"}), 0);
    // Carries a variable with the right prefix but a name without "vq-", so it must be left out.
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "mine", "-e", "CORVANE_KEY=no", "sleep 300"}), 0);
    const QMap<QString, QString> one{{"CORVANE_KEY", "k=v"}, {"CORVANE_NOTE", "\u00e9\tx"}};

    // Every pane of a "vq-" session, each with its session's own variables; then again with a session whose
    // name tmux cannot be asked about in one question, and with a tmux on this PATH that is not the login
    // shell's.
    const QString bin = home.filePath("bin");
    QDir().mkpath(bin);
    // The rounds build on each other on one server: the session that the second adds is still
    // there in the third, so both expect it.
    struct Round {
        const char* name;
        QStringList newSession;
        bool tmuxOnPath;
        QList<std::pair<QString, QMap<QString, QString>>> hosted;
    };
    const QList<std::pair<QString, QMap<QString, QString>>> plain{
        {"vq-one", one}, {"vq-one", one}, {"vq-2b_C-d", {}}};

    // The awk that pairs tmux's answers up is mawk where there is one: whichever awk stands in its place, the
    // records are the same bytes.
    const auto hostedLines = [](const QByteArray& answer) {
        QByteArrayList lines;
        for (const auto& line : answer.split('\n')) {
            // The prefix takes in the state, the sessions and an error if there is one.
            if (line.startsWith("hosted")) lines << line;
        }
        return lines;
    };
    const QString pairers = home.filePath("pairers");
    QDir().mkpath(pairers);
    const auto dash = posixShells().first();
    QByteArrayList firstLines;
    for (const QStringList awk : {QStringList{"mawk"}, QStringList{"gawk"}, QStringList{"busybox", "awk"}}) {
        const QString program = QStandardPaths::findExecutable(awk.first());
        // An awk that is not installed is passed over. The check after the loop makes sure that at
        // least one was tried.
        if (program.isEmpty()) continue;
        // It notes its exit status when it pairs (its first word "-v"; asked its version, it is asked no more):
        // a failed pairing would leave the records to the slower way round.
        writeFile(pairers + "/mawk", "#!/bin/sh\n'" + program.toUtf8() + "' " + awk.mid(1).join(' ').toUtf8() +
                                         " \"$@\"\nstatus=$?\n[ \"$1\" != -v ] || echo \"$status\" >>'" +
                                         pairers.toUtf8() + "/ran'\nexit \"$status\"\n");
        ::chmod(QFile::encodeName(pairers + "/mawk").constData(), 0755);
        // Starts the note afresh, so "0" on a single line means that this awk paired the answers
        // once and succeeded.
        QFile::remove(pairers + "/ran");
        auto environment = home.environment();
        environment.insert("PATH", pairers + ":" + environment.value("PATH"));
        const auto run = connect(dash, home, script(), environment);
        QFile ran(pairers + "/ran");
        EXPECT_TRUE(ran.open(QIODevice::ReadOnly)) << awk.join(' ').toStdString();
        EXPECT_EQ(ran.readAll(), "0\n") << awk.join(' ').toStdString();
        const auto lines = hostedLines(run.answer);
        // The state and three panes: two of vq-one and one of vq-2b_C-d.
        EXPECT_EQ(lines.size(), 4) << awk.join(' ').toStdString() << "\n" << run.answer.toStdString();
        EXPECT_EQ(lines.value(0), "hosted-state\tok") << awk.join(' ').toStdString();
        // The first awk that is found sets the lines that the others must match byte for byte.
        if (firstLines.isEmpty()) firstLines = lines;
        EXPECT_EQ(lines, firstLines) << awk.join(' ').toStdString();
    }
    EXPECT_FALSE(firstLines.isEmpty());

    const Round rounds[] = {
        {"plain names", {}, false, plain},
        {"a quote in a name",
         {"-s", "vq-it's", "-e", "CORVANE_Q=a'b;c", "sleep 300"},
         false,
         plain + QList<std::pair<QString, QMap<QString, QString>>>{{"vq-it's", {{"CORVANE_Q", "a'b;c"}}}}},
        {"another tmux here",
         {},
         true,
         plain + QList<std::pair<QString, QMap<QString, QString>>>{{"vq-it's", {{"CORVANE_Q", "a'b;c"}}}}},
    };
    for (const auto& round : rounds) {
        if (!round.newSession.isEmpty()) {
            ASSERT_EQ(tmux(QStringList{"new-session", "-d"} + round.newSession), 0);
        }
        auto environment = home.environment();
        if (round.tmuxOnPath) {
            // The script's own PATH now finds this link first, while the report must still name
            // the tmux that the login shell finds.
            QFile::link(QStandardPaths::findExecutable("tmux"), bin + "/tmux");
            environment.insert("PATH", bin + ":" + environment.value("PATH"));
        }
        for (const auto& shell : posixShells()) {
            const auto run = connect(shell, home, script(), environment);
            EXPECT_EQ(run.report.hostedState,
                      RemoteConnectReport::HostedState(RemoteConnectReport::HostedListed{}))
                << round.name << shell.name << run.answer.toStdString();
            EXPECT_EQ(run.report.toolPaths.value("tmux"), QStandardPaths::findExecutable("tmux"));
            QList<std::pair<QString, QMap<QString, QString>>> hosted;
            for (const auto& session : run.report.hosted) {
                EXPECT_GT(session.pid, 0);
                hosted.append({session.session, session.metadata});
            }
            // Sessions are compared without regard to the order they were listed in. The sort is
            // stable, so panes of one session keep their order.
            const auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
            std::stable_sort(hosted.begin(), hosted.end(), byName);
            auto expected = round.hosted;
            std::stable_sort(expected.begin(), expected.end(), byName);
            EXPECT_EQ(hosted, expected) << round.name << " " << shell.name;
        }
    }
}

// An awk and a mawk there that answer garbage, nothing or never: the report says so of each within their limits,
// the sessions tmux holds there are listed all the same without them, and nothing they were asked is left.
TEST(ConnectScript, awksThatAnswerWrongAreReportedAndNotReliedOn) {
    using Answer = HostileAccount::Answer;
    using Tool = HostileAccount::Tool;
    using Said = RemoteConnectReport::ToolAnswer;
    HostileAccount hostile;
    ASSERT_TRUE(hostile.isReady());
    Home home;
    QDir().mkpath(home.runtime());
    ::chmod(QFile::encodeName(home.runtime()).constData(), 0700);
    const QString socket = home.runtime() + "/tmux.sock";
    const auto tmux = [&](const QStringList& arguments) {
        return QProcess::execute("tmux", QStringList{"-S", socket, "-f", "/dev/null"} + arguments);
    };
    // Serves only to stop the server when the test ends by any path. The deleter runs only for a
    // pointer that is not null, so an arbitrary 1 is held; it is never followed.
    const std::unique_ptr<void, std::function<void(void*)>> server(reinterpret_cast<void*>(1),
                                                                    [&](void*) { tmux({"kill-server"}); });
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "vq-held", "-e", "CORVANE_KEY=k", "sleep 300"}), 0);
    auto environment = home.environment();
    environment.insert("PATH", hostile.standIns() + ":/usr/bin:/bin");
    const QString mawk = hostile.standIns() + "/mawk";

    const struct {
        Answer answer;
        Said said;
    } cases[] = {{Answer::real, Said::ok}, {Answer::garbage, Said::wrong}, {Answer::nothing, Said::silent},
                 {Answer::hang, Said::unanswered}};
    for (const auto& item : cases) {
        // Both misbehave alike, so that no working awk is left to fall back on in the three bad
        // cases.
        for (const Tool tool : {Tool::awk, Tool::mawk}) hostile.answer(tool, item.answer);
        for (const auto& shell : posixShells()) {
            const std::string name = std::string(shell.name) + " " + std::to_string(int(item.answer));
            QElapsedTimer clock;
            clock.start();
            const auto run = connect(shell, home, script(), environment);
            // Each is asked within its limit of 5 s, and the pairing of tmux's answers within its own.
            EXPECT_LT(clock.elapsed(), 20000) << name;
            EXPECT_EQ(run.report.awkAnswer, item.said) << name << "\n" << run.answer.toStdString();
            EXPECT_EQ(run.report.mawkPath, mawk) << name;
            EXPECT_EQ(run.report.mawkAnswer, item.said) << name;
            // The path is reported in each case, but it is offered for use only after a right
            // answer; with both wrong there is no awk at all.
            EXPECT_EQ(run.report.workingAwk(), item.said == Said::ok ? std::optional<QString>(mawk) : std::nullopt)
                << name;
            EXPECT_EQ(run.report.hostedState, RemoteConnectReport::HostedState(RemoteConnectReport::HostedListed{}))
                << name << "\n" << run.answer.toStdString();
            ASSERT_EQ(run.report.hosted.size(), 1) << name << "\n" << run.answer.toStdString();
            EXPECT_EQ(run.report.hosted.first().session, "vq-held") << name;
            EXPECT_EQ(run.report.hosted.first().metadata.value("CORVANE_KEY"), "k") << name;
            EXPECT_TRUE(runUntil([&] { return processesNaming(hostile.folder() + "/hang") == 0; }, 5s)) << name;
        }
    }
}

TEST(ConnectScript, asksCodexWithinItsLimit) {
    Home home;
    const auto codex = [&](const QByteArray& body) {
        const auto path = home.filePath("bin/codex");
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    };
    const auto ask = [&](const QString& path) {
        return connect(posixShells().first(), home, script(ConnectScript::Unchecked{}, {}, "/none", path, true));
    };
    // Prints its version only for exactly these arguments. With any others the test in brackets
    // fails and the script exits with 1, so the status below also proves how codex was called.
    auto run = ask(codex("[ \"$*\" = 'app-server daemon version' ] && printf '{\"version\":\"1\"}'"));
    ASSERT_TRUE(run.report.codexAppServer);
    EXPECT_EQ(run.report.codexAppServer->status, 0);
    EXPECT_TRUE(run.report.codexAppServer->isAppServerMode());
    run = ask(codex("echo 'unknown command' >&2; exit 2"));
    EXPECT_EQ(run.report.codexAppServer->status, 2);
    EXPECT_FALSE(run.report.codexAppServer->isAppServerMode());
    QElapsedTimer timer;
    timer.start();
    // exec puts sleep in the shell's place, so the process that is killed at the limit is the
    // sleeper itself. The status is 137 again, from the kill signal.
    run = ask(codex("exec sleep 30"));
    EXPECT_LT(timer.elapsed(), 12000);
    EXPECT_EQ(run.report.codexAppServer->status, 137);
    // Not asked at all gives no value, which differs from an answer with a failing status.
    run = connect(posixShells().first(), home, script());
    EXPECT_FALSE(run.report.codexAppServer);
}

TEST(ConnectScript, takesTheMacAndBusyBoxBranchesByWhatItFinds) {
    for (const auto& shell : posixShells()) {
        Home home;
        const QString bin = home.filePath("fake bin");
        const auto program = [&](const QString& name, const QByteArray& body) {
            writeFile(bin + "/" + name, "#!/bin/sh\n" + body + "\n");
            ::chmod(QFile::encodeName(bin + "/" + name).constData(), 0755);
        };
        // The computer is still Linux underneath; only these programs say otherwise. The script
        // must choose its branches by their answers.
        program("uname", "echo Darwin");
        program("ioreg", "echo '  \"IOPlatformUUID\" = \"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D\"'");
        program("sw_vers", "case $1 in -productName) echo macOS ;; -productVersion) echo 14.5 ;; esac");
        // BusyBox picks its tool by the name that it is called by, so a link called find is enough
        // to make it act as one. The userland is judged apart from the system, hence Darwin with
        // BusyBox here.
        QFile::link(QStandardPaths::findExecutable("busybox"), bin + "/find");
        auto environment = home.environment();
        environment.insert("PATH", bin + ":" + environment.value("PATH"));
        const auto run = connect(shell, home, script(), environment);
        EXPECT_TRUE(run.report.isDarwin()) << shell.name;
        ASSERT_TRUE(run.report.identity) << run.answer.toStdString();
        // The identifier is taken from between the quotes of the ioreg line and kept with its
        // capitals and dashes.
        EXPECT_EQ(run.report.identity->description(),
                  "darwin:0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D:uid:" + QString::number(::getuid()));
        EXPECT_EQ(run.report.systemName, "macOS 14.5");
        EXPECT_EQ(run.report.userland, RemoteConnectReport::Userland::busybox);
        // Without GNU find the name comes from "id -un", as it does with it.
        EXPECT_EQ(run.report.user, userName()) << shell.name;
        // The process namespace and the boot time stay empty in this branch, and the domain of
        // process ids is then simply "darwin".
        EXPECT_FALSE(run.report.pidNamespace);
        EXPECT_FALSE(run.report.bootTime);
        EXPECT_FALSE(run.answer.contains("logind-"));
        EXPECT_EQ(run.report.pidDomain(), "darwin");
    }
}
