// Transcripts and project folders that go away and come back, on the whole indexing road: Claude Code's
// adapter over real files in a temporary home, the indexer and the SQLite index on disk, started again as
// the program is. What the adapter reads of the transcripts is counted: what is back as it was is listed
// again without being read.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// This computer's files, with the transcripts the adapter opens or reads counted.
class TranscriptCountingFileSystem final : public FileSystemReading {
public:
    QStringList contentsOfDirectory(const QString& folder) const override {
        return m_files.contentsOfDirectory(folder);
    }
    std::optional<FileMetadata> metadata(const QString& path) const override { return m_files.metadata(path); }
    QByteArray read(const QString& path) const override {
        count(path);
        return m_files.read(path);
    }
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override {
        count(path);
        return m_files.read(path, from, upTo);
    }
    std::unique_ptr<OpenFile> open(const QString& path) const override {
        count(path);
        return m_files.open(path);
    }
    ContainedFile readContained(const QString& folder, const QString& relative, qint64 limit) const override {
        return m_files.readContained(folder, relative, limit);
    }

    // The names of the transcripts read since the last call, each once, sorted, joined by blanks.
    std::string takeRead() {
        const std::lock_guard guard(m_lock);
        QStringList names = std::exchange(m_read, {});
        names.removeDuplicates();
        names.sort();
        return names.join(u' ').toStdString();
    }

private:
    void count(const QString& path) const {
        if (!path.endsWith(QStringLiteral(".jsonl")) || path.endsWith(QStringLiteral("/history.jsonl"))) return;
        const std::lock_guard guard(m_lock);
        m_read.append(path.mid(path.lastIndexOf(u'/') + 1));
    }

    SystemFileSystem m_files;
    mutable std::mutex m_lock;
    mutable QStringList m_read;
};

QByteArray promptLine(const QString& text, const QString& folder) {
    return R"({"type":"user","message":{"content":")" + text.toUtf8() +
           R"("},"timestamp":"2025-01-01T00:00:00Z","cwd":")" + folder.toUtf8() + "\"}\n";
}

void setModifiedAtSeconds(const QString& path, qint64 seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// A home with Claude Code's transcripts of sessions in two folders, and the program's index beside it.
class ReturningRoad : public ::testing::Test {
public:
    static constexpr int perFolder = 12;

protected:
    void SetUp() override {
        const qint64 past = QDateTime::currentSecsSinceEpoch() - 86400;
        // The prompt history names every session too: a copy put back is a new history file, read again
        // from its start.
        QByteArray history;
        for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta")})
            for (int i = 0; i < perFolder; ++i)
                history += QStringLiteral(R"({"display":"first %1 %2","pastedContents":{},"timestamp":%3,)"
                                          R"("project":"%4","sessionId":"%5"})"
                                          "\n")
                               .arg(name)
                               .arg(i)
                               .arg((past - 3600) * 1000)
                               .arg(folder(name), keyOf(name, i).identifier())
                               .toUtf8();
        writeFile(claude() + QStringLiteral("/history.jsonl"), history);
        for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
            const QString folder = home.filePath(QStringLiteral("work/") + name);
            ASSERT_TRUE(QDir().mkpath(folder));
            for (int i = 0; i < perFolder; ++i) {
                const QString path = transcript(name, i);
                writeFile(path, promptLine(QStringLiteral("first %1 %2").arg(name).arg(i), folder) +
                                    promptLine(QStringLiteral("second %1 %2").arg(name).arg(i), folder));
                setModifiedAtSeconds(path, past - i);
            }
        }
    }
    void TearDown() override { quit(); }

    QString claude() const { return home.filePath(QStringLiteral("claude")); }
    QString folder(const QString& name) const { return home.filePath(QStringLiteral("work/") + name); }
    QString transcript(const QString& name, int i) const {
        QString encoded = folder(name);
        encoded.replace(u'/', u'-');
        return claude() + QStringLiteral("/projects/") + encoded +
               QStringLiteral("/%1%2-0000-4000-8000-000000000000.jsonl").arg(name == u"alpha" ? 1 : 2).arg(i, 7, 10, u'0');
    }
    SessionKey keyOf(const QString& name, int i) const {
        const QString file = transcript(name, i);
        return SessionKey::session(ProviderID::claudeCode,
                                   ProviderSessionID(file.mid(file.lastIndexOf(u'/') + 1).chopped(6)));
    }

    // Starts the indexer over the index as the program does, and waits until it has settled.
    void start() {
        quit();
        const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), claude()},
                                                      {QStringLiteral("CODEX_HOME"), home.filePath(QStringLiteral("codex"))}},
                                      .homeDirectory = home.path(),
                                      .fileSystem = read,
                                      .watcher = watcher,
                                      .clock = clock};
        store = std::make_shared<SQLiteSessionStore>(
            runTask(CorvaneDatabase::open(home.filePath(QStringLiteral("corvane.sqlite")))), clock);
        indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                            std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr,
                                            clock);
        runTask(indexer->start());
        runTask(indexer->settle());
        { const SystemFileWatcher::ReadingHold placed; }
    }
    void quit() {
        if (!indexer) return;
        indexer.reset();
        store.reset();
        runUntil([] { return false; }, 50ms);
    }
    void sweep() {
        runTask(indexer->refresh(Indexer::RefreshReason::safetyTimer()));
        runTask(indexer->settle());
    }

    qsizetype listed() { return runTask(store->sessions(SessionFilter{})).size(); }
    qsizetype found(const QString& words) { return runTask(store->search(words, 100, std::nullopt)).size(); }
    QStringList prompts(const SessionKey& key) {
        QStringList texts;
        for (const UserQuery& query : runTask(store->queries(key, 100)))
            texts.append(query.previewText());
        return texts;
    }
    static bool move(const QString& from, const QString& to) { return QDir().rename(from, to); }

    TemporaryHome home;
    std::shared_ptr<TranscriptCountingFileSystem> read = std::make_shared<TranscriptCountingFileSystem>();
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<SystemFileWatcher> watcher = std::make_shared<SystemFileWatcher>(50ms);
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<SQLiteSessionStore> store;
    std::unique_ptr<Indexer> indexer;
};

