/*
 * Runs real programs, mostly short sh scripts, on real pseudo-terminals and checks their output,
 * input, signals and endings. Most tests create a terminal, start it with a recorder, wait until
 * the recorder holds what they expect, and give the terminal up through `awaitRelease`. The
 * program's ending and the end of its output are separate reports that may come in either order,
 * so a test waits for the output's end before it judges the final text. Scripts often stop at
 * `read go`, which lets the test decide when the next output comes.
 */
#include "CorvaneCore/Platform/PseudoTerminal.h"

#include "ProcessAtPid.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

// The whole environment of the child, so that the results do not depend on who runs the tests.
const QStringList environment{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};

// What a started terminal delivered; filled on the terminal's thread, which may still deliver after the
// test has ended, so the callbacks share the state rather than point at the recorder.
class Recorder {
public:
    // Call it before `start`: it replaces the function without the lock, and the terminal's thread
    // uses it from then on.
    void pauseAfter(std::function<bool(int chunk)> decide) { m_state->pauseAfter = std::move(decide); }

    void start(PseudoTerminal& terminal) {
        terminal.start(
            [state = m_state](QByteArray chunk) {
                std::lock_guard guard(state->lock);
                state->output += chunk;
                ++state->farChunks;
                // True asks for a pause. Chunks are counted from 1 over both ways of reading. The
                // decision runs under the lock, so it must not call the recorder's own methods,
                // which would wait for the same lock.
                return state->pauseAfter(++state->chunks);
            },
            [state = m_state] {
                std::lock_guard guard(state->lock);
                state->ended = true;
            },
            [state = m_state](PseudoTerminal::Ending e) {
                std::lock_guard guard(state->lock);
                state->ending = e;
            });
    }
    // Also reads on the calling thread while output is small; `pauseAfter` decides there too.
    void readNear(PseudoTerminal& terminal, QObject* context) {
        // `here` is fixed when this is called, so each delivery is checked against the thread that
        // asked for it. That thread must run its event loop for anything to arrive.
        terminal.readNear(context, [state = m_state, here = QThread::currentThread()](QByteArray chunk) {
            std::lock_guard guard(state->lock);
            EXPECT_EQ(QThread::currentThread(), here);
            state->output += chunk;
            ++state->nearChunks;
            return state->pauseAfter(++state->chunks);
        });
    }
    int nearChunks() {
        std::lock_guard guard(m_state->lock);
        return m_state->nearChunks;
    }
    int farChunks() {
        std::lock_guard guard(m_state->lock);
        return m_state->farChunks;
    }
    QByteArray text() {
        std::lock_guard guard(m_state->lock);
        return m_state->output;
    }
    // Whether the program's ending was reported. The output may still have more to come.
    bool hasEnded() {
        std::lock_guard guard(m_state->lock);
        return m_state->ending.has_value();
    }
    // Whether the output has come to its end, which says nothing about the program's ending.
    bool outputEnded() {
        std::lock_guard guard(m_state->lock);
        return m_state->ended;
    }
    // Runs the event loop while it waits. If no ending comes, it returns exit status -1, which no
    // program can have, so the caller's comparison fails too instead of reading an empty value.
    PseudoTerminal::Ending takeEnding() {
        EXPECT_TRUE(runUntil([this] { return hasEnded(); })) << "the ending was not reported";
        std::lock_guard guard(m_state->lock);
        return m_state->ending.value_or(PseudoTerminal::Ending::exited(-1));
    }

private:
    struct State {
        std::mutex lock;
        QByteArray output;
        int chunks = 0;
        int nearChunks = 0;
        int farChunks = 0;
        bool ended = false;
        // Empty until the ending is reported, so `hasEnded` needs no flag of its own.
        std::optional<PseudoTerminal::Ending> ending;
        std::function<bool(int chunk)> pauseAfter = [](int) { return false; };
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Creates the terminal with 80 columns and 24 rows, and records nothing until a recorder starts
// it. With `pipes` the program's output and errors come through two pipes while its input stays on
// the terminal; with `raw` the terminal neither echoes input nor collects it into lines.
std::shared_ptr<PseudoTerminal> terminalRunning(const QString& script, bool pipes = false, bool raw = false,
                                                const QString& directory = QDir::tempPath()) {
    return PseudoTerminal::create(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("sh"), QStringLiteral("-c"), script}, environment,
                                  directory, 80, 24, CellPixels::nominal(), pipes, raw);
}

// A terminal lets go of itself just after it has reported its ending and the end of its output (or after
// a close), and is then taken down on its own thread; waits until that thread has ended, so that no
// terminal outlives the test.
void awaitRelease(std::shared_ptr<PseudoTerminal>& terminal) {
    // The weak pointer and the thread count are both taken before the reset, since the terminal
    // may go at any moment after it. The caller's pointer has to be the last one the test holds,
    // or the weak pointer never expires.
    const std::weak_ptr<PseudoTerminal> weak = terminal;
    const int threads = test::threadCount();
    terminal.reset();
    EXPECT_TRUE(runUntil([&] { return weak.expired() && test::threadCount() < threads; }))
        << "the terminal did not let go of itself";
    // Objects given to `deleteLater` go only when the event loop handles that event. Sending it
    // here removes them before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(CellPixels, RaisesSmallCellsAndClampsTheWindowSize) {
    // Zero and negative sizes both become 1, so a cell always has an area.
    const CellPixels tiny(0, -3);
    EXPECT_EQ(tiny.width(), 1);
    EXPECT_EQ(tiny.height(), 1);
    EXPECT_EQ(CellPixels::nominal(), CellPixels(16, 32));

    // 5000 columns of 16 pixels are 80000, more than the 16-bit field holds, so the width is
    // clamped to 65535 instead of wrapping. 40 rows of 32 pixels are 1280 and fit.
    const winsize wide = CellPixels(16, 32).windowSize(5000, 40);
    EXPECT_EQ(wide.ws_col, 5000);
    EXPECT_EQ(wide.ws_row, 40);
    EXPECT_EQ(wide.ws_xpixel, 65535);
    EXPECT_EQ(wide.ws_ypixel, 1280);
    // -2 columns become 0, and the pixel width follows from that 0. 70000 rows stop at 65535.
    const winsize negative = CellPixels(16, 32).windowSize(-2, 70000);
    EXPECT_EQ(negative.ws_col, 0);
    EXPECT_EQ(negative.ws_row, 65535);
    EXPECT_EQ(negative.ws_xpixel, 0);
}

TEST(PseudoTerminal, RunsTheProgramOnANewTerminalAndReportsItsExit) {
    // /dev/tty opens only for a process with a controlling terminal.
    auto terminal =
        terminalRunning("tty -s && echo on-a-tty; : </dev/tty && echo controlling; stty size; exit 3");
    Recorder recorder;
    recorder.start(*terminal);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(3));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("on-a-tty")) << recorder.text().constData();
    EXPECT_TRUE(recorder.text().contains("controlling")) << recorder.text().constData();
    // `stty size` prints rows before columns, the reverse of the order in which `create` takes
    // them.
    EXPECT_TRUE(recorder.text().contains("24 80")) << recorder.text().constData();
    awaitRelease(terminal);
}

