#pragma once

namespace corvane::test {

// The folder tests/fixtures of the source tree. Defined in one generated unit so that no compile line carries
// the clone's absolute path (which would keep the compiler cache from serving another clone).
const char* fixturesDir();

} // namespace corvane::test
