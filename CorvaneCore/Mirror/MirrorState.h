#pragma once

// What a mirror knows of one other computer's agent storage and of its own copies, and its file
// "mirror-state.json". Plain values: the table guards the one live state.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace corvane {

struct MirrorState {
    static constexpr int currentVersion = 1;
    static constexpr qsizetype tailLength = 64;

    struct Pattern {
        QString folder;
        int depth = 1;
        QString name;
        QString kind;

        // `folder` split at "/" without empty and "." components; ".." stays an ordinary name.
        QStringList folderComponents() const;
        bool operator==(const Pattern&) const = default;
    };

    struct Root {
        QString provider;
        QString path;
        QList<Pattern> patterns;
        bool operator==(const Root&) const = default;
    };

    struct Stat {
        quint64 inode = 0;
        qint64 size = 0;
        // Seconds since 1970 as the other computer gives them.
        double modified = 0;
        bool operator==(const Stat&) const = default;
    };

    struct Copy {
        // The remote length the copy is level with.
        qint64 bytes = 0;
        quint64 remoteInode = 0;
        // The copy file's own modification time, seconds since 1970.
        double modified = 0;
        quint64 localInode = 0;
        std::optional<double> remoteModified;
        // The copy file's length when it differs from `bytes` (a slimmed copy).
        std::optional<qint64> localLength;
        // The remote file's last bytes while the copy does not end with them itself.
        std::optional<QByteArray> remoteTail;
        std::optional<int> slimmedUnder;
        std::optional<qint64> compactedAt;
        std::optional<qint64> packedSize;

        // The tail to keep after `appended` went onto the copy's end.
        std::optional<QByteArray> remoteTailAfterAppending(const QByteArray& appended) const;
        bool operator==(const Copy&) const = default;
    };

    struct Incoming {
        QString name;
        quint64 remoteInode = 0;
        qint64 bytes = 0;
        double listedModified = 0;
        bool operator==(const Incoming&) const = default;
    };

    struct Entry {
        QString kind;
        std::optional<Stat> listed;
        std::optional<Copy> copy;
        std::optional<Incoming> incoming;
        std::optional<QString> small;
        bool needsWhole = false;
        bool awaitedByFirstSync = false;
        int failures = 0;

        // The copy holds what was listed.
        bool isCaughtUp() const;
        bool operator==(const Entry&) const = default;
    };

    int version = currentVersion;
    QString machine;
    bool hasCompleteListing = false;
    bool isFirstSyncDone = false;
    QList<Root> roots;
    QMap<QString, Stat> executables;
    QMap<QString, Entry> files;
    QSet<QString> deniedFolders;
    QSet<QString> existingFolders;
    QList<Root> retiredRoots;
    // Never stored.
    bool listedSinceLoad = false;

    static MirrorState fresh(const QString& machine);

    // The path is a denied path or lies below one (texts compared exactly).
    bool isDenied(const QString& path) const;
    // The path lies below a retired root and below no current one.
    bool isRetired(const QString& path) const;

    // The file's JSON: no indentation, every key written, absent optionals left out.
    QByteArray encoded() const;
    // None unless the bytes are the whole well-formed state of that machine, in version 1.
    static std::optional<MirrorState> decoded(const QByteArray& json, const QString& machine);

    bool operator==(const MirrorState&) const = default;
};

// The kinds' texts, and whether a kind text counts as append-only or small (anything else reads as whole).
namespace MirrorKind {
inline const QString appendOnly = QStringLiteral("appendOnly");
inline const QString small = QStringLiteral("small");
inline const QString whole = QStringLiteral("whole");
} // namespace MirrorKind

// A time taken down to whole seconds (`floor`), or with its fraction cut off (`cut`); a time outside 64 bits
// (or not a number) reads as the nearest bound, or 0.
qint64 floorSeconds(double seconds);
qint64 cutSeconds(double seconds);

} // namespace corvane
