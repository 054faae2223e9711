// Walks 6 and 8: a running agent's terminal under hostile output, a session stopped from its menu and
// resumed in the same tab, one restarted from its menu, and a new terminal beside a session; the last two
// turn a small spinner until their process is there. And a session behind another keeps its size when the
// program starts again: tmux holds its window at the size it had, not a viewer's first 80 by 24.
#include "Walks/support/Walk.h"

#include "CorvaneUI/Look/Spinner.h"
#include "support/FixturesDir.h"
#include "support/HangAlarm.h"
#include "support/screen/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>

#include <functional>

namespace corvane::test {
namespace {

class Terminal : public Walk {
protected:
    // The turning spinner inside a visible view of one of `views` (class names), if one shows.
    static Spinner* visibleSpinnerIn(std::initializer_list<const char*> views) {
        for (QWidget* widget : visibleWidgets())
            for (const char* view : views)
                if (widget->inherits(view))
                    for (Spinner* spinner : widget->findChildren<Spinner*>())
                        if (spinner->isVisible()) return spinner;
        return nullptr;
    }
    // Two grabs 400 ms apart, named `name` and `name`-later, differ where a spinner `showing` finds turns, and one
    // still shows then (the view that holds it may have been made anew in the same place meanwhile).
    void expectTurning(const std::function<Spinner*()>& showing, const QString& name, const char* staysBecause) {
        const QImage before = look(name);
        pause(std::chrono::milliseconds(400));
        const QImage after = look(name + QStringLiteral("-later"));
        Spinner* spinner = showing();
        ASSERT_TRUE(spinner) << staysBecause;
        EXPECT_TRUE(
            spinnersLook(before, after, {inWindow(QRect(spinner->mapToGlobal(QPoint(0, 0)), spinner->size()))}));
    }
};

// The agent's "stress" prints output that once hung, crashed or flooded the terminal engine, each part also
// through tmux's passthrough so that it reaches the engine as written (the scripted agent lists the parts).
// A repeat after a character of no width hangs the engine's parser: the alarm fails the walk. Parameters
// past the parser's room, or text handed to it past what was scanned, crash it: the walk dies. A sequence
// the scanner must keep to its meaning (a long SGR, a repeat after a full reset, an escape of a megabyte of
// intermediates dropped up to its final byte) that it does not keep draws the first screen wrong. What the
// scanner holds of such an escape is bounded by its own test: tmux passes under 1 MiB in one piece, far
// less than the memory bound here sees.
TEST_F(Terminal, HostileOutput) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Work on the parser: tokens"), folder));
    person.click(terminal());
    ASSERT_TRUE(waitFor(
        [&] { return home().capturePane(folder, false).contains(QStringLiteral("Scripted claude")); }));
    const qint64 before = keptBytes();

    {
        // A hang in the engine holds the event loop, and with it every wait of the walk: the alarm ends the
        // walk past the waits below, by name, rather than CTest's timeout.
        HangAlarm alarm(std::chrono::seconds(120), "the program, fed the stress output,");
        person.type(QStringLiteral("stress\n"));
        // First a screen that reaches the view through passthrough alone, each row a sequence the scanner
        // keeps to its meaning for the parser (the scripted agent's stress says which); compared with its
        // meaning written as tmux would capture it, cell for cell in the view's grab. Then the stress goes
        // on at a typed line.
        const QString meant = QStringList{
            QStringLiteral("R"),
            QStringLiteral("\x1b[1;3;38;2;200;30;30;48;2;20;20;120mseventeen\x1b[0m"),
            QStringLiteral("\x1b[4;1;3;38;5;4mtwenty\x1b[0m"),
            QStringLiteral("3bZ"),
            QStringLiteral("c\u0301c\u0301c\u0301."),
            QStringLiteral("checked"),
        }.join(u'\n');
        EXPECT_TRUE(terminalShows(meant, QStringLiteral("passthrough"), std::chrono::seconds(20)));
        person.type(QStringLiteral("\n"));
        ASSERT_TRUE(
            waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("stress done")); },
                    std::chrono::seconds(60)));
        // The view survived it and draws the screen tmux holds: terminalShowsPane compares every cell of the
        // view's drawing with `tmux capture-pane -e`.
        EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("after-stress"), std::chrono::seconds(20)));
    }
    // Nothing of it is kept: the memory the process keeps grew by less than 64 MiB.
    const qint64 grown = keptBytes() - before;
    EXPECT_LT(grown, 64LL << 20) << "memory grew by " << grown / 1024 << " KiB";

    // A key typed afterwards is echoed within a second: the pane holds "said: after".
    person.type(QStringLiteral("after\n"));
    EXPECT_TRUE(
        waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("said: after")); },
                std::chrono::seconds(1)));
    // And drawn: the view's cells, in the grab, are the pane's.
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("after")));
}

