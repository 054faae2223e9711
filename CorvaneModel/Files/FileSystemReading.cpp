/*
 * Supplies the fallbacks for a reader that holds no files open and checks no containment. open
 * takes the metadata once and wraps reader and path in an object whose reads go back to the
 * reader's ranged read, while readContained only tells absence from refusal.
 */
#include "CorvaneModel/Files/FileSystemReading.h"

namespace corvane {

namespace {

// A file "opened" by a reader that holds nothing open: each piece is read by path.
class FileReadByPath final : public FileSystemReading::OpenFile {
public:
    FileReadByPath(const FileSystemReading& reader, QString path, FileMetadata metadata)
        : m_reader(reader)
        , m_path(std::move(path))
        , m_metadata(metadata) {}

    const FileMetadata& metadata() const override { return m_metadata; }
    QByteArray read(quint64 from, qint64 upTo) const override { return m_reader.read(m_path, from, upTo); }

private:
    // A reference, so it dangles once the reader is gone.
    const FileSystemReading& m_reader;
    QString m_path;
    FileMetadata m_metadata;
};

} // namespace

FileSystemReading::~FileSystemReading() = default;

FileSystemReading::OpenFile::~OpenFile() = default;

std::unique_ptr<FileSystemReading::OpenFile> FileSystemReading::open(const QString& path) const {
    const std::optional<FileMetadata> found = metadata(path);
    if (!found) return nullptr;
    // The metadata stays as taken here, even when a later read by path meets a replaced file.
    return std::make_unique<FileReadByPath>(*this, path, *found);
}

FileSystemReading::ContainedFile FileSystemReading::readContained(const QString& folder,
                                                                  const QString& relative, qint64) const {
    // Folders "/a" and "/a/" both give "/a/b" for "b".
    const QString path = folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
    if (!metadata(path)) return {};
    return {
        ContainedFile::Kind::refused, {}, QStringLiteral("this reader cannot tell what kind of file it is")};
}

} // namespace corvane
