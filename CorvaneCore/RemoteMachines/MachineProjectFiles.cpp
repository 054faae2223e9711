#include "CorvaneCore/RemoteMachines/MachineProjectFiles.h"

namespace corvane {

Channel<QString> MachineProjectFiles::writes() const {
    Channel<QString> none;
    none.sender().finish();
    return none;
}

} // namespace corvane
