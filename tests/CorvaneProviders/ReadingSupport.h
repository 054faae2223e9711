#pragma once

#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneModel/Files/FileSystemReading.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::test {

// The local file system, with a record of every ranged read and of the threads that called it, paths
// that fail on demand, and sizes that can be made to look larger than the files are (for budgets).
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
        std::lock_guard guard(m_lock);
        m_threads.insert(QThread::currentThread());
        if (m_failingMetadata.contains(path)) throw std::runtime_error("metadata refused");
        std::optional<FileMetadata> metadata = m_local.metadata(path);
        if (metadata && m_sizes.contains(path)) metadata->size = m_sizes.value(path);
        return metadata;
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
    // The paths of the ranged reads since the last call, each once.
    QSet<QString> takeReadPaths() {
        QSet<QString> paths;
        for (const Read& read : takeReads())
            paths.insert(read.path);
        return paths;
    }
    void heal() {
        std::lock_guard guard(m_lock);
        m_failing.clear();
        m_failingMetadata.clear();
    }
    void pretendSize(const QString& path, quint64 size) {
        std::lock_guard guard(m_lock);
        m_sizes.insert(path, size);
    }
    // The threads that asked for metadata since the last call.
    QSet<QThread*> takeThreads() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_threads, {});
    }

private:
    void failIfAsked(const QString& path) const {
        std::lock_guard guard(m_lock);
        m_threads.insert(QThread::currentThread());
        if (m_failing.contains(path)) throw std::runtime_error("read refused");
    }

    SystemFileSystem m_local;
    mutable std::mutex m_lock;
    QSet<QString> m_failing;
    QSet<QString> m_failingMetadata;
    QHash<QString, quint64> m_sizes;
    mutable std::vector<Read> m_reads;
    mutable QSet<QThread*> m_threads;
};

} // namespace corvane::test
