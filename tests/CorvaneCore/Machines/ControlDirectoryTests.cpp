#include "CorvaneCore/Machines/ControlDirectory.h"

#include "CorvaneCore/Machines/SSHTransport.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {
namespace {

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// A socket bound at `path`; listening or not as asked. Closed when it goes.
class BoundSocket {
public:
    BoundSocket(const QString& path, bool listening) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
        if (listening) { EXPECT_EQ(::listen(m_fd, 4), 0); }
    }
    ~BoundSocket() { ::close(m_fd); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int m_fd = -1;
};

std::optional<ControlDirectory::Refusal> refusalOf(const QString& folder) {
    try {
        ControlDirectory::prepare(folder);
        return std::nullopt;
    } catch (const ControlDirectory::Refusal& refusal) {
        return refusal;
    }
}

TEST(ControlDirectoryTests, refusalsDescribeThemselves) {
    EXPECT_EQ(ControlDirectory::Refusal::notCreated(QStringLiteral("No such file or directory")).description(),
              QStringLiteral("could not be made: No such file or directory"));
    EXPECT_EQ(ControlDirectory::Refusal::isALink().description(), QStringLiteral("is a link"));
    EXPECT_EQ(ControlDirectory::Refusal::notAFolder().description(), QStringLiteral("is not a folder"));
    EXPECT_EQ(ControlDirectory::Refusal::notOwned().description(), QStringLiteral("belongs to another account"));
    EXPECT_EQ(QString::fromUtf8(ControlDirectory::Refusal::notPrivate().what()), QStringLiteral("can be read by other accounts"));
}

TEST(ControlDirectoryTests, theStandardFolderIsPrivateAndLeavesRoomForSocketNames) {
    test::TemporaryHome home;
    QTemporaryDir runtime(QStringLiteral("/tmp/crt-XXXXXX"));
    QTemporaryDir shared(QStringLiteral("/tmp/cts-XXXXXX"));
    home.environment().set("TMPDIR", shared.path());
    home.environment().set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(ControlDirectory::standard(), runtime.path() + QStringLiteral("/Corvane/ssh"));

    // A runtime folder too deep for ssh's socket names falls back to the temporary folder.
    const QString deep = runtime.path() + QLatin1Char('/') + QString(60, QLatin1Char('d'));
    QDir().mkpath(deep);
    home.environment().set("XDG_RUNTIME_DIR", deep);
    const QString folder = ControlDirectory::standard();
    EXPECT_TRUE(folder.startsWith(shared.path() + QStringLiteral("/corvane-"))) << folder.toStdString();
    EXPECT_LE(QFile::encodeName(folder).size() + 1 + SSHTransport::socketNameLength, ControlDirectory::socketPathLimit);
}

// A test's home whose runtime folder is too deep for ssh's sockets leads the program to a control folder in
// the shared temporary folder; the home's end takes it away when nothing is in it, as a quit does.
TEST(ControlDirectoryTests, aTemporaryHomeLeavesNoControlFolderBehind) {
    // A runtime folder deep enough on any machine.
    const auto deepRuntime = [](test::TemporaryHome& home) {
        const QString deep = home.filePath(QStringLiteral("runtime/") + QString(60, QLatin1Char('d')));
        QDir().mkpath(deep);
        home.environment().set("XDG_RUNTIME_DIR", deep);
    };
    QString empty;
    {
        test::TemporaryHome home;
        deepRuntime(home);
        empty = ControlDirectory::standard();
        ASSERT_FALSE(empty.startsWith(home.path())) << empty.toStdString();
        ControlDirectory::prepare(empty);
        ASSERT_TRUE(QFileInfo(empty).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(empty)) << empty.toStdString();

    // One a master still holds stays.
    QString held;
    {
        test::TemporaryHome home;
        deepRuntime(home);
        held = ControlDirectory::standard();
        ControlDirectory::prepare(held);
        test::writeFile(held + QStringLiteral("/master"), "x");
    }
    EXPECT_TRUE(QFileInfo::exists(held + QStringLiteral("/master")));
    QDir(held).removeRecursively();
}

// Messages of the remote area that begin with `start`.
int linesBeginning(test::LogCapture& log, const QString& start) {
    int found = 0;
    for (const QString& line : log.take())
        if (line.startsWith(start)) ++found;
    return found;
}

TEST(ControlDirectoryTests, theTemporaryFallbackIsAFolderNobodyCouldMakeAheadOfUs) {
    test::TemporaryHome home;
    QTemporaryDir shared(QStringLiteral("/tmp/cts-XXXXXX"));
    home.environment().set("TMPDIR", shared.path());
    // The support folder's runtime folder is too deep for sockets; its record keeps the choice.
    home.environment().unset("XDG_RUNTIME_DIR");
    test::LogCapture log;

    // The fixed name another account could make first: taken here (by another account where the test may
    // give one away, else by a file).
    const QString fixed = shared.path() + QStringLiteral("/corvane-%1").arg(::getuid());
    if (::getuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(fixed).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(fixed).constData(), 65534, 65534), 0);
    } else {
        test::writeFile(fixed, "x");
    }
    const QString folder = ControlDirectory::standard();
    EXPECT_NE(folder, fixed);
    EXPECT_TRUE(folder.startsWith(shared.path() + QStringLiteral("/corvane-"))) << folder.toStdString();
    EXPECT_EQ(linesBeginning(log, QStringLiteral("control folder: a new one in the temporary folder")), 1);
    EXPECT_EQ(refusalOf(folder), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0700u);

