#pragma once

#include <QString>

namespace corvane {

// Where the running copy lies: somewhere it can write to, or on a volume that cannot be written to.
enum class LaunchLocation { settled, readOnlyVolume };

namespace LaunchLocations {
// The location of `folder`, whose read-only flag is given.
LaunchLocation of(const QString& folder, bool readOnly);
// Reads the flag of the file system that holds `folder` (blocking; call it on a worker). A folder whose
// file system cannot be asked counts as writable.
LaunchLocation of(const QString& folder);
// Used inside sentences: "where it is", "a disk it can’t write to".
QString place(LaunchLocation location);
// "settled", "readOnlyVolume", as logged.
QString caseName(LaunchLocation location);
} // namespace LaunchLocations

} // namespace corvane