TEST(PseudoTerminal, EndsWith125ForAMissingFolderAnd127ForAMissingProgram) {
    // Creation still gives a terminal when the program cannot run. The failure comes as an
    // ordinary ending, so callers have one path for both.
    auto noFolder = terminalRunning("exit 0", false, false, QStringLiteral("/nonexistent/folder"));
    Recorder first;
    first.start(*noFolder);
    EXPECT_EQ(first.takeEnding(), PseudoTerminal::Ending::exited(125));

    auto noProgram =
        PseudoTerminal::create(QStringLiteral("/nonexistent/program"), {QStringLiteral("program")},
                               environment, QDir::tempPath(), 80, 24, CellPixels::nominal());
    Recorder second;
    second.start(*noProgram);
    EXPECT_EQ(second.takeEnding(), PseudoTerminal::Ending::exited(127));
    awaitRelease(noFolder);
    awaitRelease(noProgram);
}

TEST(PseudoTerminal, ChildGetsOnlyTheStandardDescriptorsAndDefaultSignals) {
    // A descriptor of ours without close-on-exec must not reach the child either.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // Fails if the descriptor took a standard number, where the child would have one anyway and
    // the check would prove nothing.
    ASSERT_GE(leaky, 3);
    // An ignored signal stays ignored across exec, so the child shows a clean mask only if the
    // disposition is reset before its program runs.
    std::signal(SIGPIPE, SIG_IGN);
    auto terminal = terminalRunning(
        "ls /proc/self/fd | tr '\\n' ' '; echo; grep -E '^Sig(Ign|Blk)' /proc/self/status", true);
    Recorder recorder;
    recorder.start(*terminal);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    ::close(leaky);
    // The output came through a pipe, not the terminal, so lines end in a bare newline and can be
    // split on it.
    const QString text = QString::fromUtf8(recorder.text());
    // ls itself holds one descriptor for reading the folder.
    const QStringList fds = text.section(u'\n', 0, 0).split(u' ', Qt::SkipEmptyParts);
    // At most 0, 1, 2 and the one `ls` opened. The numbers are checked below as well, since a
    // leaked descriptor could hide behind a low count.
    EXPECT_LE(fds.size(), 4) << qPrintable(text);
    for (const QString& fd : fds)
        EXPECT_LE(fd.toInt(), 3) << qPrintable(text);
    // The C library keeps the signals just below SIGRTMIN for itself and refuses to change them, so an ignore
    // inherited from whoever started the tests may stay there.
    const qsizetype at = text.indexOf(QStringLiteral("SigIgn:\t"));
    // The label is 8 characters long with its tab, and 16 hexadecimal digits follow it.
    ASSERT_GE(at, 0) << qPrintable(text);
    quint64 ignored = text.mid(at + 8, 16).toULongLong(nullptr, 16);
    // Signal n is bit n - 1, so signal 32 clears bit 31.
    for (int reserved = 32; reserved < SIGRTMIN; ++reserved)
        ignored &= ~(quint64(1) << (reserved - 1));
    // An inherited ignore of SIGPIPE, signal 13, would show here as 0x1000.
    EXPECT_EQ(ignored, 0u) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("SigBlk:\t0000000000000000"))) << qPrintable(text);
    awaitRelease(terminal);
}

