#pragma once

#include "CorvaneModel/Files/SaveOutcome.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class OpenedFolder;

// Writes files of this computer for the editor, only while the disk still holds what the editor
// expects. Blocking; holds no state. An existing file is never truncated in place: the new bytes go to
// a staging file beside it that takes the file's owner, permission bits, group and extended attributes
// (access lists included), and then replaces it. Every step after the folder is found goes through
// the folder's descriptor, so the folder checked is the folder written.
namespace FileSaver {

// Staging files of a save that never ended (the program was killed) are removed by a later save in
// their folder once they are this old.
inline constexpr std::chrono::hours staleStagingAge{24};

// The file's bytes; none when nothing is there. Throws SystemError for any other failure, and for
// anything but a regular file (whose reading might never end).
std::optional<QByteArray> read(const QString& path);

// Saves `data` at `path` (a symbolic link there is followed and stays a link). Answers changedOnDisk
// with what is there when the expectation does not hold, splitsHardLink when the file has more hard
// links and splitting is not allowed, else saved with what the file could not keep. Throws
// CorvaneError::fileNotSaved naming `path`.
SaveOutcome save(const QByteArray& data, const QString& path, const SaveExpectation& expecting,
                 bool splittingHardLinks);
// The same for the entry `name` of an opened folder (no link is followed there); errors name `path`.
SaveOutcome save(const QByteArray& data, const OpenedFolder& folder, const QString& name, const QString& path,
                 const SaveExpectation& expecting, bool splittingHardLinks);

// For tests: runs in every save just before the new file is put in place (none: nothing runs).
void setBeforePlacingForTesting(std::function<void()> hook);

// Makes an empty file and every missing folder above it; never replaces an entry. Throws
// CorvaneError::fileNotCreated naming `path`.
void createEmpty(const QString& path);

// Removes the staging files of saves (regular files with the staging name) in the folder last
// written before `now` less `staleStagingAge`. Best effort.
void removeStaleStaging(const OpenedFolder& folder, std::chrono::system_clock::time_point now);

} // namespace FileSaver

} // namespace corvane
