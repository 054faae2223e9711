#pragma once

#include <chrono>
#include <optional>

// Xlib's macros (None, Bool, KeyPress…) would clash with Qt's names: the X side lives in BenchKeys.cpp.
struct _XDisplay;

namespace corvane::bench {

// A connection of its own to the X server, to type with XTest and to read the screen back, as a person
// and a camera would. Used from one thread only (not the application's).
class KeyCamera {
public:
    KeyCamera();
    ~KeyCamera();
    KeyCamera(const KeyCamera&) = delete;
    KeyCamera& operator=(const KeyCamera&) = delete;

    explicit operator bool() const { return m_display != nullptr; }

    // A top-level window whose title is `title`, once one is mapped; 0 when none came within `limit`.
    unsigned long windowTitled(const char* title, std::chrono::milliseconds limit);
    // Moves the pointer to `x`, `y` of the screen (out of the way of the windows typed into).
    void movePointer(int x, int y);
    // Gives `window` the keyboard focus.
    void focus(unsigned long window);
    // Presses `letter` (a to z) in the focused window and polls the top left `width` × `height` pixels
    // of `window` until they change, then lets the key go: the time from the press to the change, or
    // nothing within `limit`; `pressed`, when given, is set to when the press was sent.
    std::optional<std::chrono::nanoseconds>
    keyToChange(unsigned long window, char letter, int width, int height, std::chrono::milliseconds limit,
                std::chrono::steady_clock::time_point* pressed = nullptr);

private:
    _XDisplay* m_display = nullptr;
};

} // namespace corvane::bench
