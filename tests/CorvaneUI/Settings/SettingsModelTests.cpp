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

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace corvane::test::settings {
namespace {

TEST(GeneralSettingsModel, TheFoldHelpCarriesTheListsOwnNumbers) {
    const QString help = GeneralSettingsModel::foldHelp();
    const QString first = "your last " + QString::number(ListTierRule::recentWorkingDays) + " working days";
    const QString second = "in the last " + QString::number(ListTierRule::returnedWorkingDays) + ", and";
    // The literal 7 pins the number a person reads, while the two texts built from the constants
    // tie the help to the rule itself. Changing recentWorkingDays fails this line alone and leaves
    // the next one passing.
    EXPECT_TRUE(help.contains("your last 7 working days")) << help.toStdString();
    EXPECT_TRUE(help.contains(first));
    EXPECT_TRUE(help.contains(second));
    EXPECT_LT(help.indexOf(first), help.indexOf(second));
}

// Changes are made through the model first and then straight on the watch, and each side has to
// see the other's. The watch keeps the providers that are hidden, so an empty set means that both
// show. The arguments are swapped between the two: the model takes the provider first, the watch
// the switch.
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
    // A slash at the end is dropped, except where the path is nothing but "/". "/home/annex/work"
    // begins with the same letters as the home but lies outside it, so the comparison has to end
    // at a folder boundary; a plain prefix test would give "~ex/work".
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
    // The search climbs until a folder exists: "deleted/deeper" is two levels short and ends at
    // "kept". A path with no existing part ends at the root, and so does an empty one.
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
    // Looking up where the chooser opens must not store the folder it fell back to, or a folder
    // that is only missing for now would be forgotten.
    settings.setNewFoldersParent(kept + "/deleted");
    EXPECT_EQ(runTask(model.chooserFolder()), kept);
    EXPECT_EQ(settings.newFoldersParent(), kept + "/deleted") << "the setting waits for a choice";
}

// Every page opens with the defaults over bad stored values, writes nothing until a control changes, and
// then only that control's key.
TEST(SettingsPages, BadStoredValuesShowTheDefaultsAndLoseNothing) {
    SettingsWorld world;
    const QString longPath = "/opt/" + QString(5000, u'x');
    // Each value is bad in its own way: an unknown choice, a text for a switch, a number for a
    // text, a path with nothing behind it, a path with a line break and an empty folder. The two
    // paths are still valid strings, so they reach the page as overrides and fail there.
    const QJsonObject stored{{"OptionAsMeta", "sideways"},
                             {"FoldsEarlierSessions", "yes"},
                             {"ExtraArguments.codex", 42},
                             {"Executable.claude", longPath},
                             {"Executable.codex", "/opt/codex\n--version"},
                             {"PhoneConsole.NewFoldersParent", ""}};
    world.writeDefaults(stored);
    // The raw bytes are kept and not the parsed keys, so even a rewrite with the same content in
    // another layout would count as a change.
    const QByteArray before = [&] {
        QFile file(world.defaultsPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    SettingsView view(
        {.settings = &world.makeSettings(), .planUsage = &world.makePlanUsage(), .home = world.home.path()});
    // Each tab is shown before its page is used below, and showing them is itself part of the
    // check that merely looking writes nothing.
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
    // Whether an override works is found out in the background, so both failures are waited for.
    EXPECT_TRUE(runUntil([&] {
        return agents.model().overrideFails(ProviderID::claudeCode) &&
               agents.model().overrideFails(ProviderID::codex);
    }));
    EXPECT_EQ(view.claudeApp()->folder()->text(), "~/Corvane/Projects");

    QFile file(world.defaultsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "nothing rewritten while only looked at";
    file.close();

    // One click adds one key. The bad values must stay in the file as they were, since saving one
    // control must not replace the others with the defaults shown for them.
    general.fadeSwitch()->click();
    QJsonObject expected = stored;
    expected.insert("FadesIdleOpenSessions", true);
    EXPECT_EQ(world.storedDefaults(), expected);
}

} // namespace
} // namespace corvane::test::settings

namespace corvane::test::settings {
namespace {

// Each General control flipped writes its key once and tells its service once; the same value again does
// neither.
TEST(SettingsPages, EachGeneralControlWritesItsKeyOnce) {
    SettingsWorld world;
    AppSettings& settings = world.makeSettings();
    QHash<QString, int> callbacks;
    settings.onOptionAsMetaChange = [&](OptionAsMeta) { ++callbacks["OptionAsMeta"]; };
    settings.onProgramsMayCopyChange = [&](bool) { ++callbacks["ProgramsMayCopy"]; };
    settings.onOrdersOpenSessionsByActivityChange = [&](bool) {
        ++callbacks["OrdersOpenSessionsByActivity"];
    };
    GeneralSettingsView view(settings, world.makePlanUsage(), nullptr);
    QHash<QString, int> writes;
    // Connected after the view is built, so the counts hold only what the clicks and setters below
    // write.
    QObject::connect(world.defaults.get(), &UserDefaults::changed,
                     [&](const QString& key) { ++writes[key]; });
    struct Case {
        QString key;
        QAbstractButton* control;
        QJsonValue stored;
        bool hasCallback;
    };
    // Each stored value is the opposite of what the control starts with, as one click flips it:
    // copying and folding start on, ordering and fading start off. The plan switch is stored the
    // other way round, as hidden, so turning it off writes true.
    const QList<Case> cases{
        {"OptionAsMeta", view.metaChoice(OptionAsMeta::both), "both", true},
        {"ProgramsMayCopy", view.copySwitch(), false, true},
        {"FoldsEarlierSessions", view.foldSwitch(), false, false},
        {"OrdersOpenSessionsByActivity", view.orderSwitch(), true, true},
        {"FadesIdleOpenSessions", view.fadeSwitch(), true, false},
        {"planUsageHidden.codex", view.planSwitch(ProviderID::codex), true, false},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.key.toStdString());
        given.control->click();
        EXPECT_EQ(writes.value(given.key), 1);
        EXPECT_EQ(world.defaults->value(given.key), given.stored);
        EXPECT_EQ(callbacks.value(given.key), given.hasCallback ? 1 : 0);
    }
    // The same values once more, from elsewhere: nothing is written, and the controls still show them.
    settings.setOptionAsMeta(OptionAsMeta::both);
    settings.setProgramsMayCopy(false);
    settings.setFadesIdleOpenSessions(true);
    world.planUsage->setShows(false, ProviderID::codex);
    // The counts are still those of the clicks: a setter given the value already in effect neither
    // writes nor calls back.
    for (const Case& given : cases) {
        EXPECT_EQ(writes.value(given.key), 1) << given.key.toStdString();
        EXPECT_EQ(callbacks.value(given.key), given.hasCallback ? 1 : 0) << given.key.toStdString();
    }
    EXPECT_TRUE(view.metaChoice(OptionAsMeta::both)->isChecked());
    // And back from elsewhere: the controls follow.
    world.planUsage->setShows(true, ProviderID::codex);
    settings.setFadesIdleOpenSessions(false);
    // These changes did not come from the controls, so the page has to listen to the watch and the
    // settings to show them.
    EXPECT_TRUE(view.planSwitch(ProviderID::codex)->isChecked());
    EXPECT_FALSE(view.fadeSwitch()->isChecked());
}

TEST(SettingsPages, TheFolderChooserOpensAtWhatIsLeftAndACancelKeepsTheSetting) {
    SettingsWorld world;
    const QString kept = world.home.filePath("kept");
    QDir().mkpath(kept + "/chosen");
    AppSettings& settings = world.makeSettings();
    // Two levels are missing below "kept". The label still shows the stored path, while the
    // chooser has to open at the part that exists.
    settings.setNewFoldersParent(kept + "/deleted/deeper");
    QWidget window;
    auto* view = new PhoneSettingsView(settings, world.home.path(), &window);
    window.show();
    EXPECT_EQ(view->folder()->text(), "~/kept/deleted/deeper");
    EXPECT_EQ(view->folder()->toolTip().contains(kept + "/deleted/deeper"), true) << "the whole path as help";

    view->chooseButton()->click();
    // The starting folder is looked up by a task, so the dialog is not there yet when click()
    // returns.
    ASSERT_TRUE(runUntil([&] { return view->chooser() && view->chooser()->isVisible(); }));
    QFileDialog* chooser = view->chooser();
    EXPECT_EQ(chooser->directory().absolutePath(), kept);
    EXPECT_EQ(chooser->windowTitle(), "New folders made from the Claude app go here.");
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    chooser->reject();
    // The condition never holds, so this only runs the event loop for 20 ms, giving a late write
    // after the cancel the time to show.
    runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(settings.newFoldersParent(), kept + "/deleted/deeper") << "a cancel keeps it";

    // The setting still names the missing folder, so the second round starts from the same state
    // as the first. The dialog is fetched from the view again and the earlier pointer is left
    // alone.
    view->chooseButton()->click();
    ASSERT_TRUE(runUntil([&] { return view->chooser() && view->chooser()->isVisible(); }));
    view->chooser()->setDirectory(kept + "/chosen");
    // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
    // possible, and as the function is virtual the file dialog's own version still runs.
    static_cast<QDialog*>(view->chooser())->accept();
    ASSERT_TRUE(runUntil([&] { return settings.newFoldersParent() == kept + "/chosen"; }));
    EXPECT_EQ(view->folder()->text(), "~/kept/chosen");
}

} // namespace
} // namespace corvane::test::settings
