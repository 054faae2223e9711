#include "CorvaneCore/RemoteScripts/MachineHosting.h"

namespace corvane {

MachineHosting::~MachineHosting() = default;

QCoro::Task<QList<qint32>> MachineHosting::connectionBoundShells(MachineID) {
    co_return {};
}

} // namespace corvane
