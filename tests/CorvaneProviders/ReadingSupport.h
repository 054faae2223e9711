#pragma once

#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneModel/Files/FileSystemReading.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::test {

// The local file system, with a record of every ranged read and paths that fail on demand.
class RecordingFileSystem final : public FileSystemReading {
public:
    struct Read {
        QString path;
        quint64 from;
        qint64 upTo;
    };

    QStringList contentsOfDirectory(const QString& folder) const override {
        failIfAsked(folder);
        return m_local.contentsOfDirectory(folder);
    }
    std::optional<FileMetadata> metadata(const QString& path) const override {
        {
            std::lock_guard guard(m_lock);
            if (m_failingMetadata.contains(path)) throw std::runtime_error("metadata refused");
        }
        return m_local.metadata(path);
    }
    QByteArray read(const QString& path) const override {
        failIfAsked(path);
        return m_local.read(path);
    }
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override {
        failIfAsked(path);
        {
            std::lock_guard guard(m_lock);
            m_reads.push_back({path, from, upTo});
        }
        return m_local.read(path, from, upTo);
    }

    // Reading (and listing) `path` throws from now on.
    void failReading(const QString& path) {
        std::lock_guard guard(m_lock);
        m_failing.insert(path);
    }
    void failMetadata(const QString& path) {
        std::lock_guard guard(m_lock);
        m_failingMetadata.insert(path);
    }
    std::vector<Read> takeReads() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_reads, {});
    }

private:
    void failIfAsked(const QString& path) const {
        std::lock_guard guard(m_lock);
        if (m_failing.contains(path)) throw std::runtime_error("read refused");
    }

    SystemFileSystem m_local;
    mutable std::mutex m_lock;
    QSet<QString> m_failing;
    QSet<QString> m_failingMetadata;
    mutable std::vector<Read> m_reads;
};

} // namespace corvane::test
