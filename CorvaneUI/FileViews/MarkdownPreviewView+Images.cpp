/*
 * Keeps the preview's images in step with their files. A watch on the image paths turns file
 * events into changed sources, and a refresh then looks at the files, decodes them on a worker,
 * stores the result and redraws if a stamp differs. One rising event serial ties this together:
 * each source records the serial at which it last changed and the one at which it was last looked
 * at, and comparing the two tells whether its image is current. Both coroutines check after
 * waiting that the view still exists before they touch its members.
 */
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QTimer>

#include <algorithm>

namespace corvane {

QHash<QString, MarkdownPreviewImages::Stamp> MarkdownPreviewView::knownStamps() const {
    QHash<QString, MarkdownPreviewImages::Stamp> known;
    for (auto it = m_imageCache.begin(); it != m_imageCache.end(); ++it)
        known.insert(it.key(), it->stamp);
    return known;
}

// A source looked at with serial 3 is fresh if it last changed at 3 or earlier, and stale once it
// changes at 4. One that never changed counts as changed at 0.
QSet<QString> MarkdownPreviewView::freshImages() const {
    QSet<QString> fresh;
    for (auto it = m_imageLooked.begin(); it != m_imageLooked.end(); ++it)
        if (it.value() >= m_imageChanged.value(it.key(), 0)) fresh.insert(it.key());
    return fresh;
}

// Replaces the cache with what `files` supports: sources missing from it drop out. `lookedAt` is
// the serial from when the look began, so an event that came during the look still makes its
// source stale.
void MarkdownPreviewView::keep(const QHash<QString, MarkdownPreviewImages::File>& files,
                               const QSet<QString>& answered, int lookedAt,
                               const QHash<QString, QImage>& decoded) {
    for (const QString& source : answered)
        m_imageLooked.insert(source, lookedAt);
    QHash<QString, Cached> cache;
    for (auto it = files.begin(); it != files.end(); ++it) {
        // New data counts only if it decoded; otherwise the source loses its cached image as well.
        if (it->data) {
            const auto image = decoded.constFind(it.key());
            if (image != decoded.constEnd()) cache.insert(it.key(), {it->stamp, *image});
            continue;
        }
        // An answer without data keeps the held image, but only under the very same stamp.
        const auto held = m_imageCache.constFind(it.key());
        if (held != m_imageCache.constEnd() && held->stamp == it->stamp) cache.insert(it.key(), *held);
    }
    m_imageCache = std::move(cache);
    m_images.clear();
    for (auto it = m_imageCache.begin(); it != m_imageCache.end(); ++it)
        m_images.insert(it.key(), it->image);
}

void MarkdownPreviewView::watchImages(const MarkdownPreview& preview, const QString& folder,
                                      std::shared_ptr<const ProjectFileSystem> fileSystem) {
    // Keyed by trimmed path, the form `imagesChanged` looks up; several sources may name one file.
    QHash<QString, QStringList> watched;
    for (const QString& source : preview.imageSources())
        if (const auto path = MarkdownPreview::machineImagePath(source, folder))
            watched[FilePathText::trimmed(*path)].append(source);
    // Sorted so that the same sources in another order compare equal and leave the running watch
    // alone.
    for (QStringList& sources : watched)
        sources.sort();
    if (watched == m_watchedImages) return;
    m_watchedImages = watched;
    endImageWatch();
    if (watched.isEmpty()) return;
    QStringList paths = watched.keys();
    paths.sort();
    m_imageWatch = std::make_unique<CancellationSource>(m_lifetime.token());
    m_imageWatchLoop =
        std::make_shared<OwnedTask>(watching(paths, std::move(fileSystem), m_imageWatch->token()));
}

void MarkdownPreviewView::endImageWatch() {
    m_imageWatch.reset();
    if (!m_imageWatchLoop) return;
    // Inside a step the loop's own coroutine is on the call stack, and releasing it here could
    // destroy it while it runs. The timer holds it until control is back in the event loop.
    if (m_inImageWatchStep)
        QTimer::singleShot(0, [loop = std::move(m_imageWatchLoop)] {});
    else
        m_imageWatchLoop.reset();
}

OwnedTask MarkdownPreviewView::watching(QStringList paths,
                                        std::shared_ptr<const ProjectFileSystem> fileSystem,
                                        CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto events = fileSystem->eventsFiles(paths);
    auto starting = events.begin();
    auto it = co_await std::move(starting);
    while (it != events.end()) {
        // The view may have gone during the wait, so this comes before any member is used.
        if (alive.isGone() || cancelled.isCancelled()) co_return;
        const ProjectFileEvent event = *it;
        if (event.kind() == ProjectFileEvent::Kind::changes) {
            m_inImageWatchStep = true;
            imagesChanged(event.changeList());
            m_inImageWatchStep = false;
        }
        auto stepping = ++it;
        co_await std::move(stepping);
    }
}

void MarkdownPreviewView::imagesChanged(const QList<ProjectFileChange>& changes) {
    QSet<QString> touched;
    // After either flag the listed paths do not tell all that changed, so every watched source
    // counts as touched.
    const bool everything = std::any_of(changes.begin(), changes.end(), [](const ProjectFileChange& change) {
        return change.flags.contains(FileChangeFlags::mustRescan) ||
               change.flags.contains(FileChangeFlags::rootChanged);
    });
    for (auto it = m_watchedImages.begin(); it != m_watchedImages.end(); ++it)
        if (everything)
            for (const QString& source : it.value())
                touched.insert(source);
    if (!everything)
        for (const ProjectFileChange& change : changes)
            for (const QString& source : m_watchedImages.value(FilePathText::trimmed(change.path)))
                touched.insert(source);
    if (touched.isEmpty()) return;
    // One step per batch: at serial 4, all sources touched by this batch are marked 5.
    ++m_imageEventSerial;
    for (const QString& source : touched)
        m_imageChanged.insert(source, m_imageEventSerial);
    refreshImages();
}

void MarkdownPreviewView::refreshImages() {
    if (!m_buffer || !m_buffer->machine() || !m_preview || m_tornDown) return;
    // A render on its way looks at the images itself.
    if (m_renderStarted && m_renderedRevision != m_buffer->textRevision()) return;
    m_imageRefresh = std::make_unique<CancellationSource>(m_lifetime.token());
    // The returned task is dropped; a QCoro task runs on without it, so `refreshing` decides for
    // itself at the end whether its result still applies.
    refreshing(m_imageRefresh->token());
}

// Needs the buffer, machine and preview that `refreshImages` checked. It copies all it uses before
// the first wait, since the members may change while it is suspended.
QCoro::Task<> MarkdownPreviewView::refreshing(CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const QPointer<EditorBuffer> buffer = m_buffer;
    const MachineID machine = *buffer->machine();
    const MarkdownPreview preview = *m_preview;
    const QString folder = machineFolder();
    const FileSystems fileSystems = buffer->fileSystems();
    const QHash<QString, MarkdownPreviewImages::Stamp> known = knownStamps();
    const QSet<QString> fresh = freshImages();
    const int lookedAt = m_imageEventSerial;
    const qint64 revision = m_renderedRevision;
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto finding = fileSystems.fileSystem(machine);
        fileSystem = co_await std::move(finding);
    } catch (const std::exception&) {
        // With no file system the images and their stamps stay as they were.
        co_return;
    }
    if (!fileSystem) co_return;
    auto looking = MarkdownPreviewImages::look(preview, folder, *fileSystem, known, fresh);
    const MarkdownPreviewImages::MachineLook look = co_await std::move(looking);
    auto decoding = runOnWorker([files = look.files] { return MarkdownPreviewImages::decoded(files); });
    const QHash<QString, QImage> images = co_await std::move(decoding);
    // `alive` is tested first because the other tests read members. A different revision means
    // that another render has taken over since.
    if (alive.isGone() || cancelled.isCancelled() || m_buffer != buffer || m_renderedRevision != revision)
        co_return;
    const QHash<QString, MarkdownPreviewImages::Stamp> before = knownStamps();
    keep(look.files, look.answered, lookedAt, images);
    // Stamps are compared, not pixels; an image that was added or dropped changes the map too and
    // so redraws.
    if (knownStamps() != before) draw(preview, true, std::nullopt);
    refreshImagesChanged(lookedAt);
}

// After a look begun at serial 5, a source marked 6 calls for another. This ends, as the next look
// begins at the serial reached by then.
void MarkdownPreviewView::refreshImagesChanged(int since) {
    if (std::any_of(m_imageChanged.begin(), m_imageChanged.end(),
                    [since](int serial) { return serial > since; }))
        refreshImages();
}

} // namespace corvane