    // The next start takes the same folder, so the masters that outlived the last are found.
    EXPECT_EQ(ControlDirectory::standard(), folder);
    EXPECT_EQ(linesBeginning(log, QStringLiteral("control folder: the one kept in the temporary folder")), 1);

    // Once it is no longer a private folder of ours it is never used again.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString next = ControlDirectory::standard();
    EXPECT_NE(next, folder);
    EXPECT_NE(next, fixed);
    EXPECT_EQ(refusalOf(next), std::nullopt);
    EXPECT_EQ(ControlDirectory::standard(), next);

    // Without any runtime folder a random name still, never the fixed one, kept in the cache folder: the
    // next start finds the masters this one leaves.
    home.environment().set("XDG_DATA_HOME", QStringLiteral("/proc/nowhere"));
    const QString cached = ControlDirectory::standard();
    EXPECT_NE(cached, fixed);
    EXPECT_NE(cached, next);
    EXPECT_TRUE(cached.startsWith(shared.path() + QStringLiteral("/corvane-"))) << cached.toStdString();
    EXPECT_EQ(refusalOf(cached), std::nullopt);
    EXPECT_EQ(ControlDirectory::standard(), cached);
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("cache/Corvane"))), 0700u);

    // With nowhere to keep it, a random name each time.
    home.environment().set("XDG_CACHE_HOME", QStringLiteral("/proc/nowhere"));
    const QString unkept = ControlDirectory::standard();
    EXPECT_NE(unkept, fixed);
    EXPECT_NE(unkept, cached);
    EXPECT_TRUE(unkept.startsWith(shared.path() + QStringLiteral("/corvane-"))) << unkept.toStdString();
    EXPECT_EQ(refusalOf(unkept), std::nullopt);
}

