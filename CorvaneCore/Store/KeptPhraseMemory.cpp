// Kept records copied into memory, shared by the searches.

#include "CorvaneCore/Store/KeptPhraseMemory.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <algorithm>

namespace corvane::store {

std::shared_ptr<const KeptPhraseMemory::Record> KeptPhraseMemory::record(SQLite::Database& db, std::int64_t id,
                                                                         std::int64_t stamp,
                                                                         std::int64_t version) {
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_held.find(id);
        if (found != m_held.end() && found->second.record->stamp == stamp &&
            found->second.record->version == version) {
            found->second.used = ++m_uses;
            return found->second.record;
        }
    }
    // Read outside the lock: another search may read the same copy meanwhile, which only costs time.
    auto copy = std::make_shared<Record>();
    copy->id = id;
    copy->stamp = stamp;
    copy->version = version;
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, "SELECT prompt_id, hits, length FROM kept_phrase_rows WHERE phrase_id = ?",
                                -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 1, id);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::int64_t prompt = sqlite3_column_int64(statement, 0);
        const std::int64_t hits = sqlite3_column_int64(statement, 1);
        const std::int64_t length = sqlite3_column_int64(statement, 2);
        if (prompt < 0) continue;
        if (size_t(prompt) >= copy->slots.size()) copy->slots.resize(size_t(prompt) + 1 + size_t(prompt) / 4, 0);
        const bool fits = hits > 0 && hits < 255 && length >= 0 && length < (std::int64_t(1) << lengthBits);
        copy->slots[size_t(prompt)] = fits ? Slot(hits) << lengthBits | Slot(length) : outsized;
        rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw SQLite::Exception(handle, rc);

    const std::lock_guard lock(m_mutex);
    Held& held = m_held[id];
    // Versions only grow: a search of an older snapshot does not replace a newer copy.
    if (!held.record || held.record->stamp != stamp || held.record->version < version) held.record = copy;
    held.used = ++m_uses;
    while (m_held.size() > m_capacity) {
        const auto oldest = std::min_element(m_held.begin(), m_held.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        m_held.erase(oldest);
    }
    return copy;
}

} // namespace corvane::store
