// Walks on another computer (the fixture in support/RemoteWalk.h):
// - A session started there from the New Session sheet (the computer picked to run on, the folder there
//   chosen in its folder sheet) shows its first screen and echoes a typed line; the
//   program quit and started again adopts it and a typed line still reaches it; with sshd gone the
//   terminal's cover says the computer is unreachable, a small spinner turning beside its title.
// - A session started there whose tmux there ends keeps the agent's last screen in its terminal, without
// ssh's
//   own note.
// - The scripted agent started in the person's own tmux there, outside the program, shows in the session
//   list; taken over, the terminal shows its pane and a typed line reaches it; closing the tab leaves it
//   running.
// - Sessions of that computer's transcripts show under its name, in its folder unfolded with a click;
// selected
//   while the computer is away and their copy is not here, the preview says so; the computer back, it shows
//   the turns in order, and a line written there shows once the person looks away and back; the program
//   started again shows the restored preview's turns.
// - A session there that works in a git repository shows its folder in the file panel; a file opened, typed
//   in and saved lands there; with sshd gone an unsaved edit stays and the panel says the computer is
//   unreachable; sshd back, the save lands, the changes panel lists the file and a commit made there shows
//   in the repository's log. Throughout, the file outline draws each of its paths once.
// - A computer whose network drops (its server stops answering, nothing closes) while its folder's changes
//   show: after a short drop the change is listed again; through a long one the panel keeps its last reading
//   dimmed under a line saying how old it is, each of its lines drawn once, past that line's first redraw;
//   back, the line goes and the list is at full strength again before anything changes there (never a
//   caution mark without words), and nothing of the dropped connection is left running here or there.
// - A folder there in no repository shows no git section; made one there with `git init`, nothing else
//   asked, its git section lists the new file.
// - Files of this computer dragged from another window onto a folder of the file panel there: a taken name
//   asks first, a progress row shows while they copy, and they arrive whole.

#include "Walks/support/RemoteWalk.h"

#include "support/TestSupport.h"

#include "CorvaneUI/Changes/ChangesSection.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Workspace/RemoteOverlayView.h"
#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeView>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The walks' own name for the fixture.
class Remote : public RemoteWalk {};

// The git section of the front window's file panel, while one shows.
ChangesSection* shownChangesSection() {
    for (QWidget* window : QApplication::topLevelWidgets())
        for (ChangesSection* section : window->findChildren<ChangesSection*>())
            if (section->isVisible()) return section;
    return nullptr;
}

// The section as a person finds it after an outage: no away line, and the list not dimmed.
bool leftItsAwayState(const ChangesSection* section) {
    return section && !section->shownAwayLine() && section->listOpacity() == 1;
}

TEST_F(Remote, StartOnAnotherComputerComeBackToItAndLoseIt) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString folder = folderThere(QStringLiteral("work/pears"));

    ASSERT_TRUE(startProgram());
    // The list offers its computers to filter by; the New Session sheet offers it to run on once connected.
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 60s))
        << "the window shows the computer added in an earlier run: " << visibleText().toStdString();
    look(QStringLiteral("computer-listed"));
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; })) << "the New Session sheet did not open";
    ASSERT_TRUE(startThere(folder, QStringLiteral("Claude Code")));
    ASSERT_TRUE(waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Scripted claude")); }, 60s))
        << "the agent runs there in " << folder.toStdString();
    EXPECT_TRUE(terminalShows(programsScreen(folder), QStringLiteral("first-screen"), 20s));

    typeInTerminal(QStringLiteral("graft the quince\n"));
    ASSERT_TRUE(
        waitFor([&] { return echoes(programsScreen(folder), QStringLiteral("graft the quince")); }))
        << programsScreen(folder).toStdString();
    EXPECT_TRUE(terminalShows(programsScreen(folder), QStringLiteral("echo")));

    // Ctrl+Q quits, leaving the session running there; the keyboard is taken out of the terminal first, where
    // Ctrl+Q is the program's (XON).
    ASSERT_TRUE(clickListLine(QStringLiteral("ledger")));
    ASSERT_TRUE(waitFor([] { return QApplication::focusWidget() == sessionList(); }));
    pressThenPick(QStringLiteral("ctrl+q"), QStringLiteral("Quit"), false);
    ASSERT_TRUE(waitFor([this] { return hasQuit(); })) << "Ctrl+Q quits";
    endProgram();
    ASSERT_TRUE(programsScreen(folder).contains(QStringLiteral("graft the quince")))
        << "the session outlives the program";

    // Started again, the program adopts it: its tab comes back with the pane's screen and takes a line.
    ASSERT_TRUE(startProgram());
    // Its tab may come back only once the computer answers: the person presses Alt+1 again until it shows.
    ASSERT_TRUE(waitFor([this] {
        if (terminal()) return true;
        person.press(QStringLiteral("alt+1"));
        return waitFor([] { return terminal() != nullptr; }, 1s);
    }, 60s)) << visibleText().toStdString();
    EXPECT_TRUE(terminalShows(programsScreen(folder), QStringLiteral("adopted"), 60s));
    typeInTerminal(QStringLiteral("still here\n"));
    EXPECT_TRUE(waitFor([&] { return echoes(programsScreen(folder), QStringLiteral("still here")); }))
        << programsScreen(folder).toStdString();

    // The computer goes away: the terminal's cover says so.
    sshd().stopServer();
    EXPECT_TRUE(waitFor([] { return showing(remoteComputerName + QStringLiteral(" is unreachable"), true) != nullptr; },
                        90s))
        << visibleText().toStdString();
    look(QStringLiteral("unreachable"));
    // While it reconnects the cover turns a small spinner beside its title. The card is drawn anew whenever
    // its words change (unreachable, connecting): a person looks again at one that stays.
    bool looked = false;
    for (int attempt = 0; attempt < 5 && !looked; ++attempt) {
        QPointer<Spinner> spinner;
        for (QWidget* widget : visibleWidgets())
            if (widget->inherits("corvane::RemoteOverlayView"))
                for (Spinner* shown : widget->findChildren<Spinner*>())
                    if (shown->isVisible()) spinner = shown;
        if (!spinner) {
            pause(200ms);
            continue;
        }
        const QImage before = look(QStringLiteral("unreachable-cover"));
        pause(400ms);
        const QImage after = look(QStringLiteral("unreachable-cover-later"));
        if (!spinner || !spinner->isVisible()) continue;
        const QRect box = inWindow(QRect(spinner->mapToGlobal(QPoint(0, 0)), spinner->size()));
        EXPECT_TRUE(spinnersLook(before, after, {box}));
        looked = true;
    }
    EXPECT_TRUE(looked) << "no cover kept a spinner for a look: " << visibleText().toStdString();
}

