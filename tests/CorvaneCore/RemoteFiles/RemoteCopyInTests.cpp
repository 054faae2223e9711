#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/ProjectFiles/FileCopyPlan.h"
#include "CorvaneModel/Processes/OutputPace.h"

#include "RemoteFilesOverSsh.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

QByteArray copiedBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool isChunk(const QString& body) { return body.contains("vq_fail()") && body.contains("printf 'ok\\n'"); }
bool isFinish(const QString& body) { return body.contains("printf 'copied\\t%s\\n%s\\000'"); }
bool isAbandon(const QString& body) { return body.contains("printf 'kept\\n'"); }

// The file bytes a chunk script carries: base64 here-documents and the pieces printf writes.
qint64 chunkData(const QString& body) {
    qint64 bytes = 0;
    const QStringList lines = body.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("{ printf '")) {
            const QString format = lines[i].mid(10, lines[i].indexOf(u'\'', 10) - 10);
            bytes += format.size() - 3 * format.count(u'\\');
            continue;
        }
        const qsizetype at = lines[i].indexOf("<<'CORVANE_EOF_");
        if (at < 0) continue;
        const QString tag = lines[i].mid(at + 3, lines[i].indexOf(u'\'', at + 3) - at - 3);
        QByteArray text;
        for (++i; i < lines.size() && lines[i] != tag; ++i) text += lines[i].toLatin1();
        bytes += QByteArray::fromBase64(text).size();
    }
    return bytes;
}

// The folders a chunk script makes: its mkdir lines' arguments.
qsizetype chunkFolders(const QString& body) {
    qsizetype folders = 0;
    for (const QString& line : body.split(u'\n'))
        if (line.startsWith("mkdir -- ")) folders += line.count("\"$vq_s\"/'");
    return folders;
}

// The seals a chunk script checks.
qsizetype chunkSeals(const QString& body) { return body.count("' ] || { printf 'corrupt\\n'; exit 0; }"); }

// Goes between the file system and the computer: notes what each script was given, and where a test says so,
// holds a script, alters it, or answers it itself.
class CopyRunner final : public RemoteRunning {
public:
    struct Sent {
        QString body;
        std::chrono::milliseconds timeout;
        std::shared_ptr<OutputPace> inputPace;
        qint64 size = 0;
    };

    explicit CopyRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        return run(script, timeout, outputLimit, nullptr, nullptr);
    }
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout, qint64 outputLimit,
                                     std::shared_ptr<OutputPace> outputPace) override {
        return run(script, timeout, outputLimit, std::move(outputPace), nullptr);
    }
    QCoro::Task<RemoteRunResult> run(const RemoteScript& given, std::chrono::milliseconds timeout, qint64 outputLimit,
                                     std::shared_ptr<OutputPace> outputPace,
                                     std::shared_ptr<OutputPace> inputPace) override {
        RemoteScript script = given;
        if (alter) alter(script);
        sent.append({script.body, timeout, inputPace, qint64(script.data().size())});
        if (hold && hold(script.body)) {
            ++held;
            while (!released) co_await QCoro::sleepFor(10ms);
        }
        if (answer) {
            if (auto answered = answer(script)) co_return *answered;
        }
        auto running = m_real->run(script, timeout, outputLimit, std::move(outputPace), std::move(inputPace));
        co_return co_await std::move(running);
    }
    bool feedsInput() const override { return feeds && m_real->feedsInput(); }
    QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& given, std::chrono::milliseconds timeout,
                                            qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                            std::shared_ptr<CommandOutputSink> sink) override {
        RemoteScript script = given;
        if (alter) alter(script);
        sent.append({script.body, timeout, nullptr, qint64(script.data().size())});
        if (hold && hold(script.body)) {
            ++held;
            while (!released) co_await QCoro::sleepFor(10ms);
        }
        auto running = m_real->runFeeding(script, timeout, outputLimit, std::move(feed), std::move(sink));
        co_return co_await std::move(running);
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override { return m_real->open(script); }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

    QList<Sent> chunks() const {
        QList<Sent> found;
        for (const Sent& s : sent)
            if (isChunk(s.body)) found.append(s);
        return found;
    }
    qsizetype count(bool (*kind)(const QString&)) const {
        return std::count_if(sent.cbegin(), sent.cend(), [kind](const Sent& s) { return kind(s.body); });
    }

    QList<Sent> sent;
    // Off: the copy goes in chunk scripts, as to a computer without tar.
    bool feeds = true;
    std::function<void(RemoteScript&)> alter;
    std::function<bool(const QString&)> hold;
    int held = 0;
    bool released = false;
    // Throws, or answers for the computer; nothing: the script runs there.
    std::function<std::optional<RemoteRunResult>(const RemoteScript&)> answer;

private:
    std::shared_ptr<RemoteRunning> m_real;
};

