#pragma once

#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Themes/ThemeChoice.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// The person's own themes and every theme assignment, and the resolution of the theme a terminal
// shows: session, then user project, then folder, then parent folder, then the app-wide choice. An
// assigned id that names no theme is passed over as if nothing were assigned.
struct ThemeLibrary {
    QList<TerminalTheme> custom;
    ThemeChoice appChoice = ThemeChoice::systemDefault();
    QHash<SessionKey, ThemeID> sessions;
    // Keyed by `projectKey(_)`.
    QHash<QString, ThemeID> projects;
    QHash<UserProjectID, ThemeID> userProjects;

    // The key's own text form: "<machine>:<path>", or the path alone on this computer.
    static QString projectKey(const ProjectKey& key);

    // Assigns the theme to the folder, or removes the folder's assignment when there is no id.
    void setTheme(const std::optional<ThemeID>& id, const ProjectKey& project);
    // Removes the custom themes with this id and every assignment of it.
    void forget(const ThemeID& id);

    // The built-in themes in their order, then the custom ones.
    QList<TerminalTheme> all() const;
    // The first theme of `all` with the id: a custom theme carrying a built-in id is never found.
    std::optional<TerminalTheme> theme(const ThemeID& id) const;

    // The ids as stored, whether or not they name a theme.
    std::optional<ThemeID> explicitThemeForSession(const SessionKey& session) const;
    std::optional<ThemeID> explicitThemeForProject(const ProjectKey& project) const;
    // The first of the user projects whose stored id names a theme, with that theme.
    std::optional<std::pair<UserProjectID, TerminalTheme>>
    userProjectTheme(const QList<UserProjectID>& ids) const;

    TerminalTheme resolve(const ThemeChoice& choice, bool systemIsDark) const;
    TerminalTheme resolve(const std::optional<SessionKey>& session, const QList<UserProjectID>& userProjects,
                          const std::optional<ProjectKey>& project,
                          const std::optional<ProjectKey>& parentProject, bool systemIsDark) const;

    bool operator==(const ThemeLibrary&) const = default;
};

size_t qHash(const ThemeLibrary& library, size_t seed = 0) noexcept;

} // namespace corvane
