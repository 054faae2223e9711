// A new Codex session whose agent, once given its first prompt, takes the alternate screen and from then on
// redraws only a counter once a second: the first prompt gives the session its key and the workspace moves
// the terminal into a new place, and the terminal still shows, cell for cell, what tmux holds for the pane,
// and the keys typed afterwards reach the agent; in the first window and in a second one opened from a
// session's context menu.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Startup/Bootstrap.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "support/FixturesDir.h"
#include "support/screen/Screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

namespace corvane::test {
namespace {

class TerminalScreen : public Walk {
public:
    static CorvaneTerminalView* view() { return qobject_cast<CorvaneTerminalView*>(terminal()); }

    // The view's rows, each as the cells it draws, blanks at the end left out as capture-pane leaves them.
    static QStringList viewRows() {
        QStringList rows;
        const CorvaneTerminalView* shown = view();
        if (!shown) return rows;
        for (const CorvaneTerminalView::VisibleLine& line : shown->visibleLines()) {
            const QStringList cells = CorvaneTerminalView::columns(line.text, line.widths);
            QString row = cells.join(QString());
            while (row.endsWith(u' '))
                row.chop(1);
            rows.append(row);
        }
        return rows;
    }

    QStringList paneRows(const QString& folder) {
        QStringList rows = home().capturePane(folder, false).split(u'\n');
        for (QString& row : rows)
            while (row.endsWith(u' '))
                row.chop(1);
        while (!rows.isEmpty() && rows.last().isEmpty())
            rows.removeLast();
        return rows;
    }

    // The view's rows as tmux holds the pane's (its blank rows at the end aside); the counter may be a
    // second apart for a moment, so it is looked at again until both agree or `within` ends.
    bool viewMatchesPane(const QString& folder, std::chrono::milliseconds within, QString& difference) {
        bool same = false;
        waitFor(
            [&] {
                QStringList shown = viewRows();
                while (!shown.isEmpty() && shown.last().isEmpty())
                    shown.removeLast();
                const QStringList held = paneRows(folder);
                same = shown == held;
                if (!same)
                    difference = QStringLiteral("view:\n") + shown.join(u'\n') + QStringLiteral("\npane:\n") +
                                 held.join(u'\n');
                return same;
            },
            within);
        return same;
    }
    // New Session › Codex in `in`, its first prompt, and ten seconds of counting compared with the pane.
    void startWorkingCodexAndCompare(QMainWindow* in) {
        const QString folder = home().folder(QStringLiteral("work/ledger"));
        person.press(QStringLiteral("ctrl+shift+n"));
        ASSERT_TRUE(waitFor([this] { return sheet() && button(QStringLiteral("Start Session")); }));
        ASSERT_TRUE(startFromSheet(QStringLiteral("ledger"), QStringLiteral("Codex")));
        ASSERT_TRUE(waitFor(
            [&] {
                return view() && view()->window() == in &&
                       home().capturePane(folder, false).contains(QStringLiteral("Scripted codex"));
            },
            std::chrono::seconds(20)))
            << "the terminal shows in the window it was asked in";
        look(QStringLiteral("first-screen"), in);

        // The first prompt: the agent takes the alternate screen, and the session gets its key.
        person.click(terminal());
        person.type(QStringLiteral("write the tests\n"));
        ASSERT_TRUE(
            waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("Working (")); },
                    std::chrono::seconds(5)))
            << home().capturePane(folder, false).toStdString();
        // The key moves the terminal into a new column; the comparison below runs after that move.
        ASSERT_TRUE(waitFor([in] { return !in->windowTitle().contains(QStringLiteral("starting")); },
                            std::chrono::seconds(15)))
            << "the tab never took its session's key: " << in->windowTitle().toStdString();

        // For ten seconds of counting, the view holds what the pane holds, every row of it.
        QElapsedTimer counting;
        counting.start();
        int looked = 0;
        while (counting.elapsed() < 10000) {
            QString difference;
            ASSERT_TRUE(viewMatchesPane(folder, std::chrono::milliseconds(2500), difference))
                << "after " << counting.elapsed() << " ms:\n"
                << difference.toStdString();
            if (looked++ == 2) {
                // And it draws them: the header, the rule, the input line and the footer hold ink.
                const QImage grab = look(QStringLiteral("working"), in);
                CorvaneTerminalView* shown = view();
                ASSERT_TRUE(shown);
                const QRect area = inGrab(in, QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()));
                const double height = shown->cellSize().height();
                const QColor ground = colorAt(grab, area.bottomRight() - QPoint(2, 2));
                const int rows = shown->rows();
                for (const int row : {0, rows - 4, rows - 3, rows - 1}) {
                    const QRect line(area.left(), area.top() + int(row * height), area.width() / 3,
                                     int(height));
                    EXPECT_FALSE(drawnBox(grab.copy(line), ground, 30).isNull()) << "row " << row << " is drawn";
                }
            }
            pause(std::chrono::milliseconds(700));
        }

        // Keys typed now reach the agent, with the terminal still holding the keyboard.
        EXPECT_TRUE(terminal() && terminal()->hasFocus()) << "the terminal has the keyboard after the move";
        person.type(QStringLiteral("more keys\n"));
        EXPECT_TRUE(waitFor(
            [&] { return home().capturePane(folder, false).contains(QStringLiteral("typed: more keys")); },
            std::chrono::seconds(5)))
            << home().capturePane(folder, false).toStdString();
        QString difference;
        EXPECT_TRUE(viewMatchesPane(folder, std::chrono::milliseconds(2500), difference))
            << difference.toStdString();
        look(QStringLiteral("typed"), in);
    }

    // A rectangle on the screen in the pixels of a grab of `in`.
    static QRect inGrab(QWidget* in, const QRect& screen) {
        return screen.translated(-in->mapToGlobal(QPoint(0, 0)));
    }
};

TEST_F(TerminalScreen, AWorkingAgentsScreenStaysWholeAfterItsFirstPrompt) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    // The scripted agent that plays Codex at work, found as Codex, so that its first prompt gives the tab its
    // key.
    home().letCodexBeFound(QStringLiteral("working"));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    startWorkingCodexAndCompare(window());
}

// The same in a second window, opened from a session's context menu.
TEST_F(TerminalScreen, AWorkingAgentsScreenStaysWholeInASecondWindow) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    home().letCodexBeFound(QStringLiteral("working"));
    ASSERT_TRUE(startProgram());
    const QString session = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(waitForSteadyLine(session));
    QMainWindow* first = window();
    const std::optional<ListLine> line = listLine(session);
    ASSERT_TRUE(line);
    ASSERT_TRUE(pickFromMenu(line->screen.center(), QStringLiteral("Open in New Window")));
    QMainWindow* second = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QMainWindow* made : app()->windows())
            if (made != first && made->isVisible()) second = made;
        return second != nullptr;
    })) << "no second window showed; windows: " << app()->windows().size();
    look(QStringLiteral("second-window"), second);
    person.focus(second);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == second; }, std::chrono::seconds(5)))
        << "the second window never took the keyboard";
    startWorkingCodexAndCompare(second);
    // Closed as a person closes it; its session keeps running in tmux.
    person.press(QStringLiteral("ctrl+shift+alt+w"));
    EXPECT_TRUE(waitFor([&] { return app()->windows().size() == 1; })) << "the second window stayed";
    // The walk's end destroys the program at once; the saved window list must be written before, as the
    // registry's chain of writes holds the store it outlives.
    EXPECT_TRUE(waitFor([&] { return !app()->bootstrap().windows()->isSaving(); }));
}

} // namespace
} // namespace corvane::test
