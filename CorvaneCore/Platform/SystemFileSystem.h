#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"

namespace corvane {

// This computer's files, read through the POSIX calls. Holds no state; every operation may be called
// from any thread. Failures are thrown as `SystemError`.
class SystemFileSystem final : public FileSystemReading {
public:
    // Folders are answered with a trailing "/"; symbolic links and other entries count as files.
    QStringList contentsOfDirectory(const QString& folder) const override;
    // Follows symbolic links; nothing for a missing path or a dangling link.
    std::optional<FileMetadata> metadata(const QString& path) const override;
    QByteArray read(const QString& path) const override;
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override;
    // Holds a descriptor; opening a FIFO does not wait for its writer, and reading one fails.
    std::unique_ptr<OpenFile> open(const QString& path) const override;
    // Resolved beneath the folder (openat2 with RESOLVE_BENEATH): a link that leaves it is refused, one
    // that stays inside is followed. Where the kernel lacks openat2, every such file is refused.
    ContainedFile readContained(const QString& folder, const QString& relative, qint64 limit) const override;
};

} // namespace corvane
