// Test entry for the Qt libraries: one QCoreApplication for the whole run, so tests can run
// the event loop (coroutines, timers, socket notifiers).
#include "../ChildBody.h"
#include "StandInIdentity.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before any thread starts.
    corvane::test::standInMachineIdentity();
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // A child's part may leave work queued (a buffer's colouring, a coroutine): it leaves without the exit's
    // leak check, which would turn its answered report into a failed child.
    if (const std::optional<int> status = corvane::test::runChildBody()) std::_Exit(*status);
    ::testing::InitGoogleMock(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // What the last test left queued (a terminal's ending, a coroutine's next step) ends as it would in the
    // program's running loop, rather than being reported as leaked when the process exits.
    QCoreApplication::processEvents();
    return failed;
}
