#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/FileViews/FileAlertsView.h"
#include "CorvaneUI/FileViews/FilePanel.h"
#include "FilesFixture.h"
#include "support/LocalSshd.h"
#include "support/MachinesWorld.h"

#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::dropstests {
namespace {

using namespace test;
using Alert = WorkspaceFiles::Alert;
using DropChoice = WorkspaceFiles::DropChoice;

const MachineID studio = test::machineOf("studio");

// Another computer whose files are real folders here, with copies that can be held, made to report
// progress, stopped or failed.
class ScriptedCopies final : public ProjectFileSystem {
public:
    struct Script {
        int calls = 0;
        // Bytes of the plans handed to the copies, -1 for none.
        QList<qint64> plans;
        QHash<int, FileCopyProgress> reports;
        QSet<int> holds;
        QSet<int> released;
        int waiting = -1;
        // The copy removes what is in its way, then fails.
        QSet<int> failAfterRemoving;
    };

    explicit ScriptedCopies(LocalProjectFileSystem local)
        : m_local(std::move(local)) {}

    std::shared_ptr<Script> script = std::make_shared<Script>();

    std::optional<MachineID> machine() const override { return studio; }
    QString home() const override { return m_local.home(); }
    bool isCaseSensitive() const override { return true; }
    QStringList protectedRoots() const override { return {}; }
    QCoro::Task<FolderListing> list(QString path, bool hidden) const override {
        return m_local.list(path, hidden);
    }
    QCoro::Task<std::optional<FileStat>> stat(QString path) const override { return m_local.stat(path); }
    QCoro::Task<std::optional<FilePeek>> peek(QString path) const override { return m_local.peek(path); }
    QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const override {
        return m_local.read(path, limit);
    }
    QCoro::Task<QString> resolve(QString path) const override { return m_local.resolve(path); }
    QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting, bool splitting,
                                  bool dropping) const override {
        return m_local.save(data, path, expecting, splitting, dropping);
    }
    QCoro::Task<FileStat> createEmpty(QString path) const override { return m_local.createEmpty(path); }
    QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool hidden) const override {
        return m_local.listProject(path, hidden);
    }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const override {
        return m_local.eventsUnder(folders);
    }
    using ProjectFileSystem::copyIn;
    QCoro::Task<FileCopy> copyIn(std::optional<FileCopyPlan> plan, QString source, QString destination,
                                 bool replacing, FileCopyProgressHandler progress,
                                 CancellationToken stop = {}) const override {
        const auto state = script;
        const int call = state->calls++;
        state->plans.append(plan ? plan->bytes : -1);
        if (state->reports.contains(call)) {
            // From a worker, as a real copy reports.
            QThreadPool::globalInstance()->start([progress, made = state->reports.value(call)] {
                if (progress) progress(made);
            });
        }
        if (state->holds.contains(call)) {
            state->waiting = call;
            // A copy that honours its stop ends by it.
            while (!state->released.contains(call) && !stop.isCancelled()) {
                auto pause = sleepFor(std::chrono::milliseconds(5));
                co_await std::move(pause);
            }
            state->waiting = -1;
            if (stop.isCancelled()) throw CancellationError();
        }
        if (state->failAfterRemoving.contains(call)) {
            auto removing = m_local.removeEntry(destination);
            const FileRemoval removal = co_await std::move(removing);
            throw FileCopyFailure(removal, ProjectFileError::denied(QStringLiteral("the disk is full")));
        }
        auto copying = m_local.copyIn(source, destination, replacing, progress);
        co_return co_await std::move(copying);
    }

private:
    LocalProjectFileSystem m_local;
};

struct DropsFixture : FilesFixture {
    DropsFixture() {
        studioFiles = std::make_shared<ScriptedCopies>(services.fileSystems().local);
        *elsewhere = studioFiles;
        services.buffers().follow(&machines.model);
    }
    ~DropsFixture() { services.buffers().follow(nullptr); }

