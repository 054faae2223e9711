// The program people run: `corvane` as `make run` builds it (optimised, no sanitizers, in a folder of its
// own), started as a process of its own in the walk's home and walked through its window as a person who uses
// a screen reader does: keys and clicks through the X server, aimed at the boxes the program's accessibility
// tree gives, and checks of what that tree says and what the world holds (its tmux panes, its exit status).
// The optimised program can go wrong where the sanitized test programs cannot show it (a compiler that gets a
// coroutine's loop wrong at the release level only): these walks are the ones that would see it.
// - Past sessions of both agents are listed; one is found through the switcher, opened and resumed, the program
//   quits leaving it running, and a second start adopts it and shows it again.
// - Another computer is added through Settings; one of its sessions is opened with its folder panel; its link
//   drops (or, in another walk, the person presses Disconnect), the panel's away line lives past two of its
//   30 s redraws, the link comes back (or Connect is pressed) and the line goes; the program quits with status 0.
// - Two agents that ask for focus reports (as claude and codex do) are resumed; Restart Process on one, with the
//   keyboard going to the menu and back to its terminal, leaves the tmux server and the other agent running as
//   they were, and both answer typed lines; tmux killed by SIGSEGV under them is told, with its signal, and each
//   ended session offers Resume.
// - Two Codex sessions started through New Session, whose tabs take their threads' keys, and two adopted at the
//   next start (one with its folder panel open): each switch to one (its Alt+N key, a click on its Open
//   Sessions row, the next and previous tab keys) gives its terminal the keyboard, and the keys typed after it
//   with no click reach its agent.
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "Walks/support/RemoteWalk.h"

#include "support/screen/ScreenReader.h"
#include "support/screen/Screenshots.h"
#include "support/screen/XWindowTree.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace corvane::test {
namespace {

// The program `make run` builds; CORVANE_SHIPPED_PROGRAM walks another build of it.
QString shippedProgram() {
    const QString given = qEnvironmentVariable("CORVANE_SHIPPED_PROGRAM");
    return given.isEmpty() ? QStringLiteral(CORVANE_SHIPPED_PATH) : given;
}

// Where a walk in which the program died by a signal leaves its record, one file per walk named after this
// process (CTest gives the folder, which it empties at the start of each run); none: nowhere. A crash that comes
// one run in three must not pass on a retry: every later attempt of the run fails while a record of an earlier
// one is there.
QString crashRecords() {
    return qEnvironmentVariable("CORVANE_SHIPPED_CRASHES");
}

class ShippedProgram : public RemoteWalk {
protected:
    void SetUp() override {
        const QString folder = crashRecords();
        if (folder.isEmpty()) return;
        const QString own = QString::number(::getpid()) + u'-';
        QStringList earlier;
        for (const QFileInfo& record : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
            if (record.fileName().startsWith(own)) continue;
            QFile file(record.filePath());
            earlier << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : record.fileName());
        }
        if (!earlier.isEmpty())
            FAIL() << "the program died by a signal in an earlier attempt of this run:\n"
                   << earlier.join(u'\n').toStdString();
    }

    void TearDown() override {
        if (HasFailure() && running()) std::printf("what the screen reader reads at the end:\n%s\n",
                                                   qUtf8Printable(m_reader->describe(application())));
        if (HasFailure() && m_program)
            std::printf("what the program said:\n%s\n", qUtf8Printable(said().right(20000)));
        stopProgram();
        RemoteWalk::TearDown();
    }