TEST(PseudoTerminal, TerminalsMadeSideBySideEachRunTheirOwnProgramAlone) {
    // Viewers are made on several worker threads at once: each child runs its own program, on its own
    // terminal, with none of the other creations' descriptors.
    constexpr int count = 12;
    std::vector<std::shared_ptr<PseudoTerminal>> terminals(count);
    std::vector<std::thread> makers;
    // A starting line: every thread counts itself in and spins until all 12 are there, so that the
    // creations really overlap.
    std::atomic<int> ready{0};
    for (int i = 0; i < count; ++i)
        makers.emplace_back([&terminals, &ready, i] {
            ready.fetch_add(1);
            while (ready.load() < count)
                std::this_thread::yield();
            // Each thread fills only its own element of a vector that already has its full size,
            // so no lock is needed. The sizes differ per terminal, which shows a program that
            // landed on another one's terminal.
            terminals[i] = PseudoTerminal::create(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("echo \"run %1 $(stty size)\"; ls /proc/self/fd | tr '\\n' ' '; echo").arg(i)},
                environment, QDir::tempPath(), 40 + i, 10 + i, CellPixels::nominal(), true);
        });
    for (std::thread& maker : makers)
        maker.join();
    std::vector<Recorder> recorders(count);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(terminals[i]);
        recorders[i].start(*terminals[i]);
    }
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(recorders[i].takeEnding(), PseudoTerminal::Ending::exited(0)) << i;
        ASSERT_TRUE(runUntil([&] { return recorders[i].outputEnded(); }));
        const QString text = QString::fromUtf8(recorders[i].text());
        // For i = 3 this is "run 3 13 43": rows 10 + 3, then columns 40 + 3.
        EXPECT_TRUE(text.contains(QStringLiteral("run %1 %2 %3\n").arg(i).arg(10 + i).arg(40 + i))) << qPrintable(text);
        // The second line is the list of descriptors, held to the same limit as for a single
        // child.
        const QStringList fds = text.section(u'\n', 1, 1).split(u' ', Qt::SkipEmptyParts);
        EXPECT_LE(fds.size(), 4) << qPrintable(text);
        for (const QString& fd : fds)
            EXPECT_LE(fd.toInt(), 3) << qPrintable(text);
    }
    for (std::shared_ptr<PseudoTerminal>& terminal : terminals)
        awaitRelease(terminal);
}

TEST(PseudoTerminal, OutputThroughPipesEndsOnlyWhenBothPipesHaveEnded) {
    // The standard output pipe ends first; the error pipe stays open until the program is told to go on.
    auto terminal = terminalRunning("echo out; exec 1>&-; read go; echo err >&2", true);
    ASSERT_EQ(terminal->pipes().size(), 2);
    Recorder recorder;
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("out"); }));
    // One pipe's end must not pass for the end of all output, or "err" would be lost.
    EXPECT_FALSE(recorder.outputEnded());
    terminal->write("go\n");
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("err"));
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    awaitRelease(terminal);
}

