#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

class ProjectFileSystem;
struct FileStat;

// Which image sources of a Markdown document are files, and reading them on this computer or asking
// another for them, skipping files whose stamp shows they did not change since they were last read.
namespace MarkdownPreviewImages {

// Images larger than this are placeholders: it bounds memory and transfer per image.
inline constexpr qint64 sizeLimit = 20971520;
// An image is decoded to fit this box at most, wider than any column it is drawn in: a 5,600-pixel square
// holds 125 MB decoded, and at this size 16 MB.
inline constexpr int decodedWidth = 2048;
inline constexpr int decodedHeight = 4096;
// The decoded images of one document together hold at most this; the rest show as placeholders.
inline constexpr qint64 decodedBytesLimit = 268435456;

struct Stamp {
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    quint64 inode = 0;

    static Stamp of(const FileStat& stat);
    bool operator==(const Stamp&) const = default;
};

inline size_t qHash(const Stamp& stamp, size_t seed = 0) noexcept {
    return qHashMulti(seed, stamp.size, stamp.seconds, stamp.nanoseconds, stamp.inode);
}

struct File {
    Stamp stamp;
    // None: unchanged since the stamp the caller gave, whose copy it keeps.
    std::optional<QByteArray> data;

    bool operator==(const File&) const = default;
};

// What another computer answered.
struct MachineLook {
    QHash<QString, File> files;
    // The sources the computer gave a definite answer for; for the others the caller keeps what it has.
    QSet<QString> answered;

    bool operator==(const MachineLook&) const = default;
};

// The absolute, dot-free path an image source names on this computer; none for web addresses, other
// schemes, and relative sources without a folder.
std::optional<QString> localURL(const QString& source, const std::optional<QString>& folder);

// Blocks on the disk: call it away from the main thread. Sources that cannot be read are left out.
QHash<QString, File> read(const MarkdownPreview& preview, const std::optional<QString>& folder,
                          const QHash<QString, Stamp>& known);

// Every image at once, one request each; `fileSystem` must outlive the task.
QCoro::Task<MachineLook> look(MarkdownPreview preview, QString folder, const ProjectFileSystem& fileSystem,
                              QHash<QString, Stamp> known, QSet<QString> fresh);

// The images of the files that came with data, each file decoded once for all the sources that name it, no
// larger than the decoded box and together within the decoded bound; undecodable ones are left out. Run
// away from the main thread.
QHash<QString, QImage> decoded(const QHash<QString, File>& files);

} // namespace MarkdownPreviewImages

} // namespace corvane
