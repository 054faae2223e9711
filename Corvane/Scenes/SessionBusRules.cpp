/*
 * Decides whether a session bus is there and, if not, keeps a dead address in the environment
 * until settle() removes it. apply() and settle() share one flag, so settle() undoes only what
 * apply() did and leaves a given address alone.
 */
#include "Corvane/Scenes/SessionBusRules.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QDBusConnection>
#include <QFile>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::SessionBusRules {

namespace {

// An address of no transport the D-Bus library knows: it refuses it without trying anything.
constexpr char noBus[] = "disabled:";

bool applied = false;

} // namespace

bool hasSessionBus(const QByteArray& address, const QString& runtimeFolder) {
    if (!address.isEmpty()) return true;
    if (runtimeFolder.isEmpty()) return false;
    struct stat found {};
    const QByteArray socket = QFile::encodeName(runtimeFolder + QStringLiteral("/bus"));
    // stat follows links, so a link to the user's own socket counts; a plain file or another
    // user's socket does not.
    return ::stat(socket.constData(), &found) == 0 && S_ISSOCK(found.st_mode) && found.st_uid == ::getuid();
}

bool apply() {
    if (hasSessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR"))) return true;
    qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
    applied = true;
    qCWarning(Log::ui(), "there is no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set): accessibility and "
                         "the screen lock and sleep watches are off");
    return false;
}

void settle() {
    if (!std::exchange(applied, false)) return;
    // Must come before the unsetting: the connection reads the address while it is made.
    QDBusConnection::sessionBus();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace corvane::SessionBusRules
