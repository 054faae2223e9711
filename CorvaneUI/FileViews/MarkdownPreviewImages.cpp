/*
 * Turns the image sources of a Markdown preview into file contents and then into pictures. A
 * source is resolved to a path, the file's stamp is compared with the one the caller holds, and
 * bytes are fetched only when the two differ. `read` does this on the local disk and `look`
 * through a ProjectFileSystem, with one coroutine per source. Both give a File without data for an
 * unchanged file, which `decoded` passes over.
 */
#include "CorvaneUI/FileViews/MarkdownPreviewImages.h"

#include "CorvaneCore/ProjectFiles/Automounts.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneModel/Files/FileStat.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>

#include <vector>

namespace corvane::MarkdownPreviewImages {

namespace {

bool startsWithFolded(const QString& text, QLatin1StringView prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// Escapes stand for UTF-8 bytes, so they are undone on bytes: `a%20b.png` becomes `a b.png`. Where
// the bytes are not valid UTF-8, as in `%FF.png`, the text stays as it was written.
QString decodedPercents(const QString& text) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? text : decoded;
}

bool isReadable(const FileStat& stat) {
    return stat.kind == FileStat::Kind::regular && stat.size <= sizeLimit;
}

// With `answered` set, no file means that there is none to show. With it unset nothing was
// learned, and a file here only repeats the stamp the caller gave.
struct Answer {
    std::optional<File> file;
    bool answered = false;
};

// Keeps what the caller has: a lost connection is no answer about the file.
Answer unanswered(const std::optional<Stamp>& known) {
    if (known) return {File{*known, std::nullopt}, false};
    return {std::nullopt, false};
}

bool isConnectionLoss(const ProjectFileError& error) {
    using K = ProjectFileError::Kind;
    return error.kind() == K::machineNotConnected || error.kind() == K::machineUnreachable ||
           error.kind() == K::tooManyChannels;
}

QCoro::Task<Answer> readOnMachine(QString path, const ProjectFileSystem& fileSystem) {
    auto reading = fileSystem.read(path, sizeLimit);
    const std::optional<FileReading> got = co_await std::move(reading);
    // A partial reading counts as no file, so that a cut-off image is never handed on for
    // decoding.
    if (!got || !got->isWhole || got->stat.kind != FileStat::Kind::regular)
        co_return Answer{std::nullopt, true};
    co_return Answer{File{Stamp::of(got->stat), got->data}, true};
}

// Without a known stamp the file is read at once, which saves a request. With one, a stat comes
// first and the read follows only if the stamp differs. A connection lost at either step leaves
// the caller's copy standing, while any other error is a definite "no file".
QCoro::Task<Answer> lookAt(QString path, const ProjectFileSystem& fileSystem, std::optional<Stamp> known) {
    try {
        if (!known) {
            auto reading = readOnMachine(path, fileSystem);
            co_return co_await std::move(reading);
        }
        auto asking = fileSystem.stat(path);
        const std::optional<FileStat> stat = co_await std::move(asking);
        if (!stat || !isReadable(*stat)) co_return Answer{std::nullopt, true};
        if (Stamp::of(*stat) == *known) co_return Answer{File{*known, std::nullopt}, true};
        auto reading = readOnMachine(path, fileSystem);
        co_return co_await std::move(reading);
    } catch (const ProjectFileError& error) {
        if (isConnectionLoss(error)) co_return unanswered(known);
        co_return Answer{std::nullopt, true};
    } catch (const std::exception&) {
        co_return Answer{std::nullopt, true};
    }
}

} // namespace

Stamp Stamp::of(const FileStat& stat) {
    return {stat.size, stat.modified.seconds, stat.modified.nanoseconds, stat.inode};
}

std::optional<QString> localURL(const QString& source, const std::optional<QString>& folder) {
    qsizetype begin = 0;
    qsizetype end = source.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(source[begin]))
        ++begin;
    while (end > begin && blank(source[end - 1]))
        --end;
    // Given the folder `/docs`, the source `img/a%20b.png?raw=1` is cut at the question mark,
    // decoded and joined to `/docs/img/a b.png`.
    const QString s = source.mid(begin, end - begin);
    if (s.isEmpty()) return std::nullopt;
    if (startsWithFolded(s, QLatin1StringView("http://")) ||
        startsWithFolded(s, QLatin1StringView("https://")) || s.startsWith(QLatin1StringView("//")))
        return std::nullopt;
    // Must come before the scheme test below, which would turn `file:` away with the other
    // schemes.
    if (startsWithFolded(s, QLatin1StringView("file:"))) {
        const QUrl url(s);
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
        return QDir::cleanPath(url.toLocalFile());
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (scheme.match(s).hasMatch()) return std::nullopt;
    // The query and fragment are cut off before decoding, so that an escaped `%23` stays in the
    // file name as `#`. A bare `#section` leaves an empty path and so no file.
    qsizetype cut = s.size();
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i] == u'?' || s[i] == u'#') {
            cut = i;
            break;
        }
    const QString path = decodedPercents(s.left(cut));
    if (path.isEmpty()) return std::nullopt;
    if (path.startsWith(u'/')) return QDir::cleanPath(path);
    if (!folder) return std::nullopt;
    return QDir::cleanPath(*folder + u'/' + path);
}

