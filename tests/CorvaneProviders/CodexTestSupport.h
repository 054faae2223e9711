#pragma once

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneProviders/Codex/CodexProvider.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace corvane::test {

// The threads of the fixture home.
inline const QString threadA = QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"); // cli, named
inline const QString threadB = QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c"); // exec
inline const QString threadC = QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d"); // parent thread
inline const QString threadD = QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5e"); // structured subagent
inline const QString threadE = QStringLiteral("0195A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5F"); // no header

// The local file system, with reads that fail on demand and sizes that can be made to look larger
// than the files are (for the byte budgets).
class CodexFileSystem final : public FileSystemReading {
public:
    // The check comes before the real call, so a refused path throws even if the folder exists.
    QStringList contentsOfDirectory(const QString& folder) const override {
        check(folder, m_failingLists);
        return m_local.contentsOfDirectory(folder);
    }
    // The check takes the lock and gives it back before this method takes it again; the mutex is
    // not recursive, so holding it across the check would deadlock.
    std::optional<FileMetadata> metadata(const QString& path) const override {
        check(path, m_failingMetadata);
        std::optional<FileMetadata> metadata = m_local.metadata(path);
        std::lock_guard guard(m_lock);
        // Replaces the size alone, and only for a file that exists; the modification time stays
        // real.
        if (metadata && m_sizes.contains(path)) metadata->size = m_sizes.value(path);
        return metadata;
    }
    QByteArray read(const QString& path) const override {
        check(path, m_failingReads);
        return m_local.read(path);
    }
    // Counts ranged reads per path, leaving out refused ones, since the check throws first. The
    // lock is held during the read, so ranged reads run one after another.
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override {
        check(path, m_failingReads);
        std::lock_guard guard(m_lock);
        ++m_rangedReads[path];
        return m_local.read(path, from, upTo);
    }

    // Listing, metadata and reading fail independently, so a test can let a file be listed and yet
    // not be read. Paths are compared as exact strings.
    void failList(const QString& folder) { add(m_failingLists, folder); }
    void failMetadata(const QString& path) { add(m_failingMetadata, path); }
    void failReads(const QString& path) { add(m_failingReads, path); }
    // Lifts the failures but keeps pretended sizes, read counts and recorded threads.
    void heal() {
        std::lock_guard guard(m_lock);
        m_failingLists.clear();
        m_failingMetadata.clear();
        m_failingReads.clear();
    }
    // The content is untouched: a read still returns the bytes that are there, however large the
    // file claims to be.
    void pretendSize(const QString& path, quint64 size) {
        std::lock_guard guard(m_lock);
        m_sizes.insert(path, size);
    }
    int rangedReads(const QString& path) const {
        std::lock_guard guard(m_lock);
        return m_rangedReads.value(path);
    }
    // The threads that called the file system since the last call.
    QSet<QThread*> takeThreads() {
        std::lock_guard guard(m_lock);
        // Reading and emptying happen under one lock, so a call from another thread lands either
        // in this set or in the next.
        return std::exchange(m_threads, {});
    }

private:
    void add(QSet<QString>& set, const QString& path) {
        std::lock_guard guard(m_lock);
        set.insert(path);
    }
    void check(const QString& path, const QSet<QString>& set) const {
        std::lock_guard guard(m_lock);
        // The thread is noted before the refusal, so calls that fail are recorded as well.
        m_threads.insert(QThread::currentThread());
        if (set.contains(path)) throw std::runtime_error("refused by the test");
    }

    SystemFileSystem m_local;
    // The lock, the counts and the threads are mutable because the reading interface is const but
    // its calls have to be recorded.
    mutable std::mutex m_lock;
    QSet<QString> m_failingLists, m_failingMetadata, m_failingReads;
    QHash<QString, quint64> m_sizes;
    mutable QHash<QString, int> m_rangedReads;
    mutable QSet<QThread*> m_threads;
};

// The system runner, passing each run's token on; remembers what it was asked to run and which runs
// their token stopped, and cuts every time-out to `longest` when one is given.
class ProbingRunner final : public CommandRunning {
public:
    explicit ProbingRunner(std::optional<std::chrono::milliseconds> longest = std::nullopt)
        : m_longest(longest) {}

    // Goes through the overload below with a fresh token, so runs without a token are remembered
    // and cut in the same way.
    QCoro::Task<CommandResult> run(Command command) override {
        auto running = run(std::move(command), CancellationToken());
        co_return co_await std::move(running);
    }
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override {
        // Stored before the time-out is cut, so a test sees the time-out that the caller asked
        // for.
        asked.append(command);
        // Shortens but does not lengthen: with `longest` at 50 ms, a time-out of 10 s becomes 50
        // ms and one of 20 ms stays.
        if (m_longest) command.timeout = std::min<std::chrono::nanoseconds>(command.timeout, *m_longest);
        // Taken now because the command is moved away before the catch block needs it.
        const QString argument = command.arguments.value(0);
        try {
            auto running = m_runner.run(std::move(command), token);
            co_return co_await std::move(running);
        } catch (...) {
            // A failure counts as stopped when its token is cancelled; a time-out or a failed
            // start without that is just passed on. Rethrowing keeps the caller's view of the
            // error unchanged.
            if (token.isCancelled()) stopped.append(argument);
            throw;
        }
    }

    QList<Command> asked;
    // The first argument of each run that its token stopped.
    QStringList stopped;

private:
    std::optional<std::chrono::milliseconds> m_longest;
    SystemCommandRunner m_runner{std::chrono::milliseconds(100)};
};

// A temporary home whose CODEX_HOME is `codex` in it, with a provider context over it.
class CodexWorld {
public:
    CodexWorld() {
        // The search path holds just the temporary program folder, so a lookup through it finds
        // scripts that a test installed and not a program of the machine. No Codex home folder is
        // made here; writing files or a test does that.
        environment.insert(QStringLiteral("CODEX_HOME"), codexHome());
        environment.insert(QStringLiteral("PATH"), bin());
        QDir().mkpath(bin());
    }

    QString codexHome() const { return home.filePath(QStringLiteral("codex")); }
    // Lies beside the Codex home rather than around it, so a path built from the home directory
    // does not reach the fixture files by accident.
    QString homeFolder() const { return home.filePath(QStringLiteral("home")); }
    QString bin() const { return home.filePath(QStringLiteral("bin")); }
    QString sessions() const { return codexHome() + QStringLiteral("/sessions"); }
    QString day(const QString& date = QStringLiteral("2025/03/01")) const { return sessions() + u'/' + date; }

    // Copies the fixture home's files into the Codex home.
    void copyFixtureHome() const {
        const QString source = fixturePath(QStringLiteral("codex/home"));
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            // Cutting off the source prefix leaves a path that begins with a slash, such as
            // "/sessions/...", which can be appended to either root without a separator.
            writeFile(codexHome() + from.mid(source.size()),
                      readFixture(QStringLiteral("codex/home") + from.mid(source.size())));
        }
    }
    // Installs a fixture script into the program folder under `name`.
    void installScript(const QString& fixture, const QString& name) const {
        const QString target = bin() + u'/' + name;
        writeFile(target, readFixture(QStringLiteral("codex/bin/") + fixture));
        // A script needs the execute permission to be started as a program, and writing its
        // content does not grant it.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Built anew from the fields on each call, so the environment, the override and the runner
    // have to be set before a provider is asked for.
    ProviderContext context() const {
        return ProviderContext{.environment = environment,
                               .homeDirectory = homeFolder(),
                               .executableOverride = executableOverride,
                               .fileSystem = fileSystem,
                               .commandRunner = runner,
                               .processInspector = inspector,
                               .clock = clock,
                               .processDomain = domain,
                               .ownFolders = ownFolders};
    }
    CodexProvider provider() const { return CodexProvider(context()); }

    // Declared first and therefore destroyed last, after the members that work on its files.
    TemporaryHome home;
    QMap<QString, QString> environment;
    std::optional<QString> executableOverride;
    // Kept by its concrete type so that tests can reach the failure switches, whereas the runner
    // below is held by its interface and can be exchanged.
    std::shared_ptr<CodexFileSystem> fileSystem = std::make_shared<CodexFileSystem>();
    std::shared_ptr<CommandRunning> runner =
        std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
    std::shared_ptr<ProcessInspecting> inspector = std::make_shared<SystemProcessInspector>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(800000000));
    ProcessDomain domain = ProcessDomain::thisMac();
    QStringList ownFolders;
};

