#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"

#include <QHashFunctions>
#include <QUrl>

namespace corvane {

// A published page paired with the session that published or opened it.
struct ArtifactHit {
    SessionArtifact artifact;
    SessionSummary session;

    const QUrl& id() const { return artifact.url; }

    bool operator==(const ArtifactHit&) const = default;
};

inline size_t qHash(const ArtifactHit& hit, size_t seed = 0) noexcept {
    return qHashMulti(seed, hit.artifact, hit.session);
}

} // namespace corvane
