// The theme model against a real store in a temporary folder, on the virtual clock.

#include "FakePortal.h"
#include "ThemeStoreFixture.h"

#include "support/PrivateBus.h"
#include "CorvaneUI/Themes/SystemAppearance.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "support/LogCapture.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QPropertyNotifier>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Nord fills in the colours a test does not set. The custom id matters: under nord's own id the
// model would take the theme for a built-in one and refuse to save or delete it.
TerminalTheme customTheme(const QString& name, ThemeColor background = {0x10, 0x20, 0x30}) {
    TerminalTheme theme = TerminalTheme::nord();
    theme.setId(ThemeID::custom());
    theme.setName(name);
    theme.setBackground(background);
    return theme;
}

// Joins a model to the fixture's store and clock. The store's failures and delays are steered by
// its fields, and settle is given the running total of finished store operations, so the number
// grows within a test: 5 after five edits, 6 after one more. A failed write counts as two, itself
// and the recovery read that follows.
class ThemeModelTest : public ::testing::Test {
protected:
    // Each call leaves a new FakeAppearance in the member, so appearance->set reaches the model
    // made last. The reading is in place before the model is built, and the callback is set
    // afterwards, so changes counts what happens to the finished model.
    std::unique_ptr<ThemeModel> makeModel(ThemeLibrary library = {}, std::optional<AppearanceReading> appearance = portal(2)) {
        this->appearance = std::make_shared<FakeAppearance>();
        this->appearance->reading = appearance;
        auto model =
            std::make_unique<ThemeModel>(fixture.store, std::move(library), fixture.clock, this->appearance);
        model->setOnChange([this] { ++changes; });
        return model;
    }
    ThemeLibrary stored() {
        // Naming SQLiteSessionStore skips the overrides of the fixture's store, so this read is
        // neither delayed nor failed on purpose, and it does not add to the total settle waits
        // for.
        auto reading = fixture.store->SQLiteSessionStore::themeLibrary();
        return runTask(std::move(reading));
    }

    ThemeStoreFixture fixture;
    std::shared_ptr<FakeAppearance> appearance;
    int changes = 0;
};

