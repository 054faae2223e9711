#pragma once

// Writing a file whole or not at all. The new bytes go into a file of their own beside the old one, each
// write checked, flushed to the disk, and only then renamed over the old file; on any failure the old file
// is left exactly as it was and the new one is removed. A full disk (ENOSPC) or a size limit (EFBIG) that
// stops a write part of the way is a failure like any other, never a short file under the old name.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace corvane {

// What stopped a write: the step ("open", "write", "fsync", "close", "chmod", "rename", "mkdir"), the errno
// value and the file.
struct FileWriteFailure {
    QString step;
    QString path;
    int code = 0;

    // "could not write /some/file: No space left on device".
    QString description() const;
    bool operator==(const FileWriteFailure&) const = default;
};

struct WholeFileOptions {
    // The file's permissions, exactly (the umask does not narrow them). None keeps those of the file it
    // replaces, and gives a new one 0666 less the umask.
    std::optional<mode_t> mode;
    // Flushes the folder after the rename too, so that the new file, not the old one, is there after a
    // power cut. Files made afresh at every start can leave it.
    bool syncsFolder = true;
    // A symbolic link at the path is followed and the file it leads to replaced (a person may keep
    // their settings elsewhere and link them); otherwise the link itself is replaced.
    bool followsLink = false;
    // The name in the file's folder that the new file is written under before it takes the file's place.
    // A fixed one suits a file that only one writer writes: whatever a write cut short (a crash) left
    // there is removed by the next instead of staying for good. None takes a fresh hidden name each time.
    std::optional<QString> stagingName;
};

// Replaces (or creates) the file at `path` with `bytes`. Its folder must exist; a file there that may not
// be written is refused ("open", EACCES). None when the file now holds them; the failure otherwise, with
// the file at the path as it was and nothing left beside it.
std::optional<FileWriteFailure> writeWholeFile(const QString& path, QByteArrayView bytes,
                                               const WholeFileOptions& options = {});

// A new file made under a name of its own in a folder open at a descriptor, for writers that put it in
// place themselves (after copying an old file's owner and attributes onto it, say). Closed, and removed
// unless it was placed, on every way out.
class StagedFile {
public:
    // Makes the file exclusively (never through a link) with `mode` less the umask; `isOpen` says
    // whether that worked, with errno set when not.
    StagedFile(int folder, QByteArray name, mode_t mode);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    const QByteArray& name() const { return m_name; }

    // Writes every byte, however the system splits the writes, and flushes them to the disk; false with
    // errno set at the first failure. Only after it answered true may the file take another's place.
    bool fill(QByteArrayView bytes);
    // Closes the file, which is when some file systems report a failed write; false with errno set.
    bool close();
    // Renames the file over `target` in the same folder; false with errno set, the file still staged.
    bool replace(const QByteArray& target);
    // The caller moved it into place by other means.
    void placed() { m_placed = true; }

private:
    int m_folder;
    QByteArray m_name;
    int m_descriptor = -1;
    bool m_made = false;
    bool m_placed = false;
};

// Flushes a folder's entries (a rename in it) to the disk, from any descriptor of it, one opened with O_PATH
// too; true as well where the file system cannot flush a folder (EINVAL), false with errno set otherwise.
bool syncFolder(int folder);

} // namespace corvane
