#pragma once

#include "CorvaneModel/Files/SaveOutcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// Writes files of this computer for the editor, only while the disk still holds what the editor
// expects. Blocking; holds no state. An existing file is never truncated in place: the new bytes go to
// a staging file beside it that takes the file's permission bits, group and extended attributes (access
// lists included), and then replaces it.
namespace FileSaver {

// The file's bytes; none when nothing is there. Throws SystemError for any other failure.
std::optional<QByteArray> read(const QString& path);

// Saves `data` at `path` (a symbolic link there is followed and stays a link). Answers changedOnDisk
// with what is there when the expectation does not hold, splitsHardLink when the file has more hard
// links and splitting is not allowed, else saved with what the file could not keep. Throws
// CorvaneError::fileNotSaved naming `path`.
SaveOutcome save(const QByteArray& data, const QString& path, const SaveExpectation& expecting,
                 bool splittingHardLinks);

// Makes an empty file and every missing folder above it; never replaces an entry. Throws
// CorvaneError::fileNotCreated naming `path`.
void createEmpty(const QString& path);

} // namespace FileSaver

} // namespace corvane