TEST_F(Terminal, StopAndResume) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(resumeByMouse(name, folder));
    // The running agent's screen (its pane says "resumed") is drawn as tmux holds it: every cell of the
    // view's grab against `tmux capture-pane -e`.
    ASSERT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed")); }));
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("running")));

    // The session's tabs a person sees: its rows in the sidebar's Open Sessions, or, with the sidebar hidden,
    // its tabs in the strip above the workspace.
    const auto tabs = [&] {
        QList<QWidget*> seen;
        for (QWidget* widget : visibleWidgets())
            if ((widget->objectName() == u"openSessionRow" || widget->inherits("corvane::SessionTab")) &&
                widget->accessibleName().contains(name))
                seen << widget;
        return seen;
    };
    const auto row = [&]() -> QWidget* { return tabs().value(0); };
    ASSERT_EQ(tabs().size(), 1);
    const QRect place(row()->mapToGlobal(QPoint(0, 0)), row()->size());

    // The session's menu in Open Sessions: Stop Process…, then the question's Stop Process; the agent ends
    // (its pane is empty).
    ASSERT_TRUE(pickFromMenu(row()->mapToGlobal(row()->rect().center()), QStringLiteral("Stop Process…")));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Stop Process")) != nullptr; }))
        << visibleText().toStdString();
    look(QStringLiteral("question"));
    person.click(showing(QStringLiteral("Stop Process")));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(folder).isEmpty(); }, std::chrono::seconds(10)))
        << "the agent has ended";
    // What shows says which session stopped (a label "Stopped “name”…", its lines whole) and offers Resume
    // (a Resume button); Resume runs it again (the pane says it resumed it, and the view draws the pane), in
    // one tab (one row or tab of its name, still one half a second later, where the first was).
    const QString stopped = QStringLiteral("Stopped \u201c") + name + QStringLiteral("\u201d");
    ASSERT_TRUE(waitFor([&] { return showing(stopped, true) != nullptr; })) << visibleText().toStdString();
    if (const auto* words = qobject_cast<const QLabel*>(showing(stopped, true))) {
        EXPECT_LE(words->heightForWidth(words->width()), words->height()) << "its lines are drawn whole";
    }
    look(QStringLiteral("stopped"));
    QWidget* resume = showing(QStringLiteral("Resume"));
    ASSERT_TRUE(resume);
    person.click(resume);
    EXPECT_TRUE(waitFor(
        [&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed a1000000")); },
        std::chrono::seconds(20)))
        << home().panes().join(u'|').toStdString();
    EXPECT_TRUE(waitFor([] { return terminal() != nullptr; }));
    // The terminal draws the resumed agent's screen, not the stopped one's: the view's cells are the pane's.
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("resumed-screen")));
    EXPECT_TRUE(waitFor([&] { return tabs().size() == 1; })) << "the session runs again in one tab";
    pause(std::chrono::milliseconds(500));
    EXPECT_EQ(tabs().size(), 1) << "and stays in one";
    if (row()) {
        EXPECT_EQ(QRect(row()->mapToGlobal(QPoint(0, 0)), row()->size()), place) << "where its tab was";
    }
    look(QStringLiteral("resumed"));
}

TEST_F(Terminal, ASessionBehindKeepsItsSizeWhenTheProgramStartsAgain) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString orchard = home().folder(QStringLiteral("work/orchard"));
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Work on the parser: tokens"), orchard));
    // The ledger's folder, unfolded (with the list of folders when the open session folded it), shows the
    // next.
    ASSERT_TRUE(clickListLine(QStringLiteral("ledger")));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Import the bank files"), ledger));
    // The size tmux holds the pane in `folder` at, "<columns>x<rows>".
    const auto sizeIn = [&](const QString& folder) {
        const std::optional<WalkHome::PaneScreen> screen = home().paneScreen(folder);
        return screen ? QStringLiteral("%1x%2").arg(screen->columns).arg(screen->lines) : QString();
    };
    // The program's tmux clients: "<columns>x<rows> <folder of its pane>" a line.
    const auto clients = [&] {
        QProcess tmux;
        tmux.start(QStringLiteral("tmux"),
                   {QStringLiteral("-S"), home().tmuxSocket(), QStringLiteral("list-clients"),
                    QStringLiteral("-F"),
                    QStringLiteral("#{client_width}x#{client_height} #{pane_current_path}")});
        tmux.waitForFinished(10000);
        return QString::fromUtf8(tmux.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    // Both were in front once: both are drawn at the terminal's size, the orchard's now behind the ledger's.
    ASSERT_TRUE(waitFor([&] { return !sizeIn(orchard).isEmpty() && sizeIn(orchard) == sizeIn(ledger); }))
        << sizeIn(orchard).toStdString() << " and " << sizeIn(ledger).toStdString();
    const QString drawnAt = sizeIn(orchard);
    ASSERT_NE(drawnAt, QStringLiteral("80x24")) << "the window's terminal is larger than a first viewer";
    look(QStringLiteral("before"));
    endProgram();
    ASSERT_TRUE(waitFor([&] { return clients().isEmpty(); })) << clients().join(u'|').toStdString();
    ASSERT_EQ(sizeIn(orchard).toStdString(), drawnAt.toStdString())
        << "tmux keeps a window's size while no client is attached";

    // Started again: each held session's viewer attaches, the one behind at the size its window has.
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([&] { return clients().size() == 2; }, std::chrono::seconds(30)))
        << clients().join(u'|').toStdString();
    EXPECT_TRUE(clients().contains(drawnAt + u' ' + orchard)) << clients().join(u'|').toStdString();
    EXPECT_EQ(sizeIn(orchard).toStdString(), drawnAt.toStdString());
    look(QStringLiteral("after"));
}

