/*
 * Makes a copy of a discovered session marked as having lost its folder, and hashes such sessions.
 */
#include "CorvaneModel/Providers/DiscoveredSession.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

DiscoveredSession DiscoveredSession::withFolderMissing() const {
    DiscoveredSession copy = *this;
    if (copy.availability == SessionAvailability::ok) copy.availability = SessionAvailability::folderMissing;
    return copy;
}

size_t qHash(const DiscoveredSession& s, size_t seed) noexcept {
    // Covers the same fields as operator==. Leaving one out would stay correct, but sessions
    // differing only there would share a hash.
    return qHashMulti(seed, s.key, s.provider, s.providerSessionID, qHashOptional(s.workingDirectory),
                      qHashOptional(s.projectDirectory), qHashOptional(s.transcriptPath),
                      qHashOptional(s.providerTitle), qHashOptional(s.gitBranch), qHashOptional(s.createdAt),
                      s.lastActivityAt, s.origin, s.availability, qHashOptional(s.conversationID));
}

} // namespace corvane
