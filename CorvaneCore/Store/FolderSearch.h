#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Lists/ArtifactHit.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// A project folder found among the indexed sessions' folders.
struct FolderHit {
    ProjectRef project;
    // The newest activity of a session in the folder.
    Date lastActivityAt;

    ProjectKey id() const { return project.id(); }

    bool operator==(const FolderHit&) const = default;
};

size_t qHash(const FolderHit& hit, size_t seed = 0) noexcept;

// Finds folders by typed words: prepared once per change of the folders, matched on every keystroke.
namespace FolderSearch {

// A typed text must give at least one word of this many characters (Unicode scalar values).
inline constexpr int minimumLength = 2;
// How many folders the session switcher asks for.
inline constexpr int limit = 4;

struct Candidate {
    FolderHit hit;
    QStringList ownName;
    QStringList displayName;
    // `ownName`, then the repository's name when the folder has one.
    QStringList own;
    // The path's words after home shortening, then `own`.
    QStringList path;
};

// One hit per folder (missing ones left out), carrying the newest session's project, newest first.
QList<FolderHit> folders(const QList<SessionSummary>& sessions);
QList<Candidate> prepare(const QList<FolderHit>& hits, const QString& home,
                         const QHash<MachineID, QString>& machineHomes);
// The best `limit` candidates for the typed text: named by it before merely found in their path.
QList<FolderHit> match(const QString& text, const QList<Candidate>& candidates, int limit);
QList<FolderHit> match(const QString& text, const QList<FolderHit>& hits, const QString& home,
                       const QHash<MachineID, QString>& machineHomes, int limit);
// The folder's path components without the home's (or, with no home known, a usual home prefix).
QStringList components(const ProjectRef& project, const std::optional<QString>& home);

} // namespace FolderSearch

// Finds published pages by the words of their titles.
namespace ArtifactSearch {

inline constexpr int limit = 4;

struct Candidate {
    ArtifactHit hit;
    QStringList words;
};

QList<Candidate> prepare(const QList<ArtifactHit>& hits);
// The first `limit` candidates, in their given order, whose title holds every typed word as a prefix.
QList<ArtifactHit> match(const QString& text, const QList<Candidate>& candidates, int limit);
QList<ArtifactHit> match(const QString& text, const QList<ArtifactHit>& hits, int limit);

} // namespace ArtifactSearch

} // namespace corvane
