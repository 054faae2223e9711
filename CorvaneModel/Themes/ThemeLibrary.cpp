/*
 * Stores theme assignments and finds the theme to show. The stored ids may name themes that no
 * longer exist, so each level of the resolution turns its id into a theme through theme() and
 * gives way to the next level when that fails. The app-wide choice comes last and has a built-in
 * theme behind it, so a theme always results. Hashing follows equality: the order of the custom
 * themes counts, the order of map entries does not.
 */
#include "CorvaneModel/Themes/ThemeLibrary.h"

namespace corvane {

namespace {

template <class Key>
void removeValue(QHash<Key, ThemeID>& map, const ThemeID& id) {
    // The maps are indexed by key, so finding an id among the values means going through the
    // entries.
    map.removeIf([&](const auto& entry) { return entry.value() == id; });
}

template <class Key>
size_t hashMap(const QHash<Key, ThemeID>& map, size_t seed) {
    // Unordered: the same entries give the same hash whatever the iteration order.
    size_t combined = 0;
    // Each entry starts from seed 0. Passing the running total on as the seed would bring the
    // iteration order back into the result.
    for (auto it = map.begin(); it != map.end(); ++it)
        combined += qHashMulti(0, it.key(), it.value());
    return qHashMulti(seed, map.size(), combined);
}

} // namespace

QString ThemeLibrary::projectKey(const ProjectKey& key) {
    return key.rawValue();
}

void ThemeLibrary::setTheme(const std::optional<ThemeID>& id, const ProjectKey& project) {
    if (id)
        projects.insert(projectKey(project), *id);
    else
        projects.remove(projectKey(project));
}

void ThemeLibrary::forget(const ThemeID& id) {
    // The app-wide choice is not touched. If it names this id and no built-in theme has it,
    // resolve() falls back to the Corvane theme for the appearance.
    custom.removeIf([&](const TerminalTheme& theme) { return theme.id() == id; });
    removeValue(sessions, id);
    removeValue(projects, id);
    removeValue(userProjects, id);
}

QList<TerminalTheme> ThemeLibrary::all() const {
    return TerminalTheme::presets() + custom;
}

std::optional<TerminalTheme> ThemeLibrary::theme(const ThemeID& id) const {
    if (auto preset = TerminalTheme::preset(id)) return preset;
    for (const TerminalTheme& theme : custom)
        if (theme.id() == id) return theme;
    return std::nullopt;
}

std::optional<ThemeID> ThemeLibrary::explicitThemeForSession(const SessionKey& session) const {
    const auto it = sessions.constFind(session);
    if (it == sessions.constEnd()) return std::nullopt;
    return *it;
}

std::optional<ThemeID> ThemeLibrary::explicitThemeForProject(const ProjectKey& project) const {
    const auto it = projects.constFind(projectKey(project));
    if (it == projects.constEnd()) return std::nullopt;
    return *it;
}

std::optional<std::pair<UserProjectID, TerminalTheme>>
ThemeLibrary::userProjectTheme(const QList<UserProjectID>& ids) const {
    for (const UserProjectID& id : ids) {
        const auto it = userProjects.constFind(id);
        if (it == userProjects.constEnd()) continue;
        // An id without a theme lets the search go on: for projects A and B, where A's theme is
        // gone, B's theme is returned.
        if (auto found = theme(*it)) return std::pair{id, std::move(*found)};
    }
    return std::nullopt;
}

TerminalTheme ThemeLibrary::resolve(const ThemeChoice& choice, bool systemIsDark) const {
    if (auto found = theme(choice.wanted(systemIsDark))) return *found;
    // Needs no lookup, so this overload has an answer for any choice.
    return systemIsDark ? TerminalTheme::corvaneDark() : TerminalTheme::corvaneLight();
}

TerminalTheme ThemeLibrary::resolve(const std::optional<SessionKey>& session, const QList<UserProjectID>& ids,
                                    const std::optional<ProjectKey>& project,
                                    const std::optional<ProjectKey>& parentProject, bool systemIsDark) const {
    // These conditions have no else on purpose of the order: a missing session, assignment or
    // theme falls through to the user projects.
    if (session)
        if (auto id = explicitThemeForSession(*session))
            if (auto found = theme(*id)) return *found;
    if (auto found = userProjectTheme(ids)) return found->second;
    // The folder is tried before its parent, so a parent's theme applies where the folder has no
    // usable one of its own.
    for (const auto& folder : {project, parentProject})
        if (folder)
            if (auto id = explicitThemeForProject(*folder))
                if (auto found = theme(*id)) return *found;
    return resolve(appChoice, systemIsDark);
}

size_t qHash(const ThemeLibrary& library, size_t seed) noexcept {
    seed = qHashRange(library.custom.begin(), library.custom.end(), seed);
    seed = qHash(library.appChoice, seed);
    seed = hashMap(library.sessions, seed);
    seed = hashMap(library.projects, seed);
    return hashMap(library.userProjects, seed);
}

} // namespace corvane
