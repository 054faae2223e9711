// The theme submenu: what the inherited item says, which item is ticked, and what picking one sets.
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"

#include "CorvaneModel/Themes/ThemeChoice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

namespace corvane::test {
namespace {

// Copies Nord and replaces only the id and the name. The library maps folders, projects and
// sessions to theme ids, so two themes made here can be told apart only if custom() gives each
// call its own id.
TerminalTheme themeNamed(const QString& name) {
    TerminalTheme theme = TerminalTheme::nord();
    theme.setId(ThemeID::custom());
    theme.setName(name);
    return theme;
}

class ThemeMenuTest : public WindowWithRunnerTest {
protected:
    // The shared pointer has a deleter that does nothing, so the model dropping its last reference
    // does not delete the store that the fixture still owns.
    std::unique_ptr<ThemeModel> themesWith(ThemeLibrary library) {
        // The store outlives the model; it is only borrowed.
        return std::make_unique<ThemeModel>(std::shared_ptr<SessionStore>(store.get(), [](SessionStore*) {}),
                                            std::move(library), clock, nullptr);
    }
    // Every summary has the same key, so two of them differ only in folder and user projects, and
    // a theme chosen for one counts for the other too.
    SessionSummary themedSession(std::optional<ProjectRef> project, QList<UserProjectID> projects = {}) {
        SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:themed"))};
        fields.displayName = QStringLiteral("Themed");
        fields.project = std::move(project);
        fields.userProjects = std::move(projects);
        return SessionSummary(std::move(fields));
    }
};

TEST_F(ThemeMenuTest, TheInheritedTitleNamesWhereTheThemeComesFrom) {
    const TerminalTheme second = themeNamed("Second"), main = themeNamed("Main");
    const UserProjectID plainID{"plain"}, paintedID{"painted"}, goneID{"gone"};
    // Only two of the three ids are saved. "gone" gets a theme in the library below but has no
    // stored project, which is how the window comes not to know it.
    runTask(store->saveUserProject(UserProject{.id = plainID, .name = "Plain"}));
    runTask(store->saveUserProject(UserProject{.id = paintedID, .name = "Painted & Co"}));
    UserProjects projects(*store);
    runTask(projects.load());

    ThemeLibrary library;
    library.custom = {second, main};
    library.userProjects.insert(paintedID, second.id());
    library.userProjects.insert(goneID, second.id());
    library.projects.insert(ThemeLibrary::projectKey(ProjectKey(std::nullopt, "/w/main")), main.id());
    auto themes = themesWith(library);
    // Read from the model instead of written out, so the expected titles hold whatever theme the
    // app uses by default.
    const QString app = themes->appTheme().name();
    // Nothing in the library is keyed by /w/feature. The one link to the themed /w/main is the
    // common git folder /w/main/.git, whose parent is that folder.
    const ProjectRef worktree{.path = "/w/feature",
                              .gitDirectory = "/w/main/.git/worktrees/feature",
                              .commonGitDirectory = "/w/main/.git"};

    // "plain" comes first in its session but has no theme, so it is passed over for "painted". The
    // "&" is expected back as a single character: the title is plain text here, not yet escaped
    // for a menu. "gone" has a theme entry, yet the app's theme is named, because an unknown
    // project can't supply one.
    const struct {
        const char* name;
        SessionSummary session;
        QString title;
    } cases[] = {
        {"the second of two projects has the theme", themedSession(std::nullopt, {plainID, paintedID}),
         "Use Painted & Co's Theme (Second)"},
        {"a project the window no longer knows", themedSession(std::nullopt, {goneID}),
         "Use the Folder's Theme (" + app + ")"},
        {"no project folder", themedSession(std::nullopt), "Use the Folder's Theme (" + app + ")"},
        {"a linked worktree of a themed folder", themedSession(worktree), "Use the Folder's Theme (Main)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeMenu::inheritedTitle(ThemeMenu::SessionScope{c.session}, *themes, &projects), c.title)
            << c.name;
    // /w/main has a theme of its own, Main, but the title names the app's: inherited means what
    // would apply with the scope's own choice cleared.
    EXPECT_EQ(ThemeMenu::inheritedTitle(ThemeMenu::ProjectScope{ProjectKey(std::nullopt, "/w/main"), "main"},
                                        *themes, &projects),
              "Use the Default Theme (" + app + ")");
}

TEST_F(ThemeMenuTest, TheTickFollowsTheChoiceAndTheInheritedItemClearsIt) {
    auto themes = themesWith({});
    const SessionSummary session = themedSession(ProjectRef{.path = "/w/p"});
    const ThemeMenu::Scope scope = ThemeMenu::SessionScope{session};

    auto bare = makeWithRunner();
    EXPECT_FALSE(ThemeMenu::item(scope, &bare->running(), &bare->userProjects(), {}).has_value())
        << "a runner without a theme model";
    EXPECT_FALSE(ThemeMenu::item(scope, nullptr, nullptr, {}).has_value());

    // The runner belongs to the fixture and outlives the local model, so the pointer has to be
    // cleared again before the test returns.
    world.runner->setThemes(themes.get());
    // Builds a new menu on each call, since the ticks are values fixed when the items are made. It
    // collects all ticked titles, so comparing with a list of one also proves that nothing else is
    // ticked.
    const auto ticked = [&] {
        const std::optional<CommandItem> menu =
            ThemeMenu::item(scope, &bare->running(), &bare->userProjects(), {});
        QStringList names;
        for (const CommandItem& item : menu->items)
            if (item.checked.value_or(false)) names.append(item.title);
        return names;
    };
    const std::optional<CommandItem> menu =
        ThemeMenu::item(scope, &bare->running(), &bare->userProjects(), {});
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->title, "Theme");
    // One item more stands before the themes besides the inherited one, and two come after them.
    // The last theme is therefore at size() - 3, which the long-name test uses.
    EXPECT_EQ(menu->items.size(), 1 + 1 + themes->allThemes().size() + 1 + 1);
    EXPECT_FALSE(findItem(menu->items, ThemeMenu::editThemesTitle)->enabled) << "no settings window to open";
    int edits = 0;
    // The last argument decides whether the edit item is enabled: an empty function disables it,
    // and a given one is what its action runs.
    const std::optional<CommandItem> reaching =
        ThemeMenu::item(scope, &bare->running(), &bare->userProjects(), [&] { ++edits; });
    ASSERT_TRUE(reaching.has_value());
    ASSERT_TRUE(findItem(reaching->items, ThemeMenu::editThemesTitle)->enabled);
    findItem(reaching->items, ThemeMenu::editThemesTitle)->action();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(ticked(), QStringList{menu->items.first().title});

    const TerminalTheme nord = TerminalTheme::nord();
    // The action comes from a menu built before the choice and writes to the library at once, so
    // the explicit theme can be read on the next line without running the event loop.
    findItem(menu->items, nord.name())->action();
    EXPECT_EQ(themes->library().explicitThemeForSession(session.key()), nord.id());
    EXPECT_EQ(ticked(), QStringList{nord.name()});

    // The same old menu also serves to clear the choice; the session is then left with no entry,
    // not with a copy of the inherited theme.
    menu->items.first().action();
    EXPECT_FALSE(themes->library().explicitThemeForSession(session.key()).has_value());
    world.runner->setThemes(nullptr);
}

TEST_F(ThemeMenuTest, AVeryLongThemeNameIsCutAsPlainText) {
    // Starts with both HTML and Markdown markup, so a title that interpreted either would no
    // longer begin with these nine characters. The 10000 letters after them force the cut.
    const TerminalTheme long_ = themeNamed(QStringLiteral("<b>[a](b)") + QString(10000, u'w'));
    ThemeLibrary library;
    library.custom = {long_};
    // Makes the long theme the app's, so it appears twice in the menu: inside the inherited title
    // and as its own entry.
    library.appChoice = ThemeChoice::fixed(long_.id());
    auto themes = themesWith(library);
    auto window = makeWithRunner();
    world.runner->setThemes(themes.get());
    const std::optional<CommandItem> menu = ThemeMenu::item(
        ThemeMenu::ProjectScope{ProjectKey(std::nullopt, "/w/p"), "p"}, &window->running(), nullptr, {});
    ASSERT_TRUE(menu.has_value());
    const QFontMetrics metrics(QApplication::font("QMenu"));
    const CommandItem& inherited = menu->items.first();
    const CommandItem& listed = menu->items[menu->items.size() - 3];
    EXPECT_TRUE(inherited.title.startsWith(QStringLiteral("Use the Default Theme (<b>[a](b)w")));
    EXPECT_TRUE(inherited.title.endsWith(QStringLiteral("…)")));
    EXPECT_TRUE(listed.title.startsWith(QStringLiteral("<b>[a](b)w")));
    EXPECT_TRUE(listed.title.endsWith(QStringLiteral("…")));
    // nameWidth limits the name alone. The inherited title adds words around it, hence the looser
    // bound of twice that width, measured in the menu's own font.
    for (const CommandItem* item : {&inherited, &listed})
        EXPECT_LT(metrics.horizontalAdvance(item->title), 2 * ThemeMenu::nameWidth);
    world.runner->setThemes(nullptr);
}

} // namespace
} // namespace corvane::test
