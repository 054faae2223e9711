#pragma once

// The one form of another computer's paths that the mirror stores and compares, and where their copies lie.
// Pure functions, callable from any thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::MirrorPath {

// True only for "/" or "/" and components joined by "/" with none empty, "." or "..", no trailing "/" and
// nothing but ASCII: a fast test that never says yes wrongly.
bool isNormalized(const QString& path);

// The path split at "/" with empty pieces and "." dropped and ".." taking the previous piece away (at the
// top it is dropped). A relative path is read as if it began with "/".
QStringList components(const QString& path);

// The path itself when normalized, else "/" and its components joined with "/". Nothing it answers can
// climb out of a folder it is put under.
QString normalized(const QString& path);

// The path's components below the folder (empty for the folder itself); none when it is not below it.
std::optional<QStringList> relative(const QString& path, const QString& folder);

// The copy's name below the mirror folder: 16 hexadecimal digits of the SHA-256 of the remote folder, "/",
// and the file's own name.
QString copyName(const QString& path);

} // namespace corvane::MirrorPath
