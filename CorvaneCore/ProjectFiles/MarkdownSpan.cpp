/*
 * Hashes spans over the same four values their equality compares, so equal spans hash alike.
 */
#include "CorvaneCore/ProjectFiles/MarkdownSpan.h"

#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

size_t qHash(const MarkdownSpan& span, size_t seed) noexcept {
    return qHashMulti(seed, span.location, span.length, qHashEnum(span.kind.element), span.kind.level);
}

} // namespace corvane