TEST(PseudoTerminal, PausedReadingWaitsForResume) {
    // The program goes on only when told to, so that the first chunk holds its first line alone.
    auto terminal = terminalRunning("stty -echo; echo first; read go; echo second; echo third");
    Recorder recorder;
    // Pauses after the first chunk. Echo is off in the script, so the "go" typed below cannot come
    // back as output.
    recorder.pauseAfter([](int chunk) { return chunk == 1; });
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("first"); }));
    terminal->write("go\n");
    // Paused: the rest waits in the terminal even after the child has ended.
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    // The ending was reported although output is still unread: a pause holds back the reading, not
    // the exit.
    EXPECT_FALSE(recorder.text().contains("second"));
    terminal->resumeReading();
    // The second call finds nothing paused and must change nothing.
    terminal->resumeReading();
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("third"));
    awaitRelease(terminal);
}

TEST(PseudoTerminal, InputWrittenBeforeStartReachesTheProgram) {
    // The "got:" comes only from the program, so an echo of the input could not pass for an
    // answer.
    auto terminal = terminalRunning("read line; echo \"got:$line\"", false, true);
    terminal->write("hello\n");
    Recorder recorder;
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("got:hello")) << recorder.text().constData();
    awaitRelease(terminal);
}

TEST(PseudoTerminal, LargeInputIsWrittenAsTheTerminalTakesIt) {
    // More than the terminal's buffer holds: the rest waits for the write source.
    QByteArray input;
    for (int i = 0; i < 20000; ++i)
        input += "0123456789\n";
    // 20000 lines of 11 bytes are 220000. `head` stops after exactly that many, so the program
    // ends without an end of input, and a lost byte would leave it waiting.
    auto terminal = terminalRunning(QStringLiteral("head -c %1 | wc -c").arg(input.size()), false, true);
    Recorder recorder;
    recorder.start(*terminal);
    terminal->write(input);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains(QByteArray::number(input.size()))) << recorder.text().constData();
    awaitRelease(terminal);
}

