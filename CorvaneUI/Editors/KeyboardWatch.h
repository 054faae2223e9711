#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// What a view is to the keyboard watch, set by the view itself on its widget (`markKeyboardRole`), so that
// the watch knows the editor's, the preview's and the diff page's views and the file tree's without
// including them.
enum class KeyboardRole {
    // The editor's text view.
    editor,
    // The Markdown preview's text view.
    preview,
    // A diff tab's keyboard host.
    diffPage,
    // The file tree of the files panel.
    fileTree,
};

// The widget property that holds a view's role, as the role's name.
inline constexpr char keyboardRoleProperty[] = "corvaneKeyboardRole";
void markKeyboardRole(QWidget* widget, KeyboardRole role);
std::optional<KeyboardRole> keyboardRole(const QWidget* widget);

// Whether the keyboard is with an editor page: the widget is an editor's, a preview's or a diff page's
// view, or lies inside one (a viewport, a ruler, a widget of a diff page).
bool isEditors(const QWidget* widget);

// Follows one window's focus widget and reports, at each change and once more at the next turn of the
// event loop, whether an editor page has the keyboard and whether the file tree has it. Main thread.
class KeyboardWatch : public QObject {
    Q_OBJECT

public:
    using Changed = std::function<void(bool editorHasKeyboard, bool panelHasKeyboard)>;

    explicit KeyboardWatch(Changed changed, QObject* parent = nullptr);
    ~KeyboardWatch() override;

    // Starts following the window; the same window again changes nothing.
    void watch(QWidget* window);
    // Whether the file tree has the keyboard; none when no window is watched or it has gone.
    std::optional<bool> panelHasKeyboard() const;

private:
    void focusChanged(QWidget* old, QWidget* now);
    void report();

    Changed m_changed;
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_focus;
};

} // namespace corvane
