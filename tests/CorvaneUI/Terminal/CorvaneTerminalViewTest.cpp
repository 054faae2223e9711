/*
 * Drives real terminal views offscreen and checks what reaches the delegate, the screen text, the
 * selection and the painted areas. Input goes in two ways: program output through feed(), and user
 * actions as Qt events sent to the view or its viewport. Painting and resizing may wait for the
 * event loop, so tests let it turn, or run it until a condition holds, before they look. Where
 * timing matters they sleep past the view's own intervals or advance a virtual clock. Views made
 * on the stack must leave their box before the box is destroyed, since a Qt parent deletes its
 * children.
 */
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Drags/MachineFileDrag.h"
#include "CorvaneUI/Terminal/TerminalConnection.h"
#include "CorvaneUI/Terminal/TerminalContainerView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"
#include "FakeExecution.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace corvane;
using namespace corvane::test;

namespace {

// Records what the view sends and asks.
struct RecordingDelegate : TerminalViewDelegate {
    // Writes one report as columns x rows, then the cell in device pixels: 80 columns, 24 rows and
    // a 9 by 18 cell give "80x24 9x18". One string for each call lets a test count the reports as
    // well as compare them.
    void sizeChanged(CorvaneTerminalView& view, int columns, int rows) override {
        sizes.append(QStringLiteral("%1x%2 %3x%4")
                         .arg(columns)
                         .arg(rows)
                         .arg(view.cellPixels().width())
                         .arg(view.cellPixels().height()));
    }
    // Adds to what is already there, so a test that looks at one action alone clears `sent` first.
    void send(CorvaneTerminalView&, QByteArrayView bytes) override { sent += bytes.toByteArray(); }
    void requestOpenLink(CorvaneTerminalView& view, const QString& link) override {
        // The view itself carries the mark that its link was passed on; the Control-click test
        // relies on such a link not reaching openLink as well.
        view.linkWasRequested = true;
        links.append(link);
    }
    void bell(CorvaneTerminalView&) override {}
    void clipboardWrite(CorvaneTerminalView&, const QByteArray&) override {}
    QStringList sizes;
    QByteArray sent;
    QStringList links;
};

// A view whose backing scale a test chooses.
class ScaledView : public CorvaneTerminalView {
public:
    // Changing this tells the view nothing: the test calls backingChanged() afterwards, as a move
    // to another screen would.
    qreal scale = 1;

protected:
    qreal backingScale() const override { return scale; }
};

// A view that keeps the area of each paint of its viewport, and when it began (ms of `clock`).
class PaintRecordingView : public CorvaneTerminalView {
public:
    // Started once and never restarted, so times of paints taken at any point of a test can be
    // subtracted from each other.
    PaintRecordingView() { clock.start(); }
    QList<QRect> painted;
    QList<qint64> paintedAt;
    QElapsedTimer clock;

protected:
    // Records the event before the base class handles it, so paints that paintCount() leaves out,
    // such as the settling pixel, are kept too. Both lists grow together: entry i of `paintedAt`
    // belongs to entry i of `painted`, and a test that clears one and pairs them must clear the
    // other.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted.append(static_cast<QPaintEvent*>(event)->rect());
            paintedAt.append(clock.elapsed());
        }
        return CorvaneTerminalView::viewportEvent(event);
    }
};

// Half a cell away from each edge, so rounding cannot pick a neighbour. With a cell of 9 by 18,
// column 2 and row 1 give the point (22.5, 27).
QPointF centreOf(const CorvaneTerminalView& view, int column, int row) {
    return QPointF((column + 0.5) * view.cellSize().width(), (row + 0.5) * view.cellSize().height());
}