TEST(PseudoTerminal, InputKeepsItsOrderWhetherWrittenAtOnceOrAfterAFullTerminal) {
    // Small writes, written by the caller while nothing waits, between large ones that fill the
    // terminal and wait for the write source; from the test's thread and from another one in turn.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QByteArray expected;
    QByteArray large;
    for (int i = 0; i < 12000; ++i)
        large += "0123456789\n";
    // Each round is 50 numbered lines and then one large piece of 132000 bytes, 51 pieces in all.
    // The numbers make every small piece unique, so a swap changes the file.
    std::vector<QByteArray> pieces;
    for (int round = 0; round < 4; ++round) {
        for (int line = 0; line < 50; ++line)
            pieces.push_back(QStringLiteral("%1.%2\n").arg(round).arg(line).toUtf8());
        pieces.push_back(large);
    }
    for (const QByteArray& piece : pieces)
        expected += piece;
    const QString copy = folder.filePath(QStringLiteral("copy"));
    auto terminal = terminalRunning(
        QStringLiteral("head -c %1 > '%2'; echo done").arg(expected.size()).arg(copy), false, true);
    Recorder recorder;
    recorder.start(*terminal);
    for (size_t at = 0; at < pieces.size(); ++at) {
        // Picks the 26th piece of each round, a small one. The thread is joined at once, so the
        // order of the writes stays defined although the calling thread changes.
        if (at % 51 == 25) {
            std::thread([&] { terminal->write(pieces[at]); }).join();
        } else {
            terminal->write(pieces[at]);
        }
        // Now and then gives the program time to empty the terminal, so that both direct and
        // waiting writes occur.
        if (at % 7 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compares inside EXPECT_TRUE, which keeps over 500000 bytes out of the message when it fails.
    EXPECT_TRUE(written.readAll() == expected) << "the input reached the program out of order";
    awaitRelease(terminal);
}

// Good only for comparison with an earlier count. `QDir::System` is needed because pipes, sockets
// and devices are not listed as plain files.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

TEST(PseudoTerminal, SmallOutputIsReadOnTheCallersThreadInOrderWithBurstsAndTheEnd) {
    // Small lines, one per line of input, around a burst that goes back to the terminal's thread; the
    // program ends while its small output is read on the caller's thread.
    const int descriptorsBefore = openDescriptors();
    auto terminal =
        terminalRunning("stty -echo; echo ready; for i in 1 2 3; do read go; echo small$i; done; read go; "
                        "head -c 200000 /dev/zero | tr '\\0' x; echo; "
                        "for i in 4 5 6; do read go; echo small$i; done");
    QObject context;
    Recorder recorder;
    recorder.start(*terminal);
    recorder.readNear(*terminal, &context);
    // The terminal turns each newline into a carriage return and a newline, as echo is switched
    // off but output processing is not.
    QByteArray expected = "ready\r\n";
    ASSERT_TRUE(runUntil([&] { return recorder.text() == expected; }));
    // Lets the program go on by one `read` and waits for as many bytes as are expected by then.
    // Only the length is compared here; the content and its order are checked once at the end.
    const auto step = [&](const QByteArray& more) {
        expected += more;
        terminal->write("go\n");
        // The burst fills the terminal while this thread, which reads it, is busy.
        if (more.size() > 1000) std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(runUntil([&] { return recorder.text().size() >= expected.size(); }))
            << recorder.text().size();
    };
    for (int i = 1; i <= 3; ++i)
        step("small" + QByteArray::number(i) + "\r\n");
    // The one chunk read on the terminal's thread is "ready". The three small lines then came one
    // by one on this thread.
    EXPECT_EQ(recorder.farChunks(), 1) << "after the first small read, the caller's thread reads";
    EXPECT_EQ(recorder.nearChunks(), 3);
    // Far more than a small read, and held back by the sleep in `step`, so it is waiting in bulk
    // when this thread looks again.
    step(QByteArray(200000, 'x') + "\r\n");
    EXPECT_GT(recorder.farChunks(), 1) << "the burst went back to the terminal's thread";
    const int nearBeforeEnd = recorder.nearChunks();
    for (int i = 4; i <= 6; ++i)
        step("small" + QByteArray::number(i) + "\r\n");
    EXPECT_GT(recorder.nearChunks(), nearBeforeEnd) << "small output is lent again after the burst";
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text() == expected) << "the output came out of order";
    awaitRelease(terminal);
    // Waits instead of checking at once, because the last objects and descriptors go only as
    // events are handled. Descriptors are compared with the count from before the terminal
    // existed.
    ASSERT_TRUE(runUntil([&] {
        return context.children().isEmpty() && openDescriptors() == descriptorsBefore;
    })) << "the reading on the caller's thread was not let go";
}

TEST(PseudoTerminal, APauseAskedOnTheCallersThreadHoldsReadingUntilResumed) {
    auto terminal = terminalRunning("stty -echo; echo one; read go; echo two; read go; echo three");
    QObject context;
    Recorder recorder;
    // Chunk 1 is "one" from the terminal's thread and chunk 2 is "two" from this one, so the pause
    // is asked for while the reading is lent.
    recorder.pauseAfter([](int chunk) { return chunk == 2; });
    recorder.start(*terminal);
    recorder.readNear(*terminal, &context);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("one"); }));
    terminal->write("go\n");
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("two"); }));
    // Proves that the chunk which asked for the pause was read here. Otherwise the test would
    // repeat the plain pause above.
    EXPECT_EQ(recorder.nearChunks(), 1);
    terminal->write("go\n");
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    EXPECT_FALSE(recorder.text().contains("three")) << "read while paused";
    // One resume has to lift a pause asked on either thread.
    terminal->resumeReading();
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("three"));
    awaitRelease(terminal);
}

TEST(PseudoTerminal, ReadingLentToAContextThatGoesComesBack) {
    auto terminal = terminalRunning("stty -echo; echo one; read go; echo two; read go; echo three");
    // Held by pointer so that it can be destroyed while the terminal still runs.
    auto context = std::make_unique<QObject>();
    Recorder recorder;
    recorder.start(*terminal);
    recorder.readNear(*terminal, context.get());
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("one"); }));
    terminal->write("go\n");
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("two"); }));
    // Makes sure the reading is lent at this moment. Without that, destroying the context would
    // test nothing.
    ASSERT_EQ(recorder.nearChunks(), 1);
    // Takes away the object the reading was lent to. The terminal has to read for itself again, or
    // neither "three" nor the output's end would arrive.
    context.reset();
    terminal->write("go\n");
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("three"));
    // Still 1, so "three" was read on the terminal's thread.
    EXPECT_EQ(recorder.nearChunks(), 1);
    awaitRelease(terminal);
}

