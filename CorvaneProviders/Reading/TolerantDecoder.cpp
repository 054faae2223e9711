/*
 * Tallies a passed-over record under its type, or under one shared label, built once, when it has
 * none.
 */
#include "CorvaneProviders/Reading/TolerantDecoder.h"

namespace corvane {

const QString& TolerantDecoder::noTypeLabel() {
    static const QString label = QStringLiteral("«no type»");
    return label;
}

void TolerantDecoder::skip(const std::optional<QString>& recordType) {
    health.recordsSkippedByType[recordType ? *recordType : noTypeLabel()] += 1;
}

} // namespace corvane
