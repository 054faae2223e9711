#pragma once

// What the system says to the tmux it keeps on another computer.

#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemotePreparation.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"

#include <QString>

namespace corvane::RemoteHostingScripts {

// The first line of the tmux configuration file written there: "# corvane-config " and the first 8 bytes of
// the SHA-256 of the configuration text after it, in lower-case hexadecimal. Without a line feed.
QString marker(const QString& configuration);

} // namespace corvane::RemoteHostingScripts
