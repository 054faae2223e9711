// Another computer's files and git as the program wires them: the machines service over a private sshd whose
// /bin/sh is dash, then BusyBox, its mirror made by the mirror factory (so the watch loop there feeds the file
// watcher), the remote project file system and resolver made by their makers, and git run there.
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectResolver.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "../RemoteMachines/RemoteMachinesFakes.h"
#include "support/Coroutines.h"
#include "support/GitRun.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {
namespace remote_computer_tests {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;

// Every event of a stream, read as it comes; the stream ends when the watcher that feeds it goes.
struct Followed {
    QList<QList<ProjectFileChange>> events;
    bool ended = false;

    // The changes of every event from `from` on that name `path`, one per event.
    QList<ProjectFileChange> of(const QString& path, qsizetype from = 0) const {
        QList<ProjectFileChange> found;
        for (qsizetype i = from; i < events.size(); ++i) {
            int inThisEvent = 0;
            for (const ProjectFileChange& change : events[i])
                if (change.path == path) {
                    found.append(change);
                    ++inThisEvent;
                }
            EXPECT_LE(inThisEvent, 1) << "a path named twice in one event: " << path.toStdString();
        }
        return found;
    }
    bool anyFlagged(FileChangeFlags flag, qsizetype from = 0) const {
        for (qsizetype i = from; i < events.size(); ++i)
            for (const ProjectFileChange& change : events[i])
                if (change.flags.contains(flag)) return true;
        return false;
    }
};

std::shared_ptr<Followed> follow(QCoro::AsyncGenerator<ProjectFileEvent> stream) {
    auto followed = std::make_shared<Followed>();
    startDetached([](QCoro::AsyncGenerator<ProjectFileEvent> events, std::shared_ptr<Followed> into) -> QCoro::Task<void> {
        QCORO_FOREACH(const ProjectFileEvent& event, events) {
            into->events.append(event.changeList());
        }
        into->ended = true;
    }(std::move(stream), followed));
    return followed;
}

// The next observation of a git subscription that satisfies `wanted`, or the last one seen by `limit`.
std::optional<GitObservation> observationWhere(const std::shared_ptr<Channel<GitObservation>>& observations,
                                               const std::function<bool(const GitObservation&)>& wanted,
                                               std::chrono::milliseconds limit) {
    auto seen = std::make_shared<std::optional<GitObservation>>();
    auto done = std::make_shared<bool>(false);
    startDetached([](std::shared_ptr<Channel<GitObservation>> from, std::function<bool(const GitObservation&)> want,
                     std::shared_ptr<std::optional<GitObservation>> into, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
        for (;;) {
            auto next = from->next();
            auto observation = co_await std::move(next);
            if (!observation) break;
            *into = *observation;
            if (want(*observation)) break;
        }
        *finished = true;
    }(observations, wanted, seen, done));
    runUntil([&] { return *done; }, limit);
    return *seen;
}

class RemoteComputer : public ::testing::TestWithParam<QString>, protected test::MachineServiceMakings {
protected:
    void SetUp() override {
        sshd = std::make_unique<test::LocalSshd>(test::LocalSshd::Options{.maxSessions = 10, .binSh = GetParam()});
        if (!sshd->isRunning() && sshd->failure().contains("the kernel refused a"))
            GTEST_SKIP() << sshd->failure().toStdString();
        ASSERT_TRUE(sshd->isRunning()) << sshd->failure().toStdString();
        // Names that are not UTF-8 are left there for Qt; they go by their bytes when the program ends.
        test::HostileNames::removeAtExit(QFile::encodeName(sshd->folder()));
        makeFilesStoreAndIndexer();

        Mirror::Tuning tuning = Mirror::Tuning::standard();
        tuning.fastTick = 500ms;
        tuning.slowTick = 1500ms;
        tuning.compacts = false;
        RemoteMachines::Setup setup{
            .configuration = {.files = files,
                              .controlDirectory = sshd->controlFolder(),
                              .ssh = sshd->sshProgram(),
                              .sshConfig = sshd->clientConfig(),
                              .installID = installID},
            .store = store,
            .registry = registry,
            .indexer = indexer,
            .resolvers = resolvers,
            .mirrors = Mirror::factory(tuning, {}),
            .providers =
                [](ProviderID id, const ProviderContext& context) {
                    return std::make_shared<const test::FolderProvider>(id, context);
                },
            .projectFiles =
                [this](const MachineID& machine, std::shared_ptr<MachineMirroring> mirror,
                       std::shared_ptr<const MachineFiles> staging,
                       MachineProjectFiles::Admission admission) -> std::shared_ptr<MachineProjectFiles> {
                    return std::make_shared<RemoteProjectFileSystem>(machine, std::move(mirror), std::move(staging),
                                                                     std::move(admission),
                                                                     RemoteProjectFileSystem::Tuning::standard, clock);
                },
            .projectResolvers = RemoteProjectResolver::maker(),
            .environment = []() -> QCoro::Task<QMap<QString, QString>> { co_return {}; },
            .local = std::make_shared<SystemCommandRunner>(500ms),
            .clock = clock,
            .hosting = hosting};
        service = std::make_unique<RemoteMachines>(std::move(setup), sshd->folder() + QStringLiteral("/sshd_config"));
        base = sshd->home() + u'/' + QString::fromUtf8(test::HostileNames::hostileFolderName());
        ASSERT_TRUE(QDir().mkpath(base));
    }