void writeLocal(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Names and modes of everything below a folder, one line each, sorted.
QByteArray modesUnder(const QString& folder) {
    QProcess find;
    find.start("sh", {"-c", "cd \"$1\" && find . -printf '%P %m %y\\n' | LC_ALL=C sort", "modes", folder});
    find.waitForFinished(60000);
    return find.readAllStandardOutput();
}

bool sameTrees(const QString& a, const QString& b, QByteArray* difference) {
    QProcess diff;
    diff.setProcessChannelMode(QProcess::MergedChannels);
    diff.start("diff", {"-r", "--no-dereference", a, b});
    diff.waitForFinished(120000);
    *difference = diff.readAll().left(2000);
    return diff.exitStatus() == QProcess::NormalExit && diff.exitCode() == 0;
}

class RemoteCopyIn : public RemoteFileWrites {
protected:
    void SetUp() override {
        RemoteFileWrites::SetUp();
        ASSERT_TRUE(localRoot.isValid());
        runner = std::make_shared<CopyRunner>(counting);
    }

    std::shared_ptr<RemoteProjectFileSystem> copier(std::shared_ptr<WallClock> clock = {}) {
        auto files = make({}, std::move(clock), mirror, staging);
        files->connected(runner, report, {});
        runTask(files->currentProtectedRoots(), 60s);
        return files;
    }
    FileCopy copy(const std::shared_ptr<RemoteProjectFileSystem>& files, const QString& source, const QString& target,
                  bool replacing = false, std::optional<FileCopyPlan> plan = std::nullopt) {
        return runTask(files->copyIn(std::move(plan), source, target, replacing,
                                     [this](FileCopyProgress step) { progress.append(step); }),
                       180s);
    }
    std::optional<ProjectFileError> refusedCopy(const std::shared_ptr<RemoteProjectFileSystem>& files,
                                                const QString& source, const QString& target, bool replacing = false,
                                                std::optional<FileCopyPlan> plan = std::nullopt) {
        return refusalOf(files->copyIn(std::move(plan), source, target, replacing, {}));
    }
    QString local(const QString& relative) const { return localRoot.path() + u'/' + relative; }
    void clean() {
        EXPECT_EQ(stagingLeftovers(), QStringList());
        EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
        ASSERT_TRUE(runUntil([&] { return mirror->ended.size() == mirror->begun.size(); }));
        EXPECT_EQ(mirror->ended, mirror->begun);
    }

    QTemporaryDir localRoot;
    std::shared_ptr<PacingMirror> mirror = std::make_shared<PacingMirror>();
    std::shared_ptr<CopyRunner> runner;
    QList<FileCopyProgress> progress;
};

} // namespace