// A theme is looked for on the session, then on the user projects in list order, the folder, the
// parent folder and last the app's choice. An entry naming a theme that does not exist is passed
// over. In the second case the session names a missing theme, plain has no entry, broken names a
// missing one, and painted gives B.
TEST_F(ThemeModelTest, ResolvesSessionThenUserProjectThenFolderThenParentThenChoice) {
    const auto a = customTheme(QStringLiteral("A"));
    const auto b = customTheme(QStringLiteral("B"));
    const auto c = customTheme(QStringLiteral("C"));
    const ThemeID missing{QStringLiteral("custom.gone")};
    const auto machine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    const UserProjectID plain{QStringLiteral("plain")}, broken{QStringLiteral("broken")},
        painted{QStringLiteral("painted")};

    ThemeLibrary library;
    library.custom = {a, b, c};
    library.appChoice =
        ThemeChoice::matchSystem(TerminalTheme::dracula().id(), TerminalTheme::solarizedLight().id());
    library.sessions.insert(test::sessionKey(QStringLiteral("claude:own")), a.id());
    library.sessions.insert(test::sessionKey(QStringLiteral("claude:stale")), missing);
    library.userProjects.insert(broken, missing);
    library.userProjects.insert(painted, b.id());
    library.setTheme(c.id(), ProjectKey::local(QStringLiteral("/src/app")));
    // This path has a theme on another machine and none here. The stored key starts with the
    // machine's id, giving 0123456789ab:/home/me/app, which keeps the two folders apart.
    library.setTheme(b.id(), ProjectKey(machine, QStringLiteral("/home/me/app")));
    library.setTheme(missing, ProjectKey::local(QStringLiteral("/src/gone")));
    library.setTheme(a.id(), ProjectKey::local(QStringLiteral("/src/main")));
    ASSERT_TRUE(library.projects.contains(machine.rawValue() + QStringLiteral(":/home/me/app")));

    struct Case {
        const char* name;
        std::optional<SessionKey> session;
        QList<UserProjectID> userProjects;
        std::optional<ProjectKey> project;
        std::optional<ProjectKey> parent;
        bool dark;
        ThemeID expected;
    };
    const Case cases[] = {
        {"own theme first",
         test::sessionKey(QStringLiteral("claude:own")),
         {painted},
         ProjectKey::local(QStringLiteral("/src/app")),
         std::nullopt,
         false,
         a.id()},
        {"stale session id skipped",
         test::sessionKey(QStringLiteral("claude:stale")),
         {plain, broken, painted},
         std::nullopt,
         std::nullopt,
         false,
         b.id()},
        {"first user project with a theme",
         std::nullopt,
         {plain, painted},
         ProjectKey::local(QStringLiteral("/src/app")),
         std::nullopt,
         false,
         b.id()},
        {"folder here",
         test::sessionKey(QStringLiteral("claude:none")),
         {plain},
         ProjectKey::local(QStringLiteral("/src/app")),
         std::nullopt,
         false,
         c.id()},
        {"folder on another computer",
         std::nullopt,
         {},
         ProjectKey(machine, QStringLiteral("/home/me/app")),
         std::nullopt,
         false,
         b.id()},
        {"same path here is another folder",
         std::nullopt,
         {},
         ProjectKey::local(QStringLiteral("/home/me/app")),
         std::nullopt,
         false,
         TerminalTheme::solarizedLight().id()},
        {"parent folder",
         std::nullopt,
         {},
         ProjectKey::local(QStringLiteral("/src/gone")),
         ProjectKey::local(QStringLiteral("/src/main")),
         false,
         a.id()},
        {"choice when light",
         std::nullopt,
         {broken},
         ProjectKey::local(QStringLiteral("/src/gone")),
         std::nullopt,
         false,
         TerminalTheme::solarizedLight().id()},
        {"choice when dark",
         std::nullopt,
         {},
         std::nullopt,
         std::nullopt,
         true,
         TerminalTheme::dracula().id()},
    };
    for (const auto& test : cases) {
        auto model = makeModel(library, portal(test.dark ? 1 : 2));
        EXPECT_EQ(model->systemIsDark(), test.dark) << test.name;
        EXPECT_EQ(model->theme(test.session, test.userProjects, test.project, test.parent).id(),
                  test.expected)
            << test.name;
    }
}

// The folder /src/feature has no theme of its own. Its common git directory is /src/main/.git, so
// the worktree's parent is /src/main, and the theme set there applies.
TEST_F(ThemeModelTest, ListedSessionResolvesThroughItsProjectAndWorktreeParent) {
    const auto worktreeTheme = customTheme(QStringLiteral("Worktree parent"));
    ThemeLibrary library;
    library.custom = {worktreeTheme};
    library.setTheme(worktreeTheme.id(), ProjectKey::local(QStringLiteral("/src/main")));
    const ProjectRef linked{.path = QStringLiteral("/src/feature"),
                            .repositoryRoot = QStringLiteral("/src/feature"),
                            .gitDirectory = QStringLiteral("/src/main/.git/worktrees/feature"),
                            .commonGitDirectory = QStringLiteral("/src/main/.git")};
    ASSERT_EQ(linked.worktreeParentKey(), ProjectKey::local(QStringLiteral("/src/main")));
    auto model = makeModel(library);

    const SessionSummary listed(
        SessionSummary::Fields{.key = test::sessionKey(QStringLiteral("claude:wt")), .project = linked});
    EXPECT_EQ(model->theme(listed).id(), worktreeTheme.id());
    // With neither an own theme nor a project the lookup falls to the default choice, which
    // follows the system: Corvane's light theme here, its dark one after the portal value changes
    // below.
    const SessionSummary homeless(SessionSummary::Fields{.key = test::sessionKey(QStringLiteral("claude:none"))});
    EXPECT_EQ(model->theme(homeless).id(), TerminalTheme::corvaneLight().id());

    // Asked again after what it rests on changed: the listed session, the library, the appearance.
    const SessionSummary moved(SessionSummary::Fields{.key = test::sessionKey(QStringLiteral("claude:wt"))});
    // moved has the same key as listed but no project, and the two are asked in turn. An answer
    // remembered under the session key alone would hand one of them the other's theme.
    EXPECT_EQ(model->theme(moved).id(), TerminalTheme::corvaneLight().id());
    EXPECT_EQ(model->theme(listed).id(), worktreeTheme.id());
    model->setTheme(TerminalTheme::nord().id(), listed.key());
    EXPECT_EQ(model->theme(listed).id(), TerminalTheme::nord().id());
    appearance->set(portal(1));
    EXPECT_EQ(model->theme(homeless).id(), TerminalTheme::corvaneDark().id());
    ASSERT_TRUE(fixture.settle(1));
}

