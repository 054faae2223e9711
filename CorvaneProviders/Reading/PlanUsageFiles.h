#pragma once

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Providers/PlanUsage.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace corvane {

// The plan-usage reading made from each file, with the file's stamp at that moment, so that an
// unchanged file is not read again and the last good reading can stand in when a file cannot be
// read. Shared by reference; every operation holds the lock for its whole duration.
class PlanUsageFiles {
public:
    struct Entry {
        FileMetadata stamp;
        std::optional<PlanUsage> reading; // absent: the file was read and gave no reading
    };

    PlanUsageFiles() = default;
    PlanUsageFiles(const PlanUsageFiles&) = delete;
    PlanUsageFiles& operator=(const PlanUsageFiles&) = delete;

    // The kept reading when the file's entry has exactly this inode, size and modification time;
    // none (the outer optional) when there is no such entry. The inner optional may be empty: the
    // file is known to give no reading.
    std::optional<std::optional<PlanUsage>> reading(const QString& file, const FileMetadata& stamp) const;
    // The kept reading whatever its stamp.
    std::optional<PlanUsage> lastReading(const QString& file) const;
    void store(const std::optional<PlanUsage>& reading, const QString& file, const FileMetadata& stamp);
    // Drops the entries of every other file.
    void keepOnly(const QSet<QString>& files);

private:
    mutable std::mutex m_lock;
    QHash<QString, Entry> m_entries;
};

} // namespace corvane
