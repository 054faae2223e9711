// Kept records copied into memory, shared by the searches.

#include "CorvaneCore/Store/KeptPhraseMemory.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace corvane::store {

namespace {

// A statement of its own, finalized however the reading ends.
struct Prepared {
    Prepared(sqlite3* db, const char* sql)
        : db(db) {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); rc != SQLITE_OK) {
            // A constructor that throws never gets its destructor run, so the statement is
            // finalized here; SQLite ignores a null one.
            sqlite3_finalize(statement);
            throw SQLite::Exception(db, rc);
        }
    }
    ~Prepared() { sqlite3_finalize(statement); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    // True for a row, false at the end of the result. Any other code throws, so a loop over it
    // that ends normally has read every row, and a reading cut short cannot pass for a complete
    // copy.
    bool step() {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw SQLite::Exception(db, rc);
        return false;
    }

    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>>
KeptPhraseMemory::Record::findOutsized(std::int64_t prompt) const {
    // Binary search, which relies on `record()` having sorted `outsized` by prompt.
    const auto found = std::lower_bound(outsized.begin(), outsized.end(), prompt,
                                        [](const Match& match, std::int64_t p) { return match.prompt < p; });
    if (found == outsized.end() || found->prompt != prompt) return std::nullopt;
    return std::pair{found->hits, found->length};
}

std::shared_ptr<const KeptPhraseMemory::Record> KeptPhraseMemory::record(SQLite::Database& db, std::int64_t id,
                                                                         std::int64_t stamp,
                                                                         std::int64_t version) {
    // `held()` takes and releases `m_mutex` itself; the mutex is not recursive, so it must not be
    // called with the lock held.
    if (std::shared_ptr<const Record> copy = held(id, stamp, version)) return copy;
    sqlite3* handle = db.getHandle();
    // Sized before it is read: a copy that cannot be held is not read at all.
    std::int64_t newest = 0;
    std::int64_t matches = 0;
    {
        Prepared size(handle, "SELECT COALESCE(MAX(prompt_id), 0), count(*) FROM kept_phrase_rows WHERE phrase_id = ?");
        sqlite3_bind_int64(size.statement, 1, id);
        if (size.step()) {
            newest = sqlite3_column_int64(size.statement, 0);
            matches = sqlite3_column_int64(size.statement, 1);
        }
    }
    // `order` stores prompt ids in 32 bits, so a larger id could not be kept. A record without
    // rows gives 0 for both figures and goes on to an empty copy with one slot.
    if (newest < 0 || newest >= std::int64_t(std::numeric_limits<std::uint32_t>::max())) return nullptr;
    // With a newest id of 999,999 and 200,000 matches this is 4,000,000 + 800,000 = 4,800,000
    // bytes. Groups and outsized matches are not known yet; the check after reading counts them.
    const std::int64_t estimate = (newest + 1) * std::int64_t(sizeof(Slot)) + matches * std::int64_t(sizeof(std::uint32_t));
    if (estimate > m_capacity) return nullptr;

    // Read outside the lock, in the order of the rank index: another search may read the same copy
    // meanwhile, which only costs time.
    auto copy = std::make_shared<Record>();
    copy->id = id;
    copy->stamp = stamp;
    copy->version = version;
    copy->slots.assign(size_t(newest) + 1, 0);
    copy->order.reserve(size_t(matches));
    Prepared rows(handle, "SELECT prompt_id, hits, length FROM kept_phrase_rows INDEXED BY kept_phrase_rows_by_rank\n"
                          "WHERE phrase_id = ? ORDER BY hits, length, prompt_id");
    sqlite3_bind_int64(rows.statement, 1, id);
    while (rows.step()) {
        const std::int64_t prompt = sqlite3_column_int64(rows.statement, 0);
        const std::int64_t hits = sqlite3_column_int64(rows.statement, 1);
        const std::int64_t length = sqlite3_column_int64(rows.statement, 2);
        // Rows the sizing did not see cannot come in one snapshot; a copy that does not know them is no copy.
        if (prompt < 0 || prompt > newest || hits <= 0) return nullptr;
        // The rows come by rising `hits`, so each count forms one unbroken run: counts 1, 1, 3
        // give the groups [0, 2) and [2, 3).
        if (copy->groups.empty() || copy->groups.back().hits != hits)
            copy->groups.push_back({hits, copy->order.size(), copy->order.size()});
        copy->order.push_back(std::uint32_t(prompt));
        ++copy->groups.back().end;
        // A count of 255 with the greatest length would equal `outsizedSlot`, so 255 is left out;
        // counts of 0 were refused above, so no packed slot reads as "not held". A count of 3 and
        // length 40 pack to 3 * 2^24 + 40 = 50331688.
        const bool fits = hits < 255 && length >= 0 && length < (std::int64_t(1) << lengthBits);
        copy->slots[size_t(prompt)] = fits ? Slot(hits) << lengthBits | Slot(length) : outsizedSlot;
        if (!fits) copy->outsized.push_back({prompt, hits, length});
    }
    // The rows arrived in rank order, but `findOutsized()` searches by prompt.
    std::sort(copy->outsized.begin(), copy->outsized.end(),
              [](const Match& a, const Match& b) { return a.prompt < b.prompt; });
    if (copy->bytes() > m_capacity) return nullptr;

    const std::lock_guard lock(m_mutex);
    // This may create an entry with a null record; the next statement fills it before the sum
    // below dereferences it.
    Held& held = m_held[id];
    // Versions only grow: a search of an older snapshot does not replace a newer copy.
    if (!held.record || held.record->stamp != stamp || held.record->version < version) held.record = copy;
    held.used = ++m_uses;
    std::int64_t total = 0;
    for (const auto& [key, each] : m_held)
        total += each.record->bytes();
    // The entry just used is never chosen, and with more than one entry another can always be
    // found. Erasing drops only the map's reference: a search still reading that copy keeps it
    // alive.
    while (total > m_capacity && m_held.size() > 1) {
        auto oldest = m_held.end();
        for (auto it = m_held.begin(); it != m_held.end(); ++it)
            if (it->first != id && (oldest == m_held.end() || it->second.used < oldest->second.used)) oldest = it;
        total -= oldest->second.record->bytes();
        m_held.erase(oldest);
    }
    // The caller gets the copy of its own snapshot, even when a newer one stayed in the map.
    return copy;
}

std::shared_ptr<const KeptPhraseMemory::Record> KeptPhraseMemory::held(std::int64_t id, std::int64_t stamp,
                                                                       std::int64_t version) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_held.find(id);
    // Both must match exactly: a newer copy is refused as well as an older one, since its rows
    // differ from the caller's snapshot. A miss leaves the entry and its last use as they were.
    if (found == m_held.end() || found->second.record->stamp != stamp || found->second.record->version != version)
        return nullptr;
    found->second.used = ++m_uses;
    return found->second.record;
}

std::int64_t KeptPhraseMemory::heldBytes() {
    const std::lock_guard lock(m_mutex);
    // Copies already dropped from the map but still in use by a search are not counted.
    std::int64_t total = 0;
    for (const auto& [key, each] : m_held)
        total += each.record->bytes();
    return total;
}

} // namespace corvane::store
