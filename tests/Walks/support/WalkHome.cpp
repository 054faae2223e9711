/*
 * Lays out a throwaway home on disk for a walk and reads back what the program did in it. The
 * constructor prepares the search path and environment, so it has to come before the program
 * starts; transcripts, the git repository and the Codex wrapper are added on top by separate
 * calls. Fixture texts go through `filled`, which turns relative day stamps into real times,
 * before `placeTranscripts` writes them where each agent's files belong. The reading methods ask
 * tmux and sqlite3 in child processes through `run`, so a failed command reaches the caller as an
 * empty answer, not as an error.
 */
#include "Walks/support/WalkHome.h"

#include "support/FixturesDir.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

namespace corvane::test {

namespace {

// Gives only standard output: the exit code and standard error are dropped, so a command that
// fails without printing looks like one with nothing to say. A program that cannot be started
// gives an empty string too.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        // Waits for the killed child to be gone, so that no running process is left when `process`
        // is destroyed.
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "3d09:05:00": that time of the day n days ago, in UTC.
QDateTime daysAgo(const QString& spec) {
    // Takes colons or dashes between the parts, because stamps inside the texts use colons and the
    // rollout file names use dashes. Any other form gives an invalid time.
    static const QRegularExpression form(QStringLiteral("^(\\d+)d(\\d\\d)[:-](\\d\\d)[:-](\\d\\d)$"));
    const auto match = form.match(spec);
    if (!match.hasMatch()) return {};
    const QDate day = QDate::currentDate().addDays(-match.captured(1).toInt());
    return QDateTime(day,
                     QTime(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt()),
                     QTimeZone::utc());
}

// A transcript was last written when its last record was: its modification time says so, as on a disk the
// agent wrote.
void keepLastTime(const QString& path, const QByteArray& text) {
    static const QRegularExpression stamp(QStringLiteral("\"timestamp\":\"([^\"]+)\""));
    QDateTime last;
    // Keeps the latest stamp rather than the last one in the text, so the order of the records
    // does not matter; stamps that do not parse are passed over.
    for (auto it = stamp.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
        const QDateTime when = QDateTime::fromString(it.next().captured(1), Qt::ISODateWithMs);
        if (when.isValid() && (!last.isValid() || when > last)) last = when;
    }
    // Without a valid stamp the file keeps the time at which it was written.
    if (!last.isValid()) return;
    QFile file(path);
    // ReadWrite, because setting the time needs an open file and opening it with WriteOnly would
    // empty the transcript just placed.
    if (file.open(QIODevice::ReadWrite)) file.setFileTime(last, QFileDevice::FileModificationTime);
}

} // namespace

WalkHome::WalkHome(Agents agents) {
    const QString fixtures = QString::fromUtf8(fixturesDir());
    environment().set("SHELL", fixtures + QStringLiteral("/program/login-shell"));
    environment().unset("CORVANE_TEST_LOGIN_SLEEP");
    environment().set("CORVANE_PRIVATE_LOGGING", QStringLiteral("1"));
    m_loginPath = filePath(QStringLiteral("bin"));
    // The folder must exist before the links below are made in it.
    QDir().mkpath(m_loginPath);
    for (const QString program : {"tmux", "git", "env", "sleep", "sh"})
        QFile::link(QStringLiteral("/usr/bin/") + program, m_loginPath + u'/' + program);
    // With `Agents::none` neither name is put into the folder.
    if (agents == Agents::both)
        for (const QString agent : {"claude", "codex"})
            QFile::link(fixtures + QStringLiteral("/agents/scripted"), m_loginPath + u'/' + agent);
    environment().set("CORVANE_TEST_LOGIN_PATH", m_loginPath);
    // Wider than the login path: this process also searches the system folders, where `run` can
    // find programs that are not linked, such as sqlite3.
    environment().set("PATH", m_loginPath + QStringLiteral(":/usr/bin:/bin"));
}

// The socket is named, so only this home's server is ended and not another one of the same user.
// The body runs before the base class is destroyed; with no server running the command fails and
// that is ignored.
WalkHome::~WalkHome() {
    run(QStringLiteral("tmux"), {QStringLiteral("-S"), tmuxSocket(), QStringLiteral("kill-server")});
}

void WalkHome::letCodexBeFound(const QString& agent) {
    const QString fixtures = QString::fromUtf8(fixturesDir());
    // A running Codex is recognised by its executable's path, which names it: the scripted one runs under a
    // shell of its own in a folder so named, so that the program finds it, and the thread lock it holds, as
    // it finds Codex. (Under /bin/sh the process is the shell's and never Codex's.)
    const QString runtime = filePath(QStringLiteral("runtime/codex"));
    QDir().mkpath(runtime);
    // /bin/sh is often a link, so it is resolved to the real binary first. Neither the copy nor
    // the link below replaces an existing file, so a second call on the same home keeps the first
    // call's agent.
    QFile::copy(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath(), runtime + QStringLiteral("/sh"));
    QFile::setPermissions(runtime + QStringLiteral("/sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::link(fixtures + QStringLiteral("/agents/") + agent, runtime + QStringLiteral("/codex"));
    const QString codex = m_loginPath + QStringLiteral("/codex");
    // The constructor may have left a link to the fixture here, and writing through it would
    // change the fixture itself. Removing takes away the link, not its target.
    QFile::remove(codex);
    // `exec` replaces the /bin/sh that reads this wrapper, so the process that stays is the copy
    // under runtime/codex; "$@" hands the arguments on unchanged, blanks included.
    writeFile(codex, QStringLiteral("#!/bin/sh\nexec '%1/sh' '%1/codex' \"$@\"\n").arg(runtime).toUtf8());
    QFile::setPermissions(codex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString WalkHome::folder(const QString& relative, bool make) const {
    const QString path = QDir(home()).filePath(relative);
    if (make) QDir().mkpath(path);
    return path;
}

QString WalkHome::orchardRepository() const {
    const QString root = folder(QStringLiteral("work/orchard"), true);
    QDir(root).mkpath(QStringLiteral("src"));
    writeFile(root + QStringLiteral("/README.md"), "# Orchard\n\nTools for the orchard.\n");
    writeFile(root + QStringLiteral("/src/main.c"), "int main(void) { return 0; }\n");
    // Stops at the first git command that fails. The name and e-mail are given on the command line
    // so that the commit does not depend on a git configuration. A second call over unchanged
    // files returns an empty path, since git then has nothing to commit.
    for (const QStringList& arguments :
         {QStringList{"init", "-q"}, QStringList{"add", "."},
          QStringList{"-c", "user.name=Walk", "-c", "user.email=walk@example.invalid", "commit", "-qm", "start"}})
        if (QProcess::execute(QStringLiteral("git"), QStringList{"-C", root} + arguments) != 0) return {};
    return root;
}

// `@T3d09:05:00@` read on the 10th becomes the 7th at 09:05:00.000Z, and `@MS3d09:05:00@` the same
// moment in milliseconds since the epoch. The result is built in a second string, so the match
// positions in `out` stay right although the replacements differ in length.
QByteArray WalkHome::filled(QByteArray text) const {
    text.replace("@HOME@", home().toUtf8());
    static const QRegularExpression stamp(QStringLiteral("@(T|MS)(\\d+d[0-9:]+)@"));
    QString out = QString::fromUtf8(text);
    QString result;
    qsizetype last = 0;
    for (auto it = stamp.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        result += out.mid(last, match.capturedStart() - last);
        const QDateTime when = daysAgo(match.captured(2));
        result += match.captured(1) == u"MS" ? QString::number(when.toMSecsSinceEpoch())
                                             : when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        last = match.capturedEnd();
    }
    // The text after the last stamp, or all of it when there was none.
    result += out.mid(last);
    return result.toUtf8();
}

void WalkHome::placeTranscripts() {
    const QString fixtures = QString::fromUtf8(fixturesDir()) + QStringLiteral("/walks");
    for (const QString made : {"work/orchard", "work/orchard-api", "work/ledger", "notes"})
        folder(made, true);
    const QString claude = filePath(QStringLiteral("claude"));
    const QString codex = filePath(QStringLiteral("codex"));
    static const QRegularExpression cwd(QStringLiteral("\"cwd\":\"([^\"]+)\""));
    static const QRegularExpression rollout(QStringLiteral("^rollout-(\\d+d)-(\\d\\d-\\d\\d-\\d\\d)-(.+)$"));
    for (const QFileInfo& file : QDir(fixtures + QStringLiteral("/claude")).entryInfoList(QDir::Files)) {
        QFile source(file.absoluteFilePath());
        if (!source.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = filled(source.readAll());
        if (file.fileName() == u"history.jsonl") {
            writeFile(claude + QStringLiteral("/history.jsonl"), text);
            continue;
        }
        // Read from the filled text, so the folder name holds this home's real path:
        // /tmp/x/home/work/orchard-api is placed under -tmp-x-home-work-orchard-api. The first cwd
        // in the transcript decides.
        const QString folderPath = cwd.match(QString::fromUtf8(text)).captured(1);
        const QString projectName =
            QString(folderPath)
                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-"));
        const QString placed = claude + QStringLiteral("/projects/") + projectName + u'/' + file.fileName();
        writeFile(placed, text);
        // After the write, which would otherwise set the modification time to now.
        keepLastTime(placed, text);
    }
    for (const QFileInfo& file : QDir(fixtures + QStringLiteral("/codex")).entryInfoList(QDir::Files)) {
        QFile source(file.absoluteFilePath());
        if (!source.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = filled(source.readAll());
        const auto match = rollout.match(file.fileName());
        // Files not named as a rollout go to the top of the Codex folder under their own names.
        if (!match.hasMatch()) {
            writeFile(codex + u'/' + file.fileName(), text);
            continue;
        }
        // rollout-2d-09-05-00-abc.jsonl gives "2d09-05-00", and the file lands in the
        // year/month/day folder of two days ago with that date and T09-05-00 in its name.
        const QDateTime when = daysAgo(match.captured(1) + match.captured(2));
        const QString placed = codex + QStringLiteral("/sessions/") +
                               when.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("/rollout-") +
                               when.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss-")) + match.captured(3);
        writeFile(placed, text);
        keepLastTime(placed, text);
    }
}

// An empty answer may mean an empty value, no row or a failed query.
QString WalkHome::query(const QString& sql) const {
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), database(), sql}).trimmed();
}

QStringList WalkHome::panes() const {
    return run(QStringLiteral("tmux"),
               {QStringLiteral("-S"), tmuxSocket(), QStringLiteral("list-panes"), QStringLiteral("-a"),
                QStringLiteral("-F"),
                QStringLiteral("#{pane_id} #{pane_current_path} #{pane_current_command}")})
        .split(u'\n', Qt::SkipEmptyParts);
}

// Trimming suits single values but also strips blank rows at the ends of a screen; `capturePane`
// and `paneScreen` call `run` directly to keep them.
QString WalkHome::tmux(const QStringList& arguments) const {
    return run(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), tmuxSocket()} + arguments).trimmed();
}

QString WalkHome::tmuxServerPid() const {
    return tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pid}")});
}

std::optional<WalkHome::LivePane> WalkHome::livePane(const QString& folder) const {
    // The path comes last because it may hold blanks: "0 %4 812 /h/my notes" splits into five
    // words, and joining from the fourth on restores "/h/my notes".
    const QString listed = tmux({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                                 QStringLiteral("#{pane_dead} #{pane_id} #{pane_pid} #{pane_current_path}")});
    for (const QString& line : listed.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ');
        // Skips panes whose program has ended. Paths are compared as exact text, so `folder` must
        // be written as tmux reports it; of several matches the first listed wins.
        if (words.size() >= 4 && words[0] == u"0" && words.mid(3).join(u' ') == folder)
            return LivePane{words[1], words[2]};
    }
    return std::nullopt;
}

QString WalkHome::liveScreen(const QString& folder) const {
    const std::optional<LivePane> pane = livePane(folder);
    return pane ? tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane->id})
                : QString();
}

