#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}

namespace corvane::store {

// Copies of kept records in memory, for looking up a prompt's instance count and length without a read
// of the database: one array slot a prompt. A copy names the record's rows it holds (the phrase's id,
// stamp and version), so a search uses it only when its own snapshot holds exactly those rows; searches
// on any reader thread share it.
class KeptPhraseMemory {
public:
    // A slot: 0 when the prompt does not hold the phrase; `outsized` when its figures do not fit and the
    // database must be asked; else the instance count above `lengthBits` and the length below.
    using Slot = std::uint32_t;
    static constexpr int lengthBits = 24;
    static constexpr Slot outsized = 0xFFFFFFFF;

    struct Record {
        std::int64_t id = 0;
        std::int64_t stamp = 0;
        std::int64_t version = 0;
        std::vector<Slot> slots;
    };

    explicit KeptPhraseMemory(size_t records)
        : m_capacity(records) {}

    // The copy of the record `id` at `stamp` and `version`, read from `db` when it is not held.
    std::shared_ptr<const Record> record(SQLite::Database& db, std::int64_t id, std::int64_t stamp,
                                         std::int64_t version);

private:
    struct Held {
        std::shared_ptr<const Record> record;
        std::uint64_t used = 0;
    };
    size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<std::int64_t, Held> m_held;
    std::uint64_t m_uses = 0;
};

} // namespace corvane::store