// Restart Process checks the agent program again before it starts the new process; here that check answers
// only once the walk lets it, so a person sees what shows meanwhile.
TEST_F(Terminal, RestartTurnsASmallSpinnerUntilTheNewProcessIsThere) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(resumeByMouse(name, folder));
    ASSERT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed")); }));

    // From here `claude --version` waits while the hold is there.
    const QString hold = home().filePath(QStringLiteral("version-hold"));
    const QString real = home().filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(QString::fromUtf8(fixturesDir()) + QStringLiteral("/agents/scripted"),
                            real + QStringLiteral("/claude")));
    const QString claude = home().filePath(QStringLiteral("bin/claude"));
    ASSERT_TRUE(QFile::remove(claude));
    ASSERT_TRUE(writeProgram(
        claude, QStringLiteral("#!/bin/sh\n[ \"$1\" = --version ] && while [ -e '%1' ]; do sleep 0.1; done\n"
                               "exec '%2/claude' \"$@\"\n")
                    .arg(hold, real)));
    ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));

    QWidget* row = nullptr;
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == u"openSessionRow" && widget->accessibleName().contains(name)) row = widget;
    ASSERT_TRUE(row);
    ASSERT_TRUE(pickFromMenu(row->mapToGlobal(row->rect().center()), QStringLiteral("Restart Process")));
    // The old process ends; the workspace says it restarts, with a small spinner, until the new one is there.
    const auto turning = [] { return visibleSpinnerIn({"corvane::StartingSessionView", "corvane::EndedBanner"}); };
    ASSERT_TRUE(waitFor([&] { return turning() != nullptr; }, std::chrono::seconds(20))) << visibleText().toStdString();
    EXPECT_TRUE(visibleText().contains(QStringLiteral("Restarting"))) << visibleText().toStdString();
    expectTurning(turning, QStringLiteral("restarting"), "the view stays while the check waits");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(QFile::remove(hold));
    EXPECT_TRUE(waitFor([&] { return terminal() != nullptr && turning() == nullptr; }, std::chrono::seconds(30)))
        << visibleText().toStdString();
    EXPECT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed")); },
                        std::chrono::seconds(20)))
        << home().panes().join(u'|').toStdString();
    look(QStringLiteral("restarted"));
}

// View › New Terminal starts a shell beside the session; here its tmux session is made only once the walk
// lets it, so a person sees the placeholder meanwhile.
TEST_F(Terminal, ANewTerminalTurnsASmallSpinnerUntilItsShellIsThere) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString hold = home().filePath(QStringLiteral("tmux-hold"));
    const QString tmux = home().filePath(QStringLiteral("bin/tmux"));
    ASSERT_TRUE(QFile::remove(tmux));
    ASSERT_TRUE(writeProgram(
        tmux,
        QStringLiteral("#!/bin/sh\ncase \" $* \" in *' new-session '*) while [ -e '%1' ]; do sleep 0.1; "
                       "done ;; esac\nexec /usr/bin/tmux \"$@\"\n")
            .arg(hold)));
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Work on the parser: tokens"), folder));
    ASSERT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed")); }));

    ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("New Terminal")));
    const auto placeholder = [] { return visibleSpinnerIn({"corvane::ShellPane"}); };
    ASSERT_TRUE(waitFor([&] { return placeholder() != nullptr; }, std::chrono::seconds(20)))
        << visibleText().toStdString();
    EXPECT_TRUE(named(QStringLiteral("Starting a terminal")) != nullptr);
    expectTurning(placeholder, QStringLiteral("shell-starting"), "the placeholder stays while its shell waits");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(QFile::remove(hold));
    EXPECT_TRUE(waitFor([&] { return placeholder() == nullptr; }, std::chrono::seconds(30)))
        << visibleText().toStdString();
    look(QStringLiteral("shell-started"));
}

} // namespace
} // namespace corvane::test
