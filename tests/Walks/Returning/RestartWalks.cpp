// Walk 7: quit with a running session left running, then the built program started again adopts it, each
// claim with what shows it:
// - the session outlives the quit (its pane still holds the agent's screen after the program went);
// - the restart adopts it (the program's "adopted 1 held session" line) and restores the window (a top-level
//   window titled by the front session it had);
// - the front session previewed before the quit draws the same turns (the preview's lines of ink, grabbed
//   from the X server, are where they were; "No conversation to show yet." would not be);
// - its tab and screen are back (the agent's orange first line drawn in the window) and a typed line still
//   reaches it (the pane shows the agent's answer);
// - a second copy hands over and exits with status 0, and the first window comes forward (the X server's
//   stacking order puts it above a window of another program that was over it);
// - a terminate signal ends it with status 0, the session running on (the pane still answers).
// A terminal opened beside a session and adopted at a start takes a paste as pasted, without its markers. And
// in a home of ten thousand sessions, the first start's welcome says "so far" until its count is whole, a
// start's first frame of the list is the one that stays (its lines with their Earlier rows, and its height),
// and a start that finds a session held running shows it in front without the overview of the open sessions
// on the way.
#ifdef CORVANE_PATH

#include "Walks/support/Walk.h"

#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalEngine.h"
#include "support/screen/Screenshots.h"
#include "support/screen/XWindowTree.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include <cstdlib>

namespace corvane::test {
namespace {

class Restart : public Walk {};

// The names of the screen's top-level windows, as the X server has them, for a failure's message.
QString topLevelNames() {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(10000)) return QStringLiteral("(xwininfo did not answer)");
    QStringList names;
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n'))
        if (const qsizetype at = line.indexOf(QStringLiteral(" \"")); at >= 0 && line.startsWith(u' '))
            names << line.mid(at + 1, line.indexOf(QStringLiteral("\":"), at) - at);
    return names.join(u'|');
}

// The built program in the walk's home, on this display.
class BuiltProgram {
public:
    BuiltProgram() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The adoption is told in the ui area's info lines, which are off unless asked for.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("app.corvane.Corvane.ui.info=true"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(CORVANE_PATH));
    }
    ~BuiltProgram() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString output() {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    QProcess& process() { return m_process; }
    // Its exit status once it ended within `limit`; none when it did not, or crashed.
    std::optional<int> ended(std::chrono::seconds limit) {
        if (!Walk::waitFor([&] { return m_process.state() == QProcess::NotRunning; }, limit))
            return std::nullopt;
        output();
        return m_process.exitStatus() == QProcess::NormalExit ? std::optional(m_process.exitCode())
                                                              : std::nullopt;
    }

private:
    QProcess m_process;
    QString m_output;
};

TEST_F(Restart, QuitLeavingItRunningThenComeBack) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(resumeByMouse(name, folder));

