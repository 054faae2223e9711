#pragma once

#include <QString>

#include <optional>

namespace corvane {

// A folder of this computer held by a descriptor, so that what a write checks and where it writes are
// one folder, whatever becomes of the path meanwhile: a folder swapped for a symbolic link after the
// check cannot lead the write elsewhere. Move-only; closes its descriptor.
class OpenedFolder {
public:
    // Opens the folder at `path`, an absolute path with no symbolic link in it (a canonical one),
    // following no link on the way: a link met there fails with ELOOP. With `making`, folders missing
    // on the way are made (mode 0777 less the creation mask). None, with errno set, when it fails.
    static std::optional<OpenedFolder> open(const QString& path, bool making);

    OpenedFolder(OpenedFolder&& other) noexcept;
    OpenedFolder& operator=(OpenedFolder&& other) noexcept;
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;
    ~OpenedFolder();

    // The folder at `relative` (names joined by "/") inside this one, opened the same way: no link is
    // followed and no ".." leads out. None, with errno set, when it fails.
    std::optional<OpenedFolder> below(const QString& relative) const;

    // Opened with O_PATH: good for the *at calls, not for reading the folder's entries.
    int descriptor() const { return m_descriptor; }
    // Where the folder is now, as the system tells of the descriptor (the path it was opened at where
    // the system cannot tell); none once it was removed.
    std::optional<QString> path() const;
    // `path()` joined with a name.
    std::optional<QString> pathOf(const QString& name) const;

private:
    OpenedFolder(int descriptor, QString path)
        : m_descriptor(descriptor)
        , m_openedAt(std::move(path)) {}

    int m_descriptor = -1;
    QString m_openedAt;
};

} // namespace corvane
