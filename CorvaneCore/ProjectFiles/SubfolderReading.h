#pragma once

#include "CorvaneCore/ProjectFiles/FolderEntries.h"
#include "CorvaneModel/Files/FileLocation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace corvane {

// Reads folders' subfolders within a keystroke's budget, for the completion of typed folder paths.
// Shared by whoever holds it.
class SubfolderReading {
public:
    virtual ~SubfolderReading();

    // The folder's entries; none when it could not be read in time.
    virtual QCoro::Task<std::optional<FolderEntries>> entries(FileLocation folder) = 0;
    // The most time the completion of one keystroke should spend reading through this reader.
    virtual std::chrono::milliseconds keystrokeBudget() const = 0;

protected:
    SubfolderReading() = default;
};

} // namespace corvane
