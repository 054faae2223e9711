#pragma once

#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::test {

// Another computer's project files, held in memory: regular files and folders by path, every save
// outcome on request, read-only causes, protected roots, a computer that is away, names compared without
// letter case on request, and gates that hold reads or saves until the test lets them go. Counts the
// calls it was asked. Main thread only; copies are independent of one another's files only when made
// with `clone()`: a copy shares the files and the settings.
class FakeProjectFileSystem final : public ProjectFileSystem {
public:
    struct Setup {
        // None: the fake plays this computer.
        std::optional<MachineID> machine = MachineID::fromRaw(QStringLiteral("0123456789ab"));
        QString home = QStringLiteral("/home/person");
        bool isCaseSensitive = true;
        QStringList protectedRoots;
    };

    // How the next saves answer.
    struct SaveAnswer {
        enum class Kind {
            // Checks the expectation, hard links and access list, then writes and answers `saved`.
            normal,
            // Writes, then answers `unknown`.
            unknownLanded,
            // Writes nothing and answers `unknown`.
            unknownNotLanded,
            // Throws `error`.
            fails,
        };
        Kind kind = Kind::normal;
        std::optional<ProjectFileError> error;
    };

    // What the fake counts.
    struct Calls {
        int reads = 0;
        int stats = 0;
        int saves = 0;
        int writes = 0;
        bool operator==(const Calls&) const = default;
    };

    FakeProjectFileSystem();
    explicit FakeProjectFileSystem(Setup setup);
    ~FakeProjectFileSystem() override;

    // Files.
    // Puts a regular file, making its folders; a new inode, size and modification time each time.
    void put(const QString& path, const QByteArray& data);
    void remove(const QString& path);
    std::optional<QByteArray> contents(const QString& path) const;
    std::optional<FileStamp> stampOf(const QString& path) const;
    void setWritable(const QString& path, bool writable);
    void setLinkCount(const QString& path, qint64 linkCount);
    // A save that would drop the file's access list asks first.
    void setAccessList(const QString& path, bool hasOne);
    // Another name for a file: reads, stats and resolves follow it.
    void link(const QString& path, const QString& target);

    // The computer.
    void setReadOnlyCause(std::optional<ReadOnlyCause> cause);
    // Every call throws the error until it is given none.
    void setAway(std::optional<ProjectFileError> error);
    void setKnownStamp(const QString& path, std::optional<FileStamp> stamp);
    void answerSaves(SaveAnswer answer);
    // Loss reported by the saves that land.
    void setSaveLoss(SaveLoss lost);

    // Gates: while held, the calls wait; releasing lets every waiting call go on.
    void holdReads(bool holding);
    void holdSaves(bool holding);
    // From the first call on, moves play another volume's: the entries are copied, then wait at this gate,
    // then the source goes. Before it, moves are refused as the base refuses them.
    void holdMoves(bool holding);
    // How many calls wait at a gate.
    int waitingReads() const;
    int waitingSaves() const;
    int waitingMoves() const;

    Calls calls() const;

    // Listings. A scripted listing or failure of a folder answers in place of its files until cleared.
    void scriptListing(const QString& folder, FolderListing listing);
    void failListing(const QString& folder, ProjectFileError error);
    void clearListing(const QString& folder);
    // While held, listings wait; releasing lets every waiting listing go on.
    void holdListings(bool holding);
    int waitingListings() const;
    // The folders listed, in the order the listings began (after any gate).
    QStringList listed() const;
    // Resolutions: a scripted answer or failure for a path; `resolves()` counts the calls.
    void scriptResolution(const QString& path, std::optional<QString> answer,
                          std::optional<ProjectFileError> error = std::nullopt);
    int resolves() const;
    // A project listing that answers in place of the files until given none.
    void scriptProjectListing(std::optional<ProjectFileLister::Listing> listing);
    // Per-folder event streams: each `eventsUnder` call is one stream, fed by `send` to its folders
    // and ended by `endStreams`.
    void send(const QString& folder, ProjectFileEvent event);
    // The folders whose streams are open, in the order they were opened.
    QStringList watchedFolders() const;

    std::optional<MachineID> machine() const override;
    QString home() const override;
    bool isCaseSensitive() const override;
    QStringList protectedRoots() const override;
    std::optional<ReadOnlyCause> readOnlyCause() const override;

    QCoro::Task<FolderListing> list(QString path, bool showingHidden) const override;
    QCoro::Task<std::optional<FileStat>> stat(QString path) const override;
    QCoro::Task<std::optional<FilePeek>> peek(QString path) const override;
    QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const override;
    QCoro::Task<QString> resolve(QString path) const override;
    QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting,
                                  bool splittingHardLinks, bool droppingAccessList) const override;
    QCoro::Task<StampedSave> saveStamped(QByteArray data, QString path, SaveExpectation expecting,
                                         bool splittingHardLinks, bool droppingAccessList) const override;
    QCoro::Task<FileStat> createEmpty(QString path) const override;
    QCoro::Task<FileMove> moveEntry(QString path, QString destination) const override;
    QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool showingHidden) const override;
    // An empty batch, then the events sent to the first folder, until the consumer ends the stream.
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const override;
    std::optional<FileStamp> knownStamp(const QString& path) const override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvane::test
