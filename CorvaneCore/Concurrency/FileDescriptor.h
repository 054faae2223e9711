#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace corvane {

// Owns one open file descriptor and closes it when it goes; -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    bool isOpen() const noexcept { return m_fd >= 0; }
    // Gives up the one held without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the one held, if any, and holds `fd`.
    void reset(int fd = -1) noexcept {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// The two ends of one pipe, each owned.
struct PipeEnds {
    FileDescriptor read;
    FileDescriptor write;

    // Holds a new pipe made with pipe2's `flags`; false, with errno set and the ends held before kept, where
    // the system refused it.
    bool open(int flags) noexcept {
        int ends[2];
        if (::pipe2(ends, flags) != 0) return false;
        read.reset(ends[0]);
        write.reset(ends[1]);
        return true;
    }
};

} // namespace corvane
