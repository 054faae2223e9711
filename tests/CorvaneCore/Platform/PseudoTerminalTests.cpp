#include "CorvaneCore/Platform/PseudoTerminal.h"

#include "support/Coroutines.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

const QStringList environment{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};

// What a started terminal delivered; filled on the terminal's thread.
struct Recorder {
    std::mutex lock;
    QByteArray output;
    int chunks = 0;
    bool ended = false;
    std::optional<PseudoTerminal::Ending> ending;
    std::function<bool(int chunk)> pauseAfter = [](int) { return false; };

    void start(PseudoTerminal& terminal) {
        terminal.start(
            [this](QByteArray chunk) {
                std::lock_guard guard(lock);
                output += chunk;
                return pauseAfter(++chunks);
            },
            [this] {
                std::lock_guard guard(lock);
                ended = true;
            },
            [this](PseudoTerminal::Ending e) {
                std::lock_guard guard(lock);
                ending = e;
            });
    }
    QByteArray text() {
        std::lock_guard guard(lock);
        return output;
    }
    bool hasEnded() {
        std::lock_guard guard(lock);
        return ending.has_value();
    }
    bool outputEnded() {
        std::lock_guard guard(lock);
        return ended;
    }
    PseudoTerminal::Ending takeEnding() {
        EXPECT_TRUE(runUntil([this] { return hasEnded(); })) << "the ending was not reported";
        std::lock_guard guard(lock);
        return ending.value_or(PseudoTerminal::Ending::exited(-1));
    }
};

std::shared_ptr<PseudoTerminal> shell(const QString& script, bool pipes = false, bool raw = false,
                                      const QString& directory = QDir::tempPath()) {
    return PseudoTerminal::create(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("sh"), QStringLiteral("-c"), script}, environment,
                                  directory, 80, 24, CellPixels::nominal(), pipes, raw);
}

} // namespace

TEST(CellPixels, RaisesSmallCellsAndClampsTheWindowSize) {
    const CellPixels tiny(0, -3);
    EXPECT_EQ(tiny.width(), 1);
    EXPECT_EQ(tiny.height(), 1);
    EXPECT_EQ(CellPixels::nominal(), CellPixels(16, 32));

    const winsize wide = CellPixels(16, 32).windowSize(5000, 40);
    EXPECT_EQ(wide.ws_col, 5000);
    EXPECT_EQ(wide.ws_row, 40);
    EXPECT_EQ(wide.ws_xpixel, 65535);
    EXPECT_EQ(wide.ws_ypixel, 1280);
    const winsize negative = CellPixels(16, 32).windowSize(-2, 70000);
    EXPECT_EQ(negative.ws_col, 0);
    EXPECT_EQ(negative.ws_row, 65535);
    EXPECT_EQ(negative.ws_xpixel, 0);
}

TEST(PseudoTerminal, RunsTheProgramOnANewTerminalAndReportsItsExit) {
    auto terminal = shell("tty -s && echo on-a-tty; stty size; exit 3");
    Recorder recorder;
    recorder.start(*terminal);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(3));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("on-a-tty")) << recorder.text().constData();
    EXPECT_TRUE(recorder.text().contains("24 80")) << recorder.text().constData();
}

TEST(PseudoTerminal, EndsWith125ForAMissingFolderAnd127ForAMissingProgram) {
    auto noFolder = shell("exit 0", false, false, QStringLiteral("/nonexistent/folder"));
    Recorder first;
    first.start(*noFolder);
    EXPECT_EQ(first.takeEnding(), PseudoTerminal::Ending::exited(125));

    auto noProgram =
        PseudoTerminal::create(QStringLiteral("/nonexistent/program"), {QStringLiteral("program")},
                               environment, QDir::tempPath(), 80, 24, CellPixels::nominal());
    Recorder second;
    second.start(*noProgram);
    EXPECT_EQ(second.takeEnding(), PseudoTerminal::Ending::exited(127));
}

