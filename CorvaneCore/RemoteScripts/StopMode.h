#pragma once

namespace corvane {

// How a stop asks a program to end: a hang-up with a grace before one harder signal, or a kill at once.
enum class StopMode { hangUp, kill };

} // namespace corvane
