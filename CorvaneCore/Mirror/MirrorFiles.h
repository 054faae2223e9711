#pragma once

// The few file operations through which a mirror changes and checks its copies. Plain blocking calls with no
// locking of their own; failures of the system calls are `SystemError`s named by the call.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace corvane::MirrorFiles {

// Folders the mirror makes, and copies it creates, are the owner's alone.
inline constexpr int folderMode = 0700;
inline constexpr int fileMode = 0600;

// Makes the folder and every missing parent, each 0700; throws `SystemError` "mkdir".
void makeFolders(const QString& folder);

// Writes the bytes at the offset and sets the file's end right after them (a shorter file is extended with
// zeros up to the offset). With `creating` the file (0600) and its folders are made when missing. With
// `modified` the file's modification time is set after the write as `setModified` does.
void write(const QByteArray& bytes, const QString& path, qint64 offset, bool creating,
           std::optional<double> modified = std::nullopt);
// Replaces the whole file (0600) whole or not at all, making its folders; a write that fails leaves the old
// file as it was.
void replace(const QString& path, const QByteArray& contents);
// Renames the source over the destination, making the destination's folders.
void move(const QString& source, const QString& destination);
// Sets the modification time (seconds since 1970), leaving the access time; a refusal is ignored.
void setModified(const QString& path, double seconds);
// The `count` bytes that end at `size` (fewer when `size` is smaller); empty for none; nothing when the
// file cannot be read or holds fewer.
std::optional<QByteArray> tail(const QString& path, qint64 size, qint64 count);

// The verdict on one copy file.
struct Check {
    enum class Kind { holds, trimmed, unusable };
    Kind kind = Kind::unusable;
    // For `trimmed`: the file's inode.
    quint64 inode = 0;
    bool operator==(const Check&) const = default;
};
// A regular file (never through a link at the path) with the inode when one is given and exactly `length`
// bytes holds; a longer one is cut back through its descriptor; anything else is unusable. Never throws.
Check check(const QString& path, qint64 length, std::optional<quint64> inode);

// Removes every regular file below the folder that is not kept (by its path, or its path with links
// resolved), then every folder left empty, deepest first. Links are never followed into folders: a link not
// kept is removed as a link. The folder itself stays; failures are ignored.
void removeEverything(const QString& folder, const QSet<QString>& keep);

} // namespace corvane::MirrorFiles
