/*
 * Marks widgets with a keyboard role and reports where one window's focus lies in terms of those
 * roles. The role is stored as a name in a widget property and read back by comparing names.
 * KeyboardWatch listens to the application's focus changes, keeps those that touch its window and
 * reports them through one callback.
 */
#include "CorvaneUI/Editors/KeyboardWatch.h"

#include <QApplication>
#include <QTimer>

namespace corvane {

namespace {

QLatin1StringView roleName(KeyboardRole role) {
    switch (role) {
    case KeyboardRole::editor:
        return QLatin1StringView("editor");
    case KeyboardRole::preview:
        return QLatin1StringView("preview");
    case KeyboardRole::diffPage:
        return QLatin1StringView("diffPage");
    case KeyboardRole::fileTree:
        break;
    }
    return QLatin1StringView("fileTree");
}

} // namespace

void markKeyboardRole(QWidget* widget, KeyboardRole role) {
    widget->setProperty(keyboardRoleProperty, QString(roleName(role)));
}

// An unset property or an unknown name gives none.
std::optional<KeyboardRole> keyboardRole(const QWidget* widget) {
    if (!widget) return std::nullopt;
    const QString name = widget->property(keyboardRoleProperty).toString();
    for (KeyboardRole role :
         {KeyboardRole::editor, KeyboardRole::preview, KeyboardRole::diffPage, KeyboardRole::fileTree})
        if (name == roleName(role)) return role;
    return std::nullopt;
}

bool isEditors(const QWidget* widget) {
    // A text view is its own scroll area, so its viewport and whatever sits in its margins lie inside it.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        const auto role = keyboardRole(at);
        // A file tree's role does not end the walk, so a tree inside a diff page would still count
        // as the page's.
        if (role && *role != KeyboardRole::fileTree) return true;
    }
    return false;
}

KeyboardWatch::KeyboardWatch(Changed changed, QObject* parent)
    : QObject(parent)
    , m_changed(std::move(changed)) {}

KeyboardWatch::~KeyboardWatch() = default;

void KeyboardWatch::watch(QWidget* window) {
    if (window == m_window) return;
    m_window = window;
    // Cut before connecting again, so only one window is followed; passing null just stops.
    // Nothing is reported until the next focus change.
    disconnect(m_focus);
    if (!window) return;
    m_focus = connect(qApp, &QApplication::focusChanged, this, &KeyboardWatch::focusChanged);
}

std::optional<bool> KeyboardWatch::panelHasKeyboard() const {
    if (!m_window) return std::nullopt;
    // A focus widget without a role, or no focus widget, gives false rather than none.
    return keyboardRole(m_window->focusWidget()) == KeyboardRole::fileTree;
}

void KeyboardWatch::focusChanged(QWidget* old, QWidget* now) {
    if (!m_window) return;
    // The signal covers the whole application, so changes between other windows are dropped.
    const bool ours = (old && old->window() == m_window) || (now && now->window() == m_window);
    if (!ours) return;
    report();
    // Reports again once focus changes made in the same turn are over. The timer is tied to this
    // object and dies with it, but the window may go first, hence the test.
    QTimer::singleShot(0, this, [this] {
        if (m_window) report();
    });
}

// Needs a live m_window; both callers test it. The window's own focus widget is kept while another
// window is active, so switching windows does not read as losing the keyboard.
void KeyboardWatch::report() {
    QWidget* focus = m_window->focusWidget();
    if (m_changed) m_changed(isEditors(focus), keyboardRole(focus) == KeyboardRole::fileTree);
}

} // namespace corvane
