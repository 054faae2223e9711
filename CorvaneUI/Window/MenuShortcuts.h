#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenuBar;

namespace corvane {

// Which of the two close items holds Ctrl+Shift+W in a window's menu bar: "Close File" while the editor
// holds the keyboard, "Close Session View" otherwise. The window's own Close keeps Ctrl+Shift+Alt+W, and no
// action that closes the window keeps Ctrl+Shift+W (Qt fires neither of two enabled actions that share a
// shortcut). Main thread.
namespace MenuShortcuts {

inline const QString closeSessionViewTitle = QStringLiteral("Close Session View");
inline const QString closeFileTitle = QStringLiteral("Close File");
// The dynamic property, true, that marks an action closing the window.
inline constexpr const char* closesWindowProperty = "corvaneClosesWindow";

QKeySequence closeKey();
QKeySequence closeWindowKey();

// Which item holds the key, for the whole application; false at start.
bool closesFile();
// A different owner is stored and claimed, quietly, in the active window's menu bar; the same does nothing.
void placeClose(bool closesFile);
// Gives the key to the wanted item and takes it from the other close items. A bar without the item is left
// alone, with one error line unless `quietly`.
void claim(QMenuBar* menuBar, bool closesFile, bool quietly);
// The claim at a window's start: with the current owner, not quietly.
void claimCloseShortcut(QMenuBar* menuBar);

// Merges deferred claims: while one is queued, further requests are dropped.
class ClaimLater {
public:
    void schedule(std::function<void()> work);
    bool isPending() const { return *m_pending; }

private:
    std::shared_ptr<bool> m_pending = std::make_shared<bool>(false);
};

// Follows actions added to or changed in the bar's menus and claims again: at once for an action that can
// concern the key, else once per burst. Lives as long as the returned object.
std::unique_ptr<QObject> keepCloseShortcut(QMenuBar* menuBar, std::function<bool()> closesFile = &MenuShortcuts::closesFile);

} // namespace MenuShortcuts

} // namespace corvane
