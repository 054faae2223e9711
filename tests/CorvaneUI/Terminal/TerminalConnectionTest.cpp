/*
 * Checks how a TerminalConnection carries events between a terminal view and a fake execution:
 * sizes, input, copies by the program, links and bells. The connection is the view's delegate,
 * queues what the view reports and works through it as the event loop turns, so tests act, call
 * turn() and then read io->calls. Entries there start with the milliseconds since the start, taken
 * from a virtual clock that moves only when a test advances it. A resize waits for the size to
 * settle, unless input comes first and pushes it ahead.
 */
#include "CorvaneUI/Terminal/TerminalConnection.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "FakeExecution.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// A view attached to a connection, with whatever the attaching itself caused cleared from the
// record. The callbacks capture `this`, so the struct must stay where it was built.
struct Connected {
    explicit Connected(bool hosted = false)
        : io(std::make_shared<FakeExecution>(clock, hosted))
        , connection(
              io, QApplication::clipboard(), [this] { return mayCopy; },
              [this](int characters) { copies.push_back(characters); }, clock) {
        connection.attach(&view);
        turn();
        io->calls.clear();
    }
    // The cell size as the fake writes it at the end of a resize entry.
    QString cellText() const {
        const CellPixels cell = view.cellPixels();
        return QStringLiteral("%1x%2").arg(cell.width()).arg(cell.height());
    }

    VirtualClock clock;
    std::shared_ptr<FakeExecution> io;
    CorvaneTerminalView view;
    // Read anew at each copy, so a test can change it after the connection is built.
    bool mayCopy = true;
    // One entry for each copy let through, holding its number of characters.
    std::vector<int> copies;
    // Declared last, so it is built after the clock, execution and view it uses and destroyed
    // before them.
    TerminalConnection connection;
};

