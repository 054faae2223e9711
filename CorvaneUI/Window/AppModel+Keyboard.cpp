// Where the keyboard goes in the window: the front session's terminal, and the close key's owner.

#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"

#include <QApplication>
#include <QWidget>

namespace corvane {

void AppModel::focusTerminal() {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return;
    std::optional<SessionKey> held;
    if (const SessionRunner* runner = m_runner.data()) held = runner->heldKey(*front);
    m_tabs->setTerminalToFocus(held.value_or(front->key()));
}

void AppModel::placeCloseShortcut() {
    // Only the window the person types in moves the key.
    const QWidget* watched = m_windowFiles->keyboardWindow();
    if (!watched || watched->window() != QApplication::activeWindow()) return;
    MenuShortcuts::placeClose(m_windowFiles->closeClosesFile());
}

} // namespace corvane
