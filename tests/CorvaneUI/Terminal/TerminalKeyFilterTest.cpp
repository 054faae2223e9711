/*
 * Sends key events to a CorvaneTerminalView and checks what reaches the program, how often it
 * beeps and which shortcuts it claims. KeyedTerminal opens the view through a TerminalViewRegistry
 * over a FakeExecution, whose recorded calls are cleared between steps so each check sees its own.
 * In those records ESC appears as %1B and carriage return as %0D.
 */
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "FakeExecution.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

using namespace corvane;
using namespace corvane::test;

namespace {

struct KeyedTerminal {
    explicit KeyedTerminal(bool hosted, bool shell = false)
        : registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock)
        , io(std::make_shared<FakeExecution>(clock, hosted)) {
        view = registry.view(id, io, std::nullopt, shell);
        turn();
        // Drops whatever opening the view recorded, so tests start from an empty list.
        io->calls.clear();
    }
    void press(int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view, &event);
        // Runs pending work before the caller reads the recorded calls.
        turn();
    }
    // Declared before the registry and the execution because both take it while they are being
    // built.
    VirtualClock clock;
    TerminalViewRegistry registry;
    std::shared_ptr<FakeExecution> io;
    ExecutionID id;
    CorvaneTerminalView* view = nullptr;
};

} // namespace

TEST(TerminalKeyFilter, ModifiedReturnIsEncodedOnlyForHeldSessionsWithoutKeyboardFlags) {
    {
        KeyedTerminal agent(true);
        agent.press(Qt::Key_Return, Qt::ShiftModifier, "\r");
        agent.press(Qt::Key_Return, Qt::ControlModifier, "\r");
        // The second number is 1 plus the modifier bits: Shift is 1, giving 2, and Control is 4,
        // giving 5.
        EXPECT_EQ(agent.io->calls, (QStringList{"0 send %1B[13;2u", "0 send %1B[13;5u"}));
        agent.io->calls.clear();
        agent.view->feed("\x1b[>1u");
        agent.press(Qt::Key_Return, Qt::ShiftModifier, "\r");
        EXPECT_EQ(agent.io->calls, QStringList{"0 send %1B[13;2u"}); // through the engine, unchanged here
        agent.io->calls.clear();
        agent.press(Qt::Key_Return, Qt::NoModifier, "\r");
        EXPECT_EQ(agent.io->calls, QStringList{"0 send %0D"});
    }
    {
        KeyedTerminal shell(true, true);
        shell.press(Qt::Key_Return, Qt::AltModifier, "\r");
        EXPECT_EQ(shell.io->calls, QStringList{"0 send %1B%0D"}); // Alt as Meta, through the engine
    }
}

TEST(TerminalKeyFilter, RefusedKeysBeepWhileTheApplicationsCommandsPass) {
    KeyedTerminal terminal(false);
    BeepCounter beeps;
    terminal.view->setRefusesKeys(true);
    terminal.press(Qt::Key_A, Qt::NoModifier, "a");
    terminal.press(Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(beeps.count, 2);
    // A modifier pressed alone is not input, so it must not beep.
    terminal.press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(beeps.count, 2);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    terminal.press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); // the paste itself refuses
    EXPECT_EQ(beeps.count, 3);
    EXPECT_TRUE(terminal.io->calls.isEmpty());
    EXPECT_TRUE(terminal.registry.paste(QStringLiteral("typed\x1b[201~"), terminal.id));
    turn();
    // The ESC is taken out of the pasted text, so an end marker inside it stays plain characters.
    // This paste goes through the registry and is sent even while the view refuses keys.
    EXPECT_EQ(terminal.io->calls, QStringList{"0 send typed[201~"});
    terminal.io->calls.clear();
    terminal.view->setRefusesKeys(false);
    terminal.view->feed("\x1b[?2004h");
    terminal.press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(terminal.io->calls, QStringList{"0 send %1B[200~pasted%1B[201~"});
}

TEST(TerminalKeyFilter, ShortcutsOfTheTerminalAreOverridden) {
    KeyedTerminal terminal(false);
    for (auto [key, modifiers, taken] : {std::tuple{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier), true},
                                         std::tuple{Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false}}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        // Starts the event as not accepted, so an accepted result can only come from its delivery.
        // Control+W belongs to the terminal, while adding Shift leaves it to the application.
        override.ignore();
        QApplication::sendEvent(terminal.view, &override);
        EXPECT_EQ(override.isAccepted(), taken);
    }
}