    FileLocation here(const QString& name) const { return {std::nullopt, real(name)}; }
    FileLocation there(const QString& name) const { return {studio, real(name)}; }
    bool exists(const QString& name) const { return QFileInfo::exists(real(name)) || isLink(name); }
    bool isLink(const QString& name) const { return QFileInfo(real(name)).isSymLink(); }
    QByteArray contents(const QString& name) const {
        QFile file(real(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unread>");
    }
    QString trashed(const QString& name) const { return home.path() + "/data/Trash/files/" + name; }

    QStringList drop(const QStringList& names, const FileLocation& folder, bool copying) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(url(name));
        return runTask(files->dropFiles(urls, folder, copying));
    }
    QStringList perform(const QStringList& names, const FileLocation& folder, bool copying,
                        std::optional<DropChoice> choice) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(url(name));
        return runTask(files->performDrop(urls, folder, copying, choice));
    }

    // The reason of the failure shown; "<none>" without an alert.
    QString failure() const {
        if (!files->alert()) return QStringLiteral("<none>");
        if (const auto* failed = files->alert()->as<Alert::Failed>())
            return failed->error.underlying().value_or("");
        if (const auto* there = files->alert()->as<Alert::FailedOnMachine>())
            return QStringLiteral("there: ") + there->error.underlying().value_or("");
        return QStringLiteral("<question>");
    }
    const WorkspaceFiles::DropClash* clash() const {
        if (!files->alert()) return nullptr;
        const auto* asked = files->alert()->as<Alert::ReplaceOnDrop>();
        return asked ? &asked->clash : nullptr;
    }

    ModelMachines machines;
    std::shared_ptr<ScriptedCopies> studioFiles;
};

void typeIntoBuffer(EditorBuffer& buffer, const QString& text) {
    QTextCursor cursor(buffer.textStorage());
    cursor.insertText(text);
}

