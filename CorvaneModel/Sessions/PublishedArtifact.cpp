/*
 * Orders a session's artifacts, decides which URLs count as vendor pages and hashes both artifact
 * types. isNewer is the order that newestFirst uses both to choose between duplicates of a URL and
 * to sort the result.
 */
#include "CorvaneModel/Sessions/PublishedArtifact.h"

#include "CorvaneModel/Foundation/ClaudeVendorHost.h"
#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

namespace {

const QLatin1StringView vendorHost(claudeVendorHost);

QString urlText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

bool SessionArtifact::isNewer(const SessionArtifact& other) const {
    if (publishedAt && other.publishedAt && *publishedAt != *other.publishedAt)
        return *publishedAt > *other.publishedAt;
    if (publishedAt && !other.publishedAt) return true;
    if (!publishedAt && other.publishedAt) return false;
    // Reached when both dates are equal or both are missing; the URL text then makes the order
    // independent of the input order.
    return urlText(url) < urlText(other.url);
}

QList<SessionArtifact> SessionArtifact::newestFirst(const QList<SessionArtifact>& artifacts) {
    // Each artifact gets a dummy companion of 0, so the template holds the only copy of the
    // choosing and sorting rules; the companions are dropped afterwards.
    QList<std::pair<SessionArtifact, int>> paired;
    paired.reserve(artifacts.size());
    for (const SessionArtifact& artifact : artifacts)
        paired.append({artifact, 0});
    QList<SessionArtifact> out;
    for (auto& entry : newestFirst(paired))
        out.append(std::move(entry.first));
    return out;
}

namespace ArtifactLink {

bool isClaudePage(const QUrl& url) {
    if (url.scheme().toLower() != u"https") return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || host != vendorHost) return false;
    // port() gives -1 only when the URL names no port, so even an explicit :443 is refused.
    return url.userName().isEmpty() && url.port() == -1;
}

std::optional<QUrl> page(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // StrictMode makes malformed text invalid, where the tolerant mode would try to correct it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isClaudePage(url)) return std::nullopt;
    return url;
}

} // namespace ArtifactLink

size_t qHash(const PublishedArtifact& artifact, size_t seed) noexcept {
    return qHashMulti(seed, artifact.url, artifact.title, qHashOptional(artifact.publishedAt),
                      artifact.isOpened);
}

size_t qHash(const SessionArtifact& artifact, size_t seed) noexcept {
    return qHashMulti(seed, artifact.url, artifact.title, qHashOptional(artifact.publishedAt),
                      artifact.isOnlyOpened);
}

} // namespace corvane
