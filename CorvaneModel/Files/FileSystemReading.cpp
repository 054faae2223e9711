#include "CorvaneModel/Files/FileSystemReading.h"

namespace corvane {

FileSystemReading::~FileSystemReading() = default;

} // namespace corvane
