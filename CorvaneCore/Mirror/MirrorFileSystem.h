#pragma once

// Another computer's agent storage read through the mirror's copies, answered with the remote paths. Every
// answer comes from the table at the moment of the call; `MirrorError` says when the mirror cannot answer yet
// (`pending`) or does not copy the path (`notMirrored`). Any thread may call it.

#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneModel/Files/FileSystemReading.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

namespace corvane {

class MirrorFileSystemError final : public std::exception {
public:
    explicit MirrorFileSystemError(QString path)
        : m_path(std::move(path)) {}
    // The folder that a complete listing did not show.
    const QString& path() const { return m_path; }
    QString description() const { return QStringLiteral("no listing found this folder"); }
    const char* what() const noexcept override { return "no listing found this folder"; }
    bool operator==(const MirrorFileSystemError& other) const { return m_path == other.m_path; }

private:
    QString m_path;
};

class MirrorFileSystem final : public FileSystemReading {
public:
    explicit MirrorFileSystem(std::shared_ptr<MirrorTable> table);

    QStringList contentsOfDirectory(const QString& folder) const override;
    std::optional<FileMetadata> metadata(const QString& path) const override;
    QByteArray read(const QString& path) const override;
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override;

private:
    std::shared_ptr<MirrorTable> m_table;
};

} // namespace corvane