// The defaults match the fixture's main day, giving names like
// "rollout-2025-03-01T10-00-00-<id>.jsonl".
inline QString rolloutName(const QString& id, const QString& stamp = QStringLiteral("2025-03-01T10-00-00")) {
    return QStringLiteral("rollout-%1-%2.jsonl").arg(stamp, id);
}

// `extra` lands directly behind the source field, so it must be empty or begin with a comma.
// Neither argument is escaped, and both have to be valid inside JSON as they stand.
inline QByteArray headerLine(const QString& id, const QString& extra = QString()) {
    return QStringLiteral(
               R"({"timestamp":"2025-03-01T10:00:00Z","type":"session_meta","payload":{"id":"%1","cwd":"/work","source":"cli"%2}})")
               .arg(id, extra)
               .toUtf8() +
           '\n';
}

// By default one second later than the header line. The text is inserted unescaped, so a line feed
// has to be passed as a backslash and an "n".
inline QByteArray promptLine(const QString& text,
                             const QString& time = QStringLiteral("2025-03-01T10:00:01Z")) {
    return QStringLiteral(
               R"({"timestamp":"%1","type":"event_msg","payload":{"type":"user_message","message":"%2"}})")
               .arg(time, text)
               .toUtf8() +
           '\n';
}

// Returns nothing because the fatal assertions need a void function. They leave this helper alone,
// and the calling test goes on after a failure.
inline void setModified(const QString& path, Date date) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date.toQDateTime(), QFileDevice::FileModificationTime));
}

} // namespace corvane::test