    // Starts the built program in the walk's home; true once its window shows and has the keyboard.
    bool start() {
        if (!QFileInfo(shippedProgram()).isExecutable()) {
            ADD_FAILURE() << "no program at " << shippedProgram().toStdString()
                          << ": `make test` builds it as `make run` does (scripts/run.sh --build build/release)";
            return false;
        }
        if (!m_reader) m_reader = std::make_unique<ScreenReader>();
        if (!m_reader->isReady()) {
            ADD_FAILURE() << "no screen reader: " << m_reader->problem().toStdString();
            return false;
        }
        m_output.clear();
        m_stopping = false;
        m_program = std::make_unique<QProcess>();
        // Any signal but the kill this walk sends at its end is the program's own death.
        QObject::connect(m_program.get(), &QProcess::finished, [this](int code, QProcess::ExitStatus status) {
            if (status == QProcess::CrashExit && !(m_stopping && code == SIGKILL)) diedBySignal(code);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The ui area's lines, which some walks read, and the other computers' story, said when a walk fails.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("app.corvane.Corvane.ui.info=true\napp.corvane.Corvane.remote.info=true"));
        if (!ssh.isEmpty()) environment.insert(QStringLiteral("CORVANE_SSH"), ssh);
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        m_program->start(shippedProgram());
        if (!m_program->waitForStarted(20000)) {
            ADD_FAILURE() << "the program did not start: " << m_program->errorString().toStdString();
            return false;
        }
        // Its window, with the session list's header drawn (the start-up progress has gone).
        const bool shown = waitFor([this] { return running() && element(QStringLiteral("push button"),
                                                                         QStringLiteral("Session switcher")); },
                                   60s);
        if (!shown) {
            ADD_FAILURE() << "no window: " << said().toStdString() << "\n"
                          << m_reader->describe(application()).toStdString();
            return false;
        }
        return focusMain();
    }

    bool running() const { return m_program && m_program->state() != QProcess::NotRunning; }
    // The program's process, as the screen reader knows it.
    qint64 application() const { return m_program ? m_program->processId() : 0; }

    // What the program wrote to its terminal.
    QString said() {
        if (m_program) m_output += QString::fromUtf8(m_program->readAll());
        return m_output;
    }

    // Its exit status once it ended within `limit`; none when it did not, or died of a signal (a failure of its
    // own, `diedBySignal`).
    std::optional<int> ended(std::chrono::milliseconds limit) {
        if (!waitFor([this] { return !running(); }, limit)) return std::nullopt;
        said();
        if (m_program->exitStatus() != QProcess::NormalExit) return std::nullopt;
        return m_program->exitCode();
    }

    // The walk fails, and leaves its record for the run's later attempts.
    void diedBySignal(int signal) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = test ? QString::fromUtf8(test->name()) : QStringLiteral("a walk");
        const QString record = QStringLiteral("%1 (%2): the program was killed by signal %3; it said:\n%4")
                                   .arg(name, QFileInfo(shippedProgram()).filePath())
                                   .arg(signal)
                                   .arg(said().right(4000));
        ADD_FAILURE() << record.toStdString();
        const QString folder = crashRecords();
        if (folder.isEmpty() || !QDir().mkpath(folder)) return;
        QFile file(folder + u'/' + QString::number(::getpid()) + u'-' + name + QStringLiteral(".txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(record.toUtf8() + '\n');
    }

    // How the program that ended went: its status, or the signal that killed it.
    QString howItEnded() const {
        if (running()) return QStringLiteral("running");
        return m_program->exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("killed by signal %1").arg(m_program->exitCode())
                   : QStringLiteral("status %1").arg(m_program->exitCode());
    }

    void stopProgram() {
        if (!m_program) return;
        // An end that came meanwhile is heard before this walk's own kill.
        QCoreApplication::processEvents();
        if (running()) {
            m_stopping = true;
            m_program->kill();
            m_program->waitForFinished(10000);
        }
        m_program.reset();
    }

    // -- what the screen reader reads --
    std::optional<AccessibleElement> element(const QString& role, const QString& words, bool partial = false) const {
        return m_reader->find(application(), role, words, partial);
    }
    std::optional<AccessibleElement> waitForElement(const QString& role, const QString& words, bool partial = false,
                                                    std::chrono::milliseconds limit = 30s) {
        std::optional<AccessibleElement> found;
        waitFor([&] { return (found = element(role, words, partial)).has_value() || !running(); }, limit);
        return found;
    }
    QString reads() const { return m_reader->describe(application()); }
    // Whether the switcher's first row reads `words` first: of the named rows below its field, the topmost (a row
    // reads the session's name, agent, folder and day).
    bool switcherRowFirst(const QString& words) const {
        const QList<AccessibleElement> shown = m_reader->showing(application());
        std::optional<QRect> field;
        for (const AccessibleElement& element : shown)
            if (element.role == QLatin1String("text") && element.focused) field = element.screen;
        if (!field) return false;
        std::optional<AccessibleElement> first;
        for (const AccessibleElement& element : shown)
            if (element.role == QLatin1String("filler") && !element.name.isEmpty() &&
                element.screen.top() >= field->bottom() && element.screen.left() < field->right() &&
                element.screen.right() > field->left() && (!first || element.screen.top() < first->screen.top()))
                first = element;
        return first && first->name.startsWith(words);
    }

    // Clicks the middle of the element once it shows; false when it does not within `limit`.
    bool click(const QString& role, const QString& words, bool partial = false, std::chrono::milliseconds limit = 30s) {
        const std::optional<AccessibleElement> found = waitForElement(role, words, partial, limit);
        if (!found) {
            ADD_FAILURE() << "no " << role.toStdString() << " \"" << words.toStdString() << "\" to click; it reads:\n"
                          << reads().toStdString();
            return false;
        }
        person.click(found->screen.center());
        return true;
    }

    // The top-level window of the program whose title `title` matches, found in the X server's tree.
    std::optional<WId> windowTitled(const QRegularExpression& title) const {
        const std::optional<AccessibleElement> frame = m_reader->find(application(), [&](const AccessibleElement& e) {
            return e.topLevel && title.match(e.name).hasMatch();
        });
        return frame ? topLevelWindowAt(frame->screen) : std::nullopt;
    }
    // The main window: the top-level that holds the menu bar.
    std::optional<WId> mainWindow() const {
        const QList<AccessibleElement> shown = m_reader->showing(application());
        const auto menu = std::find_if(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.role == QLatin1String("menu bar");
        });
        if (menu == shown.end()) return std::nullopt;
        const auto frame = std::find_if(shown.begin(), shown.end(), [&](const AccessibleElement& e) {
            return e.topLevel && e.name == menu->window && e.screen.contains(menu->screen);
        });
        return frame == shown.end() ? std::nullopt : topLevelWindowAt(frame->screen);
    }
    // The keyboard to the main window, as a window manager gives it to the window a person clicks.
    bool focusMain() {
        std::optional<WId> main;
        if (!waitFor([&] { return (main = mainWindow()).has_value(); }, 30s)) {
            ADD_FAILURE() << "no main window in the X server's tree";
            return false;
        }
        person.focusWindow(*main);
        return true;
    }


    // File › Quit, with the mouse.
    bool pickQuit() {
        return focusMain() && click(QStringLiteral("menu item"), QStringLiteral("File")) &&
               click(QStringLiteral("menu item"), QStringLiteral("Quit"));
    }

    // -- the program's tmux server --
    QString tmux(const QStringList& arguments) { return home().tmux(arguments); }
    QString serverPid() { return home().tmuxServerPid(); }
    using LivePane = WalkHome::LivePane;
    std::optional<LivePane> livePane(const QString& folder) { return home().livePane(folder); }
    QString liveScreen(const QString& folder) { return home().liveScreen(folder); }
    // The main window's place on the screen, as the screen reader gives its frame.
    std::optional<QRect> mainFrame() const {
        const QList<AccessibleElement> shown = m_reader->showing(application());
        const auto menu = std::find_if(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.role == QLatin1String("menu bar");
        });
        if (menu == shown.end()) return std::nullopt;
        const auto frame = std::find_if(shown.begin(), shown.end(), [&](const AccessibleElement& e) {
            return e.topLevel && e.name == menu->window && e.screen.contains(menu->screen);
        });
        return frame == shown.end() ? std::nullopt : std::optional(frame->screen);
    }
    // A click in the front session's terminal, which fills the right of the window, gives it the keyboard.
    bool clickTerminal() {
        if (!focusMain()) return false;
        const std::optional<QRect> frame = mainFrame();
        if (!frame) {
            ADD_FAILURE() << "no main window:\n" << reads().toStdString();
            return false;
        }
        person.click(QPoint(frame->left() + frame->width() * 2 / 3, frame->top() + frame->height() / 2));
        return true;
    }
    // The past session found through the switcher by `words`, shown and resumed; true once its agent runs in
    // `folder`.
    bool resumeThroughSwitcher(const QString& words, const QString& row, const QString& folder) {
        if (!focusMain()) return false;
        person.press(QStringLiteral("ctrl+shift+k"));
        if (!waitForElement(QStringLiteral("text"), QString(), true, 10s)) {
            ADD_FAILURE() << "no switcher:\n" << reads().toStdString();
            return false;
        }
        person.type(words);
        if (!waitFor([&] { return switcherRowFirst(row); }, 20s)) {
            ADD_FAILURE() << "the switcher does not list " << row.toStdString() << " first:\n" << reads().toStdString();
            return false;
        }
        person.press(QStringLiteral("alt+Return"));
        if (!click(QStringLiteral("push button"), QStringLiteral("Resume"), false, 20s)) return false;
        if (!waitFor([&] { return liveScreen(folder).contains(QStringLiteral("Scripted")); }, 30s)) {
            ADD_FAILURE() << "the agent did not start in " << folder.toStdString() << ": "
                          << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString();
            return false;
        }
        return true;
    }