TEST(ControlDirectoryTests, prepareMakesOrTightensOurFolderAndRefusesEverythingElse) {
    QTemporaryDir dir;
    const QString root = dir.path();

    const QString missing = root + QStringLiteral("/missing");
    EXPECT_EQ(refusalOf(missing), std::nullopt);
    EXPECT_EQ(modeOf(missing), 0700u);

    const QString open = root + QStringLiteral("/open");
    ::mkdir(QFile::encodeName(open).constData(), 0755);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    test::writeFile(open + QStringLiteral("/kept"), "x");
    EXPECT_EQ(refusalOf(open), std::nullopt);
    EXPECT_EQ(modeOf(open), 0700u);
    EXPECT_TRUE(QFile::exists(open + QStringLiteral("/kept")));

    const QString link = root + QStringLiteral("/link");
    ::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(link).constData());
    EXPECT_EQ(refusalOf(link), ControlDirectory::Refusal::isALink());
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString file = root + QStringLiteral("/file");
    test::writeFile(file, "x");
    EXPECT_EQ(refusalOf(file), ControlDirectory::Refusal::notAFolder());
    EXPECT_EQ(refusalOf(file + QStringLiteral("/under")), ControlDirectory::Refusal::notCreated(QStringLiteral("Not a directory")));

    if (::getuid() == 0) {
        const QString theirs = root + QStringLiteral("/theirs");
        ::mkdir(QFile::encodeName(theirs).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        EXPECT_EQ(refusalOf(theirs), ControlDirectory::Refusal::notOwned());
    } else {
        EXPECT_EQ(refusalOf(QStringLiteral("/usr")), ControlDirectory::Refusal::notOwned());
    }
}

TEST(ControlDirectoryTests, onlyAStaleSocketOfOursInTheFolderIsRemoved) {
    QTemporaryDir dir(QStringLiteral("/tmp/ccd-XXXXXX"));
    const QString folder = dir.path();
    test::LogCapture log;

    const QString live = folder + QStringLiteral("/live");
    BoundSocket listener(live, true);
    EXPECT_FALSE(ControlDirectory::removeStaleSocket(live, folder));
    EXPECT_TRUE(QFileInfo::exists(live));

    const QString stale = folder + QStringLiteral("/stale");
    { BoundSocket gone(stale, false); }
    EXPECT_TRUE(ControlDirectory::removeStaleSocket(stale, folder));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(log.count(QStringLiteral("removed a control socket nobody listened on")), 1);

    const QString regular = folder + QStringLiteral("/regular");
    test::writeFile(regular, "x");
    EXPECT_FALSE(ControlDirectory::removeStaleSocket(regular, folder));
    EXPECT_TRUE(QFileInfo::exists(regular));

    QDir(folder).mkdir(QStringLiteral("other"));
    const QString elsewhere = folder + QStringLiteral("/other/stale");
    { BoundSocket gone(elsewhere, false); }
    EXPECT_FALSE(ControlDirectory::removeStaleSocket(elsewhere, folder));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(ControlDirectory::removeStaleSocket(QStringLiteral("stale"), folder));

    if (::getuid() == 0) {
        const QString theirs = folder + QStringLiteral("/theirs");
        { BoundSocket gone(theirs, false); }
        ASSERT_EQ(::lchown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        EXPECT_FALSE(ControlDirectory::removeStaleSocket(theirs, folder));
        EXPECT_TRUE(QFileInfo::exists(theirs));
    }

    // A socket path of 108 bytes does not fit an address: it is left alone. A hard link carries a stale
    // socket there, since no socket can be bound at that length.
    const QString shortName = folder + QStringLiteral("/short");
    { BoundSocket gone(shortName, false); }
    QString longFolder = folder + QLatin1Char('/');
    longFolder += QString(108 - longFolder.size() - 2, QLatin1Char('l'));
    QDir().mkpath(longFolder);
    const QString longPath = longFolder + QStringLiteral("/s");
    ASSERT_EQ(longPath.toUtf8().size(), 108);
    ASSERT_EQ(::link(QFile::encodeName(shortName).constData(), QFile::encodeName(longPath).constData()), 0);
    EXPECT_FALSE(ControlDirectory::removeStaleSocket(longPath, longFolder));
    EXPECT_TRUE(QFileInfo::exists(longPath));
    EXPECT_EQ(log.count(QStringLiteral("removed a control socket nobody listened on")), 1);
}

} // namespace
} // namespace corvane
