/*
 * Checks the registry that keeps a terminal view for an execution id: what the first request
 * fixes, how themes and font sizes reach a view, and what becomes of output when a view is
 * discarded, deleted or destroyed with the registry. Tests push bytes into a FakeExecution's
 * buffer, let the event loop run with runUntil or turn, and read the row text back from the view's
 * engine. Timers follow a VirtualClock, so they move when a test advances it. A default-made
 * ExecutionID is a new identity each time.
 */
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/TerminalConnection.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "FakeExecution.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

struct Registry {
    Registry()
        : registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock) {}
    std::shared_ptr<FakeExecution> execution(bool hosted = false) {
        return std::make_shared<FakeExecution>(clock, hosted);
    }
    // Declared before registry, because members are built in this order and torn down in reverse:
    // the registry's constructor is given the clock, which has to exist by then and still be there
    // when the registry goes.
    VirtualClock clock;
    TerminalViewRegistry registry;
};

TerminalTheme themeWith(ThemeColor background, std::optional<ThemeColor> cursor = std::nullopt,
                        std::optional<ThemeColor> selection = std::nullopt) {
    return TerminalTheme(ThemeID(QStringLiteral("custom.test")), QStringLiteral("Test"), background,
                         ThemeColor{0xDD, 0xDD, 0xDD}, cursor, selection, {});
}

} // namespace

// The first request settles everything. The second passes a hosted execution, another theme and
// the opposite last argument, and none of them takes effect: the view stays unhosted, on the
// default theme and still encoding modified Return, which the first call's false turned on.
TEST(TerminalViewRegistry, ASecondRequestGetsTheSameViewUnchanged) {
    Registry terminals;
    const ExecutionID id;
    CorvaneTerminalView* view = terminals.registry.view(id, terminals.execution(), std::nullopt, false);
    EXPECT_EQ(terminals.registry.theme(id), terminals.registry.defaultTheme());
    EXPECT_EQ(view->backgroundColor(), QColor(terminals.registry.defaultTheme().background().red,
                                              terminals.registry.defaultTheme().background().green,
                                              terminals.registry.defaultTheme().background().blue));
    EXPECT_TRUE(view->encodesModifiedReturn());
    CorvaneTerminalView* again =
        terminals.registry.view(id, terminals.execution(true), themeWith(ThemeColor{1, 2, 3}), true);
    EXPECT_EQ(again, view);
    EXPECT_EQ(terminals.registry.theme(id), terminals.registry.defaultTheme());
    EXPECT_TRUE(again->encodesModifiedReturn());
    EXPECT_FALSE(again->isHosted());
    EXPECT_EQ(terminals.registry.liveViewCount(), 1);
    EXPECT_EQ(terminals.registry.existingView(ExecutionID()), nullptr);
}

// A size is rounded to a whole point and held between 8 and 32: 12.5 becomes 13, 7.2 rounds to 7
// and is raised to 8, 40 is cut to 32. The view already open follows.
TEST(TerminalViewRegistry, FontSizesAreWholeAndBounded) {
    Registry terminals;
    const ExecutionID id;
    CorvaneTerminalView* view = terminals.registry.view(id, terminals.execution(), std::nullopt, false);
    struct Case {
        double requested;
        int size;
    };
    for (const Case& c : {Case{12.5, 13}, Case{7.2, 8}, Case{40, 32}, Case{20.4, 20}, Case{8, 8}}) {
        terminals.registry.setFontSize(c.requested);
        EXPECT_EQ(terminals.registry.fontSize(), c.size) << c.requested;
        EXPECT_EQ(view->terminalFont().pointSize(), c.size) << c.requested;
    }
    int changes = 0;
    QObject::connect(view, &CorvaneTerminalView::paletteInstalled, [&] { ++changes; });
    const QSizeF cell = view->cellSize();
    // The table ended on 8 and 8.4 rounds to 8, so the cells must keep their size.
    terminals.registry.setFontSize(8.4);
    EXPECT_EQ(view->cellSize(), cell);
}