constexpr qsizetype everySession = 2 * ReturningRoad::perFolder;

TEST_F(ReturningRoad, TranscriptsPutBackWithTheirTimesAreListedAgainWithoutBeingRead) {
    start();
    ASSERT_EQ(listed(), everySession);
    ASSERT_EQ(found(QStringLiteral("second")), everySession);
    quit();

    // A start with the agent's folder renamed marks every session's transcript deleted.
    ASSERT_TRUE(move(claude(), claude() + QStringLiteral("-away")));
    start();
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(found(QStringLiteral("second")), 0);
    EXPECT_FALSE(runTask(store->transcriptPath(keyOf(QStringLiteral("alpha"), 0))));
    quit();

    // Renamed back, times and files as they were: the next start lists them all again and reads none.
    ASSERT_TRUE(move(claude() + QStringLiteral("-away"), claude()));
    read->takeRead();
    start();
    EXPECT_EQ(listed(), everySession);
    EXPECT_EQ(found(QStringLiteral("second")), everySession);
    EXPECT_EQ(runTask(store->transcriptPath(keyOf(QStringLiteral("beta"), 3))), transcript(QStringLiteral("beta"), 3));
    EXPECT_EQ(read->takeRead(), "");

    // While it runs: gone at a sweep, and back as soon as the folder is, with no sweep asked for.
    ASSERT_TRUE(move(claude(), claude() + QStringLiteral("-away")));
    sweep();
    ASSERT_EQ(listed(), 0);
    ASSERT_TRUE(move(claude() + QStringLiteral("-away"), claude()));
    EXPECT_TRUE(runUntil([&] { return listed() == everySession; }, 20s)) << listed();
    EXPECT_EQ(read->takeRead(), "");
    EXPECT_EQ(prompts(keyOf(QStringLiteral("alpha"), 5)), (QStringList{"first alpha 5", "second alpha 5"}));
}

