/*
 * Folds the launch options into one hash, adding the conversation to resume only when there is
 * one.
 */
#include "CorvaneModel/Providers/ConsoleLaunchOptions.h"

namespace corvane {

size_t qHash(const ConsoleLaunchOptions& options, size_t seed) noexcept {
    seed = qHashMulti(seed, options.helper, options.socket, options.name, options.capabilities);
    return options.resuming ? qHash(*options.resuming, seed) : seed;
}

} // namespace corvane
