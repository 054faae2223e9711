/*
 * Makes new custom theme ids, and writes and reads ids as bare JSON text with no check of the
 * prefix here.
 */
#include "CorvaneModel/Identity/ThemeID.h"

#include <QUuid>

namespace corvane {

ThemeID ThemeID::custom() {
    return {QStringLiteral("custom.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
}

QJsonValue toJson(const ThemeID& id) {
    return id.rawValue;
}

template <>
ThemeID fromJson<ThemeID>(const QJsonValue& value) {
    return {coding::toString(value)};
}

} // namespace corvane
