/*
 * Finds out whether the untracked folders of the shown worktree hold repositories of their own,
 * and keeps one verdict for each folder path. lookIntoFolders drops outdated verdicts and picks
 * the folders still without one, lookInto walks those one after another, and look searches a
 * single folder level by level. The answers lie in m_folderVerdicts by worktree, the paths being
 * walked in m_folderLooks, and the times of failed looks in m_unknownSince. A path is marked as
 * being walked before the first co_await and released once its verdict is stored, so repeated
 * calls start no second walk.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"

#include <memory>
#include <vector>

namespace corvane {

namespace {

// How many file-system calls one look makes at a time, so that a hung mount never holds the shared worker
// pool.
constexpr int callsAtOnce = 2;

// A default Answer is unknown, which is what failed or incomplete calls return. `entries` counts
// everything listed, files included, while `subfolders` holds just what the next level has to
// visit.
struct Answer {
    enum class Kind { folders, repository, unknown };
    Kind kind = Kind::unknown;
    QStringList subfolders;
    qint64 entries = 0;
};

// The stat comes before the listing, so a repository is recognised without being listed. Whatever
// is found under the marker's name counts, a file as well as a folder.
QCoro::Task<Answer> lookOnce(QString folder, std::shared_ptr<const ProjectFileSystem> fileSystem) {
    const QString marker = folder == u"/" ? QStringLiteral("/.git") : folder + QStringLiteral("/.git");
    try {
        auto stating = fileSystem->stat(marker);
        const std::optional<FileStat> found = co_await std::move(stating);
        if (found) co_return Answer{Answer::Kind::repository, {}, 0};
    } catch (const std::exception&) {
        co_return Answer{};
    }
    try {
        auto listing = fileSystem->list(folder, true);
        const FolderListing listed = co_await std::move(listing);
        // A partial listing might leave out the very subfolder that holds a repository, so it
        // counts as unknown and not as a list of folders.
        if (!listed.isComplete || listed.unshowableCount != 0) co_return Answer{};
        Answer answer{Answer::Kind::folders, {}, qint64(listed.entries.size())};
        // Symbolic links are not followed; a link to a parent folder would otherwise send the walk
        // round in circles.
        for (const FolderListing::Entry& entry : listed.entries)
            if (entry.stat.kind == FileStat::Kind::folder && !entry.stat.symlinkTarget &&
                entry.name != u".git")
                answer.subfolders.append(entry.path);
        co_return answer;
    } catch (const std::exception&) {
        co_return Answer{};
    }
}

// One of the walkers of a level: takes the next folder until none is left.
QCoro::Task<> walkLevel(std::shared_ptr<QStringList> level, std::shared_ptr<qsizetype> next,
                        std::shared_ptr<QList<Answer>> answers,
                        std::shared_ptr<const ProjectFileSystem> fileSystem) {
    // The test and the increment have no co_await between them, so walkers resuming on one thread
    // never take the same folder.
    while (*next < level->size()) {
        const QString folder = level->at((*next)++);
        auto looking = lookOnce(folder, fileSystem);
        Answer answer = co_await std::move(looking);
        const bool stops = answer.kind == Answer::Kind::repository;
        answers->append(std::move(answer));
        // A repository decides the walk whatever the others say; the rest need not be asked.
        if (stops) *next = level->size();
    }
}

} // namespace

// Walks breadth first, so that `depth` tells the folder itself (0) from anything below it. The
// folder counts towards `limit`: with a limit of 1, a folder with one subfolder reaches 2 and is
// tooBig, while one without subfolders is plain.
QCoro::Task<FolderVerdict> ChangesModel::look(QString folder,
                                              std::shared_ptr<const ProjectFileSystem> fileSystem, int limit,
                                              int entryLimit) {
    if (limit < 1) co_return FolderVerdict::tooBig;
    auto level = std::make_shared<QStringList>(QStringList{FilePathText::trimmed(folder)});
    int depth = 0;
    qint64 entries = 0;
    qint64 folders = 1;
    while (true) {
        auto next = std::make_shared<qsizetype>(0);
        auto answers = std::make_shared<QList<Answer>>();
        std::vector<QCoro::Task<>> walkers;
        // A QCoro task starts running when it is called, so the walkers are all under way here and
        // the loop below just waits for them. A level of one folder gets one walker.
        for (int i = 0; i < callsAtOnce && i < level->size(); ++i)
            walkers.push_back(walkLevel(level, next, answers, fileSystem));
        for (auto& walker : walkers)
            co_await std::move(walker);
        bool unknown = false;
        QStringList nextLevel;
        // The whole level is read before `unknown` is acted on: a repository found beside an
        // unreadable folder still gives holdsRepository.
        for (const Answer& answer : *answers) {
            if (answer.kind == Answer::Kind::repository)
                co_return depth == 0 ? FolderVerdict::repository : FolderVerdict::holdsRepository;
            if (answer.kind == Answer::Kind::unknown) unknown = true;
        }
        if (unknown) co_return FolderVerdict::unknown;
        for (const Answer& answer : *answers) {
            nextLevel += answer.subfolders;
            entries += answer.entries;
        }
        if (entries > entryLimit) co_return FolderVerdict::tooBig;
        ++depth;
        if (nextLevel.isEmpty()) co_return FolderVerdict::plain;
        // Counted before the next level is walked, so no call is made for a level that would pass
        // the limit. The shared list is replaced afterwards, when no walker reads it any more.
        folders += nextLevel.size();
        if (folders > limit) co_return FolderVerdict::tooBig;
        *level = std::move(nextLevel);
    }
}

// An empty result means that no verdict is stored or that the row is no untracked folder. It
// differs from FolderVerdict::unknown, which is the stored result of a look that failed.
std::optional<FolderVerdict> ChangesModel::folderVerdict(const Row& row) const {
    if (!row.isUntrackedFolder()) return std::nullopt;
    const auto worktree = m_worktree.value();
    if (!worktree) return std::nullopt;
    const auto verdicts = m_folderVerdicts.value();
    const auto stored = verdicts.constFind(*worktree);
    if (stored == verdicts.constEnd()) return std::nullopt;
    const auto found = stored->constFind(row.change.path);
    if (found == stored->constEnd()) return std::nullopt;
    return *found;
}

void ChangesModel::lookIntoFolders() {
    const auto worktree = m_worktree.value();
    if (!worktree || !isShown()) return;
    if (m_window.isSeen && !m_window.isSeen()) return;
    const QSet<QString> underWay = m_folderLooks.value(*worktree);
    QList<Row> folders;
    QSet<QString> paths;
    for (const Row& row : rows(Group::unstaged)) {
        // Rows skipped here are missing from `paths` too, so a verdict stored for them is dropped
        // below.
        if (!row.isUntrackedFolder() || !row.change.isExactName) continue;
        folders.append(row);
        paths.insert(row.change.path);
    }
    const Date at = now();
    const QHash<QString, Date> since = m_unknownSince.value(*worktree);
    QHash<FileLocation, Verdicts> all = m_folderVerdicts.value();
    const Verdicts stored = all.value(*worktree);
    Verdicts kept;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!paths.contains(it.key())) continue;
        // An unknown verdict expires after unknownLifeSeconds and its folder is then asked again.
        // The age is tested when this method runs; nothing here wakes it.
        if (*it == FolderVerdict::unknown) {
            const auto when = since.constFind(it.key());
            if (when != since.constEnd() && at.secondsSince(*when) >= unknownLifeSeconds) continue;
        }
        kept.insert(it.key(), *it);
    }
    if (kept != stored) {
        if (kept.isEmpty())
            all.remove(*worktree);
        else
            all.insert(*worktree, kept);
        m_folderVerdicts = all;
    }
    QList<Row> wanted;
    for (const Row& row : folders)
        if (!kept.contains(row.change.path) && !underWay.contains(row.change.path)) wanted.append(row);
    if (!wanted.isEmpty()) lookInto(wanted, *worktree);
}

QCoro::Task<ChangesModel::Verdicts> ChangesModel::lookInto(QList<Row> rows, FileLocation location) {
    if (rows.isEmpty()) co_return Verdicts{};
    const auto alive = m_lifetime.watch();
    QSet<QString>& looking = m_folderLooks[location];
    for (const Row& row : rows)
        looking.insert(row.change.path);
    // Finds the set again instead of using `looking`: other calls may change m_folderLooks during
    // the co_awaits, and that can leave a reference into the hash dangling.
    const auto release = [this, &rows, &location] {
        auto found = m_folderLooks.find(location);
        if (found == m_folderLooks.end()) return;
        for (const Row& row : rows)
            found->remove(row.change.path);
        if (found->isEmpty()) m_folderLooks.erase(found);
    };
    Verdicts found;
    try {
        auto finding = fileSystem(location.machine);
        const std::shared_ptr<const ProjectFileSystem> fileSystem = co_await alive(std::move(finding));
        if (!fileSystem) {
            // These unknowns go to the caller without being stored, so the next lookIntoFolders
            // asks for the same folders again.
            release();
            for (const Row& row : rows)
                found.insert(row.change.path, FolderVerdict::unknown);
            co_return found;
        }
        const QString root = FilePathText::trimmed(location.path);
        // One folder after another, so that the whole look keeps to its cap of calls.
        for (const Row& row : rows) {
            const QString relative = FilePathText::trimmed(row.change.path);
            auto walking = look(root == u"/" ? u'/' + relative : root + u'/' + relative, fileSystem);
            const FolderVerdict verdict = co_await alive(std::move(walking));
            found.insert(row.change.path, verdict);
        }
    } catch (const CancellationError&) {
        // Returns without touching a member, since the model may be gone by now.
        co_return found;
    }
    // Read afresh after the waits and merged, so verdicts stored meanwhile survive. They go under
    // `location`, as m_worktree may have changed since.
    QHash<FileLocation, Verdicts> all = m_folderVerdicts.value();
    Verdicts merged = all.value(location);
    for (auto it = found.begin(); it != found.end(); ++it)
        merged.insert(it.key(), *it);
    if (merged != all.value(location)) {
        all.insert(location, merged);
        m_folderVerdicts = all;
    }
    const Date at = now();
    // operator[] creates an entry even when there is nothing to note, which is why an empty one is
    // removed below.
    QHash<QString, Date>& since = m_unknownSince[location];
    for (auto it = found.begin(); it != found.end(); ++it) {
        if (*it == FolderVerdict::unknown)
            since.insert(it.key(), at);
        else
            since.remove(it.key());
    }
    if (since.isEmpty()) m_unknownSince.remove(location);
    // Released after the verdicts are stored, so code that reacts to the assignment finds the mark
    // or the verdict.
    release();
    co_return found;
}

void ChangesModel::forgetVerdicts(const QSet<FolderVerdict>& kinds) {
    const auto worktree = m_worktree.value();
    if (!worktree) return;
    QHash<FileLocation, Verdicts> all = m_folderVerdicts.value();
    const auto stored = all.find(*worktree);
    if (stored == all.end()) return;
    bool changed = false;
    for (auto it = stored->begin(); it != stored->end();) {
        if (kinds.contains(*it)) {
            it = stored->erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (!changed) return;
    if (stored->isEmpty()) all.erase(stored);
    m_folderVerdicts = all;
    lookIntoFolders();
}

} // namespace corvane
