/*
 * Sends fake key, button and motion events over an X connection of its own and then gives this
 * process time to handle them. Most public actions follow one path: return if there is no display,
 * queue XTest requests, then let settle push them out and turn an event loop. sendClick only
 * syncs, and the steps of a drag are sent from timers while settle's loop runs.
 */
#include "support/screen/Person.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::test {

// A null name makes Xlib read DISPLAY; on failure the pointer stays null and the actions do
// nothing.
Person::Person()
    : m_display(XOpenDisplay(nullptr)) {}

Person::~Person() {
    if (m_display) XCloseDisplay(m_display);
}

// XSync needs an open display, so callers check m_display first. It waits until the server has
// processed the requests, and only then does the loop start counting.
void Person::settle(int milliseconds) {
    XSync(m_display, False);
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Code 0 means the current keymap has no key for the symbol, so nothing is sent.
void Person::key(unsigned long keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0) return;
    XTestFakeKeyEvent(m_display, code, down, CurrentTime);
}

void Person::press(const QString& chord) {
    if (!m_display) return;
    QList<unsigned long> keys;
    // Modifier names match in any case, but other parts keep theirs, because X key names are
    // case-sensitive: "Return" is known, "return" is not.
    for (const QString& part : chord.split(u'+')) {
        const QString name = part.toLower();
        if (name == u"ctrl") keys.append(XK_Control_L);
        else if (name == u"shift") keys.append(XK_Shift_L);
        else if (name == u"alt") keys.append(XK_Alt_L);
        else keys.append(XStringToKeysym(part.toLatin1().constData()));
    }
    for (unsigned long key : keys) this->key(key, true);
    // Released in reverse, so "ctrl+f" goes Control down, f down, f up, Control up.
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) this->key(*key, false);
    settle();
}

void Person::type(const QString& text) {
    if (!m_display) return;
    for (const QChar c : text) {
        if (c == u'\n') {
            key(XK_Return, true);
            key(XK_Return, false);
            continue;
        }
        const unsigned long keysym = c.unicode();
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        if (code == 0) continue;
        // Level 0 is the key's unshifted symbol: for 'A' it is 'a', which differs, so Shift is
        // held around the stroke.
        const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym;
        if (shifted) key(XK_Shift_L, true);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (shifted) key(XK_Shift_L, false);
        XSync(m_display, False);
    }
    settle();
}

void Person::moveTo(QPoint global) {
    if (!m_display) return;
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    settle(30);
}

void Person::click(QPoint global, int button) {
    if (!m_display) return;
    moveTo(global);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    settle();
}

void Person::sendClick(QPoint global, int button) {
    if (!m_display) return;
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XSync(m_display, False);
}

void Person::doubleClick(QPoint global) {
    if (!m_display) return;
    moveTo(global);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    }
    settle();
}

void Person::drag(QPoint from, QPoint to) {
    if (!m_display) return;
    moveTo(from);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    settle(100);
    // Once the drag starts, its own event loop runs inside the program until the button is let go, so
    // the steps come from timers, which that loop runs too.
    constexpr int steps = 12;
    constexpr int interval = 40;
    Display* display = m_display;
    // Moves go out at 40 to 480 ms and the release at 520 ms. The wait below lasts 820 ms, so the
    // timers fire while this call still runs.
    for (int step = 1; step <= steps + 1; ++step) {
        QTimer::singleShot(step * interval, [display, from, to, step] {
            if (step <= steps) {
                const QPoint at = from + (to - from) * step / steps;
                XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
            } else {
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
            }
            XSync(display, False);
        });
    }
    settle((steps + 1) * interval + 300);
}

void Person::click(const QWidget* widget, int button) {
    click(widget->mapToGlobal(widget->rect().center()), button);
}

void Person::focus(const QWidget* window) {
    if (window) focusWindow(window->window()->winId());
}

void Person::focusWindow(unsigned long windowId) {
    if (!m_display) return;
    XSetInputFocus(m_display, windowId, RevertToParent, CurrentTime);
    settle();
}

} // namespace corvane::test
