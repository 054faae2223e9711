#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Lists/ActivityThread.h"

#include <QHash>
#include <QList>

namespace corvane {

// The prompt activity of one thread.
struct ThreadActivity {
    Date lastPromptAt;
    // Two prompts of the thread that follow each other lie at least `ListTierRule::returnGap` apart.
    bool wasReturnedTo = false;

    bool operator==(const ThreadActivity&) const = default;
};

inline size_t qHash(const ThreadActivity& activity, size_t seed = 0) noexcept {
    return qHashMulti(seed, activity.lastPromptAt, activity.wasReturnedTo);
}

// What the list tiers are judged by, read from the listed sessions' prompts.
struct ListActivity {
    QHash<ActivityThread, ThreadActivity> threads;
    // Distinct prompt times cut down to whole multiples of `ListTierRule::promptBucket` since 1970,
    // newest first.
    QList<Date> promptTimes;

    static ListActivity empty() { return {}; }

    bool operator==(const ListActivity&) const = default;
};

size_t qHash(const ListActivity& activity, size_t seed = 0) noexcept;

} // namespace corvane
