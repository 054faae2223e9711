#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class CorvaneTerminalView;
class TerminalPaddingBox;

// How a window shows one terminal: which terminal, whether it takes the keyboard now, and the window's
// settings for it. `update` applies them to a box each time the window's layout is refreshed; the
// settings are taken back when the box lets the terminal go, so that the terminal starts clean in its
// next place.
struct TerminalContainerView {
    CorvaneTerminalView* terminal = nullptr;
    bool focuses = false;
    // Called after the focus request was handled, whether or not the focus could move.
    std::function<void()> onFocused;
    std::function<bool(const QString&)> onOpenLink;
    bool refusesInput = false;
    bool refusesKeys = false;
    std::function<void()> onRefusedDrop;
    std::optional<MachineID> machine;

    // A new, empty box.
    static TerminalPaddingBox* makeBox(QWidget* parent = nullptr);
    void update(TerminalPaddingBox& box) const;
    // The box is going away: its terminal gets its settings back.
    static void dismantle(TerminalPaddingBox& box);

private:
    static void release(CorvaneTerminalView& terminal);
};

} // namespace corvane