    // Claude in the ledger, then Codex in orchard-api, each resumed through the switcher, both asking their
    // terminal for focus reports and never turning them off, as claude and codex do; Codex is in front.
    struct TwoAgents {
        QString ledger;
        QString api;
        QString server;
        LivePane claude;
        LivePane codex;
    };
    std::optional<TwoAgents> resumeTwoReportingAgents() {
        makeHome(WalkHome::Agents::both).placeTranscripts();
        for (const QString agent : {"claude", "codex"})
            writeFile(home().filePath(agent + QStringLiteral("/scripted-steps")), "focus-reports\n");
        TwoAgents both{home().folder(QStringLiteral("work/ledger")), home().folder(QStringLiteral("work/orchard-api"))};
        if (!start() ||
            !resumeThroughSwitcher(QStringLiteral("quinceberry"),
                                   QStringLiteral("Import the bank files, Claude Code, ledger"), both.ledger) ||
            !resumeThroughSwitcher(QStringLiteral("login route"),
                                   QStringLiteral("Rate limit the login route, Codex, orchard-api"), both.api))
            return std::nullopt;
        both.server = serverPid();
        const std::optional<LivePane> claude = livePane(both.ledger);
        const std::optional<LivePane> codex = livePane(both.api);
        if (both.server.isEmpty() || !claude || !codex) {
            ADD_FAILURE() << "no server or panes: " << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString();
            return std::nullopt;
        }
        both.claude = *claude;
        both.codex = *codex;
        return both;
    }
    // The same tmux server holds both, and Claude runs on as it was: the same process, its screen answering keys
    // typed in its tab.
    void claudeRunsOnAsItWas(const TwoAgents& both) {
        EXPECT_EQ(serverPid().toStdString(), both.server.toStdString()) << "the tmux server ended under its sessions";
        const std::optional<LivePane> claudeAfter = livePane(both.ledger);
        ASSERT_TRUE(claudeAfter) << "Claude ended with the other: "
                                 << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString();
        EXPECT_EQ(claudeAfter->pid.toStdString(), both.claude.pid.toStdString());
        ASSERT_TRUE(focusMain());
        person.press(QStringLiteral("alt+1"));
        pause(500ms);
        ASSERT_TRUE(clickTerminal());
        person.type(QStringLiteral("still here\n"));
        EXPECT_TRUE(waitFor([&] { return liveScreen(both.ledger).contains(QStringLiteral("said: still here")); }, 10s))
            << liveScreen(both.ledger).toStdString();
        EXPECT_EQ(serverPid().toStdString(), both.server.toStdString());
        EXPECT_TRUE(running()) << howItEnded().toStdString() << "\n" << said().right(4000).toStdString();
    }

