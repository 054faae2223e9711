#include "CorvaneUI/AppServices/SettingsSaving.h"

#include "CorvaneCore/Support/UserDefaults.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SettingsSaving, SaysOnceWhatCouldNotBeSavedUntilAWriteWorksAgain) {
    test::TemporaryHome home;
    // A file where the settings' folder should be: nothing can be written there, not even by root.
    const QString blocker = home.filePath(QStringLiteral("settings"));
    test::writeFile(blocker, "x");
    UserDefaults defaults(home.filePath(QStringLiteral("settings/defaults.json")));
    SettingsSaving saving(defaults);
    QSignalSpy changes(&saving, &SettingsSaving::noticeChanged);
    const auto change = [&](int value) {
        defaults.setValue(QStringLiteral("a"), value);
        defaults.flush();
        // The writer's report reaches the main thread queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    EXPECT_EQ(saving.notice(), std::nullopt);

    change(1);
    ASSERT_TRUE(test::runUntil([&] { return saving.notice().has_value(); }));
    EXPECT_EQ(*saving.notice(),
              QStringLiteral("Corvane couldn\u2019t save your settings (%1 is not a folder). Your changes work "
                             "until Corvane quits, then they are lost; each new change tries again.")
                  .arg(blocker));
    // Further failures do not say it again, and a dismissed notice stays away while writes fail.
    change(2);
    change(3);
    EXPECT_EQ(changes.size(), 1);
    saving.dismiss();
    EXPECT_EQ(saving.notice(), std::nullopt);
    change(4);
    EXPECT_EQ(saving.notice(), std::nullopt);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("a")), 4) << "the change holds for this run";

    // The next change after the cause is gone writes, and a later failure is news again.
    ASSERT_TRUE(QFile::remove(blocker));
    change(5);
    ASSERT_TRUE(test::runUntil([&] { return !saving.isFailing(); }));
    EXPECT_EQ(changes.size(), 2) << "a dismissed notice has nothing to take back";
    EXPECT_EQ(UserDefaults(defaults.path()).integerValue(QStringLiteral("a")), 5);
    ASSERT_TRUE(QFile::remove(defaults.path()));
    ASSERT_TRUE(QDir().rmdir(blocker));
    test::writeFile(blocker, "x");
    change(6);
    ASSERT_TRUE(test::runUntil([&] { return saving.notice().has_value(); }));
    EXPECT_EQ(changes.size(), 3);
    // Shown, it goes when a write works.
    ASSERT_TRUE(QFile::remove(blocker));
    change(7);
    ASSERT_TRUE(test::runUntil([&] { return !saving.notice().has_value(); }));
    EXPECT_EQ(changes.size(), 4);
}

} // namespace
} // namespace corvane
