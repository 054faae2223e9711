#pragma once

#include "CorvaneModel/Files/ProjectFileError.h"

#include <QString>

#include <optional>

namespace corvane {

// Why another computer's project files can be read but not written. When several hold, the cause is
// the first in this order.
enum class ReadOnlyCause {
    // None of sha256sum, shasum or openssl is there, so content on disk cannot be compared by digest.
    noDigestTool,
    // base64 there cannot decode, so content cannot be sent.
    noBase64Decoder,
    // Making the application's runtime folder there failed.
    noRuntimeFolder,
};

inline size_t qHash(ReadOnlyCause cause, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(cause), seed);
}

// The first cause that holds, in the order above; none when the files can be written.
std::optional<ReadOnlyCause> firstReadOnlyCause(bool noDigestTool, bool noBase64Decoder,
                                                bool noRuntimeFolder);

// The readOnlyFileSystem error with which a save on such a computer fails.
ProjectFileError saveRefusal(ReadOnlyCause cause);

} // namespace corvane