TEST_F(RemoteCopyIn, aHostileTreeArrivesWholeWithItsModes) {
    runner->feeds = false;
    const QString tree = local("tree");
    ASSERT_TRUE(QDir().mkpath(tree));
    int index = 0;
    for (const QString& name : HostileNames::texts()) {
        ASSERT_TRUE(QDir().mkpath(tree + u'/' + name));
        writeLocal(tree + u'/' + name + "/f", "bytes \xff\xfe\n" + name.toUtf8(), index % 2 ? 0600 : 0755);
        ASSERT_EQ(::symlink(QFile::encodeName("../" + name).constData(),
                            QFile::encodeName(tree + u'/' + name + "/link").constData()), 0);
        ++index;
    }
    writeLocal(tree + "/empty", {});
    QByteArray big(20 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    writeLocal(tree + "/big", big);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(QDir().mkpath(tree + "/many/d" + QString::number(i)));
    ASSERT_TRUE(QDir().mkpath(tree + "/closed"));
    writeLocal(tree + "/closed/inside", "in a folder made read-only last");
    ::chmod(QFile::encodeName(tree + "/closed").constData(), 0555);
    ::chmod(QFile::encodeName(tree + "/many").constData(), 0750);

    auto files = copier();
    auto follower = files->writes();
    LogCapture log;
    const QString target = base + "/arrived -$(touch PWNED) 'q'";
    const FileCopy copied = copy(files, tree, target);
    EXPECT_EQ(copied, (FileCopy{target, std::nullopt}));
    QByteArray difference;
    EXPECT_TRUE(sameTrees(tree, target, &difference)) << difference.constData();
    EXPECT_EQ(modesUnder(target), modesUnder(tree));

    // Progress only after answered chunks, rising to the total and never past it.
    const FileCopyPlan plan = FileCopyPlan::of(tree, "arrived");
    const auto chunks = runner->chunks();
    ASSERT_EQ(progress.size(), chunks.size());
    for (qsizetype i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].total, plan.bytes);
        EXPECT_LE(progress[i].done, plan.bytes);
        if (i > 0) { EXPECT_GE(progress[i].done, progress[i - 1].done); }
    }
    EXPECT_EQ(progress.back().done, plan.bytes);
    // Large chunks go at the mirror's pace; the small ones and every other script unpaced.
    ASSERT_EQ(mirror->begun.size(), 1);
    EXPECT_EQ(mirror->allowances, QList<qint64>{262144});
    for (const auto& sent : runner->sent)
        EXPECT_EQ(sent.inputPace, isChunk(sent.body) && sent.size > 262144 ? mirror->begun[0] : nullptr) << sent.size;
    EXPECT_EQ(log.take(QtInfoMsg)
                  .filter("files on " + machineID.rawValue() + ": a copy of " + QString::number(plan.items.size()) +
                          " entries, " + QString::number(plan.bytes) + " bytes, landed in " +
                          QString::number(chunks.size()) + " chunks and ")
                  .size(),
              1);
    clean();
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty());
}

TEST_F(RemoteCopyIn, batchesHoldAtMost256StepsAndASealMayGoIntoTheNextOne) {
    runner->feeds = false;
    auto files = copier();
    const QString many = local("many");
    for (int i = 1; i < 300; ++i) ASSERT_TRUE(QDir().mkpath(many + "/d" + QString::number(i)));
    copy(files, many, base + "/many");
    auto chunks = runner->chunks();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunkFolders(chunks[0].body), 256);
    EXPECT_EQ(chunkFolders(chunks[1].body), 44);
    EXPECT_EQ(progress, (QList<FileCopyProgress>{{0, 0}, {0, 0}}));
    EXPECT_EQ(QDir(base + "/many").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 299);

    // A file of exactly the chunk size fills its chunk; its seal follows alone.
    runner->sent.clear();
    progress.clear();
    const QByteArray mebibyte(1 << 20, 'm');
    writeLocal(local("exact"), mebibyte);
    copy(files, local("exact"), base + "/exact");
    chunks = runner->chunks();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunkData(chunks[0].body), 1 << 20);
    EXPECT_EQ(chunkSeals(chunks[0].body), 0);
    EXPECT_EQ(chunkSeals(chunks[1].body), 1);
    EXPECT_TRUE(chunks[1].body.contains(" './exact' "));
    EXPECT_EQ(progress, (QList<FileCopyProgress>{{1 << 20, 1 << 20}, {1 << 20, 1 << 20}}));
    EXPECT_EQ(copiedBytes(base + "/exact"), mebibyte);
    clean();
}

