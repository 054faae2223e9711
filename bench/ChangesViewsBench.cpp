// The changes views in a real window:
// (1) the change list of 15,000 changes (5,000 a group): from the sections set to the first painted frame,
// then
//     100 page-downs per painted frame, each against a QListView over a QStandardItemModel of the same texts
//     in the same run (goal: ratios at most 1.5);
// (2) a diff tab of 20,000 lines read through git: from the tab's read to its first painted frame, against
//     `git diff` of the file run directly (goal: ratio at most 1.5) and GNU `diff -U3` of its two versions
//     (goal: ratio at most 3);
// (3) the compare sheet of two 5,000-line texts differing in 2,000 lines: from the comparing set to the hunks
//     painted, against GNU diff of the same two files (goal: ratio at most 3), and the longest main-thread
//     stall meanwhile (goal: under 16 ms).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchRepository.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Changes/ChangesList.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Changes/CompareView.h"
#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Changes/DiffTabContent.h"
#include "CorvaneUI/Changes/DiffTabView.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Each of the three groups gets this many files, 15,000 in all; with one title line a group the
// list has 15,003 lines.
constexpr int perGroup = 5000;
constexpr int pageDowns = 100;
// Both lists get the same size, so that a page-down covers a like stretch in each.
constexpr QSize listSize(320, 900);

// Number 1234 gives src/module_012/file_34.cpp: a hundred files to a folder, with the folder
// number padded to three digits.
QString pathOf(int i) {
    return QStringLiteral("src/module_%1/file_%2.cpp").arg(i / 100, 3, 10, QChar(u'0')).arg(i % 100);
}

// 5,000 conflicted, 5,000 staged and 5,000 modified files.
GitChangeList changes() {
    GitChangeList list{{}, true};
    // The suffixes keep the three paths of one number distinct, so no file falls into two groups.
    // The groups come interleaved, which leaves the model to sort them apart.
    for (int i = 0; i < perGroup; ++i) {
        list.changes.append(
            GitChange{.path = pathOf(i) + QStringLiteral(".s"), .staged = GitChange::Mark::modified});
        list.changes.append(
            GitChange{.path = pathOf(i) + QStringLiteral(".u"), .unstaged = GitChange::Mark::modified});
        list.changes.append(
            GitChange{.path = pathOf(i) + QStringLiteral(".c"), .conflict = QStringLiteral("UU")});
    }
    return list;
}

// Filled in by hand with paths that need not exist, as the list is measured without running git.
// The counts stay empty; the changes are carried by the list alone.
GitStatus statusOf(GitChangeList list) {
    return GitStatus{.repositoryName = "repo",
                     .worktreeRoot = "/p/repo",
                     .gitDirectory = "/p/repo/.git",
                     .commonGitDirectory = "/p/repo/.git",
                     .head = GitHead::branch("main"),
                     .changes = ChangeState::dirty({}),
                     .changeList = std::move(list)};
}

// Returns the mean milliseconds for a painted page and reports through `frames` how many were
// painted. The next key is sent only after the last page's paint or its timeout, so several
// presses cannot merge into one repaint.
double pageDownFrames(QAbstractItemView& view, int& frames) {
    FirstPaint paint(view.viewport());
    frames = 0;
    // A standard list's first page-downs only move its current row to the page's end.
    const auto start = Clock::now();
    // Five presses beyond the hundred make up for those that do not scroll; the loop still stops
    // at 100 painted frames.
    for (int i = 0; i < pageDowns + 5 && frames < pageDowns; ++i) {
        const int before = view.verticalScrollBar()->value();
        paint.arm();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        // A press that left the scroll bar in place is not counted, and no paint is awaited for
        // it, which could otherwise cost the full five seconds.
        if (view.verticalScrollBar()->value() == before) continue;
        if (idleUntil([&] { return paint.painted(); }, 5s)) ++frames;
    }
    // At least one is divided by, so a view that never painted gives a number instead of a
    // division by zero. The frame count then tells the caller of the shortfall.
    return ms(Clock::now() - start) / std::max(frames, 1);
}