// The words the terminal view draws, a line each.
QString drawnLines() {
    auto* view = qobject_cast<CorvaneTerminalView*>(Walk::terminal());
    QStringList lines;
    if (view)
        for (const CorvaneTerminalView::VisibleLine& line : view->visibleLines()) lines.append(line.text);
    return lines.join(u'\n');
}

TEST_F(Remote, ASessionWhoseTmuxThereEndsLeavesItsLastScreenAndNothingOfSsh) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString folder = folderThere(QStringLiteral("work/quinces"));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 60s))
        << visibleText().toStdString();
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; })) << "the New Session sheet did not open";
    ASSERT_TRUE(startThere(folder, QStringLiteral("Claude Code")));
    ASSERT_TRUE(waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Scripted claude")); }, 60s));
    EXPECT_TRUE(terminalShows(programsScreen(folder), QStringLiteral("before-the-end"), 20s));

    // Its tmux session there ends, as when someone ends it on that computer: the tab says the session ended,
    // and its terminal shows tmux's last word, none of ssh's.
    for (const QString& socket : programsSockets())
        for (const QString& session : tmuxThere({QStringLiteral("-S"), socket, QStringLiteral("list-sessions"),
                                                 QStringLiteral("-F"), QStringLiteral("#{session_name}")})
                                          .split(u'\n', Qt::SkipEmptyParts))
            tmuxThere({QStringLiteral("-S"), socket, QStringLiteral("kill-session"), QStringLiteral("-t"), u'=' + session});
    ASSERT_TRUE(waitFor([] {
        for (QWidget* widget : visibleWidgets())
            if (widget->inherits("corvane::EndedBanner")) return true;
        return false;
    }, 60s)) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return drawnLines().contains(QStringLiteral("exited]")); }, 10s)) << drawnLines().toStdString();
    EXPECT_FALSE(waitFor([] { return drawnLines().contains(QStringLiteral("closed")); }, 5s)) << drawnLines().toStdString();
    look(QStringLiteral("ended-there"));
}

// A Codex there that ends at its sign-in screen, before it has written anything: its open row and the
// window's title say that it ended and how, as they do for one that ends here.
TEST_F(Remote, ACodexThereThatEndsBeforeItWritesSaysSoInItsRowAndTitle) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(codexWaitingForSignIn(true));
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString folder = folderThere(QStringLiteral("work/apricots"));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 60s))
        << visibleText().toStdString();
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; })) << "the New Session sheet did not open";
    ASSERT_TRUE(startThere(folder, QStringLiteral("Codex")));
    ASSERT_TRUE(
        waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Sign in with ChatGPT")); }, 60s))
        << "Codex runs there in " << folder.toStdString();
    ASSERT_TRUE(waitFor([this] {
        return window()->windowTitle().contains(QStringLiteral("Codex \u00B7 starting"));
    })) << window()->windowTitle().toStdString();

    typeInTerminal(QString());
    person.press(QStringLiteral("ctrl+c"));
    ASSERT_TRUE(waitFor(
        [] {
            for (QWidget* widget : visibleWidgets())
                if (widget->inherits("corvane::EndedBanner")) return true;
            return false;
        },
        60s))
        << visibleText().toStdString();
    EXPECT_TRUE(waitFor(
        [this] { return window()->windowTitle().contains(QStringLiteral("Codex \u00B7 exited")); }, 20s))
        << window()->windowTitle().toStdString();
    EXPECT_TRUE(waitFor([] { return showing(QStringLiteral("Codex \u00B7 exited")) != nullptr; }, 20s))
        << visibleText().toStdString();
    EXPECT_EQ(showing(QStringLiteral("starting"), true), nullptr) << visibleText().toStdString();
    look(QStringLiteral("codex-ended-there"));
}

