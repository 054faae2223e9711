// The General and Claude App pages' derived values, and the pages over a defaults file with bad values.
#include "SettingsTestSupport.h"

#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/GeneralSettingsModel.h"
#include "CorvaneUI/Settings/GeneralSettingsView.h"
#include "CorvaneUI/Settings/PhoneSettingsModel.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

namespace corvane::test::settings {
namespace {

TEST(GeneralSettingsModel, TheFoldHelpCarriesTheListsOwnNumbers) {
    const QString help = GeneralSettingsModel::foldHelp();
    const QString first = "your last " + QString::number(ListTierRule::recentWorkingDays) + " working days";
    const QString second = "in the last " + QString::number(ListTierRule::returnedWorkingDays) + ", and";
    EXPECT_TRUE(help.contains("your last 7 working days")) << help.toStdString();
    EXPECT_TRUE(help.contains(first));
    EXPECT_TRUE(help.contains(second));
    EXPECT_LT(help.indexOf(first), help.indexOf(second));
}

TEST(GeneralSettingsModel, ThePlanSwitchesFollowTheWatchBothWays) {
    SettingsWorld world;
    GeneralSettingsModel model(world.makeSettings(), world.makePlanUsage());
    EXPECT_TRUE(model.showsPlan(ProviderID::claudeCode));
    EXPECT_TRUE(model.showsPlan(ProviderID::codex));
    model.setShowsPlan(ProviderID::codex, false);
    EXPECT_EQ(world.planUsage->hiddenProviders(), QSet<ProviderID>{ProviderID::codex});
    EXPECT_FALSE(model.showsPlan(ProviderID::codex));
    world.planUsage->setShows(true, ProviderID::codex);
    EXPECT_TRUE(model.showsPlan(ProviderID::codex));
    world.planUsage->setShows(false, ProviderID::claudeCode);
    EXPECT_FALSE(model.showsPlan(ProviderID::claudeCode));
}

TEST(PhoneSettingsModel, ShowsTheFolderAgainstTheHome) {
    struct Case {
        QString folder;
        QString shown;
    };
    const QString home = "/home/ann";
    const QList<Case> cases{
        {"/home/ann", "~"},
        {"/home/ann/", "~"},
        {"/home/ann/Corvane/Projects", "~/Corvane/Projects"},
        {"/home/ann/Corvane/Projects/", "~/Corvane/Projects"},
        {"/home/annex/work", "/home/annex/work"},
        {"/srv/work/", "/srv/work"},
        {"/", "/"},
    };
    for (const Case& given : cases)
        EXPECT_EQ(PhoneSettingsModel::shown(given.folder, home), given.shown) << given.folder.toStdString();
}

TEST(PhoneSettingsModel, TheChooserOpensAtTheNearestFolderThatExists) {
    SettingsWorld world;
    const QString kept = world.home.filePath("kept");
    QDir().mkpath(kept);
    struct Case {
        QString folder;
        QString opens;
    };
    const QList<Case> cases{
        {kept, kept},
        {kept + "/deleted/deeper", kept},
        {"/no-such-root-folder/a/b", "/"},
        {"", "/"},
    };
    AppSettings& settings = world.makeSettings();
    PhoneSettingsModel model(settings, world.home.path());
    for (const Case& given : cases) {
        SCOPED_TRACE(given.folder.toStdString());
        EXPECT_EQ(PhoneSettingsModel::nearestExisting(given.folder), given.opens);
    }
    settings.setNewFoldersParent(kept + "/deleted");
    EXPECT_EQ(runTask(model.chooserFolder()), kept);
    EXPECT_EQ(settings.newFoldersParent(), kept + "/deleted") << "the setting waits for a choice";
}

// Every page opens with the defaults over bad stored values, writes nothing until a control changes, and
// then only that control's key.
TEST(SettingsPages, BadStoredValuesShowTheDefaultsAndLoseNothing) {
    SettingsWorld world;
    const QString longPath = "/opt/" + QString(5000, u'x');
    const QJsonObject stored{{"OptionAsMeta", "sideways"},
                             {"FoldsEarlierSessions", "yes"},
                             {"ExtraArguments.codex", 42},
                             {"Executable.claude", longPath},
                             {"Executable.codex", "/opt/codex\n--version"},
                             {"PhoneConsole.NewFoldersParent", ""}};
    world.writeDefaults(stored);
    const QByteArray before = [&] {
        QFile file(world.defaultsPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    SettingsView view({.settings = &world.makeSettings(), .planUsage = &world.makePlanUsage(), .home = world.home.path()});
    view.showTab(SettingsTab::agents);
    view.showTab(SettingsTab::claudeApp);
    view.showTab(SettingsTab::general);

    GeneralSettingsView& general = *view.general();
    EXPECT_TRUE(general.metaChoice(OptionAsMeta::left)->isChecked());
    EXPECT_TRUE(general.foldSwitch()->isChecked());
    AgentSettingsView& agents = *view.agents();
    EXPECT_EQ(agents.section(ProviderID::codex).arguments->text(), "");
    EXPECT_EQ(agents.section(ProviderID::claudeCode).startFrom->text(), longPath);
    EXPECT_FALSE(agents.section(ProviderID::codex).startFrom->text().contains(u'\n')) << "one line";
    EXPECT_TRUE(runUntil([&] {
        return agents.model().overrideFails(ProviderID::claudeCode) && agents.model().overrideFails(ProviderID::codex);
    }));
    EXPECT_EQ(view.claudeApp()->folder()->text(), "~/Corvane/Projects");

    QFile file(world.defaultsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "nothing rewritten while only looked at";
    file.close();

    general.fadeSwitch()->click();
    QJsonObject expected = stored;
    expected.insert("FadesIdleOpenSessions", true);
    EXPECT_EQ(world.storedDefaults(), expected);
}

} // namespace
} // namespace corvane::test::settings
