/*
 * Checks at compile time that an index pass cannot be copied.
 */
#include "CorvaneModel/Providers/IndexPass.h"

namespace corvane {

static_assert(!std::is_copy_constructible_v<IndexPass>, "an index pass is shared by reference");

} // namespace corvane
