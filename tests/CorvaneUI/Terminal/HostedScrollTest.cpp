/*
 * Drives a HostedScroll with wheel events against a fake execution and a virtual clock, so that
 * routing and pacing can be checked without real time passing. Each test builds a Scrolling, hands
 * it events and calls answer() to let the pending question about the program resolve. handle()
 * returns true when the scroll takes the event, also while the route is still unknown, and false
 * when the event is left to the terminal. Commands are read back from io->calls, where each entry
 * starts with its time in milliseconds.
 */
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "FakeExecution.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

struct Scrolling {
    Scrolling()
        : io(std::make_shared<FakeExecution>(clock, true))
        , scroll(io, &view, 16ms, clock) {}
    // Moves the clock by exactly the fake's delay, then lets the due work run. The first commands
    // below are stamped 5, which is this delay counted from zero.
    void answer() {
        clock.advance(io->answerDelay);
        turn();
    }
    WheelInput pixels(double dy, Qt::ScrollPhase phase = Qt::ScrollUpdate) const {
        return WheelInput{.pixelDelta = QPointF(0, dy), .phase = phase};
    }
    // Qt counts 120 units of angle to a wheel notch, so notch(-2) carries -240. The tests below
    // expect three lines for each notch.
    WheelInput notch(int notches = 1) const { return WheelInput{.angleDelta = QPoint(0, 120 * notches)}; }

    // Members are built in this order, and the scroll's constructor is given the other three, so
    // it has to stay last.
    VirtualClock clock;
    std::shared_ptr<FakeExecution> io;
    CorvaneTerminalView view;
    HostedScroll scroll;
};

} // namespace

TEST(HostedScroll, ShiftAndAltGoToTheTerminal) {
    Scrolling terminal;
    EXPECT_FALSE(terminal.scroll.handle(WheelInput{.angleDelta = QPoint(0, 120), .modifiers = Qt::ShiftModifier}));
    EXPECT_FALSE(terminal.scroll.handle(WheelInput{.angleDelta = QPoint(0, 120), .modifiers = Qt::AltModifier}));
    // The modifiers are looked at before the route, so not even a question goes out.
    EXPECT_EQ(terminal.io->questions, 0);
}

TEST(HostedScroll, EventsBeforeTheAnswerAreReplayedInOrderAndPaced) {
    Scrolling terminal;
    EXPECT_TRUE(terminal.scroll.handle(terminal.notch(1)));
    EXPECT_TRUE(terminal.scroll.handle(terminal.notch(-2)));
    // The second event joins the question already under way instead of asking again.
    EXPECT_EQ(terminal.io->questions, 1);
    terminal.answer();
    // The first command goes at once; the second waits out the interval.
    EXPECT_EQ(terminal.io->calls, QStringList{"5 scroll 3"});
    EXPECT_TRUE(terminal.scroll.historyMayBeShown());
    // 5 ms for the answer plus the 16 ms interval gives the stamp 21, and two notches down at
    // three lines each give -6.
    terminal.clock.advance(16ms);
    turn();
    EXPECT_EQ(terminal.io->calls, (QStringList{"5 scroll 3", "21 scroll -6"}));
}

TEST(HostedScroll, PreciseDeltasGatherIntoLines) {
    Scrolling terminal;
    const double line = std::ceil(terminal.view.cellSize().height());
    terminal.scroll.handle(terminal.pixels(line * 6 / 17, Qt::ScrollBegin));
    terminal.answer();
    terminal.scroll.handle(terminal.pixels(line * 6 / 17));
    terminal.scroll.handle(terminal.pixels(line * 6 / 17));
    turn();
    // Three deltas of 6/17 make 18/17 of a line: one whole line is sent and 1/17 stays as the
    // fraction.
    EXPECT_EQ(terminal.io->calls, QStringList{"5 scroll 1"});
    EXPECT_NEAR(terminal.scroll.fraction(), 1.0 / 17, 1e-9);
    // 1/17 less 2/17 leaves -1/17. That is short of a whole line either way, so no command follows
    // however long the clock runs.
    terminal.scroll.handle(terminal.pixels(-line * 2 / 17));
    terminal.clock.advance(100ms);
    turn();
    EXPECT_EQ(terminal.io->calls, QStringList{"5 scroll 1"});
    EXPECT_NEAR(terminal.scroll.fraction(), -1.0 / 17, 1e-9);
}

