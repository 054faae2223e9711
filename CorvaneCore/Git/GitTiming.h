#pragma once

#include <chrono>

namespace corvane {

// The delays, deadlines and limits of the git service, shared by its observing and its writing side.
// A default-built value holds the standard values, the only ones the program uses; tests shorten them.
struct GitTiming {
    using Duration = std::chrono::nanoseconds;

    // A HEAD check runs this long after the newest reason for it…
    Duration headDebounce = std::chrono::milliseconds(100);
    // …and at most this long after the oldest.
    Duration headDebounceCap = std::chrono::milliseconds(500);
    // Bounds of the pause between two status checks, which is this factor times their expected cost.
    Duration changesMinimumGap = std::chrono::seconds(1);
    double changesGapFactor = 4.0;
    Duration changesGapCap = std::chrono::seconds(30);
    // Time-out of the status check (and of a commit's git run).
    Duration changesDeadline = std::chrono::seconds(10);
    // Time-out of the other git calls.
    Duration callDeadline = std::chrono::seconds(5);
    // An answer awaited this long is shown as being checked.
    Duration checkingAfter = std::chrono::seconds(2);
    // How long the first answer after HEAD became known or moved waits for the counts.
    Duration firstAnswerHold = std::chrono::milliseconds(250);
    // How long a worktree record outlives its last subscriber.
    Duration grace = std::chrono::seconds(30);
    int timeoutsBeforeGivingUp = 3;
    // Back-off of failed HEAD checks and reconnects: this, doubling, up to the cap.
    Duration headRetry = std::chrono::seconds(5);
    Duration headRetryCap = std::chrono::seconds(60);
    Duration writeDeadline = std::chrono::seconds(30);
    Duration commitDeadline = std::chrono::seconds(600);
    Duration diffDeadline = std::chrono::seconds(10);

    static GitTiming standard() { return GitTiming(); }

    bool operator==(const GitTiming&) const = default;
};

} // namespace corvane
