/*
 * Opens files into shared buffers, records which tabs hold them and lets them go again. An open
 * turns its path into a file key, returns the buffer already stored under that key, or else joins
 * or starts the one read for it; the result becomes a card, an error or a new buffer. The key
 * links m_buffers, m_holders, m_watched and m_opening, so build and forget have to change them in
 * step. Releasing a hold or saving drops a buffer once it is clean and unheld. Other opens can run
 * during a wait, so open looks the key up again afterwards.
 */
#include "CorvaneUI/Editors/BufferStore.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneUI/Editors/BufferStore_p.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "CorvaneUI/Machines/UnderlyingText.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace corvane {

namespace {

// The read task of one key; every open of the key waits for the same result.
QCoro::Task<> runRead(std::shared_ptr<detail::PendingBufferRead> pending,
                      QCoro::Task<BufferStore::FileRead> reading) {
    BufferStore::FileRead result = co_await std::move(reading);
    // Stored before the signal is sent: an open looks at the result first and waits for the signal
    // only when it is missing. The shared pointer in this frame keeps the pending read alive even
    // if no open waits for it.
    pending->result = std::move(result);
    Q_EMIT pending->finished();
}

// A file on a machine is judged by its name's extension alone, since its path means nothing to
// this computer's disk. A local file is judged by its content, which reads the disk, so this runs
// on a worker. The catch-all default type counts as no description.
std::optional<QString> typeDescription(const FileLocation& location, const QString& name) {
    const QMimeDatabase types;
    const QMimeType type = location.machine
                               ? types.mimeTypeForFile(name, QMimeDatabase::MatchExtension)
                               : types.mimeTypeForFile(location.path, QMimeDatabase::MatchContent);
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    const QString comment = type.comment();
    if (comment.isEmpty()) return std::nullopt;
    return comment;
}

// Lets discard start a reload without waiting for it. The frame owns the buffer until the reload
// is over, and a failure is dropped here because nobody is waiting to receive it.
QCoro::Task<> reloading(std::shared_ptr<EditorBuffer> buffer) {
    try {
        auto reloading = buffer->reloadFromDisk();
        co_await std::move(reloading);
    } catch (...) {
    }
}

} // namespace

// Passes when there is no application object, as there is then no main thread to compare with.
void detail::requireMainThread() {
    Q_ASSERT_X(!QCoreApplication::instance() ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "BufferStore", "used off the main thread");
}

// The later initialisers read m_fileSystems, not the moved-from parameter, so that member must
// stay declared ahead of m_local and m_watchesThisMachine. Whether local folders can be watched is
// asked once, here; setLocalFileSystem does not change the answer.
BufferStore::BufferStore(FileSystems fileSystems, QObject* parent)
    : QObject(parent)
    , m_fileSystems(std::move(fileSystems))
    , m_local(std::make_shared<LocalProjectFileSystem>(m_fileSystems.local))
    , m_watchesThisMachine(m_fileSystems.local.canWatch())
    , m_fontSize(TerminalViewRegistry::defaultFontSize()) {}

BufferStore::~BufferStore() {
    // The loops go first, with the streams they read.
    for (const auto& watch : std::as_const(m_watches))
        end(watch);
    m_watches.clear();
}

// Opening.

QCoro::Task<OpenedFile> BufferStore::open(QUrl url, QUuid holder, std::optional<QUrl> project) {
    // Decoding matters, because the file systems take plain paths: "/a%20b" in the URL becomes "/a
    // b".
    std::optional<FileLocation> projectLocation;
    if (project) projectLocation = FileLocation{std::nullopt, project->path(QUrl::FullyDecoded)};
    FileLocation location{std::nullopt, url.path(QUrl::FullyDecoded)};
    return open(std::move(location), std::optional<QUrl>(std::move(url)), holder, std::move(projectLocation));
}

QCoro::Task<OpenedFile> BufferStore::open(FileLocation location, QUuid holder,
                                          std::optional<FileLocation> project) {
    return open(std::move(location), std::nullopt, holder, std::move(project));
}

