/*
 * Works out which paths a watch on another computer must cover for one worktree, and turns a
 * failed git call there into a reason with a sentence for the person. The two halves share no
 * state. `lists` only joins path strings and does not look whether they exist; `Away::of` sorts an
 * exception into a kind, and `Away::words` puts that kind after the computer's name.
 */
#include "CorvaneCore/Git/GitMachine.h"

#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Foundation/PathKey.h"

namespace corvane {

GitMachineWatching::~GitMachineWatching() = default;

GitMachineWatch::Lists GitMachineWatch::lists(const GitWorktreeLocation& location, GitRefFormat format) {
    QStringList gitFolders{pathKey(location.gitDirectory)};
    const QString common = pathKey(location.commonGitDirectory);
    // In a main worktree both locations are one folder, and its paths must not be listed twice. A
    // linked worktree has two folders, so it gets eight files instead of four.
    if (common != gitFolders.first()) gitFolders.append(common);

    Lists result;
    for (const QString& folder : gitFolders) {
        for (const char* name : {"HEAD", "packed-refs", "index", "ORIG_HEAD"})
            result.files.append(folder + u'/' + QLatin1String(name));
    }
    if (format == GitRefFormat::reftable) {
        for (const QString& folder : gitFolders)
            result.folders.append(folder + QStringLiteral("/reftable"));
    } else {
        // Linked worktrees share their branches, so the loose ones are found under the common
        // folder alone.
        result.folders.append(common + QStringLiteral("/refs/heads"));
    }
    return result;
}

std::optional<GitMachineWatch::Away> GitMachineWatch::Away::of(const std::exception_ptr& error) {
    // git's runner throws the connection's own errors; the file system's come mapped already.
    try {
        // A null pointer throws nothing and ends at the absent answer below.
        if (error) std::rethrow_exception(error);
    } catch (const ProjectFileError& fileError) {
        switch (fileError.kind()) {
        case ProjectFileError::Kind::machineNotConnected:
            return notConnected();
        case ProjectFileError::Kind::machineUnreachable:
            return unreachable();
        case ProjectFileError::Kind::tooManyChannels:
            return tooManyTerminals();
        default:
            return std::nullopt;
        }
    } catch (const RemoteError& remoteError) {
        switch (remoteError.kind()) {
        case RemoteError::Kind::notConnected:
            return notConnected();
        case RemoteError::Kind::unreachable:
            return unreachable();
        // The master turned the channel down: its sessions are all taken.
        case RemoteError::Kind::refused:
            return tooManyTerminals();
        default:
            return std::nullopt;
        }
    } catch (...) {
    }
    return std::nullopt;
}

QString GitMachineWatch::Away::words(const QString& name) const {
    switch (m_kind) {
    case Kind::notConnected:
        return name + QStringLiteral(" is not connected");
    case Kind::unreachable:
        return name + QStringLiteral(" is unreachable");
    case Kind::tooManyTerminals:
        return name + QStringLiteral(" has too many open terminals for git to be asked there; close one");
    case Kind::unreadable:
        return name + QStringLiteral("'s answer could not be read: ") + m_detail;
    }
    return name;
}

} // namespace corvane
