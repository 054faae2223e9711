/*
 * Makes new project ids, and writes and reads ids as bare JSON text with no check here for a UUID.
 */
#include "CorvaneModel/Identity/UserProjectID.h"

#include <QUuid>

namespace corvane {

UserProjectID UserProjectID::make() {
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()};
}

QJsonValue toJson(const UserProjectID& id) {
    return id.rawValue;
}

template <>
UserProjectID fromJson<UserProjectID>(const QJsonValue& value) {
    return {coding::toString(value)};
}

} // namespace corvane