TEST_F(Remote, TakeOverAnAgentInThePersonsTmuxThere) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_NO_FATAL_FAILURE(usePersonsTmux());
    ASSERT_NO_FATAL_FAILURE(letClaudeBeFoundThere());
    const QString folder = folderThere(QStringLiteral("work/plums"));
    // Started outside the program, with one exchange behind it, which titles its session.
    personsTmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("work"),
                 QStringLiteral("-x"), QStringLiteral("80"), QStringLiteral("-y"), QStringLiteral("24"),
                 QStringLiteral("-c"), folder, QStringLiteral("claude")});
    const QStringList persons{};
    ASSERT_TRUE(waitFor([&] { return screenOf(persons, folder, personsEnvironment()).contains(u'>'); }, 20s))
        << "the agent started in the person's tmux";
    personsTmux({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("=work:"),
                 QStringLiteral("Prune the plum trees"), QStringLiteral("Enter")});
    ASSERT_TRUE(waitFor([&] {
        return screenOf(persons, folder, personsEnvironment()).contains(QStringLiteral("Prune the plum trees"));
    }));
    const QString agentPid = personsTmux({QStringLiteral("display-message"), QStringLiteral("-p"),
                                          QStringLiteral("-t"), QStringLiteral("=work:"),
                                          QStringLiteral("#{pane_pid}")})
                                 .trimmed();
    ASSERT_FALSE(agentPid.isEmpty());
    ASSERT_TRUE(addedInAnEarlierRun());

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 60s))
        << "the window shows the computer added in an earlier run: " << visibleText().toStdString();

    // Its session shows in the list; the person opens it and takes it over.
    const QString name = QStringLiteral("Prune the plum trees");
    ASSERT_TRUE(showInFolder(QStringLiteral("plums"), name, 60s)) << visibleText().toStdString();
    // Once the program has looked at what runs there, its line says it runs outside the program.
    EXPECT_TRUE(waitFor([&] { return markedRunningOutside(name); }, 30s)) << visibleText().toStdString();
    look(QStringLiteral("listed-there"));
    ASSERT_TRUE(selectByMouse(name));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Resume")) != nullptr; }));
    QWidget* resume = showing(QStringLiteral("Resume"));
    ASSERT_TRUE(pickFromMenu(resume->mapToGlobal(resume->rect().center()), QStringLiteral("Open Here"), 1));
    ASSERT_TRUE(waitFor([] { return terminal() != nullptr; }, 30s)) << visibleText().toStdString();
    EXPECT_TRUE(terminalShows(screenOf(persons, folder, personsEnvironment()), QStringLiteral("taken-over"), 30s));

    typeInTerminal(QStringLiteral("water the roots\n"));
    EXPECT_TRUE(waitFor([&] {
        return echoes(screenOf(persons, folder, personsEnvironment()), QStringLiteral("water the roots"));
    })) << screenOf(persons, folder, personsEnvironment()).toStdString();
    EXPECT_TRUE(terminalShows(screenOf(persons, folder, personsEnvironment()), QStringLiteral("echo")));

    // Closing the tab puts the view away; the agent runs on there.
    person.press(QStringLiteral("ctrl+shift+w"));
    ASSERT_TRUE(waitFor([] { return terminal() == nullptr; }, 20s)) << visibleText().toStdString();
    look(QStringLiteral("tab-closed"));
    EXPECT_EQ(::kill(agentPid.toInt(), 0), 0) << "the agent there still runs";
    EXPECT_TRUE(screenOf(persons, folder, personsEnvironment()).contains(QStringLiteral("water the roots")));
}


TEST_F(Remote, ItsTranscriptsAreCopiedHereAndFollowed) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString id = QStringLiteral("b2000000-0000-4000-8000-000000000001");
    const QString transcript = folderThere(QStringLiteral(".claude/projects/") +
                                           QString(sshd().home() + QStringLiteral("/work/pears"))
                                               .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                        QStringLiteral("-"))) +
                               u'/' + id + QStringLiteral(".jsonl");
    folderThere(QStringLiteral("work/pears"));
    {
        QFile file(transcript);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pearsTranscript(sshd().home(), id));
    }
    // A second conversation in the folder, to look away to and back from.
    const QString other = QStringLiteral("Graft the quince onto the old pear");
    {
        QFile file(QFileInfo(transcript).path() + QStringLiteral("/b2000000-0000-4000-8000-000000000003.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%1\"},"
                                  "\"timestamp\":\"2026-12-28T08:00:00Z\",\"cwd\":\"%2/work/pears\","
                                  "\"sessionId\":\"b2000000-0000-4000-8000-000000000003\"}\n")
                       .arg(other, sshd().home())
                       .toUtf8());
    }
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString& title = pearsTitle;

    // The earlier run copied and indexed them; this one starts with the index but without the copies.
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("pears"), 90s))
        << "the computer's folder is listed: " << visibleText().toStdString();
    person.click(listLine(QStringLiteral("pears"))->screen.center());
    ASSERT_TRUE(waitFor([&] { return listLine(title).has_value(); }, 30s))
        << "the computer's session is listed: " << visibleText().toStdString();
    look(QStringLiteral("listed-earlier"));
    endProgram();
    QDirIterator states(home().path(), {QStringLiteral("mirror-state.json")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
    ASSERT_TRUE(states.hasNext()) << "the earlier run kept a mirror";
    const QString state = states.next();
    QDir(QFileInfo(state).path() + QStringLiteral("/mirror")).removeRecursively();
    QFile::remove(state);

    // Started while the computer is away, the session is listed from the index; selected, the preview says
    // why its turns are not here. The computer back, the copy comes and the turns show.
    sshd().stopServer();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 60s))
        << "the list offers the computers: " << visibleText().toStdString();
    ASSERT_TRUE(selectByMouse(title));
    ASSERT_TRUE(waitFor([] {
        return showing(remoteComputerName + QStringLiteral(" is unreachable, so this transcript has not been copied yet."))
               != nullptr;
    }, 60s)) << visibleText().toStdString();
    EXPECT_TRUE(conversationLines().isEmpty());
    look(QStringLiteral("not-copied"));
    ASSERT_TRUE(sshd().restartServer());
    const QStringList starts{"Prune the pear trees", "Cut the crossing branches", "Which tools do I need?",
                             "Bypass secateurs"};
    ASSERT_TRUE(waitFor([&] { return conversationLines().size() >= starts.size(); }, 60s))
        << "turns shown: " << conversationLines().size();
    for (int i = 0; i < starts.size(); ++i)
        EXPECT_TRUE(conversationLines().value(i).text.startsWith(starts[i]))
            << i << ": " << conversationLines().value(i).text.toStdString();
    EXPECT_EQ(showing(QStringLiteral("Copying from ") + remoteComputerName + QStringLiteral("\u2026")), nullptr);

    // A line written there is copied within two of the computer's quiet ticks (appends go on every other
    // one), which a loaded machine can stretch: the preview, read again when the person looks away and
    // back, shows it last.
    {
        QFile file(transcript);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"And the old "
                                  "quince?\"},\"timestamp\":\"2026-12-28T09:04:00Z\",\"cwd\":\"%1/work/pears\","
                                  "\"sessionId\":\"%2\"}\n")
                       .arg(sshd().home(), id)
                       .toUtf8());
    }
    const auto endsWithTheNewLine = [] {
        const QList<ListLine> lines = conversationLines();
        return !lines.isEmpty() && lines.last().text.startsWith(QStringLiteral("And the old quince?"));
    };
    const auto deadline = std::chrono::steady_clock::now() + 50s;
    bool followed = false;
    while (!followed && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(selectByMouse(other));
        ASSERT_TRUE(selectByMouse(title));
        followed = waitFor(endsWithTheNewLine, 3s);
    }
    EXPECT_TRUE(followed) << "turns shown: " << conversationLines().size();
    look(QStringLiteral("followed"));

    // Started again with its copy here, the restored preview shows the turns, not "No conversation to show
    // yet.", however soon it reads.
    endProgram();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([&] { return conversationLines().size() >= starts.size(); }, 60s))
        << "turns shown: " << conversationLines().size() << "; " << visibleText().toStdString();
    EXPECT_TRUE(conversationLines().value(0).text.startsWith(starts[0])) << conversationLines().value(0).text.toStdString();
    EXPECT_EQ(showing(QStringLiteral("No conversation to show yet.")), nullptr);
    look(QStringLiteral("restored"));
}

