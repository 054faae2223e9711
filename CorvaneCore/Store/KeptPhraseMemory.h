#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace corvane::store {

// Copies of kept records in memory, so that a search reads a record in rank order and looks up a
// prompt's instance count and length without a read of the database. A copy names the record's rows it
// holds (the phrase's id, stamp and version), so a search uses it only when its own snapshot holds
// exactly those rows; searches on any reader thread share it. The copies together take at most the
// bytes given, the least recently used going first.
class KeptPhraseMemory {
public:
    // A slot: 0 when the prompt does not hold the phrase; `outsizedSlot` when its figures do not fit (they
    // are in `Record::outsized`); else the instance count above `lengthBits` and the length below.
    using Slot = std::uint32_t;
    static constexpr int lengthBits = 24;
    static constexpr Slot outsizedSlot = 0xFFFFFFFF;

    struct Match {
        std::int64_t prompt;
        std::int64_t hits;
        std::int64_t length;
    };
    // The matches of one instance count, `order[begin, end)`.
    struct Group {
        std::int64_t hits;
        size_t begin;
        size_t end;
    };

    struct Record {
        std::int64_t id = 0;
        std::int64_t stamp = 0;
        std::int64_t version = 0;
        // One slot a prompt id.
        std::vector<Slot> slots;
        // The matches whose figures do not fit a slot, by prompt.
        std::vector<Match> outsized;
        // The matching prompts in rank order: by instance count, then length, then prompt.
        std::vector<std::uint32_t> order;
        // The groups of `order`, by rising instance count.
        std::vector<Group> groups;

        // The instance count and length of `prompt`; none when it does not hold the phrase.
        std::optional<std::pair<std::int64_t, std::int64_t>> find(std::int64_t prompt) const {
            const Slot slot = prompt >= 0 && size_t(prompt) < slots.size() ? slots[size_t(prompt)] : 0;
            if (slot == 0) return std::nullopt;
            if (slot != outsizedSlot)
                return std::pair{std::int64_t(slot >> lengthBits),
                                 std::int64_t(slot & ((Slot(1) << lengthBits) - 1))};
            return findOutsized(prompt);
        }
        std::int64_t bytes() const {
            return std::int64_t(slots.capacity() * sizeof(Slot) + outsized.capacity() * sizeof(Match) +
                                order.capacity() * sizeof(std::uint32_t) + groups.capacity() * sizeof(Group));
        }

    private:
        std::optional<std::pair<std::int64_t, std::int64_t>> findOutsized(std::int64_t prompt) const;
    };

    // `bytes`: the most all copies may take together.
    explicit KeptPhraseMemory(std::int64_t bytes)
        : m_capacity(bytes) {}

    // The copy of the record `id` at `stamp` and `version`, read from `db` when it is not held; none when
    // the record's prompt ids are too large to index or the copy alone would pass the bytes allowed.
    std::shared_ptr<const Record> record(SQLite::Database& db, std::int64_t id, std::int64_t stamp,
                                         std::int64_t version);
    // The copy of the record `id` at `stamp` and `version` when it is held; none otherwise (nothing is read).
    std::shared_ptr<const Record> held(std::int64_t id, std::int64_t stamp, std::int64_t version);
    // The bytes the copies held take.
    std::int64_t heldBytes();

private:
    struct Held {
        std::shared_ptr<const Record> record;
        std::uint64_t used = 0;
    };
    std::int64_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<std::int64_t, Held> m_held;
    std::uint64_t m_uses = 0;
};

} // namespace corvane::store
