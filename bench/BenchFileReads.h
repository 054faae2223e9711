#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvane::bench {

// What the kernel saw done to the files of some folders, whoever did it: each file opened (`IN_OPEN`), or
// closed after reading alone (`IN_CLOSE_NOWRITE`: a read, never another program's write). Counted from its
// start to each `take`, by file name. Its own queue holds 16,384 events by default: take often enough.
class FileReads {
public:
    FileReads(const QStringList& folders, uint32_t mask)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0) std::abort();
        for (const QString& folder : folders) {
            const int watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask | IN_ONLYDIR);
            if (watch < 0) std::abort();
            m_folders.insert(watch, folder);
        }
    }
    ~FileReads() { ::close(m_fd); }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    // Reads what queued; the counts by path so far.
    const QHash<QString, int>& take() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0) break;
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_Q_OVERFLOW) m_overflowed = true;
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    ++m_counts[m_folders.value(event->wd) + u'/' + QFile::decodeName(event->name)];
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_counts;
    }
    // Some events were lost: the counts are short.
    bool overflowed() const { return m_overflowed; }

private:
    int m_fd;
    QHash<int, QString> m_folders;
    QHash<QString, int> m_counts;
    bool m_overflowed = false;
};

} // namespace corvane::bench