    // Ctrl+Q quits, leaving the session running (a question, if one comes, is answered Quit). The keyboard is
    // taken out of the terminal first, where Ctrl+Q is the program's (XON): a click on the list of folders,
    // unfolded first when the open session folded it.
    ASSERT_TRUE(clickListLine(QStringLiteral("ledger")));
    ASSERT_TRUE(waitFor([] { return QApplication::focusWidget() == sessionList(); }))
        << "the list holds the keyboard, not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // Another session previewed through the switcher (Alt+Return) is the front one at the quit: its turns'
    // lines of ink are what the restored window must draw again in the same place.
    person.press(QStringLiteral("ctrl+shift+k"));
    person.type(QStringLiteral("quinceberry"));
    ASSERT_TRUE(waitFor([] { return switcherRows().value(0) == QStringLiteral("Import the bank files"); },
                        std::chrono::seconds(10)))
        << switcherRows().join(u'|').toStdString();
    person.press(QStringLiteral("alt+Return"));
    ASSERT_TRUE(waitFor([] { return !conversationLines().isEmpty(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitFor([] { return conversation() && conversation()->isVisible(); }));
    QWidget* turnsView = conversation()->viewport();
    const QRect turns =
        inWindow(QRect(turnsView->mapToGlobal(QPoint(0, 0)), turnsView->size())).adjusted(30, 2, -4, -2);
    const QImage beforeQuit = look(QStringLiteral("before-quit"));
    const QList<std::pair<int, int>> turnLines = inkBands(beforeQuit, turns);
    ASSERT_GE(turnLines.size(), 3) << "the preview draws its turns before the quit";
    // Ctrl+Q asks about the running session; the question runs its own event loop under the press, so it is
    // looked at, and answered Quit, from inside that loop. It has no title of its own (Qt gives the window
    // manager the display name) and is a dialog: no minimise or maximise buttons.
    const bool answered = pressThenPick(QStringLiteral("ctrl+q"), QStringLiteral("Quit"), [this] {
        QWidget* question = sheet();
        ASSERT_TRUE(question) << visibleText().toStdString();
        EXPECT_TRUE(question->windowTitle().isEmpty()) << question->windowTitle().toStdString();
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Corvane"));
        EXPECT_EQ(question->windowType(), Qt::Dialog);
        EXPECT_FALSE(question->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    });
    ASSERT_TRUE(answered) << "Ctrl+Q asks about the running session";
    ASSERT_TRUE(waitFor([this] { return hasQuit(); })) << "Ctrl+Q quits";
    endProgram();
    ASSERT_TRUE(home().capturePane(folder, false).contains(QStringLiteral("Scripted claude")))
        << "the session outlives the program";

    BuiltProgram program;
    ASSERT_TRUE(waitFor([&] { return program.output().contains(QStringLiteral("adopted 1 held session")); },
                        std::chrono::seconds(60)))
        << program.output().toStdString();
    std::optional<WId> shown;
    ASSERT_TRUE(waitFor(
        [&] {
            // Titled by the restored front session, its folder and the program.
            shown = findTopLevelWindow(QStringLiteral("Import the bank files \u2014 ledger \u2014 Corvane"));
            return shown.has_value();
        },
        std::chrono::seconds(30)))
        << "no window of the restarted program; the screen's windows: " << topLevelNames().toStdString();
    // The restored front session's preview draws the same turns, not "No conversation to show yet." The mark
    // of the prompt the switcher found it by is the switcher's, not restored: it widens its line's band by a
    // few pixels, so lines are compared by their middles.
    const auto sameLines = [](const QList<std::pair<int, int>>& a, const QList<std::pair<int, int>>& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (std::abs((a[i].first + a[i].second) - (b[i].first + b[i].second)) > 4) return false;
        return true;
    };
    QImage restored;
    EXPECT_TRUE(waitFor(
        [&] {
            restored = grabWindowId(*shown);
            return sameLines(inkBands(restored, turns), turnLines);
        },
        std::chrono::seconds(20)))
        << "lines of ink: " << inkBands(restored, turns).size() << " of " << turnLines.size() << "; "
        << keepImages(QStringLiteral("Restart-preview"),
                      {{QStringLiteral("before"), beforeQuit}, {QStringLiteral("after"), restored}})
               .toStdString();

    // Alt+1 brings the running session's tab forward.
    person.focusWindow(*shown);
    person.press(QStringLiteral("alt+1"));
    // Its screen is back: the agent's orange first line is drawn somewhere in the window.
    QImage grab;
    const bool drawn = waitFor(
        [&] {
            grab = grabWindowId(*shown);
            for (int y = 0; y < grab.height(); y += 2)
                for (int x = grab.width() / 4; x < grab.width(); x += 2)
                    if (sameColor(grab.pixelColor(x, y), QColor(255, 135, 0), 60)) return true;
            return false;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(drawn)
        << keepImages(QStringLiteral("Restart-adopted"), {{QStringLiteral("window"), grab}}).toStdString();

    // A typed line still reaches it, through the window (the keyboard given to it, a click in its terminal).
    person.focusWindow(*shown);
    person.click(QPoint(grab.width() * 2 / 3, grab.height() / 2));
    person.type(QStringLiteral("still here\n"));
    EXPECT_TRUE(waitFor(
        [&] { return home().capturePane(folder, false).contains(QStringLiteral("said: still here")); },
        std::chrono::seconds(5)));

    // A second copy hands over to it and exits, and the first window comes forward: a window of another
    // program is put over it with the keyboard, and the first is then on top of it.
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("another program"));
    cover.setGeometry(QRect(QPoint(0, 0), grab.size()));
    cover.show();
    ASSERT_FALSE(grabWindow(&cover).isNull()) << "the cover was never exposed";
    person.focusWindow(cover.winId());
    const auto above = [&](WId upper, WId lower) {
        const QList<WId> stacked = stackedTopLevelWindows();
        return stacked.indexOf(upper) > stacked.indexOf(lower) && stacked.indexOf(lower) >= 0;
    };
    ASSERT_TRUE(waitFor([&] { return above(cover.winId(), *shown) && focusedTopLevelWindow() == cover.winId(); }))
        << "the cover is over the first window and holds the keyboard";
    BuiltProgram second;
    EXPECT_EQ(second.ended(std::chrono::seconds(60)), std::optional(0)) << second.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return above(*shown, cover.winId()); }, std::chrono::seconds(10)))
        << "the second start raised the first window over the cover";
    // Whether it takes the keyboard too is the window manager's to grant (none runs here, and the X server
    // refuses a focus request stamped before the cover's).
    cover.hide();

    // A terminate signal ends it with status 0; the session runs on.
    program.process().terminate();
    EXPECT_EQ(program.ended(std::chrono::seconds(60)), std::optional(0)) << program.output().toStdString();
    EXPECT_TRUE(home().capturePane(folder, false).contains(QStringLiteral("said: still here")));
}

// The terminal of the shell pane beside the front session, when one shows.
CorvaneTerminalView* shellTerminal() {
    for (QWidget* widget : Walk::visibleWidgets()) {
        auto* view = qobject_cast<CorvaneTerminalView*>(widget);
        for (QWidget* above = widget; view && above; above = above->parentWidget())
            if (above->inherits("corvane::ShellPane")) return view;
    }
    return nullptr;
}

// The rows the view holds, as it draws them.
QString drawnRows(const CorvaneTerminalView& view) {
    QStringList rows;
    for (int row = 0; row < view.engine().rows(); ++row)
        rows.append(view.engine().rowText(row));
    return rows.join(u'\n');
}

// A terminal opened beside a session runs bash, which asks for bracketed paste at each prompt; after a restart
// adopted its tmux pane, a paste with Ctrl+Shift+V stands at the prompt as pasted, without the paste's markers,
// in the pane and in the view, and runs with Return.
TEST_F(Restart, APasteIntoAnAdoptedShellArrivesWithoutItsMarkers) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Work on the parser: tokens"), folder));
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("New Terminal")));
    // The shell's pane, by its program.
    const auto shellPane = [&] {
        for (const QString& line : home().panes())
            if (line.endsWith(QStringLiteral(" bash"))) return line.section(u' ', 0, 0);
        return QString();
    };
    const auto shellScreen = [&] {
        return home().tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), shellPane()});
    };
    ASSERT_TRUE(waitFor([&] { return !shellPane().isEmpty(); }, std::chrono::seconds(30)))
        << home().panes().join(u'|').toStdString();
    ASSERT_TRUE(waitFor([&] { return shellScreen().contains(u'#') || shellScreen().contains(u'$'); },
                        std::chrono::seconds(20)))
        << "bash shows its prompt: " << shellScreen().toStdString();
    endProgram();

    ASSERT_TRUE(startProgram());
    person.press(QStringLiteral("alt+1"));
    ASSERT_TRUE(waitFor([] { return shellTerminal() != nullptr; }, std::chrono::seconds(30)))
        << "the adopted shell's terminal shows beside its session: " << visibleText().toStdString();
    CorvaneTerminalView* view = shellTerminal();
    ASSERT_TRUE(waitForSteady(view));
    person.click(view);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); })) << "the shell's terminal holds the keyboard";
    const QString line = QStringLiteral("echo pasted-$((6*7))");
    QApplication::clipboard()->setText(line);
    person.press(QStringLiteral("ctrl+shift+v"));
    EXPECT_TRUE(waitFor([&] { return shellScreen().contains(line); }, std::chrono::seconds(10)))
        << shellScreen().toStdString();
    EXPECT_TRUE(waitFor([&] { return drawnRows(*view).contains(line); })) << drawnRows(*view).toStdString();
    for (const QString& screen : {shellScreen(), drawnRows(*view)})
        EXPECT_FALSE(screen.contains(QStringLiteral("200~")) || screen.contains(QStringLiteral("201~")))
            << screen.toStdString();
    person.type(QStringLiteral("\n"));
    EXPECT_TRUE(waitFor([&] { return shellScreen().contains(QStringLiteral("\npasted-42")); }))
        << shellScreen().toStdString();
    EXPECT_TRUE(waitFor([&] { return drawnRows(*view).contains(QStringLiteral("\npasted-42")); }))
        << drawnRows(*view).toStdString();
    look(QStringLiteral("adopted-shell-paste"));
}