TEST(PseudoTerminal, ChildGetsOnlyTheStandardDescriptorsAndDefaultSignals) {
    // A descriptor of ours without close-on-exec must not reach the child either.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    std::signal(SIGPIPE, SIG_IGN);
    auto terminal =
        shell("ls /proc/self/fd | tr '\\n' ' '; echo; grep -E '^Sig(Ign|Blk)' /proc/self/status", true);
    Recorder recorder;
    recorder.start(*terminal);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    ::close(leaky);
    const QString text = QString::fromUtf8(recorder.text());
    // ls itself holds one descriptor for reading the folder.
    const QStringList fds = text.section(u'\n', 0, 0).split(u' ', Qt::SkipEmptyParts);
    EXPECT_LE(fds.size(), 4) << qPrintable(text);
    for (const QString& fd : fds)
        EXPECT_LE(fd.toInt(), 3) << qPrintable(text);
    // The C library keeps the signals just below SIGRTMIN for itself and refuses to change them, so an ignore
    // inherited from whoever started the tests may stay there.
    const qsizetype at = text.indexOf(QStringLiteral("SigIgn:\t"));
    ASSERT_GE(at, 0) << qPrintable(text);
    quint64 ignored = text.mid(at + 8, 16).toULongLong(nullptr, 16);
    for (int reserved = 32; reserved < SIGRTMIN; ++reserved)
        ignored &= ~(quint64(1) << (reserved - 1));
    EXPECT_EQ(ignored, 0u) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("SigBlk:\t0000000000000000"))) << qPrintable(text);
}

TEST(PseudoTerminal, OutputThroughPipesEndsOnlyWhenBothPipesHaveEnded) {
    // The standard output pipe ends first; the error pipe stays open for a while longer.
    auto terminal = shell("echo out; exec 1>&-; sleep 0.3; echo err >&2", true);
    ASSERT_EQ(terminal->pipes().size(), 2);
    Recorder recorder;
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("out"); }));
    EXPECT_FALSE(recorder.outputEnded());
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("err"));
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
}

TEST(PseudoTerminal, PausedReadingWaitsForResume) {
    auto terminal = shell("echo first; sleep 0.2; echo second; sleep 0.2; echo third");
    Recorder recorder;
    recorder.pauseAfter = [](int chunk) { return chunk == 1; };
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("first"); }));
    // Paused: the rest waits in the terminal even after the child has ended.
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    EXPECT_FALSE(recorder.text().contains("second"));
    terminal->resumeReading();
    terminal->resumeReading();
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("third"));
}

TEST(PseudoTerminal, InputWrittenBeforeStartReachesTheProgram) {
    auto terminal = shell("read line; echo \"got:$line\"", false, true);
    terminal->write("hello\n");
    Recorder recorder;
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("got:hello")) << recorder.text().constData();
}

TEST(PseudoTerminal, LargeInputIsWrittenAsTheTerminalTakesIt) {
    // More than the terminal's buffer holds: the rest waits for the write source.
    QByteArray input;
    for (int i = 0; i < 20000; ++i)
        input += "0123456789\n";
    auto terminal = shell(QStringLiteral("head -c %1 | wc -c").arg(input.size()), false, true);
    Recorder recorder;
    recorder.start(*terminal);
    terminal->write(input);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains(QByteArray::number(input.size()))) << recorder.text().constData();
}

TEST(PseudoTerminal, DropKillsTheChildAndStillReportsTheEnding) {
    auto terminal = shell("trap '' HUP; sleep 30");
    Recorder recorder;
    recorder.start(*terminal);
    terminal->drop();
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::signalled(SIGKILL));
}

TEST(PseudoTerminal, CloseHangsUpARunningChild) {
    auto terminal = shell("sleep 30");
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
    EXPECT_FALSE(recorder.hasEnded());
}

TEST(PseudoTerminal, SignalsAfterTheExitAreNotSent) {
    auto terminal = shell("exit 0");
    Recorder recorder;
    recorder.start(*terminal);
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    // The pid is free for reuse now; nothing may be sent to it.
    terminal->signal(SIGKILL);
    terminal->close();
    runTask(terminal->settle());
}

TEST(PseudoTerminal, ResizeTellsTheProgram) {
    auto terminal = shell("trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.05; done");
    Recorder recorder;
    recorder.start(*terminal);
    ASSERT_TRUE(runUntil([&] { return recorder.text().contains("ready"); }));
    terminal->resize(120, 40, CellPixels::nominal());
    EXPECT_EQ(recorder.takeEnding(), PseudoTerminal::Ending::exited(0));
    ASSERT_TRUE(runUntil([&] { return recorder.outputEnded(); }));
    EXPECT_TRUE(recorder.text().contains("40 120")) << recorder.text().constData();
}

TEST(PseudoTerminalEnding, DecodesWaitStatuses) {
    EXPECT_EQ(PseudoTerminal::Ending::fromWaitStatus(0x0300), PseudoTerminal::Ending::exited(3));
    EXPECT_EQ(PseudoTerminal::Ending::fromWaitStatus(0x0009), PseudoTerminal::Ending::signalled(9));
    EXPECT_EQ(PseudoTerminal::Ending::fromWaitStatus(0x0089), PseudoTerminal::Ending::signalled(9));
}
