#pragma once

#include "CorvaneModel/Identity/SessionKey.h"

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace corvane {

// Up and Down at the edge of a folder group step into the neighbouring folded group; every other key, and
// these keys whenever the list would handle them itself, are left to the list.
class CrossGroupArrows {
public:
    struct Inputs {
        std::function<bool()> isListExpanded;
        std::function<bool()> isSwitcherVisible;
        // Takes 1 for Down and -1 for Up; gives the key it selected, none when it did nothing.
        std::function<std::optional<SessionKey>(int)> step;
    };

    // True when the key was taken. `focus` is the widget that has the keyboard.
    static bool handle(const QKeyEvent& event, const QWidget* focus, const Inputs& inputs);
};

} // namespace corvane
