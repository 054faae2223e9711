/*
 * Checks the paths a configuration derives from its support folder, how two configurations
 * compare, and how a private folder is made. The configuration tests work on plain values:
 * building one touches no disk, so most of their paths need not exist. The folder test does use
 * the disk and reads the permission bits back through stat.
 */
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneCore/Support/PrivateFolder.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace corvane;

TEST(CoreConfiguration, StandardLayoutNamesEveryPathAndCreatesNothing) {
    test::TemporaryHome home;
    // Neither missing nor share exists yet, which is what lets the test see at its end that asking
    // for the paths made no folder.
    const QString support = home.filePath(QStringLiteral("missing/share"));
    const auto configuration = CoreConfiguration::standard(support);

    EXPECT_EQ(configuration.supportDirectory(), support + "/Corvane");
    EXPECT_EQ(configuration.databaseURL(), support + "/Corvane/corvane.sqlite");
    EXPECT_EQ(configuration.hookSocketURL(), support + "/Corvane/hook.sock");
    EXPECT_EQ(configuration.launchSupportDirectory(), support + "/Corvane/launches");
    EXPECT_EQ(configuration.tmuxSocketURL(), support + "/Corvane/tmux.sock");
    EXPECT_EQ(configuration.tmuxConfigurationURL(), support + "/Corvane/tmux.conf");
    EXPECT_EQ(configuration.consoleSocketURL(), support + "/Corvane/console.sock");
    EXPECT_EQ(configuration.ownFolders(),
              QStringList({support + "/Corvane/console", support + "/Corvane/usage-check"}));
    EXPECT_FALSE(configuration.hookHelperURL());
    EXPECT_FALSE(configuration.shellCommand());
    EXPECT_FALSE(configuration.statusLineHelperURL());
    EXPECT_FALSE(configuration.bundledTmuxURL());
    EXPECT_FALSE(QFileInfo::exists(support));

    // The same paths whether or not the folder exists, and a trailing slash changes nothing.
    QDir().mkpath(support);
    EXPECT_EQ(CoreConfiguration::standard(support + "/"), configuration);
}

// Database, hook socket and launch folder are handed in and lie elsewhere. The other paths are
// computed from the first argument, /s, so moving the database does not move them.
TEST(CoreConfiguration, ComputedPathsFollowTheSupportFolderNotTheDatabase) {
    CoreConfiguration configuration(QStringLiteral("/s"), QStringLiteral("/elsewhere/db.sqlite"),
                                    QStringLiteral("/elsewhere/hook.sock"),
                                    QStringLiteral("/elsewhere/launches"), QStringLiteral("/bin/helper"));
    EXPECT_EQ(configuration.tmuxSocketURL(), "/s/tmux.sock");
    EXPECT_EQ(configuration.tmuxConfigurationURL(), "/s/tmux.conf");
    EXPECT_EQ(configuration.consoleSocketURL(), "/s/console.sock");
    EXPECT_EQ(configuration.consoleDirectory(), "/s/console");
    EXPECT_EQ(configuration.planUsageCheckDirectory(), "/s/usage-check");
    EXPECT_EQ(configuration.hookHelperURL(), QStringLiteral("/bin/helper"));
}

TEST(CoreConfiguration, EqualityAndHashCoverTheOptionalMembers) {
    const auto base = CoreConfiguration::standard(QStringLiteral("/data"));
    auto withTmux = base;
    withTmux.setBundledTmuxURL(QStringLiteral("/opt/corvane/tmux"));
    EXPECT_NE(base, withTmux);

    auto emptyShell = base;
    // A shell command that is set but empty is not the same as one that is not set.
    emptyShell.setShellCommand(QStringList());
    EXPECT_NE(base, emptyShell);

    auto again = CoreConfiguration::standard(QStringLiteral("/data"));
    again.setBundledTmuxURL(QStringLiteral("/opt/corvane/tmux"));
    EXPECT_EQ(again, withTmux);
    // Equal configurations must hash alike, or a lookup in a QHash would miss them.
    EXPECT_EQ(qHash(again), qHash(withTmux));

    // A helper path in one slot is not the same configuration as the same path in another.
    auto helperAsStatus = base;
    helperAsStatus.setStatusLineHelperURL(QStringLiteral("/x"));
    auto helperAsTmux = base;
    helperAsTmux.setBundledTmuxURL(QStringLiteral("/x"));
    EXPECT_NE(helperAsStatus, helperAsTmux);
    // Only the slot differs here. A hash that combined the members without regard to their
    // position would give both the same value.
    EXPECT_NE(qHash(helperAsStatus), qHash(helperAsTmux));
}

TEST(PrivateFolder, CreatesMissingParentsAndTightensAnExistingFolder) {
    test::TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("a/b/Corvane"));
    // An empty result means success, otherwise it holds a message. The parents a and b are missing
    // too and are made on the way.
    ASSERT_EQ(createPrivateFolder(folder), QString());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask takes in the setuid, setgid and sticky bits as well, so the mode has to be exactly
    // 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder exists by now, opened up to 0755 just above. The call has to narrow it again and
    // not stop at finding it there.
    ASSERT_EQ(createPrivateFolder(folder), QString());
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    test::writeFile(home.filePath(QStringLiteral("plain")), "x");
    EXPECT_NE(createPrivateFolder(home.filePath(QStringLiteral("plain"))), QString());
}
