#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// A local file opened for reading in chunks, from its start to its end. A symbolic link is refused.
class CopySource {
public:
    // Throws ProjectFileError (denied, with the system's words) when the file cannot be opened.
    explicit CopySource(const QString& path);
    ~CopySource();
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;

    int descriptor() const { return m_descriptor; }

    // The next bytes, at most `upTo`: fewer only at the end of the file, none once it is all read.
    // Throws ProjectFileError (denied) when a read fails.
    QByteArray read(qint64 upTo);

private:
    int m_descriptor = -1;
};

} // namespace corvane
