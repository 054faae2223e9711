#pragma once

namespace corvane::wire {
// Bumped when a frame's header changes in a way older readers cannot follow.
inline constexpr int kFrameFormatRevision = 1;
} // namespace corvane::wire