// The visible editors and the lines of the visible lists inside widgets of a class, as the models give them.
QList<QPlainTextEdit*> remoteEditors() {
    QList<QPlainTextEdit*> found;
    for (QWidget* widget : Walk::visibleWidgets())
        if (auto* text = qobject_cast<QPlainTextEdit*>(widget);
            text && QString::fromLatin1(text->metaObject()->className()).endsWith(u"EditorTextView"))
            found.append(text);
    return found;
}
QStringList remoteListedIn(const char* className) {
    QStringList found;
    for (QWidget* widget : Walk::visibleWidgets()) {
        if (!QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String(className))) continue;
        QList<QListView*> lists = widget->findChildren<QListView*>();
        if (auto* self = qobject_cast<QListView*>(widget)) lists.prepend(self);
        for (const QListView* list : lists)
            if (list->isVisible())
                for (int row = 0; row < list->model()->rowCount(); ++row)
                    found.append(list->model()->index(row, 0).data().toString());
    }
    return found;
}
// Where the first line holding that text of a visible list inside a widget of that class shows on the screen.
std::optional<QPoint> remoteRowIn(const char* className, const QString& text) {
    for (QWidget* widget : Walk::visibleWidgets()) {
        if (!QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String(className))) continue;
        QList<QListView*> lists = widget->findChildren<QListView*>();
        if (auto* self = qobject_cast<QListView*>(widget)) lists.prepend(self);
        for (const QListView* list : lists)
            if (list->isVisible())
                for (int row = 0; row < list->model()->rowCount(); ++row)
                    if (const QModelIndex index = list->model()->index(row, 0); index.data().toString().contains(text))
                        return list->viewport()->mapToGlobal(list->visualRect(index).center());
    }
    return std::nullopt;
}
// Whether the screen (the window's grab `screen`) shows of `view`'s viewport the pixels that its holder, the
// nearest widget above it of class `holderClass`, draws there now: no line left where it stood before.
::testing::AssertionResult drawnAsItsHolderDrawsIt(const Walk& walk, const QImage& screen,
                                                   QAbstractItemView* view, const char* holderClass) {
    if (!view) return ::testing::AssertionFailure() << "no view shows";
    QWidget* holder = view;
    while (holder && !holder->inherits(holderClass))
        holder = holder->parentWidget();
    if (!holder) return ::testing::AssertionFailure() << "the view is in no " << holderClass;
    QWidget* viewport = view->viewport();
    const QRect inHolder(viewport->mapTo(holder, QPoint(0, 0)), viewport->size());
    // Laid on the holder's ground, as the screen has it.
    QImage drawn(inHolder.size(), QImage::Format_RGB32);
    drawn.fill(holder->palette().color(holder->backgroundRole()));
    {
        QPainter painter(&drawn);
        painter.drawPixmap(0, 0, holder->grab(inHolder));
    }
    const QRect onScreen = walk.inWindow(QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()));
    const QImage shown = screen.copy(onScreen).convertToFormat(QImage::Format_RGB32);
    if (drawn.size() != shown.size())
        return ::testing::AssertionFailure() << "sizes " << drawn.width() << "x" << drawn.height() << " and "
                                             << shown.width() << "x" << shown.height();
    // A few levels either way are the rounding of a dimmed drawing, not a stray line.
    const auto apart = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    QList<int> strayRows;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (apart(shown.pixel(x, y), drawn.pixel(x, y)) > 4) {
                strayRows.append(y);
                break;
            }
    if (strayRows.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << strayRows.size() << " pixel rows on the screen are not what the " << holderClass
           << " draws, from row " << strayRows.first() << " to " << strayRows.last();
}
// Whether the file outline draws each visible path once: one row a path, and on the screen the outline's
// pixels are those its panel draws now.
::testing::AssertionResult outlineDrawsEachPathOnce(const Walk& walk, const QImage& screen) {
    QTreeView* tree = Walk::fileOutline();
    if (!tree) return ::testing::AssertionFailure() << "no file outline shows";
    QStringList paths;
    for (QModelIndex row = tree->indexAt(QPoint(1, 1)); row.isValid(); row = tree->indexBelow(row)) {
        if (!tree->visualRect(row).intersects(tree->viewport()->rect())) break;
        QStringList names;
        for (QModelIndex up = row; up.isValid(); up = up.parent())
            names.prepend(up.data().toString());
        paths.append(names.join(u'/'));
    }
    if (paths.isEmpty()) return ::testing::AssertionFailure() << "the outline shows no row";
    if (QSet<QString>(paths.cbegin(), paths.cend()).size() != paths.size())
        return ::testing::AssertionFailure() << "rows: " << paths.join(u'|').toStdString();
    return drawnAsItsHolderDrawsIt(walk, screen, tree, "corvane::FilePanel")
           << "; rows " << paths.join(u'|').toStdString();
}
// The visible changes list, when one shows.
QListView* shownChangesList() {
    for (QWidget* widget : Walk::visibleWidgets())
        if (widget->inherits("corvane::ChangesList")) return static_cast<QListView*>(widget);
    return nullptr;
}