// Records the URLs the system is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot name "open", which is why the class needs Q_OBJECT and a
    // public slot. The schemes that should be refused are caught as well: opened by mistake, they
    // show up in `opened` instead of starting a program.
    UrlRecorder() {
        for (const char* scheme : {"http", "https", "mailto", "ftp", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // URL handlers are registered for the whole process, so one left behind would point at a
    // destroyed object in later tests.
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https", "mailto", "ftp", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

TEST(TerminalConnection, SizeChangesSettleIntoOneResizeWithTheLastSize) {
    Connected terminal;
    terminal.connection.sizeChanged(terminal.view, 80, 24);
    turn();
    terminal.clock.advance(20ms);
    terminal.connection.sizeChanged(terminal.view, 90, 30);
    turn();
    terminal.clock.advance(20ms);
    terminal.connection.sizeChanged(terminal.view, 100, 40);
    turn();
    // The changes came at 0, 20 and 40 ms, and each restarts the wait of 60 ms. At 99 ms nothing
    // has gone out yet; the next millisecond sends the last size alone.
    terminal.clock.advance(59ms);
    turn();
    EXPECT_TRUE(terminal.io->calls.isEmpty());
    terminal.clock.advance(1ms);
    turn();
    EXPECT_EQ(terminal.io->calls, QStringList{QStringLiteral("100 resize 100x40 ") + terminal.cellText()});
}

// The engine changes size with the program, at the settle; a burst that ends at the size the program
// has leaves both be, unless the engine changed size meanwhile: then the program redraws.
TEST(TerminalConnection, TheEngineResizesWithTheProgramAndABurstBackToItsSizeRedrawsOnlyWhenNeeded) {
    Connected terminal;
    const QString cell = terminal.cellText();
    const auto settle = [&] {
        // The connection has to take the size change in and start its wait before the clock moves,
        // or the advance would not count towards it.
        turn();
        terminal.clock.advance(TerminalConnection::resizeSettle);
        turn();
    };
    terminal.connection.sizeChanged(terminal.view, 90, 30);
    turn();
    // The engine keeps its old size until the settle, together with the program.
    EXPECT_NE(terminal.view.columns(), 90);
    settle();
    EXPECT_EQ(QSize(terminal.view.columns(), terminal.view.rows()), QSize(90, 30));
    terminal.io->calls.clear();

    // Shrunk to nothing and grown back within the settle: the engine never shrank.
    terminal.connection.sizeChanged(terminal.view, 2, 1);
    terminal.connection.sizeChanged(terminal.view, 90, 30);
    settle();
    EXPECT_TRUE(terminal.io->calls.isEmpty()) << terminal.io->calls.join(", ").toStdString();

    // The engine resized by another hand, and back: what it dropped must come again.
    terminal.view.fitEngine(2, 1);
    // The program already has 90x30, so comparing with its size alone would send nothing. The
    // engine did go through 2x1, though, and needs a redraw to get its contents back.
    terminal.connection.sizeChanged(terminal.view, 90, 30);
    settle();
    EXPECT_EQ(QSize(terminal.view.columns(), terminal.view.rows()), QSize(90, 30));
    EXPECT_EQ(terminal.io->calls, QStringList{QStringLiteral("%1 redraw").arg(terminal.io->nowMs() - terminal.io->startMs)});

    terminal.io->calls.clear();
    terminal.connection.sizeChanged(terminal.view, 100, 40);
    settle();
    EXPECT_EQ(terminal.io->calls.size(), 1);
    // Only the end is compared, because the entry starts with a time that depends on the settles
    // before it.
    EXPECT_TRUE(terminal.io->calls.value(0).endsWith(QStringLiteral("resize 100x40 ") + cell));
}

// A program sized by nobody yet draws at a size of its own, and a taller screen than the shown engine's
// would scroll its first rows away: a shown view's first size is no burst and goes without a settle.
TEST(TerminalConnection, AShownViewsFirstSizeGoesAtOnceAndLaterOnesSettle) {
    Connected terminal;
    terminal.view.resize(640, 400);
    terminal.view.show();
    turn();
    ASSERT_TRUE(terminal.view.isVisible());
    const QString first = QStringLiteral("resize %1x%2 ").arg(terminal.view.columns()).arg(terminal.view.rows()) +
                          terminal.cellText();
    // The stamp 0 shows that no settle was waited for: the clock has not moved since the start.
    EXPECT_EQ(terminal.io->calls, QStringList{QStringLiteral("0 ") + first});

    terminal.view.resize(500, 300);
    turn();
    // The second size is held back: the count still includes only the first resize.
    EXPECT_EQ(terminal.io->calls.size(), 1);
    terminal.clock.advance(TerminalConnection::resizeSettle);
    turn();
    EXPECT_EQ(terminal.io->calls.size(), 2);
    EXPECT_TRUE(terminal.io->calls.value(1).endsWith(
        QStringLiteral("resize %1x%2 ").arg(terminal.view.columns()).arg(terminal.view.rows()) + terminal.cellText()))
        << terminal.io->calls.join(u", ").toStdString();
    terminal.view.hide();
}

TEST(TerminalConnection, InputAfterASizeChangeFollowsItsResize) {
    Connected terminal;
    terminal.connection.sizeChanged(terminal.view, 80, 24);
    turn();
    terminal.clock.advance(10ms);
    // Typed 10 ms into the wait, so the resize goes out at 10 ms instead of 60, and the key
    // follows it. The long advance afterwards shows that the settle does not send the resize a
    // second time.
    terminal.view.send("x");
    turn();
    terminal.clock.advance(100ms);
    turn();
    EXPECT_EQ(terminal.io->calls, (QStringList{QStringLiteral("10 resize 80x24 ") + terminal.cellText(),
                                               QStringLiteral("10 send x")}));
}

TEST(TerminalConnection, EachCallEndsBeforeTheNextEventIsTaken) {
    Connected terminal;
    terminal.io->callDuration = 5ms;
    terminal.view.send("a");
    terminal.view.send("b");
    terminal.view.send("c");
    turn();
    // Each step lasts as long as one call, so the call under way ends and the next starts at its
    // own time: 0, 5 and 10.
    for (int step = 0; step < 3; ++step) {
        terminal.clock.advance(5ms);
        turn();
    }
    EXPECT_EQ(terminal.io->calls, (QStringList{"0 send a", "5 send b", "10 send c"}));
}

TEST(TerminalConnection, InputGoesOnAtOnceOnlyWhenNothingBeforeItWaits) {
    Connected terminal(true);
    // Lets the fake take input directly, which it records as "now" instead of "send".
    terminal.io->sendsNow = true;
    terminal.io->callDuration = 5ms;
    auto scroll = std::make_unique<HostedScroll>(terminal.io, &terminal.view, 16ms, terminal.clock);
    // The view takes ownership of the scroll below, so a plain pointer is kept to set its state
    // later.
    HostedScroll* hosted = scroll.get();
    terminal.view.setHostedScroll(std::move(scroll));

    terminal.view.send("a");
    // A resize waiting to settle, then the history to leave: both go first, and input typed meanwhile
    // waits its turn behind them.
    terminal.connection.sizeChanged(terminal.view, 80, 24);
    terminal.view.send("b");
    turn();
    // Set after "b" was taken up, so leaving the history falls between "b" and "c".
    hosted->setHistoryMayBeShown(true);
    terminal.view.send("c");
    turn();
    terminal.view.send("d");
    // Five calls of 5 ms follow "a": the resize at 0, "b" at 5, the leave at 10, "c" at 15 and "d"
    // at 20. All are done by 25 ms, so at 30 ms nothing waits and "e" can go directly.
    for (int step = 0; step < 6; ++step) {
        terminal.clock.advance(5ms);
        turn();
    }
    terminal.view.send("e");
    // A resize taken in and waiting to settle still goes before the next input.
    terminal.connection.sizeChanged(terminal.view, 90, 30);
    turn();
    // The waiting resize goes out at 30 ms, long before its settle, and takes 5 ms, so "f" is sent
    // at 35.
    terminal.view.send("f");
    turn();
    terminal.clock.advance(10ms);
    turn();
    EXPECT_EQ(terminal.io->calls,
              (QStringList{"0 now a", QStringLiteral("0 resize 80x24 ") + terminal.cellText(), "5 send b",
                           "10 leave", "15 send c", "20 send d", "30 now e",
                           QStringLiteral("30 resize 90x30 ") + terminal.cellText(), "35 send f"}));
}

TEST(TerminalConnection, InputLeavesTheHistoryFirstWhenItMayBeShown) {
    Connected terminal(true);
    auto scroll = std::make_unique<HostedScroll>(terminal.io, &terminal.view, 16ms, terminal.clock);
    HostedScroll* hosted = scroll.get();
    terminal.view.setHostedScroll(std::move(scroll));
    TerminalConnection connection(
        terminal.io, nullptr, [] { return true; }, nullptr, terminal.clock);
    // Takes the view over from the connection that Connected made, so the input below runs through
    // this one.
    connection.attach(&terminal.view);
    hosted->setHistoryMayBeShown(true);
    terminal.view.send("k");
    turn();
    terminal.view.send("j");
    turn();
    // Leaving happens once: the first key clears the flag, and the second goes out alone.
    EXPECT_EQ(terminal.io->calls, (QStringList{"0 leave", "0 send k", "0 send j"}));
    EXPECT_FALSE(hosted->historyMayBeShown());
}

TEST(TerminalConnection, AViewDeletedUnderItIsLetGoAndTheNextOneIsServed) {
    VirtualClock clock;
    auto io = std::make_shared<FakeExecution>(clock, true);
    // Each view owns its own scroll state, marked as possibly showing the history, so serving it
    // must begin with a leave.
    auto hostedView = [&] {
        auto view = std::make_unique<CorvaneTerminalView>();
        view->setHostedScroll(std::make_unique<HostedScroll>(io, view.get(), 16ms, clock));
        view->hostedScroll()->setHistoryMayBeShown(true);
        return view;
    };
    TerminalConnection connection(
        io, nullptr, [] { return true; }, nullptr, clock);
    auto first = hostedView();
    connection.attach(first.get());
    turn();
    io->calls.clear();
    // Deleted by its window with the key still queued: the connection must not reach its scroll state.
    first->send("k");
    // The loop has not turned since the key was sent, so the key is handled only after the view
    // and its scroll are gone.
    first.reset();
    turn();
    EXPECT_EQ(connection.view(), nullptr);

    auto second = hostedView();
    connection.attach(second.get());
    second->send("j");
    turn();
    // "k" is still sent, but without a leave, as the scroll state that would have asked for one
    // died with the first view. The second view's own state brings the leave before "j".
    EXPECT_EQ(io->calls, (QStringList{"0 send k", "0 leave", "0 send j"}));
    EXPECT_FALSE(second->hostedScroll()->historyMayBeShown());

    // Attaching another view lets the one before go: it no longer calls the connection.
    CorvaneTerminalView third;
    connection.attach(&third);
    EXPECT_EQ(second->delegate(), nullptr);
    EXPECT_EQ(third.delegate(), &connection);
}

TEST(TerminalConnection, RefusedInputSendsNoAnswerEither) {
    Connected terminal;
    terminal.view.setRefusesInput(true);
    // ESC [6n asks for the cursor position, and the engine's reply travels the same way as typed
    // input, so refusing input must hold back both.
    terminal.view.feed("\x1b[6n");
    terminal.view.send("typed");
    turn();
    EXPECT_TRUE(terminal.io->calls.isEmpty());
    terminal.view.setRefusesInput(false);
    terminal.view.feed("\x1b[6n");
    turn();
    // Just the new reply appears, so what was refused is dropped and not kept for later. The fake
    // writes ESC as %1B, and 1;1 is the top left corner.
    EXPECT_EQ(terminal.io->calls, QStringList{"0 send %1B[1;1R"});
}

TEST(TerminalConnection, ProgramCopiesReachTheClipboardOnlyWhenAllowed) {
    Connected terminal;
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // OSC 52 with the target "c" sets the clipboard from base64 data, here the five characters
    // that `copies` reports below.
    terminal.view.feed("\x1b]52;c;aGVsbG8=\a");
    turn();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    EXPECT_EQ(terminal.copies, std::vector<int>{5});

    // Refused in turn: a target other than "c", a request to read the clipboard, empty data, and
    // base64 that lacks its padding. The clipboard is set anew before each, so every case is
    // judged alone.
    for (const QByteArray& refused : {QByteArray("\x1b]52;p;aGVsbG8=\a"), QByteArray("\x1b]52;c;?\a"),
                                      QByteArray("\x1b]52;c;\a"), QByteArray("\x1b]52;c;aGVsbG8\a")}) {
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        terminal.view.feed(refused);
        turn();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept")) << refused.constData();
    }
    terminal.mayCopy = false;
    terminal.view.feed("\x1b]52;c;aGVsbG8=\a");
    turn();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // The list still has its one entry, so refused copies are not reported either.
    EXPECT_EQ(terminal.copies, std::vector<int>{5});
}

TEST(TerminalConnection, LinksOpenThroughTheViewOrTheSystemOrBeep) {
    Connected terminal;
    UrlRecorder system;
    BeepCounter beeps;
    // Spaces and the line end around the link are trimmed before it is opened.
    terminal.connection.requestOpenLink(terminal.view, QStringLiteral("  https://example.com/a \n"));
    terminal.connection.requestOpenLink(terminal.view, QStringLiteral("mailto:someone@example.com"));
    EXPECT_EQ(system.opened,
              (QList<QUrl>{QUrl("https://example.com/a"), QUrl("mailto:someone@example.com")}));
    EXPECT_TRUE(terminal.view.linkWasRequested);
    // The view has no link handler yet, and these schemes are not passed to the system, so each
    // link ends in one beep.
    terminal.connection.requestOpenLink(terminal.view, QStringLiteral("ftp://example.com/f"));
    terminal.connection.requestOpenLink(terminal.view, QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(beeps.count, 2);
    QStringList taken;
    // Once set, the view's handler is asked first. By returning true it settles the matter, so the
    // ftp link that beeped before now neither beeps nor reaches the system.
    terminal.view.openLink = [&](const QString& link) {
        taken.append(link);
        return true;
    };
    terminal.connection.requestOpenLink(terminal.view, QStringLiteral("ftp://example.com/f"));
    EXPECT_EQ(beeps.count, 2);
    EXPECT_EQ(taken, QStringList{"ftp://example.com/f"});
    EXPECT_EQ(system.opened.size(), 2);
    // The program's own bell takes the same way out as a refused link and raises the count to
    // three.
    terminal.view.feed("\a");
    EXPECT_EQ(beeps.count, 3);
}

#include "TerminalConnectionTest.moc"
