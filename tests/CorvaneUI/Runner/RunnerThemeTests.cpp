// Which theme a running session's terminal shows, and the colours handed to what matches it.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

// Three channels without an alpha, which QColor takes as fully opaque, so the result compares
// equal to an opaque background of the same colour.
QColor colorOf(ThemeColor color) {
    return QColor(color.red, color.green, color.blue);
}

// Only the ID and the background differ between themes made here; the name and the foreground are
// fixed.
TerminalTheme custom(const QString& id, ThemeColor background) {
    return TerminalTheme(ThemeID{id}, QStringLiteral("Mine"), background, ThemeColor{0xDD, 0xDD, 0xDD}, std::nullopt,
                         std::nullopt, {});
}

TEST(RunnerThemes, TheSessionThenTheFirstUserProjectThenTheFolderThenTheParentThenTheApplication) {
    // `plain` is never given a theme, so a list that begins with it shows that a project without
    // one is passed over and does not end the search.
    const UserProjectID plain = UserProjectID::make();
    const UserProjectID first = UserProjectID::make();
    const UserProjectID second = UserProjectID::make();
    const TerminalTheme own = TerminalTheme::dracula();
    const TerminalTheme mine = custom("custom.mine", ThemeColor{0x10, 0x20, 0x30});
    ThemeLibrary library;
    library.custom = {mine};
    // A fixed choice, so the expected theme at the application level is the same on every
    // computer.
    library.appChoice = ThemeChoice::fixed(TerminalTheme::solarizedLight().id());
    library.sessions.insert(key("claude:own"), own.id());
    // No theme in `library.custom` has this ID, so the session's choice leads nowhere and the
    // search has to go on to the next level.
    library.sessions.insert(key("claude:deleted"), ThemeID{"custom.gone"});
    library.userProjects.insert(first, mine.id());
    // No case expects this theme. It would appear if the last user project won over the first.
    library.userProjects.insert(second, TerminalTheme::highContrastDark().id());
    library.setTheme(TerminalTheme::solarizedDark().id(), ProjectKey::local("/work/app"));
    library.setTheme(TerminalTheme::corvaneLight().id(), ProjectKey::local("/repo"));

    // Each level holds a different theme, so the ID alone tells which level answered.
    struct Case {
        const char* name;
        QString session;
        QList<UserProjectID> userProjects;
        std::optional<ProjectKey> project;
        std::optional<ProjectKey> parent;
        ThemeID expected;
    };
    // In the second case `plain` has no theme and `first` has `mine`, so neither the theme of
    // `second` nor the folder's solarized dark is reached. In the fourth, `/repo/wt` has no theme
    // of its own, and the parent `/repo` supplies the light one.
    const QList<Case> cases{
        {"its own", "claude:own", {first}, ProjectKey::local("/work/app"), std::nullopt, own.id()},
        {"the first user project that has one", "claude:a", {plain, first, second}, ProjectKey::local("/work/app"),
         std::nullopt, mine.id()},
        {"the folder", "claude:a", {plain}, ProjectKey::local("/work/app"), std::nullopt, TerminalTheme::solarizedDark().id()},
        {"the main worktree's folder", "claude:a", {}, ProjectKey::local("/repo/wt"), ProjectKey::local("/repo"),
         TerminalTheme::corvaneLight().id()},
        {"a deleted custom theme is passed over", "claude:deleted", {}, ProjectKey::local("/work/app"), std::nullopt,
         TerminalTheme::solarizedDark().id()},
        {"the application's", "claude:a", {}, std::nullopt, std::nullopt, TerminalTheme::solarizedLight().id()},
    };
    for (const Case& given : cases) {
        // A new world for each case, so no entry is left over from the case before; four of them
        // use the same key, `claude:a`.
        RunnerWorld world;
        ThemeModel themes(nullptr, library, world.clock, nullptr);
        world.runner->setThemes(&themes);
        RunningSession made = entry(given.session);
        made.userProjects = given.userProjects;
        made.project = given.project;
        made.parentProject = given.parent;
        world.put(made);
        EXPECT_EQ(world.runner->theme(made.session).id(), given.expected) << given.name;
    }

    // Nothing is put into this world, and the library has no choice for the key itself, so only
    // the application's theme is left.
    RunnerWorld world;
    ThemeModel themes(nullptr, library, world.clock, nullptr);
    world.runner->setThemes(&themes);
    EXPECT_EQ(world.runner->theme(key("claude:unheld")).id(), TerminalTheme::solarizedLight().id())
        << "a key the runner does not hold has no project levels";
}

TEST(RunnerThemes, TheRegistrysDefaultUntilTheThemesAreSetAndPainted) {
    RunnerWorld world;
    // Kept as a copy, because applying the themes further down replaces the registry's default.
    const TerminalTheme before = world.terminals->defaultTheme();
    world.put(entry("claude:a"));
    EXPECT_EQ(world.runner->theme(key("claude:a")), before);
    EXPECT_EQ(world.runner->terminalAppearance(key("claude:a")).background, colorOf(before.background()));

    ThemeLibrary library;
    library.appChoice = ThemeChoice::fixed(TerminalTheme::dracula().id());
    ThemeModel themes(nullptr, library, world.clock, nullptr);
    Notifications notes(*world.runner);
    // Counted by hand because Notifications does not listen to this signal.
    int themesChanged = 0;
    QObject::connect(world.runner.get(), &SessionRunner::themesChanged, [&] { ++themesChanged; });
    world.runner->setThemes(&themes);
    // The same model a second time, to show that setting it is not compared with the previous
    // value.
    world.runner->setThemes(&themes);
    EXPECT_EQ(themesChanged, 2) << "the reference notifies on every write";
    // The registry's default is checked only after this call, which carries the model's choice
    // over to the registry.
    world.runner->applyThemes();
    EXPECT_EQ(world.terminals->defaultTheme(), TerminalTheme::dracula());
    EXPECT_EQ(world.runner->terminalAppearance(listed("claude:b")).background, colorOf(TerminalTheme::dracula().background()))
        << "a listed session without a view shows its theme's colours";
    // This world has neither an entry nor a view under the key, so the call has nothing to clear
    // and passes if it simply returns.
    world.runner->clearScrollback(key("claude:none"));
}

} // namespace
} // namespace corvane::test::runner