// Deleting a theme leaves the app's choice pointing at it; what changes is how the choice
// resolves, now to the light or dark Corvane theme by the system's appearance. Both rounds use one
// store, so settle waits for 1 and then for 2.
TEST_F(ThemeModelTest, FixedChoiceOfADeletedThemeFallsBackByAppearance) {
    const auto mine = customTheme(QStringLiteral("Mine"));
    for (const bool dark : {false, true}) {
        ThemeLibrary library;
        library.custom = {mine};
        library.appChoice = ThemeChoice::fixed(mine.id());
        auto model = makeModel(library, portal(dark ? 1 : 2));
        EXPECT_EQ(model->appTheme().id(), mine.id());
        model->deleteTheme(mine.id());
        EXPECT_EQ(model->library().appChoice, ThemeChoice::fixed(mine.id()));
        EXPECT_EQ(model->appTheme(), dark ? TerminalTheme::corvaneDark() : TerminalTheme::corvaneLight());
        ASSERT_TRUE(fixture.settle(dark ? 2 : 1));
    }
}

TEST_F(ThemeModelTest, EditsChangeMemoryAtOnceAndReachTheStoreInTheOrderMade) {
    auto model = makeModel();
    const auto session = test::sessionKey(QStringLiteral("claude:ordered"));
    const auto folder = ProjectKey::local(QStringLiteral("/src/app"));
    const UserProjectID userProject{QStringLiteral("p1")};

    model->setTheme(TerminalTheme::dracula().id(), session);
    EXPECT_EQ(model->library().sessions.value(session), TerminalTheme::dracula().id());
    EXPECT_EQ(changes, 1);
    // A second write for the same session: the store must get dracula before nord, or the older
    // choice would be the one it keeps.
    model->setTheme(TerminalTheme::nord().id(), session);
    model->setTheme(TerminalTheme::nord().id(), folder);
    model->setTheme(TerminalTheme::nord().id(), userProject);
    model->setAppChoice(ThemeChoice::fixed(TerminalTheme::gruvboxDark().id()));
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(model->library().userProjects.value(userProject), TerminalTheme::nord().id());
    EXPECT_EQ(model->appTheme().id(), TerminalTheme::gruvboxDark().id());
    ASSERT_TRUE(fixture.settle(5));

    const auto kept = stored();
    EXPECT_EQ(kept.sessions.value(session), TerminalTheme::nord().id());
    EXPECT_EQ(kept.projects.value(ThemeLibrary::projectKey(folder)), TerminalTheme::nord().id());
    EXPECT_EQ(kept.appChoice, ThemeChoice::fixed(TerminalTheme::gruvboxDark().id()));
    // A write that succeeds calls nobody back: memory already held the new value, so the count
    // stays at the five edits.
    EXPECT_EQ(changes, 5);

    // No theme means that the entry is removed, from memory at once and from the store by a sixth
    // write.
    model->setTheme(std::nullopt, session);
    EXPECT_FALSE(model->library().sessions.contains(session));
    ASSERT_TRUE(fixture.settle(6));
    EXPECT_FALSE(stored().sessions.contains(session));
}

