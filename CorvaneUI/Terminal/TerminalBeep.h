#pragma once

#include <functional>

namespace corvane::beep {

// Plays the system beep for a refused key, paste or drop, a link nobody opens and the terminal bell,
// only while the application runs.
void play();

// Replaces what `play` does (tests count beeps); answers the previous player. An empty player
// restores the system beep.
std::function<void()> setPlayer(std::function<void()> player);

} // namespace corvane::beep