QHash<QString, File> read(const MarkdownPreview& preview, const std::optional<QString>& folder,
                          const QHash<QString, Stamp>& known) {
    QHash<QString, File> files;
    QHash<QString, File> readPaths;
    for (const QString& source : preview.imageSources()) {
        const std::optional<QString> url = localURL(source, folder);
        if (!url) continue;
        const std::optional<QString> path = Automounts::resolved(*url);
        if (!path) continue;
        struct stat status {};
        if (::stat(QFile::encodeName(*path).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size > sizeLimit)
            continue;
        // The fields match those of `Stamp::of`. The stamp is taken before the read: if the file
        // changes in between, the next stat differs from it and the file is read again.
        const Stamp stamp{qint64(status.st_size), qint64(status.st_mtim.tv_sec),
                          qint64(status.st_mtim.tv_nsec), quint64(status.st_ino)};
        const auto was = known.constFind(source);
        if (was != known.constEnd() && *was == stamp) {
            files.insert(source, File{stamp, std::nullopt});
            continue;
        }
        // Sources that name one file (`big.png?1`, `big.png?2`) share its one read.
        if (const auto same = readPaths.constFind(*path); same != readPaths.constEnd() && same->stamp == stamp) {
            files.insert(source, *same);
            continue;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // One byte more than the limit is asked for, which shows a file that has grown past it
        // since the stat.
        QByteArray data = file.read(sizeLimit + 1);
        if (file.error() != QFileDevice::NoError || data.size() > sizeLimit) continue;
        const File read{stamp, std::move(data)};
        // Both copies share one byte buffer. `decoded` recognises a shared file by the address of
        // that buffer.
        readPaths.insert(*path, read);
        files.insert(source, read);
    }
    return files;
}

namespace {

// The size comes from the image's header, before any pixels are decoded. An image of 1000 by 8000
// is decoded at 512 by 4096; one that fits the box keeps its size, and so does one whose format
// does not tell its size in advance.
QImage decodedToFit(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > decodedWidth || size.height() > decodedHeight))
        reader.setScaledSize(size.scaled(QSize(decodedWidth, decodedHeight), Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

QHash<QString, QImage> decoded(const QHash<QString, File>& files) {
    QHash<QString, QImage> images;
    // One decoding per file: the sources that name it share its one read, and so the image's pixels. (A
    // stamp alone could match two files of two file systems.)
    QHash<const char*, QImage> byFile;
    qint64 held = 0;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!it->data) continue;
        auto found = byFile.constFind(it->data->constData());
        if (found == byFile.constEnd()) {
            QImage image = decodedToFit(*it->data);
            // An image that would pass the bound is skipped, but a smaller one after it may still
            // fit. At four bytes a pixel, an image filling the box takes 32 MB, so eight of them
            // reach the bound exactly.
            if (image.isNull() || held + image.sizeInBytes() > decodedBytesLimit) continue;
            held += image.sizeInBytes();
            found = byFile.insert(it->data->constData(), std::move(image));
        }
        images.insert(it.key(), *found);
    }
    return images;
}

// The preview, folder and maps are taken by value because the coroutine uses them after its caller
// has moved on.
QCoro::Task<MachineLook> look(MarkdownPreview preview, QString folder, const ProjectFileSystem& fileSystem,
                              QHash<QString, Stamp> known, QSet<QString> fresh) {
    struct Child {
        QString source;
        QCoro::Task<Answer> task;
    };
    MachineLook result;
    std::vector<Child> children;
    for (const QString& source : preview.imageSources()) {
        const std::optional<QString> path = MarkdownPreview::machineImagePath(source, folder);
        if (!path) continue;
        const auto stamp = known.constFind(source);
        const std::optional<Stamp> knownStamp =
            stamp == known.constEnd() ? std::nullopt : std::optional<Stamp>(*stamp);
        // A fresh source is not asked about. It is listed with its known stamp, if it has one, and
        // stays out of `answered`.
        if (fresh.contains(source)) {
            if (knownStamp) result.files.insert(source, File{*knownStamp, std::nullopt});
            continue;
        }
        // Started at once: every request is under way before the first answer is awaited.
        children.push_back(Child{source, lookAt(*path, fileSystem, knownStamp)});
    }
    for (Child& child : children) {
        // `lookAt` turns its errors into answers, so one failing image does not end the loop for
        // the rest.
        const Answer answer = co_await std::move(child.task);
        if (answer.file) result.files.insert(child.source, *answer.file);
        if (answer.answered) result.answered.insert(child.source);
    }
    co_return result;
}

} // namespace corvane::MarkdownPreviewImages
