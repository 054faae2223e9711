/*
 * Gives the machine tests collaborators whose calls can be read back, and a real SSH server to
 * connect to. The recording classes share one Journal, so a test can check the order of steps
 * across the mirror, the hosting, the resolver and the project files, and reads the arguments from
 * each fake's public members. Answers are set on those members beforehand, and optional callbacks
 * let a test act in the middle of a step. MachinesSshd prepares the login profile and agent
 * programs before it opens its master connection.
 */
#pragma once

// Recording stand-ins for the collaborators other work builds (mirror, hosting, project files, resolver),
// and the suite's other computer: a private sshd whose login profile puts fixture agent programs on the PATH.

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/RemoteScripts/MachineHosting.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/MachineProjectFiles.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "support/ComputerIdentity.h"
#include "support/FakeProcessTable.h"
#include "support/LocalSshd.h"
#include "support/MinimalProvider.h"
#include "support/QuietMachineParts.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {

// How a failed expectation shows a progress.
inline void PrintTo(const MirrorProgress& progress, std::ostream* out) {
    *out << progress.filesDone << " of " << progress.filesTotal << " files, " << progress.bytesOnDisk << " bytes"
         << (progress.hasCompleteListing ? ", listed" : "") << (progress.isFirstSyncDone ? ", first copy done" : "")
         << (progress.stopped ? ", stopped: " + progress.stopped->toStdString() : std::string());
}

} // namespace corvane

namespace corvane::test {

// What the fakes were told, in order, across all of them.
struct Journal {
    // Entries are matched as whole strings, so "hosting removed" does not count "hosting removed,
    // stopping".
    QStringList calls;
    qsizetype count(const QString& call) const { return calls.count(call); }
};

// Stands in for a mirror without copying anything. Connecting, disconnecting and removing go into
// the journal; the refresh and the two setters finish at once and leave no trace.
class RecordingMirror final : public MachineMirroring {
public:
    explicit RecordingMirror(std::shared_ptr<Journal> journal)
        : m_journal(std::move(journal)) {}

    // What the last connected() was given. It stays after disconnected(), so the journal and not
    // this field tells whether the mirror is connected.
    std::optional<MirrorSession> session;
    // The test's end of the channel made by the latest progress() call. A new call replaces it, so
    // later sends go to the newest reader.
    ChannelSender<MirrorProgress> progressSender;
    ChannelSender<std::monostate> endSender;
    // What a new reader of its progress is handed at once, as a mirror hands over its current progress.
    MirrorProgress current;
    // What counting its copies on the disk answers; none: they cannot be counted.
    std::optional<qint64> onDisk;

    std::shared_ptr<FileSystemReading> fileSystem() const override { return m_files; }
    std::shared_ptr<FileSystemWatching> watcher() const override { return m_watcher; }
    std::shared_ptr<ProcessInspecting> processInspector() const override { return m_processes; }
    QCoro::Task<void> connected(MirrorSession given) override {
        session = std::move(given);
        m_journal->calls << QStringLiteral("mirror connected");
        co_return;
    }
    QCoro::Task<void> disconnected() override {
        m_journal->calls << QStringLiteral("mirror disconnected");
        co_return;
    }
    QCoro::Task<void> remove() override {
        m_journal->calls << QStringLiteral("mirror deleted");
        co_return;
    }
    Channel<MirrorProgress> progress() override {
        auto channel = Channel<MirrorProgress>::keepingNewest(progressKept);
        progressSender = channel.sender();
        // Sent before the channel is returned, so the reader finds a value waiting. A test that
        // wants another starting progress sets current before the reader asks.
        progressSender.send(current);
        return channel;
    }
    QCoro::Task<std::optional<qint64>> bytesOnDisk() override { co_return onDisk; }
    // Unlike progress(), this starts silent: the reader hears of an ended channel when the test
    // sends through endSender.
    Channel<std::monostate> channelEnded() override {
        auto channel = Channel<std::monostate>::keepingNewest(endingsKept);
        endSender = channel.sender();
        return channel;
    }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool) override { co_return; }
    QCoro::Task<void> setHostsSessions(bool) override { co_return; }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return nullptr; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return {}; }

private:
    std::shared_ptr<Journal> m_journal;
    // Reads the real disk, while the watcher and the process table beside it are test doubles.
    std::shared_ptr<FileSystemReading> m_files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<FileSystemWatching> m_watcher = std::make_shared<QuietMachineWatcher>();
    std::shared_ptr<ProcessInspecting> m_processes = std::make_shared<FakeProcessTable>();
};