    // -- another computer --
    // Settings › Remote Computers, through the File menu as a person picks it.
    bool openRemoteComputers() {
        if (!focusMain() || !click(QStringLiteral("menu item"), QStringLiteral("File"))) return false;
        if (!click(QStringLiteral("menu item"), QStringLiteral("Settings\u2026"))) return false;
        std::optional<WId> settings;
        if (!waitFor([&] { return (settings = windowTitled(QRegularExpression(QStringLiteral("^Settings$")))).has_value(); },
                     20s)) {
            ADD_FAILURE() << "no settings window:\n" << reads().toStdString();
            return false;
        }
        person.focusWindow(*settings);
        return click(QString(), QStringLiteral("Remote Computers"), false, 60s);
    }
    // Adds the walk's other computer through the tab's sheet: its address typed, tested, then added; true once
    // its row says it is connected.
    bool addTheComputer() {
        if (!openRemoteComputers()) return false;
        if (!click(QStringLiteral("push button"), QStringLiteral("Add a Remote Computer\u2026"))) return false;
        if (!click(QString(), QStringLiteral("Destination"))) return false;
        person.type(LocalSshd::host() + u'\n');
        const auto addOffered = [&] {
            const std::optional<AccessibleElement> add = element(QStringLiteral("push button"), QStringLiteral("Add"));
            return add && add->enabled;
        };
        if (!waitFor(addOffered, 90s)) {
            ADD_FAILURE() << "the sheet never offered Add:\n" << reads().toStdString();
            return false;
        }
        person.press(QStringLiteral("Return"));
        if (!waitForElement(QString(), QStringLiteral("Connected \u00B7"), true, 90s)) {
            ADD_FAILURE() << "the computer never connected:\n" << reads().toStdString();
            return false;
        }
        return closeSettings();
    }
    // Escape closes Settings, which stays over the main window while it is open.
    bool closeSettings() {
        const QRegularExpression title(QStringLiteral("^Settings$"));
        const std::optional<WId> settings = windowTitled(title);
        if (!settings) return true;
        person.focusWindow(*settings);
        person.press(QStringLiteral("Escape"));
        if (!waitFor([&] { return !windowTitled(title).has_value(); }, 20s)) {
            ADD_FAILURE() << "Escape left Settings open:\n" << reads().toStdString();
            return false;
        }
        return true;
    }
    // The session there opened through the switcher, with its folder panel showing the change there.
    bool openPearsWithItsFolderPanel() {
        // The computer there connects, copies its transcripts and has them indexed: minutes on a loaded machine of
        // two cores that runs the other walks beside it. The switcher searches when the typing pauses, not again
        // as sessions come in, so a search typed before the copy finds nothing for good: the person closes it and
        // asks again until the session there is found.
        QElapsedTimer since;
        since.start();
        for (int ask = 1;; ++ask) {
            if (!focusMain()) return false;
            person.press(QStringLiteral("ctrl+shift+k"));
            const std::optional<AccessibleElement> field = waitForElement(QStringLiteral("text"), QString(), true, 10s);
            if (!field) {
                ADD_FAILURE() << "no switcher:\n" << reads().toStdString();
                return false;
            }
            // A switcher opened again may keep the words typed last.
            if (field->text != QStringLiteral("frost")) person.type(QStringLiteral("frost"));
            if (waitFor([&] { return switcherRowFirst(pearsSession + u','); }, 20s)) break;
            if (since.elapsed() > 240000) {
                ADD_FAILURE() << "the switcher never listed the session there, asked " << ask << " times:\n"
                              << reads().toStdString();
                return false;
            }
            std::printf("the switcher lists nothing for \"frost\" yet (ask %d): closed and asked again\n", ask);
            person.press(QStringLiteral("Escape"));
            if (!waitFor([&] { return !element(QStringLiteral("text"), QString(), true); }, 10s)) {
                ADD_FAILURE() << "Escape left the switcher open:\n" << reads().toStdString();
                return false;
            }
        }
        person.press(QStringLiteral("alt+Return"));
        if (!waitFor([&] { return windowTitled(QRegularExpression(QStringLiteral("^") + pearsSession)).has_value(); },
                     20s)) {
            ADD_FAILURE() << "the session there did not open:\n" << reads().toStdString();
            return false;
        }
        if (!click(QStringLiteral("push button"), QStringLiteral("Toggle the file panel"))) return false;
        // The row of git's list, not the file tree's README.md: the away line tells the age of git's last reading,
        // and a link that drops before there is one has nothing to keep.
        if (!waitForElement(QString(), changedReadme, false, 60s)) {
            ADD_FAILURE() << "the changes there were never listed:\n" << reads().toStdString();
            return false;
        }
        return true;
    }
    std::optional<AccessibleElement> awayLine() const {
        return element(QStringLiteral("label"), QStringLiteral("Last read"), true);
    }
    // Waits past two of the away line's 30 s redraws, the program alive and the line saying how old its reading is.
    void livesPastTwoAwayRedraws() {
        ASSERT_TRUE(waitFor([&] { return awayLine().has_value() || !running(); }, 150s))
            << "no away line:\n" << reads().toStdString();
        ASSERT_TRUE(running()) << said().right(4000).toStdString();
        const QElapsedTimer since = [] { QElapsedTimer t; t.start(); return t; }();
        while (since.elapsed() < 65000 && running()) pause(1s);
        ASSERT_TRUE(running()) << "the program ended " << since.elapsed() / 1000 << " s after the away line showed ("
                               << howItEnded().toStdString() << "); it said:\n" << said().right(4000).toStdString();
        const std::optional<AccessibleElement> line = awayLine();
        ASSERT_TRUE(line) << reads().toStdString();
        EXPECT_TRUE(line->name.startsWith(QStringLiteral("Last read "))) << line->name.toStdString();
    }
    // Back: the away line goes and the change there is listed again.
    void readsThereAgain() {
        EXPECT_TRUE(waitFor([&] { return !awayLine() || !running(); }, 120s)) << reads().toStdString();
        EXPECT_TRUE(running()) << said().right(4000).toStdString();
        EXPECT_TRUE(waitForElement(QString(), changedReadme, false, 30s)) << reads().toStdString();
    }
    // File › Quit, with nothing running: the program ends with status 0.
    void quits() {
        ASSERT_TRUE(pickQuit());
        EXPECT_EQ(ended(30s), std::optional(0)) << said().right(4000).toStdString();
    }

    const QString pearsSession = QStringLiteral("Prune the pear trees before the frost");
    // The change there as the folder panel's list of git's changes names it.
    const QString changedReadme = QStringLiteral("Modified, not staged, README.md");

    std::unique_ptr<ScreenReader> m_reader;
    std::unique_ptr<QProcess> m_program;
    QString m_output;
    // The walk is ending the program with SIGKILL.
    bool m_stopping = false;
};

