/*
 * Calls one core library function, so a missing library fails the link.
 */
#include <gtest/gtest.h>

#include <cstring>

namespace corvane {
const char* coreLibraryName();
}

TEST(CorvaneCore, Links) { EXPECT_STREQ(corvane::coreLibraryName(), "CorvaneCore"); }
