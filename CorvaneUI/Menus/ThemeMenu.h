#pragma once

#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Menus/CommandItem.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace corvane {

class RunningSessions;
class ThemeModel;
class UserProjects;

// The "Theme" submenu: the theme a session, a folder or one of the person's projects would wear without a
// choice of its own, then every theme, ticked on the current choice, then the way to the theme editor.
namespace ThemeMenu {

struct SessionScope {
    SessionSummary session;
};
struct ProjectScope {
    ProjectKey project;
    QString name;
};
struct UserProjectScope {
    UserProjectID project;
    QString name;
};
using Scope = std::variant<SessionScope, ProjectScope, UserProjectScope>;

inline const QString title = QStringLiteral("Theme");
inline const QString editThemesTitle = QStringLiteral("Edit Themes…");
// The widest a theme's or a project's name is shown in the menu, in pixels of the menu's font.
inline constexpr int nameWidth = 360;

// The inherited item's title. `projects` (the window's) names a session's project with a theme.
QString inheritedTitle(const Scope& scope, const ThemeModel& themes, const UserProjects* projects);
// The theme chosen for the scope itself.
std::optional<ThemeID> explicitTheme(const Scope& scope, const ThemeModel& themes);
// Sets or clears the scope's own theme; nothing without the window's running sessions, its runner or its
// theme model.
void set(const Scope& scope, const std::optional<ThemeID>& theme, RunningSessions* running);

// The submenu; none without the window's running sessions, a runner or a theme model. `projects` (the
// window's) names a session's project; `editThemes` opens the settings window.
std::optional<CommandItem> item(const Scope& scope, RunningSessions* running, const UserProjects* projects,
                                std::function<void()> editThemes);

} // namespace ThemeMenu

} // namespace corvane