TEST(WorkspaceFilesDrops, NumberedNamesKeepTheExtensionLast) {
    struct Case {
        QString name;
        int number;
        bool folder;
        QString numbered;
    };
    const QList<Case> cases{
        {"report.txt", 2, false, "report 2.txt"}, {"archive.tar.gz", 3, false, "archive.tar 3.gz"},
        {"site.old", 2, true, "site.old 2"},      {".env", 2, false, ".env 2"},
        {".env.local", 2, false, ".env 2.local"}, {"Makefile", 4, false, "Makefile 4"},
        {"name.", 2, false, "name. 2"},           {"a b.c d", 12, false, "a b 12.c d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkspaceFiles::numberedName(c.name, c.number, c.folder), c.numbered)
            << c.name.toStdString();
}

TEST(WorkspaceFilesDrops, IntoTheFolderThatHoldsItACopyIsNumberedAndAMoveDoesNothing) {
    DropsFixture fixture;
    fixture.put("dir/report.txt", "old\n");
    fixture.followHere();
    EXPECT_EQ(fixture.drop({"dir/report.txt"}, fixture.here("dir"), false), QStringList());
    EXPECT_EQ(fixture.failure(), "<none>");
    EXPECT_EQ(fixture.contents("dir/report.txt"), "old\n");

    EXPECT_EQ(fixture.drop({"dir/report.txt"}, fixture.here("dir"), true),
              QStringList{fixture.real("dir/report 2.txt")});
    EXPECT_EQ(fixture.failure(), "<none>");
    EXPECT_EQ(fixture.contents("dir/report 2.txt"), "old\n");
    EXPECT_EQ(fixture.contents("dir/report.txt"), "old\n");
}

TEST(WorkspaceFilesDrops, ATakenNameAsksAndKeepBothTakesTheNextFreeNumber) {
    DropsFixture fixture;
    fixture.put("in/report.txt", "new\n");
    fixture.put("in/src/main.c", "int main;\n");
    fixture.put("in/free.txt");
    fixture.put("out/report.txt", "old\n");
    fixture.put("out/report 2.txt", "old 2\n");
    fixture.put("out/src/x.c");
    fixture.followHere();

    // A file inside a dropped folder goes with the folder, never on its own.
    EXPECT_EQ(
        fixture.drop({"in/report.txt", "in/src", "in/src/main.c", "in/free.txt"}, fixture.here("out"), false),
        QStringList());
    const auto* asked = fixture.clash();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->sources,
              (QList<QUrl>{fixture.url("in/report.txt"), fixture.url("in/src"), fixture.url("in/free.txt")}));
    EXPECT_EQ(asked->taken, (QStringList{"report.txt", "src"}));
    EXPECT_FALSE(asked->copying);
    EXPECT_FALSE(asked->machineName);
    EXPECT_TRUE(fixture.exists("in/report.txt"));
    EXPECT_FALSE(fixture.exists("out/free.txt"));

    const auto answer = *asked;
    fixture.files->setAlert(std::nullopt);
    EXPECT_EQ(runTask(fixture.files->answerDrop(answer, DropChoice::keepBoth)),
              (QStringList{fixture.real("out/report 3.txt"), fixture.real("out/src 2"),
                           fixture.real("out/free.txt")}));
    EXPECT_EQ(fixture.failure(), "<none>");
    EXPECT_EQ(fixture.contents("out/report 3.txt"), "new\n");
    EXPECT_EQ(fixture.contents("out/src 2/main.c"), "int main;\n");
    EXPECT_EQ(fixture.contents("out/report.txt"), "old\n");
    EXPECT_FALSE(fixture.exists("in/report.txt"));
}

TEST(WorkspaceFilesDrops, KeepBothPastAHundredNamesFindsNone) {
    DropsFixture fixture;
    fixture.put("in/z.txt");
    fixture.put("in/a.txt");
    fixture.put("out/a.txt");
    for (int number = 2; number <= 100; ++number)
        fixture.put(QStringLiteral("out/a %1.txt").arg(number));
    fixture.followHere();
    EXPECT_EQ(fixture.perform({"in/z.txt", "in/a.txt"}, fixture.here("out"), true, DropChoice::keepBoth),
              QStringList{fixture.real("out/z.txt")});
    EXPECT_EQ(fixture.failure(),
              QStringLiteral("no free name like it was found there. \u201cz.txt\u201d was copied before it"));
    EXPECT_FALSE(fixture.exists("out/a 101.txt"));
}

TEST(WorkspaceFilesDrops, TheQuestionsAnswersCarryTheDropOut) {
    DropsFixture fixture;
    fixture.put("in/a.txt", "new\n");
    fixture.put("out/a.txt", "old\n");
    fixture.put("again/a.txt", "new again\n");
    fixture.followHere();
    QWidget window;
    FileAlertsView* alerts = FileAlertsView::forWorkspace(&window, *fixture.files, fixture.clock,
                                                          [](const MachineID&) { return std::nullopt; });
    fixture.drop({"in/a.txt"}, fixture.here("out"), true);
    ASSERT_TRUE(fixture.clash());
    alerts->press(1);
    fixture.clock.advance(std::chrono::milliseconds(150));
    ASSERT_TRUE(runUntil([&] { return fixture.exists("out/a 2.txt"); }));
    EXPECT_EQ(fixture.contents("out/a.txt"), "old\n");

    fixture.drop({"again/a.txt"}, fixture.here("out"), false);
    ASSERT_TRUE(fixture.clash());
    alerts->press(0);
    fixture.clock.advance(std::chrono::milliseconds(150));
    ASSERT_TRUE(runUntil([&] { return !fixture.exists("again/a.txt"); }));
    EXPECT_EQ(fixture.contents("out/a.txt"), "new again\n");
    EXPECT_EQ(fixture.failure(), "<none>");
}

TEST(WorkspaceFilesDrops, TheQuestionNamesUnsavedFilesThatReplacingWouldLose) {
    DropsFixture fixture;
    fixture.put("in/dir/new.txt");
    fixture.put("out/dir/file10.txt");
    fixture.put("out/dir/file2.txt");
    fixture.put("out/dir/saved.txt");
    fixture.followHere();
    typeIntoBuffer(*fixture.openHere("out/dir/file10.txt").buffer(), "x");
    typeIntoBuffer(*fixture.openHere("out/dir/file2.txt").buffer(), "x");
    fixture.openHere("out/dir/saved.txt");
    fixture.drop({"in/dir"}, fixture.here("out"), true);
    const auto* asked = fixture.clash();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->unsaved, (QStringList{"file2.txt", "file10.txt"}));
    EXPECT_TRUE(asked->copying);
}

