/*
 * Checks hasSessionBus case by case: an address alone is enough, and without one only a listening
 * socket named bus in the runtime folder counts.
 */
#include "Corvane/Scenes/SessionBusRules.h"

#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SessionBusRules, ABusIsThereWhenAnAddressIsGivenOrTheUserBusSocketIsInTheRuntimeFolder) {
    QTemporaryDir withSocket;
    // Closing a QLocalServer removes its socket file, so this one has to outlive the loop.
    QLocalServer bus;
    ASSERT_TRUE(bus.listen(withSocket.filePath(QStringLiteral("bus"))));
    QTemporaryDir withFile;
    // It has the same name as the socket, so this case fails if the rule looks only at whether
    // something exists there.
    QFile plain(withFile.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    QTemporaryDir empty;

    struct Case {
        const char* name;
        QByteArray address;
        QString runtimeFolder;
        bool has;
    };
    const Case cases[] = {
        {"an address", "unix:path=/run/user/1000/bus", QString(), true},
        {"no address, the user bus socket", "", withSocket.path(), true},
        {"no address, no runtime folder", "", QString(), false},
        {"no address, an empty runtime folder", "", empty.path(), false},
        {"no address, a plain file where the socket would be", "", withFile.path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionBusRules::hasSessionBus(c.address, c.runtimeFolder), c.has);
    }
}

} // namespace
} // namespace corvane
