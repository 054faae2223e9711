#include "BenchKeys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace corvane::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The pixels of the top left of `window`, or empty when it cannot be read.
std::vector<char> grab(Display* display, Window window, int width, int height) {
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> pixels(image->data, image->data + size_t(image->bytes_per_line) * size_t(height));
    XDestroyImage(image);
    return pixels;
}

} // namespace

KeyCamera::KeyCamera()
    : m_display(XOpenDisplay(nullptr)) {}

KeyCamera::~KeyCamera() {
    if (m_display) XCloseDisplay(m_display);
}

unsigned long KeyCamera::windowTitled(const char* title, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(m_display, children[i], &name) && name) {
                    if (std::strcmp(name, title) == 0 &&
                        XGetWindowAttributes(m_display, children[i], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

void KeyCamera::movePointer(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void KeyCamera::focus(unsigned long window) {
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

std::optional<std::chrono::nanoseconds> KeyCamera::keyToChange(unsigned long window, char letter, int width,
                                                               int height, std::chrono::milliseconds limit,
                                                               Clock::time_point* pressed) {
    const char name[2] = {letter, 0};
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
    if (code == 0) return std::nullopt;
    const std::vector<char> before = grab(m_display, window, width, height);
    if (before.empty()) return std::nullopt;
    // The key is let go once its glyph is seen, as a person's finger comes up tens of milliseconds after
    // the press: a release sent with the press would be handled before it by a client that takes in all
    // the events waiting before it acts on the first.
    const auto start = Clock::now();
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XFlush(m_display);
    if (pressed) *pressed = start;
    std::optional<std::chrono::nanoseconds> taken;
    while (!taken && Clock::now() - start < limit) {
        const std::vector<char> now = grab(m_display, window, width, height);
        if (!now.empty() && now != before) taken = Clock::now() - start;
    }
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
    return taken;
}

} // namespace corvane::bench
