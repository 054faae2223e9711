/*
 * Checks how a ThemeLibrary picks the theme for a session. resolve goes from the most specific
 * choice to the least: the session, its user projects in the order given, the folder, the parent
 * folder, then the app's choice and at last a built-in light or dark theme. An ID that names no
 * theme is passed over on the way. The other tests cover what this walk depends on: the text keys
 * for folders, the removal of deleted themes and the lookup of a theme by ID.
 */
#include "CorvaneModel/Themes/ThemeLibrary.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {

const MachineID themeMachine = *MachineID::fromRaw(QStringLiteral("00000000beef"));

// A fresh ID comes with each call, so two themes made here stay distinct; the test that deletes
// one and keeps the other relies on it.
TerminalTheme customTheme(const QString& name) {
    return TerminalTheme(ThemeID::custom(), name, ThemeColor(1, 2, 3), ThemeColor(250, 250, 250),
                         std::nullopt, std::nullopt, {});
}

SessionKey key(const char* text) {
    return *SessionKey::fromRaw(QString::fromLatin1(text));
}

} // namespace

TEST(ThemeLibrary, EmptyLibraryFollowsTheSystem) {
    const ThemeLibrary library;
    EXPECT_EQ(
        library.resolve(key("claude:a"), {}, ProjectKey::local(QStringLiteral("/p")), std::nullopt, true),
        TerminalTheme::corvaneDark());
    EXPECT_EQ(library.resolve(std::nullopt, {}, std::nullopt, std::nullopt, false),
              TerminalTheme::corvaneLight());
    EXPECT_EQ(library.all(), TerminalTheme::presets());
}

TEST(ThemeLibrary, ResolvesSessionThenUserProjectThenFolderThenParent) {
    const TerminalTheme mine = customTheme(QStringLiteral("Mine"));
    ThemeLibrary library;
    library.custom = {mine};
    const ProjectKey folder = ProjectKey::local(QStringLiteral("/w/feature"));
    const ProjectKey parent = ProjectKey::local(QStringLiteral("/r/app"));
    const UserProjectID first{QStringLiteral("u1")}, second{QStringLiteral("u2")};
    // The library is captured by reference, so each call sees the entries added since the last one
    // while the arguments stay the same.
    const auto resolve = [&] {
        return library.resolve(key("codex:s"), {first, second}, folder, parent, true);
    };

    // Themes are set from the weakest level to the strongest, so each one has to override those
    // already there.
    library.setTheme(TerminalTheme::gruvboxDark().id(), parent);
    EXPECT_EQ(resolve(), TerminalTheme::gruvboxDark());
    library.setTheme(TerminalTheme::nord().id(), folder);
    EXPECT_EQ(resolve(), TerminalTheme::nord());
    // The second project gets a theme first and applies while the first has none. Once both have
    // one, the order of the list decides, and reversing it makes second win.
    library.userProjects.insert(second, TerminalTheme::dracula().id());
    EXPECT_EQ(resolve(), TerminalTheme::dracula());
    library.userProjects.insert(first, mine.id());
    EXPECT_EQ(resolve(), mine);
    EXPECT_EQ(library.userProjectTheme({second, first})->first, second);
    library.sessions.insert(key("codex:s"), TerminalTheme::solarizedLight().id());
    EXPECT_EQ(resolve(), TerminalTheme::solarizedLight());

    // Removing the folder's entry lets the parent's theme apply again.
    ThemeLibrary folderOnly;
    folderOnly.setTheme(TerminalTheme::nord().id(), folder);
    folderOnly.setTheme(TerminalTheme::gruvboxDark().id(), parent);
    folderOnly.setTheme(std::nullopt, folder);
    // Clearing an entry that is already gone must change nothing.
    folderOnly.setTheme(std::nullopt, folder);
    EXPECT_EQ(folderOnly.resolve(std::nullopt, {}, folder, parent, false), TerminalTheme::gruvboxDark());
}

