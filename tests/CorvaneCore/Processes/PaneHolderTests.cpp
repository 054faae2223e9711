// The helper's holder of a pane's program, on a terminal of its own with this test playing tmux: the program runs
// as a foreground job, ends however it ends, and the holder turns the modes off, waits for the terminal's answer
// and ends with the program's own status.
#include "LaunchTestHelpers.h"

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <mutex>

namespace corvane::test::launching::holding {
namespace {

constexpr QByteArrayView statusRequest = "\x1b[5n";
constexpr QByteArrayView focusOff = "\x1b[?1004l";

// A holder running `script` under /bin/sh on a terminal whose other side is the test.
class HeldProgram {
public:
    HeldProgram(const QString& script, bool answers, const QString& folder) {
        m_terminal = PseudoTerminal::create(
            QStringLiteral(CORVANE_HOOK_PATH),
            {QStringLiteral("corvane-hook"), QStringLiteral("pane"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
             script},
            {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")}, folder, 80, 24,
            CellPixels::nominal());
        m_terminal->start(
            [state = m_state, answers, terminal = std::weak_ptr(m_terminal)](const QByteArray& chunk) {
                std::lock_guard guard(state->lock);
                state->shown += chunk;
                // tmux answers the status request once it has read what came before it.
                if (answers && !state->answered && state->shown.contains(statusRequest)) {
                    state->answered = true;
                    if (const auto held = terminal.lock()) held->write("\x1b[0n");
                }
                return false;
            },
            [] {},
            [state = m_state](PseudoTerminal::Ending ending) {
                std::lock_guard guard(state->lock);
                state->ending = ending;
            });
    }
    ~HeldProgram() { m_terminal->drop(); }

    QByteArray shown() const {
        std::lock_guard guard(m_state->lock);
        return m_state->shown;
    }
    std::optional<PseudoTerminal::Ending> ending() const {
        std::lock_guard guard(m_state->lock);
        return m_state->ending;
    }
    std::optional<PseudoTerminal::Ending> waitForEnding() const {
        runUntil([&] { return ending().has_value(); });
        return ending();
    }
    bool waitForText(QByteArrayView text) const {
        return runUntil([&] { return shown().contains(text); });
    }
    pid_t pid() const { return m_terminal->pid(); }
    void type(const QByteArray& bytes) { m_terminal->write(bytes); }

private:
    struct State {
        std::mutex lock;
        QByteArray shown;
        bool answered = false;
        std::optional<PseudoTerminal::Ending> ending;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<PseudoTerminal> m_terminal;
};

using Ending = PseudoTerminal::Ending;

TEST(PaneHolder, EndsAsItsProgramEndedAndTurnsTheModesOffFirst) {
    QTemporaryDir folder;
    const QList<std::pair<QString, Ending>> cases{
        {QStringLiteral("exit 0"), Ending::exited(0)},
        {QStringLiteral("exit 3"), Ending::exited(3)},
        // A status above 128 is the program's own, not a signal's.
        {QStringLiteral("exit 137"), Ending::exited(137)},
        {QStringLiteral("kill -SEGV $$"), Ending::signalled(SIGSEGV)},
        {QStringLiteral("kill -KILL $$"), Ending::signalled(SIGKILL)},
        {QStringLiteral("kill -HUP $$"), Ending::signalled(SIGHUP)},
        {QStringLiteral("exec /nonexistent/program"), Ending::exited(127)},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script.toStdString());
        HeldProgram held(QStringLiteral("printf 'mark\\033[?1004h\\033[?2004h'; ") + script, true, folder.path());
        EXPECT_EQ(held.waitForEnding(), expected);
        const QByteArray shown = held.shown();
        const qsizetype mark = shown.indexOf("mark");
        const qsizetype reset = shown.indexOf(focusOff);
        const qsizetype request = shown.indexOf(statusRequest);
        EXPECT_GE(mark, 0);
        EXPECT_GT(reset, mark) << "the focus reset did not follow the program's output";
        EXPECT_GT(request, reset) << "the status request did not come last";
        EXPECT_TRUE(shown.contains("\x1b[?2004l"));
    }
}

TEST(PaneHolder, EndsOnlyOnceTheTerminalHasAnsweredWhatItWrote) {
    QTemporaryDir folder;
    HeldProgram held(QStringLiteral("exit 5"), false, folder.path());
    ASSERT_TRUE(held.waitForText(statusRequest));
    // What is typed meanwhile is not the answer.
    held.type("typed\r\x1b[O");
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(held.ending()) << "the holder ended before the terminal had read the resets";
    held.type("\x1b[0n");
    EXPECT_EQ(held.waitForEnding(), Ending::exited(5));
    EXPECT_FALSE(held.shown().contains("typed")) << "what was typed was echoed into the pane";
}

// The program is the terminal's foreground job: the terminal's own signals reach it, and a hang-up or terminate
// sent to the holder is passed on to it.
TEST(PaneHolder, TheProgramIsTheForegroundJobAndSignalsToTheHolderReachIt) {
    QTemporaryDir folder;
    {
        HeldProgram held(QStringLiteral("echo ready; exec sleep 30"), true, folder.path());
        ASSERT_TRUE(held.waitForText("ready"));
        held.type("\x03");
        EXPECT_EQ(held.waitForEnding(), Ending::signalled(SIGINT));
    }
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        HeldProgram held(QStringLiteral("trap 'echo got it; exit 4' HUP TERM; echo ready; while :; do sleep 0.05; done"),
                         true, folder.path());
        ASSERT_TRUE(held.waitForText("ready"));
        ::kill(held.pid(), signal);
        EXPECT_EQ(held.waitForEnding(), Ending::exited(4));
        EXPECT_TRUE(held.shown().contains("got it"));
    }
}

// With no shell to return to, a program that stops (a suspend key, a stop signal) is continued, as tmux continues
// a pane's own process.
TEST(PaneHolder, AStoppedProgramGoesOn) {
    QTemporaryDir folder;
    HeldProgram held(QStringLiteral("kill -STOP $$; echo resumed; kill -TSTP $$; echo again; exit 6"), true,
                     folder.path());
    EXPECT_EQ(held.waitForEnding(), Ending::exited(6));
    EXPECT_TRUE(held.shown().contains("resumed"));
    EXPECT_TRUE(held.shown().contains("again"));
}

} // namespace
} // namespace corvane::test::launching::holding