// apply records the renamed theme but leaves the view's palette alone while the colours are equal.
// The new name shows up in theme(id) without the signal, so a rename costs no repaint.
TEST(TerminalViewRegistry, ApplyingRepaintsOnlyNewColours) {
    Registry terminals;
    const ExecutionID id;
    const TerminalTheme first = themeWith(ThemeColor{10, 20, 30});
    CorvaneTerminalView* view = terminals.registry.view(id, terminals.execution(), first, false);
    int installs = 0;
    QObject::connect(view, &CorvaneTerminalView::paletteInstalled, [&] { ++installs; });
    TerminalTheme renamed = first;
    renamed.setName(QStringLiteral("Other"));
    renamed.setId(ThemeID(QStringLiteral("custom.other")));
    terminals.registry.apply(renamed, id);
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(terminals.registry.theme(id)->name(), QStringLiteral("Other"));
    terminals.registry.apply(themeWith(ThemeColor{40, 50, 60}), id);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(view->backgroundColor(), QColor(40, 50, 60));
    terminals.registry.apply(first, ExecutionID()); // no view: nothing
}

// install is static and works on a view no registry knows. Without a cursor colour the caret takes
// the theme's foreground, and the text under it the background.
TEST(TerminalViewRegistry, InstallsCaretAndSelectedTextColours) {
    CorvaneTerminalView view;
    TerminalViewRegistry::install(themeWith(ThemeColor{0, 0, 0}), view);
    EXPECT_EQ(view.palette().caret, QColor(0xDD, 0xDD, 0xDD));
    EXPECT_EQ(view.palette().caretText, QColor(0, 0, 0));
    TerminalViewRegistry::install(themeWith(ThemeColor{0, 0, 0}, ThemeColor{1, 2, 3}), view);
    EXPECT_EQ(view.palette().caret, QColor(1, 2, 3));
    // Selected text is black only on a selection brighter than 0.45.
    const ThemeColor bright{0xB9, 0xB9, 0xB9};
    const ThemeColor dim{0xB2, 0xB2, 0xB2};
    // These guard the two samples, which sit close to the limit on either side: by the sRGB
    // formula 0xB9 grey is about 0.485 and 0xB2 about 0.445. Without linearisation 0xB2 would be
    // near 0.70 and fail here.
    ASSERT_GT(bright.relativeLuminance(), 0.45);
    ASSERT_LE(dim.relativeLuminance(), 0.45);
    TerminalViewRegistry::install(themeWith(ThemeColor{0, 0, 0}, std::nullopt, bright), view);
    EXPECT_EQ(view.palette().selectedText, QColor(Qt::black));
    TerminalViewRegistry::install(themeWith(ThemeColor{0, 0, 0}, std::nullopt, dim), view);
    EXPECT_EQ(view.palette().selectedText, QColor(Qt::white));
}

