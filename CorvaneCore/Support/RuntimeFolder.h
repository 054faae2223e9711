#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The per-user folder for the program's sockets, locks and markers: "$XDG_RUNTIME_DIR/Corvane", or the
// support folder's "runtime" where that variable is unset. Made 0700 when missing (an existing one is
// tightened to 0700) and used only when it is a folder this user owns; none otherwise.
std::optional<QString> runtimeFolder();

} // namespace corvane