    void TearDown() override {
        if (service) {
            runTask(service->stop(), 60s);
            service.reset();
        }
        if (sshd) {
            EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home()));
        }
    }

    // The computer as an earlier run added it, connected.
    bool connect() {
        const QString identity = identityThere();
        if (identity.isEmpty()) {
            ADD_FAILURE() << "the computer did not say what it is";
            return false;
        }
        saved.emplace(identity, QStringLiteral("Orchard"), test::LocalSshd::host(), QStringLiteral("desktop"), false,
                      QMap<ProviderID, QString>{}, Date(1000.0));
        runTask(store->saveMachine(*saved));
        runTask(service->makeEntry(*saved));
        service->entry(saved->id())->connection->connect();
        const bool connected = runUntil([&] { return state() == MachineState::Kind::connected; }, 60s);
        if (!connected) ADD_FAILURE() << "not connected: " << service->entry(saved->id())->state.reason.toStdString();
        return connected;
    }
    MachineState::Kind state() const { return service->entry(saved->id())->state.kind; }
    std::shared_ptr<RemoteProjectFileSystem> remoteFiles() {
        return std::dynamic_pointer_cast<RemoteProjectFileSystem>(runTask(service->files(saved->id())));
    }
    std::shared_ptr<RemoteFileWatcher> watcher() const { return service->entry(saved->id())->mirror->fileWatcher(); }
    QString runtimeFolder() const { return service->runtimeFolder(saved->id()).value_or(QString()); }

    QString identityThere() const { return test::identityThere(*sshd, installID, false); }

    static void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile file(path);
        ASSERT_TRUE(file.open(mode)) << path.toStdString();
        file.write(bytes);
    }
    static QByteArray cat(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    static QString randomHex(int digits) {
        QString text;
        for (int i = 0; i < digits; ++i) text += QString::number(QRandomGenerator::global()->bounded(16), 16);
        return text;
    }

    std::unique_ptr<test::LocalSshd> sshd;
    const QString installID = randomHex(12);
    std::shared_ptr<test::Journal> journal = std::make_shared<test::Journal>();
    std::shared_ptr<test::RecordingHosting> hosting = std::make_shared<test::RecordingHosting>(journal);
    std::unique_ptr<RemoteMachines> service;
    std::optional<Machine> saved;
    // A folder there named with a quote, "$(id)" and a space.
    QString base;
};