std::optional<WalkHome::PaneScreen> WalkHome::paneScreen(const QString& folder) const {
    const QStringList sizes =
        run(QStringLiteral("tmux"),
            {QStringLiteral("-S"), tmuxSocket(), QStringLiteral("list-panes"), QStringLiteral("-a"),
             QStringLiteral("-F"),
             QStringLiteral("#{pane_id} #{pane_width} #{pane_height} #{pane_current_path}")})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : sizes) {
        // Everything from the fourth field on, so a path with blanks stays whole.
        if (line.section(u' ', 3) != folder) continue;
        PaneScreen screen{.columns = line.section(u' ', 1, 1).toInt(),
                          .lines = line.section(u' ', 2, 2).toInt()};
        // `-e` keeps the colours and `-N` the blanks at the line ends, which a comparison cell by
        // cell needs.
        screen.captured =
            run(QStringLiteral("tmux"),
                {QStringLiteral("-S"), tmuxSocket(), QStringLiteral("capture-pane"), QStringLiteral("-p"),
                 QStringLiteral("-e"), QStringLiteral("-N"), QStringLiteral("-t"), line.section(u' ', 0, 0)});
        return screen;
    }
    return std::nullopt;
}

// Takes the first listed pane in the folder, whether or not its program still runs; `liveScreen`
// leaves ended ones out.
QString WalkHome::capturePane(const QString& folder, bool colours) const {
    for (const QString& line : panes()) {
        const QStringList words = line.split(u' ');
        if (words.size() < 2 || words[1] != folder) continue;
        QStringList arguments{QStringLiteral("-S"), tmuxSocket(),         QStringLiteral("capture-pane"),
                              QStringLiteral("-p"), QStringLiteral("-t"), words[0]};
        if (colours) arguments.append(QStringLiteral("-e"));
        return run(QStringLiteral("tmux"), arguments);
    }
    return {};
}

} // namespace corvane::test
