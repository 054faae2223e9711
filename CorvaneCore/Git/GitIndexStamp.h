#pragma once

#include "CorvaneCore/Git/GitWorktreeLocation.h"
#include "CorvaneCore/Git/GitWriteOutcomes.h"
#include "CorvaneModel/Projects/GitChange.h"

#include <QByteArray>
#include <QSet>

#include <optional>

namespace corvane {

class GitCommands;

// What the staged side of a worktree's status depends on, read from its git folders without running
// git: the index file and HEAD with the branch it names. Two equal stamps mean the index holds the same
// bytes under the same HEAD commit, so the staged changes are the same.
//
// git replaces the index and every loose reference by renaming a new file over the old, and ends the
// index with a checksum of all it holds; the stamp keeps that checksum beside the file's identity.
struct GitIndexStamp {
    struct File {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;

        bool operator==(const File&) const = default;
    };

    // Absent (size -1) before the first `git add`.
    File index;
    QByteArray indexTrailer;
    QByteArray head;
    // The loose branch file's bytes, or, without one, packed-refs' identity (absent: size -1).
    std::optional<QByteArray> looseBranch;
    File packedRefs;

    bool operator==(const GitIndexStamp&) const = default;

    // Absent when the stamp could not tell a change: a layout it does not read (reftable, a HEAD naming
    // a reference outside refs/heads, an index written without its checksum), or a read that failed.
    static std::optional<GitIndexStamp> read(const GitWorktreeLocation& location);
    // Whether git, run with these commands, uses the index and references `read` looks at.
    static bool fits(const GitCommands& commands);
};

// A status read between two equal stamps: the list it gave belongs to that stamp.
struct GitStagedSeen {
    GitIndexStamp stamp;
    GitChangeList list;
    GitListedHead head;

    // HEAD's commit (absent on a branch without one) when the index stamped `now` still stages exactly
    // the staged sides of `expecting` under `under` (absent: any HEAD). Absent otherwise: the caller
    // asks git.
    std::optional<std::optional<QString>> stillStages(const GitIndexStamp& now,
                                                      const QList<GitChange>& expecting,
                                                      const std::optional<GitListedHead>& under) const;
    // Whether the two lists' staged sides are the same entries in the same order.
    static bool sameStaged(const QList<GitChange>& listed, const QList<GitChange>& expecting);
};

} // namespace corvane
