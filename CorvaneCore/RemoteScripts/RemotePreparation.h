#pragma once

// The script each connect sends to make sure the system's tmux configuration there is the current one and that
// the tmux there keeps a session's own variables, and what it answered.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneCore/RemoteScripts/RemoteHostingScripts.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane::RemoteHostingScripts {

struct Preparation {
    // Why the round trip through tmux failed; none when it worked.
    std::optional<QString> failure;
    bool wroteConfiguration = false;

    bool operator==(const Preparation&) const = default;
};

// `configuration` is the whole file, its marker line first. The file is left as it is when its first line is
// that marker and it holds as many bytes as the text; otherwise it is replaced, by a copy written whole
// beside it (one cut short is removed, and the answer is "failed"), and a running server then reads it at
// once. A check session that the script could not kill (a connection cut half way) ends by itself within 30
// seconds.
RemoteScript prepare(const RemoteHeldTmux& tmux, const QString& configuration);

// Nothing when the answer was cut before its "end".
std::optional<Preparation> preparation(const QByteArray& output);

} // namespace corvane::RemoteHostingScripts