TEST_F(ShippedProgram, FindOpenAndResumeAPastSessionThenQuitAndComeBackToIt) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString folder = home().folder(QStringLiteral("work/ledger"));
    const QString session = QStringLiteral("Import the bank files");
    ASSERT_TRUE(start());

    // The switcher finds the past session by a word of its conversation (its row reads the session's name, agent,
    // folder and day); Alt+Return shows it.
    person.press(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(waitForElement(QStringLiteral("text"), QString(), true, 10s)) << reads().toStdString();
    person.type(QStringLiteral("quinceberry"));
    ASSERT_TRUE(waitFor([&] { return switcherRowFirst(session + QStringLiteral(", Claude Code, ledger")); }, 20s))
        << "the switcher lists it first:\n" << reads().toStdString();
    person.press(QStringLiteral("alt+Return"));
    ASSERT_TRUE(waitFor([&] { return windowTitled(QRegularExpression(QStringLiteral("^") + session)).has_value(); },
                        20s))
        << "the window is titled by the opened session:\n" << reads().toStdString();

    // Resumed, it runs in its folder in the program's tmux server.
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Resume"), false, 20s));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("Scripted")); }, 30s))
        << "panes: " << home().panes().join(u'|').toStdString();

    // Quit's Ctrl+Shift+Q, the key File › Quit shows while the terminal has the keyboard (its program takes
    // Ctrl+Q), asks about the running session; Quit leaves it running and the program ends with status 0.
    ASSERT_TRUE(focusMain());
    person.press(QStringLiteral("ctrl+shift+q"));
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Quit"), false, 20s));
    EXPECT_EQ(ended(30s), std::optional(0)) << said().toStdString();
    EXPECT_TRUE(home().capturePane(folder, false).contains(QStringLiteral("Scripted")))
        << "the session outlives the program";

    // Started again, it adopts the session and its window comes back titled by it.
    ASSERT_TRUE(start());
    EXPECT_TRUE(waitFor([&] { return said().contains(QStringLiteral("adopted 1 held session")); }, 60s))
        << said().toStdString();
    EXPECT_TRUE(waitFor([&] { return windowTitled(QRegularExpression(QStringLiteral("^") + session)).has_value(); },
                        30s))
        << reads().toStdString();
    // Alt+1 brings its tab forward: the agent's screen is drawn again (its orange first line in the grab).
    ASSERT_TRUE(focusMain());
    person.press(QStringLiteral("alt+1"));
    QImage grab;
    const bool drawn = waitFor(
        [&] {
            const std::optional<WId> main = mainWindow();
            grab = main ? grabWindowId(*main) : QImage();
            for (int y = 0; y < grab.height(); y += 2)
                for (int x = grab.width() / 4; x < grab.width(); x += 2)
                    if (sameColor(grab.pixelColor(x, y), QColor(255, 135, 0), 60)) return true;
            return false;
        },
        20s);
    EXPECT_TRUE(drawn) << keepImages(QStringLiteral("ShippedProgram-adopted"), {{QStringLiteral("window"), grab}})
                              .toStdString();
    if (qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1)
        std::printf("kept %s\n", qUtf8Printable(keepImages(QStringLiteral("ShippedProgram-adopted"),
                                                           {{QStringLiteral("window"), grab}})));

    // A terminate signal ends it with status 0, the session running on.
    ::kill(static_cast<pid_t>(m_program->processId()), SIGTERM);
    EXPECT_EQ(ended(30s), std::optional(0)) << said().toStdString();
    EXPECT_TRUE(home().capturePane(folder, false).contains(QStringLiteral("Scripted")));
}

TEST_F(ShippedProgram, RestartingOneAgentLeavesTheOtherAndTheServerAsTheyWere) {
    const std::optional<TwoAgents> both = resumeTwoReportingAgents();
    ASSERT_TRUE(both);
    const QString& api = both->api;

    // Its terminal has the keyboard and answers; then Session › Restart Process, by mouse: the menu takes the
    // keyboard from the terminal while Codex is asked to end.
    ASSERT_TRUE(clickTerminal());
    person.type(QStringLiteral("before the restart\n"));
    ASSERT_TRUE(waitFor([&] { return liveScreen(api).contains(QStringLiteral("said: before the restart")); }, 10s))
        << liveScreen(api).toStdString();
    ASSERT_TRUE(click(QStringLiteral("menu item"), QStringLiteral("Session")));
    ASSERT_TRUE(click(QStringLiteral("menu item"), QStringLiteral("Restart Process")));

    // A new Codex runs the same conversation in a new process.
    std::optional<LivePane> restarted;
    EXPECT_TRUE(waitFor(
        [&] {
            restarted = livePane(api);
            return restarted && restarted->pid != both->codex.pid &&
                   liveScreen(api).contains(QStringLiteral("resumed 0199aa00-0000-7000-8000-000000000001"));
        },
        60s))
        << "panes: " << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString() << "\n"
        << reads().toStdString();

    // The view loses the keyboard (the switcher takes it, Escape gives it up) and takes it back (a click in
    // the terminal), as a person's clicks do; the restarted agent answers.
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Session switcher")));
    ASSERT_TRUE(waitForElement(QStringLiteral("text"), QString(), true, 10s)) << reads().toStdString();
    person.press(QStringLiteral("Escape"));
    pause(500ms);
    ASSERT_TRUE(clickTerminal());
    person.type(QStringLiteral("after the restart\n"));
    EXPECT_TRUE(waitFor([&] { return liveScreen(api).contains(QStringLiteral("said: after the restart")); }, 10s))
        << liveScreen(api).toStdString();

    // The same tmux server holds both, and Claude runs on as it was.
    claudeRunsOnAsItWas(*both);
}

// The person attaches a terminal of their own to Codex's session with Session › Copy Attach Command; Codex's job is
// killed (as a crash or the out-of-memory killer ends it), and the person's terminal moves its focus out, in and out
// as they switch windows: tmux lives, Claude answers keys, and Codex's tab says how its process ended.
TEST_F(ShippedProgram, ThePersonsOwnTerminalMovingItsFocusAfterAKilledAgentLeavesTmuxAndTheOtherSession) {
    const std::optional<TwoAgents> both = resumeTwoReportingAgents();
    ASSERT_TRUE(both);
    const LivePane& codex = both->codex;

    // Session › Copy Attach Command, by mouse, with Codex in front; the person pastes it into their terminal.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(focusMain());
    ASSERT_TRUE(click(QStringLiteral("menu item"), QStringLiteral("Session")));
    ASSERT_TRUE(click(QStringLiteral("menu item"), QStringLiteral("Copy Attach Command")));
    QString command;
    ASSERT_TRUE(waitFor([&] { return (command = QGuiApplication::clipboard()->text()).contains(u"attach"); }, 10s))
        << "the clipboard holds: " << command.toStdString();
    const auto persons = PseudoTerminal::create(QStringLiteral("/bin/sh"), {QStringLiteral("sh"), QStringLiteral("-c"), command},
                                                {QStringLiteral("TERM=xterm-256color"), QStringLiteral("PATH=/usr/bin:/bin"),
                                                 QStringLiteral("HOME=") + home().home()},
                                                home().home(), 100, 30, CellPixels::nominal());
    persons->start([](const QByteArray&) { return false; }, [] {}, [](PseudoTerminal::Ending) {});
    ASSERT_TRUE(waitFor([&] { return tmux({QStringLiteral("list-clients")}).count(u'\n') >= 2; }, 10s))
        << tmux({QStringLiteral("list-clients")}).toStdString();

    // Codex's job is killed: its pane's foreground process group.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(codex.pid));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(fields.size(), 5);
    const int job = fields[5].toInt();
    ASSERT_GT(job, 0);
    ASSERT_EQ(::kill(-job, SIGKILL), 0);
    ASSERT_TRUE(waitFor(
        [&] { return tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), codex.id,
                          QStringLiteral("#{pane_dead}")}) == u"1"; },
        10s));
    pause(2s);
    for (const char* report : {"\x1b[O", "\x1b[I", "\x1b[O"}) {
        persons->write(report);
        pause(100ms);
    }
    pause(1s);

    EXPECT_EQ(serverPid().toStdString(), both->server.toStdString()) << "the tmux server ended under its sessions";
    // Codex's tab says how its process ended, and offers its conversation again.
    EXPECT_TRUE(waitForElement(QStringLiteral("label"),
                               QStringLiteral("The process was ended unexpectedly by SIGKILL. The conversation is still "
                                              "there."),
                               false, 20s))
        << reads().toStdString();
    if (qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1)
        if (const std::optional<WId> main = mainWindow())
            std::printf("kept %s\n", qUtf8Printable(keepImages(QStringLiteral("ShippedProgram-killed-with-a-terminal-attached"),
                                                               {{QStringLiteral("window"), grabWindowId(*main)}})));
    persons->drop();
    claudeRunsOnAsItWas(*both);
}

