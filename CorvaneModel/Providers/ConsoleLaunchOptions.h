#pragma once

#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Providers/ProviderCapabilities.h"

#include <QString>

#include <optional>

namespace corvane {

// What the launch of the console session needs besides its folder.
struct ConsoleLaunchOptions {
    // The helper program, which the console's hook and tool-server settings name as the command to run.
    QString helper;
    // The console socket, which those settings pass to the helper.
    QString socket;
    // The console's remote-control name; given after the agent's remote-control switch when not empty.
    QString name;
    // The console conversation to resume, when there is one.
    std::optional<ProviderSessionID> resuming;
    // Decides the optional switches of the console's command line.
    ProviderCapabilities capabilities;

    bool operator==(const ConsoleLaunchOptions&) const = default;
};

size_t qHash(const ConsoleLaunchOptions& options, size_t seed = 0) noexcept;

} // namespace corvane