QString gitThere(const QString& repository, const QStringList& arguments) {
    QProcess git;
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repository} + arguments);
    git.waitForFinished(20000);
    return QString::fromUtf8(git.readAllStandardOutput());
}

TEST_F(Remote, EditAFileThereThroughALostConnection) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString id = QStringLiteral("b2000000-0000-4000-8000-000000000002");
    const QString pears = folderThere(QStringLiteral("work/pears"));
    {
        QFile readme(pears + QStringLiteral("/README.md"));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("# Pears\n\nPrune in winter.\n");
    }
    for (const QStringList& arguments :
         {QStringList{"init", "-q"}, QStringList{"add", "."},
          QStringList{"config", "user.name", "Walk"}, QStringList{"config", "user.email", "walk@example.invalid"},
          QStringList{"commit", "-qm", "start"}})
        ASSERT_EQ(QProcess::execute(QStringLiteral("git"), QStringList{"-C", pears} + arguments), 0);
    ASSERT_TRUE(pearsTranscriptThere(id));
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString readmeThere = pears + QStringLiteral("/README.md");

    // The session's folder there shows in the file panel.
    ASSERT_TRUE(openPearsWithFilePanel());
    ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("README.md")).isValid(); }, 60s))
        << "no file panel with README.md: " << visibleText().toStdString();
    pause(500ms);
    EXPECT_TRUE(outlineDrawsEachPathOnce(*this, look(QStringLiteral("remote-file-panel"))));

    // Opened, typed in and saved with Ctrl+S: it lands there.
    QTreeView* tree = fileOutline();
    person.click(tree->viewport()->mapToGlobal(tree->visualRect(fileOutlineRow(QStringLiteral("README.md"))).center()));
    ASSERT_TRUE(waitFor([] {
        for (QPlainTextEdit* editor : remoteEditors())
            if (editor->document()->toPlainText().startsWith(QStringLiteral("# Pears"))) return true;
        return false;
    }, 30s)) << visibleText().toStdString();
    QPlainTextEdit* editor = remoteEditors().value(0);
    ASSERT_TRUE(editor);
    const auto typeAtTheEnd = [&](const QString& text) {
        person.click(editor->viewport()->mapToGlobal(editor->viewport()->rect().bottomRight() - QPoint(20, 20)));
        person.press(QStringLiteral("ctrl+End"));
        person.type(text);
        return waitFor([&] { return editor->document()->toPlainText().endsWith(text); });
    };
    ASSERT_TRUE(typeAtTheEnd(QStringLiteral("Thin the fruit.")));
    person.press(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitFor([&] { return fileContents(readmeThere).endsWith("Thin the fruit."); }, 30s))
        << fileContents(readmeThere).toStdString();

    // With sshd gone an unsaved edit stays in the editor, and the panel says the computer is unreachable.
    ASSERT_TRUE(typeAtTheEnd(QStringLiteral(" Then rest.")));
    sshd().stopServer();
    EXPECT_TRUE(waitFor([] { return showing(remoteComputerName + QStringLiteral(" is unreachable"), true) != nullptr; },
                        90s))
        << visibleText().toStdString();
    EXPECT_TRUE(editor->document()->toPlainText().endsWith(QStringLiteral("Then rest.")));
    EXPECT_TRUE(editor->document()->isModified());
    // The outline, dimmed under the away line, draws README.md once.
    pause(500ms);
    EXPECT_TRUE(outlineDrawsEachPathOnce(*this, look(QStringLiteral("remote-unreachable-edit"))));

    // sshd back, the save lands; the changes panel lists the file, and a commit made there is in its log.
    // Saved once the panel's files are no longer as last seen: the line saying so goes only once the computer
    // is connected again, while "is unreachable" gives way to "is still connecting" first, when a save gets no
    // answer.
    ASSERT_TRUE(sshd().restartServer());
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral(" · files as last seen"), true) == nullptr; }, 90s))
        << visibleText().toStdString();
    person.click(editor->viewport());
    person.press(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitFor([&] { return fileContents(readmeThere).endsWith("Then rest."); }, 30s))
        << fileContents(readmeThere).toStdString();
    pause(500ms);
    EXPECT_TRUE(outlineDrawsEachPathOnce(*this, look(QStringLiteral("remote-back-saved"))));
    ASSERT_TRUE(waitFor([] { return remoteListedIn("ChangesList").join(u'|').contains(QStringLiteral("README.md")); },
                        30s))
        << remoteListedIn("ChangesList").join(u'|').toStdString();
    // Staged from its row's menu, then committed with a message.
    // Aimed at once the panel holds the row still, as a person waits before a click.
    std::optional<QPoint> changedRow;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<QPoint> before = remoteRowIn("ChangesList", QStringLiteral("README.md"));
        pause(500ms);
        changedRow = remoteRowIn("ChangesList", QStringLiteral("README.md"));
        return changedRow && changedRow == before;
    }, 30s));
    ASSERT_TRUE(pickFromMenu(*changedRow, QStringLiteral("Stage")));
    QWidget* message = named(QStringLiteral("Commit message"));
    ASSERT_TRUE(message) << visibleText().toStdString();
    person.click(message);
    person.type(QStringLiteral("Note the thinning"));
    ASSERT_TRUE(waitFor([] {
        QWidget* commit = showing(QStringLiteral("Commit"));
        return commit && commit->isEnabled();
    }, 30s)) << "Commit is not enabled: " << visibleText().toStdString();
    person.click(showing(QStringLiteral("Commit")));
    EXPECT_TRUE(waitFor([&] {
        return gitThere(pears, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed()
               == QStringLiteral("Note the thinning");
    }, 30s)) << gitThere(pears, {QStringLiteral("log"), QStringLiteral("--oneline")}).toStdString();
    look(QStringLiteral("remote-committed"));
}

