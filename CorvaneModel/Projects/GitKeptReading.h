#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QString>

namespace corvane {

// A repository status kept while the computer that holds the folder cannot be asked.
struct GitKeptReading {
    GitStatus status;
    // When the status stopped being current: the first `unavailable` answer that replaced it.
    Date lastReadAt;
    // The words of the latest `unavailable` answer.
    QString reason;

    bool operator==(const GitKeptReading&) const = default;
};

size_t qHash(const GitKeptReading& reading, size_t seed = 0) noexcept;

} // namespace corvane
