#include "CorvaneCore/Machines/RemoteScript.h"

#include <QUuid>

namespace corvane {

QString RemoteToken::make(const QString& prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace corvane