// A save restarts the pause of its own theme and leaves the other's running. One theme is saved at
// 0, 100 and 200 ms, the other at 100 ms, so the other's pause ends first and it is written first.
// The names first and second do not reach the store, though memory took each save at once, which
// makes four changes.
TEST_F(ThemeModelTest, SavesOfOneThemeWithinThePauseWriteOnceWithTheLastValue) {
    auto model = makeModel();
    auto theme = customTheme(QStringLiteral("first"));
    const auto other = customTheme(QStringLiteral("other"));
    model->save(theme);
    fixture.clock->advance(100ms);
    theme.setName(QStringLiteral("second"));
    model->save(theme);
    model->save(other);
    fixture.clock->advance(100ms);
    theme.setName(QStringLiteral("third"));
    model->save(theme);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(model->library().custom, (QList<TerminalTheme>{theme, other}));
    EXPECT_TRUE(fixture.store->calls.isEmpty());

    fixture.clock->advance(250ms);
    ASSERT_TRUE(fixture.settle(2));
    EXPECT_EQ(fixture.store->calls, (QStringList{"saveTheme other", "saveTheme third"}));
    EXPECT_EQ(stored().custom.size(), 2);
    EXPECT_TRUE(stored().custom.contains(theme));
}

TEST_F(ThemeModelTest, DeleteSoonAfterASaveDropsTheSave) {
    auto model = makeModel();
    const auto theme = customTheme(QStringLiteral("short-lived"));
    model->save(theme);
    fixture.clock->advance(100ms);
    model->deleteTheme(theme.id());
    EXPECT_TRUE(model->library().custom.isEmpty());
    // Well past the pause: a save still waiting would run now, after the delete, and bring the
    // theme back into the store.
    fixture.clock->advance(1s);
    ASSERT_TRUE(fixture.settle(1));
    EXPECT_EQ(fixture.store->calls, QStringList{"deleteTheme " + theme.id().rawValue});
    EXPECT_EQ(changes, 2);
}

