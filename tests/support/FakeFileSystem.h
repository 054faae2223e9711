#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"

#include <QFlags>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <exception>
#include <mutex>
#include <vector>

namespace corvane::test {

// This computer's files, read straight from the disk, with calls that fail on demand, sizes that can
// be made to look larger than the files are (for byte budgets), and a log of every call asked,
// refused ones included, with the threads that asked.
class FakeFileSystem final : public FileSystemReading {
public:
    enum class Call { list = 1, metadata = 2, wholeRead = 4, rangedRead = 8 };
    Q_DECLARE_FLAGS(Calls, Call)
    // Every call that touches a file's or folder's contents; metadata stays answerable.
    static constexpr Calls reading{Call::list, Call::wholeRead, Call::rangedRead};

    struct RangedRead {
        QString path;
        quint64 from;
        qint64 upTo;
        bool operator==(const RangedRead&) const = default;
    };

    QStringList contentsOfDirectory(const QString& folder) const override;
    std::optional<FileMetadata> metadata(const QString& path) const override;
    QByteArray read(const QString& path) const override;
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override;

    // From now on the calls on exactly `path` throw `error`; a std::runtime_error when none is given.
    void fail(const QString& path, Calls calls, std::exception_ptr error = nullptr);
    template <class E>
    void fail(const QString& path, Calls calls, E error) {
        fail(path, calls, std::make_exception_ptr(std::move(error)));
    }
    // Every call succeeds again.
    void heal();
    void pretendSize(const QString& path, quint64 size);

    // The log since construction or the last `forget`.
    int count(Call call, const QString& path) const;
    int count(Call call) const;
    QStringList paths(Call call) const; // in the order asked, repeats kept
    std::vector<RangedRead> rangedReads() const;
    QSet<QThread*> threads() const;
    void forget();

private:
    void note(Call call, const QString& path, quint64 from = 0, qint64 upTo = 0) const;

    mutable std::mutex m_lock;
    QHash<QString, std::pair<Calls, std::exception_ptr>> m_failing;
    QHash<QString, quint64> m_sizes;
    struct Entry {
        Call call;
        RangedRead at;
    };
    mutable std::vector<Entry> m_log;
    mutable QSet<QThread*> m_threads;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FakeFileSystem::Calls)

} // namespace corvane::test
