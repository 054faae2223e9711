/*
 * Builds the theme submenu for a session, a folder project or a person's project, and applies the
 * choice made in it. A Scope says which of the three is meant; explicitTheme reads its own choice,
 * inheritedTitle names what applies without one, and set writes a new one. Since item stores weak
 * pointers in its actions, a menu that outlives the window's objects does nothing. Opening the
 * submenu again runs item afresh through refresh.
 */
#include "CorvaneUI/Menus/ThemeMenu.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>

namespace corvane::ThemeMenu {

namespace {

// Joins several lambdas into one callable so that std::visit picks the one matching the scope's
// type. A scope type without a matching lambda fails to compile.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// A person's name for a theme or a project as a menu shows it: one line, cut with an ellipsis where it
// would make the menu wider than a screen's share.
QString menuName(const QString& name) {
    // Each control character or separator is replaced by one space, so a name with a line break,
    // such as "a\nb", becomes "a b" before its width is measured.
    QString line = name;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return QFontMetrics(QApplication::font("QMenu")).elidedText(line, Qt::ElideRight, nameWidth);
}

QString sessionInherited(const SessionSummary& session, const ThemeModel& themes,
                         const UserProjects* projects) {
    const ThemeLibrary library = themes.library();
    // A theme that comes through one of the session's projects is named with that project. If the
    // project can't be looked up, the title falls through to the folder's theme.
    if (const auto chosen = library.userProjectTheme(session.userProjects()))
        if (projects)
            if (const std::optional<UserProject> project = projects->project(chosen->first))
                return QStringLiteral("Use %1's Theme (%2)")
                    .arg(menuName(project->name), menuName(chosen->second.name()));
    const std::optional<ProjectRef>& folder = session.project();
    // Resolved from the folder's key, its worktree parent's key and the system's dark setting
    // alone; the session's own choice is left out, as the title names what would apply without it.
    const TerminalTheme folderTheme =
        library.resolve(std::nullopt, {}, folder ? std::optional(folder->key()) : std::nullopt,
                        folder ? folder->worktreeParentKey() : std::nullopt, themes.systemIsDark());
    return QStringLiteral("Use the Folder's Theme (%1)").arg(menuName(folderTheme.name()));
}

} // namespace

QString inheritedTitle(const Scope& scope, const ThemeModel& themes, const UserProjects* projects) {
    if (const auto* session = std::get_if<SessionScope>(&scope))
        return sessionInherited(session->session, themes, projects);
    return QStringLiteral("Use the Default Theme (%1)").arg(menuName(themes.appTheme().name()));
}

std::optional<ThemeID> explicitTheme(const Scope& scope, const ThemeModel& themes) {
    const ThemeLibrary library = themes.library();
    return std::visit(
        Overloaded{
            [&](const SessionScope& s) { return library.explicitThemeForSession(s.session.key()); },
            [&](const ProjectScope& p) { return library.explicitThemeForProject(p.project); },
            [&](const UserProjectScope& u) {
                // Looked up with constFind so that a project without an entry gives an empty
                // optional and isn't confused with one that has a theme.
                const auto found = library.userProjects.constFind(u.project);
                return found == library.userProjects.cend() ? std::optional<ThemeID>()
                                                            : std::optional(*found);
            },
        },
        scope);
}

void set(const Scope& scope, const std::optional<ThemeID>& theme, RunningSessions* running) {
    if (!running) return;
    // A session's theme goes through RunningSessions, while both kinds of project write straight
    // to the theme model and so need one to exist.
    if (const auto* session = std::get_if<SessionScope>(&scope)) {
        running->setTheme(theme, session->session);
        return;
    }
    ThemeModel* themes = running->themes();
    if (!themes) return;
    if (const auto* project = std::get_if<ProjectScope>(&scope))
        themes->setTheme(theme, project->project);
    else if (const auto* userProject = std::get_if<UserProjectScope>(&scope))
        themes->setTheme(theme, userProject->project);
}

std::optional<CommandItem> item(const Scope& scope, RunningSessions* running, const UserProjects* projects,
                                std::function<void()> editThemes) {
    ThemeModel* themes = running ? running->themes() : nullptr;
    // Callers take the empty result as a sign to leave the submenu out.
    if (!themes) return std::nullopt;
    const std::optional<ThemeID> chosen = explicitTheme(scope, *themes);
    const QPointer<RunningSessions> held = running;
    const QPointer<const UserProjects> heldProjects = projects;
    // Makes the action for one line of the menu; the inherited line passes no theme, which stands
    // for dropping the explicit choice.
    const auto choosing = [held, scope](std::optional<ThemeID> theme) {
        return [held, scope, theme] { set(scope, theme, held.data()); };
    };

    QList<CommandItem> items{
        {.title = inheritedTitle(scope, *themes, projects),
         .enabled = true,
         .checked = !chosen.has_value(),
         .action = choosing(std::nullopt)},
    };
    items.append(CommandItem::divider());
    // An empty optional equals no theme id, so without an explicit choice none of these is checked
    // and the first line is.
    for (const TerminalTheme& theme : themes->allThemes())
        items.append({.title = menuName(theme.name()),
                      .enabled = true,
                      .checked = chosen == theme.id(),
                      .action = choosing(theme.id())});
    items.append(CommandItem::divider());
    items.append({.title = editThemesTitle, .enabled = bool(editThemes), .action = editThemes});
    CommandItem menu = CommandItem::submenu(title, true, std::move(items));
    // New and deleted themes and the choice made in another menu show the next time it opens.
    menu.refresh = [held, heldProjects, scope, editThemes] {
        const std::optional<CommandItem> again = item(scope, held.data(), heldProjects.data(), editThemes);
        return again ? again->items : QList<CommandItem>{};
    };
    return menu;
}

} // namespace corvane::ThemeMenu