// It is the id that marks a theme as built in. This dracula has a changed background but keeps its
// id, so it is refused, and without leaving a delayed write asleep on the clock.
TEST_F(ThemeModelTest, BuiltInThemesAreNeitherSavedNorDeleted) {
    auto model = makeModel();
    const auto before = model->library();
    auto builtIn = TerminalTheme::dracula();
    builtIn.setBackground({1, 2, 3});
    int notified = 0;
    // The subscription lasts as long as the returned object, so it has to be held in a variable;
    // dropped at once, it would count nothing.
    const auto notifier = model->bindableLibrary().addNotifier([&] { ++notified; });
    model->save(builtIn);
    model->deleteTheme(TerminalTheme::dracula().id());
    EXPECT_EQ(model->library(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(fixture.clock->sleeperCount(), 0);
    fixture.clock->advance(1s);
    EXPECT_TRUE(fixture.store->calls.isEmpty());
}

// The model did not load the theme seeded here, so its arrival shows that recovery takes over the
// store's library and does not merely undo the edit. The edit and the replacement each call back,
// which makes two changes.
TEST_F(ThemeModelTest, FailedWriteTakesTheStoresLibrary) {
    auto seeding = fixture.store->SQLiteSessionStore::saveTheme(customTheme(QStringLiteral("stored")));
    runTask(std::move(seeding));
    auto model = makeModel();
    LogCapture log;
    fixture.store->failingWrites = 1;
    model->setTheme(TerminalTheme::nord().id(), test::sessionKey(QStringLiteral("claude:refused")));
    ASSERT_TRUE(fixture.settle(2));
    EXPECT_EQ(model->library(), stored());
    EXPECT_EQ(model->library().custom.size(), 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"a theme edit failed: the disk is full"});
}

// When the reload fails as well, the library from before the edit is put back. In the second block
// another edit was made meanwhile, and putting back the older library would lose it, so memory is
// kept as it is, the refused edit included.
TEST_F(ThemeModelTest, FailedWriteAndReloadRollBackUnlessAnotherEditCameBetween) {
    LogCapture log;
    {
        auto model = makeModel();
        const auto before = model->library();
        fixture.store->failingWrites = 1;
        fixture.store->failReads = true;
        model->setAppChoice(ThemeChoice::fixed(TerminalTheme::nord().id()));
        ASSERT_TRUE(fixture.settle(2));
        EXPECT_EQ(model->library(), before);
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"a theme edit failed: the disk is full"});
    }
    {
        // Store and counter serve both blocks, so their totals are set back. failReads is still on
        // from the first block, so this reload fails too.
        changes = 0;
        fixture.store->finished = 0;
        auto model = makeModel();
        fixture.store->delay = 1s;
        fixture.store->failingWrites = 1;
        const auto first = test::sessionKey(QStringLiteral("claude:first")), second = test::sessionKey(QStringLiteral("claude:second"));
        model->setTheme(TerminalTheme::nord().id(), first);
        model->setTheme(TerminalTheme::dracula().id(), second);
        fixture.clock->advance(1s);
        ASSERT_TRUE(fixture.settle(2));
        fixture.clock->advance(1s);
        ASSERT_TRUE(fixture.settle(3));
        EXPECT_EQ(model->library().sessions.value(first), TerminalTheme::nord().id());
        EXPECT_EQ(model->library().sessions.value(second), TerminalTheme::dracula().id());
        // The two edits and nothing more: had the library been rolled back or replaced, there
        // would be a third change.
        EXPECT_EQ(changes, 2);
    }
}

// The theme is in memory as soon as save is called, and goes again once its write has failed and
// the store's empty library was read. The log message differs from that of edits written without a
// pause.
TEST_F(ThemeModelTest, FailedDelayedSaveIsLoggedAndRecovered) {
    auto model = makeModel();
    LogCapture log;
    fixture.store->failingWrites = 1;
    model->save(customTheme(QStringLiteral("unsaved")));
    fixture.clock->advance(ThemeModel::saveDelay);
    ASSERT_TRUE(fixture.settle(2));
    EXPECT_TRUE(model->library().custom.isEmpty());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"a theme would not save: the disk is full"});
}

// A load that fails leaves the library alone and calls nobody back. One that succeeds replaces it
// without merging: the starting session entry was not in the store, so it is gone afterwards.
TEST_F(ThemeModelTest, LoadReplacesTheLibraryAndAFailedLoadKeepsTheStartingOne) {
    ThemeLibrary starting;
    starting.sessions.insert(test::sessionKey(QStringLiteral("claude:start")), TerminalTheme::nord().id());
    auto model = makeModel(starting);
    LogCapture log;
    fixture.store->failReads = true;
    runTask(model->load());
    EXPECT_EQ(model->library(), starting);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(log.take(QtCriticalMsg),
              QStringList{"the theme library would not load: the database is locked"});

    fixture.store->failReads = false;
    runTask(model->load());
    EXPECT_EQ(model->library(), stored());
    EXPECT_EQ(changes, 1);
}