// Plays the process manager's side of a machine. Its answers do not depend on the machine asked
// about, so a test with several machines gets the same lists for all of them.
class RecordingHosting final : public MachineHosting {
public:
    explicit RecordingHosting(std::shared_ptr<Journal> journal)
        : m_journal(std::move(journal)) {}

    // Filled together with the listings, one entry per connection, so the same index in both
    // belongs to the same connect.
    QList<RemoteHostLink> links;
    QList<RemoteHostedListing> listings;
    std::function<void()> onConnected;

    QCoro::Task<void> machineConnected(RemoteHostLink link, RemoteHostedListing listing) override {
        links.append(std::move(link));
        listings.append(std::move(listing));
        m_journal->calls << QStringLiteral("hosting connected");
        // Runs after the link, the listing and the journal entry are in place, so the callback can
        // already read all three.
        if (onConnected) onConnected();
        co_return;
    }
    QCoro::Task<void> machineDisconnected(MachineID) override {
        m_journal->calls << QStringLiteral("hosting disconnected");
        co_return;
    }
    // What the process manager holds there, and the shells its own connections hold.
    QList<SessionKey> running;
    QList<qint32> boundShells;
    // The reach the last removal was told of.
    std::optional<RemoteRemovalReach> removedOver;
    // Runs as the process manager would stop the sessions there.
    std::function<void()> onRemoved;

    QCoro::Task<QList<SessionKey>> runningSessions(MachineID) override { co_return running; }
    QCoro::Task<QList<qint32>> connectionBoundShells(MachineID) override { co_return boundShells; }
    QCoro::Task<void> machineRemoved(MachineID, bool stoppingSessions,
                                     std::optional<RemoteRemovalReach> reachedOver) override {
        // Kept before the callback runs, so the callback can see over which connection the removal
        // was reached.
        removedOver = std::move(reachedOver);
        // Comes before the journal entry, so what the callback journals stands ahead of the
        // removal. A test can tell from this what was still connected when the sessions would be
        // stopped.
        if (onRemoved) onRemoved();
        m_journal->calls << (stoppingSessions ? QStringLiteral("hosting removed, stopping")
                                              : QStringLiteral("hosting removed"));
        co_return;
    }

private:
    std::shared_ptr<Journal> m_journal;
};

// Holds the runner it was given until dropRunner(), so a test can see whether the reference was
// released. It finds no projects itself and does not use the callback passed with the paths.
class RecordingResolver final : public MachineProjectResolver {
public:
    explicit RecordingResolver(std::shared_ptr<Journal> journal)
        : m_journal(std::move(journal)) {}

    std::shared_ptr<RemoteRunning> remote;
    // Stays as it was when the runner is dropped; the next connected() overwrites it.
    std::optional<QString> gitPath;

    Projects projects(const QStringList&, Answered) override { return {}; }
    QCoro::Task<void> connected(std::shared_ptr<RemoteRunning> given, std::optional<QString> git) override {
        remote = std::move(given);
        gitPath = std::move(git);
        m_journal->calls << QStringLiteral("resolver connected");
        co_return;
    }
    void dropRunner() override {
        remote.reset();
        m_journal->calls << QStringLiteral("resolver dropped");
    }

private:
    std::shared_ptr<Journal> m_journal;
};

// Keeps its staging records in the real machine files, as the remote project files do.
class RecordingFiles final : public MachineProjectFiles {
public:
    // The parameter and the public member share a name: the initializer moves the parameter into
    // the member.
    RecordingFiles(MachineID machine, std::shared_ptr<const MachineFiles> files, Admission admission,
                   std::shared_ptr<Journal> journal)
        : admission(std::move(admission))
        , m_machine(std::move(machine))
        , m_files(std::move(files))
        , m_journal(std::move(journal)) {}

    Admission admission;
    // Mutable because the interface connects through const methods. Holds the protected roots of
    // the last connect, which protectedRoots() hands back.
    mutable QStringList roots;
    mutable std::shared_ptr<RemoteRunning> remote;

    // Called as establish begins, just before it runs the connect-time script.
    std::function<void()> onStaging;

