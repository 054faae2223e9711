/*
 * Defines the StorageSlimming destructor out of line, with default behaviour.
 */
#include "CorvaneModel/StorageSlimming.h"

namespace corvane {

StorageSlimming::~StorageSlimming() = default;

} // namespace corvane
