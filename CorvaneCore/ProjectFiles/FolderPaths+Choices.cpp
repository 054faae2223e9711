// The folders offered for a typed path: its pieces walked through bounded folder reads, then ranked.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FolderPaths.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneModel/Foundation/SearchText.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QHash>

#include <algorithm>

namespace corvane::FolderPaths {

namespace {

// Bounds on the work of one keystroke.
constexpr int maximumFolderReads = 16;
// How many places go on to the next piece. Each may cost a read, so six at one piece use up to six
// of the sixteen and leave some for the pieces after it.
constexpr qsizetype placesCarried = 6;
// Stands in for the caller's limit when the walk offers nothing and the word match answers
// instead.
constexpr int lastResortLimit = 4;

// A folder reached while walking the typed path, with its resolved path when that may differ.
struct FolderPlace {
    QString path;
    // Absent where the walk did not learn it from a listing; sessions are then looked up by `path`
    // alone.
    std::optional<QString> realPath;
};

// Lower tiers rank first.
enum class RowTier { typed = 0, exact = 1, beginsWithSessions = 2, begins = 3, make = 4 };

// A folder found by the walk, before it is known whether sessions ran there.
struct FolderRow {
    QString path;
    std::optional<QString> realPath;
    RowTier tier;
};

struct RankedChoice {
    FolderChoice choice;
    RowTier tier;
    // The newest activity of the folder's sessions.
    std::optional<Date> used;
    // The row's path, kept beside the choice as the last sort key and as the key for dropping
    // repeats.
    QString path;
};

// Reads folders for one call: each at most once, at most 16 of them, and none once the reader's
// keystroke budget has passed since the call began or the caller was cancelled.
class BoundedFolderReader {
public:
    // The time budget starts here, so build the reader when the call begins. The clock is held by
    // reference and must outlive the reader.
    BoundedFolderReader(std::shared_ptr<SubfolderReading> reading, CancellationToken token,
                        const WallClock& clock)
        : m_reading(std::move(reading))
        , m_token(std::move(token))
        , m_clock(clock)
        , m_began(clock.monotonicNow()) {}