// Sends the events straight to the viewport, in the order Qt delivers them. A plain click is press
// and release; a drag puts one move between them; a double click is press, release, double-click,
// release, so the second press arrives as MouseButtonDblClick and not as another press.
void click(CorvaneTerminalView& view, QPointF at, Qt::KeyboardModifiers modifiers, bool doubleClick = false,
           std::optional<QPointF> dragTo = std::nullopt) {
    QWidget* port = view.viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(port, &press);
    if (dragTo) {
        // A move names no button that caused it, but the left one is still held; without it among
        // the held buttons this would be a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, *dragTo, port->mapToGlobal(*dragTo), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(port, &move);
    }
    // After a drag the button goes up where the drag ended, otherwise where it went down.
    const QPointF end = dragTo.value_or(at);
    if (doubleClick) {
        QMouseEvent release(QEvent::MouseButtonRelease, end, port->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(port, &release);
        QMouseEvent twice(QEvent::MouseButtonDblClick, end, port->mapToGlobal(end), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(port, &twice);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, end, port->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(port, &release);
}

} // namespace

TEST(CorvaneTerminalView, ColumnsOfALine) {
    struct Case {
        QString text;
        QList<int> widths;
        QStringList cells;
    };
    // A width of 2 is followed by a 0 for the cell the wide character covers, and that cell comes
    // back as an empty string, not as a space. Cells past the end of the text become spaces. A
    // surrogate pair, or a letter with its combining mark, stays together in one cell.
    const std::vector<Case> cases = {
        {"abc", {1, 1, 1}, {"a", "b", "c"}},
        {"ab", {1, 1, 1, 1}, {"a", "b", " ", " "}},
        {QStringLiteral("\u6f22x"), {2, 0, 1}, {QStringLiteral("\u6f22"), "", "x"}},
        {QStringLiteral("\U0001F600!"), {2, 0, 1}, {QStringLiteral("\U0001F600"), "", "!"}},
        {"a", {0, 1}, {"a", " "}}, // a covered cell without a wide one before it takes a character
        {QStringLiteral("e\u0301z"), {1, 1}, {QStringLiteral("e\u0301"), "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CorvaneTerminalView::columns(c.text, c.widths), c.cells) << c.text.toStdString();
}

TEST(CorvaneTerminalView, CellUnderAPointIsClamped) {
    CorvaneTerminalView view;
    const QSizeF cell = view.cellSize();
    // The fraction is cut off, not rounded: 2.9 cells across is still column 2.
    EXPECT_EQ(view.cell(QPointF(cell.width() * 2.9, cell.height() * 1.2)), QPoint(2, 1));
    EXPECT_EQ(view.cell(QPointF(-30, -30)), QPoint(0, 0));
    // Cells count from 0, so a point far past the edge gives the last column and row, one less
    // than their numbers.
    EXPECT_EQ(view.cell(QPointF(1e6, 1e6)), QPoint(view.columns() - 1, view.rows() - 1));
}

TEST(CorvaneTerminalView, AWrappedWordIsFoundFromEitherHalf) {
    CorvaneTerminalView view;
    const int columns = view.columns();
    // Leaves six cells on the first row: "src/ma" fills them and "in.cpp" starts the second row.
    // Column columns - 2 is then the m, and in the second row column 2 is the dot, while "more"
    // takes columns 11 to 14.
    const QString prefix(columns - 6, u' ');
    view.feed((prefix + QStringLiteral("src/main.cpp and more")).toUtf8());
    ASSERT_TRUE(view.visibleLines()[1].softWrapped);
    EXPECT_EQ(view.word(centreOf(view, columns - 2, 0)), QStringLiteral("src/main.cpp"));
    EXPECT_EQ(view.word(centreOf(view, 2, 1)), QStringLiteral("src/main.cpp"));
    EXPECT_EQ(view.word(centreOf(view, 12, 1)), QStringLiteral("more"));
    // A blank cell gives no word at all, though the row has one further on.
    EXPECT_FALSE(view.word(centreOf(view, 0, 0)));
}

TEST(CorvaneTerminalView, CellSizeIsWholeAtTheScaleAndABackingChangeResizesOnce) {
    ScaledView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    // A virtual call made while the base class is being constructed does not reach ScaledView, so
    // the view has to be measured again to use the chosen scale.
    view.backingChanged();
    const QSizeF one = view.cellSize();
    EXPECT_EQ(one.height(), std::ceil(one.height()));
    EXPECT_EQ(one.width(), std::round(one.width()));
    EXPECT_GE(one.width(), 1);
    const int columns = view.columns();
    const int rows = view.rows();
    // Reports from the setup are dropped, so the single one expected below can only come from the
    // change of scale.
    delegate.sizes.clear();
    view.scale = 2;
    view.backingChanged();
    // The grid keeps its columns and rows here; the size in pixels alone is reason enough for a
    // report, and it must come once, not once for each value that changed.
    ASSERT_EQ(delegate.sizes.size(), 1);
    const CellPixels pixels = view.cellPixels();
    EXPECT_EQ(delegate.sizes.front(),
              QStringLiteral("%1x%2 %3x%4").arg(columns).arg(rows).arg(pixels.width()).arg(pixels.height()));
    // cellSize() is in logical units and cellPixels() in device pixels: a height of 18 at scale 2
    // must be 36.
    EXPECT_EQ(pixels.height(), std::lround(view.cellSize().height() * 2));
}

// Views share measured fonts: each must still get its own font's faces and cell, however it was given.
TEST(CorvaneTerminalView, EachFontGetsItsOwnFacesAndCell) {
    QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    small.setPointSize(10);
    QFont large = small;
    large.setPointSize(20);
    CorvaneTerminalView first(small);
    CorvaneTerminalView second(large);
    // Starts with the default font and is switched afterwards, so it must arrive at the same cell
    // and grid as a view that was built with the font.
    CorvaneTerminalView third;
    third.setTerminalFont(small);
    EXPECT_EQ(first.terminalFont().pointSize(), 10);
    EXPECT_EQ(second.terminalFont().pointSize(), 20);
    EXPECT_FALSE(first.terminalFont().kerning());
    EXPECT_GT(second.cellSize().height(), first.cellSize().height());
    // Both views start at the same widget size, so wider cells must leave fewer columns.
    EXPECT_LT(second.columns(), first.columns());
    EXPECT_EQ(third.cellSize(), first.cellSize());
    EXPECT_EQ(third.columns(), first.columns());
    EXPECT_EQ(third.rows(), first.rows());
    // Back to the large font, then the small one again: no cell is left over from the other.
    third.setTerminalFont(large);
    EXPECT_EQ(third.cellSize(), second.cellSize());
    EXPECT_EQ(third.rows(), second.rows());
    third.setTerminalFont(small);
    EXPECT_EQ(third.cellSize(), first.cellSize());
}

TEST(CorvaneTerminalView, DroppedPathsAreTypedEscaped) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QByteArray typed;
    };
    // A backslash goes before each character of the set and a space after each path, the last one
    // included, so "/tmp/x" and "/tmp/y" become "/tmp/x /tmp/y ". Percent and colon are outside
    // the set and go through as they are.
    const std::vector<Case> cases = {
        {"escaped", {QUrl::fromLocalFile("/tmp/a b&c.txt")}, "/tmp/a\\ b\\&c.txt "},
        {"two files", {QUrl::fromLocalFile("/tmp/x"), QUrl::fromLocalFile("/tmp/y")}, "/tmp/x /tmp/y "},
        {"percent and colon bare", {QUrl::fromLocalFile("/tmp/50%:a")}, "/tmp/50%:a "},
        {"all of the set",
         {QUrl::fromLocalFile("/t/!\"#$'()*;<>?[\\]`{|}~")},
         "/t/\\!\\\"\\#\\$\\'\\(\\)\\*\\;\\<\\>\\?\\[\\\\\\]\\`\\{\\|\\}\\~ "},
    };
    // Each case gets its own view and delegate, since `sent` would otherwise carry over the paths
    // typed before.
    for (const Case& c : cases) {
        CorvaneTerminalView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(view.drop(data), CorvaneTerminalView::DropOutcome::typed) << c.name;
        EXPECT_EQ(delegate.sent, c.typed) << c.name;
    }
}

TEST(CorvaneTerminalView, DropsThatAreRefused) {
    CorvaneTerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    BeepCounter beeps;
    QMimeData control;
    // A line break typed into a shell would end the command line, so a path that holds one is
    // refused as a whole and not escaped.
    control.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a\nb"))});
    EXPECT_EQ(view.drop(control), CorvaneTerminalView::DropOutcome::refusedWithBeep);
    EXPECT_EQ(beeps.count, 1);

    QMimeData remote;
    // A remote path travels with the ID of its machine. It is typed only where the view's
    // `machine` has the same ID: a view with none set refuses it, and so does one with another ID.
    remote.setData(MachineFileDrag::type(), MachineFileDrag::encoded({{"0123456789ab", "/srv/x y"}}));
    EXPECT_EQ(view.drop(remote),
              CorvaneTerminalView::DropOutcome::refusedWithBeep); // this computer's terminal
    view.machine = MachineID::fromRaw(QStringLiteral("ba9876543210"));
    EXPECT_EQ(view.drop(remote), CorvaneTerminalView::DropOutcome::refusedWithBeep); // another computer's
    // One beep for the control character and one for each of the two remote refusals; the drop
    // that follows is typed.
    EXPECT_EQ(beeps.count, 3);
    view.machine = MachineID::fromRaw(QStringLiteral("0123456789ab"));
    EXPECT_EQ(view.drop(remote), CorvaneTerminalView::DropOutcome::typed);
    EXPECT_EQ(delegate.sent, QByteArray("/srv/x\\ y "));

    int refusals = 0;
    // Once set, this callback takes over the refusal: the same kind of local path that was typed
    // before now ends in refusedByOwner, and the callback runs once.
    view.refuseDrop = [&] { ++refusals; };
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    EXPECT_EQ(view.drop(local), CorvaneTerminalView::DropOutcome::refusedByOwner);
    EXPECT_EQ(refusals, 1);
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/"))});
    // A web address is no local file, so it is left alone before the owner's refusal is
    // considered, although refuseDrop is still set.
    EXPECT_EQ(view.drop(web), CorvaneTerminalView::DropOutcome::notTaken);
}

TEST(CorvaneTerminalView, ControlClickOpensAFileNameOnce) {
    CorvaneTerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    QStringList opened;
    view.openLink = [&](const QString& name) {
        opened.append(name);
        return true;
    };
    // Counted from column 0, "src/a.cpp" lies in columns 4 to 12 and the link starts at column 17.
    // Column 6 therefore hits the file name and column 20 the link.
    view.feed("see src/a.cpp or https://example.com/x.txt now");
    click(view, centreOf(view, 6, 0), Qt::ControlModifier);
    EXPECT_EQ(opened, QStringList{"src/a.cpp"});
    // The same cell without Control must leave the list as it was.
    click(view, centreOf(view, 6, 0), Qt::NoModifier);
    EXPECT_EQ(opened.size(), 1);
    // A double click opens with its first click only; a drag opens nothing.
    click(view, centreOf(view, 6, 0), Qt::ControlModifier, true);
    EXPECT_EQ(opened.size(), 2);
    // Column 10 is still inside the same file name, so it is the drag itself that prevents the
    // opening, not a different word under the release.
    click(view, centreOf(view, 6, 0), Qt::ControlModifier, false, centreOf(view, 10, 0));
    EXPECT_EQ(opened.size(), 2);
    // A link the engine recognises goes to the link road alone.
    click(view, centreOf(view, 20, 0), Qt::ControlModifier);
    EXPECT_EQ(delegate.links, QStringList{"https://example.com/x.txt"});
    EXPECT_EQ(opened.size(), 2);
}

TEST(CorvaneTerminalView, ADragSelectsAndCopiesPlainText) {
    CorvaneTerminalView view;
    const int columns = view.columns();
    // The row of a's is full, so "bb" wraps onto row 1; "red" with two trailing spaces is row 2
    // and "z" is row 3.
    view.feed(QByteArray(columns, 'a') + "bb\r\n\x1b[31mred\x1b[0m  \r\nz");
    // The cell under the release belongs to the selection, so ending at column 0 of row 3 takes
    // the z along.
    click(view, centreOf(view, 0, 0), Qt::NoModifier, false, centreOf(view, 0, 3));
    // Wrapped rows join without a line break, a real line end becomes "\n", and both the colour
    // sequences and the trailing spaces are gone.
    EXPECT_EQ(view.selectedText(), QString(columns, u'a') + QStringLiteral("bb\nred\nz"));
    view.feed("\x1b[?1000h"); // a program that tracks the mouse gets reports, Shift still selects
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    click(view, centreOf(view, 1, 0), Qt::NoModifier);
    // A report is ESC [ M and three bytes, each raised by 32. Column and row count from 1, so cell
    // (1, 0) is sent as 34 and 33. The button byte is a space (0) for the left press and # (3) for
    // the release.
    EXPECT_EQ(delegate.sent,
              QByteArray("\x1b[M ") + char(32 + 2) + char(32 + 1) + "\x1b[M#" + char(32 + 2) + char(32 + 1));
    click(view, centreOf(view, 0, 2), Qt::ShiftModifier, false, centreOf(view, 2, 2));
    EXPECT_EQ(view.selectedText(), QStringLiteral("red"));
}

TEST(CorvaneTerminalView, DrawsRasterUnlessAskedAndFallsBackOnceWithoutOpenGL) {
    LogCapture log;
    const QString line =
        QStringLiteral("the OpenGL renderer would not start; falling back to raster drawing: "
                       "no OpenGL context could be made");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new CorvaneTerminalView;
    layout->addWidget(plain);
    auto* asking = new CorvaneTerminalView;
    asking->setWantsOpenGL(true);
    layout->addWidget(asking);
    window.show();
    // Which way of drawing is used is known only after the windows have been shown and the event
    // loop has run.
    turn();
    EXPECT_FALSE(plain->wantsOpenGL());
    EXPECT_FALSE(plain->isUsingOpenGL());
    // The offscreen platform makes no OpenGL context.
    EXPECT_FALSE(asking->isUsingOpenGL());
    // The line appears for the view that asked and not for the plain one beside it, which never
    // tries.
    EXPECT_EQ(log.count(line), 1);
    // Shown again, or in another window, it draws raster without trying again.
    window.hide();
    window.show();
    QWidget other;
    auto* otherLayout = new QVBoxLayout(&other);
    // Adding the view to this layout also gives it a new parent, so `other` now owns and deletes
    // it.
    otherLayout->addWidget(asking);
    other.show();
    turn();
    EXPECT_FALSE(asking->isUsingOpenGL());
    EXPECT_EQ(log.count(line), 1);
}

TEST(TerminalContainerView, MovesTerminalsBetweenBoxesAndReleasesTheirSettings) {
    CorvaneTerminalView a;
    CorvaneTerminalView b;
    TerminalPaddingBox first;
    TerminalPaddingBox second;
    // Every setting differs from its default here, so any one left behind after the terminal moves
    // on shows up in the checks below.
    const TerminalContainerView showA{.terminal = &a,
                                      .onOpenLink = [](const QString&) { return true; },
                                      .refusesInput = true,
                                      .refusesKeys = true,
                                      .onRefusedDrop = [] {},
                                      .machine = MachineID::fromRaw(QStringLiteral("0123456789ab"))};
    showA.update(first);
    EXPECT_EQ(a.parentWidget(), &first);
    EXPECT_TRUE(a.refusesInput() && a.refusesKeys() && a.openLink && a.refuseDrop && a.machine);
    // A terminal has one parent at a time: showing it in the second box takes it out of the first,
    // which must notice that it is empty.
    TerminalContainerView{.terminal = &a}.update(second);
    EXPECT_EQ(a.parentWidget(), &second);
    EXPECT_FALSE(first.holdsTerminal());
    showA.update(first);
    // Replacing a by b in the same box must detach a and also clear what showA had set on it, or
    // its next owner would inherit refusals and callbacks.
    TerminalContainerView{.terminal = &b}.update(first);
    EXPECT_EQ(b.parentWidget(), &first);
    EXPECT_EQ(a.parentWidget(), nullptr);
    EXPECT_FALSE(a.refusesInput() || a.refusesKeys() || a.openLink || a.refuseDrop || a.machine);
    const QMargins margins = first.layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(8, 4, 8, 4));
    TerminalContainerView::dismantle(first);
    // b lives on the stack and was declared before the box, so the box is destroyed first and
    // would delete b if it were still its child.
    b.setParent(nullptr);
}

TEST(TerminalContainerView, FocusRequestsAlwaysReport) {
    CorvaneTerminalView lone;
    int focused = 0;
    TerminalPaddingBox box;
    // The box is never shown, so the terminal cannot really take the focus, yet the callback has
    // to run, and exactly once.
    TerminalContainerView{.terminal = &lone, .focuses = true, .onFocused = [&] { ++focused; }}.update(box);
    turn();
    EXPECT_EQ(focused, 1);
    lone.setParent(nullptr);
}

TEST(TerminalContainerView, InputAllowedAgainRedraws) {
    CorvaneTerminalView view;
    TerminalPaddingBox box;
    box.resize(400, 300);
    TerminalContainerView{.terminal = &view, .refusesInput = true}.update(box);
    box.show();
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > 0; }));
    // Lets paints that are still pending finish, so the count taken next does not rise because of
    // them.
    turn();
    const int painted = view.paintCount();
    // Nothing is fed and only the refusal changes, so a higher paint count can come from nothing
    // but that change.
    TerminalContainerView{.terminal = &view, .refusesInput = false}.update(box);
    EXPECT_TRUE(runUntil([&] { return view.paintCount() > painted; }));
    box.hide();
    view.setParent(nullptr);
}

