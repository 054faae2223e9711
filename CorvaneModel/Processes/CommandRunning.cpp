#include "CorvaneModel/Processes/CommandRunning.h"

namespace corvane {

CommandRunning::~CommandRunning() = default;

} // namespace corvane