TEST_F(RemoteCopyIn, chunkSizesFollowHowLongEachChunkTook) {
    runner->feeds = false;
    const auto clock = std::make_shared<VirtualClock>();
    std::chrono::seconds answering = 1s;
    runner->answer = [&](const RemoteScript& script) -> std::optional<RemoteRunResult> {
        if (isChunk(script.body)) {
            clock->advance(answering);
            return RemoteRunResult{.output = "ok\n"};
        }
        if (isFinish(script.body))
            return RemoteRunResult{.output = "copied\t\n" + (base + "/f").toUtf8() + QByteArray(1, '\0')};
        return std::nullopt;
    };
    auto files = copier(clock);
    writeLocal(local("twenty"), QByteArray(20 << 20, 't'));
    writeLocal(local("three"), QByteArray(3 << 20, 'h'));
    const struct {
        std::chrono::seconds took;
        QString source;
        QList<qint64> sizes;
    } cases[] = {
        {1s, local("twenty"), {1 << 20, 2 << 20, 4 << 20, 8 << 20, 5 << 20}},
        {5s, local("three"), {1 << 20, 1 << 20, 1 << 20, 0}},
        {10s, local("three"), {1 << 20, 512 << 10, 256 << 10, 256 << 10, 256 << 10, 256 << 10, 256 << 10, 256 << 10, 0}},
    };
    for (const auto& c : cases) {
        answering = c.took;
        runner->sent.clear();
        copy(files, c.source, base + "/f");
        QList<qint64> sizes;
        for (const auto& chunk : runner->chunks()) sizes.append(chunkData(chunk.body));
        EXPECT_EQ(sizes, c.sizes) << c.took.count();
        // The finish was answered here: the staging folder it would have removed goes with the test's folder.
        for (const QString& name : QDir(base).entryList({".corvane-save-*"}, QDir::Dirs | QDir::Hidden))
            QDir(base + u'/' + name).removeRecursively();
        staging->forgetStagingFiles(staging->stagingFiles(machineID), machineID);
    }

    // A slow link seen by an attached viewer stretches each chunk's time by what its bytes need at that rate.
    mirror->attachedRate = 1048576.0;
    runner->sent.clear();
    copy(files, local("three"), base + "/f");
    ASSERT_FALSE(runner->chunks().isEmpty());
    for (const auto& sent : runner->sent) {
        if (isChunk(sent.body)) {
            EXPECT_EQ(sent.timeout, 20s + std::chrono::milliseconds(qint64(3.0 * double(sent.size) / 1048576.0 * 1000.0)));
        } else {
            EXPECT_TRUE(sent.timeout == 20s || sent.timeout == 300s || sent.timeout == 15s) << sent.timeout.count();
        }
    }
}

TEST_F(RemoteCopyIn, stagingRecordsBeforeAndWhileTheCopyRuns) {
    runner->feeds = false;
    auto files = copier();
    writeLocal(local("f"), "file");
    // Directly under "/": its staging record has one "/"; the answer is the test's, so nothing is made there.
    runner->hold = [](const QString& body) { return body.contains("mkdir -m 700"); };
    runner->answer = [](const RemoteScript& script) -> std::optional<RemoteRunResult> {
        if (script.body.contains("mkdir -m 700")) return RemoteRunResult{.output = "nofolder\n"};
        return std::nullopt;
    };
    std::optional<FileCopy> result;
    CallOutcome outcome;
    auto task = keepResult(files->copyIn(local("f"), "/corvane-copy-test", false, {}), &result, &outcome);
    ASSERT_TRUE(runUntil([&] { return runner->held == 1; }));
    const auto recorded = staging->stagingFiles(machineID);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_TRUE(recorded[0].path.startsWith("/.corvane-save-")) << recorded[0].path.toStdString();
    EXPECT_TRUE(RemoteStagingFile::isStagingName(recorded[0].path.mid(1)));
    EXPECT_EQ(recorded[0].target, "/corvane-copy-test");
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty()) << "in flight";
    runner->released = true;
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    EXPECT_EQ(refusalIn(outcome.error), ProjectFileError::failed("the folder it would go into is not there"));
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());

    // A parent reached through a link: the folder is made where it leads, and that is the record the list keeps.
    folder("real");
    ASSERT_EQ(::symlink("real", QFile::encodeName(base + "/link").constData()), 0);
    runner->answer = nullptr;
    runner->released = false;
    runner->held = 0;
    runner->hold = [](const QString& body) { return isChunk(body); };
    result.reset();
    outcome = {};
    auto second = keepResult(files->copyIn(local("f"), base + "/link/f", false, {}), &result, &outcome);
    ASSERT_TRUE(runUntil([&] { return runner->held == 1; }, 60s));
    const auto listed = staging->stagingFiles(machineID);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].path.startsWith(base + "/real/.corvane-save-")) << listed[0].path.toStdString();
    EXPECT_EQ(listed[0].target, base + "/link/f");
    // The first record is held too: a connect now cleans neither.
    const RemoteStagingFile computed{base + "/link/" + listed[0].path.mid(listed[0].path.lastIndexOf(u'/') + 1),
                                     base + "/link/f"};
    staging->recordStagingFile(computed, machineID);
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty());
    staging->forgetStagingFiles({computed}, machineID);
    runner->released = true;
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    ASSERT_TRUE(result) << RemoteProjectFileSystem::kind(outcome.error).toStdString();
    EXPECT_EQ(result->to, base + "/real/f");
    EXPECT_EQ(copiedBytes(base + "/real/f"), "file");
    clean();
}