void measureList() {
    const GitChangeList list = changes();
    SystemWallClock clock;
    FileServices services(FileSystems(), nullptr);
    std::optional<GitObservation> observation;
    ChangesModel::Window window;
    // The model reads the local variable by reference, so each new observation is assigned before
    // gitChanged() is called.
    window.gitObservation = [&] { return observation; };
    window.gitFolder = [] { return std::optional<QString>("/p/repo"); };
    window.clock = &clock;
    window.services = &services;
    window.isPanelVisible = [] { return true; };
    window.isSeen = [] { return false; };
    ChangesModel model(std::make_shared<CommitMessages>(), window);

    // (1) The list shown empty, then the grouped sections set.
    observation = GitObservation::repository(statusOf(GitChangeList{{}, true}));
    model.gitChanged();
    // Timed from the sections set, after the grouping on a worker; told before the list hears of them.
    std::optional<Clock::time_point> setAt;
    std::unique_ptr<FirstPaint> listPaint;
    // Qt calls directly connected slots in the order they were connected. Connecting before the
    // list is built starts the clock ahead of the list's own handling; moved below it, that work
    // would drop out of the time.
    QObject::connect(&model, &ChangesModel::sectionsChanged, [&] {
        // There is no paint watcher until the empty list has settled, so earlier signals are
        // ignored, and only the first non-empty sections start the clock.
        if (setAt || !listPaint || model.sections().isEmpty()) return;
        setAt = Clock::now();
        listPaint->arm();
    });
    // Shown and settled while still empty, so the cost of creating the window stays out of the
    // first frame's time.
    ChangesList changesList(model);
    changesList.resize(listSize);
    changesList.show();
    settle();
    // The texts the standard list shows.
    const std::optional<QList<ChangesModel::Section>> grouped = ChangesModel::sections(list);
    listPaint = std::make_unique<FirstPaint>(changesList.viewport());
    observation = GitObservation::repository(statusOf(list));
    model.gitChanged();
    // The sections grouped directly above are the expected value: the wait ends when the model
    // holds the same ones and the list has painted. If no paint came within the minute, the time
    // is given as -1.
    idleUntil([&] { return model.sections() == *grouped && listPaint->painted(); }, 60s);
    const double listFirst = listPaint->painted() && setAt ? ms(listPaint->when() - *setAt) : -1;
    expectWork("(1) rows listed", changesList.lines().rowCount(), 3 * perGroup + 3, "lines");
    // Taking the focus can cause a repaint of its own, so it is settled before the pages are
    // timed.
    changesList.setFocus();
    settle();
    int listFrames = 0;
    const double listFrame = pageDownFrames(changesList, listFrames);
    expectWork("(1) list pages painted", listFrames, pageDowns, "pages");

    // Declared before the view that uses it, so it is destroyed after the view.
    QStandardItemModel standardModel;
    QListView standard;
    standard.resize(listSize);
    standard.show();
    settle();
    FirstPaint standardPaint(standard.viewport());
    standardPaint.arm();
    // The clock covers filling the model with its 15,003 items, setting it and painting. The
    // grouping is already done, as it is when the other list's clock starts.
    const auto standardAt = Clock::now();
    for (const ChangesModel::Section& section : *grouped) {
        standardModel.appendRow(new QStandardItem(ChangesListModel::title(section.group)));
        for (const ChangesModel::Row& row : section.drawn()) {
            // Name and folder are joined into one text; a row without a folder gets an empty one.
            auto* item = new QStandardItem(row.name + QStringLiteral("  ") + row.folder.value_or(QString()));
            item->setSizeHint(QSize(-1, ChangesListDelegate::lineHeight));
            standardModel.appendRow(item);
        }
    }
    standard.setModel(&standardModel);
    idleUntil([&] { return standardPaint.painted(); }, 60s);
    const double standardFirst = ms(standardPaint.when() - standardAt);
    standard.setFocus();
    settle();
    int standardFrames = 0;
    const double standardFrame = pageDownFrames(standard, standardFrames);
    expectWork("(1) standard pages painted", standardFrames, pageDowns, "pages");

    std::printf(
        "(1) 15,000 changes: first frame %.1f ms (QListView over QStandardItemModel %.1f ms), ratio %.2f "
        "(goal at most 1.5)\n",
        listFirst, standardFirst, listFirst / standardFirst);
    std::printf("(1) page-down: %.2f ms a frame (QListView %.2f ms), ratio %.2f (goal at most 1.5)\n",
                listFrame, standardFrame, listFrame / standardFrame);
}

