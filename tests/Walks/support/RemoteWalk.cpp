/*
 * Sets up a second computer as a local sshd with a home of its own, and drives the program against
 * it. makeComputer comes first, since the methods that work there read m_sshd; repositories,
 * agents and tmux servers are then laid out in that home or on its search path. Later methods work
 * the window by mouse and keys, or ask the tmux servers directly what their panes show. TearDown
 * takes it apart in a fixed order: program, tmux servers, sshd, ssh clients, control folder.
 */
#include "Walks/support/RemoteWalk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Scenes/Shutdown.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "support/FixturesDir.h"
#include "support/screen/Screenshots.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMainWindow>
#include <QDateTime>
#include <QStandardItemModel>
#include <QToolButton>
#include <QWindow>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

namespace corvane::test {

// Colour sequences may stand between "said:" and the space, as screenOf captures them with the
// text: both "said: hello" and "said:\x1b[0m hello" echo "hello". The line is escaped, so a
// question mark in it stands for itself.
bool echoes(const QString& screen, const QString& line) {
    return screen.contains(QRegularExpression(QStringLiteral("said:(\\x1b\\[[0-9;]*m)* ") +
                                              QRegularExpression::escape(line)));
}

// A conversation there, in the agent's own format; its session is "Prune the pear trees before the frost".
QByteArray pearsTranscript(const QString& home, const QString& id) {
    // The words go between JSON quotes as they are, so they must hold no quote, backslash or
    // percent sign followed by a digit.
    QByteArray text;
    const auto line = [&](const char* role, const QString& words, int minute) {
        // The two roles differ in shape: a user's content is a plain string, an assistant's a list
        // with one text block.
        const QString content = QString::fromUtf8(role) == u"user"
                                    ? QStringLiteral("\"%1\"").arg(words)
                                    : QStringLiteral("[{\"type\":\"text\",\"text\":\"%1\"}]").arg(words);
        // The role and the content are filled in by one call, the minute by the next. The minute
        // is padded to two digits, so 0 gives 09:00:00 and 3 gives 09:03:00, which keeps the lines
        // in order of time.
        text += QStringLiteral("{\"type\":\"%1\",\"message\":{\"role\":\"%1\",\"content\":%2},"
                               "\"timestamp\":\"2026-12-28T09:%3:00Z\",\"cwd\":\"%4/work/pears\",\"sessionId\":\"%5\"}\n")
                    .arg(QString::fromUtf8(role), content)
                    .arg(minute, 2, 10, QChar(u'0'))
                    .arg(home, id)
                    .toUtf8();
    };
    line("user", QStringLiteral("Prune the pear trees before the frost"), 0);
    line("assistant", QStringLiteral("Cut the crossing branches first, then the water shoots."), 1);
    line("user", QStringLiteral("Which tools do I need?"), 2);
    line("assistant", QStringLiteral("Bypass secateurs and a pruning saw for the thick wood."), 3);
    return text;
}

// Builds a repository with one commit and one uncommitted change, then adds the conversation that
// belongs to the folder. The first step that fails ends it with false.
bool RemoteWalk::pearsRepositoryThere(const QString& id) {
    const QString pears = folderThere(QStringLiteral("work/pears"));
    const auto writeReadme = [&](const QByteArray& text) {
        QFile readme(pears + QStringLiteral("/README.md"));
        return readme.open(QIODevice::WriteOnly | QIODevice::Truncate) && readme.write(text) == text.size();
    };
    if (!writeReadme("# Pears\n\nPrune in winter.\n")) return false;
    // The name and address are set in the repository itself before the commit, so that git does
    // not depend on the settings of whoever runs the tests.
    for (const QStringList& arguments :
         {QStringList{"init", "-q"}, QStringList{"add", "."},
          QStringList{"config", "user.name", "Walk"}, QStringList{"config", "user.email", "walk@example.invalid"},
          QStringList{"commit", "-qm", "start"}})
        if (QProcess::execute(QStringLiteral("git"), QStringList{"-C", pears} + arguments) != 0) return false;
    // A change there, so that the changes panel lists a row.
    if (!writeReadme("# Pears\n\nPrune in winter.\nThin the fruit.\n")) return false;
    return pearsTranscriptThere(id);
}

bool RemoteWalk::pearsTranscriptThere(const QString& id) {
    const QString pears = folderThere(QStringLiteral("work/pears"));
    // The folder's name is the project's path with every character but ASCII letters and digits
    // turned into a dash: /home/a/work/pears becomes -home-a-work-pears. The path has to be the
    // one the transcript gives as cwd. A copy is changed, since replace works in place.
    const QString transcripts = folderThere(QStringLiteral(".claude/projects/") +
                                            QString(pears).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                                   QStringLiteral("-")));
    QFile file(transcripts + u'/' + id + QStringLiteral(".jsonl"));
    return file.open(QIODevice::WriteOnly) && file.write(pearsTranscript(sshd().home(), id)) > 0;
}

