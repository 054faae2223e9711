/*
 * Gives the CommandRunning destructor its single, defaulted definition, outside the header.
 */
#include "CorvaneModel/CommandRunning.h"

namespace corvane {

CommandRunning::~CommandRunning() = default;

} // namespace corvane
