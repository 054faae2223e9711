/*
 * Hashes an installation update by its kind, then by its command or reason.
 */
#include "CorvaneModel/Providers/InstallationUpdate.h"

namespace corvane {

size_t qHash(const InstallationUpdate& update, size_t seed) noexcept {
    if (const std::optional<Command>& command = update.command()) return qHashMulti(seed, 1, *command);
    return qHashMulti(seed, 2, *update.reason());
}

} // namespace corvane