// A tree put back as a copy (new files, the same times and bytes, as `cp -a` or a backup's restore makes them)
// is listed again without being read; a file put back with other contents is read again.
TEST_F(ReturningRoad, ACopyPutBackIsListedAgainAndOnlyWhatDiffersIsRead) {
    start();
    ASSERT_EQ(listed(), everySession);
    quit();
    ASSERT_TRUE(move(claude(), claude() + QStringLiteral("-away")));
    start();
    ASSERT_EQ(listed(), 0);
    quit();

    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), claude() + QStringLiteral("-away"), claude()});
    ASSERT_TRUE(copy.waitForFinished(20000) && copy.exitCode() == 0) << copy.readAllStandardError().toStdString();
    // One file grew, one is shorter, one holds other words of the same length.
    appendFile(transcript(QStringLiteral("alpha"), 1), promptLine(QStringLiteral("third alpha 1"), folder(QStringLiteral("alpha"))));
    writeFile(transcript(QStringLiteral("alpha"), 2), promptLine(QStringLiteral("first alpha 2"), folder(QStringLiteral("alpha"))));
    writeFile(transcript(QStringLiteral("beta"), 4), promptLine(QStringLiteral("FIRST beta 4"), folder(QStringLiteral("beta"))) +
                                                        promptLine(QStringLiteral("SECOND beta 4"), folder(QStringLiteral("beta"))));
    read->takeRead();
    start();
    EXPECT_EQ(listed(), everySession);
    const auto name = [&](const QString& folderName, int i) {
        const QString path = transcript(folderName, i);
        return path.mid(path.lastIndexOf(u'/') + 1);
    };
    EXPECT_EQ(read->takeRead(), (QStringList{name(QStringLiteral("alpha"), 1), name(QStringLiteral("alpha"), 2),
                                             name(QStringLiteral("beta"), 4)})
                                    .join(u' ')
                                    .toStdString());
    EXPECT_EQ(prompts(keyOf(QStringLiteral("alpha"), 1)),
              (QStringList{"first alpha 1", "second alpha 1", "third alpha 1"}));
    EXPECT_EQ(prompts(keyOf(QStringLiteral("alpha"), 2)), QStringList{"first alpha 2"});
    EXPECT_EQ(prompts(keyOf(QStringLiteral("beta"), 4)), (QStringList{"FIRST beta 4", "SECOND beta 4"}));
    EXPECT_EQ(prompts(keyOf(QStringLiteral("beta"), 5)), (QStringList{"first beta 5", "second beta 5"}));

    // Nothing is read again later: the cursors follow the copies.
    sweep();
    EXPECT_EQ(read->takeRead(), "");
}

TEST_F(ReturningRoad, AFolderMovedAwayAndBackIsListedAgainWithoutARestartAndAtTheNextStart) {
    // The folder moved while the program was closed and its agent wrote on: the next start reads its sessions
    // with the folder gone and files them as moved away.
    const auto movedAwayWhileClosed = [&] {
        quit();
        ASSERT_TRUE(move(folder(QStringLiteral("alpha")), folder(QStringLiteral("alpha-away"))));
        for (int i = 0; i < perFolder; ++i)
            appendFile(transcript(QStringLiteral("alpha"), i),
                       promptLine(QStringLiteral("more %1").arg(i), folder(QStringLiteral("alpha"))));
        start();
        ASSERT_EQ(listed(), perFolder);
        EXPECT_EQ(runTask(store->missingFolders(std::nullopt)), QStringList{folder(QStringLiteral("alpha"))});
    };
    start();
    ASSERT_EQ(listed(), everySession);
    ASSERT_NO_FATAL_FAILURE(movedAwayWhileClosed());

    ASSERT_TRUE(move(folder(QStringLiteral("alpha-away")), folder(QStringLiteral("alpha"))));
    read->takeRead();
    sweep();
    EXPECT_EQ(listed(), everySession) << "listed again at the next sweep";
    EXPECT_EQ(found(QStringLiteral("more")), perFolder);
    EXPECT_EQ(read->takeRead(), "");

    ASSERT_NO_FATAL_FAILURE(movedAwayWhileClosed());
    quit();
    ASSERT_TRUE(move(folder(QStringLiteral("alpha-away")), folder(QStringLiteral("alpha"))));
    start();
    EXPECT_EQ(listed(), everySession) << "listed again at the next start";
    EXPECT_TRUE(runTask(store->missingFolders(std::nullopt)).isEmpty());
}

} // namespace
