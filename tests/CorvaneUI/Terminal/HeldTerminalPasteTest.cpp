// Pastes into a view of a session held in a private tmux server with the program's configuration, through the
// holder's viewer, the registry's connection and tmux's own paste: what the pane's program gets, bracketed or
// not, and in which order with the keys typed around it.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/HostedTestSupport.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/TerminalEngine.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QWheelEvent>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString asksForBrackets = QStringLiteral("printf '\\033[?2004h'; ");
// Writes every byte it gets, unchanged, to "got".
const QString pasteRecorder = QStringLiteral("stty raw -echo; exec cat > got");

class HeldPaste : public HostedFixture {
protected:
    // Holds a session running `script` in a folder of its own and shows it in a view of the registry.
    CorvaneTerminalView* show(const QString& script) {
        place = folder.path() + QStringLiteral("/") + QString::number(++shown);
        EXPECT_TRUE(QDir().mkpath(place));
        execution = start(QStringLiteral("cd '%1' && %2").arg(place, script));
        hold(execution);
        CorvaneTerminalView* view = registry.view(execution.id, entry(execution).io, std::nullopt, false);
        view->setWantsOpenGL(false);
        EXPECT_TRUE(runUntil([&] { return view->engine().isAlternateScreen(); }));
        EXPECT_TRUE(runUntil([&] { return QFile::exists(place + QStringLiteral("/got")); }));
        return view;
    }

    QByteArray got() const {
        QFile file(place + QStringLiteral("/got"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A letter typed without modifiers.
    static void type(CorvaneTerminalView& view, const QString& letter) {
        QKeyEvent event(QEvent::KeyPress, letter.toUpper().at(0).unicode(), Qt::NoModifier, letter);
        QApplication::sendEvent(&view, &event);
    }

    TerminalViewRegistry registry{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(),
                                  SystemWallClock::shared()};
    Execution execution;
    QString place;
    int shown = 0;
};

} // namespace

// Bracketed exactly when the pane's program asked for it, whatever the view believes: a view shows the pane
// through tmux, whose modes reach it late or, in copy mode, not at all.
TEST_F(HeldPaste, APasteIsBracketedExactlyWhenThePanesProgramAskedForIt) {
    const struct {
        const char* name;
        QString script;
        bool bracketed;
        // The view is told the program asked, as a stale screen would.
        bool viewBelieves = false;
        bool scrolledBack = false;
    } cases[] = {
        {"asked", asksForBrackets + pasteRecorder, true},
        {"asked and took it back", asksForBrackets + QStringLiteral("printf '\\033[?2004l'; ") + pasteRecorder, false},
        {"never asked, the view believing it did", pasteRecorder, false, true},
        {"asked, shown in copy mode", QStringLiteral("seq 1 200; ") + asksForBrackets + pasteRecorder, true, false, true},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        CorvaneTerminalView* view = show(one.script);
        if (one.bracketed) ASSERT_TRUE(runUntil([&] { return view->engine().bracketsPaste(); }));
        if (one.viewBelieves) view->feed("\x1b[?2004h");
        if (one.scrolledBack) {
            const QPointF at(10, 10);
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            ASSERT_TRUE(runUntil([&] { return inCopyMode(execution); }));
            // What the view now shows of the pane is copy mode's screen, which asksForBrackets for no brackets.
        }
        view->paste(QStringLiteral("one two"));
        ASSERT_TRUE(runUntil([&] { return got().contains("two"); })) << got().toPercentEncoding().constData();
        EXPECT_EQ(got(), one.bracketed ? QByteArray("\x1b[200~one two\x1b[201~") : QByteArray("one two"))
            << got().toPercentEncoding().constData();
        EXPECT_FALSE(inCopyMode(execution));
    }
}

// Keys typed right before and after a paste reach the program around it, in the order they were typed.
TEST_F(HeldPaste, APasteKeepsItsPlaceAmongTypedKeys) {
    CorvaneTerminalView* view = show(asksForBrackets + pasteRecorder);
    ASSERT_TRUE(runUntil([&] { return view->engine().bracketsPaste(); }));
    QByteArray expected;
    for (int round = 0; round < 5; ++round) {
        type(*view, QStringLiteral("a"));
        view->paste(QStringLiteral("b"));
        type(*view, QStringLiteral("c"));
        view->paste(QStringLiteral("d"));
        view->paste(QStringLiteral("e"));
        type(*view, QStringLiteral("f"));
        expected += "a\x1b[200~b\x1b[201~c\x1b[200~d\x1b[201~\x1b[200~e\x1b[201~f";
    }
    // After more than the terminal holds at once, typed in one go: tmux reads it in many pieces.
    const QByteArray burst(64 * 1024, 'x');
    view->send(burst);
    view->paste(QStringLiteral("g"));
    type(*view, QStringLiteral("h"));
    expected += burst + "\x1b[200~g\x1b[201~h";
    EXPECT_TRUE(runUntil([&] { return got().size() >= expected.size(); }));
    EXPECT_EQ(got(), expected) << got().toPercentEncoding().constData();
}
