#pragma once

#include "CorvaneModel/Providers/StoragePattern.h"

#include <QByteArray>

#include <optional>

namespace corvane {

// How the mirrored copies of an agent's files are made smaller. Implementations are immutable and
// may be called from any thread.
class StorageSlimming {
public:
    virtual ~StorageSlimming();

    // The version of the slimming rules; it changes whenever the rules do, so that copies slimmed
    // under older rules can be told apart.
    virtual qint64 version() const = 0;
    // Whether files of `pattern` are slimmed.
    virtual bool slims(const StoragePattern& pattern) const = 0;
    // The slimmed form of one line of a file (without its line feed), the line itself when nothing in it is
    // slimmed; none when the line is dropped from the copy.
    virtual std::optional<QByteArray> slimmed(const QByteArray& line) const = 0;

protected:
    StorageSlimming() = default;
    StorageSlimming(const StorageSlimming&) = default;
    StorageSlimming& operator=(const StorageSlimming&) = default;
};

} // namespace corvane