TEST(ThemeLibrary, PassesOverIdsThatNameNoTheme) {
    ThemeLibrary library;
    // This ID is never added to custom, so the library can't find a theme for it.
    const ThemeID gone = ThemeID::custom();
    library.sessions.insert(key("claude:a"), gone);
    library.userProjects.insert(UserProjectID{QStringLiteral("u")}, gone);
    library.setTheme(gone, ProjectKey::local(QStringLiteral("/p")));
    library.appChoice = ThemeChoice::fixed(TerminalTheme::nord().id());
    // Session, user project and folder all name the ID without a theme, so resolve falls through
    // to the app's choice.
    EXPECT_EQ(library.resolve(key("claude:a"), {UserProjectID{QStringLiteral("u")}},
                              ProjectKey::local(QStringLiteral("/p")), std::nullopt, true),
              TerminalTheme::nord());
    // Explicit lookups still report what is stored.
    EXPECT_EQ(library.explicitThemeForSession(key("claude:a")), gone);
    // Unlike the session lookup above, this one skips IDs without a theme; a stale entry would
    // otherwise hide the theme of the next project in the list.
    EXPECT_FALSE(library.userProjectTheme({UserProjectID{QStringLiteral("u")}}));

    library.appChoice = ThemeChoice::fixed(gone);
    EXPECT_EQ(library.resolve(library.appChoice, true), TerminalTheme::corvaneDark());
    EXPECT_EQ(library.resolve(library.appChoice, false), TerminalTheme::corvaneLight());
    // The first argument serves the dark appearance and the second the light one. Only the half
    // without a theme falls back to a built-in.
    library.appChoice = ThemeChoice::matchSystem(TerminalTheme::dracula().id(), gone);
    EXPECT_EQ(library.resolve(library.appChoice, true), TerminalTheme::dracula());
    EXPECT_EQ(library.resolve(library.appChoice, false), TerminalTheme::corvaneLight());
}

TEST(ThemeLibrary, KeysFoldersByTheirTextForm) {
    ThemeLibrary library;
    const ProjectKey local = ProjectKey::local(QStringLiteral("/srv/app"));
    const ProjectKey onRemote(themeMachine, QStringLiteral("/srv/app"));
    EXPECT_EQ(ThemeLibrary::projectKey(local), QStringLiteral("/srv/app"));
    // A remote folder carries its machine ID as a prefix, so the same path on two machines keeps
    // separate themes.
    EXPECT_EQ(ThemeLibrary::projectKey(onRemote), QStringLiteral("00000000beef:/srv/app"));
    library.setTheme(TerminalTheme::nord().id(), onRemote);
    EXPECT_EQ(library.projects.keys(), QStringList{QStringLiteral("00000000beef:/srv/app")});
    EXPECT_EQ(library.explicitThemeForProject(onRemote), TerminalTheme::nord().id());
    EXPECT_FALSE(library.explicitThemeForProject(local));
}

TEST(ThemeLibrary, ForgetsADeletedThemeEverywhere) {
    const TerminalTheme a = customTheme(QStringLiteral("A")), b = customTheme(QStringLiteral("B"));
    ThemeLibrary library;
    library.custom = {a, b};
    library.sessions.insert(key("claude:1"), a.id());
    library.sessions.insert(key("claude:2"), b.id());
    library.setTheme(a.id(), ProjectKey::local(QStringLiteral("/p")));
    library.userProjects.insert(UserProjectID{QStringLiteral("u")}, a.id());
    library.forget(a.id());
    EXPECT_EQ(library.custom, QList<TerminalTheme>{b});
    EXPECT_EQ(library.sessions.size(), 1);
    EXPECT_EQ(library.sessions.value(key("claude:2")), b.id());
    EXPECT_TRUE(library.projects.isEmpty());
    EXPECT_TRUE(library.userProjects.isEmpty());
    // Eight presets plus B make 9, so adding or removing a preset changes this number.
    EXPECT_EQ(library.all().size(), 9);
    EXPECT_EQ(library.all().last(), b);
}

TEST(ThemeLibrary, BuiltInsWinOverACustomThemeWithTheSameId) {
    ThemeLibrary library;
    TerminalTheme impostor = customTheme(QStringLiteral("Impostor"));
    impostor.setId(TerminalTheme::nord().id());
    library.custom = {impostor};
    EXPECT_EQ(library.theme(TerminalTheme::nord().id()), TerminalTheme::nord());

    ThemeLibrary same = library;
    EXPECT_EQ(same, library);
    // Equal libraries must hash alike, or hashed containers would fail to find them.
    EXPECT_EQ(qHash(same), qHash(library));
    same.sessions.insert(key("claude:x"), impostor.id());
    EXPECT_NE(same, library);
}
