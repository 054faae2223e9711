/*
 * Works out which theme paints a terminal, going from the narrowest choice to the widest, and
 * keeps the answers for sessions. setLibrary replaces the index of themes by id, the cached
 * answers and the observable library together. The library and the dark flag are properties, so
 * bindings that read them while resolving run again when they change, while changed() tells the
 * single m_onChange callback. Cached answers point into the index, so they must be cleared
 * whenever it is replaced.
 */
#include "CorvaneUI/Themes/ThemeModel.h"

#include "CorvaneCore/Store/SessionStore.h"

#include <QSet>

namespace corvane {

ThemeModel::ThemeModel(std::shared_ptr<SessionStore> store, ThemeLibrary library,
                       std::shared_ptr<WallClock> clock, std::shared_ptr<AppearanceSource> appearance,
                       QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_clock(std::move(clock))
    , m_appearance(std::move(appearance)) {
    setLibrary(library);
    // Without a source of appearance the flag is false, so the light side applies.
    m_systemIsDark.setValue(m_appearance && appearanceIsDark(m_appearance->current()));
    observeAppearance();
}

ThemeModel::~ThemeModel() = default;

void ThemeModel::setLibrary(const ThemeLibrary& library) {
    // The index first: observers woken by the assignment resolve against it.
    QHash<ThemeID, TerminalTheme> themes;
    themes.reserve(TerminalTheme::presets().size() + library.custom.size());
    for (const auto& theme : TerminalTheme::presets())
        themes.insert(theme.id(), theme);
    // Presets went in first and are not overwritten: a custom theme with a preset's id is left out
    // of the index, and of two custom themes with one id the first counts.
    for (const auto& theme : library.custom)
        if (!themes.contains(theme.id())) themes.insert(theme.id(), theme);
    m_themes = std::move(themes);
    // The entries point into the index just replaced. They must go before the assignment below,
    // whose observers may resolve at once and would otherwise follow dangling pointers.
    m_resolved.clear();
    m_library.setValue(library);
}

void ThemeModel::changed() {
    if (m_onChange) m_onChange();
}

// The pointer is good only until the next setLibrary, which replaces the index.
const TerminalTheme* ThemeModel::find(const ThemeID& id) const {
    const auto it = m_themes.constFind(id);
    return it == m_themes.cend() ? nullptr : &*it;
}

const TerminalTheme& ThemeModel::theme(const std::optional<SessionKey>& session,
                                       const QList<UserProjectID>& userProjects,
                                       const std::optional<ProjectKey>& project,
                                       const std::optional<ProjectKey>& parentProject) const {
    // Reading registers bindings that call this on the library and the appearance.
    const bool dark = m_systemIsDark.value();
    const ThemeLibrary& library = m_library.value();
    // At each level an id that find() does not know counts as no choice. A session set to a theme
    // that no longer exists takes the theme of its first user project that has a known one, then
    // that of its project, then of the parent project.
    if (session) {
        const auto it = library.sessions.constFind(*session);
        if (it != library.sessions.cend())
            if (const auto* found = find(*it)) return *found;
    }
    for (const auto& userProject : userProjects) {
        const auto it = library.userProjects.constFind(userProject);
        if (it != library.userProjects.cend())
            if (const auto* found = find(*it)) return *found;
    }
    for (const auto* folder : {&project, &parentProject}) {
        if (!*folder) continue;
        const auto it = library.projects.constFind(ThemeLibrary::projectKey(**folder));
        if (it != library.projects.cend())
            if (const auto* found = find(*it)) return *found;
    }
    if (const auto* found = find(library.appChoice.wanted(dark))) return *found;
    return dark ? TerminalTheme::corvaneDark() : TerminalTheme::corvaneLight();
}

const TerminalTheme& ThemeModel::theme(const SessionSummary& summary) const {
    // Read for the bindings that call this, as a resolution would.
    Q_UNUSED(m_systemIsDark.value());
    Q_UNUSED(m_library.value());
    const auto& project = summary.project();
    // The key alone is not enough: a session whose user projects or project changed since the
    // answer was kept is resolved again, and the new answer replaces the old one.
    const auto known = m_resolved.constFind(summary.key());
    if (known != m_resolved.cend() && known->userProjects == summary.userProjects() &&
        known->project == project)
        return *known->theme;
    const TerminalTheme& resolved =
        theme(summary.key(), summary.userProjects(), project ? std::optional(project->key()) : std::nullopt,
              project ? project->worktreeParentKey() : std::nullopt);
    m_resolved.insert(summary.key(), Resolved{summary.userProjects(), project, &resolved});
    return resolved;
}

TerminalTheme ThemeModel::appTheme() const {
    const bool dark = m_systemIsDark.value();
    if (const auto* found = find(m_library.value().appChoice.wanted(dark))) return *found;
    return dark ? TerminalTheme::corvaneDark() : TerminalTheme::corvaneLight();
}

// A free name is returned unchanged. With "Night" and "Night Copy" taken, the loop starts at 2 and
// gives "Night Copy 2"; it ends because the taken names are finite.
QString ThemeModel::copyName(const QString& name, const QStringList& avoiding) {
    const QSet<QString> taken(avoiding.cbegin(), avoiding.cend());
    if (!taken.contains(name)) return name;
    const QString base = name + QStringLiteral(" Copy");
    if (!taken.contains(base)) return base;
    for (qsizetype n = 2;; ++n) {
        QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

TerminalTheme ThemeModel::duplicate(const TerminalTheme& theme) {
    QStringList names;
    for (const auto& existing : allThemes())
        names.append(existing.name());
    // Copied before save(), which replaces the index: `theme` may be a reference into it and is
    // not to be read afterwards.
    TerminalTheme copy = theme;
    copy.setId(ThemeID::custom());
    copy.setName(copyName(theme.name(), names));
    save(copy);
    return copy;
}

TerminalTheme ThemeModel::newTheme() {
    QStringList names;
    for (const auto& existing : allThemes())
        names.append(existing.name());
    // Starts from the colours the application shows now; appTheme() returns a value, so the
    // changes below touch no stored theme.
    TerminalTheme made = appTheme();
    made.setId(ThemeID::custom());
    made.setName(copyName(QString(newThemeName), names));
    save(made);
    return made;
}

// Only portal value 1 is dark; 0 and 2 both give light, and so does no reading at all. Without a
// portal value the window colour decides: a grey of 32 out of 255 has lightness 0.125 and is dark,
// while exactly 0.5 is light.
bool ThemeModel::appearanceIsDark(const std::optional<AppearanceReading>& appearance) {
    if (!appearance) return false;
    if (appearance->colorScheme) return *appearance->colorScheme == 1;
    return appearance->window && appearance->window->lightnessF() < 0.5;
}

void ThemeModel::observeAppearance() {
    if (!m_appearance) return;
    // The connection ends with this model; the notified value is not trusted, the source is read again.
    connect(m_appearance.get(), &AppearanceSource::changed, this, [this] {
        const bool dark = appearanceIsDark(m_appearance->current());
        // A change that leaves the side the same, such as the portal going from 0 to 2, wakes
        // nobody. Otherwise the cache is cleared before the flag is set, because bindings woken by
        // the flag would still find answers chosen for the other side.
        if (dark == m_systemIsDark.value()) return;
        m_resolved.clear();
        m_systemIsDark.setValue(dark);
        changed();
    });
}

} // namespace corvane
