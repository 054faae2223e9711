#pragma once

#include "CorvaneCore/Store/FolderSearch.h"

#include <QString>

#include <optional>

namespace corvane {

// One folder offered by the completion of a typed folder path.
class FolderChoice {
public:
    // In the order that hashing numbers them.
    enum class Kind { sessions, noSessions, create };

    // A folder where sessions ran; `path` is the folder as the typed text reached it (it may differ from
    // the hit's own folder, through a link), absent when the choice came from the word match.
    static FolderChoice sessions(FolderHit hit, std::optional<QString> path);
    // An existing folder in which no session ran.
    static FolderChoice noSessions(QString path);
    // A folder that does not exist yet and would be made.
    static FolderChoice create(QString path);

    Kind kind() const { return m_kind; }
    // The hit of `sessions`.
    const std::optional<FolderHit>& hit() const { return m_hit; }
    // The folder's path without trailing "/"; absent only for a `sessions` choice of the word match.
    const std::optional<QString>& path() const { return m_path; }
    // What keeps a row selected across refreshes: "sessions:" and the hit's project key, "none:" or
    // "create:" and the path.
    QString id() const;

    bool operator==(const FolderChoice&) const = default;

private:
    explicit FolderChoice(Kind kind)
        : m_kind(kind) {}
    Kind m_kind;
    std::optional<FolderHit> m_hit;
    std::optional<QString> m_path;
};

size_t qHash(const FolderChoice& choice, size_t seed = 0) noexcept;

} // namespace corvane
