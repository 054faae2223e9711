// The sidebar's session list in a real window (320 × 900; its own Xvfb when DISPLAY is unset) over a window
// model whose list reads the real store: 10,000 sessions (by default) in 600 folders on this computer and two
// others, 30 of them linked worktrees, with prompts over 40 working days, every group open. Shown:
//   - from the start of the list's read to its first screen painted with its tiers (the first page's read,
//     groups, tiers, list model and paint, or the whole list's when it comes first), checked to be the top
//     of the whole list once that came, and from the rows' delivery to the browser to the whole list
//     painted (so without the read), against filling a QStandardItemModel with the same rows (two lines of
//     text under their 600 group items) in a QTreeView of the same size, expanded and painted;
//   - the Archived chip turned on (600 more rows) and the computer menu set to one other computer, each from
//     the click to the painted list (and from the rows' delivery), against clearing and refilling the
//     standard model with those rows;
//   - a window's saved filter (the Archived chip) written while its first list is read, from the list's
//     start to the painted list of the saved filter, against the standard model's Archived refill;
//   - the main-thread time from the delivery of a commit that changes one row to the painted list.
// Each is the best of several rounds, in the same run; it prints the ratios of the whole road from the read
// to the painted list (goal: at most 1.5), at most 16 ms for the one-row change, and the longest turn of the
// main thread's event loop from the list's read to its last painted change, all rounds together (goal: at
// most 16 ms; turns shorter than that are not told apart, and show as 0).
//
//   SessionListBench [sessions] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/AppServices/MainThreadWatchdog.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace corvane;
using bench::ms;
using bench::settle;
// Waits on the event loop, looking every millisecond: a loop turned by hand would keep busy one of the cores
// the list's parts are read on while they are timed, which the standard tree, read on no other thread, does
// not feel.
static void waitUntil(const std::function<bool()>& met) {
    bench::idleUntil(met);
}
using Clock = std::chrono::steady_clock;

namespace {

constexpr int folderCount = 600;
constexpr int worktrees = 30;
constexpr int archivedRows = 600;
const QString otherComputers[] = {QStringLiteral("0a1b2c3d4e5f"), QStringLiteral("1a2b3c4d5e6f")};

// Notes when a list's viewport paints, so that a measurement ends at the frame the person sees.
class Painted : public QObject {
public:
    explicit Painted(QAbstractItemView* list)
        : m_list(list) {
        list->viewport()->installEventFilter(this);
    }
    void arm() {
        done = false;
        after = {};
        paintedAfter = {};
    }
    bool done = false;
    // The first paint with rows since `arm`, and the latest.
    Clock::time_point first;
    Clock::time_point at;
    // The first paint after `after`, once it is set, and what to note of that frame.
    Clock::time_point after;
    Clock::time_point paintedAfter;
    std::function<void()> onPaintedAfter;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_list->model() && m_list->model()->rowCount() > 0) {
            at = Clock::now();
            if (!done) first = at;
            done = true;
            if (after != Clock::time_point{} && paintedAfter == Clock::time_point{} && at > after) {
                paintedAfter = at;
                if (onPaintedAfter) onPaintedAfter();
            }
        }
        return false;
    }

private:
    QAbstractItemView* m_list;
};

// Folder f's computer: the first two thirds here, the rest split between the two others.
QString machineOf(int f) {
    if (f < folderCount * 2 / 3) return QString();
    return otherComputers[f % 2];
}

QString folderPath(int f) {
    return QStringLiteral("/home/p/work/project-%1").arg(f);
}

