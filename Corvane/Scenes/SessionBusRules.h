#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::SessionBusRules {

// Whether the desktop's session bus can be reached without starting one: an address is given, or the
// user's bus socket lies in the runtime folder (where the D-Bus library looks when no address is given).
// Without either, the library launches a bus or waits for one, which can take tens of seconds.
bool hasSessionBus(const QByteArray& address, const QString& runtimeFolder);

// Before the application: when there is no session bus, points this process's D-Bus library at an address
// that fails at once, so that nothing (the accessibility bridge, the screen watches, the appearance) waits
// for one, and writes one warning line. Answers whether there is a session bus.
bool apply();

// After the application: makes the session connection once, so that the failed one is kept, and takes the
// address back out of the environment that programs started from here inherit.
void settle();

} // namespace corvane::SessionBusRules