// The ssh processes here that reach the fixture's server, and those of them that are masters.
struct SshHere {
    int all = 0;
    int masters = 0;
};
SshHere sshHere(const LocalSshd& sshd) {
    SshHere counted;
    for (const pid_t pid : sshd.processesOfTheFixture()) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> words = file.readAll().split('\0');
        if (words.isEmpty() || !words.first().endsWith("ssh")) continue;
        ++counted.all;
        if (words.contains("ControlMaster=yes")) ++counted.masters;
    }
    return counted;
}

TEST_F(Remote, ItsNetworkDropsAndReturnsWhileItsChangesShow) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(pearsRepositoryThere());
    const QString readmeThere = folderThere(QStringLiteral("work/pears")) + QStringLiteral("/README.md");
    const auto writeReadme = [&](const QByteArray& text) {
        QFile readme(readmeThere);
        return readme.open(QIODevice::WriteOnly | QIODevice::Truncate) && readme.write(text) == text.size();
    };
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(openPearsWithFilePanel());
    ASSERT_TRUE(waitFor([] { return remoteListedIn("ChangesList").join(u'|').contains(QStringLiteral("README.md")); },
                        60s))
        << "no changes listed: " << visibleText().toStdString();
    EXPECT_FALSE(showing(QStringLiteral("Last read"), true));
    // Once its first copy is in, the mirror keeps a fetch channel waiting there beside the others: the
    // count before is the most seen while it settles.
    SshHere before = sshHere(sshd());
    for (int glance = 0; glance < 30; ++glance) {
        pause(500ms);
        const SshHere now = sshHere(sshd());
        if (now.all > before.all) before = now;
    }
    EXPECT_EQ(before.masters, 1);
    look(QStringLiteral("network-up"));

    // The network drops for 18 s and comes back: whatever the panel showed meanwhile, it lists the change
    // again, and the program lives on past the away line's first redraw.
    sshd().pauseServer();
    pause(18s);
    sshd().resumeServer();
    pause(45s);
    EXPECT_TRUE(waitFor([] { return showing(QStringLiteral("Last read"), true) == nullptr; }, 120s))
        << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return leftItsAwayState(shownChangesSection()); }, 60s))
        << "away line: "
        << (shownChangesSection() ? shownChangesSection()->shownAwayLine().value_or(QStringLiteral("(none)")).toStdString()
                                  : std::string("no section"));
    EXPECT_TRUE(waitFor([] { return remoteListedIn("ChangesList").join(u'|').contains(QStringLiteral("README.md")); },
                        30s));
    look(QStringLiteral("network-back-after-a-short-drop"));

    // The network drops: nothing there answers and nothing closes. The panel keeps its last reading and says
    // how old it is, and still does once that line has aged past its first redraw.
    const std::set<pid_t> droppedConnections = sshd().pauseServer();
    ASSERT_FALSE(droppedConnections.empty());
    const std::set<pid_t> runningThere = sshd().sessionProcesses(droppedConnections);
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Last read"), true) != nullptr; }, 150s))
        << "no away line: " << visibleText().toStdString();
    const QString firstAway = showing(QStringLiteral("Last read"), true)->property("text").toString();
    EXPECT_TRUE(firstAway.startsWith(QStringLiteral("Last read just now"))) << firstAway.toStdString();
    EXPECT_TRUE(remoteListedIn("ChangesList").join(u'|').contains(QStringLiteral("README.md")));
    pause(500ms);
    EXPECT_TRUE(drawnAsItsHolderDrawsIt(*this, look(QStringLiteral("network-down-at-once")),
                                        shownChangesList(), "corvane::ChangesSection"));
    pause(40s);
    QWidget* away = showing(QStringLiteral("Last read"), true);
    ASSERT_TRUE(away) << visibleText().toStdString();
    EXPECT_TRUE(away->property("text").toString().startsWith(QStringLiteral("Last read ")));
    // The list, dimmed under the away line, shows each of its lines once, as its section draws it now.
    ASSERT_TRUE(shownChangesList());
    pause(500ms);
    EXPECT_TRUE(drawnAsItsHolderDrawsIt(*this, look(QStringLiteral("network-down")), shownChangesList(),
                                        "corvane::ChangesSection"));

    // Back: the computer connects again, the line goes and the list is read anew; the section leaves its away
    // state before anything changes there.
    sshd().resumeServer();
    EXPECT_TRUE(waitFor([] { return showing(QStringLiteral("Last read"), true) == nullptr; }, 120s))
        << visibleText().toStdString();
    {
        ChangesSection* section = shownChangesSection();
        ASSERT_TRUE(section);
        EXPECT_TRUE(waitFor([&] { return leftItsAwayState(section); }, 60s))
            << "away line: " << section->shownAwayLine().value_or(QStringLiteral("(none)")).toStdString()
            << ", list at " << section->listOpacity();
        look(QStringLiteral("network-back-before-a-change"));
    }
    ASSERT_TRUE(writeReadme("# Pears\n\nPrune in winter.\nThin the fruit.\nRest.\n"));
    EXPECT_TRUE(waitFor([] { return remoteListedIn("ChangesList").join(u'|').contains(QStringLiteral("README.md")); },
                        30s));
    look(QStringLiteral("network-back"));
    // Nothing of the dropped connection is left, here or there: one master, no more ssh than before, and
    // nothing running there under the connection that dropped.
    EXPECT_TRUE(waitFor([&] {
        const SshHere after = sshHere(sshd());
        return after.masters == 1 && after.all <= before.all;
    }, 60s)) << "ssh here: " << sshHere(sshd()).all << " (" << sshHere(sshd()).masters << " masters), before "
             << before.all;
    const auto leftThere = [&] {
        int left = 0;
        for (const pid_t pid : runningThere) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ")) ++left;
        }
        return left;
    };
    EXPECT_TRUE(waitFor([&] { return leftThere() == 0; }, 60s)) << leftThere() << " processes left there";
}

