/*
 * Answers for a path from two caches, one for each form, and fills them from workers. Both
 * synchronous readers go through known(), which on a miss starts work() and returns a provisional
 * path. The awaited calls go straight to work() without looking in the cache, and what they find
 * is kept for later readers.
 */
#include "CorvaneUI/Editors/ResolvedPaths.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include <QDir>

namespace corvane {

ResolvedPaths::ResolvedPaths(const QString& home, QObject* parent)
    : QObject(parent)
    , m_home(FilePaths::key(home.isEmpty() ? QDir::homePath() : home))
    , m_resolvedHome(FilePaths::canonicalDirectory(m_home)) {
    // Seeded so that asking for the home folder's canonical form is a hit from the start.
    m_canonical.insert(m_home, m_resolvedHome);
}

ResolvedPaths::~ResolvedPaths() = default;

ResolvedPaths& ResolvedPaths::shared() {
    // Allocated and not deleted, so it stays usable while other statics are destroyed at exit.
    static ResolvedPaths* const paths = new ResolvedPaths();
    return *paths;
}

QString ResolvedPaths::resolved(const QString& path) {
    return known(Form::resolved, path);
}

QString ResolvedPaths::canonicalDirectory(const QString& path) {
    return known(Form::canonical, path);
}

QCoro::Task<QString> ResolvedPaths::resolving(QString path) {
    return work(Form::resolved, std::move(path), false);
}

QCoro::Task<QString> ResolvedPaths::canonicalizing(QString path) {
    return work(Form::canonical, std::move(path), false);
}

QString ResolvedPaths::known(Form form, const QString& path) {
    const auto& cache = form == Form::resolved ? m_resolved : m_canonical;
    if (const auto found = cache.constFind(path); found != cache.cend()) return *found;
    // The prefix keeps the forms apart: "/a" waits as "r:/a" or "c:/a". work() must build the same
    // key to remove it.
    const QString queued = (form == Form::resolved ? QStringLiteral("r:") : QStringLiteral("c:")) + path;
    if (!m_queued.contains(queued)) {
        m_queued.insert(queued);
        work(form, path, true);
    }
    return FilePaths::standardized(path);
}

QCoro::Task<QString> ResolvedPaths::work(Form form, QString path, bool notify) {
    auto resolving = runOnWorker([form, path] {
        return form == Form::resolved ? FilePaths::resolved(path) : FilePaths::canonicalDirectory(path);
    });
    QString answer = co_await m_lifetime(std::move(resolving));
    (form == Form::resolved ? m_resolved : m_canonical).insert(path, answer);
    m_queued.remove((form == Form::resolved ? QStringLiteral("r:") : QStringLiteral("c:")) + path);
    // Comes after the insert, so a reader that asks again finds the answer.
    if (notify) Q_EMIT changed();
    co_return answer;
}

} // namespace corvane
