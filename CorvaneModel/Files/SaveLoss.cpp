/*
 * Stores a set of loss flags in JSON as one number and reads it back.
 */
#include "CorvaneModel/Files/SaveLoss.h"

namespace corvane {

QJsonValue toJson(SaveLoss loss) {
    return int(loss.rawValue());
}

template <>
SaveLoss fromJson<SaveLoss>(const QJsonValue& value) {
    const qint64 raw = coding::toInteger(value);
    // Checked before narrowing: 256 would otherwise wrap to 0, an empty set.
    if (raw < 0 || raw > 255)
        throw DecodingError::corrupted(QStringLiteral("save loss %1 is not a byte").arg(raw));
    return SaveLoss(SaveLoss::RawValue(raw));
}

} // namespace corvane
