#include "CorvaneCore/ProjectFiles/SubfolderReading.h"

namespace corvane {

SubfolderReading::~SubfolderReading() = default;

} // namespace corvane