TEST_F(ShippedProgram, TmuxKilledBySegfaultIsToldAndItsSessionsOfferResume) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    const QString api = home().folder(QStringLiteral("work/orchard-api"));
    ASSERT_TRUE(start());
    ASSERT_TRUE(resumeThroughSwitcher(QStringLiteral("quinceberry"),
                                      QStringLiteral("Import the bank files, Claude Code, ledger"), ledger));
    ASSERT_TRUE(resumeThroughSwitcher(QStringLiteral("login route"),
                                      QStringLiteral("Rate limit the login route, Codex, orchard-api"), api));
    const QString server = serverPid();
    ASSERT_FALSE(server.isEmpty());
    ASSERT_EQ(::kill(server.toInt(), SIGSEGV), 0);

    // The signal its keeper saw is named. (How many sessions ended with it, and each tab's words, are the
    // in-process walk's: an agent that ends with status 0 on the hang-up can be heard of before its server.)
    EXPECT_TRUE(waitForElement(QStringLiteral("label"),
                               QStringLiteral("tmux, which held your sessions, ended unexpectedly (SIGSEGV)."), true,
                               20s))
        << reads().toStdString();
    // Resume starts Codex again, in a new server.
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Resume"), false, 20s));
    EXPECT_TRUE(waitFor([&] { return liveScreen(api).contains(QStringLiteral("resumed 0199aa00")); }, 30s))
        << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString();
    EXPECT_NE(serverPid().toStdString(), server.toStdString());
    EXPECT_TRUE(running()) << howItEnded().toStdString() << "\n" << said().right(4000).toStdString();
}

TEST_F(ShippedProgram, AnotherComputersLinkDropsPastTwoAwayRedrawsAndComesBack) {
    makeHome(WalkHome::Agents::both);
    computersMachineId = otherMachineId;
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(pearsRepositoryThere());
    ASSERT_TRUE(start());
    ASSERT_TRUE(addTheComputer());
    ASSERT_TRUE(openPearsWithItsFolderPanel());

    // The link drops: nothing there answers and nothing closes.
    ASSERT_FALSE(sshd().pauseServer().empty());
    ASSERT_NO_FATAL_FAILURE(livesPastTwoAwayRedraws());
    sshd().resumeServer();
    readsThereAgain();
    quits();
}

TEST_F(ShippedProgram, AnotherComputerDisconnectedPastTwoAwayRedrawsThenConnected) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(pearsRepositoryThere());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(start());
    ASSERT_TRUE(openPearsWithItsFolderPanel());

    ASSERT_TRUE(openRemoteComputers());
    ASSERT_TRUE(waitForElement(QString(), QStringLiteral("Connected \u00B7"), true, 90s)) << reads().toStdString();
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Disconnect")));
    ASSERT_TRUE(waitForElement(QString(), QStringLiteral("Off"), false, 60s)) << reads().toStdString();
    ASSERT_NO_FATAL_FAILURE(livesPastTwoAwayRedraws());
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Connect")));
    EXPECT_TRUE(waitForElement(QString(), QStringLiteral("Connected \u00B7"), true, 90s)) << reads().toStdString();
    readsThereAgain();
    quits();
}