// Parts 2 and 3 hand this number to expectWork() as well, so a round that fails to paint or to
// compare shows as work not done.
constexpr int rounds = 5;
constexpr QSize pageSize(900, 900);

class NullWatcher final : public FileSystemWatching {
public:
    // Yields no change, so the diff tabs are not told of file changes through the service.
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
};

// Replaces the whole file and ends the program if it cannot. The file object closes on return,
// which flushes it, so a program started afterwards reads the complete text.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Built up from nothing instead of from the caller's variables. With HOME in the temporary folder,
// git does not pick up the user's own ~/.gitconfig, whose settings could change the diffs.
QProcessEnvironment gitEnvironment(const QString& home) {
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home);
    return withGitIdentity(environment);
}

void git(const QString& home, const QString& repo, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(gitEnvironment(home));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start("git", QStringList{"-C", repo} + arguments);
    // A timeout is tested first, because a process still running has no exit code to read. Either
    // failure ends the program, as the later measurements need the repository.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
}

// A line of source-like text, the same for the same number.
QByteArray sourceLine(int number, const char* kind) {
    return "    value_" + QByteArray::number(number % 977) + " = compute(" + kind + ", " +
           QByteArray::number(number) + ", options.limit);\n";
}

// (2) A committed file of 25,000 lines with every tenth changed: 2,500 hunks of one removed and one added
// line between three lines of context each, 20,000 diff lines in all.
constexpr int tabFileLines = 25000;
constexpr int tabHunks = tabFileLines / 10;
// Each hunk has 3 + 1 + 1 + 3 = 8 lines, so 2,500 hunks make 20,000. A change in the spacing or
// the context would need a new factor here.
constexpr int tabDiffLines = tabHunks * 8;

