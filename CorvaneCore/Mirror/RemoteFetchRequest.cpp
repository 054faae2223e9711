/*
 * Plans the byte ranges to read from a remote file and decides what becomes of the answer. `whole`
 * and `append` build the request, and `judge` holds the returned chunk against it, keeping only
 * bytes that pass every check.
 */
#include "CorvaneCore/Mirror/RemoteFetchRequest.h"

#include <algorithm>

namespace corvane {

QString toRaw(RemoteFetchVerdict::Reason reason) {
    switch (reason) {
    case RemoteFetchVerdict::Reason::short_:
        return QStringLiteral("short");
    case RemoteFetchVerdict::Reason::gone:
        return QStringLiteral("gone");
    case RemoteFetchVerdict::Reason::replaced:
        return QStringLiteral("replaced");
    case RemoteFetchVerdict::Reason::shrank:
        return QStringLiteral("shrank");
    case RemoteFetchVerdict::Reason::notAsked:
        return QStringLiteral("notAsked");
    }
    return {};
}

RemoteFetchRequest RemoteFetchRequest::whole(const QString& path, qint64 size, quint64 inode, qint64 batch) {
    return {path, 0, std::min(batch, size), inode, std::nullopt};
}

RemoteFetchRequest RemoteFetchRequest::append(const QString& path, qint64 copySize,
                                              const QByteArray& copyTail, qint64 remoteSize, quint64 inode,
                                              qint64 batch) {
    // For a copy of 1000 bytes with a tail of at least 64, a remote size of 5000 and a batch of
    // 2000: k is 64, the offset 936 and the length 2064, of which 2000 bytes are new. An empty
    // tail gives k = 0 and an empty overlap, which `judge` treats like none.
    const qint64 k = std::min({static_cast<qint64>(copyTail.size()), copySize, overlapLength});
    const qint64 offset = copySize - k;
    const qint64 length = std::min(batch + k, remoteSize - offset);
    return {path, offset, length, inode, copyTail.right(k)};
}

RemoteFetchVerdict RemoteFetchRequest::judge(const RemoteFetchChunk& chunk) const {
    using Reason = RemoteFetchVerdict::Reason;
    // The order decides the reason: a vanished file that sent too few bytes counts as `short`, not
    // `gone`.
    if (chunk.path != path || chunk.offset != offset) return RemoteFetchVerdict::discard(Reason::notAsked);
    if (chunk.data.size() != length) return RemoteFetchVerdict::discard(Reason::short_);
    if (!chunk.postInode || !chunk.postSize) return RemoteFetchVerdict::discard(Reason::gone);
    if (*chunk.postInode != inode) return RemoteFetchVerdict::discard(Reason::replaced);
    // Growth since the request is fine; the file must only still reach the end of the range, here
    // 936 + 2064 = 3000 bytes.
    if (*chunk.postSize < offset + chunk.data.size()) return RemoteFetchVerdict::discard(Reason::shrank);
    if (overlap && !overlap->isEmpty()) {
        const qsizetype k = overlap->size();
        // A mismatch under the same inode means the copy's end no longer agrees with the remote
        // file, so continuing would join unrelated contents. On a match the overlap is cut off:
        // offset 936 plus 64 keeps bytes from 1000, the copy's end.
        if (chunk.data.left(k) != *overlap) return RemoteFetchVerdict::fetchWhole();
        return RemoteFetchVerdict::keep(chunk.data.mid(k), offset + k);
    }
    return RemoteFetchVerdict::keep(chunk.data, chunk.offset);
}

size_t qHash(const RemoteFetchRequest& request, size_t seed) noexcept {
    // `has_value` is hashed too, to tell an absent overlap from an empty one, as equality does.
    return qHashMulti(seed, request.path, request.offset, request.length, request.inode,
                      request.overlap.value_or(QByteArray()), request.overlap.has_value());
}

size_t qHash(const RemoteFetchChunk& chunk, size_t seed) noexcept {
    return qHashMulti(seed, chunk.path, chunk.offset, chunk.data, chunk.postInode.value_or(0),
                      chunk.postInode.has_value(), chunk.postSize.value_or(0), chunk.postSize.has_value());
}

} // namespace corvane