// -- the keyboard after a switch --
// Codex picks its own thread: a session started here runs under its launch's key, and its tab takes the
// thread's key once the program has found the thread. A switch to such a tab, by its Alt+N key, a click on
// its Open Sessions row or the next and previous tab keys, must put the keyboard in its terminal, as it does
// after a program start that adopted it with its folder panel open.
class ShippedKeyboard : public ShippedProgram {
protected:
    // New Session (Ctrl+Shift+N) in the folder of the sheet's Project list named `folderName`, with Codex;
    // true once the agent's first screen is in its pane.
    bool startCodex(const QString& folderName) {
        const QString folder = home().folder(QStringLiteral("work/") + folderName);
        // The folder list is the combo box on the row of "Folder:" (a combo box reads as the folder it
        // shows).
        const auto folderList = [&]() -> std::optional<AccessibleElement> {
            const std::optional<AccessibleElement> label =
                element(QStringLiteral("label"), QStringLiteral("Folder:"));
            if (!label) return std::nullopt;
            return m_reader->find(application(), [&](const AccessibleElement& e) {
                return e.role == QLatin1String("combo box") && e.window == label->window &&
                       e.screen.top() <= label->screen.center().y() && e.screen.bottom() >= label->screen.top();
            });
        };
        std::optional<AccessibleElement> folders;
        for (int attempt = 1; attempt <= 3 && !folders; ++attempt) {
            if (!focusMain()) return false;
            person.press(QStringLiteral("ctrl+shift+n"));
            if (waitFor([&] { return (folders = folderList()).has_value(); }, 10s)) break;
            // A sheet opened after an earlier one closed is at times missing from the program's
            // accessibility tree, though it shows and holds the keyboard: Escape closes it, and it is asked
            // for again.
            const bool shows = findTopLevelWindow(QStringLiteral("New Session \u2014 Corvane")).has_value();
            std::printf("the New Session sheet %s the screen reader (try %d)\n",
                        shows ? "shows but is missing from" : "never reached", attempt);
            if (shows) {
                person.press(QStringLiteral("Escape"));
                waitFor([&] { return !findTopLevelWindow(QStringLiteral("New Session \u2014 Corvane")); }, 10s);
            }
        }
        if (!folders) {
            ADD_FAILURE() << "no folder list in a New Session sheet (the keyboard is with "
                          << focusedElement().toStdString() << "):\n"
                          << reads().toStdString();
            return false;
        }
        person.click(folders->screen.center());
        if (!click(QString(), folderName)) return false;
        if (!click(QStringLiteral("radio button"), QStringLiteral("Codex"))) return false;
        const auto startOffered = [&] {
            const std::optional<AccessibleElement> start =
                element(QStringLiteral("push button"), QStringLiteral("Start Session"));
            return start && start->enabled;
        };
        if (!waitFor(startOffered, 30s)) {
            ADD_FAILURE() << "Start Session was never offered:\n" << reads().toStdString();
            return false;
        }
        if (!click(QStringLiteral("push button"), QStringLiteral("Start Session"))) return false;
        if (!waitFor([&] { return liveScreen(folder).contains(QStringLiteral("Scripted codex")); }, 30s)) {
            ADD_FAILURE() << "Codex did not start in " << folder.toStdString() << ": "
                          << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString();
            return false;
        }
        return true;
    }
    // How many launched tabs took their thread's key in this run, as the program's log says.
    int reKeyed() {
        return int(
            said().count(QRegularExpression(QStringLiteral("Open Sessions re-keyed launch:\\S+ as codex:"))));
    }
    // The first prompt of the session in `folder`, typed after a click into its terminal, as a person gives
    // it.
    bool prompt(const QString& folder, const QString& line) {
        if (!clickTerminal()) return false;
        person.type(line + u'\n');
        if (!waitFor([&] { return liveScreen(folder).contains(QStringLiteral("said: ") + line); }, 15s)) {
            ADD_FAILURE() << "the prompt never reached the agent in " << folder.toStdString() << ":\n"
                          << liveScreen(folder).toStdString();
            return false;
        }
        return true;
    }
    // The session's row in Open Sessions: its spoken label begins with its folder's name and names Codex.
    std::optional<AccessibleElement> openRow(const QString& folderName) const {
        return m_reader->find(application(), [&](const AccessibleElement& e) {
            return e.name.startsWith(folderName + QStringLiteral(", ")) &&
                   e.name.contains(QStringLiteral(", Codex"));
        });
    }
    // The switch key the row shows, as "alt+N" for the person's keys; empty when it shows none.
    QString switchKey(const QString& folderName) const {
        const std::optional<AccessibleElement> row = openRow(folderName);
        if (!row) return {};
        const QRegularExpressionMatch key =
            QRegularExpression(QStringLiteral("Alt\\+([1-9])$")).match(row->name);
        return key.hasMatch() ? QStringLiteral("alt+") + key.captured(1) : QString();
    }
    // The main window as drawn now.
    QImage grab() const {
        const std::optional<WId> main = mainWindow();
        return main ? grabWindowId(*main) : QImage();
    }
    // Keys typed with no click after a switch reach the agent in `to`, and the one in `other` never sees
    // them.
    ::testing::AssertionResult keysReach(const QString& to, const QString& other, const QString& line) {
        // A person looks at the screen before typing: the switch has drawn.
        pause(800ms);
        person.type(line + u'\n');
        const bool reached =
            waitFor([&] { return liveScreen(to).contains(QStringLiteral("said: ") + line); }, 10s);
        const QImage shown = grab();
        if (qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1)
            std::printf("%s\n", qUtf8Printable(keepImages(QStringLiteral("ShippedKeyboard-") +
                                                              QString(line).replace(u' ', u'-'),
                                                          {{QStringLiteral("window"), shown}})));
        if (!reached)
            return ::testing::AssertionFailure()
                   << "typed \"" << line.toStdString() << "\" never reached " << to.toStdString()
                   << "; it shows:\n"
                   << liveScreen(to).toStdString()
                   << "\nthe focused element: " << focusedElement().toStdString() << "\n"
                   << keepImages(QStringLiteral("ShippedKeyboard-lost"), {{QStringLiteral("window"), shown}})
                          .toStdString();
        if (liveScreen(other).contains(line))
            return ::testing::AssertionFailure()
                   << "\"" << line.toStdString() << "\" also reached " << other.toStdString();
        return ::testing::AssertionSuccess();
    }
    // The elements that say they hold the keyboard, for a failure's message.
    QString focusedElement() const {
        QStringList focused;
        for (const AccessibleElement& e : m_reader->showing(application()))
            if (e.focused) focused << e.role + QStringLiteral(" \"") + e.name + u'"';
        return focused.isEmpty() ? QStringLiteral("none") : focused.join(QStringLiteral(", "));
    }
    // Switches to the session in `folderName` by its row's Alt+N key.
    bool switchByKey(const QString& folderName) {
        const QString key = switchKey(folderName);
        if (key.isEmpty()) {
            ADD_FAILURE() << "no switch key on the row of " << folderName.toStdString() << ":\n"
                          << reads().toStdString();
            return false;
        }
        person.press(key);
        return true;
    }
    bool switchByRow(const QString& folderName) {
        const std::optional<AccessibleElement> row = openRow(folderName);
        if (!row) {
            ADD_FAILURE() << "no Open Sessions row of " << folderName.toStdString() << ":\n"
                          << reads().toStdString();
            return false;
        }
        person.click(row->screen.center());
        return true;
    }
};

