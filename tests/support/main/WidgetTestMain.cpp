// Test entry for the window's library: one QApplication for the whole run, so tests can make widgets
// and run the event loop. Listing the tests needs no window system.
#include "../ChildBody.h"
#include "StandInIdentity.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    // Before any thread starts.
    corvane::test::standInMachineIdentity();
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleMock(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    // A child's part may leave work queued (a buffer's colouring, a coroutine): it leaves without the exit's
    // leak check, which would turn its answered report into a failed child.
    if (const std::optional<int> status = corvane::test::runChildBody()) std::_Exit(*status);
    const int failed = RUN_ALL_TESTS();
    QApplication::processEvents();
    return failed;
}
