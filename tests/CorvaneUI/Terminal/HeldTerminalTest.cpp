// A view of a session held in a private tmux server with the program's configuration, through the
// holder's viewer (`tmux attach` on a pseudo-terminal, TERM xterm-256color), its output buffer and the
// registry's pump and connection: what the pane's program gets from the person, and what reaches the
// person from it.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/HostedTestSupport.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/TerminalConnection.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QWheelEvent>

using namespace corvane;
using namespace corvane::test;

namespace {

// A program that writes every byte it gets, unchanged, to "got".
const QString recorder = QStringLiteral("stty raw -echo; exec cat > got");
// The same, after asking for focus reports.
const QString focusRecorder = QStringLiteral("printf '\\033[?1004h'; ") + recorder;

class HeldTerminal : public HostedFixture {
protected:
    // Holds a session running `script` and shows it in a view of the registry.
    CorvaneTerminalView* show(const QString& script) {
        execution = start(QStringLiteral("cd '%1' && %2").arg(folder.path(), script));
        hold(execution);
        CorvaneTerminalView* view = registry.view(execution.id, entry(execution).io, std::nullopt, false);
        view->setWantsOpenGL(false);
        // The viewer takes its terminal raw before it draws on the alternate screen; keys typed earlier
        // could be lost in that change.
        EXPECT_TRUE(runUntil([&] { return view->engine().isAlternateScreen(); }));
        return view;
    }