// `count` Claude Code sessions in `folders` folders under ~/src, each of three prompts and replies, one every
// twenty minutes back from an hour ago: each folder's week of current sessions fits a screen above its Earlier row.
void placeManySessions(WalkHome& home, int count, int folders) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int s = 0; s < count; ++s) {
        const QString folder = home.folder(QStringLiteral("src/project-%1").arg(s % folders), true);
        const QString projects = home.filePath(QStringLiteral("claude/projects/")) +
                                 QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), "-");
        const QString id = QStringLiteral("c3000000-0000-4000-8000-%1").arg(s, 12, 10, QChar(u'0'));
        QByteArray text;
        for (int p = 0; p < 3; ++p) {
            const QString at = now.addSecs(-3600 - 1200LL * s + 40 * p).toString(Qt::ISODateWithMs);
            const QString said = QStringLiteral("check the data %1 and run the plan again").arg(p);
            text += QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%1\"},"
                                   "\"timestamp\":\"%2\",\"cwd\":\"%3\",\"entrypoint\":\"cli\",\"sessionId\":\"%4\"}\n"
                                   "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":"
                                   "[{\"type\":\"text\",\"text\":\"Done.\"}]},\"timestamp\":\"%2\",\"cwd\":\"%3\","
                                   "\"sessionId\":\"%4\"}\n")
                        .arg(said, at, folder, id)
                        .toUtf8();
        }
        text += QStringLiteral("{\"type\":\"ai-title\",\"aiTitle\":\"Session %1 of project %2\",\"sessionId\":\"%3\"}\n")
                    .arg(s)
                    .arg(s % folders)
                    .arg(id)
                    .toUtf8();
        writeFile(projects + u'/' + id + QStringLiteral(".jsonl"), text);
    }
}

