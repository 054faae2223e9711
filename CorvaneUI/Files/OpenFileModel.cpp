/*
 * Lists a root's files and ranks them in coroutines that leave the heavy work to a worker and
 * store what comes back in bindable properties. load() first ranks the candidates it already has,
 * and runLoading() ranks again once the new listing is in. Loads and rankings each carry a serial
 * number, and an answer whose number is no longer the newest is dropped, so a slow one cannot
 * overwrite a later one. Rankings work on copies of the lists, so the members may change while one
 * runs.
 */
#include "CorvaneUI/Files/OpenFileModel.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QFileInfo>
#include <QSet>

namespace corvane {

OpenFileModel::OpenFileModel(QObject* parent)
    : QObject(parent) {}

OpenFileModel::~OpenFileModel() {
    // The worker holds its own share of the stop source, so the request still reaches a ranking
    // that outlasts this object.
    if (m_rankStop) m_rankStop->request_stop();
}

void OpenFileModel::load(const FileLocation& root, std::shared_ptr<const ProjectFileSystem> fileSystem,
                         bool showsHidden, QStringList unsaved, QStringList recent,
                         std::optional<QString> machineName) {
    const FileKey key{root.machine, FilePathText::trimmed(root.path)};
    if (m_root.value() != key) {
        m_root = key;
        m_rootLocation = root;
        m_candidates.clear();
        m_results = QList<FileMatch::Result>();
        m_query = QString();
    }
    m_unsaved = std::move(unsaved);
    m_recent = std::move(recent);
    // Lets the new unsaved and recent lists count before the listing is done. After a change of
    // root the query and candidates are empty, so only those two lists can give results.
    rank();
    m_isLoading = true;
    runLoading(++m_loadSerial, key, std::move(fileSystem), showsHidden, std::move(machineName));
}

QCoro::Task<void> OpenFileModel::runLoading(int serial, FileKey key,
                                            std::shared_ptr<const ProjectFileSystem> fileSystem,
                                            bool showsHidden, std::optional<QString> machineName) {
    const auto alive = m_lifetime.watch();
    try {
        auto listing = fileSystem->listProject(key.path, showsHidden);
        const ProjectFileLister::Listing listed = co_await alive(std::move(listing));
        // A newer load() or stop() has raised the serial during the wait. The loading flag is then
        // theirs, so leave it untouched.
        if (serial != m_loadSerial) co_return;
        auto making = runOnWorker([paths = listed.paths] {
            QList<FileMatch::Candidate> made;
            made.reserve(paths.size());
            for (const QString& path : paths)
                made.append(FileMatch::Candidate(path));
            return made;
        });
        QList<FileMatch::Candidate> candidates = co_await alive(std::move(making));
        if (serial != m_loadSerial || m_root.value() != key) co_return;
        // An empty, incomplete listing from another computer does not replace candidates already
        // held. With 200 held, no paths listed and isComplete false, the 200 stay and the notice
        // is worded with kept set. On this computer, or when the empty listing is complete, the
        // candidates become empty.
        const bool kept =
            key.machine && listed.paths.isEmpty() && !listed.isComplete && !m_candidates.isEmpty();
        if (!kept) m_candidates = std::move(candidates);
        m_isComplete = listed.isComplete;
        m_notice =
            machineName ? MachineWording::listingNotice(listed.notice, *machineName, kept) : listed.notice;
        m_isLoading = false;
        rank();
    } catch (const CancellationError&) {
    }
}

void OpenFileModel::stop() {
    // Raising both serials makes coroutines still waiting discard their answers; the stop request
    // only lets the ranking's worker end sooner. Results and candidates already stored stay.
    ++m_loadSerial;
    ++m_rankSerial;
    if (m_rankStop) m_rankStop->request_stop();
    m_isLoading = false;
}

void OpenFileModel::setQuery(const QString& query) {
    if (query == m_query.value()) return;
    m_query = query;
    rank();
}

void OpenFileModel::rank() {
    if (m_rankStop) m_rankStop->request_stop();
    // A stop source cannot be reset once stop was requested, so each ranking gets its own.
    m_rankStop = std::make_shared<std::stop_source>();
    std::optional<QString> rootPath;
    // Set only for a root on this computer, because the existence check on recent files looks at
    // the local disk. Recent files of another computer are kept unchecked.
    if (m_rootLocation && m_rootLocation->isLocal()) rootPath = m_rootLocation->path;
    runRanking(++m_rankSerial, m_rankStop, m_query.value(), m_candidates, m_unsaved, m_recent, rootPath);
}

QCoro::Task<void> OpenFileModel::runRanking(int serial, std::shared_ptr<std::stop_source> stop, QString query,
                                            QList<FileMatch::Candidate> candidates, QStringList unsaved,
                                            QStringList recent, std::optional<QString> rootPath) {
    const auto alive = m_lifetime.watch();
    try {
        auto ranking = runOnWorker([=] {
            const std::stop_token token = stop->get_token();
            QString trimmed = query;
            while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
                trimmed.remove(0, 1);
            while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
                trimmed.chop(1);
            // The trimmed text only decides whether there is a query: two spaces count as none,
            // while " ab" is ranked as typed, with its space.
            if (!trimmed.isEmpty()) return FileMatch::rank(query, candidates, limit, token);
            QStringList kept;
            for (const QString& path : recent)
                if (!rootPath || QFileInfo::exists(FilePathText::joined(*rootPath, path))) kept.append(path);
            const QList<FileMatch::Result> rest = FileMatch::rank(QString(), candidates, limit, token);
            if (token.stop_requested()) return QList<FileMatch::Result>();
            return unqueried(unsaved, kept, rest, limit);
        });
        QList<FileMatch::Result> results = co_await alive(std::move(ranking));
        if (serial != m_rankSerial || stop->stop_requested()) co_return;
        m_results = std::move(results);
        // New results start at the first row, even when a reload ranked the same query again.
        if (m_selection.value() != 0) m_selection = 0;
    } catch (const CancellationError&) {
    }
}

// Takes only the paths of `rest`, in order, and skips repeats. With limit 3, unsaved [a, b],
// recent [b, c] and rest [a, d] give a, b, c: the second b is skipped, and the list is full before
// d.
QList<FileMatch::Result> OpenFileModel::unqueried(const QStringList& unsaved, const QStringList& recent,
                                                  const QList<FileMatch::Result>& rest, int limit) {
    QList<FileMatch::Result> made;
    QSet<QString> seen;
    const auto add = [&](const QString& path) {
        if (made.size() >= limit || seen.contains(path)) return;
        seen.insert(path);
        made.append({path, 0, {}});
    };
    for (const QString& path : unsaved)
        add(path);
    for (const QString& path : recent)
        add(path);
    for (const FileMatch::Result& result : rest)
        add(result.path);
    return made;
}

std::optional<QStringList> OpenFileModel::listedPaths(const FileLocation& location) const {
    const std::optional<FileKey> root = m_root.value();
    if (!root || root->machine != location.machine || root->path != FilePathText::trimmed(location.path) ||
        m_candidates.isEmpty())
        return std::nullopt;
    QStringList paths;
    paths.reserve(m_candidates.size());
    for (const FileMatch::Candidate& candidate : m_candidates)
        paths.append(candidate.path);
    return paths;
}

std::optional<QString> OpenFileModel::selectedPath() const {
    const QList<FileMatch::Result> results = m_results.value();
    const int index = m_selection.value();
    // Empty results leave the selection at 0, and 0 >= 0 then gives none.
    if (index < 0 || index >= results.size()) return std::nullopt;
    return results.at(index).path;
}

void OpenFileModel::selectNext() {
    // Stops at the last row without wrapping: with three results, index 2 stays because 2 + 1 is
    // not below 3.
    if (m_selection.value() + 1 < m_results.value().size()) m_selection = m_selection.value() + 1;
}

void OpenFileModel::selectPrevious() {
    if (m_selection.value() >= 1) m_selection = m_selection.value() - 1;
}

} // namespace corvane
