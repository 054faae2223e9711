// The folder chooser over the real machine service and the real project files of another computer, reached
// through a private sshd: what is typed is checked, made and chosen there as exactly that folder, and a lost
// connection makes and chooses nothing.
#include "../../CorvaneCore/RemoteMachines/RemoteMachinesFakes.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

// GoogleTest finds PrintTo through the argument's namespace, so it has to stand in corvane,
// outside the unnamed namespace. Without it a failed comparison of two answers would print raw
// bytes.
void PrintTo(const RemoteFolderModel::Answer& answer, std::ostream* out) {
    *out << "kind " << int(answer.kind) << " answered " << int(answer.answered.kind) << " "
         << answer.answered.text.toStdString();
}

namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;

// The server is shared by the whole suite, while the store, the indexer and the machine service
// are made anew for each test. A test that stops the server has to leave it running for the next.
class RemoteFolderOverSsh : public ::testing::Test, protected test::MachineServiceMakings {
protected:
    static void SetUpTestSuite() {
        remote = new test::MachinesSshd();
        // Returns early when the server or its master connection didn't start, which leaves the
        // identity empty. SetUp then fails each test with the reason, instead of asking a computer
        // that isn't there.
        if (!remote->sshd.isRunning() || !remote->master) return;
        identity = test::identityThere(remote->sshd);
    }
    static void TearDownTestSuite() {
        EXPECT_TRUE(remote->sshd.stop());
        delete remote;
        remote = nullptr;
    }

    // The checks go from cause to effect: without the server there is no master connection, and
    // without that no identity, so the first message printed names the real trouble.
    void SetUp() override {
        ASSERT_TRUE(remote->sshd.isRunning()) << remote->sshd.failure().toStdString();
        ASSERT_TRUE(remote->master) << remote->sshd.lastError().toStdString();
        ASSERT_FALSE(identity.isEmpty()) << "the computer did not say what it is";
        // Has to come before the service is built, because the setup below takes the files, store,
        // registry and indexer from it.
        makeFilesStoreAndIndexer();
        // The ssh connection, the command runner and the project files are the real ones. The
        // mirror, the project resolver and the hosting only record into the journal, so a failure
        // here points at the path from typed text to folder.
        service = std::make_unique<RemoteMachines>(
            RemoteMachines::Setup{
                .configuration = {.files = files,
                                  .controlDirectory = remote->sshd.controlFolder(),
                                  .ssh = remote->sshd.sshProgram(),
                                  .sshConfig = remote->sshd.clientConfig(),
                                  .installID = QStringLiteral("0123456789ab")},
                .store = store,
                .registry = registry,
                .indexer = indexer,
                .resolvers = resolvers,
                .mirrors =
                    [this](const MachineID&, const QString&) {
                        return std::shared_ptr<MachineMirroring>(std::make_shared<test::RecordingMirror>(journal));
                    },
                .providers =
                    [](ProviderID id, const ProviderContext& context) {
                        return std::make_shared<const test::FolderProvider>(id, context);
                    },
                // The project files the program gives another computer.
                .projectFiles =
                    [this](const MachineID& machine, std::shared_ptr<MachineMirroring> mirror,
                           std::shared_ptr<const MachineFiles> staging, MachineProjectFiles::Admission admission) {
                        return std::shared_ptr<MachineProjectFiles>(std::make_shared<RemoteProjectFileSystem>(
                            machine, std::move(mirror), std::move(staging), std::move(admission),
                            RemoteProjectFileSystem::Tuning::standard, clock));
                    },
                .projectResolvers =
                    [this](const MachineID&) {
                        return std::shared_ptr<MachineProjectResolver>(std::make_shared<test::RecordingResolver>(journal));
                    },
                .environment = []() -> QCoro::Task<QMap<QString, QString>> { co_return {}; },
                .local = std::make_shared<SystemCommandRunner>(500ms),
                .clock = clock,
                .hosting = std::make_shared<test::RecordingHosting>(journal)},
            remote->sshd.folder() + QStringLiteral("/sshd_config"));
        // The computer answers with resolved paths, so symbolic links in the home have to be
        // resolved here too, or the comparisons with home + "/..." would differ for the same
        // folder.
        home = QDir(remote->sshd.home()).canonicalPath();
    }
    // Brings back a server that a test stopped and didn't restart, for instance because an
    // assertion ended it early.
    void TearDown() override {
        if (!remote->sshd.isRunning()) remote->sshd.restartServer();
    }