TEST_F(ShippedKeyboard, TwoNewCodexSessionsTakeTheKeyboardAtEverySwitch) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    home().letCodexBeFound();
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    const QString api = home().folder(QStringLiteral("work/orchard-api"));
    ASSERT_TRUE(start());

    // Each started through New Session and given a prompt; each tab takes its thread's key in this run.
    ASSERT_TRUE(startCodex(QStringLiteral("ledger")));
    ASSERT_TRUE(prompt(ledger, QStringLiteral("sum the ledger")));
    ASSERT_TRUE(waitFor([&] { return reKeyed() >= 1; }, 30s)) << said().right(4000).toStdString();
    ASSERT_TRUE(startCodex(QStringLiteral("orchard-api")));
    ASSERT_TRUE(prompt(api, QStringLiteral("guard the api")));
    ASSERT_TRUE(waitFor([&] { return reKeyed() >= 2; }, 30s)) << said().right(4000).toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return openRow(QStringLiteral("ledger")) && openRow(QStringLiteral("orchard-api")); }, 20s))
        << reads().toStdString();

    // orchard-api is in front. Each road to the other, then back, and the keys typed after it with no click.
    ASSERT_TRUE(focusMain());
    ASSERT_TRUE(switchByKey(QStringLiteral("ledger")));
    EXPECT_TRUE(keysReach(ledger, api, QStringLiteral("by key to the ledger")));
    ASSERT_TRUE(switchByKey(QStringLiteral("orchard-api")));
    EXPECT_TRUE(keysReach(api, ledger, QStringLiteral("by key to the api")));
    ASSERT_TRUE(switchByRow(QStringLiteral("ledger")));
    EXPECT_TRUE(keysReach(ledger, api, QStringLiteral("by row to the ledger")));
    ASSERT_TRUE(switchByRow(QStringLiteral("orchard-api")));
    EXPECT_TRUE(keysReach(api, ledger, QStringLiteral("by row to the api")));
    person.press(QStringLiteral("ctrl+shift+Next"));
    EXPECT_TRUE(keysReach(ledger, api, QStringLiteral("next tab to the ledger")));
    person.press(QStringLiteral("ctrl+shift+Prior"));
    EXPECT_TRUE(keysReach(api, ledger, QStringLiteral("previous tab to the api")));
    EXPECT_TRUE(running()) << howItEnded().toStdString() << "\n" << said().right(4000).toStdString();
}

TEST_F(ShippedKeyboard, AnAdoptedCodexWithItsFolderPanelOpenTakesTheKeyboard) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    home().letCodexBeFound();
    const QString orchard = home().orchardRepository();
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    ASSERT_TRUE(start());

    // Codex in the orchard, with its folder panel open on its files; Codex in the ledger beside it.
    ASSERT_TRUE(startCodex(QStringLiteral("orchard")));
    ASSERT_TRUE(prompt(orchard, QStringLiteral("prune the orchard")));
    ASSERT_TRUE(waitFor([&] { return reKeyed() >= 1; }, 30s)) << said().right(4000).toStdString();
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Toggle the file panel")));
    ASSERT_TRUE(waitForElement(QString(), QStringLiteral("README.md"), false, 30s)) << reads().toStdString();
    ASSERT_TRUE(startCodex(QStringLiteral("ledger")));
    ASSERT_TRUE(prompt(ledger, QStringLiteral("sum the ledger")));
    ASSERT_TRUE(waitFor([&] { return reKeyed() >= 2; }, 30s)) << said().right(4000).toStdString();

    // File › Quit leaves both running; the next start adopts them.
    ASSERT_TRUE(pickQuit());
    ASSERT_TRUE(click(QStringLiteral("push button"), QStringLiteral("Quit"), false, 20s));
    ASSERT_EQ(ended(30s), std::optional(0)) << said().right(4000).toStdString();
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitFor([&] { return said().contains(QStringLiteral("adopted 2 held sessions")); }, 60s))
        << said().right(4000).toStdString();
    ASSERT_TRUE(
        waitFor([&] { return openRow(QStringLiteral("orchard")) && openRow(QStringLiteral("ledger")); }, 30s))
        << reads().toStdString();

    // The orchard in front, its file tree holding the keyboard after a click on a row of it: the switch away
    // takes the keyboard from the tree as well.
    ASSERT_TRUE(focusMain());
    ASSERT_TRUE(switchByKey(QStringLiteral("orchard")));
    ASSERT_TRUE(click(QString(), QStringLiteral("src"), false, 20s));
    ASSERT_TRUE(
        waitFor([&] { return focusedElement().contains(QStringLiteral("tree \"Project files\"")); }, 10s))
        << "the click left the keyboard with " << focusedElement().toStdString();

    // From the ledger to the orchard by each road: the orchard's folder panel shows its files, and the keys
    // typed with no click reach its terminal, not its file tree.
    struct Road {
        const char* name;
        std::function<bool()> take;
    };
    const QList<Road> roads{
        {"by key", [&] { return switchByKey(QStringLiteral("orchard")); }},
        {"by row", [&] { return switchByRow(QStringLiteral("orchard")); }},
        {"next tab",
         [&] {
             person.press(QStringLiteral("ctrl+shift+Next"));
             return true;
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(focusMain());
        ASSERT_TRUE(switchByKey(QStringLiteral("ledger")));
        EXPECT_TRUE(
            keysReach(ledger, orchard, QStringLiteral("back to the ledger ") + QString::fromUtf8(road.name)));
        ASSERT_TRUE(road.take());
        EXPECT_TRUE(waitForElement(QString(), QStringLiteral("README.md"), false, 20s))
            << "the orchard's folder panel is not open:\n"
            << reads().toStdString();
        EXPECT_TRUE(
            keysReach(orchard, ledger, QStringLiteral("to the orchard ") + QString::fromUtf8(road.name)));
    }
    EXPECT_TRUE(running()) << howItEnded().toStdString() << "\n" << said().right(4000).toStdString();
}

} // namespace
} // namespace corvane::test