void measureDiffTab(const QString& home) {
    const QString repo = home + QStringLiteral("/repo");
    QDir().mkpath(repo);
    git(home, repo, {"init", "-q", "-b", "main"});
    QByteArray committed;
    QByteArray changed;
    for (int i = 0; i < tabFileLines; ++i) {
        committed += sourceLine(i, "before");
        // Changes fall at 5, 15, 25 and so on. The nine kept lines between two of them exceed the
        // six that two contexts take, so hunks do not merge. The first has five kept lines before
        // it and the last, at 24,995, four after it, so each context is full.
        changed += sourceLine(i, i % 10 == 5 ? "after" : "before");
    }
    writeAll(repo + QStringLiteral("/big.txt"), committed);
    git(home, repo, {"add", "big.txt"});
    git(home, repo, {"commit", "-q", "-m", "first"});
    // Written after the commit and not added, so the difference is on the unstaged side, the one
    // the tab asks for.
    writeAll(repo + QStringLiteral("/big.txt"), changed);

    SystemCommandRunner runner(std::chrono::milliseconds(5000));
    NullWatcher watcher;
    SystemWallClock clock;
    GitCommands::Environment environment;
    const QProcessEnvironment made = gitEnvironment(home);
    for (const QString& key : made.keys())
        environment.insert(key, made.value(key));
    // Declared after the runner, watcher and clock it points to, and so destroyed before them.
    GitService service(GitService::Setup{.runner = &runner,
                                         .watcher = &watcher,
                                         .clock = &clock,
                                         .commands = GitCommands(QString("/usr/bin/git"), environment, {}),
                                         .homeDirectory = home,
                                         .markerFolder = [&] { return std::optional(home); }});
    FileServices services(FileSystems(), nullptr);
    // Any machine asked for gets this one service. The empty deleter leaves its ownership with the
    // stack.
    services.setGitWriting([&service](std::optional<MachineID>) -> QCoro::Task<std::shared_ptr<GitWriting>> {
        co_return std::shared_ptr<GitWriting>(&service, [](GitWriting*) {});
    });
    WorkspaceFiles files(services);

    std::vector<double> shown;
    std::vector<double> fromOutcome;
    qsizetype rowsShown = 0;
    qsizetype hunksRead = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new tab in each round starts without an outcome, so every read is timed up to its own
        // first result.
        auto diff = std::make_shared<DiffTab>(
            GitDiffTarget{FileLocation{std::nullopt, repo}, QStringLiteral("big.txt"), GitDiffSide::unstaged},
            services, clock, 500ms);
        // The first frame is the first painted once the outcome is set; told before the view hears of it.
        std::optional<Clock::time_point> setAt;
        std::unique_ptr<FirstPaint> paint;
        QObject::connect(diff.get(), &DiffTab::outcomeChanged, [&] {
            // Signals are ignored before the paint watcher exists, while there is no outcome yet,
            // and once the first outcome has been timed.
            if (setAt || !paint || !diff->outcome()) return;
            setAt = Clock::now();
            paint->arm();
        });
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* view = new DiffTabView(diff, files, TerminalTheme::corvaneLight(), {}, &window);
        column->addWidget(view);
        window.resize(pageSize);
        window.show();
        settle();
        // Made only after the empty window has settled, so a frame painted while opening it cannot
        // pass for the first frame of the diff.
        paint = std::make_unique<FirstPaint>(view->content()->hunkList()->viewport());
        // From here the time covers git's run, the reading of its output and the painting; setAt
        // splits off the part after the outcome.
        const auto readAt = Clock::now();
        diff->read();
        idleUntil([&] { return paint->painted(); }, 60s);
        // Both lists grow together, so when `shown` is not empty the median of `fromOutcome` has
        // values too. A round without a paint adds nothing and is caught by the count of tabs.
        if (paint->painted() && setAt) {
            shown.push_back(ms(paint->when() - readAt));
            fromOutcome.push_back(ms(paint->when() - *setAt));
        }
        rowsShown = view->content()->hunkList()->model()->rowCount();
        if (diff->outcome() && diff->outcome()->fileDiff()) hunksRead = diff->outcome()->fileDiff()->hunks.size();
        diff->pause();
        diff->close();
        settle();
    }
    expectWork("(2) diff tabs painted", qsizetype(shown.size()), rounds, "tabs");
    // The list has one row for each hunk besides its lines: 2,500 + 20,000 = 22,500.
    expectWork("(2) diff rows listed", rowsShown, tabHunks + tabDiffLines, "rows");
    expectWork("(2) diff hunks read", hunksRead, tabHunks, "hunks");
    if (shown.empty()) return;

    // The same difference straight from git, and from GNU diff over the committed and the changed text.
    const QString before = home + QStringLiteral("/before.txt");
    const QString after = home + QStringLiteral("/after.txt");
    writeAll(before, committed);
    writeAll(after, changed);
    // Times a program from its start until its whole output is read, and keeps the time only if
    // the exit code is the expected one and the output has 2,500 hunk headers. Rejected runs leave
    // `times` short, which expectWork() below reports.
    const auto timeOutput = [&](const QString& program, const QStringList& arguments, int expectedExit,
                                const QProcessEnvironment& environment, std::vector<double>& times) {
        for (int round = 0; round < rounds; ++round) {
            QProcess process;
            process.setProcessEnvironment(environment);
            const auto start = Clock::now();
            process.start(program, arguments);
            process.waitForFinished(60000);
            const QByteArray output = process.readAllStandardOutput();
            const auto end = Clock::now();
            // Its hunks are the tab's.
            if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == expectedExit &&
                output.count("\n@@ ") + output.startsWith("@@ ") == tabHunks)
                times.push_back(ms(end - start));
        }
    };
    std::vector<double> gitDiffs;
    timeOutput(QStringLiteral("git"), {QStringLiteral("-C"), repo, QStringLiteral("diff"), QStringLiteral("--"),
                                       QStringLiteral("big.txt")},
               0, gitEnvironment(home), gitDiffs);
    // GNU diff exits with 1 when the files differ, whereas a plain `git diff` exits with 0 even
    // when it prints changes.
    std::vector<double> gnuDiffs;
    timeOutput(QStringLiteral("diff"), {QStringLiteral("-U3"), before, after}, 1,
               QProcessEnvironment::systemEnvironment(), gnuDiffs);
    expectWork("(2) git diffs run", qsizetype(gitDiffs.size()), rounds, "differences read");
    expectWork("(2) GNU diffs run", qsizetype(gnuDiffs.size()), rounds, "differences found");
    // Without any accepted run there is no median to divide by.
    if (gitDiffs.empty() || gnuDiffs.empty()) return;
    const double tab = median(shown);
    const double gitDiff = median(gitDiffs);
    const double gnuDiff = median(gnuDiffs);
    std::printf("(2) diff tab of 20,000 lines: first frame %.1f ms after its read (%.1f ms after its outcome), "
                "git diff of the file %.1f ms, GNU diff -U3 of its two versions %.1f ms (medians)\n",
                tab, median(fromOutcome), gitDiff, gnuDiff);
    figure("(2) diff tab's read to its first frame against git diff", tab / gitDiff, "", atMost(1.5));
    figure("(2) diff tab's read to its first frame against GNU diff -U3", tab / gnuDiff, "", atMost(3));
}