// tmux wraps each redraw in a synchronized update and walks the cursor to the changed cells and back: the
// frame covers what changed and the caret's two cells, not the whole view.
TEST(CorvaneTerminalView, AFramePaintsOnlyWhatChanged) {
    PaintRecordingView view;
    view.setWantsOpenGL(false);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > 0; }));
    const int before = view.paintCount();
    // Sequences count from 1 and cells from 0: this puts the caret in column 29 of row 4, where
    // the first case begins.
    view.feed("\x1b[5;30H");
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > before; }));
    const QSizeF cell = view.cellSize();
    // Turns a rectangle of cells into the pixels that cover it, rounded outwards when a cell has a
    // fractional size, since a repaint must include pixels that are touched only in part.
    const auto pixels = [&](QRect cells) {
        return QRectF(cells.x() * cell.width(), cells.y() * cell.height(), cells.width() * cell.width(),
                      cells.height() * cell.height())
            .toAlignedRect();
    };
    // The cases build on each other. The x lands in column 29 and moves the caret to 30, so two
    // cells change. The later cases return the caret to that place (5;31 is column 30 of row 4)
    // and so change only the cell they write: (0, 0), then (2, 1).
    const struct {
        const char* what;
        QByteArray bytes;
        QRect cells;
    } cases[] = {
        {"a typed key's echo", "x", QRect(29, 4, 2, 1)},
        {"a held redraw of a far cell, the cursor put back",
         "\x1b[?2026h\x1b[?25l\x1b[1;1Hy\x1b[5;31H\x1b[?25h\x1b[?2026l", QRect(0, 0, 1, 1)},
        {"a held redraw split over two writes", "\x1b[?2026h\x1b[2;3Hz\x1b[5;31H", QRect(2, 1, 1, 1)},
    };
    for (const auto& c : cases) {
        view.painted.clear();
        view.feed(c.bytes);
        // Only the last case is still held here, as its bytes lack the end of the update. Turning
        // the loop must then paint nothing until the end is fed.
        if (view.holdsPainting()) {
            turn();
            EXPECT_TRUE(view.painted.isEmpty()) << c.what;
            view.feed("\x1b[?2026l");
        }
        EXPECT_TRUE(runUntil([&] { return !view.painted.isEmpty(); })) << c.what;
        // A frame may arrive as more than one paint event, so their areas are joined before the
        // comparison.
        QRect area;
        for (const QRect& rect : std::as_const(view.painted))
            area = area.united(rect);
        EXPECT_EQ(area, pixels(c.cells)) << c.what;
    }
    EXPECT_EQ(view.visibleLines().first().text.trimmed(), QStringLiteral("y"));
}