// Another program's window holding files of this computer, which a press and a drag carry away as a file
// manager's do; it shows at `at` on the screen. Ends with the walk.
class DownloadsWindow {
public:
    DownloadsWindow(QPoint at, const QStringList& files) {
        m_process.start(QStringLiteral(CORVANE_DRAG_SOURCE),
                        QStringList{QString::number(at.x()), QString::number(at.y())} + files);
    }
    ~DownloadsWindow() {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Its middle on the screen, once it shows.
    std::optional<QPoint> middle() {
        if (!Walk::waitFor([&] { return lines().contains(QStringLiteral("ready")); }, std::chrono::seconds(20)))
            return std::nullopt;
        const QStringList words = m_said.section(QStringLiteral("ready "), 1).section(u'\n', 0, 0).split(u' ');
        return QPoint(words.value(0).toInt(), words.value(1).toInt());
    }
    // What the drag ended with, once it has: the drop action it reports ("1" a copy), empty while it runs.
    QString dropped() {
        return lines().contains(QStringLiteral("dropped "))
                   ? m_said.section(QStringLiteral("dropped "), 1).section(u'\n', 0, 0)
                   : QString();
    }
    QString said() { return lines() + QString::fromUtf8(m_process.readAllStandardError()); }

private:
    const QString& lines() {
        m_said += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_said;
    }
    QProcess m_process;
    QString m_said;
};

// What the fixture's ssh reads of a file there.
QByteArray readThere(const LocalSshd& sshd, const QString& path) {
    const std::optional<LocalSshd::Run> run =
        sshd.runSsh({LocalSshd::host(), QStringLiteral("cat -- '%1'").arg(path)});
    return run && run->exitCode == 0 ? run->output : QByteArray("(unread)");
}

TEST_F(Remote, AFolderThereMadeARepositoryShowsItsChanges) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString id = QStringLiteral("b2000000-0000-4000-8000-000000000004");
    const QString pears = folderThere(QStringLiteral("work/pears"));
    {
        QFile readme(pears + QStringLiteral("/README.md"));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("# Pears\n");
    }
    ASSERT_TRUE(pearsTranscriptThere(id));
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(openPearsWithFilePanel());
    // The folder is in no repository: its files show, and no git section.
    ASSERT_TRUE(waitFor([] { return fileOutline() && fileOutlineRow(QStringLiteral("README.md")).isValid(); }, 60s))
        << visibleText().toStdString();
    pause(3s);
    EXPECT_EQ(shownChangesSection(), nullptr);

    // `git init` there, with nothing else asked: the panel finds the repository and lists its new file.
    ASSERT_EQ(QProcess::execute(QStringLiteral("git"), {QStringLiteral("-C"), pears, QStringLiteral("init"),
                                                        QStringLiteral("-q")}),
              0);
    EXPECT_TRUE(waitFor([] { return remoteListedIn("ChangesList").join(u'|').contains(QStringLiteral("README.md")); },
                        60s))
        << "no changes listed: " << visibleText().toStdString();
    look(QStringLiteral("repository-made-there"));
}

