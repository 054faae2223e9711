/*
 * Keeps one entry per file path under a single lock. A caller asks with the file's current stamp,
 * and on a miss makes the reading itself and stores it.
 */
#include "CorvaneProviders/Reading/PlanUsageFiles.h"

namespace corvane {

std::optional<std::optional<PlanUsage>> PlanUsageFiles::reading(const QString& file,
                                                                const FileMetadata& stamp) const {
    std::lock_guard guard(m_lock);
    const auto found = m_entries.constFind(file);
    if (found == m_entries.cend()) return std::nullopt;
    const FileMetadata& kept = found->stamp;
    if (kept.inode != stamp.inode || kept.size != stamp.size || kept.modifiedAt != stamp.modifiedAt)
        return std::nullopt;
    // The outer optional is filled even when the reading is empty, so a known lack of a reading
    // differs from a miss.
    return std::optional<std::optional<PlanUsage>>(std::in_place, found->reading);
}

std::optional<PlanUsage> PlanUsageFiles::lastReading(const QString& file) const {
    std::lock_guard guard(m_lock);
    const auto found = m_entries.constFind(file);
    if (found == m_entries.cend()) return std::nullopt;
    // Here an empty result can mean either no entry or an entry without a reading.
    return found->reading;
}

void PlanUsageFiles::store(const std::optional<PlanUsage>& reading, const QString& file,
                           const FileMetadata& stamp) {
    std::lock_guard guard(m_lock);
    // Replaces any earlier entry, including a good reading when the new one is empty.
    m_entries.insert(file, Entry{stamp, reading});
}

void PlanUsageFiles::keepOnly(const QSet<QString>& files) {
    std::lock_guard guard(m_lock);
    m_entries.removeIf([&](const auto& entry) { return !files.contains(entry.key()); });
}

} // namespace corvane
