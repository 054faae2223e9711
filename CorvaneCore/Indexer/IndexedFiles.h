#pragma once

#include "CorvaneModel/Files/FileChange.h"
#include "CorvaneModel/Providers/SessionProvider.h"
#include "CorvaneModel/Providers/StoragePattern.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// Which paths of one computer can hold an indexed transcript, from its adapters' storage layouts: a
// change matters when it lies where a transcript pattern can be, or cannot be placed at all.
class IndexedFiles {
public:
    // One storage root of one adapter.
    struct Tree {
        // The root's path components as the adapter gives it and, when links were resolved to another
        // path, those of the resolved path.
        QList<QStringList> roots;
        // The adapter's append-only patterns, in its order.
        QList<StoragePattern> patterns;
    };

    static constexpr qsizetype exclusionLimit = 8;

    IndexedFiles(const QList<std::shared_ptr<const SessionProvider>>& providers, bool resolvingLinks);

    const QList<Tree>& trees() const { return m_trees; }
    // Folders the watcher is told to leave out; at most `exclusionLimit`.
    const QStringList& exclusions() const { return m_exclusions; }

    bool matters(const FileChange& change) const;
    // Whether the change can have taken or brought back a whole tree of transcripts: a storage root (or a
    // folder above one) that came or went, or events the watcher lost.
    bool concernsWholeTree(const FileChange& change) const;

    // The path's components with "." dropped and ".." taking back the one before; links untouched.
    static QStringList components(const QString& path);
    // Whether a file of `pattern` can lie at or below the path of `relative` components.
    static bool reaches(const StoragePattern& pattern, const QStringList& relative);
    // The path with every link resolved; none when it cannot be resolved (it must exist).
    static std::optional<QString> realPath(const QString& path);

private:
    QList<Tree> m_trees;
    QStringList m_exclusions;
};

} // namespace corvane
