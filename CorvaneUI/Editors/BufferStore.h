#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/ProjectFiles/FileContentKind.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/FileRemoval.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"
#include "CorvaneModel/Files/SaveLoss.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileSystems.h"
#include "CorvaneUI/Editors/UnsavedFilesPrompt.h"
#include "CorvaneUI/Terminal/OwnedTask.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class MachinesModel;
class WallClock;

namespace detail {
class PendingBufferRead;
// Stops a debug build that uses the store off the main thread.
void requireMainThread();
} // namespace detail

// A file shown as a card rather than as text.
struct FileCard {
    QUrl url;
    std::optional<MachineID> machine;
    FileContentKind kind = FileContentKind::binary;
    qint64 size = 0;
    std::optional<QDateTime> modifiedAt;
    // The system's name for the file's type.
    std::optional<QString> typeDescription;

    FileLocation location() const { return {machine, url.path(QUrl::FullyDecoded)}; }
    bool operator==(const FileCard&) const = default;
};

// What opening a file gives: its shared buffer, a card, or why it could not be opened
// (always `fileNotOpened`).
using OpenedFile = std::variant<std::shared_ptr<EditorBuffer>, FileCard, CorvaneError>;

// The program's open text files: one buffer per file key, shared by every tab of every window that shows
// it, held by the tabs (one holder per tab) and kept without holders while it has unsaved edits. Reads
// files off the main thread, joins opens of one file into one read, follows the folders of open files,
// follows moves and removed computers, and saves everything at quit. Main thread only: every operation
// and every function it hands out checks it.
class BufferStore : public QObject {
    Q_OBJECT

public:
    // What one read gave.
    struct TextRead {
        QByteArray data;
        TextFile decoded;
        bool writable = false;
        bool throughLink = false;
        FileStamp stamp;
    };
    struct Refused {
        ProjectFileError error;
    };
    using FileRead = std::variant<TextRead, FileCard, CorvaneError, Refused>;

    // What one batch of events means for one watch.
    struct FolderHint {
        bool everything = false;
        // The changed files right inside the watched folder, as comparison keys.
        QSet<QString> keys;
        std::optional<FileStamp> stamp;
        bool operator==(const FolderHint&) const = default;
    };

    struct SaveAllAnswer {
        bool saved = true;
        std::optional<QString> problem;
        bool operator==(const SaveAllAnswer&) const = default;
    };

    static constexpr qint64 readLimit = 8388608;

    explicit BufferStore(FileSystems fileSystems, QObject* parent = nullptr);
    ~BufferStore() override;

    const FileSystems& fileSystems() const { return m_fileSystems; }

    // Opening.
    QCoro::Task<OpenedFile> open(QUrl url, QUuid holder, std::optional<QUrl> project = std::nullopt);
    QCoro::Task<OpenedFile> open(FileLocation location, QUuid holder,
                                 std::optional<FileLocation> project = std::nullopt);
    // Reads and classifies one file; touches no store, runs its blocking parts on workers.
    static QCoro::Task<FileRead> read(QUrl url, std::optional<MachineID> machine, FileLocation resolved,
                                      std::shared_ptr<const ProjectFileSystem> fileSystem,
                                      std::optional<OpenedReading> opened);

    // Holding.
    void release(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder);
    void discard(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder);
    bool isHeldElsewhere(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder) const;
    void dropIfUnneeded(const std::shared_ptr<EditorBuffer>& buffer);
    void forget(const std::shared_ptr<EditorBuffer>& buffer);
    QSet<QUuid> holders(const FileKey& key) const { return m_holders.value(key); }

    // The open buffers.
    const QHash<FileKey, std::shared_ptr<EditorBuffer>>& buffers() const { return m_buffers; }
    // This computer's buffer of a URL, by its resolved path as far as known; none when not open.
    std::shared_ptr<EditorBuffer> buffer(const QUrl& url) const;
    // The URL's resolved path lies under a protected root of this computer.
    bool isProtected(const QUrl& url) const;
    // By file name in the standard order.
    QList<std::shared_ptr<EditorBuffer>> unsavedBuffers() const;
    QSet<FileKey> unsavedKeys() const;
    int unsavedCount(const MachineID& machine) const;

    // Computers. The model must outlive the store or be replaced by none first.
    void follow(MachinesModel* machines);
    MachinesModel* machines() const { return m_machines; }
    std::optional<QString> machineName(const MachineID& machine) const;
    std::optional<MachineState> machineState(const MachineID& machine) const;

    // The editor text size of every buffer, now and later.
    void setFontSize(qreal size);
    qreal fontSize() const { return m_fontSize; }

