/*
 * Holds which theme the settings page has selected and turns the page's actions into calls on
 * ThemeModel. The selection is the only state kept here: themes and the app's choice are read from
 * the model's library on each call, so no copy can go stale. Actions that create, delete or choose
 * a theme change the model first and then move the selection, so listeners to selectionChanged
 * find the library already updated.
 */
#include "CorvaneUI/Settings/ThemeSettingsModel.h"

#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneModel/Themes/ThemeLibrary.h"
#include "CorvaneUI/Settings/ContrastReport.h"
#include "CorvaneUI/Themes/ThemeModel.h"

namespace corvane {

ThemeSettingsModel::ThemeSettingsModel(ThemeModel& themes, QObject* parent)
    : QObject(parent)
    , m_themes(&themes) {}

// Setting the same id again emits nothing.
void ThemeSettingsModel::setSelection(const std::optional<ThemeID>& id) {
    if (m_selection == id) return;
    m_selection = id;
    Q_EMIT selectionChanged();
}

// An id the library no longer holds falls back to the first theme, as does no selection;
// m_selection itself stays as it is. None only when the library is empty.
std::optional<TerminalTheme> ThemeSettingsModel::selected() const {
    const ThemeLibrary library = m_themes->library();
    if (m_selection)
        if (auto theme = library.theme(*m_selection)) return theme;
    const QList<TerminalTheme> all = library.all();
    if (all.isEmpty()) return std::nullopt;
    return all.front();
}

// Only an empty selection is filled, so coming back to the page keeps the theme picked earlier.
void ThemeSettingsModel::cameIntoView() {
    if (!m_selection) setSelection(m_themes->appTheme().id());
}

void ThemeSettingsModel::makeNew() {
    const TerminalTheme made = m_themes->newTheme();
    setSelection(made.id());
}

void ThemeSettingsModel::duplicateSelected() {
    const auto theme = selected();
    if (!theme) return;
    const TerminalTheme copy = m_themes->duplicate(*theme);
    setSelection(copy.id());
}

void ThemeSettingsModel::deleteSelected() {
    const auto theme = selected();
    if (!theme || theme->isBuiltIn()) return;
    m_themes->deleteTheme(theme->id());
    // Read again after the deletion, so that the theme just removed cannot be picked.
    const QList<TerminalTheme> all = m_themes->library().all();
    setSelection(all.isEmpty() ? std::nullopt : std::optional<ThemeID>(all.front().id()));
}

bool ThemeSettingsModel::followsSystem() const {
    return m_themes->library().appChoice.kind() != ThemeChoice::Kind::fixed;
}

// Turning it off pins the theme now in use. Turning it on keeps that theme for the half its
// background suits and takes the built-in one for the other: a black background, luminance 0,
// becomes the dark half beside corvaneLight. An earlier pair is not consulted.
void ThemeSettingsModel::setFollowsSystem(bool follows) {
    const TerminalTheme now = m_themes->appTheme();
    if (!follows) {
        m_themes->setAppChoice(ThemeChoice::fixed(now.id()));
        return;
    }
    if (now.background().relativeLuminance() < 0.5)
        m_themes->setAppChoice(ThemeChoice::matchSystem(now.id(), TerminalTheme::corvaneLight().id()));
    else
        m_themes->setAppChoice(ThemeChoice::matchSystem(TerminalTheme::corvaneDark().id(), now.id()));
}

// A fixed choice has no pair, so the built-in dark theme stands in for display.
ThemeID ThemeSettingsModel::systemDark() const {
    const ThemeChoice choice = m_themes->library().appChoice;
    return choice.kind() == ThemeChoice::Kind::fixed ? TerminalTheme::corvaneDark().id() : choice.dark();
}

// Replaces the dark half and keeps the light one. Under a fixed choice nothing happens, not even a
// change of selection, since storing a pair would switch to following the system.
void ThemeSettingsModel::setSystemDark(const ThemeID& id) {
    const ThemeChoice choice = m_themes->library().appChoice;
    if (choice.kind() == ThemeChoice::Kind::fixed) return;
    m_themes->setAppChoice(ThemeChoice::matchSystem(id, choice.light()));
    setSelection(id);
}

ThemeID ThemeSettingsModel::systemLight() const {
    const ThemeChoice choice = m_themes->library().appChoice;
    return choice.kind() == ThemeChoice::Kind::fixed ? TerminalTheme::corvaneLight().id() : choice.light();
}

void ThemeSettingsModel::setSystemLight(const ThemeID& id) {
    const ThemeChoice choice = m_themes->library().appChoice;
    if (choice.kind() == ThemeChoice::Kind::fixed) return;
    m_themes->setAppChoice(ThemeChoice::matchSystem(choice.dark(), id));
    setSelection(id);
}

// A fixed choice gives its one theme through dark(). Otherwise this is the theme in use, the same
// one that setFollowsSystem(false) would pin.
ThemeID ThemeSettingsModel::fixedChoice() const {
    const ThemeChoice choice = m_themes->library().appChoice;
    return choice.kind() == ThemeChoice::Kind::fixed ? choice.dark() : m_themes->appTheme().id();
}

void ThemeSettingsModel::setFixedChoice(const ThemeID& id) {
    m_themes->setAppChoice(ThemeChoice::fixed(id));
    setSelection(id);
}

// The same fallback that ThemePreview uses for its cursor block.
ThemeColor ThemeSettingsModel::cursorShown(const TerminalTheme& theme) {
    return theme.cursor().value_or(theme.foreground());
}

ThemeColor ThemeSettingsModel::selectionShown(const TerminalTheme& theme) {
    return theme.selectionBackground().value_or(theme.selection());
}

// Changes one field of the selected theme and saves the whole theme. Built-in themes are left
// alone, and each rejected value returns before the save.
void ThemeSettingsModel::edit(const ThemeEdit& change) {
    // Looked up afresh: the editor's copy may be older than the library.
    auto theme = selected();
    if (!theme || theme->isBuiltIn()) return;
    if (change.field == ThemeEdit::Field::name) {
        theme->setName(change.name);
    } else {
        const auto color = pickedThemeColor(change.color);
        if (!color) return;
        switch (change.field) {
        case ThemeEdit::Field::background: theme->setBackground(*color); break;
        case ThemeEdit::Field::foreground: theme->setForeground(*color); break;
        case ThemeEdit::Field::cursor: theme->setCursor(*color); break;
        case ThemeEdit::Field::selectionBackground: theme->setSelectionBackground(*color); break;
        case ThemeEdit::Field::palette: {
            // Returns rather than breaks, so an index outside the palette does not save an
            // unchanged theme.
            if (change.index < 0 || change.index >= TerminalTheme::ansiCount) return;
            QList<ThemeColor> ansi = theme->ansi();
            ansi[change.index] = *color;
            theme->setAnsi(std::move(ansi));
            break;
        }
        // Not reached: the name was dealt with before the switch.
        case ThemeEdit::Field::name: break;
        }
    }
    m_themes->save(*theme);
}

ThemeModel& ThemeSettingsModel::themes() const { return *m_themes; }

} // namespace corvane