TEST_P(RemoteComputer, AFolderThereReportsEachFileMadeChangedAndRemovedOnceATick) {
    ASSERT_TRUE(connect());
    auto there = remoteFiles();
    ASSERT_TRUE(there);
    const QString folder = base + QStringLiteral("/-tree $(touch PWNED)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto followed = follow(there->eventsUnder({folder}));
    // Its first full listing there: what the folder holds by then comes with it, not as changes.
    ASSERT_TRUE(runUntil([&] {
        const auto status = watcher()->status(folder);
        return status && status->isListed;
    }, 30s)) << "no first listing";
    // The status is set where the listing is read; its event reaches this follower a turn of the loop later.
    ASSERT_TRUE(runUntil([&] { return !followed->of(folder).isEmpty(); }, 5s)) << "the listing was not reported";
    EXPECT_TRUE(followed->of(folder).last().flags.contains(FileChangeFlags::mustRescan));

    const QString file = folder + QStringLiteral("/q'uote \"x\"");
    write(file, "one\n");
    ASSERT_TRUE(runUntil([&] { return !followed->of(file).isEmpty(); }, 30s)) << "the new file was not reported";
    const ProjectFileChange made = followed->of(file).last();
    ASSERT_TRUE(made.seen);
    EXPECT_EQ(made.seen->kind, SeenEntry::Kind::file);
    EXPECT_EQ(made.seen->stamp.size, 4);

    qsizetype mark = followed->events.size();
    write(file, "one two\n", QIODevice::Append);
    ASSERT_TRUE(runUntil([&] { return !followed->of(file, mark).isEmpty(); }, 30s)) << "the change was not reported";
    ASSERT_TRUE(followed->of(file, mark).last().seen);
    EXPECT_EQ(followed->of(file, mark).last().seen->stamp.size, 12);

    mark = followed->events.size();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(runUntil([&] { return !followed->of(file, mark).isEmpty(); }, 30s)) << "the removal was not reported";
    EXPECT_FALSE(followed->of(file, mark).last().seen);

    // A name the listing cannot carry is left out; one that is not UTF-8 tells its folder to be looked at again.
    mark = followed->events.size();
    for (const QByteArray& name : {QByteArray("line\nfeed"), QByteArray("bad\xff\xfe" "byte")}) {
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_TRUE(runUntil([&] {
        const auto rescans = followed->of(folder, mark);
        return std::any_of(rescans.begin(), rescans.end(), [](const ProjectFileChange& change) {
            return change.flags.contains(FileChangeFlags::mustRescan);
        });
    }, 30s)) << "no rescan of the folder";
    for (qsizetype i = mark; i < followed->events.size(); ++i)
        for (const ProjectFileChange& change : followed->events[i])
            EXPECT_TRUE(change.path == folder) << change.path.toStdString();
    EXPECT_FALSE(followed->anyFlagged(FileChangeFlags::rootChanged));

    // The service and the file system going while the stream is read end it.
    const std::weak_ptr<RemoteFileWatcher> gone = watcher();
    const std::weak_ptr<MachineMirroring> mirrorGone = service->entry(saved->id())->mirror;
    runTask(service->stop(), 60s);
    service.reset();
    there.reset();
    // The recording hosting keeps the links it was given and the registry the computer's ports; both hold the
    // mirror.
    hosting->links.clear();
    registry->removeMachine(saved->id());
    EXPECT_TRUE(runUntil([&] { return followed->ended; }, 10s));
    EXPECT_TRUE(gone.expired()) << gone.use_count();
    EXPECT_TRUE(mirrorGone.expired()) << mirrorGone.use_count();
}

TEST_P(RemoteComputer, ASaveThereIsSeenWithItsStampAndABigFolderGoesSlow) {
    ASSERT_TRUE(connect());
    const auto there = remoteFiles();
    ASSERT_TRUE(there);
    const QString file = base + QStringLiteral("/notes.md");
    write(file, "first\n");
    const auto followed = follow(there->eventsFiles({file}));
    ASSERT_TRUE(runUntil([&] { return !followed->of(file).isEmpty(); }, 30s)) << "the file was never reported";

    const qsizetype mark = followed->events.size();
    const StampedSave result =
        runTask(there->saveStamped("second\n", file, SaveExpectation::contents("first\n"), false, false), 60s);
    ASSERT_EQ(result.outcome.kind(), SaveOutcome::Kind::saved);
    ASSERT_TRUE(result.stamp);
    EXPECT_EQ(cat(file), "second\n");
    EXPECT_TRUE(runUntil([&] {
        const auto seen = followed->of(file, mark);
        return !seen.isEmpty() && seen.last().seen && seen.last().seen->stamp == *result.stamp;
    }, 30s)) << "the save was not seen with its stamp";
    EXPECT_TRUE(runUntil([&] { return there->knownStamp(file) == result.stamp; }, 10s));

    // A folder of 6,000 entries is listed every fifth tick.
    const QString big = base + QStringLiteral("/big");
    ASSERT_TRUE(QDir().mkpath(big));
    for (int i = 0; i < 6000; ++i) {
        const QByteArray path = QFile::encodeName(big) + "/f" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const auto bigFollowed = follow(there->eventsUnder({big}));
    EXPECT_TRUE(runUntil([&] {
        const auto status = watcher()->status(big);
        return status && status->listedEvery == 5 && status->entryCount == 6000;
    }, 60s));
    EXPECT_TRUE(runUntil([&] { return cat(runtimeFolder() + QStringLiteral("/dirs")).contains("\n5 " + QFile::encodeName(big) + "\n"); }, 30s))
        << cat(runtimeFolder() + QStringLiteral("/dirs")).toStdString();
}

// The bytes of the file at `path` (raw bytes, so that names Qt cannot carry are reached); "(missing)" when
// it cannot be read.
QByteArray rawContents(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(missing)";
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

void makeRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// A name that is not UTF-8 there is never handed on as text: it is counted, not listed, and the file whose
// name its text would read as (each bad byte a U+FFFD) is listed, opened, saved, moved, copied over and
// removed without touching it. A folder holding one moves and goes whole.
TEST_P(RemoteComputer, ANameThatIsNotTextIsNeverTakenForTheFileItsTextWouldName) {
    ASSERT_TRUE(connect());
    const auto there = remoteFiles();
    ASSERT_TRUE(there);
    const QString folder = base + QStringLiteral("/names");
    const QString sub = folder + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QByteArray rawName = "bad\xff\xfe" "byte";
    const QByteArray raw = QFile::encodeName(folder) + '/' + rawName;
    const QString lookalike = folder + u'/' + QString::fromUtf8(rawName);
    ASSERT_EQ(QString::fromUtf8(rawName), QStringLiteral("bad\uFFFD\uFFFDbyte"));
    makeRaw(raw, "raw bytes\n");
    makeRaw(QFile::encodeName(lookalike), "lookalike\n");
    makeRaw(QFile::encodeName(sub) + "/in\xff", "inside\n");
    ASSERT_EQ(::symlink(rawName.constData(), (QFile::encodeName(folder) + "/to-raw").constData()), 0);

    const FolderListing listing = runTask(there->list(folder, false), 60s);
    QStringList names;
    for (const auto& entry : listing.entries) names << entry.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{lookalike.section(u'/', -1), QStringLiteral("sub")}));
    EXPECT_EQ(listing.unshowableCount, 2) << "the name and the link that leads to it";
    QStringList named = listing.unshowableNames;
    named.sort();
    EXPECT_EQ(named, (QStringList{"bad\\377\\376byte", "to-raw"}))
        << "each named, its bytes as `ls -b` writes them";
    EXPECT_FALSE(listing.isComplete);
    EXPECT_EQ(listing.notice, QStringLiteral("2 names can't be shown"));
    const FolderListing inside = runTask(there->list(sub, false), 60s);
    EXPECT_TRUE(inside.entries.isEmpty());
    EXPECT_EQ(inside.unshowableCount, 1);
    EXPECT_EQ(inside.unshowableNames, QStringList{"in\\377"});

    const auto read = runTask(there->read(lookalike, 1 << 20), 60s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, "lookalike\n");
    const SaveOutcome saved =
        runTask(there->save("saved\n", lookalike, SaveExpectation::contents("lookalike\n"), false, false), 60s);
    EXPECT_EQ(saved.kind(), SaveOutcome::Kind::saved);
    EXPECT_EQ(cat(lookalike), "saved\n");
    const QString moved = folder + QStringLiteral("/moved \uFFFD");
    EXPECT_EQ(runTask(there->moveEntry(lookalike, moved), 60s).to, moved);
    QTemporaryDir local;
    const QString source = local.filePath(lookalike.section(u'/', -1));
    write(source, "copied\n");
    EXPECT_EQ(runTask(there->copyIn(source, lookalike, false, {}), 60s).to, lookalike);
    EXPECT_EQ(cat(lookalike), "copied\n");
    runTask(there->removeEntry(lookalike), 60s);
    runTask(there->removeEntry(moved), 60s);
    EXPECT_FALSE(QFile::exists(lookalike));
    EXPECT_FALSE(QFile::exists(moved));
    EXPECT_EQ(rawContents(raw), "raw bytes\n") << "an act on the lookalike reached the name that is not text";

    // Through the link the file that is not text is reached by the link's own name, or refused; never another.
    try {
        const auto throughLink = runTask(there->read(folder + QStringLiteral("/to-raw"), 1 << 20), 60s);
        if (throughLink) { EXPECT_EQ(throughLink->data, "raw bytes\n"); }
    } catch (const ProjectFileError&) {
    }

    // A folder holding such a name moves and goes whole, the name's bytes kept.
    const QString elsewhere = base + QStringLiteral("/sub moved");
    EXPECT_EQ(runTask(there->moveEntry(sub, elsewhere), 60s).to, elsewhere);
    EXPECT_EQ(rawContents(QFile::encodeName(elsewhere) + "/in\xff"), "inside\n");
    runTask(there->removeEntry(elsewhere), 60s);
    EXPECT_EQ(rawContents(QFile::encodeName(elsewhere) + "/in\xff"), "(missing)");
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(rawContents(raw), "raw bytes\n");
}

bool isRepositoryWith(const GitObservation& observation, ChangeState::Kind changes) {
    return observation.status() && observation.status()->changes.kind() == changes;
}

TEST_P(RemoteComputer, GitThereFollowsItsSavesSaysWhenItIsUnreachableAndAsksAgainOnceItIsBack) {
    const QString repository = base + QStringLiteral("/-repo $(touch PWNED)");
    ASSERT_TRUE(QDir().mkpath(repository));
    test::runGit(repository, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("trunk")});
    const QString tracked = repository + QStringLiteral("/it's tracked.txt");
    write(tracked, "kept\n");
    test::runGit(repository, {QStringLiteral("add"), QStringLiteral("-A")});
    test::runGit(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
    ASSERT_TRUE(connect());
    const auto there = remoteFiles();
    ASSERT_TRUE(there);
    const std::shared_ptr<GitService> git = runTask(service->git(saved->id()));
    ASSERT_TRUE(git);

    auto observations = std::make_shared<Channel<GitObservation>>(git->observe(repository));
    auto seen = observationWhere(observations, [](const GitObservation& o) { return isRepositoryWith(o, ChangeState::Kind::clean); }, 60s);
    ASSERT_TRUE(seen && isRepositoryWith(*seen, ChangeState::Kind::clean)) << (seen ? seen->text().toStdString() : "nothing");
    EXPECT_EQ(seen->status()->branch(), QStringLiteral("trunk"));

    // A save there reaches the service through the paths the file system wrote, well before the slow pulse
    // (git watches only its own folder there, not the worktree's files).
    auto writes = std::make_shared<Channel<QString>>(there->writes());
    const StampedSave written =
        runTask(there->saveStamped("changed\n", tracked, SaveExpectation::contents("kept\n"), false, false), 60s);
    ASSERT_EQ(written.outcome.kind(), SaveOutcome::Kind::saved);
    EXPECT_EQ(runTask([](std::shared_ptr<Channel<QString>> from) -> QCoro::Task<std::optional<QString>> {
        auto next = from->next();
        co_return co_await std::move(next);
    }(writes), 10s), tracked);
    seen = observationWhere(observations, [](const GitObservation& o) { return isRepositoryWith(o, ChangeState::Kind::dirty); }, 15s);
    ASSERT_TRUE(seen && isRepositoryWith(*seen, ChangeState::Kind::dirty)) << (seen ? seen->text().toStdString() : "nothing");
    EXPECT_EQ(seen->status()->changes.counts()->unstaged, 1);

    // The computer gone: git there is asked again and says the computer is unreachable.
    sshd->stopServer();
    if (const auto master = sshd->masterPid()) ::kill(*master, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return state() == MachineState::Kind::unreachable; }, 60s));
    git->nudge(repository);
    seen = observationWhere(observations, [](const GitObservation& o) { return o.kind() == GitObservation::Kind::unavailable; }, 60s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text(), QStringLiteral("Orchard is unreachable"));

    // Back: the subscription is asked again as soon as the computer answers.
    ASSERT_TRUE(sshd->restartServer());
    runTask(service->networkChanged());
    ASSERT_TRUE(runUntil([&] { return state() == MachineState::Kind::connected; }, 60s));
    seen = observationWhere(observations, [](const GitObservation& o) { return isRepositoryWith(o, ChangeState::Kind::dirty); }, 20s);
    ASSERT_TRUE(seen && isRepositoryWith(*seen, ChangeState::Kind::dirty)) << (seen ? seen->text().toStdString() : "nothing");
}

