#pragma once

#include "CorvaneModel/Files/FileRemoval.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// A copy that was done.
struct FileCopy {
    // Where the copy now lies.
    QString to;
    // How the item that stood there before was removed, when the copy replaced one.
    std::optional<FileRemoval> replaced;

    bool operator==(const FileCopy&) const = default;
};

inline size_t qHash(const FileCopy& c, size_t seed = 0) noexcept {
    return qHashMulti(seed, c.to, c.replaced.has_value(), c.replaced ? qHash(*c.replaced) : size_t(0));
}

// How far a copy has come, in bytes.
struct FileCopyProgress {
    qint64 done = 0;
    qint64 total = 0;

    bool operator==(const FileCopyProgress&) const = default;
};

inline size_t qHash(const FileCopyProgress& p, size_t seed = 0) noexcept {
    return qHashMulti(seed, p.done, p.total);
}

} // namespace corvane
