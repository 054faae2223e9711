#include "CorvaneModel/Lists/ListActivity.h"

namespace corvane {

size_t qHash(const ListActivity& activity, size_t seed) noexcept {
    // The map is unordered: combine its entries commutatively.
    size_t threads = 0;
    for (auto it = activity.threads.begin(); it != activity.threads.end(); ++it)
        threads += qHashMulti(0, it.key(), it.value());
    seed = qHashMulti(seed, activity.threads.size(), threads);
    return qHashRange(activity.promptTimes.begin(), activity.promptTimes.end(), seed);
}

} // namespace corvane
