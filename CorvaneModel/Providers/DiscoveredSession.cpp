#include "CorvaneModel/Providers/DiscoveredSession.h"

namespace corvane {

namespace {

template <class T>
size_t hashOptional(const std::optional<T>& value) {
    return value ? qHashMulti(0, 1, *value) : ::qHash(0, 0);
}

} // namespace

DiscoveredSession DiscoveredSession::withFolderMissing() const {
    DiscoveredSession copy = *this;
    if (copy.availability == SessionAvailability::ok) copy.availability = SessionAvailability::folderMissing;
    return copy;
}

size_t qHash(const DiscoveredSession& s, size_t seed) noexcept {
    return qHashMulti(seed, s.key, s.provider, s.providerSessionID, hashOptional(s.workingDirectory),
                      hashOptional(s.projectDirectory), hashOptional(s.transcriptPath),
                      hashOptional(s.providerTitle), hashOptional(s.gitBranch), hashOptional(s.createdAt),
                      s.lastActivityAt, s.origin, s.availability, hashOptional(s.conversationID));
}

} // namespace corvane