TEST(TerminalViewRegistry, AppearanceWithoutAViewIsTheThemes) {
    Registry terminals;
    const TerminalTheme theme = themeWith(ThemeColor{0xF0, 0xF0, 0xF0});
    const TerminalAppearance appearance = terminals.registry.terminalAppearance(ExecutionID(), theme);
    EXPECT_EQ(appearance.background, QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(appearance.foreground, QColor(0xDD, 0xDD, 0xDD));
    EXPECT_EQ(appearance.font.pointSize(), terminals.registry.fontSize());
    EXPECT_FALSE(terminals.registry.paste(QStringLiteral("x"), ExecutionID()));
    EXPECT_FALSE(terminals.registry.theme(std::nullopt));
}

TEST(TerminalAppearance, DarknessAndEmphasis) {
    struct Case {
        QColor background;
        bool dark;
    };
    // 0.2126 × 1 + 0.7152 × 0.4 = 0.499 is dark without linearisation (linearised it would be far darker
    // still, but 0.7 grey is light here and dark when linearised).
    for (const Case& c : {Case{QColor(255, 102, 0), true}, Case{QColor(179, 179, 179), false},
                          Case{QColor(0, 0, 0), true}, Case{QColor(), true}}) {
        // Brightness is weighed on the plain 0 to 1 channel values: 179 grey is 0.70 and light. An
        // invalid QColor counts as dark.
        EXPECT_EQ((TerminalAppearance{c.background, QColor(100, 100, 100), QFont()}.isDark()), c.dark)
            << c.background.name().toStdString();
    }
    // Emphasis moves the foreground 45% of the way to white on a dark ground: 100 + 155 × 0.45 is
    // 169.75, or 0.666. On a light ground it moves as far towards black, leaving 55, or 0.216.
    const QColor dark = TerminalAppearance{QColor(0, 0, 0), QColor(100, 100, 100), QFont()}.emphasisedForeground();
    EXPECT_NEAR(dark.redF(), (100 + (255 - 100) * 0.45) / 255, 0.002);
    const QColor light = TerminalAppearance{QColor(255, 255, 255), QColor(100, 100, 100), QFont()}.emphasisedForeground();
    EXPECT_NEAR(light.redF(), 100 * 0.55 / 255, 0.002);
}

// The test holds its own pointer to the execution so that it can go on writing after the discard.
// Giving up the stream is what leaves queuedBytes at 0; otherwise later bytes would pile up
// unread.
TEST(TerminalViewRegistry, OutputReachesTheViewAndDiscardAbandonsTheStream) {
    Registry terminals;
    const ExecutionID id;
    auto execution = terminals.execution();
    CorvaneTerminalView* view = terminals.registry.view(id, execution, std::nullopt, false);
    execution->buffer->append("hello");
    ASSERT_TRUE(runUntil([&] { return view->engine().rowText(0).startsWith(u"hello"); }));
    terminals.registry.discard(id);
    EXPECT_EQ(terminals.registry.liveViewCount(), 0);
    EXPECT_EQ(terminals.registry.connection(id), nullptr);
    // Nobody reads any more: what comes is dropped.
    execution->buffer->append("more");
    EXPECT_EQ(execution->buffer->queuedBytes(), 0);
    terminals.registry.discard(id); // again: nothing

    auto second = terminals.execution();
    // After discard the id is free again: this request takes the new execution and an empty
    // screen, where a view that was merely deleted is replaced on its old connection.
    CorvaneTerminalView* fresh = terminals.registry.view(id, second, std::nullopt, false);
    EXPECT_TRUE(fresh->engine().rowText(0).trimmed().isEmpty());
    second->buffer->append("again");
    ASSERT_TRUE(runUntil([&] { return fresh->engine().rowText(0).startsWith(u"again"); }));
}

TEST(TerminalViewRegistry, AViewItsWindowDeletedGivesWayToOneOnTheSameConnectionAndOutput) {
    Registry terminals;
    const ExecutionID id;
    auto execution = terminals.execution(true);
    const TerminalTheme shade = themeWith(ThemeColor{1, 2, 3});
    CorvaneTerminalView* view = terminals.registry.view(id, execution, shade, true);
    TerminalConnection* connection = terminals.registry.connection(id);
    execution->buffer->append("one");
    ASSERT_TRUE(runUntil([&] { return view->engine().rowText(0).startsWith(u"one"); }));
    // Acts as a window deleting its child widgets. The registry has to notice, as existingView
    // must answer null and not a dangling pointer, while the connection and the theme stay for the
    // next request.
    delete view;
    EXPECT_EQ(terminals.registry.existingView(id), nullptr);
    // Output that comes while there is no view waits for the next one.
    execution->buffer->append("two");
    turn();

    // Another execution given for the same identity is not taken: the first one's output and input go on.
    CorvaneTerminalView* next = terminals.registry.view(id, terminals.execution(), std::nullopt, true);
    EXPECT_EQ(terminals.registry.connection(id), connection);
    EXPECT_EQ(terminals.registry.existingView(id), next);
    EXPECT_TRUE(next->isHosted());
    EXPECT_EQ(terminals.registry.theme(id), shade);
    EXPECT_EQ(next->backgroundColor(), QColor(1, 2, 3));
    // The new engine starts empty and bytes the old view consumed are not replayed, so row 0
    // begins with two and not with onetwo.
    ASSERT_TRUE(runUntil([&] { return next->engine().rowText(0).startsWith(u"two"); }));
    execution->buffer->append("three");
    ASSERT_TRUE(runUntil([&] { return next->engine().rowText(0).startsWith(u"twothree"); }));
    next->send("x");
    turn();
    EXPECT_EQ(execution->calls.filter(QStringLiteral("send")), QStringList{"0 send x"});
    EXPECT_EQ(terminals.registry.liveViewCount(), 1);
}

TEST(TerminalViewRegistry, ThePumpLeavesTheLoopTurnsAndLogsTheEnd) {
    Registry terminals;
    LogCapture log;
    const ExecutionID id;
    auto execution = terminals.execution();
    CorvaneTerminalView* view = terminals.registry.view(id, execution, std::nullopt, false);
    // The output and its end are queued before the loop runs, so the pump has no need to wait for
    // data and must give way to the zero timer by itself. 200 KiB makes six full slices and one of
    // 8 KiB.
    execution->buffer->insert(QByteArray(200 * 1024, 'x'));
    execution->buffer->finish();
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    ASSERT_TRUE(runUntil([&] { return log.count(QStringLiteral("terminal output ended for ") + id.description()) == 1; }));
    EXPECT_GE(turns, 4); // 200 KiB in 32 KiB slices, a turn between each
    EXPECT_EQ(view->engine().rowText(0).trimmed().size(), view->columns());
}

// Hosting follows from the execution, not from the last argument. Two thousand line feeds scroll
// far past one screen: a hosted view keeps none of them, while the shell gathers scrollback that
// clearScrollback then empties.
TEST(TerminalViewRegistry, HostedViewsGetHostedScrollingAndNoScrollback) {
    Registry terminals;
    CorvaneTerminalView* hosted = terminals.registry.view(ExecutionID(), terminals.execution(true), std::nullopt, false);
    EXPECT_TRUE(hosted->isHosted());
    EXPECT_NE(hosted->hostedScroll(), nullptr);
    hosted->feed(QByteArray(2000, '\n'));
    EXPECT_EQ(hosted->scrollbackLength(), 0);
    CorvaneTerminalView* shell = terminals.registry.view(ExecutionID(), terminals.execution(), std::nullopt, true);
    EXPECT_FALSE(shell->isHosted());
    EXPECT_FALSE(shell->encodesModifiedReturn());
    shell->feed(QByteArray(2000, '\n'));
    EXPECT_GT(shell->scrollbackLength(), 0);
    shell->clearScrollback();
    EXPECT_EQ(shell->scrollbackLength(), 0);
}

// A note lasts four seconds. The first is due to vanish at 4 s, but the second came at 2 s and
// holds until 6 s: still there at 5.9 s, gone at 6. The first timer must not clear a note it did
// not set.
TEST(ProgramCopies, ANewerNoteStaysItsFullTime) {
    VirtualClock clock;
    ProgramCopies copies(clock);
    int notified = 0;
    QObject::connect(&copies, &ProgramCopies::latestChanged, [&] { ++notified; });
    const ExecutionID id;
    copies.note(id, 3);
    clock.advance(2s);
    copies.note(id, 3);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(copies.latest(), (ProgramCopy{id, 3, 2}));
    clock.advance(3900ms);
    turn();
    EXPECT_TRUE(copies.latest().has_value());
    clock.advance(100ms);
    turn();
    EXPECT_FALSE(copies.latest().has_value());
    EXPECT_EQ(notified, 3);
}

TEST(TerminalViewRegistry, AProgramsCopyIsNoted) {
    Registry terminals;
    const ExecutionID id;
    CorvaneTerminalView* view = terminals.registry.view(id, terminals.execution(), std::nullopt, false);
    // OSC 52 is the sequence with which a program sets the clipboard. Twelve base64 characters
    // with one pad carry eight bytes, yet one is reported, so the count is not one of bytes.
    view->feed("\x1b]52;c;8J+HqfCfh6o=\a");
    turn();
    ASSERT_TRUE(terminals.registry.programCopies().latest());
    EXPECT_EQ(terminals.registry.programCopies().latest()->characters, 1);
    EXPECT_EQ(terminals.registry.programCopies().latest()->execution, id);
    terminals.registry.setProgramsMayCopy(false);
    view->feed("\x1b]52;c;aGVsbG8=\a");
    turn();
    // The clock has not moved, so the first note is still the latest; the serial staying at 1 is
    // what shows that the second copy was not noted.
    EXPECT_EQ(terminals.registry.programCopies().serial(), 1);
}

TEST(TerminalViewRegistry, GoingWhileItsWorkWaitsTouchesNothingFreed) {
    VirtualClock clock;
    auto registry = std::make_unique<TerminalViewRegistry>(TerminalViewRegistry::Renderer::raster,
                                                           QApplication::clipboard(), clock);
    auto execution = std::make_shared<FakeExecution>(clock, true);
    execution->answerDelay = 50ms;
    const ExecutionID id;
    CorvaneTerminalView* view = registry->view(id, execution, std::nullopt, false);
    view->resize(500, 300); // a settle waits
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel); // a route question waits
    view->feed("\x1b]52;c;aGVsbG8=\a");
    turn(); // a hide timer waits; the pump waits for output
    ASSERT_TRUE(registry->programCopies().latest());
    ASSERT_EQ(execution->questions, 1);
    registry.reset();
    execution->buffer->append("after");
    // Five seconds pass both the 50 ms answer and the four-second note, and the write above wakes
    // whatever still reads, so the waiting work gets its chance to run after the registry is gone.
    // No call may reach the execution from it.
    clock.advance(5s);
    turn();
    EXPECT_TRUE(execution->calls.isEmpty());
}