TEST(CorvaneTerminalView, AQuietViewAndATypedKeyPaintOneFarPixelWhichNeitherCountsNorDelaysTheEcho) {
    PaintRecordingView view;
    view.setWantsOpenGL(false);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > 0; }));
    const int shown = view.paintCount();
    view.feed("\x1b[5;30Hx");
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > shown; }));
    const QRect port = view.viewport()->rect();
    const QSizeF cell = view.cellSize();
    const QList<QPoint> corners{port.topLeft(), port.topRight(), port.bottomLeft(), port.bottomRight()};
    // The block of cells around the text, columns 28 to 31 and rows 3 to 5. The x is in column 29
    // and the caret in column 30 of row 4, so there is at least one cell of margin on each side.
    const QRectF nearText(28 * cell.width(), 3 * cell.height(), 4 * cell.width(), 3 * cell.height());
    // A settling paint is recognised by its shape: exactly one pixel, in a corner of the viewport,
    // and outside the block around the caret.
    const auto farPixel = [&](const QRect& area) {
        return area.size() == QSize(1, 1) && corners.contains(area.topLeft()) &&
               !nearText.contains(area.topLeft());
    };
    // Every frame due painted, then quiet past the settling delay: the settling, and no frame.
    QThread::msleep(CorvaneTerminalView::longestFrameIntervalMs + 10);
    turn();
    const int frames = view.paintCount();
    QThread::msleep(CorvaneTerminalView::settleAfterQuietMs + 10);
    turn();
    ASSERT_FALSE(view.painted.isEmpty());
    const QRect settled = view.painted.last();
    EXPECT_TRUE(farPixel(settled));
    // The viewport did get a paint event, but the view does not count it as a frame.
    EXPECT_EQ(view.paintCount(), frames);
    view.painted.clear();
    QThread::msleep(CorvaneTerminalView::longestFrameIntervalMs + 10);
    turn();
    EXPECT_TRUE(view.painted.isEmpty()) << "a settled view settled again with nothing painted";

    // A key then paints another far pixel, one not sent since the settling.
    view.painted.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    // No delegate is set, so the key goes nowhere and nothing echoes it; the test feeds the echo
    // itself further down.
    QApplication::sendEvent(&view, &press);
    turn();
    ASSERT_EQ(view.painted.size(), 1);
    EXPECT_TRUE(farPixel(view.painted.first()));
    // Two settlings in a row must choose different corners.
    EXPECT_NE(view.painted.first().topLeft(), settled.topLeft());
    EXPECT_EQ(view.paintCount(), frames);
    // Getting ready for the echo draws the typed letter nowhere on the screen.
    const auto row = [&] { return view.visibleLines().value(4).text.trimmed(); };
    EXPECT_EQ(row(), QStringLiteral("x"));

    view.painted.clear();
    view.feed("y");
    // The loop does not turn between the feed and this check, so the echo can only have been
    // painted inside feed().
    EXPECT_GT(view.paintCount(), frames) << "the echo waited for a frame after the settling paint";
    EXPECT_EQ(row(), QStringLiteral("xy"));

    // A key right after a frame, before the view was quiet, settles then.
    view.painted.clear();
    QApplication::sendEvent(&view, &press);
    turn();
    ASSERT_EQ(view.painted.size(), 1);
    EXPECT_TRUE(farPixel(view.painted.first()));
    view.hide();
}

