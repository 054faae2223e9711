/*
 * Checks at compile time that two flags combine as bits: 2 | 4 gives 6.
 */
#include "CorvaneModel/Providers/ProviderCapabilities.h"

namespace corvane {

static_assert(ProviderCapabilities({ProviderCapabilities::presetSessionID,
                                    ProviderCapabilities::perLaunchHooks})
                  .rawValue() == 6);

} // namespace corvane