    QByteArray got() const {
        QFile file(folder.path() + QStringLiteral("/got"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The pane's program has started recording: the viewer drew its first screen.
    bool recording() { return QFile::exists(folder.path() + QStringLiteral("/got")); }

    static void press(CorvaneTerminalView& view, int key, Qt::KeyboardModifiers modifiers,
                      const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&view, &event);
    }

    TerminalViewRegistry registry{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(),
                                  SystemWallClock::shared()};
    Execution execution;
};

} // namespace

TEST_F(HeldTerminal, ModifiedReturnReachesThePaneAsCsiU) {
    CorvaneTerminalView* view = show(recorder);
    // A key typed before the recorder's terminal is raw waits in its line and is read once it is.
    press(*view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    ASSERT_TRUE(runUntil([&] { return got() == "a"; })) << got().toPercentEncoding().constData();
    const struct {
        Qt::KeyboardModifiers modifiers;
        QByteArray expected;
    } cases[] = {
        {Qt::ShiftModifier, "\x1b[13;2u"},
        {Qt::ControlModifier, "\x1b[13;5u"},
        {Qt::NoModifier, "\r"},
    };
    for (const auto& one : cases) {
        const qsizetype before = got().size();
        press(*view, Qt::Key_Return, one.modifiers, QStringLiteral("\r"));
        EXPECT_TRUE(runUntil([&] { return got().size() >= before + one.expected.size(); }));
        EXPECT_EQ(got().mid(before), one.expected) << one.modifiers.toInt();
    }
}

TEST_F(HeldTerminal, OnlyAClipboardWriteWrappedForPassthroughReachesTheClipboard) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QStringList copies;
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [&] {
        if (!clipboard->text().isEmpty()) copies.append(clipboard->text());
    });
    // "bare" first: had tmux passed it on, it would be there by the time "hello" is.
    // The program writes once the viewer is attached: tmux passes a string on only to clients it has.
    CorvaneTerminalView* view =
        show(QStringLiteral("read go; printf '\\033]52;c;YmFyZQ==\\a'; "
                            "printf '\\033Ptmux;\\033\\033]52;c;aGVsbG8=\\a\\033\\\\'; exec sleep 60"));
    press(*view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(runUntil([&] { return copies.contains(QStringLiteral("hello")); }));
    EXPECT_EQ(copies, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(clipboard->text(), QStringLiteral("hello"));
    QObject::disconnect(clipboard, &QClipboard::dataChanged, clipboard, nullptr);
}

TEST_F(HeldTerminal, ScrollingBackEntersCopyModeAndTypingLeavesItFirst) {
    CorvaneTerminalView* view = show(QStringLiteral("seq 1 200; stty raw -echo; exec cat > got"));
    ASSERT_TRUE(runUntil([&] { return recording(); }));
    ASSERT_FALSE(inCopyMode(execution));

    const QPointF at(10, 10);
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_TRUE(runUntil([&] { return inCopyMode(execution); }));
    ASSERT_TRUE(view->hostedScroll());
    EXPECT_TRUE(view->hostedScroll()->historyMayBeShown());

    // Copy mode would take "x" as one of its own keys; the program gets it only if the view left first.
    press(*view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_TRUE(runUntil([&] { return got() == "x"; }));
    EXPECT_FALSE(inCopyMode(execution));
    EXPECT_FALSE(view->hostedScroll()->historyMayBeShown());
}

TEST_F(HeldTerminal, FocusChangesReachAProgramThatAskedForThem) {
    CorvaneTerminalView* view = show(focusRecorder);
    // tmux asks for focus reports once the view has answered its question about the terminal.
    ASSERT_TRUE(runUntil([&] { return view->engine().reportsFocus(); }));
    // What tmux told the pane when the viewer attached comes before the "a".
    press(*view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    ASSERT_TRUE(runUntil([&] { return got().contains('a'); }));
    auto afterMarker = [&] { return got().mid(got().indexOf('a') + 1); };
    const struct {
        QEvent::Type type;
        QByteArray expected;
    } changes[] = {
        {QEvent::FocusOut, "\x1b[O"},
        {QEvent::FocusIn, "\x1b[O\x1b[I"},
        {QEvent::FocusOut, "\x1b[O\x1b[I\x1b[O"},
    };
    // tmux tells a pane only of changes: each is awaited before the next is made.
    for (const auto& change : changes) {
        QFocusEvent event(change.type, Qt::OtherFocusReason);
        QApplication::sendEvent(view, &event);
        EXPECT_TRUE(runUntil([&] { return afterMarker() == change.expected; }))
            << afterMarker().toPercentEncoding().constData();
    }
}

TEST_F(HeldTerminal, AViewDeletedWhileOutputComesIsFollowedByOneThatDrawsIt) {
    // Numbered ticks keep coming while the keys typed are recorded.
    CorvaneTerminalView* view = show(QStringLiteral("stty raw -echo; (i=0; while :; do i=$((i+1)); "
                                                    "printf 'tick %d\\r\\n' $i; sleep 0.05; done) & "
                                                    "exec cat > got"));
    auto lastTick = [](const CorvaneTerminalView& shown) {
        static const QRegularExpression tick(QStringLiteral("tick (\\d+)"));
        int last = 0;
        for (const auto& line : shown.visibleLines())
            if (const auto match = tick.match(line.text); match.hasMatch())
                last = std::max(last, match.captured(1).toInt());
        return last;
    };
    ASSERT_TRUE(runUntil([&] { return lastTick(*view) > 0; }));
    const int before = lastTick(*view);
    TerminalConnection* connection = registry.connection(execution.id);
    // Deleted as a window deletes its child, with the typed key still on its way to the pane.
    press(*view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    delete view;
    EXPECT_TRUE(runUntil([&] { return got() == "a"; })) << got().toPercentEncoding().constData();
    // Ticks come while there is no view.
    (void)runUntil([] { return false; }, std::chrono::milliseconds(200));

    CorvaneTerminalView* next = registry.view(execution.id, entry(execution).io, std::nullopt, false);
    next->setWantsOpenGL(false);
    EXPECT_EQ(registry.connection(execution.id), connection);
    EXPECT_TRUE(runUntil([&] { return lastTick(*next) > before + 6; })) << lastTick(*next);
    press(*next, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_TRUE(runUntil([&] { return got() == "ab"; })) << got().toPercentEncoding().constData();
}

TEST_F(HeldTerminal, ASelectionKeepsItsWordsOrNothingWhileOutputScrolls) {
    CorvaneTerminalView* view = show(QStringLiteral("yes filler | head -n 60; echo 'first chosen words'; "
                                                    "read go; seq 1 3; read go; seq 1 500; exec sleep 60"));
    auto rowShowing = [&](const QString& text) {
        for (int row = 0; row < view->rows(); ++row)
            if (view->engine().rowText(row).trimmed() == text) return row;
        return -1;
    };
    ASSERT_TRUE(runUntil([&] { return rowShowing(QStringLiteral("first chosen words")) >= 0; }));
    const int chosen = rowShowing(QStringLiteral("first chosen words"));
    view->selectCells(QPoint(0, chosen), QPoint(17, chosen));
    ASSERT_EQ(view->selectedText(), QStringLiteral("first chosen words"));
    QStringList seen;
    QObject::connect(view, &CorvaneTerminalView::outputFed, view, [&] { seen.append(view->selectedText()); });

    // A few lines: the chosen line moves up the screen and the selection with it.
    press(*view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_TRUE(runUntil([&] { return rowShowing(QStringLiteral("3")) >= 0; }));
    EXPECT_LT(rowShowing(QStringLiteral("first chosen words")), chosen);
    EXPECT_EQ(view->selectedText(), QStringLiteral("first chosen words"));

    // Many more: the line leaves the screen and the selection with it.
    press(*view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_TRUE(runUntil([&] { return rowShowing(QStringLiteral("500")) >= 0; }));
    EXPECT_EQ(view->selectedText(), QString());
    view->copySelection();
    seen.removeAll(QStringLiteral("first chosen words"));
    seen.removeAll(QString());
    EXPECT_EQ(seen, QStringList());
}
