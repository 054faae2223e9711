#pragma once

#include "CorvaneModel/Wire/HookWireError.h"
#include "CorvaneModel/Wire/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One agent hook event as the helper relays it to the hook socket: the agent's bytes unchanged, with
// which agent sent them, from which launched process, and when.
struct HookEnvelope {
    // The agents, by their raw texts "claude" and "codex".
    enum class Provider { claudeCode, codex };

    // The only header version.
    static constexpr int version = 1;

    Provider provider = Provider::claudeCode;
    // Absent when the helper did not know it.
    std::optional<wire::Uuid> execution;
    // When the helper relayed the event, in seconds since 1970-01-01 00:00 UTC.
    double at = 0;
    // The agent's hook input, exactly as read; not necessarily text.
    std::string payload;

    static std::optional<Provider> providerFromRaw(std::string_view raw);

    // The message bytes. Throws HookWireError (headerUnreadable) only when `at` is not a finite number.
    std::string encoded() const;

    // Throws HookWireError; an envelope is read whole or not at all.
    static HookEnvelope decoded(std::string_view bytes);

    bool operator==(const HookEnvelope&) const = default;
};

std::string_view toRaw(HookEnvelope::Provider provider);

} // namespace corvane
