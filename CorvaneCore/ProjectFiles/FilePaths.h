#pragma once

#include <QString>

namespace corvane {

// Canonical forms and keys of paths on this computer. Paths are case-sensitive here: nothing is
// lower-cased. A relative path cannot be resolved (there is no folder to resolve it against) and is
// answered unchanged.
namespace FilePaths {

// The text form of a local path in keys, lists and messages: trailing "/" trimmed.
QString key(const QString& path);
// The path is the home folder or one of its ancestors (trailing "/" ignored on both).
bool isHomeOrAbove(const QString& path, const QString& home);
// realpath of the path, or the path unchanged when that fails.
QString canonicalDirectory(const QString& path);
// "." and ".." removed lexically, repeated and trailing "/" dropped; a relative path is unchanged.
QString standardized(const QString& path);
// The canonical path of something that may not exist: realpath when it resolves; otherwise the
// canonical form of its folder with its own name, a symbolic link there followed to where it points
// (at most 32 links in a chain: the 32nd destination is answered).
QString resolved(const QString& path);
// The canonical form of the deepest part of the path that resolves, with the rest appended; the path
// unchanged when no part resolves. `links` counts the symbolic links already followed.
QString canonicalAsFarAsItExists(const QString& path, int links = 0);

} // namespace FilePaths

} // namespace corvane
