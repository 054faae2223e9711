#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Sessions/SessionAvailability.h"
#include "CorvaneModel/Sessions/SessionOrigin.h"

#include <QString>

#include <optional>

namespace corvane {

// One session as an agent adapter found it in the agent's storage. Never leaves the process.
struct DiscoveredSession {
    // The session's key in the index and its identity.
    SessionKey key;
    ProviderID provider = ProviderID::claudeCode;
    ProviderSessionID providerSessionID;
    // The folder the agent ran in, as its files record it.
    std::optional<QString> workingDirectory;
    // The project folder, where the adapter knows one apart from the working folder.
    std::optional<QString> projectDirectory;
    std::optional<QString> transcriptPath;
    // The title the agent itself gave the session.
    std::optional<QString> providerTitle;
    std::optional<QString> gitBranch;
    std::optional<Date> createdAt;
    Date lastActivityAt;
    SessionOrigin origin = SessionOrigin::unknown;
    SessionAvailability availability = SessionAvailability::ok;
    // The conversation the session belongs to, where the agent records one.
    std::optional<QString> conversationID;

    const SessionKey& id() const { return key; }
    // The project folder when known, otherwise the working folder.
    std::optional<QString> projectFolder() const {
        return projectDirectory ? projectDirectory : workingDirectory;
    }
    // Marks an openable session as having lost its folder; a session already unavailable keeps its reason.
    DiscoveredSession withFolderMissing() const;

    bool operator==(const DiscoveredSession&) const = default;
};

size_t qHash(const DiscoveredSession& session, size_t seed = 0) noexcept;

} // namespace corvane
