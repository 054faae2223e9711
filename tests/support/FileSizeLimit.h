#pragma once

// Writes that stop part of the way through a file, as on a full disk, for any user and without a file
// system of its own: a forked child whose limit on a file's size (RLIMIT_FSIZE) is set low, with SIGXFSZ
// ignored so that a write past the limit fails with EFBIG instead of ending the child. The bytes below
// the limit are written, so the write fails after part of the file, as ENOSPC does.

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

// Lowers the process's soft limit on a file's size while it lives. The hard limit stays, so the soft one
// goes back up without privilege, and a later write in the same process can succeed. Only in `inChild`:
// the limit holds for every thread of the process.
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

// Runs `body` in a forked child with SIGXFSZ ignored and answers the report it returned; none when the
// child did not get that far (it threw, crashed or was killed). The child ends without running exit
// handlers, so nothing of the test process's is torn down twice; assertions belong to the caller, on the
// report.
inline std::optional<QByteArray> inChild(const std::function<QByteArray()>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(ends[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        QByteArray report;
        try {
            report = body();
        } catch (...) {
            ::_exit(3);
        }
        for (qsizetype at = 0; at < report.size();) {
            const ssize_t count = ::write(ends[1], report.constData() + at, size_t(report.size() - at));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) ::_exit(4);
            at += count;
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    QByteArray report;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        report.append(buffer, count);
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return report;
}

} // namespace corvane::test