// (3) Two 5,000-line texts, the disk's differing from the editor's in 2,000 lines: changed in runs of 32
// between 8 kept, so that each run is a hunk of its own, from line 1,251 on.
constexpr int compareLines = 5000;
// Made up of 62 full runs of 32 lines, 1,984 in all, and a last run of 16, so 63 runs. The last
// one starts at 1250 + 62 * 40 = 3730, well inside the text.
constexpr int compareChanged = 2000;
constexpr int compareFirst = 1250;

void measureCompare(const QString& home) {
    QByteArray mine;
    QByteArray disk;
    int changed = 0;
    int runs = 0;
    for (int i = 0; i < compareLines; ++i) {
        // `changed` still holds the count before this line, so exactly 2,000 lines differ. The 8
        // kept lines between runs are more than the 6 that two contexts of 3 take, which keeps the
        // hunks apart.
        const bool differs = i >= compareFirst && changed < compareChanged && (i - compareFirst) % 40 < 32;
        // Counts a run at its first line; the total is the number of hunks that the sheet, the
        // comparison alone and GNU diff are each held to.
        if (differs && (i - compareFirst) % 40 == 0) ++runs;
        changed += differs;
        mine += sourceLine(i, "mine");
        disk += differs ? sourceLine(i, "disk") : sourceLine(i, "mine");
    }
    const QString folder = home + QStringLiteral("/compare");
    QDir().mkpath(folder);
    const QString minePath = folder + QStringLiteral("/mine.txt");
    const QString diskPath = folder + QStringLiteral("/file.txt");
    writeAll(minePath, mine);

    // A buffer holding the editor's text as unsaved edits over an older file, then the disk's version.
    FileServices services(FileSystems(), nullptr);
    // The buffer is opened on this older text first, so that the later write of the disk's version
    // is a change it has yet to notice.
    writeAll(diskPath, "old\n");
    const OpenedFile opened = await(services.buffers().open(
        QUrl::fromLocalFile(diskPath), QUuid::createUuid(), QUrl::fromLocalFile(folder)));
    const auto* held = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
    if (!held) {
        std::fprintf(stderr, "(3) the file did not open\n");
        // Counted by hand, as returning here skips the expectWork() calls that would have noticed
        // the undone work.
        ++workShortfalls();
        return;
    }
    const std::shared_ptr<EditorBuffer> buffer = *held;
    {
        QTextCursor cursor(buffer->textStorage());
        // With the whole document selected, insertText() replaces the old line instead of adding
        // to it.
        cursor.select(QTextCursor::Document);
        cursor.insertText(QString::fromUtf8(mine));
    }
    writeAll(diskPath, disk);
    // The disk was rewritten while the buffer held unsaved edits; the check must have found this
    // before a comparison is asked for, and the test below confirms that it did.
    await(buffer->checkDisk());
    if (!buffer->conflict() || buffer->conflict()->kind != EditorBuffer::Conflict::Kind::changed) {
        std::fprintf(stderr, "(3) the buffer holds no conflict\n");
        ++workShortfalls();
        return;
    }

    WorkspaceFiles files(services);
    QWidget window;
    window.resize(1000, 800);
    window.show();
    settle();
    // The sheet the editor pane opens while a buffer is compared.
    QPointer<QDialog> sheet;
    CompareView* view = nullptr;
    std::unique_ptr<FirstPaint> paint;
    QObject::connect(&files, &WorkspaceFiles::comparingChanged, [&] {
        // The signal can also come with nothing being compared, as when comparing stops; no sheet
        // is opened then.
        if (!files.comparing()) return;
        sheet = new QDialog(&window);
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CompareView(
            files.comparing(), std::nullopt, [&files] { files.stopComparing(); }, sheet);
        // Plain widget flags make the view part of the sheet's layout and not a window of its own.
        view->setWindowFlags(Qt::Widget);
        layout->addWidget(view);
        paint = std::make_unique<FirstPaint>(view->hunkList()->viewport());
        // Armed before the sheet opens, so its first frame cannot slip by unseen.
        paint->arm();
        // open() returns at once, unlike exec(), which would run a nested event loop and hold up
        // the signal's sender until the sheet closed.
        sheet->open();
    });

    StallWatch stalls;
    std::vector<double> shown;
    int hunksShown = 0;
    for (int round = 0; round < rounds; ++round) {
        // The watch runs only from the comparing set to the painted frame, so tearing down a sheet
        // does not count as a stall.
        stalls.resume();
        const auto start = Clock::now();
        files.compare(buffer);
        // The watcher is made by the signal's handler, so it may not exist when the wait begins.
        idleUntil([&] { return paint && paint->painted(); }, 60s);
        stalls.pause();
        if (paint && paint->painted()) shown.push_back(ms(paint->when() - start));
        // The result is read as hunks only when the view says it shows them; std::get would throw
        // on another kind of result.
        if (view && view->shown() == CompareView::Shown::hunks)
            hunksShown = int(std::get<LineDiff::Hunks>(*view->result()).hunks.size());
        files.stopComparing();
        delete sheet.data();
        view = nullptr;
        // Dropped so that the next round's wait cannot be met by this round's frame. The view went
        // with the sheet that owned it, which is why its pointer is cleared as well.
        paint.reset();
        settle();
    }
    expectWork("(3) compare sheets painted", qsizetype(shown.size()), rounds, "sheets");
    expectWork("(3) hunks shown", hunksShown, runs, "hunks");

    // The sheet's work on its worker alone, to tell the views' share from the comparison's.
    const QString mineText = QString::fromUtf8(mine);
    int compared = 0;
    // Decodes the disk's bytes and compares with three lines of context, like `diff -U3`. Each
    // repeat that finds the 63 hunks adds one to `compared`, so five are expected.
    const double comparing = timeBest(rounds, [&] {
        const TextFile onDisk = TextFile::decode(disk);
        const LineDiff::Result result = LineDiff::compare(mineText, onDisk.text, 3, LineDiff::defaultLimit);
        if (const auto* found = std::get_if<LineDiff::Hunks>(&result))
            compared += found->hunks.size() == runs;
    });
    expectWork("(3) comparisons alone", compared, rounds, "comparisons");
    std::vector<double> diffs;
    for (int round = 0; round < rounds; ++round) {
        QProcess diff;
        const auto start = Clock::now();
        // The same two versions in the same order as the sheet, editor's text first. The clock
        // starts before the process does, so its launch is part of the time.
        diff.start(QStringLiteral("diff"), {QStringLiteral("-U3"), minePath, diskPath});
        diff.waitForFinished();
        const QByteArray output = diff.readAllStandardOutput();
        const auto end = Clock::now();
        // Its hunks are the sheet's.
        if (diff.exitCode() == 1 && output.count("\n@@ ") == runs) diffs.push_back(ms(end - start));
    }
    expectWork("(3) GNU diffs run", qsizetype(diffs.size()), rounds, "differences found");
    if (shown.empty() || diffs.empty()) return;
    const double sheetMs = median(shown);
    const double diffMs = median(diffs);
    std::printf(
        "(3) compare sheet of 5,000 lines, 2,000 differing: hunks painted %.1f ms (GNU diff -U3 %.1f ms), "
        "ratio %.2f (goal at most 3)\n",
        sheetMs, diffMs, sheetMs / diffMs);
    // timeBest() gives seconds, while the other times of this part are in milliseconds.
    std::printf("(3) of which the comparison on its worker alone: %.1f ms\n", comparing * 1e3);
    std::printf("(3) longest main-thread stall %.1f ms (goal under 16 ms)\n", ms(stalls.longest()));
}

void measure() {
    // Holds the files of parts 2 and 3 under separate names, repo and compare among them, and is
    // removed when the function returns.
    QTemporaryDir home;
    measureList();
    measureDiffTab(home.path());
    measureCompare(home.path());
    // Ends the event loop with the result of the work checks.
    QCoreApplication::exit(workStatus());
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, [] { measure(); });
}