    // Watches.
    void check(const QList<std::shared_ptr<EditorBuffer>>& buffers);
    static std::optional<FolderHint> hint(const ProjectFileEvent& event, const QString& folder, bool folding);
    // How many folders or files are watched now.
    qsizetype watchCount() const { return m_watches.size(); }
    // Files that the quit question found cannot be saved; consumed by saveAll.
    const QSet<FileKey>& unsaveableAtQuit() const { return m_unsaveableAtQuit; }
    void setUnsaveableAtQuit(QSet<FileKey> keys) { m_unsaveableAtQuit = std::move(keys); }
    // Saves every unsaved buffer, declining every question; stops at the first that is not saved.
    QCoro::Task<SaveAllAnswer> saveAll();
    // The question before quitting; replaces unsaveableAtQuit.
    std::optional<UnsavedFilesPrompt> quitPrompt();

    // Moves and computers.
    QList<std::shared_ptr<EditorBuffer>> buffersUnder(const QString& folder,
                                                      const ProjectFileSystem& on) const;
    std::shared_ptr<EditorBuffer> bufferInTheWay(const FileMove& move, const ProjectFileSystem& on) const;
    // The moved buffers by their old keys.
    QHash<FileKey, std::shared_ptr<EditorBuffer>> move(const FileMove& move, const QString& listedFrom,
                                                       const QString& listedTo,
                                                       const std::shared_ptr<const ProjectFileSystem>& on);
    void checkFiles(const MachineID& machine);
    void forgetFiles(const MachineID& machine);
    SaveLoss lossesSaid(const FileKey& key) const { return m_lossesSaid.value(key); }

    // For tests: the file system the store reads this computer's files through, the buffers' clock and
    // their Markdown parse.
    void setLocalFileSystem(std::shared_ptr<const ProjectFileSystem> fileSystem) {
        m_local = std::move(fileSystem);
    }
    void setClock(WallClock* clock) { m_clock = clock; }
    void setHighlighter(std::function<QList<MarkdownSpan>(const QString&)> highlighter) {
        m_highlighter = std::move(highlighter);
    }

Q_SIGNALS:
    void buffersChanged();

private:
    struct Watched {
        FileKey folder;
        QString file;
    };

    QCoro::Task<OpenedFile> open(FileLocation location, std::optional<QUrl> url, QUuid holder,
                                 std::optional<FileLocation> project);
    OpenedFile alreadyOpen(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder,
                           const std::optional<FileLocation>& project);
    std::shared_ptr<EditorBuffer> build(const FileKey& key, const FileLocation& location,
                                        const std::optional<QUrl>& url, const QString& resolved,
                                        const TextRead& read,
                                        const std::shared_ptr<const ProjectFileSystem>& fileSystem,
                                        const std::optional<FileLocation>& project, const QUuid& holder);
    void hold(const std::shared_ptr<EditorBuffer>& buffer, const QUuid& holder);
    CorvaneError refusal(const QUrl& url, const ProjectFileError& error, const MachineID& machine) const;
    QString whereName(const MachineID& machine) const;

    void watchFolder(const std::shared_ptr<EditorBuffer>& buffer, const ProjectFileSystem& fileSystem,
                     std::shared_ptr<const ProjectFileSystem> owned);
    void unwatchFolder(const std::shared_ptr<EditorBuffer>& buffer);
    void checkFolder(const FileKey& folder);
    void receive(const FolderHint& hint, const FileKey& folder);
    struct Watch;
    static OwnedTask watchLoop(std::shared_ptr<Watch> watch, QPointer<BufferStore> store,
                               std::shared_ptr<const ProjectFileSystem> fileSystem, QString file,
                               FileKey folder, bool folding);
    static void end(std::shared_ptr<Watch> watch);
    QString problemText(const EditorBuffer& buffer, const EditorBuffer::SaveResult& result) const;

    QHash<FileKey, std::shared_ptr<EditorBuffer>> m_buffers;
    QHash<FileKey, QSet<QUuid>> m_holders;
    QHash<FileKey, std::shared_ptr<Watch>> m_watches;
    FileSystems m_fileSystems;
    std::shared_ptr<const ProjectFileSystem> m_local;
    bool m_watchesThisMachine = true;
    QHash<FileKey, std::shared_ptr<detail::PendingBufferRead>> m_opening;
    qreal m_fontSize;
    MachinesModel* m_machines = nullptr;
    QHash<FileKey, SaveLoss> m_lossesSaid;
    QSet<FileKey> m_unsaveableAtQuit;
    QHash<FileKey, Watched> m_watched;
    WallClock* m_clock = nullptr;
    std::function<QList<MarkdownSpan>(const QString&)> m_highlighter;
    // Last: stops the store's coroutines before anything they read goes.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