// A feed of output pouring in leaves its frame for a turn of its own, or for the pump to paint: parsing and
// painting in one turn of the event loop would add up to its longest gap.
TEST(CorvaneTerminalView, ABulkFeedPaintsItsFrameApartFromTheParsing) {
    PaintRecordingView view;
    view.setWantsOpenGL(false);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > 0; }));
    // Grows line by line until it reaches the size from which the view treats a feed as bulk, so
    // the test follows that constant if it changes.
    QByteArray bulk;
    for (int i = 0; bulk.size() < CorvaneTerminalView::bulkFeed; ++i)
        bulk += "output line " + QByteArray::number(i) + "\r\n";
    // Waits out the longest interval between frames and paints what is due, so the next feed is
    // not held back by a frame just before it.
    const auto quiet = [&] {
        QThread::msleep(CorvaneTerminalView::longestFrameIntervalMs + 10);
        turn();
    };

    quiet();
    int before = view.paintCount();
    view.feed(bulk);
    EXPECT_EQ(view.paintCount(), before) << "the frame was painted inside the bulk feed";
    // The pump's way to the frame: the call paints it at once and says whether there was one, so a
    // second call finds nothing due.
    EXPECT_TRUE(view.paintDueFrame());
    EXPECT_EQ(view.paintCount(), before + 1);
    EXPECT_FALSE(view.paintDueFrame());

    // Left alone, the frame comes at the next turn.
    quiet();
    before = view.paintCount();
    view.feed(bulk);
    EXPECT_EQ(view.paintCount(), before);
    EXPECT_TRUE(runUntil([&] { return view.paintCount() > before; }));
    // The event loop has already painted the frame, so none may be left over for the pump to paint
    // twice.
    EXPECT_FALSE(view.paintDueFrame());

    // A short feed, a key's echo, is painted before the feed returns.
    quiet();
    before = view.paintCount();
    view.feed("x");
    EXPECT_EQ(view.paintCount(), before + 1);
    EXPECT_FALSE(view.paintDueFrame());
}

TEST(CorvaneTerminalView, AFloodOfWritesCoalescesIntoFramesAndSettlesOnlyAfterItsLastFrame) {
    PaintRecordingView view;
    view.setWantsOpenGL(false);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > 0; }));
    QThread::msleep(CorvaneTerminalView::longestFrameIntervalMs + 10);
    turn();
    const int before = view.paintCount();
    // Cleared together, because the loop at the end reads the two lists by the same index.
    view.painted.clear();
    view.paintedAt.clear();

    // Many small writes with the loop turning between them, as the pump hands them on.
    QElapsedTimer flood;
    flood.start();
    constexpr int writes = 600;
    for (int i = 0; i < writes; ++i) {
        view.feed("line " + QByteArray::number(i) + "\r\n");
        turn();
    }
    const qint64 lasted = flood.elapsed();
    // The last frame, then the settling once the view has been quiet after it.
    ASSERT_TRUE(
        runUntil([&] { return !view.painted.isEmpty() && view.painted.last().size() == QSize(1, 1); }));
    const auto lines = view.visibleLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2].text.trimmed(), QStringLiteral("line %1").arg(writes - 1));

    const int frames = view.paintCount() - before;
    EXPECT_GE(frames, 1);
    // At most one frame for each interval, with two to spare for the ends of the flood. With an
    // interval of 10 ms, for example, a flood of 300 ms could have 32 frames, far fewer than the
    // 600 writes.
    EXPECT_LE(frames, lasted / CorvaneTerminalView::frameIntervalMs + 2)
        << frames << " frames for " << writes << " writes over " << lasted << " ms";
    // A settling pixel only once the view has been quiet after a frame, never between a flood's frames.
    std::optional<qint64> lastFrame;
    int settlings = 0;
    // Sorts the paints by size: one pixel is a settling, anything else is a frame and becomes the
    // time the next settling is measured from.
    for (qsizetype i = 0; i < view.painted.size(); ++i) {
        if (view.painted[i].size() != QSize(1, 1)) {
            lastFrame = view.paintedAt[i];
            continue;
        }
        ++settlings;
        ASSERT_TRUE(lastFrame);
        // Both times are cut to whole milliseconds, so their difference may come out one short.
        EXPECT_GE(view.paintedAt[i] - *lastFrame, CorvaneTerminalView::settleAfterQuietMs - 1);
    }
    EXPECT_GE(settlings, 1);
    const int settled = view.paintCount();
    // The settling must not in turn ask for a frame, or a quiet view would go on painting.
    turn();
    EXPECT_EQ(view.paintCount(), settled);
}