TEST(WorkspaceFilesDrops, ReplacingPutsWhatWasThereInTheTrash) {
    DropsFixture fixture;
    fixture.put("in/a.txt", "copied\n");
    fixture.put("in/b.txt", "moved\n");
    fixture.put("out/a.txt", "old a\n");
    fixture.put("out/b.txt", "old b\n");
    fixture.followHere();
    EXPECT_EQ(fixture.perform({"in/a.txt"}, fixture.here("out"), true, DropChoice::replace),
              QStringList{fixture.real("out/a.txt")});
    EXPECT_EQ(fixture.perform({"in/b.txt"}, fixture.here("out"), false, DropChoice::replace),
              QStringList{fixture.real("out/b.txt")});
    EXPECT_EQ(fixture.failure(), "<none>");
    EXPECT_EQ(fixture.contents("out/a.txt"), "copied\n");
    EXPECT_EQ(fixture.contents("out/b.txt"), "moved\n");
    EXPECT_TRUE(fixture.exists("in/a.txt"));
    EXPECT_FALSE(fixture.exists("in/b.txt"));
    QFile first(fixture.trashed("a.txt"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "old a\n");
    EXPECT_TRUE(QFile::exists(fixture.trashed("b.txt")));
}

TEST(WorkspaceFilesDrops, MovingAFolderOntoTheItemHoldingItIsRefusedBeforeAnythingGoes) {
    DropsFixture fixture;
    fixture.put("x/a/a/inner.txt");
    fixture.put("x/a/other.txt");
    fixture.followHere();
    EXPECT_EQ(fixture.perform({"x/a/a"}, fixture.here("x"), false, DropChoice::replace), QStringList());
    EXPECT_EQ(fixture.failure(), QStringLiteral("it is inside the item it would replace"));
    EXPECT_TRUE(fixture.exists("x/a/a/inner.txt"));
    EXPECT_TRUE(fixture.exists("x/a/other.txt"));

    // Nor is protected data replaced: the home folder here.
    fixture.files->setAlert(std::nullopt);
    const QFileInfo home(QDir(fixture.home.path()).canonicalPath());
    fixture.put("in/" + home.fileName() + "/x.txt");
    const QList<QUrl> named{fixture.url("in/" + home.fileName())};
    EXPECT_EQ(
        runTask(fixture.files->performDrop(named, {std::nullopt, home.path()}, false, DropChoice::replace)),
        QStringList());
    EXPECT_TRUE(fixture.failure().startsWith(QStringLiteral("it is, or holds, data Corvane never changes")))
        << fixture.failure().toStdString();
    EXPECT_TRUE(QFileInfo(home.filePath()).isDir());
    EXPECT_TRUE(fixture.exists("in/" + home.fileName() + "/x.txt"));
}

TEST(WorkspaceFilesDrops, TheFirstFailureStopsTheDropAndCountsWhatWentBefore) {
    DropsFixture fixture;
    fixture.put("in/a.txt");
    fixture.put("in/b.txt");
    fixture.put("in/c.txt");
    fixture.put("in/d.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fixture.real("in/pipe")).constData(), 0600), 0);
    fixture.put("out/c.txt", "there first\n");
    fixture.followHere();

    // Dropped FIFOs are not copied, and nothing after them is tried.
    EXPECT_EQ(fixture.perform({"in/a.txt", "in/pipe", "in/d.txt"}, fixture.here("out"), true, std::nullopt),
              QStringList{fixture.real("out/a.txt")});
    EXPECT_EQ(fixture.failure(),
              QStringLiteral("it is not a file, a folder or a link. \u201ca.txt\u201d was copied before it"));
    EXPECT_FALSE(fixture.exists("out/pipe"));
    EXPECT_FALSE(fixture.exists("out/d.txt"));

    // A name taken after the question, or with none asked, stops the drop there.
    fixture.files->setAlert(std::nullopt);
    EXPECT_EQ(fixture.perform({"in/b.txt", "in/d.txt", "in/c.txt"}, fixture.here("out"), false, std::nullopt),
              (QStringList{fixture.real("out/b.txt"), fixture.real("out/d.txt")}));
    EXPECT_EQ(fixture.failure(), QStringLiteral("there is already an item called \u201cc.txt\u201d there. "
                                                "2 items were moved before it"));
    EXPECT_EQ(fixture.contents("out/c.txt"), "there first\n");
    EXPECT_TRUE(fixture.exists("in/c.txt"));
}

TEST(WorkspaceFilesDrops, LinksArriveAsLinksAndNoNameLeavesItsFolder) {
    DropsFixture fixture;
    QDir().mkpath(fixture.real("in"));
    QDir().mkpath(fixture.real("out"));
    fixture.put("secret.txt", "outside\n");
    ASSERT_EQ(::symlink(QFile::encodeName(fixture.real("secret.txt")).constData(),
                        QFile::encodeName(fixture.real("in/leads-out")).constData()),
              0);
    ASSERT_EQ(::symlink("loop", QFile::encodeName(fixture.real("in/loop")).constData()), 0);
    fixture.followHere();
    EXPECT_EQ(fixture.drop({"in/leads-out", "in/loop"}, fixture.here("out"), true),
              (QStringList{fixture.real("out/leads-out"), fixture.real("out/loop")}));
    EXPECT_EQ(fixture.failure(), "<none>");
    EXPECT_TRUE(fixture.isLink("out/leads-out"));
    EXPECT_EQ(QFileInfo(fixture.real("out/leads-out")).symLinkTarget(), fixture.real("secret.txt"));
    EXPECT_TRUE(fixture.isLink("out/loop"));

    // "in/.." is the temporary folder itself, which holds "out": never copied into itself, never "out/..".
    fixture.put("in/keep.txt");
    const QList<QUrl> upward{QUrl::fromLocalFile(fixture.real("in") + "/..")};
    EXPECT_EQ(runTask(fixture.files->dropFiles(upward, fixture.here("out"), true)), QStringList());
    EXPECT_NE(fixture.failure(), "<none>");
    EXPECT_FALSE(fixture.exists("out/" + QFileInfo(fixture.base).fileName()));
    EXPECT_TRUE(fixture.exists("in/keep.txt"));

    fixture.files->setAlert(std::nullopt);
    const QList<QUrl> root{QUrl::fromLocalFile("/")};
    EXPECT_EQ(runTask(fixture.files->dropFiles(root, fixture.here("out"), true)), QStringList());
    EXPECT_EQ(fixture.failure(), QStringLiteral("that name cannot be used"));
}

TEST(WorkspaceFilesDrops, AnUnreachableComputerRefusesWithTheFirstName) {
    DropsFixture fixture;
    fixture.put("in/a.txt");
    fixture.put("in/b.txt");
    fixture.followHere();
    const FileLocation away{*MachineID::fromRaw(QStringLiteral("00000000000f")), "/srv"};
    EXPECT_EQ(fixture.drop({"in/a.txt", "in/b.txt"}, away, false), QStringList());
    const auto* refused =
        fixture.files->alert() ? fixture.files->alert()->as<Alert::FailedOnMachine>() : nullptr;
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, CorvaneError::fileNotCopied(fixture.url("in/a.txt").toString(),
                                                          refused->error.underlying().value_or("")));
    EXPECT_TRUE(fixture.files->copies().isEmpty());
}

TEST(WorkspaceFilesDrops, ACopyToAnotherComputerShowsARowAndItsStopEndsTheCopyInFlight) {
    DropsFixture fixture;
    fixture.put("in/ten", QByteArray(10, 'a'));
    fixture.put("in/twenty", QByteArray(20, 'b'));
    fixture.put("in/thirty", QByteArray(30, 'c'));
    fixture.put("in/forty", QByteArray(40, 'd'));
    fixture.put("out/twenty", "taken");
    fixture.followHere();
    fixture.machines.publish({{.id = "studio", .name = "studio", .state = MachineState::off()}});

    // A move onto another computer is a copy, and asks about the taken name as one.
    fixture.drop({"in/ten", "in/twenty", "in/thirty"}, fixture.there("out"), false);
    const auto* asked = fixture.clash();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->taken, QStringList{"twenty"});
    EXPECT_TRUE(asked->copying);
    EXPECT_EQ(asked->machineName, QStringLiteral("studio"));
    fixture.files->setAlert(std::nullopt);
    QFile::remove(fixture.real("out/twenty"));

    auto& script = *fixture.studioFiles->script;
    script.reports.insert(1, FileCopyProgress{5, 20});
    script.holds = {1, 2};
    QList<QUrl> urls{fixture.url("in/ten"), fixture.url("in/twenty"), fixture.url("in/thirty"),
                     fixture.url("in/forty")};
    auto dropping = fixture.files->performDrop(urls, fixture.there("out"), false, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return script.waiting == 1; })) << fixture.failure().toStdString();
    ASSERT_TRUE(runUntil([&] {
        const auto rows = fixture.files->copies();
        return rows.size() == 1 && rows.first().done == 15;
    }));
    const WorkspaceFiles::Copying row = fixture.files->copies().first();
    EXPECT_EQ(row.title, QStringLiteral("Copying 4 items to studio"));
    EXPECT_EQ(row.total, 100);
    EXPECT_EQ(script.plans, (QList<qint64>{10, 20}));

    script.released.insert(1);
    ASSERT_TRUE(runUntil([&] { return script.waiting == 2; }));
    fixture.files->stopCopying(QUuid::createUuid());
    // The panel's row stops it.
    std::unique_ptr<FilePanel> panel(FilePanel::forWorkspace(*fixture.files, FilePanel::Window{}));
    ASSERT_TRUE(runUntil([&] { return panel->copyRows().size() == 1; }));
    EXPECT_EQ(panel->copyRows().first()->copy().title, row.title);
    panel->copyRows().first()->pressStop();
    EXPECT_EQ(fixture.files->copies().size(), 1); // until the copy has ended
    // The copy in flight ends by the stop, not at its own end.
    EXPECT_EQ(runTask(std::move(dropping)),
              (QStringList{fixture.real("out/ten"), fixture.real("out/twenty")}));
    EXPECT_EQ(fixture.failure(), "<none>");
    EXPECT_TRUE(fixture.files->copies().isEmpty());
    EXPECT_EQ(script.calls, 3);
    EXPECT_FALSE(fixture.exists("out/thirty"));
    EXPECT_FALSE(fixture.exists("out/forty"));
    EXPECT_TRUE(runUntil([&] { return panel->copyRows().isEmpty(); }));
}

