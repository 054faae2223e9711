#pragma once

// Writes that stop part of the way through a file, as on a full disk, for any user and without a file
// system of its own: in a child (ChildBody.h, SIGXFSZ ignored there), a limit on a file's size (RLIMIT_FSIZE)
// set low, so that a write past it fails with EFBIG instead of ending the child. The bytes below the limit are
// written, so the write fails after part of the file, as ENOSPC does.

#include "ChildBody.h"

#include <QtGlobal>

#include <sys/resource.h>

namespace corvane::test {

// Lowers the process's soft limit on a file's size while it lives. The hard limit stays, so the soft one
// goes back up without privilege, and a later write in the same process can succeed. Only in a child's part
// (`inChild`): the limit holds for every thread of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit lowered = m_before;
        lowered.rlim_cur = rlim_t(bytes);
        m_set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_before); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_before{};
    bool m_set = false;
};

} // namespace corvane::test