    // The computer, added as "Studio" and connected.
    ::testing::AssertionResult connectStudio() {
        // Built with the identity the computer gave for itself when the suite was set up, and at
        // the private server's host.
        studio.emplace(identity, QStringLiteral("Studio"), test::LocalSshd::host(), QStringLiteral("desktop"), false,
                       QMap<ProviderID, QString>{}, Date(1000.0));
        // The entry has to exist before the next line looks it up by id to connect it. The state
        // then changes in real time, hence a wait of up to 60 seconds.
        runTask(service->makeEntry(*studio));
        service->entry(studio->id())->connection->connect();
        if (runUntil([&] { return service->entry(studio->id())->state.kind == MachineState::Kind::connected; }, 60s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not connected: "
                                             << service->entry(studio->id())->state.reason.toStdString();
    }
    // Starts with an empty path and passes no clock, so the typing pause is real time in these
    // tests.
    std::unique_ptr<RemoteFolderModel> chooser(bool makesFolders = true) {
        return RemoteFolderModel::withService(studio->id(), QStringLiteral("Studio"), QString(), *service, makesFolders,
                                              home);
    }
    // Types the text and waits for the computer's answer to it.
    static ::testing::AssertionResult typed(RemoteFolderModel& model, const QString& text) {
        // A changed text drops the old answer at once, so the wait can't end on the answer before
        // it. The same text again would keep that answer and prove nothing, so callers pass a
        // different one each time.
        model.setPath(text);
        if (runUntil([&] { return model.answer().kind == RemoteFolderModel::Answer::Kind::answered; }, 30s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no answer for " << text.toStdString();
    }
    // Success means that the making ended, not that it worked: a refused making passes too, and
    // the caller then looks at message(), chosen() or makeFailure().
    static ::testing::AssertionResult made(RemoteFolderModel& model) {
        model.makeFolder();
        // Both conditions are needed. When the making ends the model goes on to check the path
        // again, and without the second condition the test would read a check that is still
        // running.
        if (runUntil([&] { return !model.isMaking() && model.answer().kind == RemoteFolderModel::Answer::Kind::answered; },
                     30s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Make Folder did not end for " << model.path().toStdString();
    }

    // A plain pointer, made and deleted by the suite's set-up and tear-down, so the server stops
    // at a known point and not during static destruction.
    static inline test::MachinesSshd* remote = nullptr;
    static inline QString identity;

    // Shared with the recording fakes made in SetUp, which hold it for as long as they live.
    std::shared_ptr<test::Journal> journal = std::make_shared<test::Journal>();
    std::unique_ptr<RemoteMachines> service;
    std::optional<Machine> studio;
    // The home there, as the computer resolves it.
    QString home;
};

TEST_F(RemoteFolderOverSsh, WhatIsTypedIsCheckedMadeAndChosenThereAsExactlyThatFolder) {
    ASSERT_TRUE(connectStudio());
    auto model = chooser();

    // Repeated and trailing slashes, made as the plain path and then found.
    ASSERT_TRUE(typed(*model, "~/a//b/"));
    EXPECT_EQ(model->message(), "No folder at that path on Studio.");
    EXPECT_EQ(model->folderToMake(), home + "/a/b");
    ASSERT_TRUE(made(*model));
    EXPECT_EQ(model->chosen(), home + "/a/b");
    // The server runs on this same machine, so the folder made over ssh can be looked for directly
    // on the disk.
    EXPECT_TRUE(QFileInfo(home + "/a/b").isDir());

    // Names a shell would read as code, an option or quotes, alone and as pieces of longer paths.
    const QString marker = home + "/x";
    for (const QString& name : {QStringLiteral("~/a'b"), QStringLiteral("~/$(touch x)"), QStringLiteral("~/-n"),
                                QStringLiteral("~/`touch x`"), QStringLiteral("~/deep/ends in a space /x"),
                                QStringLiteral("~/q\"uote/$HOME"), home + QStringLiteral("/-e/-n")}) {
        // Cuts off the tilde and keeps its slash: "~/a'b" becomes home + "/a'b", and "$HOME" stays
        // five plain characters. The last name is absolute already and is used as it stands.
        const QString there = name.startsWith(u'~') ? home + name.mid(1) : name;
        ASSERT_TRUE(typed(*model, name));
        // The path has to be missing first, so the folder found afterwards is the one made here.
        // Several names also lack their parents, such as "-e" before "-n", and these have to be
        // made along with the last part.
        EXPECT_EQ(model->answer(), RemoteFolderModel::Answer::of(RemoteFolderAnswer::missing())) << name.toStdString();
        EXPECT_EQ(model->folderToMake(), there) << name.toStdString();
        ASSERT_TRUE(made(*model));
        EXPECT_EQ(model->chosen(), there) << name.toStdString();
        EXPECT_TRUE(QFileInfo(there).isDir()) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker)) << "a shell ran what was typed";
    EXPECT_FALSE(test::HostileNames::pwnedUnder(home));

    // A file at the path is no folder; making one there fails in the file's words and the check finds no folder.
    test::MachinesSshd::write(home + "/notes", "x");
    ASSERT_TRUE(typed(*model, "~/notes"));
    EXPECT_EQ(model->message(), "No folder at that path on Studio.");
    ASSERT_TRUE(made(*model));
    EXPECT_EQ(model->message(),
              "The folder could not be made: there is already an item called “notes” there.");
    EXPECT_FALSE(model->chosen());

    // A folder that appeared while the person looked: Make Folder says so, and the check after it finds it.
    ASSERT_TRUE(typed(*model, "~/late"));
    // Made directly on the disk after the model was told the path was missing, so the model's
    // answer is out of date when Make Folder is pressed.
    ASSERT_TRUE(QDir().mkpath(home + "/late"));
    ASSERT_TRUE(made(*model));
    // The failure and the choice stand side by side: the making was refused because the folder
    // exists, and the check after it found that same folder, which can be chosen.
    EXPECT_EQ(model->chosen(), home + "/late");
    EXPECT_EQ(model->makeFailure(), "The folder could not be made: there is already an item called “late” there.");
}

TEST_F(RemoteFolderOverSsh, AFolderWhoseNameIsNotTextThereIsNeverMadeUnderTheNameShownForIt) {
    ASSERT_TRUE(connectStudio());
    // The byte e9 alone at the end is not valid UTF-8, so a QString can't carry this name
    // unchanged. It is therefore built as bytes and made with mkdir() directly.
    const QByteArray raw = QFile::encodeName(home) + "/caf\xe9";
    // Stops the test if the folder isn't there, since the last check, that it stays, would then
    // mean nothing. The removal is tied to the scope, so it also runs when a later assertion ends
    // the test.
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    // Qt cannot remove a name that is not text.
    const auto removed = qScopeGuard([&] { ::rmdir(raw.constData()); });
    auto model = chooser();

    // Its name as the program shows it, with a replacement character, names no folder there.
    const QString shown = home + QStringLiteral("/caf\uFFFD");
    // The replacement character has its own encoding, ef bf bd, which differs from the byte e9 on
    // the disk. The computer therefore finds no folder by this name.
    ASSERT_TRUE(typed(*model, QStringLiteral("~/caf\uFFFD")));
    EXPECT_EQ(model->answer(), RemoteFolderModel::Answer::of(RemoteFolderAnswer::missing()));
    // Making it would leave a second folder that looks the same in the program as the first, so
    // the model offers nothing although the answer is missing.
    EXPECT_FALSE(model->folderToMake());
    EXPECT_EQ(model->message(), "No folder at that path on Studio. Make Folder can't make a path with “\uFFFD” in it: "
                                "that character stands for a name that could not be read.");
    // With no folder to make the call does nothing, so there is no making to wait for and the next
    // line can look at once.
    model->makeFolder();
    EXPECT_FALSE(model->isMaking());
    EXPECT_FALSE(QFileInfo::exists(shown));
    struct stat kept {};
    // Asks by the raw bytes, the one form in which this folder can be named.
    EXPECT_EQ(::stat(raw.constData(), &kept), 0) << "the folder itself stays";
}

TEST_F(RemoteFolderOverSsh, ADroppedConnectionChoosesAndMakesNothingAndTheNextPauseChecksAgain) {
    ASSERT_TRUE(connectStudio());
    auto model = chooser();
    // Shows that the connection answers before it is cut, so the failure below comes from the
    // stopped server.
    ASSERT_TRUE(typed(*model, "~/kept"));
    ASSERT_EQ(model->answer(), RemoteFolderModel::Answer::of(RemoteFolderAnswer::missing()));

    remote->sshd.stopServer();
    // No answer from the computer still counts as an answer of kind unknown, so typed() succeeds
    // here and the message tells the difference.
    ASSERT_TRUE(typed(*model, "~/kept/here"));
    ASSERT_TRUE(model->message());
    EXPECT_TRUE(model->message()->startsWith("Studio didn't answer, so the folder could not be checked"))
        << model->message()->toStdString();
    // Unknown isn't missing: the folder may well exist, so the model neither offers to make it nor
    // lets it be chosen.
    EXPECT_FALSE(model->folderToMake()) << "Make Folder stays off";
    EXPECT_FALSE(model->chosen()) << "the confirm button stays off";
    model->makeFolder();
    EXPECT_FALSE(model->isMaking());
    EXPECT_EQ(model->path(), "~/kept/here");
    // Looks for the parent, so it also catches a making that got only as far as the first part.
    EXPECT_FALSE(QFileInfo::exists(home + "/kept"));

    // The computer back, the next pause after an edit checks again.
    ASSERT_TRUE(remote->sshd.restartServer());
    // Nothing here calls connect() again. The service has to find its own way back to the
    // restarted server, which gets up to 90 seconds.
    ASSERT_TRUE(runUntil([&] { return service->entry(studio->id())->state.kind == MachineState::Kind::connected; },
                         90s))
        << service->entry(studio->id())->state.reason.toStdString();
    // The slash at the end makes this a new text, which starts the pause and a check. The path to
    // make comes out without it, as home + "/kept/here".
    ASSERT_TRUE(typed(*model, "~/kept/here/"));
    EXPECT_EQ(model->answer(), RemoteFolderModel::Answer::of(RemoteFolderAnswer::missing()));
    EXPECT_EQ(model->folderToMake(), home + "/kept/here");
}

} // namespace
} // namespace corvane