TEST(WorkspaceFilesDrops, RowsOfAnUnnamedComputerAndAFailedReplacement) {
    DropsFixture fixture;
    fixture.put("in/a.txt", "new\n");
    fixture.put("in/b.txt", "new b\n");
    fixture.put("out/b.txt", "old b\n");
    fixture.followHere();
    auto& script = *fixture.studioFiles->script;
    script.holds = {0};
    script.failAfterRemoving = {1};
    auto dropping = fixture.files->performDrop({fixture.url("in/a.txt"), fixture.url("in/b.txt")},
                                               fixture.there("out"), true, DropChoice::replace);
    ASSERT_TRUE(runUntil([&] { return script.waiting == 0; }));
    ASSERT_EQ(fixture.files->copies().size(), 1);
    EXPECT_EQ(fixture.files->copies().first().title, QStringLiteral("Copying 2 items to its computer"));
    script.released.insert(0);
    EXPECT_EQ(runTask(std::move(dropping)), QStringList{fixture.real("out/a.txt")});
    EXPECT_TRUE(fixture.failure().startsWith("there: "));
    EXPECT_TRUE(fixture.failure().endsWith(QStringLiteral(
        "; the \u201cb.txt\u201d that was there is in the Trash. \u201ca.txt\u201d was copied before it")))
        << fixture.failure().toStdString();
    EXPECT_TRUE(QFile::exists(fixture.trashed("b.txt")));
    EXPECT_TRUE(fixture.files->copies().isEmpty());
}

