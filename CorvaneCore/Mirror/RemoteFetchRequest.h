#pragma once

// One byte range of one file on another computer, what came back for it, and the judge between the two.

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace corvane {

// What a fetch read of one range, with the file's state as stat saw it after the read.
struct RemoteFetchChunk {
    QString path;
    qint64 offset = 0;
    QByteArray data;
    std::optional<quint64> postInode;
    std::optional<qint64> postSize;

    bool operator==(const RemoteFetchChunk&) const = default;
};

struct RemoteFetchVerdict {
    enum class Reason { short_, gone, replaced, shrank, notAsked };

    struct Keep {
        QByteArray bytes;
        qint64 offset = 0;
        bool operator==(const Keep&) const = default;
    };
    struct FetchWhole {
        bool operator==(const FetchWhole&) const = default;
    };
    struct Discard {
        Reason reason = Reason::short_;
        bool operator==(const Discard&) const = default;
    };

    std::variant<Keep, FetchWhole, Discard> value;

    static RemoteFetchVerdict keep(QByteArray bytes, qint64 offset) {
        return {Keep{std::move(bytes), offset}};
    }
    static RemoteFetchVerdict fetchWhole() { return {FetchWhole{}}; }
    static RemoteFetchVerdict discard(Reason reason) { return {Discard{reason}}; }

    bool operator==(const RemoteFetchVerdict&) const = default;
};

// The case's name, as the sync logs it ("short", "gone", ...).
QString toRaw(RemoteFetchVerdict::Reason reason);

struct RemoteFetchRequest {
    // The most bytes of a copy's end that a continuation reads again.
    static constexpr qint64 overlapLength = 64;

    QString path;
    qint64 offset = 0;
    qint64 length = 0;
    quint64 inode = 0;
    // For a continuation: the bytes the range must begin with; none for a read from byte 0.
    std::optional<QByteArray> overlap;

    // From byte 0, at most `batch` bytes.
    static RemoteFetchRequest whole(const QString& path, qint64 size, quint64 inode, qint64 batch);
    // Continues a copy of `copySize` bytes, re-reading up to 64 of its last bytes (`copyTail`); `batch`
    // counts only the new bytes.
    static RemoteFetchRequest append(const QString& path, qint64 copySize, const QByteArray& copyTail,
                                     qint64 remoteSize, quint64 inode, qint64 batch);

    RemoteFetchVerdict judge(const RemoteFetchChunk& chunk) const;

    bool operator==(const RemoteFetchRequest&) const = default;
};

size_t qHash(const RemoteFetchRequest& request, size_t seed = 0) noexcept;
size_t qHash(const RemoteFetchChunk& chunk, size_t seed = 0) noexcept;

} // namespace corvane
