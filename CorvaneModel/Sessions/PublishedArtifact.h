#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

// A page of the agent vendor's web application that a session published or opened, as an adapter
// reads it from a transcript.
struct PublishedArtifact {
    QUrl url;
    QString title;
    // Absent when the transcript does not say.
    std::optional<Date> publishedAt;
    // The session opened an existing page rather than publishing it.
    bool isOpened = false;

    bool operator==(const PublishedArtifact&) const = default;
};

// A page as the session store gives it back for one session.
struct SessionArtifact {
    QUrl url;
    QString title;
    std::optional<Date> publishedAt;
    // The session only opened the page and did not publish it.
    bool isOnlyOpened = false;

    const QUrl& id() const { return url; }

    // A strict order: the later publication date, a date before none, then the URL text ascending.
    bool isNewer(const SessionArtifact& other) const;

    // One artifact per URL, a published one preferred to an only-opened one and the newer preferred
    // among equals, ordered newest first.
    static QList<SessionArtifact> newestFirst(const QList<SessionArtifact>& artifacts);

    // The same choice and order over artifacts that each carry a companion value.
    template <class Companion>
    static QList<std::pair<SessionArtifact, Companion>>
    newestFirst(const QList<std::pair<SessionArtifact, Companion>>& artifacts);

    bool operator==(const SessionArtifact&) const = default;
};

// Which URLs are pages of the agent vendor's web application.
namespace ArtifactLink {
// "https", the vendor's host (any letter case), no user name and no port; the path is not examined.
bool isClaudePage(const QUrl& url);
// The parsed URL when `text` is such a page.
std::optional<QUrl> page(const QString& text);
} // namespace ArtifactLink

size_t qHash(const PublishedArtifact& artifact, size_t seed = 0) noexcept;
size_t qHash(const SessionArtifact& artifact, size_t seed = 0) noexcept;

template <class Companion>
QList<std::pair<SessionArtifact, Companion>>
SessionArtifact::newestFirst(const QList<std::pair<SessionArtifact, Companion>>& artifacts) {
    QList<std::pair<SessionArtifact, Companion>> chosen;
    QHash<QUrl, qsizetype> indexOfURL;
    for (const auto& entry : artifacts) {
        const SessionArtifact& candidate = entry.first;
        const auto found = indexOfURL.constFind(candidate.url);
        if (found == indexOfURL.cend()) {
            indexOfURL.insert(candidate.url, chosen.size());
            chosen.append(entry);
            continue;
        }
        const SessionArtifact& current = chosen[*found].first;
        const bool replaces = (current.isOnlyOpened && !candidate.isOnlyOpened) ||
                              (current.isOnlyOpened == candidate.isOnlyOpened && candidate.isNewer(current));
        if (replaces) chosen[*found] = entry;
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.first.isNewer(b.first); });
    return chosen;
}

} // namespace corvane
