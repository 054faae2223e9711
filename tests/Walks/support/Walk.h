#pragma once

// What every walk shares: a home, the whole program started in this process as `corvane` starts it (the same
// application object, start-up sequence and window content, on the xcb platform), a person at the X server,
// and eyes that read only what the screen shows: visible widgets found by their words, accessible names and
// places, the session list's lines as drawn, and grabs. A walk that fails keeps its grabs under the build
// folder's `screenshots/` (any walk does with CORVANE_WALK_KEEP_GRABS=1).

#include "Walks/support/WalkHome.h"

#include "support/screen/Person.h"

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractItemView;
class QMainWindow;

class QTreeView;

namespace corvane {
class CorvaneApp;
}

// A walk that a known fault stops is skipped until its repair lands, never weakened: the skip names the
// repair and the check that fails. CORVANE_WALKS_UNSKIPPED=1 runs such walks anyway, to see whether a repair
// made them pass.
#define WALK_UNTIL(repair, check)                                                                            \
    if (!::corvane::test::walksUnskipped()) GTEST_SKIP() << "until: " repair " (fails: " check ")"

namespace corvane::test {

bool walksUnskipped();

// Writes `text` as a program at `path` that only its owner may read, write and run; false if it could not.
bool writeProgram(const QString& path, const QString& text);

// Whether a frame is drawn around `box` in the grab: along the middle of each side, within two pixels of the
// edge, a pixel that differs from both the box's inside and the ground outside it.
bool framed(const QImage& grab, const QRect& box);

// The bands of drawn lines inside `box` of the grab, top to bottom (pixel rows holding ink, ink being what
// differs from the box's ground colour at its bottom right corner).
QList<std::pair<int, int>> inkBands(const QImage& grab, const QRect& box);

// A line of the session list as it is drawn: its words and its place on the screen.
struct ListLine {
    QString text;
    QRect screen;
    int row = -1;
};

class Walk : public ::testing::Test {
public:
    // Out of line: they destroy the program, whose type this header only names.
    Walk();
    ~Walk() override;
    void TearDown() override;

    // Makes the home; the walk's first step.
    WalkHome& makeHome(WalkHome::Agents agents);
    // Starts the program as `corvane` does and waits until its first window shows its content (not the
    // start-up progress) and has the keyboard. False when it does not within a minute.
    bool startProgram();
    // Ends it as the test's end would: the windows go, then the tasks they left are drained.
    void endProgram();
    QMainWindow* window() const;
    // Whether the program has decided to end (in this process its event loop is left running for the next
    // walk).
    bool hasQuit() const { return m_quit; }
    CorvaneApp* app() const { return m_app.get(); }
    // The build's revision and source folder the program is started with; none and empty unless set.
    std::optional<QString> revision;
    QString sourceFolder;
    // The ssh program the program reaches other computers with; empty: the standard one.
    QString ssh;

    // Waits, turning the event loop, until `condition` holds; answers whether it does.
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    static void pause(std::chrono::milliseconds time);