TEST_F(RemoteCopyIn, refusalsBeforeAnythingIsSent) {
    auto files = copier();
    writeLocal(local("f"), "file");
    const qsizetype sent = runner->sent.size();
    const QByteArray sshdLog = sshd->log();
    EXPECT_EQ(refusedCopy(files, local("f"), base + "/f/")->kind(), ProjectFileError::Kind::failed);
    EXPECT_EQ(refusedCopy(files, local("missing"), base + "/f"), ProjectFileError::failed("it is no longer there"));
    const struct {
        void (*strip)(RemoteConnectReport&);
        QString reason;
    } readOnly[] = {
        {[](RemoteConnectReport& r) { r.fileTools->digest.reset(); }, "sha256sum, shasum or openssl was not found"},
        {[](RemoteConnectReport& r) { r.fileTools->base64Decode.reset(); }, "base64 cannot decode there"},
        {[](RemoteConnectReport& r) { r.runtimeFolder.reset(); }, "Corvane's runtime folder there could not be made"},
    };
    for (const auto& c : readOnly) {
        RemoteConnectReport stripped = report;
        ASSERT_TRUE(stripped.fileTools);
        c.strip(stripped);
        auto bare = make({}, {}, mirror, staging);
        bare->connected(runner, stripped, {});
        EXPECT_EQ(refusedCopy(bare, local("f"), base + "/f"), ProjectFileError::readOnlyFileSystem(c.reason));
    }
    *state = MachineState::off();
    EXPECT_EQ(refusedCopy(files, local("f"), base + "/f"), ProjectFileError::machineNotConnected(machineID));
    *state = MachineState::connected();

    LogCapture log;
    ASSERT_TRUE(QDir().mkpath(support.path() + "/machines/" + machineID.rawValue() + "/staging-files.json"));
    EXPECT_EQ(refusedCopy(files, local("f"), base + "/f"),
              ProjectFileError::failed("Corvane could not note the copy before sending it, so nothing was sent"));
    EXPECT_EQ(log.take(QtCriticalMsg).filter("a copy was not sent: its staging folder could not be recorded").size(), 1);
    EXPECT_EQ(runner->sent.size(), sent);
    EXPECT_EQ(sshd->log(), sshdLog);
    EXPECT_TRUE(mirror->begun.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(base + "/f"));
    QDir(support.path() + "/machines/" + machineID.rawValue() + "/staging-files.json").removeRecursively();
    clean();
}