// The refusal a failed operation threw, or none.
template <class T>
std::optional<ProjectFileError> refusalOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task), 120s);
    } catch (const ProjectFileError& error) {
        return error;
    }
    return std::nullopt;
}

TEST_P(RemoteComputer, ADroppedConnectionLosesNothingAndTheFirstTickBackBringsEverythingUpToDate) {
    const QString folder = base + QStringLiteral("/--work");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/draft $(touch PWNED).txt");
    write(file, "as opened\n");
    ASSERT_TRUE(connect());
    const auto there = remoteFiles();
    ASSERT_TRUE(there);
    const auto tree = follow(there->eventsUnder({folder}));
    const auto buffer = follow(there->eventsFiles({file}));
    ASSERT_TRUE(runUntil([&] {
        const auto status = watcher()->status(folder);
        return status && status->isListed && !buffer->of(file).isEmpty();
    }, 30s));

    sshd->stopServer();
    if (const auto master = sshd->masterPid()) ::kill(*master, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return state() == MachineState::Kind::unreachable; }, 60s));
    const qsizetype treeMark = tree->events.size();
    const qsizetype bufferMark = buffer->events.size();
    // Someone else changes the file while this computer cannot see it; a save from here is refused and
    // changes nothing there.
    write(file, "changed there\n");
    const auto refused =
        refusalOf(there->saveStamped("typed here\n", file, SaveExpectation::contents("as opened\n"), false, false));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), ProjectFileError::Kind::machineUnreachable);
    EXPECT_EQ(cat(file), "changed there\n");
    EXPECT_TRUE(runTask(there->stagingFilesToClean()).isEmpty()) << "a save that never started leaves nothing to clean";
    EXPECT_FALSE(there->knownStamp(file)) << "no stamp is vouched for while the channel is gone";
    EXPECT_FALSE(tree->ended || buffer->ended) << "the watch outlives the connection";

    ASSERT_TRUE(sshd->restartServer());
    runTask(service->networkChanged());
    ASSERT_TRUE(runUntil([&] { return state() == MachineState::Kind::connected; }, 60s));
    // The first tick back tells both watchers to look again, never that their root went.
    ASSERT_TRUE(runUntil([&] {
        const auto again = tree->of(folder, treeMark);
        const auto reread = buffer->of(file, bufferMark);
        return !again.isEmpty() && again.first().flags.contains(FileChangeFlags::mustRescan) && !reread.isEmpty()
            && reread.first().flags.contains(FileChangeFlags::mustRescan);
    }, 60s));
    EXPECT_FALSE(tree->anyFlagged(FileChangeFlags::rootChanged));
    EXPECT_FALSE(buffer->anyFlagged(FileChangeFlags::rootChanged));
    const auto reading = runTask(there->read(file, 1 << 20), 60s);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->data, "changed there\n");
    const StampedSave landed =
        runTask(there->saveStamped("typed here\n", file, SaveExpectation::contents(reading->data), false, false), 60s);
    EXPECT_EQ(landed.outcome.kind(), SaveOutcome::Kind::saved);
    EXPECT_EQ(cat(file), "typed here\n");
}

