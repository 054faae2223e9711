// The change list in a real window, 15,000 changes (5,000 a group):
// (1) from the sections set to the first painted frame, then 100 page-downs per painted frame, each against a
//     QListView over a QStandardItemModel of the same texts in the same run (goal: ratios at most 1.5).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneUI/Changes/ChangesList.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Editors/FileServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <cstdio>
#include <memory>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int perGroup = 5000;
constexpr int pageDowns = 100;
constexpr QSize listSize(320, 900);

QString pathOf(int i) {
    return QStringLiteral("src/module_%1/file_%2.cpp").arg(i / 100, 3, 10, QChar(u'0')).arg(i % 100);
}

// 5,000 conflicted, 5,000 staged and 5,000 modified files.
GitChangeList changes() {
    GitChangeList list{{}, true};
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

GitStatus statusOf(GitChangeList list) {
    return GitStatus{.repositoryName = "repo",
                     .worktreeRoot = "/p/repo",
                     .gitDirectory = "/p/repo/.git",
                     .commonGitDirectory = "/p/repo/.git",
                     .head = GitHead::branch("main"),
                     .changes = ChangeState::dirty({}),
                     .changeList = std::move(list)};
}

double pageDownFrames(QAbstractItemView& view, int& frames) {
    FirstPaint paint(view.viewport());
    frames = 0;
    // A standard list's first page-downs only move its current row to the page's end.
    const auto start = Clock::now();
    for (int i = 0; i < pageDowns + 5 && frames < pageDowns; ++i) {
        const int before = view.verticalScrollBar()->value();
        paint.arm();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        if (view.verticalScrollBar()->value() == before) continue;
        if (idleUntil([&] { return paint.painted(); }, 5s)) ++frames;
    }
    return ms(Clock::now() - start) / std::max(frames, 1);
}

void measure() {
    const GitChangeList list = changes();
    SystemWallClock clock;
    FileServices services(FileSystems(), nullptr);
    std::optional<GitObservation> observation;
    ChangesModel::Window window;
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
    QObject::connect(&model, &ChangesModel::sectionsChanged, [&] {
        if (setAt || !listPaint || model.sections().isEmpty()) return;
        setAt = Clock::now();
        listPaint->arm();
    });
    ChangesList changesList(model);
    changesList.resize(listSize);
    changesList.show();
    settle();
    // The texts the standard list shows.
    const std::optional<QList<ChangesModel::Section>> grouped = ChangesModel::sections(list);
    listPaint = std::make_unique<FirstPaint>(changesList.viewport());
    observation = GitObservation::repository(statusOf(list));
    model.gitChanged();
    idleUntil([&] { return model.sections() == *grouped && listPaint->painted(); }, 60s);
    const double listFirst = listPaint->painted() && setAt ? ms(listPaint->when() - *setAt) : -1;
    expectWork("(1) rows listed", changesList.lines().rowCount(), 3 * perGroup + 3, "lines");
    changesList.setFocus();
    settle();
    int listFrames = 0;
    const double listFrame = pageDownFrames(changesList, listFrames);
    expectWork("(1) list pages painted", listFrames, pageDowns, "pages");

    QStandardItemModel standardModel;
    QListView standard;
    standard.resize(listSize);
    standard.show();
    settle();
    FirstPaint standardPaint(standard.viewport());
    standardPaint.arm();
    const auto standardAt = Clock::now();
    for (const ChangesModel::Section& section : *grouped) {
        standardModel.appendRow(new QStandardItem(ChangesListModel::title(section.group)));
        for (const ChangesModel::Row& row : section.drawn()) {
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
    QCoreApplication::exit(workStatus());
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, [] { measure(); });
}