TEST(WorkspaceFilesDrops, ADropWhoseRootChangedCopiesAllButSelectsNothing) {
    DropsFixture fixture;
    fixture.put("in/a.txt");
    fixture.put("elsewhere/b.txt");
    QDir().mkpath(fixture.real("out"));
    fixture.followHere();
    auto& script = *fixture.studioFiles->script;
    script.holds = {0};
    auto dropping =
        fixture.files->performDrop({fixture.url("in/a.txt")}, fixture.there("out"), true, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return script.waiting == 0; }));
    fixture.followHere("elsewhere");
    script.released.insert(0);
    EXPECT_EQ(runTask(std::move(dropping)), QStringList());
    EXPECT_TRUE(fixture.exists("out/a.txt"));
}

TEST(WorkspaceFilesDrops, AControllerGoneDuringARemoteCopyIsNotTouched) {
    DropsFixture fixture;
    fixture.put("in/a.txt");
    fixture.put("in/b.txt");
    QDir().mkpath(fixture.real("out"));
    fixture.followHere();
    auto& script = *fixture.studioFiles->script;
    script.reports.insert(0, FileCopyProgress{1, 4});
    script.holds = {0};
    auto dropping = fixture.files->performDrop({fixture.url("in/a.txt"), fixture.url("in/b.txt")},
                                               fixture.there("out"), true, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return script.waiting == 0; }));
    fixture.files.reset();
    script.released.insert(0);
    EXPECT_EQ(runTask(std::move(dropping)), QStringList());
    letWorkRun();
    EXPECT_EQ(script.calls, 1);
}