TEST_P(RemoteComputer, TheComputersResolverAnswersThroughTheRegistryAndMayGoWhileItAsks) {
    const QString repository = base + QStringLiteral("/$(touch PWNED) app");
    ASSERT_TRUE(QDir().mkpath(repository + QStringLiteral("/src")));
    test::runGit(repository, {QStringLiteral("init"), QStringLiteral("-q")});
    ASSERT_TRUE(connect());
    std::shared_ptr<MachineProjectResolving> resolver = resolvers->resolver(saved->id());
    ASSERT_TRUE(resolver);
    auto answered = std::make_shared<MachineProjectResolving::Projects>();
    const auto first = resolver->projects({repository + QStringLiteral("/src")},
                                          [answered](MachineProjectResolving::Projects changes) { answered->insert(changes); });
    EXPECT_EQ(first.value(repository + QStringLiteral("/src")).repositoryRoot, std::nullopt) << "a placeholder at once";
    ASSERT_TRUE(runUntil([&] { return !answered->isEmpty(); }, 60s));
    EXPECT_EQ(answered->value(repository + QStringLiteral("/src")).repositoryRoot, repository);
    EXPECT_EQ(answered->value(repository + QStringLiteral("/src")).machine, saved->id());

    // The service and the resolver go while an ask runs there.
    answered->clear();
    resolver->projects({repository}, [answered](MachineProjectResolving::Projects changes) { answered->insert(changes); });
    ASSERT_TRUE(std::static_pointer_cast<RemoteProjectResolver>(resolver)->isAsking());
    const std::weak_ptr<MachineProjectResolving> weak = resolver;
    resolver.reset();
    runTask(service->stop(), 60s);
    service.reset();
    resolvers->remove(saved->id());
    EXPECT_TRUE(weak.expired());
    // Time for the script there to end and its answer to find nobody.
    runUntil([] { return false; }, 2s);
    EXPECT_TRUE(answered->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shells, RemoteComputer,
                         ::testing::Values(QStringLiteral("/usr/bin/dash"), QStringLiteral("/bin/busybox")),
                         [](const auto& shell) { return shell.param.endsWith(u"dash") ? "dash" : "busybox"; });

} // namespace remote_computer_tests
} // namespace corvane