TEST_F(RemoteCopyIn, aTakenNameIsRefusedOrReplaced) {
    auto files = copier();
    writeLocal(local("f"), "new");
    file("taken", "old");
    LogCapture log;
    EXPECT_EQ(refusedCopy(files, local("f"), base + "/taken"), ProjectFileError::exists());
    EXPECT_EQ(log.take(QtWarningMsg).filter("files on " + machineID.rawValue() + ": a copy was refused: exists").size(), 1);
    EXPECT_EQ(copiedBytes(base + "/taken"), "old");
    EXPECT_EQ(runner->count(isChunk), 0);
    clean();

    EXPECT_EQ(copy(files, local("f"), base + "/taken", true),
              (FileCopy{base + "/taken", FileRemoval{FileRemoval::Kind::deleted, base + "/taken"}}));
    EXPECT_EQ(copiedBytes(base + "/taken"), "new");
    clean();
}

TEST_F(RemoteCopyIn, failuresAfterTheBeginAbandonTheStagingFolder) {
    runner->feeds = false;
    auto files = copier();
    writeLocal(local("f"), QByteArray(5000, 'f'));
    LogCapture log;

    // The bytes altered on their way: the computer's digest differs from the one made here.
    runner->alter = [](RemoteScript& script) {
        const qsizetype at = script.body.indexOf("{ printf 'f");
        if (at < 0) return;
        script.body[at + 10] = u'g';
    };
    EXPECT_EQ(refusedCopy(files, local("f"), base + "/corrupt"), ProjectFileError::corrupt());
    EXPECT_EQ(runner->count(isAbandon), 1);
    EXPECT_EQ(log.take(QtWarningMsg).filter("a copy stopped: corrupt").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(base + "/corrupt"));
    clean();
    runner->alter = nullptr;

    // Cancelled while sending: the abandon still runs.
    runner->sent.clear();
    writeLocal(local("two"), QByteArray(3 << 20, 't'));
    runner->answer = [this](const RemoteScript& script) -> std::optional<RemoteRunResult> {
        if (isChunk(script.body) && runner->chunks().size() == 2) throw CancellationError();
        return std::nullopt;
    };
    CallOutcome outcome;
    std::optional<FileCopy> result;
    runTask(keepResult(files->copyIn(local("two"), base + "/two", false, {}), &result, &outcome), 120s);
    EXPECT_EQ(RemoteProjectFileSystem::kind(outcome.error), "cancelled");
    EXPECT_EQ(runner->count(isAbandon), 1);
    EXPECT_EQ(log.take(QtWarningMsg).filter("a copy stopped: cancelled").size(), 1);
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty());
    clean();
    runner->answer = nullptr;

    // A source that cannot be read here.
    runner->sent.clear();
    ASSERT_EQ(::symlink("f", QFile::encodeName(local("unreadable")).constData()), 0);
    FileCopyPlan plan;
    plan.items = {FileCopyPlan::Folder{"top", 0755}, FileCopyPlan::File{"top/u", local("unreadable"), 5000, 0644}};
    plan.bytes = 5000;
    const auto denied = refusedCopy(files, local("f"), base + "/top", false, plan);
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), ProjectFileError::Kind::denied);
    EXPECT_FALSE(denied->text().isEmpty());
    EXPECT_EQ(runner->count(isChunk), 0);
    EXPECT_EQ(runner->count(isAbandon), 1);
    clean();
}

TEST_F(RemoteCopyIn, aLostFinishAnswerIsSettledByLooking) {
    auto files = copier();
    writeLocal(local("f"), "file");
    counting->beforeEachRun = [this] {
        if (!sshd->masterPid()) {
            EXPECT_TRUE(restartMaster()) << sshd->lastError().toStdString();
        }
    };
    LogCapture log;

    // The answer lost after the move: the look finds it in place.
    folder("corvane-kill-after");
    noteMaster();
    const FileCopy landed = copy(files, local("f"), base + "/corvane-kill-after/f");
    EXPECT_EQ(landed, (FileCopy{base + "/corvane-kill-after/f", std::nullopt}));
    EXPECT_EQ(copiedBytes(base + "/corvane-kill-after/f"), "file");
    EXPECT_EQ(log.take(QtInfoMsg).filter("landed in 1 chunks").size(), 1);
    clean();

    // Lost before the move: the copy is abandoned and the finish's error thrown.
    runner->answer = [](const RemoteScript& script) -> std::optional<RemoteRunResult> {
        if (isFinish(script.body)) throw RemoteError::timedOut(300s);
        return std::nullopt;
    };
    EXPECT_EQ(refusedCopy(files, local("f"), base + "/g"), ProjectFileError::failed("no answer within 300 s"));
    EXPECT_FALSE(QFileInfo::exists(base + "/g"));
    EXPECT_EQ(runner->count(isAbandon), 2);
    clean();
}

