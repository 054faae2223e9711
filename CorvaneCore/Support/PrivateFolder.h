#pragma once

#include <QString>

namespace corvane {

// Creates `path` with any missing parents (parents get the default mode); the folder itself is made
// 0700, and an existing one is tightened to 0700. Answers an empty text on success, else what went wrong.
QString createPrivateFolder(const QString& path);

} // namespace corvane