// Sessions written straight into the store's tables, with one prompt each over 40 working days.
void insertSessions(SQLiteSessionStore& store, int count) {
    store.database().writer()->writeNow([count](SQLite::Database& db) {
        SQLite::Statement project(db, "INSERT INTO projects (id, machine, path, name, repo_root, git_dir, "
                                      "common_git_dir) VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (int f = 0; f < folderCount; ++f) {
            const QString path = folderPath(f);
            // The first folders are linked worktrees of the repositories that follow them.
            const int parent = f + worktrees;
            const bool isWorktree = f < worktrees;
            const QString common = (isWorktree ? folderPath(parent) : path) + QStringLiteral("/.git");
            project.bind(1, f + 1);
            project.bind(2, machineOf(isWorktree ? parent : f).toStdString());
            project.bind(3, path.toStdString());
            project.bind(4, QStringLiteral("project-%1").arg(f).toStdString());
            project.bind(5, path.toStdString());
            project.bind(6, (isWorktree ? common + QStringLiteral("/worktrees/w") : common).toStdString());
            project.bind(7, common.toStdString());
            project.exec();
            project.reset();
        }
        SQLite::Statement session(
            db, "INSERT INTO sessions (id, session_key, machine, provider, origin, availability, created_at, "
                "last_activity_at, cwd, project_dir, provider_title, first_query, project_id)"
                " VALUES (?, ?, ?, 'claude', 'interactive', 'ok', ?, ?, ?, ?, ?, 'a first prompt', ?)");
        SQLite::Statement prompt(db, "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) "
                                     "VALUES (?, 0, 'p', 'p', ?)");
        SQLite::Statement archived(db, "INSERT INTO session_user (session_key, archived) VALUES (?, 1)");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const int total = count + archivedRows;
        for (int i = 0; i < total; ++i) {
            const int f = i % folderCount;
            const int owner = f < worktrees ? f + worktrees : f;
            const QString machine = machineOf(owner);
            const QString key =
                QStringLiteral("claude:bench-%1").arg(i) + (machine.isEmpty() ? QString() : u'@' + machine);
            // Spread over 56 days, weekends included: 40 working days.
            const QString when = now.addSecs(-qint64(i) * 56 * 86400 / total)
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            session.bind(1, i + 1);
            session.bind(2, key.toStdString());
            session.bind(3, machine.toStdString());
            session.bind(4, when.toStdString());
            session.bind(5, when.toStdString());
            session.bind(6, folderPath(f).toStdString());
            session.bind(7, folderPath(f).toStdString());
            session.bind(8, QStringLiteral("Session %1").arg(i).toStdString());
            session.bind(9, f + 1);
            session.exec();
            session.reset();
            prompt.bind(1, i + 1);
            prompt.bind(2, when.toStdString());
            prompt.exec();
            prompt.reset();
            if (i >= count) {
                archived.bind(1, key.toStdString());
                archived.exec();
                archived.reset();
            }
        }
    });
}

// The lines the list's viewport shows now, top to bottom.
QList<SessionListItem> shownLines(const SessionListView& view) {
    QList<SessionListItem> lines;
    const QListView* list = view.list();
    const int height = list->viewport()->height();
    for (int row = 0; row < view.listModel().rowCount(); ++row) {
        const QRect place = list->visualRect(view.listModel().index(row));
        if (place.top() >= height) break;
        if (place.bottom() >= 0) lines.append(*view.listModel().item(row));
    }
    return lines;
}

// Whether `lines` are the first lines of the list as it stands, each drawn alike.
bool topOf(const QList<SessionListItem>& lines, const SessionListModel& model) {
    if (lines.isEmpty() || lines.size() > model.rowCount()) return false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const SessionListItem& now = *model.item(int(i));
        if (!SessionListModel::isSameLine(lines[i], now) || !SessionListModel::drawsAlike(lines[i], now))
            return false;
    }
    return true;
}

