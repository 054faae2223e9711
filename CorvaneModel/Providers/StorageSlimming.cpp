/*
 * Defines the virtual destructor out of line, in this one translation unit.
 */
#include "CorvaneModel/Providers/StorageSlimming.h"

namespace corvane {

StorageSlimming::~StorageSlimming() = default;

} // namespace corvane
