#include "CorvaneCore/Support/UserDefaults.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

using namespace corvane;

TEST(UserDefaults, StandardPathIsInTheConfigurationFolder) {
    test::TemporaryHome home;
    home.environment().set("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    EXPECT_EQ(UserDefaults::standardPath(), home.filePath(QStringLiteral("config/Corvane/defaults.json")));
}

TEST(UserDefaults, ValuesSurviveAReloadWithTheirTypes) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("config/Corvane/defaults.json"));
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.setValue(QStringLiteral("showsHiddenFiles"), true));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("fontSize"), 13));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("lineSpacing"), 1.25));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("agentArguments"), QJsonArray{"--a", "b"}));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("theme"), QStringLiteral("dark")));
    }
    UserDefaults reloaded(path);
    EXPECT_TRUE(reloaded.boolValue(QStringLiteral("showsHiddenFiles")));
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("fontSize")), 13);
    EXPECT_DOUBLE_EQ(reloaded.doubleValue(QStringLiteral("lineSpacing")), 1.25);
    EXPECT_EQ(reloaded.stringListValue(QStringLiteral("agentArguments")), QStringList({"--a", "b"}));
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("theme")), QStringLiteral("dark"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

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
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.lastError().isEmpty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("a"), true));

    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
    EXPECT_TRUE(UserDefaults(path).boolValue(QStringLiteral("a")));
}

TEST(UserDefaults, AFailedWriteKeepsTheOldValue) {
    test::TemporaryHome home;
    // The folder that should hold the file is a plain file, so nothing can be written (even as root).
    test::writeFile(home.filePath(QStringLiteral("blocked")), "x");
    UserDefaults defaults(home.filePath(QStringLiteral("blocked/defaults.json")));
    int changes = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&] { ++changes; });
    EXPECT_FALSE(defaults.setValue(QStringLiteral("a"), 1));
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(defaults.lastError().isEmpty());
}