// Another computer's scripts, the finish of a copy held until the test lets it go.
class HeldFinishes final : public RemoteRunning {
public:
    explicit HeldFinishes(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        if (script.body.contains("printf 'copied\\t%s\\n%s\\000'")) {
            ++held;
            while (!released) {
                auto pause = sleepFor(std::chrono::milliseconds(10));
                co_await std::move(pause);
            }
        }
        auto running = m_real->run(script, timeout, outputLimit);
        co_return co_await std::move(running);
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override { return m_real->open(script); }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

    int held = 0;
    bool released = false;

private:
    std::shared_ptr<RemoteRunning> m_real;
};

TEST(WorkspaceFilesDrops, ADropOntoAFolderOfAnotherComputerGoesOverItsConnection) {
    using namespace std::chrono_literals;
    LocalSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    ASSERT_TRUE(sshd.startMaster()) << sshd.lastError().toStdString();
    auto real = std::make_shared<SSHCommandRunner>(SSHTransport{sshd.sshProgram(), LocalSshd::host(), sshd.controlFolder(), {}},
                                                   std::make_shared<SystemCommandRunner>(500ms));
    const ConnectScript connect = ConnectScript::make("0123456789ab", std::nullopt, false, ConnectScript::Unchecked{}, {},
                                                      "/nonexistent/sshd_config");
    const RemoteRunResult answered = runTask(real->run(connect.script, 60s, 8 << 20), 90s);
    const RemoteConnectReport report = connect.report(connect.script.startMark.toUtf8() + '\n' + answered.output);
    QTemporaryDir support;
    auto held = std::make_shared<HeldFinishes>(real->leasing(RemoteChannelKind::file));
    auto remote = std::make_shared<RemoteProjectFileSystem>(studio, nullptr, std::make_shared<MachineFiles>(support.path()),
                                                            [] { return std::optional(MachineState::connected()); });
    remote->connected(held, report, {});

    DropsFixture fixture;
    *fixture.elsewhere = remote;
    fixture.machines.publish({{.id = "studio", .name = "studio", .state = MachineState::connected()}});
    fixture.put("in/project/notes.md", "# notes\n");
    fixture.put("in/project/src/main.c", "int main;\n");
    fixture.put("in/project/big.bin", QByteArray(3 << 20, 'b'));
    const QString there = QDir(sshd.home()).canonicalPath() + "/work";
    ASSERT_TRUE(QDir().mkpath(there + "/taken"));
    fixture.files->setPanelVisible(true);
    fixture.files->followMachineRoot(FileLocation{studio, there});
    fixture.files->found(remote, FileLocation{studio, there});
    ASSERT_TRUE(fixture.files->tree());

    // The row shows while the copy runs; the tree lists the folder once it is in place.
    auto dropping = fixture.files->performDrop({fixture.url("in/project")}, FileLocation{studio, there}, true, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return held->held == 1; }, 60s)) << fixture.failure().toStdString();
    const auto rows = fixture.files->copies();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().title, QStringLiteral("Copying \u201cproject\u201d to studio"));
    held->released = true;
    EXPECT_EQ(runTask(std::move(dropping), 120s), QStringList{there + "/project"});
    EXPECT_EQ(fixture.failure(), "<none>");
    QProcess diff;
    diff.start("diff", {"-r", "--no-dereference", fixture.real("in/project"), there + "/project"});
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().constData();
    EXPECT_TRUE(fixture.files->copies().isEmpty());
    auto tree = fixture.files->tree();
    EXPECT_TRUE(runUntil([&] {
        fixture.clock.advance(100ms);
        const auto children = tree->children(tree->rootNode());
        return std::any_of(children.begin(), children.end(), [](const auto& node) { return node->name() == "project"; });
    }, 30s));

    // A name already there asks first, as on this computer; nothing is sent until it is answered.
    fixture.put("in/taken/new.txt", "new\n");
    EXPECT_EQ(fixture.drop({"in/taken"}, FileLocation{studio, there}, true), QStringList());
    const auto* asked = fixture.clash();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->taken, QStringList{"taken"});
    EXPECT_EQ(asked->machineName, QStringLiteral("studio"));
    EXPECT_FALSE(QFileInfo::exists(there + "/taken/new.txt"));
    const auto answer = *asked;
    fixture.files->setAlert(std::nullopt);
    EXPECT_EQ(runTask(fixture.files->answerDrop(answer, DropChoice::replace), 120s), QStringList{there + "/taken"});
    EXPECT_EQ(fixture.failure(), "<none>");
    QFile replaced(there + "/taken/new.txt");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "new\n");
    EXPECT_TRUE(MachineFiles(support.path()).stagingFiles(studio).isEmpty());
    // The reads the copies started end before the computer goes: then nothing holds its file system.
    fixture.clock.advance(1s);
    runTask(tree->refreshAll(), 30s);
    fixture.clock.advance(1s);
    fixture.files.reset();
    *fixture.elsewhere = nullptr;
    tree = nullptr;
    EXPECT_TRUE(runUntil([&] { return remote.use_count() == 1; }, 30s)) << remote.use_count();
    EXPECT_TRUE(sshd.stop());
}

} // namespace
} // namespace corvane::dropstests