QCoro::Task<OpenedFile> BufferStore::open(FileLocation location, std::optional<QUrl> url, QUuid holder,
                                          std::optional<FileLocation> project) {
    detail::requireMainThread();
    // A location without a URL gets a file URL even when it lies on a machine. It then serves only
    // to carry the path and name; the machine travels separately in the location.
    const QUrl fileURL = url.value_or(QUrl::fromLocalFile(location.path));
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    std::optional<OpenedReading> opened;
    QString resolved;
    if (!location.machine) {
        // A local path is resolved before anything is read. On a machine, opening the file yields
        // the resolved path along with the content, so there the read comes first.
        auto resolving = ResolvedPaths::shared().resolving(fileURL.path(QUrl::FullyDecoded));
        resolved = FilePaths::key(co_await m_lifetime(std::move(resolving)));
        fileSystem = m_local;
    } else {
        const MachineID machine = *location.machine;
        const QString wanted = FilePathText::trimmed(location.path);
        // Asked before the connection is needed, so a file that is already open can be shown again
        // while its machine is away. Both the path it was opened by and its resolved path count.
        for (const auto& buffer : std::as_const(m_buffers)) {
            if (buffer->machine() != machine) continue;
            if (FilePathText::trimmed(buffer->location().path) == wanted ||
                buffer->resolvedLocation().path == wanted)
                co_return alreadyOpen(buffer, holder, project);
        }
        auto finding = m_fileSystems.fileSystem(machine);
        fileSystem = co_await m_lifetime(std::move(finding));
        if (!fileSystem) co_return refusal(fileURL, ProjectFileError::machineNotConnected(machine), machine);
        try {
            auto reading = fileSystem->openReading(location.path, readLimit);
            opened = co_await m_lifetime(std::move(reading));
        } catch (const CancellationError&) {
            // Cancellation passes through as it is; the last handler would otherwise turn it into
            // a message about a file that could not be opened.
            throw;
        } catch (const ProjectFileError& error) {
            co_return refusal(fileURL, error, machine);
        } catch (...) {
            co_return CorvaneError::fileNotOpened(fileURL.toString(),
                                                  underlyingText(std::current_exception()));
        }
        resolved = FilePathText::trimmed(opened->resolved);
    }
    const FileKey key = fileSystem->keyForResolved(resolved);
    // Different paths can lead to one file. If "/work/link" resolves to "/work/a.txt" and that is
    // open, its buffer is found only now that the key is known.
    if (auto found = m_buffers.value(key)) co_return alreadyOpen(found, holder, project);

    // From here to the insert nothing is awaited, so two opens of one key cannot both start a
    // read. An open that joins discards the content it may already have fetched from a machine.
    std::shared_ptr<detail::PendingBufferRead> pending = m_opening.value(key);
    if (!pending) {
        pending = std::make_shared<detail::PendingBufferRead>();
        m_opening.insert(key, pending);
        runRead(pending, read(fileURL, location.machine, FileLocation{location.machine, resolved}, fileSystem,
                              std::move(opened)));
    }
    // The read may have ended before this line, and its signal would then never come again.
    if (!pending->result) {
        auto finishing = qCoro(pending.get(), &detail::PendingBufferRead::finished);
        co_await m_lifetime(std::move(finishing));
    }
    // Several opens wake from one read. The first removes the entry; a new read may have been
    // started under the key before the next one wakes, and the comparison keeps that entry in
    // place.
    if (m_opening.value(key) == pending) m_opening.remove(key);
    const FileRead result = *pending->result;
    if (const auto* card = std::get_if<FileCard>(&result)) co_return *card;
    if (const auto* error = std::get_if<CorvaneError>(&result)) co_return *error;
    // Each waiting open words the refusal with its own URL. The machine has a value here, because
    // read gives Refused only when it was passed one.
    if (const auto* refused = std::get_if<Refused>(&result))
        co_return refusal(fileURL, refused->error, *location.machine);
    const auto& text = std::get<TextRead>(result);
    // The first open to resume has built the buffer; the others take it, so unsaved edits and
    // holders stay in one place. The content was just read, so no disk check is scheduled as in
    // alreadyOpen.
    if (auto found = m_buffers.value(key)) {
        if (!found->project()) found->setProject(project);
        hold(found, holder);
        co_return found;
    }
    co_return build(key, location, url, resolved, text, fileSystem, project, holder);
}

