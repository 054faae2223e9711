/*
 * Checks that settings kept in a JSON file survive reloads, unreadable files and failed writes. A
 * change is held in memory at once and written later; flush, or the end of the object, makes sure
 * that it has reached the file. Tests therefore flush or let an object go before they look at the
 * file, usually through a second object on the same path. Two tests start this program again as a
 * child, one to run as another user and one to write under a file size limit.
 */
#include "CorvaneCore/Support/UserDefaults.h"

#include "support/Coroutines.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the callers.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files that settings at `path` were set aside to, by contents.
QList<QByteArray> setAside(const QString& path) {
    const QFileInfo settings(path);
    QList<QByteArray> found;
    for (const QString& name :
         QDir(settings.absolutePath())
             .entryList({settings.fileName() + QStringLiteral(".unreadable*")}, QDir::Files))
        found.append(contentsOf(settings.absoluteDir().filePath(name)));
    // The order is by contents, not by file name, so expected lists go by bytes: a square bracket
    // sorts before a curly one.
    std::sort(found.begin(), found.end());
    return found;
}

// Hands the settings path from the parent test to its child process. Without it the child test
// skips itself in an ordinary run.
const char* const unopenablePathVariable = "CORVANE_DEFAULTS_UNOPENABLE";

} // namespace

TEST(UserDefaults, StandardPathIsInTheConfigurationFolder) {
    test::TemporaryHome home;
    // Set before the path is asked for, because the standard path follows this variable.
    home.environment().set("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    EXPECT_EQ(UserDefaults::standardPath(), home.filePath(QStringLiteral("config/Corvane/defaults.json")));
}

TEST(UserDefaults, ValuesSurviveAReloadWithTheirTypes) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("config/Corvane/defaults.json"));
    {
        // Nothing waits for the writes here: going away writes what is pending.
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("showsHiddenFiles"), true);
        defaults.setValue(QStringLiteral("fontSize"), 13);
        defaults.setValue(QStringLiteral("lineSpacing"), 1.25);
        defaults.setValue(QStringLiteral("agentArguments"), QJsonArray{"--a", "b"});
        defaults.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        EXPECT_EQ(defaults.stringValue(QStringLiteral("theme")), QStringLiteral("dark"));
    }
    // A second object has nothing but the file to go by, so these values show what was really
    // written, types included.
    UserDefaults reloaded(path);
    EXPECT_TRUE(reloaded.boolValue(QStringLiteral("showsHiddenFiles")));
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("fontSize")), 13);
    EXPECT_DOUBLE_EQ(reloaded.doubleValue(QStringLiteral("lineSpacing")), 1.25);
    EXPECT_EQ(reloaded.stringListValue(QStringLiteral("agentArguments")), QStringList({"--a", "b"}));
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("theme")), QStringLiteral("dark"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Settings are readable and writable by their owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A stored value that does not fit the type asked for gives the caller's default instead of being
// converted. The string yes is no boolean, 2.5 is not whole and 1e30 is beyond the integer range.
// One number among the strings is enough to turn down the whole list.
TEST(UserDefaults, AValueOfAnotherTypeReadsAsTheDefault) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    test::writeFile(path,
                    R"({"flag": "yes", "count": 2.5, "big": 1e30, "name": 7, "list": ["a", 1], "n": 4})");
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("flag"), true));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("count"), -1), -1);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("big"), -1), -1);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("name"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(defaults.stringListValue(QStringLiteral("list"), {"d"}), QStringList({"d"}));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    // A whole number reads as a double too.
    EXPECT_DOUBLE_EQ(defaults.doubleValue(QStringLiteral("n")), 4.0);
}

// Six calls give three signals: the first value, the change from 1 to 2, and the removal. Setting
// 1 again, removing what is gone, and setting a null value for a key that was never there change
// nothing and stay silent.
TEST(UserDefaults, ChangesAreSignalledOncePerRealChange) {
    test::TemporaryHome home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    QStringList changed;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) { changed.append(key); });
    defaults.setValue(QStringLiteral("k"), 1);
    defaults.setValue(QStringLiteral("k"), 1);
    defaults.setValue(QStringLiteral("k"), 2);
    defaults.remove(QStringLiteral("k"));
    defaults.remove(QStringLiteral("k"));
    defaults.setValue(QStringLiteral("other"), QJsonValue());
    EXPECT_EQ(changed, QStringList({"k", "k", "k"}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideNotLost) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    test::writeFile(path, "{ not json");
    {
        UserDefaults defaults(path);
        // Reading fails without throwing: the object starts out empty and keeps the reason in
        // lastError.
        EXPECT_FALSE(defaults.lastError().isEmpty());
        EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
        // Without a change the file stays where it is.
        defaults.flush();
        EXPECT_EQ(contentsOf(path), QByteArray("{ not json"));
        // The first change is what moves the old file away, since writing would otherwise replace
        // it.
        defaults.setValue(QStringLiteral("a"), true);
        defaults.flush();
    }
    EXPECT_EQ(contentsOf(path + ".unreadable"), QByteArray("{ not json"));
    EXPECT_TRUE(UserDefaults(path).boolValue(QStringLiteral("a")));

    // A second unreadable file goes beside the first, which stays.
    test::writeFile(path, "[\"a list\"]");
    // This is valid JSON but not an object, so it counts as unreadable too. The temporary ends
    // with the statement, and that writes the value.
    UserDefaults(path).setValue(QStringLiteral("b"), 1);
    EXPECT_EQ(setAside(path), QList<QByteArray>({"[\"a list\"]", "{ not json"}));
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("b")), 1);
}

