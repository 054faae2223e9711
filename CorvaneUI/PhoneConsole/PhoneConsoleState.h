#pragma once

#include "CorvaneModel/Identity/ProviderSessionID.h"

#include <QString>

#include <optional>

namespace corvane {

// Which conversation the console had, and under which build mark and helper it was begun: kept in
// "state.json" in the console's folder so that the next start can resume it.
struct PhoneConsoleState {
    static constexpr const char* fileName = "state.json";

    std::optional<ProviderSessionID> sessionID;
    std::optional<QString> build;
    std::optional<QString> helper;

    // Replaces the file whole or not at all, 0600; a failure leaves the old file and is answered.
    std::optional<QString> write(const QString& folder) const;
    // None when the file is missing, unreadable, not a regular file or not a state.
    static std::optional<PhoneConsoleState> read(const QString& folder);

    bool operator==(const PhoneConsoleState&) const = default;
};

} // namespace corvane