// What the window shows at one of its frames: the session list's lines and height, and whether the
// workspace draws the overview of the open sessions.
struct Frame {
    QStringList lines;
    int listHeight = 0;
    bool overview = false;
    bool operator==(const Frame&) const = default;
};

std::string describe(const Frame& frame) {
    return QStringLiteral("%1 px, %2%3")
        .arg(frame.listHeight)
        .arg(frame.overview ? "the overview, " : "")
        .arg(frame.lines.join(u'|'))
        .toStdString();
}

bool inOverview(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (widget->inherits("corvane::SessionOverviewView")) return true;
    return false;
}

// Every frame of the session list and the workspace from the first on, as a person sees them: what a paint
// of the list's viewport or of the overview draws.
class FrameWatch : public QObject {
public:
    QList<Frame> frames;

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Paint || !receiver->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(receiver);
        QAbstractItemView* list = Walk::sessionList();
        const bool overview = inOverview(widget);
        if (!overview && (!list || widget != list->viewport())) return false;
        Frame frame{.listHeight = list ? list->viewport()->height() : 0, .overview = overview};
        for (const ListLine& line : Walk::listLines())
            frame.lines.append(line.text);
        if (frames.isEmpty() || frames.last() != frame) frames.append(frame);
        return false;
    }
};