// Runs only as the child of the next test, as a user who may not open the settings file.
TEST(UserDefaults, UnopenableFileChild) {
    const QString path = qEnvironmentVariable(unopenablePathVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only under the test below";
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.lastError().contains(QStringLiteral("could not read")))
        << qPrintable(defaults.lastError());
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    // Written when the object goes away at the end of the test; the parent then looks for it in
    // the file.
    defaults.setValue(QStringLiteral("b"), 2);
}

TEST(UserDefaults, AFileThatCannotBeOpenedIsSetAsideNotOverwritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the child as another user";
    const QStringList asOtherUser{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")};
    // A trial run: the other user must be able to start setpriv's target and to reach this
    // program. If not, the child could not start, and that would say nothing about the settings.
    if (QProcess::execute(QStringLiteral("/usr/bin/setpriv"),
                          asOtherUser + QStringList{QStringLiteral("/usr/bin/test"), QStringLiteral("-x"),
                                                    QCoreApplication::applicationFilePath()}) != 0)
        GTEST_SKIP() << "the other user cannot run this test program where it lies";
    test::TemporaryHome home;
    // The folder is the other user's; the file in it stays root's and only root may read it.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0711), 0);
    const QString folder = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Renaming needs rights on the folder, not on the file. Owning the folder lets the child move
    // aside a file that it cannot read.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    const QString path = folder + QStringLiteral("/defaults.json");
    // The second round shows that a file set aside earlier is not overwritten. The round's number
    // goes into the contents, so that the two can be told apart.
    for (int round = 1; round <= 2; ++round) {
        // The first round left a file that belongs to the other user. It is removed so that the
        // new one is root's again.
        QFile::remove(path);
        test::writeFile(path, QByteArray("{\"a\": ") + QByteArray::number(round) + '}');
        // Root owns the file and nobody else may read it, so opening it fails in the child.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(unopenablePathVariable), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("/usr/bin/setpriv"),
                    asOtherUser +
                        QStringList{QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--gtest_color=no"),
                                    QStringLiteral("--gtest_filter=UserDefaults.UnopenableFileChild")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        ASSERT_EQ(child.exitCode(), 0) << output.constData();
        // A skipped test also exits with 0, so the exit code alone would not show that the child's
        // checks ran.
        ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    }
    EXPECT_EQ(setAside(path), QList<QByteArray>({"{\"a\": 1}", "{\"a\": 2}"}));
    // The new file holds only the child's value. What could not be read is not mixed into it.
    const UserDefaults written(path);
    EXPECT_EQ(written.integerValue(QStringLiteral("b")), 2);
    EXPECT_FALSE(written.contains(QStringLiteral("a")));
}

TEST(UserDefaults, ChangesMadeDuringAWriteAreFoldedIntoTheNext) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    // Every write ends by putting a new file under the settings file's name (a link or a rename).
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The folder is watched rather than the file, because a write puts a new file under the name.
    // The watch starts before the defaults exist, so that no write is missed.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(home.path()).constData(), IN_CREATE | IN_MOVED_TO),
              0);

    UserDefaults defaults(path);
    constexpr int changes = 1000;
    for (int i = 1; i <= changes; ++i)
        defaults.setValue(QStringLiteral("counter"), i);
    defaults.flush();
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("counter")), changes) << "the last value lands";

    int writes = 0;
    // The events are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    // The descriptor does not block: once the queue is empty, read returns -1 and the loop ends.
    for (ssize_t count; (count = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && QByteArray(event->name) == "defaults.json") ++writes;
            // Events differ in length: a fixed header, then len bytes of name with its padding.
            // Stepping by the header alone would land inside a name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    EXPECT_GE(writes, 1);
    // With 1000 changes this allows fewer than 100 writes, which leaves room for timing but not
    // for a write per change.
    EXPECT_LT(writes, changes / 10) << "each change was written on its own";
}