TEST_F(RemoteCopyIn, aDroppedConnectionLeavesTheStagingFolderToTheNextConnect) {
    runner->feeds = false;
    auto files = copier();
    writeLocal(local("f"), QByteArray(3 << 20, 'f'));
    noteMaster();
    runner->answer = [this](const RemoteScript& script) -> std::optional<RemoteRunResult> {
        if (isChunk(script.body) && runner->chunks().size() == 2) ::kill(*sshd->masterPid(), SIGKILL);
        return std::nullopt;
    };
    const auto stopped = refusedCopy(files, local("f"), base + "/f");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->kind() == ProjectFileError::Kind::machineUnreachable ||
                stopped->kind() == ProjectFileError::Kind::machineNotConnected)
        << RemoteProjectFileSystem::kind(std::make_exception_ptr(*stopped)).toStdString();
    EXPECT_EQ(runner->count(isAbandon), 0);
    EXPECT_FALSE(QFileInfo::exists(base + "/f"));
    const auto kept = staging->stagingFiles(machineID);
    ASSERT_EQ(kept.size(), 1);
    ASSERT_TRUE(QFileInfo(kept[0].path).isDir());

    // The next connect removes it once it is older than a minute, and the record goes.
    ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString();
    ASSERT_EQ(QProcess::execute("touch", {"-d", "2 minutes ago", kept[0].path}), 0);
    const QList<RemoteStagingFile> toClean = runTask(files->stagingFilesToClean());
    EXPECT_EQ(toClean, kept);
    const ConnectScript script = ConnectScript::make("0123456789ab", std::nullopt, false, ConnectScript::Unchecked{},
                                                     toClean, "/nonexistent/sshd_config");
    const RemoteRunResult ran = runTask(real->run(script.script, 60s, 8 << 20), 90s);
    const RemoteConnectReport after = script.report(script.script.startMark.toUtf8() + '\n' + ran.output);
    runTask(files->cleaned(toClean, after.stagingFilesKept));
    EXPECT_FALSE(QFileInfo::exists(kept[0].path));
    clean();
}

TEST_F(RemoteCopyIn, theFileSystemMayGoDuringAChunkOrTheAbandon) {
    runner->feeds = false;
    writeLocal(local("f"), QByteArray(3 << 20, 'f'));
    for (const auto waitsIn : {&isChunk, &isAbandon}) {
        runner->sent.clear();
        runner->held = 0;
        runner->released = false;
        runner->hold = [waitsIn](const QString& body) { return waitsIn(body); };
        // A refused chunk brings the abandon on.
        runner->answer = [waitsIn](const RemoteScript& script) -> std::optional<RemoteRunResult> {
            if (waitsIn == &isAbandon && isChunk(script.body)) return RemoteRunResult{.output = "corrupt\n"};
            return std::nullopt;
        };
        std::optional<FileCopy> result;
        CallOutcome outcome;
        QCoro::Task<void> task;
        {
            auto files = copier();
            task = keepResult(files->copyIn(local("f"), base + "/f", false, {}), &result, &outcome);
            ASSERT_TRUE(runUntil([&] { return runner->held == 1; }, 60s));
        }
        runner->released = true;
        ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
        EXPECT_FALSE(result);
        // Its staging folder is removed all the same, over the connection the copy had.
        ASSERT_TRUE(runUntil([&] { return stagingLeftovers().isEmpty(); }, 30s)) << stagingLeftovers().join(", ").toStdString();
        EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
        ASSERT_TRUE(runUntil([&] { return mirror->ended.size() == mirror->begun.size(); }));
    }
}