TEST(PseudoTerminal, CloseWhileReadingIsLentHangsUpAndLetsGo) {
    const int descriptorsBefore = openDescriptors();
    auto terminal = terminalRunning("stty -echo; echo ready; sleep 30");
    const pid_t pid = terminal->pid();
    QObject context;
    Recorder recorder;
    recorder.start(*terminal);
    recorder.readNear(*terminal, &context);
    // The child object in the context shows that the lending has taken place. "ready" alone could
    // arrive before it.
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("ready") && !context.children().isEmpty(); }));
    terminal->close();
    int status = 0;
    // After a close the terminal no longer collects the child, so the test reaps it itself and
    // sees how it died.
    ASSERT_TRUE(runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFSIGNALED(status));
    awaitRelease(terminal);
    ASSERT_TRUE(runUntil([&] {
        return context.children().isEmpty() && openDescriptors() == descriptorsBefore;
    })) << "the reading on the caller's thread was not let go";
}

TEST(PseudoTerminal, DropKillsTheChildAndStillReportsTheEnding) {
    // The script and the sleep it starts ignore a hang-up, so only a kill can end them in time.
    auto terminal = terminalRunning("trap '' HUP; sleep 30");
    Recorder recorder;
    recorder.start(*terminal);
    terminal->drop();
    // Unlike `close`, `drop` keeps watching for the exit, and the ending names the signal.
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::signalled(SIGKILL));
    awaitRelease(terminal);
}

TEST(PseudoTerminal, CloseHangsUpARunningChild) {
    auto terminal = terminalRunning("sleep 30");
    // Taken while the terminal is still open, for the test's own `waitpid` after the close.
    const pid_t pid = terminal->pid();
    Recorder recorder;
    recorder.start(*terminal);
    terminal->close();
    runTask(terminal->settle());
    // The close stopped the exit watch: the hang-up shows only in the process table.
    int status = 0;
    ASSERT_TRUE(runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    // Checked after the child was reaped, when an ending could have been reported if the watch
    // were still on.
    EXPECT_FALSE(recorder.hasEnded());
    awaitRelease(terminal);
}

TEST(PseudoTerminal, SignalsAfterTheExitAreNotSent) {
    if (!test::ProcessAtPid::canSteer()) GTEST_SKIP() << "the next pid cannot be chosen here (needs root)";
    auto terminal = terminalRunning("exit 0");
    // Remembered now, because after the exit the number belongs to nobody and can be given out
    // again.
    const pid_t pid = terminal->pid();
    Recorder recorder;
    recorder.start(*terminal);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    // The pid is free for reuse now: a stranger takes it, and neither the signal nor a hang-up may reach it.
    test::ProcessAtPid stranger(pid, 2s);
    // Skips instead of failing: losing the race for the pid says nothing about the terminal.
    if (stranger.pid() == 0) GTEST_SKIP() << "another process took the pid first";
    terminal->signal(SIGKILL);
    terminal->close();
    // Awaited before looking at the stranger, so that a hang-up sent by the close would already
    // have had its effect.
    runTask(terminal->settle());
    EXPECT_TRUE(stranger.isAlive()) << "a signal reached the process that took the child's pid";
    awaitRelease(terminal);
}

TEST(PseudoTerminal, ResizeTellsTheProgram) {
    // "ready" is printed after the trap is set, so the resize cannot come too early. A shell runs
    // a trap only between commands, and the short sleeps keep that wait small.
    auto terminal =
        terminalRunning("trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.05; done");
    Recorder recorder;
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("ready"); }));
    // Columns come first here, while `stty size` prints rows first, hence "40 120" below.
    terminal->resize(120, 40, CellPixels::nominal());
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("40 120")) << recorder.text().constData();
    awaitRelease(terminal);
}

TEST(PseudoTerminalEnding, DecodesWaitStatuses) {
    // A normal exit keeps its code in the second byte: 0x0300 is code 3 with no signal.
    EXPECT_EQ(PseudoTerminal::Ending::fromWaitStatus(0x0300), PseudoTerminal::Ending::exited(3));
    EXPECT_EQ(PseudoTerminal::Ending::fromWaitStatus(0x0009), PseudoTerminal::Ending::signalled(9));
    // 0x89 is signal 9 with the core dump flag 0x80 set. The flag must be masked off, or the
    // signal would read as 137.
    EXPECT_EQ(PseudoTerminal::Ending::fromWaitStatus(0x0089), PseudoTerminal::Ending::signalled(9));
}
