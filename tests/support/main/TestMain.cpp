// Test entry for the Qt libraries: one QCoreApplication for the whole run, so tests can run
// the event loop (coroutines, timers, socket notifiers).
#include <QCoreApplication>

#include <gmock/gmock.h>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