TEST(CorvaneTerminalView, SynchronizedOutputHoldsPaintingAtMostItsLimit) {
    using std::chrono::milliseconds;
    // Declared before the view so that it outlives it. Holds are measured on this clock, so the
    // test reaches a deadline exactly and without sleeping.
    VirtualClock clock;
    CorvaneTerminalView view;
    view.setClock(clock);
    view.setWantsOpenGL(false);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(runUntil([&] { return view.paintCount() > 0; }));
    turn();

    // Held while the program asks; what it wrote meanwhile is painted once it ends the hold.
    view.feed("\x1b[?2026hone");
    const int before = view.paintCount();
    clock.advance(milliseconds(100));
    // Advancing the clock only makes a sleep due; the turn lets whatever waited on it run.
    turn();
    EXPECT_TRUE(view.holdsPainting());
    EXPECT_EQ(view.paintCount(), before);
    view.feed("\x1b[?2026l");
    EXPECT_FALSE(view.holdsPainting());
    EXPECT_TRUE(runUntil([&] { return view.paintCount() > before; }));

    // A new hold runs its own full limit: the ended hold's deadline (at 150 ms) cuts nothing.
    clock.advance(milliseconds(20));
    // This hold starts at 120 ms. The next step reaches 160 ms, past the first hold's deadline at
    // 150, and the view must still be held. After 109 ms more the hold is 149 ms old, and the last
    // millisecond brings it to its limit of 150.
    view.feed("\x1b[?2026htwo");
    clock.advance(milliseconds(40));
    turn();
    EXPECT_TRUE(view.holdsPainting());
    clock.advance(milliseconds(109));
    turn();
    EXPECT_TRUE(view.holdsPainting());
    const int held = view.paintCount();
    clock.advance(milliseconds(1));
    turn();
    EXPECT_FALSE(view.holdsPainting());
    EXPECT_TRUE(runUntil([&] { return view.paintCount() > held; }));
    EXPECT_EQ(view.visibleLines().first().text.trimmed(), QStringLiteral("onetwo"));

    // The program's late end of the hold changes nothing; a view that goes while held leaves a sleep
    // that resumes nothing.
    view.feed("\x1b[?2026l");
    EXPECT_FALSE(view.holdsPainting());
    {
        CorvaneTerminalView going;
        going.setClock(clock);
        going.feed("\x1b[?2026h");
        EXPECT_TRUE(going.holdsPainting());
    }
    // Goes past the limit of the hold whose view has just been destroyed, so its sleep wakes with
    // no view left to resume.
    clock.advance(milliseconds(200));
    turn();
    view.hide();
}

TEST(CorvaneTerminalView, TheWheelScrollsItsOwnScrollbackUnlessTheProgramTracksIt) {
    CorvaneTerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    const int rows = view.rows();
    QByteArray output;
    for (int line = 1; line <= rows + 20; ++line)
        output += "line " + QByteArray::number(line) + "\r\n";
    view.feed(output.chopped(2));
    ASSERT_EQ(view.visibleLines().first().text.trimmed(), QStringLiteral("line 21"));
    // A notch is 120 units of angle delta, and a positive number turns the wheel up, towards older
    // lines.
    auto wheel = [&](int notches) {
        const QPointF at = centreOf(view, 1, 1);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    const int step = QApplication::wheelScrollLines();
    const struct {
        int notches;
        int firstLine;
    } moves[] = {{1, 21 - step}, {2, 21 - 3 * step}, {-1, 21 - 2 * step}, {20, 1}, {-40, 21}};
    for (const auto& move : moves) {
        wheel(move.notches);
        EXPECT_EQ(view.visibleLines().first().text.trimmed(), QStringLiteral("line %1").arg(move.firstLine))
            << move.notches;
    }
    // A key brings the view back to the program's screen.
    wheel(1);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&view, &key);
    EXPECT_EQ(view.visibleLines().first().text.trimmed(), QStringLiteral("line 21"));
    // Only the key was sent: the wheel turns before it scrolled the view and told the program
    // nothing.
    EXPECT_EQ(delegate.sent, QByteArray("a"));

    // A program that tracks the mouse gets wheel reports, one a line (button 4 up, 5 down), and the view
    // stays.
    delegate.sent.clear();
    view.feed("\x1b[?1000h");
    wheel(1);
    wheel(-1);
    // Wheel up is button 64 and down is 65, sent as 96 (`) and 97 (a) after adding 32. The cell
    // (1, 1) counts from 1 as (2, 2), so both coordinates are 34, a double quote.
    EXPECT_EQ(delegate.sent,
              QByteArray("\x1b[M`\"\"").repeated(step) + QByteArray("\x1b[Ma\"\"").repeated(step));
    EXPECT_EQ(view.visibleLines().first().text.trimmed(), QStringLiteral("line 21"));
    view.setDelegate(nullptr);
}