TEST_F(Remote, FilesDroppedOntoAFolderOfTheFilePanelThere) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString id = QStringLiteral("b2000000-0000-4000-8000-000000000004");
    const QString folder = folderThere(QStringLiteral("work/pears"));
    folderThere(QStringLiteral("work/pears/src"));
    writeFile(folder + QStringLiteral("/src/notes.txt"), "already there\n");
    {
        QFile file(folderThere(QStringLiteral(".claude/projects/") +
                               QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                       QStringLiteral("-"))) +
                   u'/' + id + QStringLiteral(".jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pearsTranscript(sshd().home(), id));
    }
    // Three files of this computer: a name taken there, a small one and one large enough to be seen copying.
    const QString outside = home().folder(QStringLiteral("Downloads"), true);
    writeFile(outside + QStringLiteral("/notes.txt"), "dropped\n");
    writeFile(outside + QStringLiteral("/plan.md"), "# Plan\n\nGraft in spring.\n");
    QByteArray large(48 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); i += 4) {
        const quint32 word = quint32(i) * 2654435761u;
        std::memcpy(large.data() + i, &word, 4);
    }
    writeFile(outside + QStringLiteral("/orchard.bin"), large);
    ASSERT_TRUE(addedInAnEarlierRun());
    // The session there shows its folder in the file panel.
    ASSERT_TRUE(openPearsWithFilePanel());
    ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("src")).isValid(); }, 60s))
        << "no file panel with src: " << visibleText().toStdString();
    look(QStringLiteral("file-panel-there"));

    // The person drags the three files from another program's window onto the src row, through the X server.
    const QRect screen = window()->screen()->geometry();
    DownloadsWindow downloads(QPoint(screen.right() - 300, screen.top() + 200),
                              {outside + QStringLiteral("/notes.txt"), outside + QStringLiteral("/plan.md"),
                               outside + QStringLiteral("/orchard.bin")});
    const std::optional<QPoint> from = downloads.middle();
    ASSERT_TRUE(from) << "the other program's window did not show: " << downloads.said().toStdString();
    QTreeView* tree = fileOutline();
    ASSERT_TRUE(tree);
    const QPoint onSrc =
        tree->viewport()->mapToGlobal(tree->visualRect(fileOutlineRow(QStringLiteral("src"))).center());
    person.drag(*from, onSrc);

    // The taken name asks first; Keep Both copies it beside the one there.
    ASSERT_TRUE(waitFor([] { return visibleText().contains(QStringLiteral("Keep Both")); }, 30s))
        << "no question about the taken name: " << visibleText().toStdString() << downloads.said().toStdString();
    look(QStringLiteral("drop-question-there"));
    QWidget* keepBoth = nullptr;
    for (QWidget* widget : visibleWidgets())
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->text() == u"Keep Both")
            keepBoth = button;
    ASSERT_TRUE(keepBoth) << visibleText().toStdString();
    person.click(keepBoth);
    EXPECT_TRUE(waitFor([&] { return !downloads.dropped().isEmpty(); }, 20s)) << downloads.said().toStdString();
    EXPECT_EQ(downloads.dropped(), QString::number(int(Qt::CopyAction))) << "the panel takes them as a copy";

    // A progress row shows while the copy runs, then goes.
    const auto copyingRow = []() -> QWidget* {
        for (QWidget* widget : visibleWidgets())
            if (widget->inherits("corvane::CopyingRow")) return widget;
        return nullptr;
    };
    EXPECT_TRUE(waitFor([&] { return copyingRow() != nullptr; }, 30s)) << visibleText().toStdString();
    if (copyingRow()) look(QStringLiteral("copying-there"));
    ASSERT_TRUE(waitFor([&] { return copyingRow() == nullptr && QFile::exists(folder + "/src/orchard.bin"); }, 120s))
        << visibleText().toStdString();

    // Every file arrived whole, as ssh reads them there; the one that was there and the sources are untouched.
    EXPECT_EQ(readThere(sshd(), folder + QStringLiteral("/src/notes 2.txt")), "dropped\n");
    EXPECT_EQ(readThere(sshd(), folder + QStringLiteral("/src/plan.md")), "# Plan\n\nGraft in spring.\n");
    EXPECT_TRUE(readThere(sshd(), folder + QStringLiteral("/src/orchard.bin")) == large) << "orchard.bin differs";
    EXPECT_EQ(readThere(sshd(), folder + QStringLiteral("/src/notes.txt")), "already there\n");
    EXPECT_EQ(fileContents(outside + QStringLiteral("/notes.txt")), "dropped\n");
    EXPECT_EQ(QDir(folder + QStringLiteral("/src")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"notes 2.txt", "notes.txt", "orchard.bin", "plan.md"}))
        << "nothing else is left there";

    // Unfolded, src lists what arrived.
    tree = fileOutline();
    ASSERT_TRUE(tree);
    const QModelIndex src = fileOutlineRow(QStringLiteral("src"));
    ASSERT_TRUE(src.isValid());
    person.click(tree->viewport()->mapToGlobal(tree->visualRect(src).center()));
    person.press(QStringLiteral("Right"));
    const auto listedInSrc = [&] {
        QStringList names;
        const QModelIndex row = fileOutlineRow(QStringLiteral("src"));
        if (!tree->isExpanded(row)) return names;
        for (int i = 0; i < tree->model()->rowCount(row); ++i)
            names.append(tree->model()->index(i, 0, row).data().toString());
        return names;
    };
    EXPECT_TRUE(waitFor([&] { return listedInSrc() == QStringList{"notes 2.txt", "notes.txt", "orchard.bin", "plan.md"}; },
                        30s))
        << listedInSrc().join(u'|').toStdString();
    look(QStringLiteral("dropped-there"));
}

} // namespace
} // namespace corvane::test
