#pragma once

// The parts a bench of the machines service gives it that do nothing.

#include "tests/support/QuietMachineParts.h"

namespace corvane::bench {

using NoWatcher = test::QuietMachineWatcher;
using QuietServiceMirror = test::QuietServiceMirror;
using QuietFiles = test::QuietProjectFiles;
using QuietResolver = test::QuietProjectResolver;

} // namespace corvane::bench