// Every text the welcome's count line was painted with, in order, each once.
class CountWatch : public QObject {
public:
    QStringList texts;

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Paint || receiver->objectName() != u"welcomeSubtitle") return false;
        if (const auto* label = qobject_cast<QLabel*>(receiver);
            label && (texts.isEmpty() || texts.last() != label->text()))
            texts.append(label->text());
        return false;
    }
};

class FirstFrame : public Walk {};

// A home of thousands of sessions in forty folders. With nothing open, each start's first frame of the list
// is the one it keeps, the older sessions folded under Earlier; with a session held running, the start shows
// that session in front, never the overview of the open sessions on the way.
TEST_F(FirstFrame, AStartsFirstFrameIsItsLastLayout) {
    WalkHome& walkHome = makeHome(WalkHome::Agents::both);
    placeManySessions(walkHome, 10000, 40);
    // The first start's welcome counts the sessions as they come in: "so far" until the count is whole, and
    // never a count without it that is not the whole one.
    const QString whole = QLocale().toString(10000) + QStringLiteral(" sessions in 40 folders");
    CountWatch counts;
    qApp->installEventFilter(&counts);
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([&] { return home().query(QStringLiteral("SELECT count(*) FROM sessions")) == u"10000"; },
                        std::chrono::seconds(240)))
        << home().query(QStringLiteral("SELECT count(*) FROM sessions")).toStdString();
    EXPECT_TRUE(waitFor([&] { return !counts.texts.isEmpty() && counts.texts.last() == whole; },
                        std::chrono::seconds(60)))
        << counts.texts.join(u" | ").toStdString();
    qApp->removeEventFilter(&counts);
    for (const QString& text : std::as_const(counts.texts))
        EXPECT_TRUE(!text.contains(QStringLiteral(" in ")) || text == whole ||
                    text.endsWith(QStringLiteral(" so far\u2026")))
            << "the welcome said " << text.toStdString() << " among "
            << counts.texts.join(u" | ").toStdString();
    endProgram();

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        FrameWatch watch;
        qApp->installEventFilter(&watch);
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(waitForSteadyLine(QStringLiteral("Session 0 of project 0")));
        pause(std::chrono::milliseconds(1500));
        qApp->removeEventFilter(&watch);
        look(QStringLiteral("list-%1").arg(start));
        ASSERT_FALSE(watch.frames.isEmpty());
        EXPECT_EQ(watch.frames.size(), 1) << "the list's first frame, " << describe(watch.frames.first())
                                          << ", became " << describe(watch.frames.last());
        EXPECT_TRUE(std::any_of(watch.frames.first().lines.cbegin(), watch.frames.first().lines.cend(),
                                [](const QString& line) { return line.contains(u"Earlier"); }))
            << "the first frame folds the older sessions: " << describe(watch.frames.first());
        // The last start leaves a session running for the next to find held.
        if (start == 2)
            ASSERT_TRUE(resumeByMouse(QStringLiteral("Session 0 of project 0"),
                                      home().folder(QStringLiteral("src/project-0"))));
        endProgram();
    }

    FrameWatch watch;
    qApp->installEventFilter(&watch);
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return terminal() != nullptr; }, std::chrono::seconds(30)))
        << "the held session is in front again: " << visibleText().toStdString();
    pause(std::chrono::milliseconds(1500));
    qApp->removeEventFilter(&watch);
    look(QStringLiteral("held"));
    for (const Frame& frame : std::as_const(watch.frames))
        EXPECT_FALSE(frame.overview) << "the overview of the open sessions showed before the front session";
}

} // namespace
} // namespace corvane::test

#endif