// The first known project stays with the buffer; a later open fills it in only when there is none.
// The file may have changed since it was read, hence the check.
OpenedFile BufferStore::alreadyOpen(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder,
                                    const std::optional<FileLocation>& project) {
    if (!buffer->project()) buffer->setProject(project);
    hold(buffer, holder);
    buffer->scheduleCheckAfter(std::chrono::milliseconds(0));
    return buffer;
}

std::shared_ptr<EditorBuffer> BufferStore::build(const FileKey& key, const FileLocation& location,
                                                 const std::optional<QUrl>& url, const QString& resolved,
                                                 const TextRead& read,
                                                 const std::shared_ptr<const ProjectFileSystem>& fileSystem,
                                                 const std::optional<FileLocation>& project,
                                                 const QUuid& holder) {
    auto buffer = std::make_shared<EditorBuffer>(EditorBuffer::Opening{
        .location = location,
        .url = url,
        .resolvedPath = resolved,
        .key = key,
        .fileSystems = m_fileSystems,
        .fontSize = m_fontSize,
        .data = read.data,
        .decoded = read.decoded,
        .writable = read.writable,
        .clock = m_clock,
        .highlighter = m_highlighter,
    });
    buffer->setProject(project);
    if (fileSystem->isUnderProtectedRoot(resolved)) {
        if (location.machine)
            buffer->setProtectedThere(true);
        else
            buffer->setProtectedReason(EditorBuffer::protectedHere());
    }
    if (location.machine) {
        buffer->setReadOnlyCause(fileSystem->readOnlyCause());
        buffer->setSeenOnDisk(read.stamp);
        buffer->setOpensThroughLink(read.throughLink);
        // Tabs can keep the buffer after the store is gone, so the function holds a QPointer and
        // gives no name once it is null.
        QPointer<BufferStore> store(this);
        buffer->setMachineName([store](const MachineID& machine) -> std::optional<QString> {
            detail::requireMainThread();
            if (!store) return std::nullopt;
            return store->machineName(machine);
        });
        // Brings back what forget put aside when an earlier buffer of this file was closed.
        if (const auto said = m_lossesSaid.constFind(key); said != m_lossesSaid.constEnd())
            buffer->setLossesSaid(*said);
    }
    // Must come before watchFolder, whose first check looks the buffer up in m_buffers.
    m_buffers.insert(key, buffer);
    QPointer<BufferStore> store(this);
    // The buffer keeps this function, so a shared pointer inside it would make the buffer own
    // itself and never be freed.
    std::weak_ptr<EditorBuffer> weak = buffer;
    // A buffer with unsaved edits survives the loss of its last holder; this is where it goes once
    // those edits are saved.
    buffer->setOnSaved([store, weak] {
        detail::requireMainThread();
        if (!store) return;
        if (auto saved = weak.lock()) store->dropIfUnneeded(saved);
    });
    watchFolder(buffer, *fileSystem, fileSystem);
    // The holder is entered before the signal, so a listener that calls dropIfUnneeded does not
    // lose the new buffer.
    hold(buffer, holder);
    Q_EMIT buffersChanged();
    return buffer;
}

CorvaneError BufferStore::refusal(const QUrl& url, const ProjectFileError& error,
                                  const MachineID& machine) const {
    return CorvaneError::fileNotOpened(
        url.toString(), MachineWording::cantOpen(error, whereName(machine), machineState(machine)));
}

QString BufferStore::whereName(const MachineID& machine) const {
    return machineName(machine).value_or(QStringLiteral("its computer"));
}

