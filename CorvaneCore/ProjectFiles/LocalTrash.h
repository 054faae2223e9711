#pragma once

#include <QString>

namespace corvane {

// The Trash of this computer's desktops (the freedesktop.org layout): an entry on the volume of the
// data folder ($XDG_DATA_HOME) goes to its Trash there, one on another volume to that volume's own
// (".Trash/<uid>" when the volume offers one, else ".Trash-<uid>"), with the information file that lets
// the file manager put it back.
namespace LocalTrash {

// Moves the entry itself (a symbolic link is not followed) into the Trash; answers where it went.
// Throws SystemError when it cannot be moved there; nothing is left behind then.
QString moveToTrash(const QString& path);

} // namespace LocalTrash

} // namespace corvane
