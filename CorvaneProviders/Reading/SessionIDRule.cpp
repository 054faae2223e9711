/*
 * Accepts a session ID unless it is empty or starts with a hyphen.
 */
#include "CorvaneProviders/Reading/SessionIDRule.h"

namespace corvane {

bool isAgentSessionID(QStringView id) {
    return !id.isEmpty() && !id.startsWith(u'-');
}

} // namespace corvane
