/*
 * Defines the defaulted destructor of FileSystemReading out of line, in this translation unit.
 */
#include "CorvaneModel/FileSystemReading.h"

namespace corvane {

FileSystemReading::~FileSystemReading() = default;

} // namespace corvane