namespace {

// The line break goes before each line and not after it, so the last line stays on the bottom row
// and the next call continues without an empty row. A range whose end lies before its start gives
// nothing.
QByteArray numberedLines(int from, int to) {
    QByteArray output;
    for (int line = from; line <= to; ++line)
        output += "\r\nline " + QByteArray::number(line);
    return output;
}

QString topLine(const CorvaneTerminalView& view) {
    return view.visibleLines().first().text.trimmed();
}

void wheelNotches(CorvaneTerminalView& view, int notches) {
    const QPointF at = centreOf(view, 1, 1);
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

TEST(CorvaneTerminalView, AScrolledBackViewStaysOnItsLinesWhileOutputComes) {
    CorvaneTerminalView view;
    const int rows = view.rows();
    const int step = QApplication::wheelScrollLines();
    view.feed("line 1" + numberedLines(2, rows + 60));
    wheelNotches(view, 2);
    const QString scrolledTo = QStringLiteral("line %1").arg(61 - 2 * step);
    ASSERT_EQ(topLine(view), scrolledTo);
    view.feed(numberedLines(rows + 61, rows + 70));
    EXPECT_EQ(topLine(view), scrolledTo);
    // Output that arrives in pieces and resizing leave it there too.
    view.feed("\r\nline ");
    // Completes a line begun by the feed before, so a row that is still being written must not
    // move the view either.
    view.feed(QByteArray::number(rows + 71));
    view.resize(view.width(), view.height() - 3 * static_cast<int>(view.cellSize().height()));
    EXPECT_EQ(topLine(view), scrolledTo);
    // Back at the bottom, the view follows the output again.
    wheelNotches(view, -1000);
    view.feed(numberedLines(rows + 72, rows + 80));
    EXPECT_EQ(view.visibleLines().last().text.trimmed(), QStringLiteral("line %1").arg(rows + 80));

    // With the scrollback full, the view stays at the oldest line kept.
    const int capacity = CorvaneTerminalView::scrollbackLines;
    view.feed(numberedLines(rows + 81, capacity + 2 * rows));
    wheelNotches(view, capacity);
    const int oldest = 2 * rows - view.rows() + 1;
    ASSERT_EQ(topLine(view), QStringLiteral("line %1").arg(oldest));
    view.feed(numberedLines(capacity + 2 * rows + 1, capacity + 2 * rows + 5));
    // Five new lines push out the five oldest. The line the view stood on is gone, so it shows the
    // oldest that remains.
    EXPECT_EQ(topLine(view), QStringLiteral("line %1").arg(oldest + 5));
    EXPECT_EQ(view.scrollbackLength(), capacity);
}

TEST(CorvaneTerminalView, ASelectionKeepsItsTextWhileOutputComes) {
    CorvaneTerminalView view;
    const int rows = view.rows();
    // Fills all rows but the last, so nothing is in the scrollback when the selection is made.
    view.feed("first chosen words\r\nand more" + numberedLines(3, rows - 1));
    click(view, centreOf(view, 0, 0), Qt::NoModifier, false, centreOf(view, 2, 1));
    ASSERT_EQ(view.selectedText(), QStringLiteral("first chosen words\nand"));

    // Lines pushed into the scrollback carry the selection with them, as do the drawn cells.
    view.feed(numberedLines(rows, rows + 4));
    EXPECT_EQ(view.selectedText(), QStringLiteral("first chosen words\nand"));
    view.copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first chosen words\nand"));
    wheelNotches(view, 1000);
    EXPECT_EQ(topLine(view), QStringLiteral("first chosen words"));
    QImage frame(view.viewport()->size(), QImage::Format_RGB32);
    view.viewport()->render(&frame);
    const QPoint chosen = centreOf(view, 0, 0).toPoint();
    // "and more" ends in column 7, so column 10 of that row is blank and lies outside the
    // selection, which stops at column 2.
    const QPoint after = centreOf(view, 10, 1).toPoint();
    EXPECT_EQ(frame.pixelColor(chosen).rgb(), view.palette().selectionBackground.rgb());
    EXPECT_NE(frame.pixelColor(after).rgb(), view.palette().selectionBackground.rgb());
    wheelNotches(view, -1000);

    // A selection made in the scrollback keeps its text too.
    wheelNotches(view, 1000);
    click(view, centreOf(view, 0, 1), Qt::NoModifier, false, centreOf(view, 7, 2));
    ASSERT_EQ(view.selectedText(), QStringLiteral("and more\nline 3"));
    view.feed(numberedLines(rows + 5, rows + 9));
    EXPECT_EQ(view.selectedText(), QStringLiteral("and more\nline 3"));

    // It is gone once its lines are dropped: by clearing the scrollback, by a full scrollback, or when
    // the program switches screens.
    view.clearScrollback();
    EXPECT_EQ(view.selectedText(), QString());
    click(view, centreOf(view, 0, 0), Qt::NoModifier, false, centreOf(view, 3, 0));
    ASSERT_FALSE(view.selectedText().isEmpty());
    // Enough lines to push the selected row through the whole scrollback and out at its far end.
    view.feed(numberedLines(1, CorvaneTerminalView::scrollbackLines + rows));
    EXPECT_EQ(view.selectedText(), QString());
    click(view, centreOf(view, 0, 0), Qt::NoModifier, false, centreOf(view, 3, 0));
    ASSERT_FALSE(view.selectedText().isEmpty());
    view.feed("\x1b[?1049h");
    EXPECT_EQ(view.selectedText(), QString());
}

TEST(CorvaneTerminalView, ASelectionWhoseTextIsRedrawnWithOtherTextIsCleared) {
    CorvaneTerminalView view;
    view.feed("first chosen words\r\nsecond");
    // Both ends are included: the 18 characters take columns 0 to 17.
    view.selectCells(QPoint(0, 0), QPoint(17, 0));
    ASSERT_EQ(view.selectedText(), QStringLiteral("first chosen words"));
    // Rows around it change, and its own row is drawn again with the same text: it stays.
    view.feed("\x1b[2;1Hthird\x1b[1;1Hfirst chosen words");
    EXPECT_EQ(view.selectedText(), QStringLiteral("first chosen words"));
    // A screen redrawn in place (as tmux does after much output) puts other text under it.
    view.feed("\x1b[1;1Hlast");
    EXPECT_EQ(view.selectedText(), QString());
    // Puts the old text back under the place that was selected. A cleared selection must not
    // return because its text matches again.
    view.feed("\x1b[1;1Hfirst");
    EXPECT_EQ(view.selectedText(), QString());
}

TEST(CorvaneTerminalView, InputMethodsTypeTheirCommitsAndShowThePreeditAtTheCaret) {
    CorvaneTerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.show();
    view.feed("$ ");
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    const QSizeF cell = view.cellSize();
    // The cursor rectangle is given in the view's coordinates while cells are measured in the
    // viewport's, so the viewport's offset has to be added.
    const QPoint port = view.viewport()->mapTo(&view, QPoint(0, 0));
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorRectangle).toRect(),
              QRectF(2 * cell.width() + port.x(), port.y(), cell.width(), cell.height()).toAlignedRect());
    // On the lowest pixel line of row 0. The caret is in column 2 after "$ ", so 3.5 cells across
    // falls in the second column of the composed text, where an underline would be.
    const QPoint underline(static_cast<int>(3.5 * cell.width()), static_cast<int>(cell.height()) - 1);
    // Renders the viewport afresh at each call, so the colour shows the view as it is then and
    // does not depend on a pending paint.
    auto pixelAt = [&](QPoint at) {
        QImage frame(view.viewport()->size(), QImage::Format_RGB32);
        view.viewport()->render(&frame);
        return frame.pixelColor(at).rgb();
    };
    ASSERT_EQ(pixelAt(underline), view.backgroundColor().rgb());

