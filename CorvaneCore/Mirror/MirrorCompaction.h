#pragma once

// Shrinking one quiet copy of an append-only transcript on this computer: slimming it line by line through
// the agent's rules, then storing it compressed by the file system where the file system compresses. Plain
// blocking calls with no state of their own, run on a worker; the copy itself is never written.

#include "CorvaneCore/Mirror/MirrorState.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class StorageSlimming;

namespace MirrorCompaction {

// How the copies under one path are compacted.
struct Pattern {
    enum class Kind { slimmed, never, packed };
    Kind kind = Kind::never;
    ProviderID provider = ProviderID::claudeCode;
    qint64 version = 0;

    static Pattern slimmed(ProviderID provider, qint64 version) { return {Kind::slimmed, provider, version}; }
    static Pattern never() { return {Kind::never, {}, 0}; }
    static Pattern packed() { return {Kind::packed, {}, 0}; }
    bool operator==(const Pattern& other) const {
        return kind == other.kind && (kind != Kind::slimmed || (provider == other.provider && version == other.version));
    }
};

enum class Need { nothing, compact, fetchWhole };

// Whether the entry's copy is to be compacted, fetched whole again (slimmed under other rules), or left.
Need need(const MirrorState::Entry& entry, const Pattern& pattern, double quietBefore);

// Copies `length` bytes of the source into the destination stored compressed; the bytes it takes on disk,
// or none when the file system does not compress it.
using Packer = std::function<std::optional<qint64>(const QString& source, const QString& destination, qint64 length)>;

struct Job {
    QString path;
    MirrorState::Copy copy;
    std::optional<MirrorState::Stat> listed;
    QString source;
    // The folder the scratch files go into.
    QString scratch;
    std::shared_ptr<const StorageSlimming> slimmer;
    qint64 packFrom = 65536;
};

struct Outcome {
    // The file to put in place of the copy; none when nothing changed.
    std::optional<QString> replacement;
    quint64 inode = 0;
    qint64 length = 0;
    QByteArray ownTail;
    QByteArray remoteTail;
    std::optional<qint64> packedSize;
    bool slimmed = false;
    bool operator==(const Outcome&) const = default;
};

struct Failure {
    enum class Kind { failed, changed, cancelled };
    Kind kind = Kind::failed;
    QString message;
    bool operator==(const Failure&) const = default;
};

using Result = std::variant<Outcome, Failure>;

// The file system's own compression: the scratch file's compression flag is set before the bytes go in, and
// packing took effect only when the flag then shows and the length is right.
std::optional<qint64> packWithFileSystem(const QString& source, const QString& destination, qint64 length);

// Runs at the lowest CPU and I/O priority for its length. Leaves no scratch file but the replacement.
Result run(const Job& job, const Packer& packer, const std::atomic<bool>& cancelled);

} // namespace MirrorCompaction

} // namespace corvane