// The ssh clients this process started (children of any of its threads, ended or not yet collected), by pid.
static QStringList sshClientsOfThisProcess() {
    QStringList clients;
    // The kernel lists children by the thread that started them, so every thread of the process is
    // asked.
    for (const QString& thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(thread));
        // A thread may end between the listing and this open; it is then passed over.
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            // The name ends in a line break, hence the trim. A child that has vanished by now
            // cannot be opened and is not counted.
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "ssh")
                clients.append(QString::fromLatin1(pid.trimmed()));
        }
    }
    return clients;
}

// Also serves walks that never made a computer: without m_sshd only the base's teardown runs.
void RemoteWalk::TearDown() {
    // The program ended without quitting leaves its masters up until sshd goes, so its control folder is
    // emptied and taken away only then.
    const QString control = m_sshd ? home().controlFolder() : QString();
    Walk::TearDown();
    if (!m_sshd) return;
    // The tmux servers there outlive sshd: the program's (under its runtime folder) and the person's.
    for (const QString& socket : programsSockets()) tmuxThere({QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
    if (!m_persons.isEmpty()) personsTmux({QStringLiteral("kill-server")});
    m_sshd.reset();
    // What the ended program still awaited there (a script over its master's channel, a check of the master)
    // ends with sshd: its ssh clients end, and the coroutines that awaited them end here, not suspended for good
    // when the tests end.
    EXPECT_TRUE(waitFor([] { return sshClientsOfThisProcess().isEmpty(); }, std::chrono::seconds(60)))
        << "ssh clients outlive sshd: " << sshClientsOfThisProcess().join(u' ').toStdString();
    drainCancelledTasks(std::chrono::seconds(5));
    // Removal is tried again until it succeeds or the wait runs out, because a master may need a
    // moment to let go of its socket after sshd has gone.
    if (!control.isEmpty() && QFileInfo::exists(control)) {
        EXPECT_TRUE(waitFor([&] { return removeEmptyControlFolder(control); }))
            << "a master holds " << control.toStdString() << " after sshd went: "
            << QDir(control).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
}

// Needs the walk's home, and the computers... members set beforehand, since they are read once
// here. Two homes are in play: home() is the walk's own, and m_sshd->home() is the one on the
// other computer.
bool RemoteWalk::makeComputer() {
    // With computersPathFirst empty this is <home>/bin:/usr/bin:/bin; with /x it is
    // /x:<home>/bin:/usr/bin:/bin. The same string goes to sshd, to the profile there and to
    // personsEnvironment, so all three find the same programs.
    m_searchPath = (computersPathFirst.isEmpty() ? QString() : computersPathFirst + u':') +
                   home().filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin");
    m_sshd = std::make_unique<LocalSshd>(LocalSshd::Options{
        .path = m_searchPath, .machineId = computersMachineId, .loginShell = computersLoginShell});
    if (!m_sshd->isRunning()) {
        ADD_FAILURE() << "sshd: " << m_sshd->failure().toStdString();
        return false;
    }
    ssh = m_sshd->sshProgram();
    // The program looks for the agents there on its login shells' search path, which the system's profile
    // sets afresh; the person's own profile puts the home's programs first, as an installer's line would.
    QFile profile(m_sshd->home() + QStringLiteral("/.profile"));
    // Appended, so that this PATH is set after whatever the profile already does.
    if (!profile.open(QIODevice::Append)) {
        ADD_FAILURE() << "no profile there";
        return false;
    }
    profile.write(QStringLiteral("PATH='%1'; export PATH\n").arg(m_searchPath).toUtf8());
    return true;
}

// Makes the host unknown again and has ssh ask about it. It needs the config to say "yes" still,
// so a second call finds nothing to replace and returns false.
bool RemoteWalk::forgetHostKey() {
    QFile config(m_sshd->clientConfig());
    if (!config.open(QIODevice::ReadOnly)) return false;
    QByteArray text = config.readAll();
    config.close();
    if (!text.contains("StrictHostKeyChecking yes")) return false;
    text.replace("StrictHostKeyChecking yes", "StrictHostKeyChecking ask");
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(text) != text.size()) return false;
    config.close();
    // Opening with Truncate is enough to empty the file; nothing is written to it.
    QFile known(m_sshd->folder() + QStringLiteral("/known_hosts"));
    return known.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

namespace {

// Success means that the count written equals the count given, so writing no bytes at all
// succeeds, which refuseKey relies on.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one look the same to the caller; both callers take an
// empty result for a failure.
QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// With no key listed, sshd has none to accept from the client. takeKey puts the client's key back.
bool RemoteWalk::refuseKey() {
    return writeWhole(m_sshd->folder() + QStringLiteral("/authorized_keys"), QByteArray());
}

bool RemoteWalk::takeKey() {
    const QByteArray key = readWhole(m_sshd->folder() + QStringLiteral("/client_key.pub"));
    // An empty key is turned down here, since writing it would leave the computer refusing while
    // this reported success.
    return !key.isEmpty() && writeWhole(m_sshd->folder() + QStringLiteral("/authorized_keys"), key);
}

// Changes what the client remembers, not what sshd presents: known_hosts gets a freshly made key
// under the same host, so the next connection meets a key that does not match.
bool RemoteWalk::changeHostKey() {
    const QString other = m_sshd->folder() + QStringLiteral("/other_host_key");
    // ssh-keygen asks before it overwrites a key, so the pair from an earlier call has to go
    // first.
    QFile::remove(other);
    QFile::remove(other + QStringLiteral(".pub"));
    if (QProcess::execute(QStringLiteral("/usr/bin/ssh-keygen"),
                          {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                           QString(), QStringLiteral("-f"), other})
        != 0)
        return false;
    const QString known = m_sshd->folder() + QStringLiteral("/known_hosts");
    const QByteArray line = readWhole(known).trimmed();
    // Everything before the first space is the host's part of the record. Without a record there
    // is nothing to change, and the call fails.
    const qsizetype space = line.indexOf(' ');
    const QByteArray key = readWhole(other + QStringLiteral(".pub")).trimmed();
    if (space <= 0 || key.isEmpty()) return false;
    // The same host and key type, another key: ssh calls that a changed identification.
    return writeWhole(known, line.left(space) + ' ' + key.left(key.lastIndexOf(' ')) + '\n');
}

bool RemoteWalk::forgetChangedHostKey() {
    // Works after changeHostKey, which leaves the client's config alone, but not after
    // forgetHostKey, which has already taken the "yes" out of it.
    return forgetHostKey();
}

// Creates the folder with its parents if need be and gives its full path, so callers can write
// into it at once.
QString RemoteWalk::folderThere(const QString& relative) const {
    const QString path = m_sshd->home() + u'/' + relative;
    QDir().mkpath(path);
    return path;
}

// Puts a codex on the search path that answers --version and --help like an installed one and
// otherwise shows the sign-in words and waits without end. With endsOnInterrupt it leaves with
// status 0 on an interrupt; the trap is set before the words are printed, so it holds by the time
// they can be seen.
bool RemoteWalk::codexWaitingForSignIn(bool endsOnInterrupt) {
    const QString codex = home().filePath(QStringLiteral("bin/codex"));
    QFile::remove(codex);
    return writeProgram(codex, QStringLiteral("#!/bin/sh\n"
                                              "case \"$1\" in\n"
                                              "--version) echo 'codex-cli 0.46.0'; exit 0 ;;\n"
                                              "--help) echo 'Usage: codex [OPTIONS] [PROMPT]'; exit 0 ;;\n"
                                              "esac\n") +
                                   (endsOnInterrupt ? QStringLiteral("trap 'exit 0' INT\n") : QString()) +
                                   QStringLiteral("printf 'Welcome to Codex\\r\\n\\r\\n  Sign in with ChatGPT\\r\\n'\n"
                                                  "while :; do sleep 1; done\n"));
}

// Runs the program once so that its database exists, then adds the computer to it with sqlite3
// while the program is ended. The next start finds the computer as if it had been added before.
bool RemoteWalk::addedInAnEarlierRun() {
    if (!startProgram()) return false;
    endProgram();
    // What the other computer says it is: this one's identity, or the one it was given.
    const std::optional<QString> hardware = computersMachineId.isEmpty()
                                                ? ThisMac::hardware(ThisMac::files())
                                                : std::optional(QStringLiteral("linux:") + computersMachineId);
    if (!hardware) {
        ADD_FAILURE() << "the other computer has no machine id";
        return false;
    }
    // The identity joins hardware and user, as in linux:abc:uid:1000, and the row's id is derived
    // from it, so the two always agree.
    const QString identity = *hardware + QStringLiteral(":uid:") + QString::number(::getuid());
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {home().database()});
    // The ended program's last writes may still hold the database a moment.
    sqlite.write(".timeout 20000\n");
    sqlite.write(QStringLiteral("INSERT INTO machines (id, identity, name, destination, icon, auto_connect, "
                                "added_at) VALUES ('%1', '%2', '%3', '%4', 'desktopcomputer', 1, %5);\n")
                     .arg(MachineID::fromIdentity(identity).rawValue(), identity, remoteComputerName,
                          LocalSshd::host())
                     .arg(QDateTime::currentSecsSinceEpoch() - 86400)
                     .toUtf8());
    // End of input is what makes sqlite3 finish; without it the wait below would run its full 20
    // seconds.
    sqlite.closeWriteChannel();
    if (!sqlite.waitForFinished(20000) || sqlite.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3: " << sqlite.readAllStandardError().toStdString();
        return false;
    }
    // Read back, so that a row that was not stored fails here and not later in the walk.
    return home().query(QStringLiteral("SELECT name FROM machines")) == remoteComputerName;
}

QStringList RemoteWalk::programsSockets() const {
    QStringList found;
    // Qt lists sockets among the system files, so without QDir::System none would be found. The
    // list is empty until the program has started a server there.
    QDirIterator it(m_sshd->home() + QStringLiteral("/.cache/corvane"), {QStringLiteral("tmux.sock")},
                    QDir::System | QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// Runs the local tmux, as the other computer shares this machine; the socket argument or the
// environment decides which server answers. An empty environment means the test's own. Errors are
// thrown away, so a server that is not running gives an empty string.
QString RemoteWalk::tmuxThere(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    if (!environment.isEmpty()) process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/tmux"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Finds the first pane whose current folder is exactly this one and gives what it shows, colours
// and trailing spaces included. An empty result means that no such pane was found or that it could
// not be captured. The server and environment must be the same in both calls, or the pane's id
// would mean nothing.
QString RemoteWalk::screenOf(const QStringList& server, const QString& folder,
                             const QProcessEnvironment& environment) {
    const QString listed = tmuxThere(server + QStringList{QStringLiteral("list-panes"), QStringLiteral("-a"),
                                                          QStringLiteral("-F"),
                                                          QStringLiteral("#{pane_id} #{pane_current_path}")},
                                     environment);
    for (const QString& line : listed.split(u'\n', Qt::SkipEmptyParts))
        if (line.section(u' ', 1) == folder)
            return tmuxThere(server + QStringList{QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                                  QStringLiteral("-e"), QStringLiteral("-N"), QStringLiteral("-t"),
                                                  line.section(u' ', 0, 0)},
                             environment);
    return {};
}

// The program may have several sockets; the first server with something to show for the folder
// wins.
QString RemoteWalk::programsScreen(const QString& folder) const {
    for (const QString& socket : programsSockets())
        if (QString screen = screenOf({QStringLiteral("-S"), socket}, folder); !screen.isEmpty()) return screen;
    return {};
}

// Gives the person's tmux a socket folder of its own, apart from the program's. Setting m_persons
// is also what has TearDown end that server.
void RemoteWalk::usePersonsTmux() {
    m_persons = folderThere(QStringLiteral("tmux-of-the-person"));
    QFile profile(m_sshd->home() + QStringLiteral("/.profile"));
    ASSERT_TRUE(profile.open(QIODevice::Append));
    profile.write(QStringLiteral("export TMUX_TMPDIR='%1'\n").arg(m_persons).toUtf8());
}

// The surroundings a login there would have, for commands the test runs itself. TMUX_TMPDIR must
// match the line in the profile, or the command would reach another server.
QProcessEnvironment RemoteWalk::personsEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMUX_TMPDIR"), m_persons);
    environment.insert(QStringLiteral("HOME"), m_sshd->home());
    environment.insert(QStringLiteral("PATH"), m_searchPath);
    // Set when the tests themselves run inside tmux, and then tmux would follow it to that server
    // instead of the person's.
    environment.remove(QStringLiteral("TMUX"));
    // A server started with this environment hands it on to its panes, where the variable would
    // point Claude at the settings of whoever runs the tests.
    environment.remove(QStringLiteral("CLAUDE_CONFIG_DIR"));
    return environment;
}

QString RemoteWalk::personsTmux(const QStringList& arguments) const {
    return tmuxThere(arguments, personsEnvironment());
}

// Puts a claude on the search path that runs the scripted agent by a shell of its own, kept with
// the script in runtime/claude.
void RemoteWalk::letClaudeBeFoundThere() {
    const QString runtime = home().filePath(QStringLiteral("runtime/claude"));
    QDir().mkpath(runtime);
    // A copy and not a link, so that the running process's executable lies in this folder; a link
    // would resolve to the system's shell. The source is resolved first because /bin/sh is often a
    // link itself.
    QFile::copy(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath(), runtime + QStringLiteral("/sh"));
    QFile::setPermissions(runtime + QStringLiteral("/sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::link(QString::fromUtf8(fixturesDir()) + QStringLiteral("/agents/scripted"),
                runtime + QStringLiteral("/claude"));
    const QString claude = home().filePath(QStringLiteral("bin/claude"));
    // Taken away first, because opening a link for writing would change the file it points to.
    QFile::remove(claude);
    QFile wrapper(claude);
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    // With exec no extra shell stays in between, and the quoted "$@" keeps arguments with spaces
    // in one piece.
    wrapper.write(QStringLiteral("#!/bin/sh\nexec '%1/sh' '%1/claude' \"$@\"\n").arg(runtime).toUtf8());
    wrapper.close();
    QFile::setPermissions(claude, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Looks for the mark by colour in a picture of the window, within the first 40 pixels of the
// session's line. False can also mean that the session is not listed or that there is no window.
bool RemoteWalk::markedRunningOutside(const QString& session) {
    const std::optional<ListLine> line = listLine(session);
    if (!line || !window()) return false;
    const QImage grab = grabWindow(window());
    // The line's place is given in screen coordinates and the picture starts at the window's
    // corner, so the place is moved over.
    const QRect row(window()->mapFromGlobal(line->screen.topLeft()), line->screen.size());
    // The dot leads the line; teal in either appearance.
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < row.left() + 40; ++x)
            if (grab.rect().contains(x, y) && (sameColor(grab.pixelColor(x, y), QColor(48, 176, 199), 30) ||
                                               sameColor(grab.pixelColor(x, y), QColor(64, 200, 224), 30)))
                return true;
    return false;
}

// The click gives the terminal the keyboard before the typing starts. Without a terminal the
// assertion leaves this method only, and the test goes on.
void RemoteWalk::typeInTerminal(const QString& text) {
    QWidget* view = terminal();
    ASSERT_TRUE(view) << "no terminal shows";
    person.click(view);
    person.type(text);
}

// Picks the item as a person would, by opening the list and clicking the row. The limit covers the
// wait for the item to be offered; the later waits keep their own default.
bool RemoteWalk::pickFromDropDown(const QString& accessibleName, const QString& item,
                                  std::chrono::milliseconds limit) {
    QComboBox* menu = nullptr;
    const bool offered = waitFor(
        [&] {
            // Looked up afresh on each try, as the window may replace the menu while it is being
            // waited for.
            menu = qobject_cast<QComboBox*>(named(accessibleName));
            if (!menu) return false;
            const int at = menu->findText(item);
            auto* items = qobject_cast<QStandardItemModel*>(menu->model());
            // Only a standard item model can tell whether the item is enabled; with another model,
            // being listed is enough.
            return at >= 0 && (!items || items->item(at)->isEnabled());
        },
        limit);
    if (!offered) {
        ADD_FAILURE() << "no enabled " << item.toStdString() << " in " << accessibleName.toStdString() << ": "
                      << (menu ? QStringList([&] {
                                     QStringList all;
                                     for (int i = 0; i < menu->count(); ++i) all << menu->itemText(i);
                                     return all;
                                 }())
                                     .join(QStringLiteral(" | "))
                                     .toStdString()
                               : std::string("no such menu"));
        return false;
    }
    person.click(menu);
    QAbstractItemView* popup = nullptr;
    waitFor([&] {
        popup = menu->view();
        // A popup can count as visible before the window system has put it on the screen, and a
        // click sent then may miss it, so exposure is awaited too.
        return popup && popup->isVisible() && popup->window()->windowHandle() &&
               popup->window()->windowHandle()->isExposed();
    });
    if (!popup || !popup->isVisible()) {
        ADD_FAILURE() << accessibleName.toStdString() << " did not drop down";
        return false;
    }
    // The row is looked up again, since the list may have changed since the item was first found.
    const int row = menu->findText(item);
    person.click(popup->viewport()->mapToGlobal(popup->visualRect(popup->model()->index(row, 0)).center()));
    // Both are needed: the text shows that the right row was taken, and the closed popup that it
    // no longer covers what is clicked next.
    return waitFor([&] { return menu->currentText() == item && !popup->isVisible(); });
}

bool RemoteWalk::showInFolder(const QString& folder, const QString& session, std::chrono::milliseconds limit) {
    if (!waitFor([&] { return listLine(session).has_value() || listLine(folder).has_value(); }, limit))
        return false;
    // A session already in sight needs no click on its folder.
    if (listLine(session)) return true;
    // The list may still be moving as sessions arrive, and a click at an old place would land on
    // another line.
    if (!waitForSteadyLine(folder)) return false;
    person.click(listLine(folder)->screen.center());
    return waitFor([&] { return listLine(session).has_value(); }, std::chrono::seconds(30));
}

::testing::AssertionResult RemoteWalk::openPearsWithFilePanel() {
    if (!startProgram()) return ::testing::AssertionFailure() << "the program did not start";
    // This control stands for a known other computer, so the computer has to be in the database
    // before the start, as addedInAnEarlierRun leaves it.
    if (!waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, std::chrono::seconds(60)))
        return ::testing::AssertionFailure()
               << "the window shows no computer added in an earlier run: " << visibleText().toStdString();
    if (!showInFolder(QStringLiteral("pears"), pearsTitle))
        return ::testing::AssertionFailure() << "the pears session is not listed: " << visibleText().toStdString();
    if (!selectByMouse(pearsTitle)) return ::testing::AssertionFailure() << "the pears session cannot be selected";
    QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
    if (!toggle) return ::testing::AssertionFailure() << "no file panel toggle: " << visibleText().toStdString();
    person.click(toggle);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RemoteWalk::startThere(const QString& folder, const QString& agent) {
    if (!pickFromDropDown(QStringLiteral("Run on"), remoteComputerName))
        return ::testing::AssertionFailure() << "the computer is not offered to run on";
    // Two buttons differ only by the ellipsis: "Choose…" opens the folder sheet, and "Choose"
    // inside that sheet accepts the folder.
    QWidget* choose = button(QStringLiteral("Choose…"));
    if (!choose) return ::testing::AssertionFailure() << "no Choose…: " << visibleText().toStdString();
    person.click(choose);
    if (!waitFor([] { return named(QStringLiteral("Path")) != nullptr; }))
        return ::testing::AssertionFailure() << "no folder sheet: " << visibleText().toStdString();
    QWidget* path = named(QStringLiteral("Path"));
    person.click(path);
    // Selects what the field already holds, so that the typed folder replaces it and is not added
    // to it.
    person.press(QStringLiteral("ctrl+a"));
    person.type(folder);
    // Found there, the folder's answer enables the sheet's Choose.
    if (!waitFor(
            [] {
                QWidget* chosen = button(QStringLiteral("Choose"));
                return chosen && chosen->isEnabled() && named(QStringLiteral("Path"));
            },
            std::chrono::seconds(30)))
        return ::testing::AssertionFailure() << "the folder there was not found: " << visibleText().toStdString();
    look(QStringLiteral("folder-there"), path->window());
    person.click(button(QStringLiteral("Choose")));
    if (!waitFor([] { return named(QStringLiteral("Path")) == nullptr; }))
        return ::testing::AssertionFailure() << "the folder sheet stayed: " << visibleText().toStdString();
    // The agent can be chosen only once the folder sheet has gone, which is why its closing was
    // awaited above.
    QWidget* choice = button(agent);
    if (!choice) return ::testing::AssertionFailure() << "no button " << agent.toStdString() << " in the sheet";
    person.click(choice);
    if (!waitFor([] {
            QWidget* start = button(QStringLiteral("Start Session"));
            return start && start->isEnabled();
        }))
        return ::testing::AssertionFailure() << "Start Session is not enabled: " << visibleText().toStdString();
    person.click(button(QStringLiteral("Start Session")));
    return ::testing::AssertionSuccess();
}

// Null before the program runs, and while the program has no settings window.
SettingsView* RemoteWalk::settings() const {
    return app() ? app()->settingsWindow() : nullptr;
}

// Null as well when the tab's page is of another type, so callers can wait on it while the window
// is being built.
MachinesSettingsView* RemoteWalk::page() const {
    return settings() ? qobject_cast<MachinesSettingsView*>(settings()->page(SettingsTab::remoteComputers)) : nullptr;
}

bool RemoteWalk::openTab() {
    if (!pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026"))) return false;
    if (!waitFor([this] { return settings() && settings()->isVisible(); })) return false;
    // The tab button exists before it is shown, so its visibility is what tells that the tab can
    // be clicked. settings() is known not to be null here, from the wait before.
    if (!waitFor([this] { return settings()->tabButton(SettingsTab::remoteComputers)->isVisible(); },
                 std::chrono::seconds(60))) {
        ADD_FAILURE() << "the tab comes with the machines model";
        return false;
    }
    person.click(settings()->tabButton(SettingsTab::remoteComputers));
    return waitFor([this] { return page() && page()->isVisible(); });
}

// Call it only after openTab has succeeded, as page() is used without a check. A row past the end
// gives an empty string, so a test can wait for a computer that is not listed yet.
QString RemoteWalk::stateLine(int row) const {
    const MachineListModel& list = page()->listModel();
    return row < list.rowCount() ? list.data(list.index(row), MachineListModel::stateLineRole).toString()
                                 : QString();
}

} // namespace corvane::test
