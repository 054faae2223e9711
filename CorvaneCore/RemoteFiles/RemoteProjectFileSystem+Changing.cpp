/*
 * Creates, moves and deletes entries on another computer. Each change first awaits changing(),
 * which yields the link and the protected roots, then builds its script, sends it through
 * loggingRefusal, and publishes the touched paths once the answer is in. A throw on the way skips
 * both the publishing and the success log. The methods dereference link.dialect without a test of
 * their own, because changing() has made it.
 */
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem_p.h"

namespace corvane {

namespace {

namespace ChangeScripts = RemoteFileScripts;

// A change's answer; a refusal is logged with its kind and passed on, as a cancellation is.
template <typename A>
QCoro::Task<A> loggingRefusal(QCoro::Task<A> answering, QString machine, const char* what) {
    // Cancellation has its own handler in front, so it passes without a warning. The pointer in
    // what is used after the await and must outlive the task; the callers pass literals.
    try {
        co_return co_await std::move(answering);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        qCWarning(Log::files(), "files on %s: %s was refused: %s", qUtf8Printable(machine), what,
                  qUtf8Printable(RemoteProjectFileSystem::kind(std::current_exception())));
        throw;
    }
}

} // namespace

// The link is taken before the roots are awaited and returned with them, so a change runs over the
// same link whose dialect was tested here.
QCoro::Task<std::pair<RemoteProjectFileSystem::Link, QStringList>> RemoteProjectFileSystem::changing() const {
    Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(remoteFiles::unusableTools());
    auto resolving = currentProtectedRoots();
    QStringList roots = co_await std::move(resolving);
    co_return std::pair{std::move(link), std::move(roots)};
}

QCoro::Task<FileStat> RemoteProjectFileSystem::createEmpty(QString path) const {
    auto preparing = changing();
    const auto [link, roots] = co_await std::move(preparing);
    auto request = ChangeScripts::createEmpty(path, roots, *link.dialect);
    auto answering = loggingRefusal(answer(std::move(request), link), m_id.rawValue(), "a create");
    const FileStat made = co_await std::move(answering);
    publish(path);
    qCInfo(Log::files(), "files on %s: a file was created", qUtf8Printable(m_id.rawValue()));
    co_return made;
}

QCoro::Task<FileStat> RemoteProjectFileSystem::createFolder(QString path) const {
    auto preparing = changing();
    const auto [link, roots] = co_await std::move(preparing);
    auto request = ChangeScripts::createFolder(path, roots, *link.dialect);
    auto answering = loggingRefusal(answer(std::move(request), link), m_id.rawValue(), "a folder's create");
    const FileStat made = co_await std::move(answering);
    publish(path);
    qCInfo(Log::files(), "files on %s: a folder was created", qUtf8Printable(m_id.rawValue()));
    co_return made;
}

QCoro::Task<FileMove> RemoteProjectFileSystem::moveEntry(QString path, QString destination) const {
    auto preparing = changing();
    const auto [link, roots] = co_await std::move(preparing);
    // Both requests are built from the same paths before either is sent; answerOrLook takes the
    // pair, where the creates hand a single request to answer.
    auto act = ChangeScripts::move(path, destination, roots, *link.dialect);
    auto look = ChangeScripts::moveLanded(path, destination, *link.dialect);
    auto answering = loggingRefusal(answerOrLook(std::move(act), std::move(look), link), m_id.rawValue(), "a move");
    const FileMove moved = co_await std::move(answering);
    // A move changes two places: the entry left one path and appeared at the other.
    publish(path);
    publish(destination);
    qCInfo(Log::files(), "files on %s: an entry was moved", qUtf8Printable(m_id.rawValue()));
    co_return moved;
}

QCoro::Task<FileRemoval> RemoteProjectFileSystem::removeEntry(QString path) const {
    auto preparing = changing();
    const auto [link, roots] = co_await std::move(preparing);
    auto act = ChangeScripts::remove(path, roots, *link.dialect);
    auto look = ChangeScripts::removeLanded(path, *link.dialect);
    auto answering = loggingRefusal(answerOrLook(std::move(act), std::move(look), link), m_id.rawValue(), "a delete");
    const FileRemoval removed = co_await std::move(answering);
    publish(path);
    qCInfo(Log::files(), "files on %s: an entry was deleted", qUtf8Printable(m_id.rawValue()));
    co_return removed;
}

} // namespace corvane