TEST(UserDefaults, AFailedWriteIsReportedAndTheNextChangeWritesEverything) {
    test::TemporaryHome home;
    // The folder that should hold the file is a plain file, so nothing can be written (even as root).
    const QString blocker = home.filePath(QStringLiteral("blocked"));
    test::writeFile(blocker, "x");
    const QString path = home.filePath(QStringLiteral("blocked/defaults.json"));
    UserDefaults defaults(path);
    QStringList failures;
    QObject::connect(&defaults, &UserDefaults::writeFailed,
                     [&](const QString& message) { failures.append(message); });
    int recoveries = 0;
    QObject::connect(&defaults, &UserDefaults::writeRecovered, [&] { ++recoveries; });
    // In place before the first change, so that the warning of the failed write is caught.
    test::LogCapture log;
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.flush();
    EXPECT_FALSE(defaults.lastError().isEmpty());
    // The signal may arrive after flush has returned, so events are run until it does.
    ASSERT_TRUE(test::runUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures.constFirst(), defaults.lastError());
    // The person is told where; the log names no path of theirs.
    EXPECT_TRUE(failures.constFirst().contains(home.path()));
    const QStringList logged = log.take(QtWarningMsg);
    ASSERT_FALSE(logged.isEmpty());
    for (const QString& line : logged) EXPECT_FALSE(line.contains(home.path())) << line.toStdString();
    // The value holds for this run.
    EXPECT_EQ(defaults.integerValue(QStringLiteral("a")), 1);

    // With the plain file gone, the folder can be made. The change to b then writes a as well,
    // since a write holds all the settings and not just the last change.
    ASSERT_TRUE(QFile::remove(blocker));
    defaults.setValue(QStringLiteral("b"), 2);
    defaults.flush();
    const UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("a")), 1);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("b")), 2);
    EXPECT_EQ(failures.size(), 1);
    ASSERT_TRUE(test::runUntil([&] { return recoveries == 1; }));
    // A write that works after one that worked is nothing new.
    defaults.setValue(QStringLiteral("c"), 3);
    defaults.flush();
    // The condition never holds, so this simply runs events for 50 milliseconds, time enough for a
    // second recovery signal to show up.
    test::runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(recoveries, 1);
}

// The defaults at the first argument's path given a value (the second argument) too large for the file size limit,
// then one more under the limit and one after it: what the file held after the failure, the failures told and the
// recoveries.
const test::ChildBody defaultsCutShort("UserDefaults.cutShort", [](const QStringList& arguments) {
    const QString& path = arguments.at(0);
    const QString& large = arguments.at(1);
    UserDefaults defaults(path);
    QStringList failures;
    QObject::connect(&defaults, &UserDefaults::writeFailed,
                     [&](const QString& message) { failures.append(message); });
    int recoveries = 0;
    QObject::connect(&defaults, &UserDefaults::writeRecovered, [&] { ++recoveries; });
    // Flush waits for the write, and sending the posted calls then delivers the signals queued for
    // the defaults. Without that step the counts would be taken too early.
    const auto settle = [&] {
        defaults.flush();
        QCoreApplication::sendPostedEvents(&defaults, QEvent::MetaCall);
    };
    QJsonObject seen;
    {
        // The limit holds for this block only. The value given by the test is 4096 characters,
        // well past the 1024 bytes allowed.
        const test::FileSizeLimit limit(1024);
        defaults.setValue(QStringLiteral("large"), large);
        settle();
        // Read between the two failures and sent as base64, so that the parent can compare the
        // exact bytes.
        seen.insert("afterFailure", QString::fromLatin1(contentsOf(path).toBase64()));
        seen.insert("lastError", defaults.lastError());
        // Small in itself, but the large value is still pending and every write carries all of the
        // settings, so this one fails as well.
        defaults.setValue(QStringLiteral("meanwhile"), 1);
        settle();
    }
    // The limit is gone, so this write brings large, meanwhile and after to the file together and
    // counts as the one recovery.
    defaults.setValue(QStringLiteral("after"), 2);
    settle();
    seen.insert("failures", QJsonArray::fromStringList(failures));
    seen.insert("recoveries", recoveries);
    return QJsonDocument(seen).toJson(QJsonDocument::Compact);
});

TEST(UserDefaults, AWriteCutShortKeepsTheFileWholeAndTheNextThatFitsWritesEverything) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("config/Corvane/defaults.json"));
    // The temporary is gone at the end of the statement, so the file is complete when its bytes
    // are read next.
    UserDefaults(path).setValue(QStringLiteral("kept"), QStringLiteral("as it was"));
    const QByteArray old = contentsOf(path);
    // Past the limit the child's writes stop at, and within the buffer of a QIODevice: a flush that failed
    // at the end went unseen, and a short file took the old one's place.
    const QString large(4096, u'x');

    // The limited writes happen in a child process, which sends back what it saw as JSON.
    const std::optional<QByteArray> report = test::inChild("UserDefaults.cutShort", {path, large});
    ASSERT_TRUE(report);
    const QJsonObject seen = QJsonDocument::fromJson(*report).object();
    // The file still has its earlier contents, byte for byte, after the write that was cut short.
    EXPECT_EQ(QByteArray::fromBase64(seen.value("afterFailure").toString().toLatin1()), old);
    const QString failure =
        QStringLiteral("could not write ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_EQ(seen.value("lastError").toString(), failure);
    // Each failed write is reported, naming the file and why.
    EXPECT_EQ(seen.value("failures").toArray(), QJsonArray({failure, failure}));
    EXPECT_EQ(seen.value("recoveries").toInt(), 1);

    const UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("kept")), QStringLiteral("as it was"));
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("large")), large);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("meanwhile")), 1);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("after")), 2);
    // Hidden entries are listed too, so a partly written file left under another name would show
    // up here.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("defaults.json")});
}