    QCoro::Task<std::optional<FolderEntries>> entries(QString path) {
        // Looked up before the limits, so a folder already read is still answered once the reads
        // or the time are used up.
        if (const auto known = m_read.constFind(path); known != m_read.cend()) co_return *known;
        if (m_read.size() >= maximumFolderReads) co_return std::nullopt;
        if (m_token.isCancelled() || m_clock.monotonicNow() - m_began >= m_reading->keystrokeBudget())
            co_return std::nullopt;
        auto reading = m_reading->entries(FileLocation{.machine = std::nullopt, .path = path});
        std::optional<FolderEntries> answer = co_await std::move(reading);
        // A failed read is stored too: it counts towards the sixteen and is not tried again in
        // this call.
        m_read.insert(path, answer);
        co_return answer;
    }

private:
    std::shared_ptr<SubfolderReading> m_reading;
    CancellationToken m_token;
    const WallClock& m_clock;
    MonotonicInstant m_began;
    QHash<QString, std::optional<FolderEntries>> m_read;
};

qsizetype nonEmptyComponentCount(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts).size();
}

bool isBeforeInScalarOrder(const QString& a, const QString& b) {
    // QString's own order compares UTF-16 units, which puts characters above U+FFFF before those
    // from U+E000 to U+FFFF. Comparing code points avoids that.
    return QStringView(a).toUcs4() < QStringView(b).toUcs4();
}

// Keeps the first place of each path and the order of the rest, so the cut that follows takes the
// earliest ones.
QList<FolderPlace> withoutRepeatedPaths(const QList<FolderPlace>& places) {
    QList<FolderPlace> unique;
    QSet<QString> seen;
    for (const FolderPlace& place : places)
        if (!seen.contains(place.path)) {
            seen.insert(place.path);
            unique.append(place);
        }
    return unique;
}

// Where a subfolder of a listed folder really is.
QString realPathOf(const FolderEntries& entries, const FolderEntries::Folder& folder) {
    // The listing's real path is the base, not the path walked: if `/home/ann/link` leads to
    // `/srv/app`, its subfolder `src` is really `/srv/app/src`.
    return folder.target ? *folder.target : FilePathText::joined(entries.realPath, folder.name);
}

// The folders a relative text's first name can mean: ancestors of known session folders with that
// name (below the home folder's ancestors and the top level), and subfolders of the home folder.
QCoro::Task<QList<FolderPlace>> placesNamed(QString name, QStringList among, QString home,
                                            BoundedFolderReader& reader) {
    const QString folded = SearchText::fold(name);
    QStringList found;
    for (const QString& known : among) {
        // Climbs from the session folder and stops at the home folder, at an ancestor of it, or at
        // a path of fewer than two names. With home `/home/ann` and the name `app`,
        // `/home/ann/work/app/src` gives `/home/ann/work/app` and the climb ends at `/home/ann`;
        // from `/srv/data/app` it ends at `/srv`, which is not tested.
        for (QString path = known;; path = FilePathText::parent(path)) {
            if (path == u"/" || path == home || home.startsWith(path + u'/') ||
                nonEmptyComponentCount(path) < 2)
                break;
            if (SearchText::fold(FilePathText::name(path)) == folded) found.append(path);
        }
    }
    // Takes one of the call's reads. If it fails, the ancestors found above still count.
    auto reading = reader.entries(home);
    if (const auto entries = co_await std::move(reading))
        for (const FolderEntries::Folder& folder : entries->folders)
            if (folder.folded == folded) found.append(FilePathText::joined(home, folder.name));
    // Sorting must come first, as `std::unique` drops only neighbouring repeats, and session
    // folders under one ancestor each add it. It also fixes which six places are kept.
    std::sort(found.begin(), found.end(), isBeforeInScalarOrder);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    QList<FolderPlace> places;
    for (const QString& path : found.first(std::min(found.size(), placesCarried)))
        places.append(FolderPlace{.path = path, .realPath = std::nullopt});
    co_return places;
}

// The words the store's word match looks at.
QString typedText(const Typed& typed) {
    // The start, the middle pieces and the last piece joined by spaces: home, `code` and `ap` give
    // `~ code ap`. A path from the root has an empty first word, so its text begins with a space.
    QStringList words;
    switch (typed.start.kind) {
    case Typed::Start::Kind::home:
        words.append(QStringLiteral("~"));
        break;
    case Typed::Start::Kind::root:
        words.append(QString());
        break;
    case Typed::Start::Kind::named:
        words.append(typed.start.name);
        break;
    }
    words.append(typed.middle);
    words.append(typed.last);
    return words.join(u' ');
}

bool areAllPlainNames(const QStringList& names) {
    return std::all_of(names.begin(), names.end(), FilePathText::isPlainName);
}

// The walk and the ranking; its frame holds this file's own types, so it stays in this file.
QCoro::Task<QList<FolderChoice>> completeTypedPath(Typed typed, QList<FolderSearch::Candidate> known,
                                                   QString home, std::shared_ptr<SubfolderReading> folders,
                                                   int limit, CancellationToken token,
                                                   const WallClock* clock) {
    BoundedFolderReader reader(std::move(folders), token, clock ? *clock : SystemWallClock::shared());

    // Session folders of this computer that still exist, by canonical path; the first hit stays.
    QHash<QString, FolderHit> sessionsAt;
    QStringList among;
    for (const FolderSearch::Candidate& candidate : known) {
        const FolderHit& hit = candidate.hit;
        if (hit.project.machine || hit.project.isMissing) continue;
        const QString key = ProjectKey::canonical(hit.project.path);
        // The key is canonical because the lookups below compare plain text. `among` may hold it
        // twice; `placesNamed` drops the repeats.
        if (!sessionsAt.contains(key)) sessionsAt.insert(key, hit);
        among.append(key);
    }
    // Without a trailing "/" the home folder can be compared with the paths met while climbing in
    // `placesNamed`.
    const QString homeText = FilePathText::trimmed(home);

    QList<FolderPlace> places;
    switch (typed.start.kind) {
    case Typed::Start::Kind::root:
        places.append(FolderPlace{.path = QStringLiteral("/"), .realPath = std::nullopt});
        break;
    case Typed::Start::Kind::home:
        places.append(FolderPlace{.path = homeText, .realPath = std::nullopt});
        break;
    case Typed::Start::Kind::named: {
        auto named = placesNamed(typed.start.name, among, homeText, reader);
        places = co_await std::move(named);
        break;
    }
    }

    QList<FolderRow> rows;
    // Each piece replaces the places with their matching subfolders. From `/home/ann`, the pieces
    // `code` and `app` lead to `/home/ann/code` and then `/home/ann/code/app`, whose subfolders
    // are compared with the last piece further down.
    for (qsizetype index = 0; index < typed.middle.size(); ++index) {
        const QString& piece = typed.middle[index];
        const QString foldedPiece = SearchText::fold(piece);
        QList<FolderPlace> next;
        for (const FolderPlace& place : places) {
            if (piece == u"..") {
                // Goes up in the text without a read: after a link this is the folder that holds
                // the link, not the parent of its target.
                next.append(FolderPlace{.path = FilePathText::parent(place.path), .realPath = std::nullopt});
                continue;
            }
            auto reading = reader.entries(place.path);
            const auto entries = co_await std::move(reading);
            // An unread folder ends this branch without a row to make, since what it holds is not
            // known.
            if (!entries) continue;
            bool matched = false;
            for (const FolderEntries::Folder& folder : entries->folders)
                if (folder.folded == foldedPiece) {
                    // No break here: several names can fold to the same text, and each of them is
                    // followed.
                    matched = true;
                    next.append(FolderPlace{.path = FilePathText::joined(place.path, folder.name),
                                            .realPath = realPathOf(*entries, folder)});
                }
            // A folder to make is offered only for a path typed from the top, and not where
            // another entry, such as a file, already has the name.
            if (matched || !typed.isFromTheTop() || entries->foldedOthers.contains(foldedPiece)) continue;
            // Nothing there yet: the rest of the typed path is one folder to make.
            QStringList names = typed.middle.mid(index);
            // With the middle pieces `code`, `new`, `app` and the last piece `x`, a place
            // `/home/ann/code` that lacks `new` gives `/home/ann/code/new/app/x`. One name that is
            // not plain drops the whole row.
            if (!typed.last.isEmpty()) names.append(typed.last);
            if (!areAllPlainNames(names)) continue;
            QString path = place.path;
            for (const QString& name : names)
                path = FilePathText::joined(path, name);
            rows.append(FolderRow{.path = path, .realPath = std::nullopt, .tier = RowTier::make});
        }
        // Repeats go before the cut, or they would use up the six: `..` from both `/srv/a` and
        // `/srv/b` gives `/srv` twice.
        next = withoutRepeatedPaths(next);
        places = next.first(std::min(next.size(), placesCarried));
    }

    const QString foldedLast = SearchText::fold(typed.last);
    // Names beginning with a dot are offered once the last piece begins with one. The middle
    // pieces need no such test, as they match whole names.
    const bool showsHidden = typed.last.startsWith(u'.');
    for (const FolderPlace& place : places) {
        if (typed.last == u"..") {
            rows.append(FolderRow{
                .path = FilePathText::parent(place.path), .realPath = std::nullopt, .tier = RowTier::typed});
            continue;
        }
        // With no last piece, the place itself is offered, followed by its subfolders that are not
        // hidden. Its own row is added before the read, so it stays if the read fails; the root
        // gets no row of its own.
        if (typed.last.isEmpty()) {
            if (place.path != u"/")
                rows.append(
                    FolderRow{.path = place.path, .realPath = place.realPath, .tier = RowTier::typed});
            auto reading = reader.entries(place.path);
            if (const auto entries = co_await std::move(reading))
                for (const FolderEntries::Folder& folder : entries->folders)
                    if (!folder.name.startsWith(u'.'))
                        rows.append(FolderRow{.path = FilePathText::joined(place.path, folder.name),
                                              .realPath = realPathOf(*entries, folder),
                                              .tier = RowTier::begins});
            continue;
        }
        auto reading = reader.entries(place.path);
        const auto entries = co_await std::move(reading);
        if (!entries) continue;
        // Counted afresh for each place: an exact match in one does not stop another from offering
        // to make the folder.
        bool exact = false;
        for (const FolderEntries::Folder& folder : entries->folders) {
            if ((folder.name.startsWith(u'.') && !showsHidden) || !folder.folded.startsWith(foldedLast))
                continue;
            // For the last piece `app`, a folder `app` is exact, `apple` only begins with it, and
            // `web` was skipped above.
            exact = exact || folder.folded == foldedLast;
            rows.append(FolderRow{.path = FilePathText::joined(place.path, folder.name),
                                  .realPath = realPathOf(*entries, folder),
                                  .tier = folder.folded == foldedLast ? RowTier::exact : RowTier::begins});
        }
        // Partial matches do not prevent this row: `ap` beside `app` and `apple` offers both and
        // also the making of `ap`.
        if (!exact && typed.isFromTheTop() && !entries->foldedOthers.contains(foldedLast) &&
            FilePathText::isPlainName(typed.last))
            rows.append(FolderRow{.path = FilePathText::joined(place.path, typed.last),
                                  .realPath = std::nullopt,
                                  .tier = RowTier::make});
    }

    const auto sessionAt = [&](const QString& path) -> std::optional<FolderHit> {
        if (const auto hit = sessionsAt.constFind(path); hit != sessionsAt.cend()) return *hit;
        return std::nullopt;
    };
    QList<RankedChoice> ranked;
    for (const FolderRow& row : rows) {
        // Nothing exists at this path yet, so no sessions are looked up.
        if (row.tier == RowTier::make) {
            ranked.append(RankedChoice{
                .choice = FolderChoice::create(row.path), .tier = row.tier, .used = {}, .path = row.path});
            continue;
        }
        std::optional<FolderHit> hit = sessionAt(row.path);
        // Finds sessions recorded under a link's target when the folder was reached through the
        // link. The choice still carries the path as typed.
        if (!hit && row.realPath) hit = sessionAt(*row.realPath);
        // A folder that merely begins with the typed text moves up a tier when it has sessions;
        // typed and exact rows keep theirs, so sessions do not lift a partial match above an exact
        // one.
        if (hit)
            ranked.append(
                RankedChoice{.choice = FolderChoice::sessions(*hit, row.path),
                             .tier = row.tier == RowTier::begins ? RowTier::beginsWithSessions : row.tier,
                             .used = hit->lastActivityAt,
                             .path = row.path});
        else
            ranked.append(RankedChoice{.choice = FolderChoice::noSessions(row.path),
                                       .tier = row.tier,
                                       .used = {},
                                       .path = row.path});
    }

    // The file manager's order of names: letter case ignored, runs of digits by value.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const RankedChoice& a, const RankedChoice& b) {
        if (a.tier != b.tier) return a.tier < b.tier;
        if (a.used != b.used) {
            // The newest activity comes first; below, a folder with a known time goes before one
            // without.
            if (a.used && b.used) return *a.used > *b.used;
            return a.used.has_value();
        }
        return StandardOrder::compare(a.path, b.path) < 0;
    });

    QList<FolderChoice> answer;
    QSet<QString> kept;
    for (const RankedChoice& choice : ranked) {
        if (answer.size() >= limit) break;
        // Rows that reached the same session folder by different paths share its canonical path as
        // key. Since the list is already sorted, the best-ranked of them is the one kept. Rows
        // without sessions are compared by their own path.
        const QString key =
            choice.choice.hit() ? ProjectKey::canonical(choice.choice.hit()->project.path) : choice.path;
        if (kept.contains(key)) continue;
        kept.insert(key);
        answer.append(choice.choice);
    }
    // The word match gets the full `known` list, including candidates the walk left out for having
    // a machine or being missing. These choices carry no path, because the typed text did not lead
    // to them.
    if (answer.isEmpty())
        for (const FolderHit& hit : FolderSearch::match(typedText(typed), known, lastResortLimit))
            answer.append(FolderChoice::sessions(hit, std::nullopt));
    co_return answer;
}

} // namespace

// The task owns or shares its arguments except `clock`, which must outlive it; null means the
// shared system clock.
QCoro::Task<QList<FolderChoice>> choices(Typed typed, QList<FolderSearch::Candidate> known, QString home,
                                         std::shared_ptr<SubfolderReading> folders, int limit,
                                         CancellationToken token, const WallClock* clock) {
    return completeTypedPath(std::move(typed), std::move(known), std::move(home), std::move(folders), limit,
                             std::move(token), clock);
}

} // namespace corvane::FolderPaths
