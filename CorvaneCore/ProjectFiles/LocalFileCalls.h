#pragma once

// The system calls of the local project files, with paths as text. A path that holds a NUL character
// never reaches a call (which would cut it there and act on another path): it fails with EINVAL.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace corvane::localfiles {

// The bytes of a path as the system takes them; none when the text holds a NUL.
std::optional<QByteArray> nativePath(const QString& path);
QString fromNative(const QByteArray& bytes);
// The text of a name or path that turns back into exactly these bytes; none for one that does not
// (not UTF-8), whose text would name another entry.
std::optional<QString> exactText(QByteArrayView bytes);

// False with errno set when the call fails.
bool lstatPath(const QString& path, struct stat& status);
bool statPath(const QString& path, struct stat& status);
bool canWrite(const QString& path);

// realpath(3) of an absolute path; none (errno set) when it fails or the path is not absolute, which
// would be resolved against the program's working folder.
std::optional<QString> realPath(const QString& path);
// The destination text of a symbolic link; none (errno set) when the path is no link or cannot be read.
std::optional<QString> readLink(const QString& path);

// The C library's message for an error number.
QString errorText(int code);

// Renames without ever replacing an entry at the destination (renameat2 with RENAME_NOREPLACE); where
// the file system refuses the flag, a file or link moves by link and unlink, and only a folder, or a
// file system without hard links, falls back to looking first. 0, or -1 with errno set.
int renameWithoutReplacing(const QString& from, const QString& to);
// The same for names within folders open at descriptors (AT_FDCWD for the working folder).
int renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to);
// The name of a staging entry: ".corvane-save-", 32 random lower-case hexadecimal digits, ".part".
QString stagingName();
bool isStagingName(QByteArrayView name);
// Makes the folder and every missing folder above it (mode 0777 less the creation mask); false with
// errno set when one cannot be made.
bool makeFolders(const QString& path);
// Writes every byte, retrying interrupted writes; false with errno set.
bool writeAll(int descriptor, const QByteArray& bytes);
// Removes an entry and, for a folder, everything in it, never following links; false with errno set
// at the first failure.
bool removeTree(const QString& path);
// The same for a name within a folder open at a descriptor.
bool removeTreeAt(int folder, const char* name);

} // namespace corvane::localfiles
