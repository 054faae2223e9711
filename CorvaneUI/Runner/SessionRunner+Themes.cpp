// Which theme each session's terminal shows, painting it, and the colours and font of a session's
// terminal for the rows, previews and overlays that match it.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

namespace corvane {

const TerminalTheme& SessionRunner::theme(const SessionKey& key) const {
    const ThemeModel* themes = m_themes.value();
    if (!themes) return m_terminals->defaultTheme();
    // A key the runner does not hold has no projects: only its own theme or the application's can apply.
    const auto& entries = m_running.value();
    const auto entry = entries.constFind(key);
    if (entry == entries.cend()) return themes->theme(key, {}, std::nullopt, std::nullopt);
    return themes->theme(key, entry->userProjects, entry->project, entry->parentProject);
}

TerminalAppearance SessionRunner::terminalAppearance(const SessionKey& key) const {
    const auto entry = running(key);
    return m_terminals->terminalAppearance(entry ? std::optional(entry->id()) : std::nullopt, theme(key));
}

TerminalAppearance SessionRunner::terminalAppearance(const SessionSummary& summary) const {
    const auto entry = running(summary.key());
    const ThemeModel* themes = m_themes.value();
    return m_terminals->terminalAppearance(entry ? std::optional(entry->id()) : std::nullopt,
                                           themes ? themes->theme(summary) : m_terminals->defaultTheme());
}

void SessionRunner::applyTheme(const SessionKey& key) {
    const auto entry = running(key);
    if (!entry) return;
    m_terminals->apply(theme(key), entry->id());
}

void SessionRunner::applyThemes() {
    if (const ThemeModel* themes = m_themes.value()) m_terminals->setDefaultTheme(themes->appTheme());
    const auto& entries = m_running.value();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_terminals->apply(theme(it.key()), it->id());
    m_shells->applyThemes();
}

CorvaneTerminalView* SessionRunner::terminalView(const SessionKey& key) {
    const auto entry = running(key);
    if (!entry) return nullptr;
    const auto io = m_io.value(entry->id());
    if (!io) return nullptr;
    return m_terminals->view(entry->id(), io, std::nullopt, false);
}

void SessionRunner::clearScrollback(const SessionKey& key) {
    if (const auto entry = running(key)) m_terminals->clearScrollback(entry->id());
}

} // namespace corvane