    QCoro::Task<QList<RemoteStagingFile>> stagingFilesToClean() const override {
        // Runs before the records are read, so staging files the callback adds are in the list
        // returned below.
        if (onStaging) onStaging();
        co_return m_files->stagingFiles(m_machine);
    }
    QCoro::Task<void> cleaned(QList<RemoteStagingFile> given, QStringList kept) const override {
        QList<RemoteStagingFile> gone;
        // Files still listed in kept stay on record for a later clean. With a and b given and b
        // kept, a alone is forgotten.
        for (const RemoteStagingFile& file : given)
            if (!kept.contains(file.path)) gone.append(file);
        // Done before the journal entry, so a test that sees "files cleaned" finds the records
        // already updated.
        m_files->forgetStagingFiles(gone, m_machine);
        m_journal->calls << QStringLiteral("files cleaned");
        co_return;
    }
    void connected(std::shared_ptr<RemoteRunning> given, RemoteConnectReport,
                   QStringList protectedRoots) const override {
        // Having a runner is what isConnected() goes by. No method here lets go of it, so it stays
        // connected until a test resets the member. The connect report is not kept.
        remote = std::move(given);
        roots = std::move(protectedRoots);
        m_journal->calls << QStringLiteral("files connected");
    }
    bool isConnected() const override { return remote != nullptr; }

    std::optional<MachineID> machine() const override { return m_machine; }
    QString home() const override { return {}; }
    bool isCaseSensitive() const override { return true; }
    QStringList protectedRoots() const override { return roots; }
    // From here down the answers are neutral and leave the disk alone: listings are empty, lookups
    // find nothing, resolve returns the path it got, and a save reports success without writing.
    QCoro::Task<FolderListing> list(QString, bool) const override { co_return {}; }
    QCoro::Task<std::optional<FileStat>> stat(QString) const override { co_return std::nullopt; }
    QCoro::Task<std::optional<FilePeek>> peek(QString) const override { co_return std::nullopt; }
    QCoro::Task<std::optional<FileReading>> read(QString, qint64) const override { co_return std::nullopt; }
    QCoro::Task<QString> resolve(QString path) const override { co_return path; }
    QCoro::Task<SaveOutcome> save(QByteArray, QString, SaveExpectation, bool, bool) const override {
        co_return SaveOutcome::saved({});
    }
    QCoro::Task<FileStat> createEmpty(QString) const override { co_return {}; }
    QCoro::Task<ProjectFileLister::Listing> listProject(QString, bool) const override { co_return {}; }
    // Ends at once without an event, so a loop over it finishes instead of waiting.
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList) const override { co_return; }

private:
    MachineID m_machine;
    std::shared_ptr<const MachineFiles> m_files;
    std::shared_ptr<Journal> m_journal;
};

// An agent adapter whose transcripts live in one folder of the home it is given (Claude Code) or nowhere.
class FolderProvider final : public MinimalProvider {
public:
    FolderProvider(ProviderID id, ProviderContext context)
        : MinimalProvider(id)
        , context(std::move(context)) {}

    // The context the adapter was made with, public so a test can check which home and settings
    // the factory passed in.
    const ProviderContext context;

    QStringList storageRoots() const override {
        // Codex alone goes without a folder. An adapter with another id gets the Claude folder
        // below its home.
        if (id() == ProviderID::codex) return {};
        // The home is expected without a slash at its end: "/home/u" gives
        // "/home/u/.claude/projects/".
        return {context.homeDirectory + QStringLiteral("/.claude/projects/")};
    }
};

// The suite's other computer, with `claude` and `codex` on the PATH of its login profile.
class MachinesSshd {
public:
    static constexpr int maxSessions = 7;

    // Order matters here: the server must run before its home can be filled, and the programs and
    // the profile are on the disk before the first connection is opened.
    explicit MachinesSshd()
        : sshd({.maxSessions = maxSessions}) {
        // Without a running server nothing is written and master stays empty, so a case has to
        // check the server before it relies on either.
        if (!sshd.isRunning()) return;
        const QString bin = sshd.home() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // Prints a version line whatever the arguments are, which is enough for a check that looks
        // for the program and asks its version.
        program(bin + QStringLiteral("/claude"), "echo '2.0.14 (Claude Code)'");
        program(bin + QStringLiteral("/codex"), "echo 'codex-cli 0.46.0'");
        // A case puts programs of its own in front through CORVANE_TEST_PATH.
        write(sshd.home() + QStringLiteral("/.profile"),
              "PATH=\"${CORVANE_TEST_PATH:+$CORVANE_TEST_PATH:}" + bin.toUtf8() + ":$PATH\"; export PATH\n");
        master = sshd.startMaster();
    }

    LocalSshd sshd;
    // The process id of the shared master connection, empty when none was started.
    std::optional<pid_t> master;

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // A fatal assertion needs a function returning void, and it leaves this function alone:
        // the caller goes on, with the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static void program(const QString& path, const QByteArray& body) {
        // The file is closed when write() returns, and the mode is set afterwards, since a newly
        // created file is not executable. The first line lets the system start the body with sh.
        write(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
};

} // namespace corvane::test