    // -- eyes --
    // The window's pixels as the X server has them, kept by name for a failing walk.
    QImage look(const QString& name);
    QImage look(const QString& name, QWidget* window);
    // Every widget a person can see in the program's windows (itself and its parents visible, of some size).
    static QList<QWidget*> visibleWidgets();
    // The visible file outline of the files panel, if any, and its row named `name` (invalid when none is).
    static QTreeView* fileOutline();
    static QModelIndex fileOutlineRow(const QString& name);
    // The visible label or button whose whole text (or, with `partial`, part of it) is `text`.
    static QWidget* showing(const QString& text, bool partial = false);
    // The visible widget of that accessible name.
    static QWidget* named(const QString& accessibleName);
    // The words of every visible label, button and text field, joined with line feeds.
    static QString visibleText();
    // The visible top-level window other than the program's main one (a sheet, a dialog, a menu), if any.
    QWidget* sheet() const;
    // The visible tooltip's words; empty when none shows.
    static QString tooltip();
    // The session list of the sidebar and its lines inside its viewport, top to bottom.
    static QAbstractItemView* sessionList();
    static QList<ListLine> listLines();
    static QList<ListLine> visibleListLines() { return listLines(); }
    static std::optional<ListLine> listLine(const QString& text);
    // Waits until the line of that text is listed and the list has stopped moving for half a second, as a
    // person waits before aiming at a line.
    static bool waitForSteadyLine(const QString& text,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until the widget shows and its box on the screen has not moved for half a second: a widget shown by
    // the turn that changed its neighbours is placed only once the layouts run again, after a test may aim.
    static bool waitForSteady(const QWidget* widget, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The conversation preview's turns inside its viewport, as drawn.
    static QAbstractItemView* conversation();
    static QList<ListLine> conversationLines();
    // Opens a menu with a click at `at` (the right button: a context menu) and picks its item of that title
    // once it shows; false when no such item showed. Works whether the menu runs an event loop of its own or
    // not.
    bool pickFromMenu(QPoint at, const QString& item, int button = 3);
    // Presses the chord, then picks the item (of a menu, or a button of a question) once it shows.
    bool pressThenPick(const QString& chord, const QString& item, bool mustShow = true);
    // The same for an item that must show, with `whenShown` called once it does, before it is picked: the
    // place to look at a question while its own event loop runs under the press.
    bool pressThenPick(const QString& chord, const QString& item, const std::function<void()>& whenShown);
    // With the keyboard alone: presses the chord that opens a menu, steps right along the menu bar to the
    // menu that offers the item, down to the item, and presses Return.
    bool pickByKeys(const QString& chord, const QString& item);
    // The visible button of that text.
    static QWidget* button(const QString& text);
    // The terminal view a person sees in the workspace, if any.
    static QWidget* terminal();
    // Whether the terminal view draws the whole visible screen of the pane that runs in `folder` as tmux
    // holds it (`tmux capture-pane -e`), cell for cell: characters, colours and blanks, the caret's cell
    // aside. Waits up to `limit` for the two to agree, and keeps the last grab as `name`. For a walk:
    //     EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("first-screen")));
    ::testing::AssertionResult terminalShowsPane(const QString& folder, const QString& name,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whether the terminal view draws `screen`, given as `tmux capture-pane -e` gives a screen (a line a row,
    // colours and attributes as SGR sequences), cell for cell over the whole view, the caret's cell aside.
    // For output that reaches the view but not tmux (a passthrough). Waits up to `limit`; keeps the last
    // grab as `name`.
    ::testing::AssertionResult terminalShows(const QString& screen, const QString& name,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Clicks the session's row once the list holds it still, again while another row takes the highlight;
    // true once the row is highlighted.
    bool selectByMouse(const QString& name);
    // Clicks the line of the list of folders, unfolding the list first when an open session folded it.
    ::testing::AssertionResult clickListLine(const QString& name);
    // Chooses the folder in the New Session sheet's folder menu, with the mouse.
    bool chooseSheetFolder(const QString& name);
    // In the open New Session sheet: the folder chosen, the agent's button clicked and, once enabled,
    // "Start Session".
    ::testing::AssertionResult startFromSheet(const QString& folder, const QString& agent);
    // Opens the New Session sheet with its keys and starts the agent in the folder from it.
    ::testing::AssertionResult startWithNewSession(const QString& folder, const QString& agent);
    // Selects the session's row with a click and resumes it with the preview's Resume button; true once its
    // agent runs in a pane of the program's tmux server in `folder` and the terminal shows.
    bool resumeByMouse(const QString& name, const QString& folder);
    // The switcher's session rows, top to bottom: the names they show.
    static QStringList switcherRows();
    // The resident memory of this process, in bytes.
    static qint64 residentBytes();
    // The memory this process keeps, in bytes: under AddressSanitizer the live blocks of its heap (its
    // resident memory also holds the freed blocks the sanitizer keeps back to catch uses after free, up to
    // 256 MiB, so it grows with what was allocated at all), else its resident memory.
    static qint64 keptBytes();
    // A rectangle on the screen in the main window's pixels (as its grabs have them).
    QRect inWindow(const QRect& screen) const;

    WalkHome& home() { return *m_home; }
    Person person;
    // The bus the program sends its launcher count on; absent: the session bus.
    std::optional<QDBusConnection> launcherBus;

private:
    std::unique_ptr<WalkHome> m_home;
    std::unique_ptr<CorvaneApp> m_app;
    std::unique_ptr<QObject> m_windowManager;
    // Fails and closes a question or menu left unanswered, which would hold the walk without end.
    std::unique_ptr<QObject> m_unanswered;
    bool m_quit = false;
    QList<std::pair<QString, QImage>> m_looks;
};

} // namespace corvane::test