// The standard model's side: 600 group items with two-line rows under them, expanded and painted.
Clock::duration fillTree(QTreeView& tree, QStandardItemModel& model, const QList<SessionSummary>& rows,
                         Painted& painted) {
    painted.arm();
    const auto start = Clock::now();
    model.clear();
    QHash<QString, QStandardItem*> groups;
    for (const SessionSummary& row : rows) {
        const QString folder = row.project() ? row.project()->path : QString();
        QStandardItem*& group = groups[folder];
        if (!group) {
            group = new QStandardItem(folder.section(u'/', -1));
            model.appendRow(group);
        }
        group->appendRow(new QStandardItem(row.displayName() + u'\n' + folder));
    }
    tree.expandAll();
    waitUntil([&] { return painted.done; });
    return painted.at - start;
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int count = argc > 1 ? std::max(folderCount, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    {
        QApplication app(argc, argv);
        // The longest turn of the main thread's loop while the list is read, settled and painted.
        bool watching = false;
        MainThreadWatchdog::Stall longestTurn;
        MainThreadWatchdog watchdog(std::chrono::milliseconds(16));
        watchdog.onStall = [&](const MainThreadWatchdog::Stall& stall) {
            if (watching && stall.length > longestTurn.length) longestTurn = stall;
        };
        QTemporaryDir folder;
        auto clock = std::make_shared<SystemWallClock>();
        SQLiteSessionStore store(
            bench::await(CorvaneDatabase::open(folder.filePath(QStringLiteral("index.db")))), clock);
        insertSessions(store, count);
        bench::WindowServices shared;
        shared.shareLists(store);
        const MachineID studio = *MachineID::fromRaw(otherComputers[0]);

        // The chips change the window's own filter one part at a time: the list's order stays.
        const SessionFilter every = SessionBrowserModel::windowList(store)->filter();
        SessionFilter withArchived = every;
        withArchived.showArchived = true;
        SessionFilter onStudio = every;
        onStudio.machine = MachineScope::forMachine(studio);
        const QList<SessionSummary> everyRow = bench::await(store.sessions(every));
        const QList<SessionSummary> archivedToo = bench::await(store.sessions(withArchived));
        const QList<SessionSummary> studioRows = bench::await(store.sessions(onStudio));

        struct Best {
            Clock::duration list = Clock::duration::max();
            Clock::duration tree = Clock::duration::max();
            // From the browser's rows changing (the store's read and grouping done) to the painted list.
            Clock::duration afterRead = Clock::duration::max();
            void note(Clock::duration ours, Clock::duration theirs, Clock::duration fromRows) {
                list = std::min(list, ours);
                tree = std::min(tree, theirs);
                afterRead = std::min(afterRead, fromRows);
            }
        };
        Best first, archived, machine, saved;
        bench::expectWork("the store's rows", everyRow.size(), count, "sessions");
        bench::expectWork("the store's rows, archived too", archivedToo.size(), count + archivedRows,
                          "sessions");
        Clock::duration bestFirstFrame = Clock::duration::max();
        // From the list's start to the frame of the whole list with its tiers.
        Clock::duration bestWhole = Clock::duration::max();
        int firstScreenKept = 0;
        qsizetype firstLines = 0;
        Clock::duration bestOneRow = Clock::duration::max();
        int lines = 0;
        int firstShown = 0;
        int oneRowShown = 0;
        for (int round = 0; round < rounds; ++round) {
            QTreeView tree;
            tree.setHeaderHidden(true);
            tree.setUniformRowHeights(false);
            QStandardItemModel standard;
            tree.setModel(&standard);
            tree.resize(320, 900);
            tree.show();
            Painted treePainted(&tree);
            const Clock::duration treeFirst = fillTree(tree, standard, everyRow, treePainted);
            const Clock::duration treeArchived = fillTree(tree, standard, archivedToo, treePainted);
            const Clock::duration treeMachine = fillTree(tree, standard, studioRows, treePainted);
            tree.hide();
            settle();

            AppModel model(shared.over(store, *clock, WindowID{.id = QUuid::createUuid()}));
            SessionListView::Hooks everyGroupOpen{.isCollapsed = [](const ProjectGroup&) { return false; }};
            SessionListView view(sidebarModel(model), everyGroupOpen);
            view.resize(320, 900);
            view.show();
            Painted listPainted(view.list());
            // When the browser last took rows: the store's read and the grouping are done by then.
            Clock::time_point rowsAt;
            QObject::connect(
                &model.browser(), &SessionBrowserModel::rowsChanged, &view, [&] { rowsAt = Clock::now(); },
                Qt::DirectConnection);
            settle();

            // The first delivery: the read, the browser, groups, tiers and the painted list. What a person
            // waits for is the first screen of the list as it stays: the frame painted once the list holds
            // its first page with the page's tiers, or the whole list with its tiers, whichever is first, not
            // a frame that still shows rows unfolded. The lines that frame shows must be the top of the
            // whole list once it came; the whole list's own frame is timed beside it.
            Clock::time_point tiersAt;
            Clock::time_point shownAt;
            QList<SessionListItem> firstScreen;
            const auto shown = [&] {
                if (shownAt != Clock::time_point{}) return;
                shownAt = Clock::now();
                listPainted.after = shownAt;
            };
            QObject::connect(
                &model.list(), &ListPresentation::tiersSettled, &view,
                [&] {
                    tiersAt = Clock::now();
                    shown();
                },
                Qt::DirectConnection);
            QObject::connect(
                &model.list(), &ListPresentation::pageChanged, &view,
                [&] {
                    if (model.list().drawsPage()) shown();
                },
                Qt::DirectConnection);
            listPainted.arm();
            listPainted.onPaintedAfter = [&] { firstScreen = shownLines(view); };
            watching = true;
            auto start = Clock::now();
            model.browser().start();
            waitUntil([&] { return listPainted.paintedAfter != Clock::time_point{}; });
            const Clock::time_point firstScreenAt = listPainted.paintedAfter;
            waitUntil([&] {
                return model.browser().rows().size() == everyRow.size() && model.list().settledTiers() &&
                       !model.list().drawsPage() && tiersAt > start && listPainted.done &&
                       listPainted.at > tiersAt;
            });
            listPainted.onPaintedAfter = nullptr;
            first.note(firstScreenAt - start, treeFirst, listPainted.at - rowsAt);
            bestWhole = std::min(bestWhole, listPainted.at - start);
            if (model.browser().rows().size() == everyRow.size()) ++firstShown;
            if (topOf(firstScreen, view.listModel())) ++firstScreenKept;
            bestFirstFrame = std::min(bestFirstFrame, listPainted.first - start);
            lines = view.listModel().rowCount();
            firstLines = firstScreen.size();
            settle();

            const auto filtered = [&](const SessionFilter& filter, qsizetype rows) {
                listPainted.arm();
                const auto clicked = Clock::now();
                model.setFilter(filter);
                waitUntil([&] {
                    return model.browser().filter() == filter && model.browser().rows().size() == rows &&
                           listPainted.done && listPainted.at > clicked;
                });
                const std::pair took{listPainted.at - clicked, listPainted.at - rowsAt};
                settle();
                return took;
            };
            const auto [archivedTook, archivedFromRows] = filtered(withArchived, archivedToo.size());
            archived.note(archivedTook, treeArchived, archivedFromRows);
            const auto [machineTook, machineFromRows] = filtered(onStudio, studioRows.size());
            machine.note(machineTook, treeMachine, machineFromRows);
            filtered(every, everyRow.size());

            // A window whose saved filter differs from its first one: the list starts, and the saved filter
            // comes while the first read is under way, as the window's restore writes it.
            {
                model.browser().stop();
                settle();
                listPainted.arm();
                const auto started = Clock::now();
                model.browser().start();
                model.setFilter(withArchived);
                waitUntil([&] {
                    return model.browser().rows().size() == archivedToo.size() && listPainted.done &&
                           listPainted.at > started;
                });
                saved.note(listPainted.at - started, treeArchived, listPainted.at - rowsAt);
                settle();
                filtered(every, everyRow.size());
            }

            // One row changes, as an indexing pass changes it: main-thread time from its delivery.
            Clock::time_point delivered;
            QObject::connect(
                &model.browser(), &SessionBrowserModel::rowsChanged, &view, [&] { delivered = Clock::now(); },
                Qt::DirectConnection);
            listPainted.arm();
            delivered = {};
            store.database().writer()->writeNow([round](SQLite::Database& db) {
                db.exec(QStringLiteral("UPDATE sessions SET provider_title = 'Renamed %1' WHERE id = 1")
                            .arg(round)
                            .toStdString());
            });
            waitUntil([&] {
                return delivered != Clock::time_point{} && listPainted.done && listPainted.at > delivered;
            });
            bestOneRow = std::min(bestOneRow, listPainted.at - delivered);
            const QString renamed = QStringLiteral("Renamed %1").arg(round);
            if (std::any_of(model.browser().rows().cbegin(), model.browser().rows().cend(),
                            [&](const SessionSummary& row) { return row.displayName() == renamed; }))
                ++oneRowShown;
            watching = false;
            model.browser().stop();
            settle();
        }
        // The whole road, from the list's read to its painted frame, is what is judged; the part after the
        // rows' delivery is printed beside it.
        const auto line = [](const char* what, const Best& best) {
            std::printf("%s: list %.2f ms, standard tree %.2f ms; from the rows' delivery %.2f ms, ratio %.2f\n",
                        what, ms(best.list), ms(best.tree), ms(best.afterRead),
                        ms(best.afterRead) / ms(best.tree));
            bench::figure((std::string(what) + ", against the standard tree").c_str(),
                          ms(best.list) / ms(best.tree), "", bench::atMost(1.5));
        };
        std::printf(
            "%d sessions (+%d archived) in %d folders (%d worktrees), three computers; %d lines drawn\n",
            count, archivedRows, folderCount, worktrees, lines);
        line("first delivery to the painted first screen with its tiers settled", first);
        std::printf("  the first painted frame with rows came after %.2f ms; the whole list with its tiers "
                    "painted after %.2f ms; %lld lines on the first screen\n",
                    ms(bestFirstFrame), ms(bestWhole), static_cast<long long>(firstLines));
        line("Archived chip turned on, click to painted list", archived);
        line("one other computer chosen, click to painted list", machine);
        line("saved filter (Archived) set during the first read, start to painted list", saved);
        std::printf(
            "one row changed, main thread from delivery to painted list: %.2f ms (goal: at most 16 ms)\n",
            ms(bestOneRow));
        std::printf("best of %d rounds each\n", rounds);
        std::printf("longest main-thread turn from the list's read to its last painted change: %lld ms%s%s\n",
                    static_cast<long long>(longestTurn.length.count()), longestTurn.during.isEmpty() ? "" : ", ",
                    qPrintable(longestTurn.during));
        bench::figure("longest main-thread turn while the list is read and shown",
                      static_cast<double>(longestTurn.length.count()), "ms", bench::atMost(16));
        bench::expectWork("first delivery to the painted list", firstShown, rounds, "lists shown");
        bench::expectWork("first screen kept by the whole list", firstScreenKept, rounds, "first screens");
        bench::expectWork("one row changed", oneRowShown, rounds, "renamed rows shown");
    }
    return bench::workStatus();
}