TEST(HostedScroll, LinesGatheredDuringTheIntervalGoInOneCommand) {
    Scrolling terminal;
    terminal.scroll.handle(terminal.notch());
    terminal.answer();
    for (int i = 0; i < 4; ++i)
        terminal.scroll.handle(terminal.notch());
    // The clock has not moved since the first command, so the four notches stay gathered here and
    // leave as 4 x 3 = 12 lines at 21 ms.
    turn();
    terminal.clock.advance(16ms);
    turn();
    EXPECT_EQ(terminal.io->calls, (QStringList{"5 scroll 3", "21 scroll 12"}));
}

TEST(HostedScroll, TheRouteIsKeptForASecondAndForAGesture) {
    Scrolling terminal;
    terminal.io->tracksMouse = true;
    EXPECT_TRUE(terminal.scroll.handle(terminal.pixels(10, Qt::ScrollBegin)));
    terminal.answer();
    EXPECT_FALSE(terminal.scroll.handle(terminal.pixels(10)));
    terminal.clock.advance(2s);
    // The gesture goes on, its momentum too: still the program's, without asking.
    EXPECT_FALSE(terminal.scroll.handle(terminal.pixels(10, Qt::ScrollMomentum)));
    EXPECT_EQ(terminal.io->questions, 1);
    // A new gesture after the second asks again, and now the history takes it.
    terminal.io->tracksMouse = false;
    EXPECT_TRUE(terminal.scroll.handle(terminal.pixels(40, Qt::ScrollBegin)));
    EXPECT_EQ(terminal.io->questions, 2);
    terminal.answer();
    // A notch belongs to no gesture, but it falls within the second for which the last answer is
    // kept, so the count of questions stays at two.
    EXPECT_TRUE(terminal.scroll.handle(terminal.notch()));
    EXPECT_EQ(terminal.io->questions, 2);
}

TEST(HostedScroll, AnUnknownAnswerRoutesToTheProgram) {
    Scrolling terminal;
    terminal.io->tracksMouse = std::nullopt;
    terminal.view.feed("\x1b[?1000h"); // the program asks for mouse reports
    // A report starts with ESC [ M and a button byte. Wheel up is button code 64 and the protocol
    // adds 32, which gives 96, the backtick counted below.
    QByteArray reports;
    struct Recorder : TerminalViewDelegate {
        QByteArray* out;
        void sizeChanged(CorvaneTerminalView&, int, int) override {}
        void send(CorvaneTerminalView&, QByteArrayView bytes) override { *out += bytes.toByteArray(); }
        void requestOpenLink(CorvaneTerminalView&, const QString&) override {}
        void bell(CorvaneTerminalView&) override {}
        void clipboardWrite(CorvaneTerminalView&, const QByteArray&) override {}
    } recorder;
    recorder.out = &reports;
    terminal.view.setDelegate(&recorder);
    EXPECT_TRUE(terminal.scroll.handle(terminal.notch()));
    terminal.answer();
    // The recorder is destroyed before the view, so the view must drop its pointer first. The held
    // notch has already been replayed by answer().
    terminal.view.setDelegate(nullptr);
    EXPECT_TRUE(terminal.io->calls.isEmpty());
    // Three wheel-up presses reported to the program (button 4).
    EXPECT_EQ(reports.count("\x1b[M`"), 3);
    EXPECT_FALSE(terminal.scroll.handle(terminal.notch()));
}