// Case counts, so ocean does not take Ocean. The name itself is tried first, then Copy, then Copy
// 2 and up, and a gap is filled: with Copy and Copy 3 taken the answer is Copy 2.
TEST(ThemeCopyNames, TakeTheFirstFreeName) {
    const struct {
        const char* name;
        QStringList taken;
        const char* expected;
    } cases[] = {
        {"Ocean", {}, "Ocean"},
        {"Ocean", {"ocean", "Ocean Copy"}, "Ocean"},
        {"Ocean", {"Ocean"}, "Ocean Copy"},
        {"Ocean", {"Ocean", "Ocean Copy"}, "Ocean Copy 2"},
        {"Ocean", {"Ocean", "Ocean Copy", "Ocean Copy 2"}, "Ocean Copy 3"},
        {"Ocean", {"Ocean", "Ocean Copy", "Ocean Copy 3"}, "Ocean Copy 2"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ThemeModel::copyName(QString::fromUtf8(test.name), test.taken),
                  QString::fromUtf8(test.expected))
            << test.name << " avoiding " << test.taken.join(", ").toStdString();
}

// newTheme copies the colours of the app's current theme, solarized dark here. A new theme is in
// the library as soon as the call returns, which is how the next one finds My Theme taken and
// becomes a copy. The four themes have four ids, so their pauses do not merge and four writes
// follow.
TEST_F(ThemeModelTest, NewThemesAndDuplicatesGetFreeNamesNewIdsAndEveryColour) {
    ThemeLibrary library;
    library.appChoice = ThemeChoice::fixed(TerminalTheme::solarizedDark().id());
    auto model = makeModel(library);
    QStringList names;
    QSet<ThemeID> ids;
    for (int i = 0; i < 3; ++i) {
        const auto made = model->newTheme();
        names.append(made.name());
        ids.insert(made.id());
        EXPECT_TRUE(made.id().rawValue.startsWith(QStringLiteral("custom.")));
        EXPECT_TRUE(made.paintsTheSameAs(TerminalTheme::solarizedDark()));
    }
    EXPECT_EQ(names, (QStringList{"My Theme", "My Theme Copy", "My Theme Copy 2"}));
    EXPECT_EQ(ids.size(), 3);

    const auto copy = model->duplicate(TerminalTheme::dracula());
    EXPECT_EQ(copy.name(), TerminalTheme::dracula().name() + QStringLiteral(" Copy"));
    EXPECT_TRUE(copy.paintsTheSameAs(TerminalTheme::dracula()));
    EXPECT_EQ(copy.ansi(), TerminalTheme::dracula().ansi());
    EXPECT_EQ(model->library().custom.size(), 4);
    fixture.clock->advance(ThemeModel::saveDelay);
    ASSERT_TRUE(fixture.settle(4));
    EXPECT_EQ(stored().custom.size(), 4);
}

// A portal value decides alone, so 2 means light even over a window of 20 grey. The window's
// colour is used when there is no portal value, and with no reading at all the answer is light.
TEST(ThemeAppearance, DarkOnlyWhenThePortalOrTheWindowColourSaysSo) {
    const struct {
        const char* name;
        std::optional<AppearanceReading> appearance;
        bool dark;
    } cases[] = {
        {"nothing read", std::nullopt, false},
        {"portal: no preference", portal(0), false},
        {"portal: dark", portal(1), true},
        {"portal: light", portal(2), false},
        {"portal wins over the palette", AppearanceReading{.colorScheme = 2u, .window = QColor(20, 20, 20)}, false},
        {"dark window", AppearanceReading{.colorScheme = std::nullopt, .window = QColor(30, 30, 30)}, true},
        {"light window", AppearanceReading{.colorScheme = std::nullopt, .window = QColor(239, 239, 239)}, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ThemeModel::appearanceIsDark(test.appearance), test.dark) << test.name;
}

TEST_F(ThemeModelTest, SwitchingToDarkUnderMatchSystemChangesTheAppTheme) {
    ThemeLibrary library;
    library.appChoice =
        ThemeChoice::matchSystem(TerminalTheme::dracula().id(), TerminalTheme::solarizedLight().id());
    auto model = makeModel(library, portal(2));
    int notified = 0;
    const auto notifier = model->bindableSystemIsDark().addNotifier([&] { ++notified; });
    EXPECT_EQ(model->appTheme().id(), TerminalTheme::solarizedLight().id());

    appearance->set(portal(1));
    EXPECT_TRUE(model->systemIsDark());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->appTheme().id(), TerminalTheme::dracula().id());

    // What counts is the outcome, not the reading. A repeated 1 and a dark window without a portal
    // value both still mean dark, so neither the callback nor the property's notifier runs again.
    appearance->set(portal(1));
    appearance->set(AppearanceReading{.colorScheme = std::nullopt, .window = QColor(10, 10, 10)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notified, 1);
}

TEST_F(ThemeModelTest, FollowsThePortalOnAPrivateBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The portal goes on the bus before SystemAppearance is made, so that there is someone to
    // answer its read. Each side has its own connection, so the call and the signal pass between
    // two clients of the bus.
    FakePortal portalService(bus.connect(QStringLiteral("portal")), 2);
    auto source = std::make_shared<SystemAppearance>(bus.connect(QStringLiteral("program")));
    // The answer comes through the event loop, so the test waits for it; getting 2 also shows that
    // both layers of variant were taken off. The model is built after that and starts out light,
    // so the signal accounts for the one change.
    ASSERT_TRUE(runUntil([&] { return source->current() && source->current()->colorScheme == 2u; }));
    EXPECT_EQ(portalService.reads, 1);

    ThemeLibrary library;
    library.appChoice =
        ThemeChoice::matchSystem(TerminalTheme::nord().id(), TerminalTheme::solarizedLight().id());
    ThemeModel model(fixture.store, library, fixture.clock, source);
    model.setOnChange([this] { ++changes; });
    EXPECT_FALSE(model.systemIsDark());

    portalService.setScheme(1);
    ASSERT_TRUE(runUntil([&] { return model.systemIsDark(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.appTheme().id(), TerminalTheme::nord().id());
}

TEST_F(ThemeModelTest, WithoutAPortalFollowsThePalettesWindowColour) {
    const QPalette original = QGuiApplication::palette();
    // No connection was opened under this name, so the object is not connected and no portal can
    // answer; the window colour is all there is.
    auto source = std::make_shared<SystemAppearance>(QDBusConnection(QStringLiteral("no bus")));
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    QGuiApplication::setPalette(light);
    ThemeModel model(fixture.store, {}, fixture.clock, source);
    model.setOnChange([this] { ++changes; });
    EXPECT_FALSE(model.systemIsDark());

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QGuiApplication::setPalette(dark);
    ASSERT_TRUE(runUntil([&] { return model.systemIsDark(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.appTheme(), TerminalTheme::corvaneDark());
    // The palette belongs to the whole process, so later tests would otherwise start with the dark
    // window.
    QGuiApplication::setPalette(original);
}

TEST_F(ThemeModelTest, TasksOutliveTheModelWithoutTouchingIt) {
    auto model = makeModel();
    LogCapture log;
    fixture.store->delay = 1s;
    fixture.store->failingWrites = 1;
    const auto early = customTheme(QStringLiteral("saved while sleeping"));
    const auto late = customTheme(QStringLiteral("saved while writing"));
    model->setTheme(TerminalTheme::nord().id(), test::sessionKey(QStringLiteral("claude:refused")));
    model->save(late);
    fixture.clock->advance(1s); // the write fails and recovery reads; the late save is writing
    model->save(early);         // sleeping
    // A recovery read, a write and a sleeping save are under way here. They must not use the model
    // from now on, yet both saves still have to reach the store, so the tasks need their own hold
    // on it.
    model.reset();

    fixture.clock->advance(3s);
    // Four operations: the refused write, its recovery read and the two saves.
    ASSERT_TRUE(fixture.settle(4));
    const auto kept = stored();
    EXPECT_TRUE(kept.custom.contains(early));
    EXPECT_TRUE(kept.custom.contains(late));
    // One change for each of the three edits; the recovery that ended after the model was gone
    // reported nothing.
    EXPECT_EQ(changes, 3);
}

} // namespace