    // Composing types nothing; the composed text is drawn underlined at the caret.
    QInputMethodEvent composing(QStringLiteral("にほ"), {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
    QApplication::sendEvent(&view, &composing);
    EXPECT_EQ(view.preeditText(), QStringLiteral("にほ"));
    EXPECT_EQ(delegate.sent, QByteArray());
    EXPECT_EQ(pixelAt(underline), view.foregroundColor().rgb());

    // From the last commit ESC, DEL (0x7f) and U+009B, the one-character form of ESC [, are
    // dropped. The "[201~" that remains is plain text without its ESC and is typed.
    const struct {
        QString commit;
        QByteArray typed;
    } commits[] = {
        {QStringLiteral("日本"), QStringLiteral("日本").toUtf8()},
        {QStringLiteral("é"), QStringLiteral("é").toUtf8()}, // a dead key and a letter
        // Nothing committed acts as a control: no ESC to end a bracketed paste or start a sequence.
        {QStringLiteral("a\x1b[201~\x7f\u009bb"), QByteArray("a[201~b")},
    };
    for (const auto& commit : commits) {
        delegate.sent.clear();
        QInputMethodEvent committing;
        committing.setCommitString(commit.commit);
        QApplication::sendEvent(&view, &committing);
        EXPECT_EQ(delegate.sent, commit.typed) << commit.commit.toStdString();
        EXPECT_EQ(view.preeditText(), QString());
    }
    EXPECT_EQ(pixelAt(underline), view.backgroundColor().rgb());

    // A commit brings a scrolled-back view to the caret; refused input types nothing.
    view.feed(numberedLines(1, view.rows() + 10));
    wheelNotches(view, 1);
    ASSERT_NE(topLine(view), QStringLiteral("line 11"));
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(&view, &typed);
    EXPECT_EQ(topLine(view), QStringLiteral("line 11"));
    delegate.sent.clear();
    view.setRefusesInput(true);
    // The same event that typed an x a moment ago, so the refusal alone makes the difference.
    QApplication::sendEvent(&view, &typed);
    EXPECT_EQ(delegate.sent, QByteArray());
    view.setDelegate(nullptr);
}

namespace {

// An agent's screen as a program on the alternate screen draws it for `rows` x `columns`: a header, the
// prompt, a working line with a counter, a rule, the input line and a footer, each placed absolutely.
QByteArray agentScreen(int rows, int columns) {
    const QByteArray rule = QString(columns - 2, QChar(0x2500)).toUtf8();
    const auto at = [](int row, const QByteArray& text) { return "\x1b[" + QByteArray::number(row + 1) + ";1H" + text; };
    return "\x1b[?1049h\x1b[H\x1b[2J" + at(0, "\x1b[1m>_ Agent (v1.0)\x1b[m  model: fake") +
           at(2, "\xe2\x80\xba write the tests") + at(4, "\xe2\x80\xa2 Working (0s \xe2\x80\xa2 esc to interrupt)") +
           at(rows - 4, rule) + at(rows - 3, "\xe2\x80\xba Ask anything") + at(rows - 1, "  ? for shortcuts") +
           at(rows - 3, "\xe2\x80\xba ");
}

// One second of the counter, as an agent redraws it: only the changed cells, held for one frame.
QByteArray counterTick(int second) {
    return "\x1b[?2026h\x1b[5;12H" + QByteArray::number(second) + "s\x1b[?2026l";
}

// Compares text only: colours and the caret are not part of it.
QStringList engineRows(const TerminalEngine& engine) {
    QStringList rows;
    for (int row = 0; row < engine.rows(); ++row)
        rows.append(engine.rowText(row));
    return rows;
}

} // namespace

// A held terminal keeps no lines of its own, and its program, keeping its size, redraws only what
// changes: moved to another box, the terminal must not shrink its screen on the way, or the rows it
// drops are gone for good.
TEST(CorvaneTerminalView, AHeldScreenKeepsEveryRowThroughAMoveToAnotherBox) {
    struct Case {
        const char* name;
        // Moves the terminal from `old` into a new box under `area`; `tick` feeds output meanwhile.
        std::function<void(QWidget& area, QWidget*& old, CorvaneTerminalView& view, const std::function<void()>& tick)>
            move;
    };
    const std::vector<Case> cases = {
        {"as the workspace rebuilds: a new column shown before it is placed",
         [](QWidget& area, QWidget*& old, CorvaneTerminalView& view, const std::function<void()>& tick) {
             TerminalContainerView::dismantle(*old->findChild<TerminalPaddingBox*>());
             old->hide();
             // Takes effect when the event loop next runs. By then update() has given the view its
             // new parent, so the old column does not take the view with it.
             old->deleteLater();
             auto* column = new QWidget(&area);
             auto* layout = new QVBoxLayout(column);
             layout->setContentsMargins(0, 0, 0, 0);
             TerminalPaddingBox* box = TerminalContainerView::makeBox(column);
             layout->addWidget(box, 1);
             // Shown while it has no geometry of its own, only a new widget's small default size.
             // The view enters the box and gets output in that state, and the real size comes
             // last.
             column->show();
             TerminalContainerView{.terminal = &view}.update(*box);
             tick();
             column->setGeometry(area.rect());
             old = column;
         }},
        {"into a bare box shown a turn before it is placed",
         [](QWidget& area, QWidget*& old, CorvaneTerminalView& view, const std::function<void()>& tick) {
             TerminalContainerView::dismantle(*old->findChild<TerminalPaddingBox*>());
             old->hide();
             old->deleteLater();
             auto* column = new QWidget(&area);
             TerminalPaddingBox* box = TerminalContainerView::makeBox(column);
             column->setGeometry(area.rect());
             column->show();
             box->show();
             TerminalContainerView{.terminal = &view}.update(*box);
             // Here the loop does turn while the box has no layout and no proper size, so a resize
             // that follows the box too eagerly would reach the engine now.
             turn();
             tick();
             turn();
             auto* layout = new QVBoxLayout(column);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(box, 1);
             old = column;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        auto io = std::make_shared<FakeExecution>(clock, true);
        QWidget window;
        window.resize(700, 420);
        auto* area = new QWidget(&window);
        area->setGeometry(window.rect());
        auto* view = new CorvaneTerminalView;
        view->setHosted(true);
        TerminalConnection connection(io, nullptr, [] { return false; }, [](int) {}, clock);
        connection.attach(view);
        QWidget* column = new QWidget(area);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        TerminalPaddingBox* box = TerminalContainerView::makeBox(column);
        layout->addWidget(box, 1);
        column->setGeometry(area->rect());
        TerminalContainerView{.terminal = view}.update(*box);
        window.show();
        // Lets the layout run, moves the clock past the delay after which a resize counts as
        // settled, and turns again so that what waited for it happens.
        const auto settle = [&] {
            turn();
            clock.advance(TerminalConnection::resizeSettle);
            turn();
        };
        settle();
        const int rows = view->rows();
        const int columns = view->columns();
        // The working line is in row 4 and the rule in row rows - 4, so with 8 rows or fewer the
        // parts of the screen would overwrite each other.
        ASSERT_GT(rows, 8);
        // Forgets the calls made while the terminal was first shown, so anything recorded later
        // comes from the move.
        io->calls.clear();

        // Gets the same bytes as the view but is never moved or resized, so its rows are what the
        // view must still hold at the end.
        TerminalEngine expected(rows, columns, 0);
        const QByteArray screen = agentScreen(rows, columns);
        view->feed(screen);
        expected.write(screen);
        c.move(*area, column, *view, [&] {
            view->feed(counterTick(1));
            expected.write(counterTick(1));
        });
        settle();
        EXPECT_EQ(view->rows(), rows);
        EXPECT_EQ(view->columns(), columns);
        EXPECT_EQ(engineRows(view->engine()), engineRows(expected));
        // Equal sizes at the end are not enough: a resize sent on the way and taken back
        // afterwards would be recorded here.
        EXPECT_TRUE(io->calls.isEmpty()) << io->calls.join(u", ").toStdString();
        // The view goes while the connection it is attached to and the clock still exist, and
        // leaves its box as it does.
        delete view;
    }
}