QCoro::Task<BufferStore::FileRead> BufferStore::read(QUrl url, std::optional<MachineID> machine,
                                                     FileLocation resolved,
                                                     std::shared_ptr<const ProjectFileSystem> fileSystem,
                                                     std::optional<OpenedReading> opened) {
    const QString urlText = url.toString();
    std::optional<FileReading> reading;
    // Failures from either source are kept as an exception pointer, so both take the same path
    // below. The language forbids co_await inside a handler, so the stat that follows a failure
    // has to be asked outside it.
    std::exception_ptr failure;
    if (opened) {
        if (const auto* error = std::get_if<ProjectFileError>(&opened->reading))
            failure = std::make_exception_ptr(*error);
        else
            reading = std::get<std::optional<FileReading>>(opened->reading);
    } else {
        try {
            auto asking = fileSystem->read(resolved.path, readLimit);
            reading = co_await std::move(asking);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::optional<ProjectFileError> fileError;
        try {
            std::rethrow_exception(failure);
        } catch (const ProjectFileError& error) {
            fileError = error;
        } catch (...) {
        }
        if (fileError && fileError->kind() == ProjectFileError::Kind::notRegular) {
            // The extra stat only sharpens the message. If it fails too, the file is called not
            // regular.
            std::optional<FileStat> stat;
            try {
                auto asking = fileSystem->stat(resolved.path);
                stat = co_await std::move(asking);
            } catch (...) {
            }
            const bool folder = stat && stat->kind == FileStat::Kind::folder;
            co_return CorvaneError::fileNotOpened(urlText, folder
                                                               ? QStringLiteral("it is a folder")
                                                               : QStringLiteral("it is not a regular file"));
        }
        // Handed back unworded, because the text needs the machine's name and state, which this
        // static function cannot reach; open adds them.
        if (fileError && machine) co_return Refused{*fileError};
        co_return CorvaneError::fileNotOpened(urlText, underlyingText(failure));
    }
    if (!reading) co_return CorvaneError::fileNotOpened(urlText, QStringLiteral("it does not exist"));

    const QString name = FilePathText::name(resolved.path);
    // Only the start of the data is looked at, and the minimum keeps first() within a file shorter
    // than the peek length.
    const FileContentKind kind =
        FileContent::classify(QByteArrayView(reading->data)
                                  .first(std::min<qsizetype>(reading->data.size(), FileReading::peekLength)),
                              name, reading->stat.size);
    // Text that did not arrive whole, as with a file longer than readLimit, becomes a card marked
    // too large: editing and saving a part would lose the rest.
    if (kind != FileContentKind::text || !reading->isWhole) {
        // Seconds and nanoseconds are joined into milliseconds: 3 s and 250000000 ns give 3250.
        const FileTime modified = reading->stat.modified;
        FileCard card{
            .url = url,
            .machine = machine,
            .kind = kind == FileContentKind::text ? FileContentKind::tooLarge : kind,
            .size = reading->stat.size,
            .modifiedAt = QDateTime::fromMSecsSinceEpoch(
                modified.seconds * 1000 + modified.nanoseconds / 1000000, Qt::UTC),
        };
        auto describing = runOnWorker([resolved, name] { return typeDescription(resolved, name); });
        card.typeDescription = co_await std::move(describing);
        co_return card;
    }
    bool throughLink = false;
    // Differing paths alone do not prove that the file is a link, since a folder above it may be
    // one. The file itself is therefore asked about, and a failed stat leaves the answer at false.
    if (machine && FilePathText::trimmed(url.path(QUrl::FullyDecoded)) != resolved.path) {
        if (opened) {
            throughLink = opened->isLink;
        } else {
            try {
                auto asking = fileSystem->stat(url.path(QUrl::FullyDecoded));
                const std::optional<FileStat> stat = co_await std::move(asking);
                throughLink = stat && stat->isSymlink();
            } catch (...) {
            }
        }
    }
    const QByteArray data = reading->data;
    // The copy in the lambda shares the bytes by reference count, so they live as long as the
    // worker needs them without being duplicated.
    auto decoding = runOnWorker([data] { return TextFile::decode(data); });
    TextFile decoded = co_await std::move(decoding);
    co_return TextRead{data, std::move(decoded), reading->stat.isWritable, throughLink,
                       reading->stat.stamp()};
}

// Holding.

void BufferStore::hold(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder) {
    // A set, so a tab that opens the same file twice is still one holder and one release is
    // enough.
    m_holders[buffer->id()].insert(holder);
}

void BufferStore::release(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder) {
    detail::requireMainThread();
    if (auto found = m_holders.find(buffer->id()); found != m_holders.end()) found->remove(holder);
    dropIfUnneeded(buffer);
}

// Gives up the edits, not just the hold. While other tabs still show the file it is reloaded from
// disk for all of them; otherwise the buffer is forgotten, unsaved edits included.
void BufferStore::discard(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder) {
    detail::requireMainThread();
    if (auto found = m_holders.find(buffer->id()); found != m_holders.end()) found->remove(holder);
    if (!m_holders.value(buffer->id()).isEmpty())
        reloading(buffer);
    else
        forget(buffer);
}

bool BufferStore::isHeldElsewhere(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder) const {
    QSet<QUuid> others = m_holders.value(buffer->id());
    others.remove(holder);
    return !others.isEmpty();
}

// With holders left nothing happens. A buffer with unsaved edits stays in the store unheld, where
// unsavedBuffers still finds it for the question at quit.
void BufferStore::dropIfUnneeded(const std::shared_ptr<EditorBuffer>& buffer) {
    detail::requireMainThread();
    if (!m_holders.value(buffer->id()).isEmpty()) return;
    if (!buffer->isDirty()) forget(buffer);
}

void BufferStore::forget(const std::shared_ptr<EditorBuffer>& buffer) {
    detail::requireMainThread();
    const FileKey key = buffer->id();
    // Makes a second call harmless, and keeps an old buffer from removing a newer one that was
    // since opened under the same key.
    if (m_buffers.value(key) != buffer) return;
    // Kept beyond the buffer's life so that the next buffer of this file starts with it. An empty
    // value does not erase an earlier one.
    if (!buffer->lossesSaid().isEmpty()) m_lossesSaid.insert(key, buffer->lossesSaid());
    m_buffers.remove(key);
    m_holders.remove(key);
    unwatchFolder(buffer);
    // Sent last, when the maps and the watch already agree that the buffer is gone.
    Q_EMIT buffersChanged();
}

// Lookups.

std::shared_ptr<EditorBuffer> BufferStore::buffer(const QUrl& url) const {
    const QString resolved = FilePaths::key(ResolvedPaths::shared().resolved(url.path(QUrl::FullyDecoded)));
    return m_buffers.value(FileKey{std::nullopt, resolved});
}

bool BufferStore::isProtected(const QUrl& url) const {
    const QString resolved = FilePaths::key(ResolvedPaths::shared().resolved(url.path(QUrl::FullyDecoded)));
    return m_fileSystems.local.isUnderProtectedRoot(resolved);
}

QList<std::shared_ptr<EditorBuffer>> BufferStore::unsavedBuffers() const {
    QList<std::shared_ptr<EditorBuffer>> unsaved;
    for (const auto& buffer : m_buffers)
        if (buffer->isDirty()) unsaved.append(buffer);
    // The hash gives no useful order, so sorting settles the order of the quit question and of
    // saving. Files with equal names remain in the hash's order.
    std::stable_sort(unsaved.begin(), unsaved.end(), [](const auto& a, const auto& b) {
        return StandardOrder::compare(a->url().fileName(), b->url().fileName()) < 0;
    });
    return unsaved;
}

QSet<FileKey> BufferStore::unsavedKeys() const {
    QSet<FileKey> keys;
    for (const auto& buffer : m_buffers)
        if (buffer->isDirty()) keys.insert(buffer->id());
    return keys;
}

int BufferStore::unsavedCount(const MachineID& machine) const {
    return static_cast<int>(std::count_if(m_buffers.begin(), m_buffers.end(), [&](const auto& buffer) {
        return buffer->machine() == machine && buffer->isDirty();
    }));
}

// Computers and text size.

void BufferStore::follow(MachinesModel* machines) {
    detail::requireMainThread();
    // Null is accepted: names then fall back to "its computer", and quitPrompt stops treating any
    // machine as disconnected.
    m_machines = machines;
}

std::optional<QString> BufferStore::machineName(const MachineID& machine) const {
    if (!m_machines) return std::nullopt;
    return m_machines->name(machine);
}

std::optional<MachineState> BufferStore::machineState(const MachineID& machine) const {
    if (!m_machines) return std::nullopt;
    return m_machines->state(machine);
}

void BufferStore::setFontSize(qreal size) {
    detail::requireMainThread();
    if (size == m_fontSize) return;
    // Remembered as well as passed on, because build gives this size to buffers opened later.
    m_fontSize = size;
    for (const auto& buffer : std::as_const(m_buffers))
        buffer->setFontSize(size);
}

} // namespace corvane
