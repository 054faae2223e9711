/*
 * Reads a file through one descriptor, held from constructor to destructor, so that successive
 * reads continue where the last one stopped.
 */
#include "CorvaneCore/ProjectFiles/CopySource.h"

#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

CopySource::CopySource(const QString& path) {
    const auto native = localfiles::nativePath(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    if (native) m_descriptor = ::open(native->constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_descriptor < 0) throw ProjectFileError::denied(localfiles::errorText(native ? errno : EINVAL));
}

CopySource::~CopySource() {
    ::close(m_descriptor);
}

QByteArray CopySource::read(qint64 upTo) {
    if (upTo < 1) return {};
    QByteArray buffer(upTo, Qt::Uninitialized);
    qint64 filled = 0;
    // One system read may return less than asked, so it repeats until the buffer is full or the
    // file ends.
    while (filled < upTo) {
        const ssize_t count = ::read(m_descriptor, buffer.data() + filled, size_t(upTo - filled));
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw ProjectFileError::denied(localfiles::errorText(errno));
        }
        filled += count;
    }
    buffer.truncate(filled);
    return buffer;
}

} // namespace corvane
