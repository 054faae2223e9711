#pragma once

// A person at the X server: keys and clicks made through XTest, so that they reach the program as a keyboard
// and a mouse would, through its own X connection, at screen positions. Each action turns the event loop a
// little afterwards so that the program sees it.

#include <QPoint>
#include <QString>

struct _XDisplay;
class QWidget;

namespace corvane::test {

class Person {
public:
    Person();
    ~Person();
    Person(const Person&) = delete;
    Person& operator=(const Person&) = delete;

    bool isReady() const { return m_display != nullptr; }

    // A chord such as "ctrl+shift+n", "Return", "Escape", "ctrl+f", "Down" (X key names joined by "+").
    void press(const QString& chord);
    // Types the text as key strokes (ASCII; a line feed is Return).
    void type(const QString& text);
    void moveTo(QPoint global);
    void click(QPoint global, int button = 1);
    void doubleClick(QPoint global);
    // Presses the left button at `from`, moves to `to` in steps and lets go there, as a person drags. The
    // drag's own event loop runs inside the program once the drag starts, so every step after the first
    // is sent before the event loop turns again.
    void drag(QPoint from, QPoint to);
    // Clicks the middle of the widget, as a person would aim at it.
    void click(const QWidget* widget, int button = 1);
    // The click's events alone, without turning the event loop: for a click made while a menu's own event loop
    // runs (a context menu opened with exec), which a turn of the loop here would wait under.
    void sendClick(QPoint global, int button = 1);
    // Hands the keyboard to the window, as a window manager does when a window is shown or clicked.
    void focus(const QWidget* window);
    void focusWindow(unsigned long windowId);

private:
    void key(unsigned long keysym, bool down);
    void settle(int milliseconds = 60);

    _XDisplay* m_display = nullptr;
};

} // namespace corvane::test
