// Matching typed words against the indexed folders and the titles of published pages.

#include "CorvaneCore/Store/FolderSearch.h"

#include "CorvaneModel/Foundation/SearchText.h"

#include <algorithm>

namespace corvane {

// Sessions are reduced to one hit per folder by folders(), prepare() splits the names and paths of
// those hits into words, and match() compares typed words with the prepared lists as prefixes.
// Published pages take a shorter route: their titles are split once and filtered in the given
// order, without ranking. Typed text and candidates go through the same word splitter, so both
// sides are compared in the same form. Nothing is remembered between calls; the caller holds the
// candidates and must prepare them again when the hits change.
size_t qHash(const FolderHit& hit, size_t seed) noexcept {
    return qHashMulti(seed, hit.project, hit.lastActivityAt);
}

namespace {

QStringList words(const QString& text) {
    return SearchText::words(text);
}

// Counted in Unicode scalar values: a letter outside the Basic Multilingual Plane is one character.
bool hasLongEnoughWord(const QStringList& typed) {
    // One long word is enough: "a src" passes although "a" alone does not. An empty list gives
    // false, so text without words matches nothing.
    return std::any_of(typed.cbegin(), typed.cend(), [](const QString& word) {
        return QStringView(word).toUcs4().size() >= FolderSearch::minimumLength;
    });
}

bool prefixesSome(const QString& word, const QStringList& candidates) {
    return std::any_of(candidates.cbegin(), candidates.cend(),
                       [&](const QString& candidate) { return candidate.startsWith(word); });
}

// Word order is free, and two typed words may begin the same candidate word. An empty `typed`
// would give true, which is why the callers test hasLongEnoughWord first.
bool everyPrefixes(const QStringList& typed, const QStringList& candidates) {
    return std::all_of(typed.cbegin(), typed.cend(),
                       [&](const QString& word) { return prefixesSome(word, candidates); });
}

// The later activity first, equal times by key text.
bool newerFirst(const FolderHit& a, const FolderHit& b) {
    if (a.lastActivityAt != b.lastActivityAt) return a.lastActivityAt > b.lastActivityAt;
    return a.id().rawValue() < b.id().rawValue();
}

QStringList pathComponents(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

QList<FolderHit> FolderSearch::folders(const QList<SessionSummary>& sessions) {
    QList<FolderHit> hits;
    // Positions in `hits`, which stay valid during the loop because hits are only appended or
    // replaced in place.
    QHash<ProjectKey, qsizetype> indexOf;
    for (const SessionSummary& session : sessions) {
        const std::optional<ProjectRef>& project = session.project();
        if (!project || project->isMissing) continue;
        const ProjectKey key = project->id();
        const auto found = indexOf.constFind(key);
        if (found == indexOf.cend()) {
            indexOf.insert(key, hits.size());
            hits.append(FolderHit{*project, session.lastActivityAt()});
        } else if (session.lastActivityAt() > hits[*found].lastActivityAt) {
            // The whole hit is replaced, so the project's details come from the newest session
            // too. On equal times the session seen first stays.
            hits[*found] = FolderHit{*project, session.lastActivityAt()};
        }
    }
    std::stable_sort(hits.begin(), hits.end(), newerFirst);
    return hits;
}

QStringList FolderSearch::components(const ProjectRef& project, const std::optional<QString>& home) {
    const QStringList parts = pathComponents(project.path);
    if (home) {
        const QStringList homeParts = pathComponents(*home);
        // Whole components are compared, so /home/me does not count as the home of /home/mel/app.
        // The home folder itself keeps its components, since stripping them would leave no path
        // words: with home /home/me, /home/me/src/app gives "src", "app", while /home/me gives
        // "home", "me".
        if (!homeParts.isEmpty() && homeParts.size() < parts.size() &&
            std::equal(homeParts.cbegin(), homeParts.cend(), parts.cbegin()))
            return parts.mid(homeParts.size());
        return parts;
    }
    // Needs a third component for the same reason: /Users/me/app gives "app", but /Users/me stays
    // whole.
    if (parts.size() >= 3 && (parts[0] == QLatin1String("home") || parts[0] == QLatin1String("Users")))
        return parts.mid(2);
    if (parts.size() >= 2 && parts[0] == QLatin1String("root")) return parts.mid(1);
    return parts;
}

QList<FolderSearch::Candidate> FolderSearch::prepare(const QList<FolderHit>& hits, const QString& home,
                                                     const QHash<MachineID, QString>& machineHomes) {
    QList<Candidate> candidates;
    for (const FolderHit& hit : hits) {
        if (hit.project.isMissing) continue;
        Candidate candidate;
        candidate.hit = hit;
        candidate.ownName = words(hit.project.folderName());
        candidate.displayName = words(hit.project.displayName());
        candidate.own = candidate.ownName;
        if (const std::optional<QString> repository = hit.project.repositoryName())
            candidate.own += words(*repository);
        // Stays empty for a folder on a machine whose home is not known, which makes components()
        // fall back to the usual home prefixes.
        std::optional<QString> folderHome;
        if (hit.project.machine) {
            const auto found = machineHomes.constFind(*hit.project.machine);
            if (found != machineHomes.cend()) folderHome = *found;
        } else {
            folderHome = home;
        }
        for (const QString& component : components(hit.project, folderHome))
            candidate.path += words(component);
        // Adding `own` lets a repository name match even when it is not in the path, and makes the
        // path list a superset that match() can filter on first.
        candidate.path += candidate.own;
        candidates.append(std::move(candidate));
    }
    return candidates;
}

QList<FolderHit> FolderSearch::match(const QString& text, const QList<Candidate>& candidates, int limit) {
    const QStringList typed = words(text);
    if (!hasLongEnoughWord(typed)) return {};
    QList<std::pair<int, const FolderHit*>> ranked;
    for (const Candidate& candidate : candidates) {
        // This filter comes before the tiers, so a display name alone cannot bring a folder in.
        if (candidate.path.isEmpty() || !everyPrefixes(typed, candidate.path)) continue;
        // With ownName and own "app core" under the path "src", typing "app core" gives 3, "core
        // ap" gives 2, "src ap" gives 1 because the last word begins an own word, and "app src"
        // gives 0.
        int tier = 0;
        if (typed == candidate.ownName || typed == candidate.displayName)
            tier = 3;
        else if (everyPrefixes(typed, candidate.own))
            tier = 2;
        else if (prefixesSome(typed.last(), candidate.own))
            tier = 1;
        // Points into `candidates`, which outlives the ranking; the hits are copied only once they
        // make the result.
        ranked.append({tier, &candidate.hit});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return newerFirst(*a.second, *b.second);
    });
    QList<FolderHit> result;
    for (const auto& [tier, hit] : ranked) {
        if (result.size() >= limit) break;
        result.append(*hit);
    }
    return result;
}

QList<FolderHit> FolderSearch::match(const QString& text, const QList<FolderHit>& hits, const QString& home,
                                     const QHash<MachineID, QString>& machineHomes, int limit) {
    // The temporary candidates live until the inner call returns, and the result holds copies.
    return match(text, prepare(hits, home, machineHomes), limit);
}

QList<ArtifactSearch::Candidate> ArtifactSearch::prepare(const QList<ArtifactHit>& hits) {
    QList<Candidate> candidates;
    candidates.reserve(hits.size());
    for (const ArtifactHit& hit : hits)
        candidates.append(Candidate{hit, words(hit.artifact.title)});
    return candidates;
}

QList<ArtifactHit> ArtifactSearch::match(const QString& text, const QList<Candidate>& candidates, int limit) {
    const QStringList typed = words(text);
    if (!hasLongEnoughWord(typed)) return {};
    QList<ArtifactHit> result;
    for (const Candidate& candidate : candidates) {
        // Stopping early means the order of the candidates decides which matches are returned. A
        // limit of zero returns none.
        if (result.size() >= limit) break;
        if (everyPrefixes(typed, candidate.words)) result.append(candidate.hit);
    }
    return result;
}

QList<ArtifactHit> ArtifactSearch::match(const QString& text, const QList<ArtifactHit>& hits, int limit) {
    return match(text, prepare(hits), limit);
}

} // namespace corvane
