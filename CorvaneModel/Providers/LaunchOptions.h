#pragma once

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Where an agent's hooks deliver their events.
struct HookDelivery {
    // The helper program that the agent's hook commands run.
    QString helper;
    // The hook socket to which the helper relays each event.
    QString socket;

    bool operator==(const HookDelivery&) const = default;
};

// Where an agent's status line is relayed.
struct StatusLineRelay {
    // The helper program that the agent's status-line command runs.
    QString helper;
    // The file, in the launch's folder, into which the helper writes the status line's input.
    QString report;

    bool operator==(const StatusLineRelay&) const = default;
};

// What the launcher asks of an agent's adapter.
struct LaunchOptions {
    ExecutionID execution;
    // Absent when the launch wants no hooks.
    std::optional<HookDelivery> hooks;
    // The identifier a new agent session is asked to take.
    std::optional<ProviderSessionID> requestedSessionID;
    // Offer the session for remote control.
    bool remoteControl = false;
    // The person's extra command-line arguments for this agent.
    QStringList extraArguments;
    // Absent when no relay is wanted.
    std::optional<StatusLineRelay> statusLine;
    // Run the agent's session inside the launched process rather than in a shared background service.
    bool embeddedSession = false;

    bool operator==(const LaunchOptions&) const = default;
};

size_t qHash(const HookDelivery& hooks, size_t seed = 0) noexcept;
size_t qHash(const StatusLineRelay& relay, size_t seed = 0) noexcept;
size_t qHash(const LaunchOptions& options, size_t seed = 0) noexcept;

} // namespace corvane
