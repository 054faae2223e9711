// Sessions, panes, input and the server's end: the tmux operations that hosted sessions rest on.
#include "CorvaneCore/Platform/TmuxServer.h"

#include "CorvaneCore/Platform/TmuxServer_p.h"
#include "CorvaneCore/Platform/TmuxWords.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace corvane {

namespace {

using tmux::escapingFinalSemicolon;
using tmux::words;

const QString paneLineFormat =
    QStringLiteral("#{session_name}\t#{pane_pid}\t#{pane_dead}\t#{pane_dead_status}\t"
                   "#{pane_dead_signal}\t#{session_created}\t#{window_width}\t"
                   "#{window_height}");
const QString paneIDFormat = QStringLiteral("#{pane_id}\t#{pane_pid}\t#{pane_dead}");

// "=" makes tmux take the session name exactly, never as a prefix or a pattern.
QString exactSession(const QString& session) {
    return u'=' + session;
}
QString sessionWindow(const QString& session) {
    return u'=' + session + u':';
}

// A name of the program's own form in plain letters, digits, "-" and "_": written in single quotes, it stands
// as one word in a command that tmux parses itself (if-shell's), whatever that command does with it.
bool isPlainSessionName(const QString& session) {
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z_-]+$"));
    return plain.match(session).hasMatch();
}

QStringList nonEmptyTmuxLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
    }
    lines.removeAll(QString());
    return lines;
}

// The first line of a pid listing that reads as a positive 32-bit number.
std::optional<qint32> serverPIDIn(const QString& output) {
    for (QString line : nonEmptyTmuxLines(output)) {
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        bool ok = false;
        const qint32 pid = line.toInt(&ok);
        if (ok && pid > 0 && !line.startsWith(u'+')) return pid;
    }
    return std::nullopt;
}

// Environment lines "NAME=value"; "-NAME" (a variable removed from the session) and lines without "="
// are skipped.
QMap<QString, QString> environmentVariables(const QString& output) {
    QMap<QString, QString> variables;
    for (const QString& line : output.split(u'\n')) {
        if (line.startsWith(u'-')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        // tmux shows each name once: a later line of the same name is the tail of a value that held a
        // line feed, never a replacement.
        const QString name = line.left(equals);
        if (!variables.contains(name)) variables.insert(name, line.mid(equals + 1));
    }
    return variables;
}

QString tmuxErrorText(const CommandResult& result) {
    return result.errorText().trimmed();
}

QCoro::Task<void> pauseBetweenPolls(std::chrono::milliseconds duration);

// A server whose last session has gone refuses connections for a while before its process ends (about 2 s on a
// loaded machine): one still there after this long refused them.
constexpr std::chrono::seconds serverExitWait{5};
constexpr std::chrono::milliseconds serverExitLook{50};

// As reachOfFailure, but "no server" while a server process holds the socket is an error, once that process
// has had the time a server on its way out takes to end.
QCoro::Task<Result<tmux::Reach>> reachOfRun(const TmuxServer& server, CommandResult result) {
    using tmux::Reach;
    const Result<Reach> first = tmux::reachOfFailure(result);
    if (first != Reach::noServer || !tmuxErrorText(result).startsWith(QStringLiteral("no server running on")))
        co_return first;
    const auto deadline = std::chrono::steady_clock::now() + serverExitWait;
    for (;;) {
        auto looking = tmux::serverProcessExists(server);
        if (!co_await std::move(looking)) co_return Reach::noServer;
        if (std::chrono::steady_clock::now() >= deadline) break;
        auto pausing = pauseBetweenPolls(serverExitLook);
        co_await std::move(pausing);
    }
    co_return Unexpected(QStringLiteral("tmux's server is running and refused the connection"));
}

// Signal 0 reaches a process that has exited but is not yet collected by its parent (an init that
// reaps late, as in some containers): such a zombie has ended all the same.
bool processIsRunning(qint32 pid) {
    if (::kill(pid, 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // "pid (name) state ...": the name may hold ") ", so the state follows the last one.
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(") ");
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}

std::chrono::nanoseconds bootClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QCoro::Task<void> pauseBetweenPolls(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// Runs words whose outcome nobody waits for. tmux refusing them is routine (no copy mode to leave, a
// session or buffer already gone); a tmux that could not run or reach its server is logged.
QCoro::Task<void> runLoggingFailure(const TmuxServer& server, const char* operation, QStringList words) {
    auto running = tmux::attempt(server, std::move(words), true);
    const auto ran = co_await std::move(running);
    if (!ran) {
        tmux::logIgnoredFailure(operation, ran.error());
    } else if (ran->exitCode != 0) {
        if (const auto reached = tmux::reachOfFailure(*ran); !reached)
            tmux::logIgnoredFailure(operation, reached.error());
    }
}

// Done when tmux ended with status 0; else why not, in its words.
QCoro::Task<Result<void>> tmuxSucceeds(const TmuxServer& server, QStringList words) {
    auto running = tmux::answer(server, std::move(words));
    const auto ran = co_await std::move(running);
    if (!ran) co_return Unexpected(ran.error());
    co_return Result<void>();
}

} // namespace

// --- Pure parts ---

QString TmuxServer::sessionName(const ExecutionID& execution) {
    return sessionPrefix + execution.rawValue().toString(QUuid::WithoutBraces).toLower();
}

std::optional<ExecutionID> TmuxServer::executionFromSessionName(const QString& name) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (!name.startsWith(sessionPrefix)) return std::nullopt;
    const QString rest = name.mid(sessionPrefix.size());
    if (!uuid.match(rest).hasMatch()) return std::nullopt;
    return ExecutionID(QUuid::fromString(rest));
}

QStringList tmux::pieces(const QString& text) {
    if (text.toUtf8().size() <= TmuxServer::pastePieceLimit) return {text};
    QStringList pieces;
    QString current;
    qsizetype currentBytes = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;
        const qsizetype bytes = character.toUtf8().size();
        if (!current.isEmpty() && currentBytes + bytes > TmuxServer::pastePieceLimit) {
            pieces.append(current);
            current.clear();
            currentBytes = 0;
        }
        current += character;
        currentBytes += bytes;
    }
    if (!current.isEmpty()) pieces.append(current);
    return pieces;
}

QStringList TmuxServer::attachArguments(const QString& session) const {
    return {
        QStringLiteral("tmux"),   QStringLiteral("-u"), QStringLiteral("-N"), QStringLiteral("-S"), m_socket,
        QStringLiteral("attach"), QStringLiteral("-t"), exactSession(session)};
}

QStringList TmuxServer::viewerArguments(const QString& session, bool held) const {
    // A held pane never dies with a mode its program set, so any client may attach to it.
    if (held) return attachArguments(session);
    if (!isPlainSessionName(session)) {
        qCWarning(Log::process, "tmux session %s is not of the program's own form: its viewer attaches without "
                                "first looking whether its pane has died",
                  qUtf8Printable(Log::privateText(session)));
        return attachArguments(session);
    }
    // Dead, the pane gets no client: the viewer ends at once and is not replaced.
    return {QStringLiteral("tmux"),
            QStringLiteral("-u"),
            QStringLiteral("-N"),
            QStringLiteral("-S"),
            m_socket,
            QStringLiteral("if-shell"),
            QStringLiteral("-F"),
            QStringLiteral("-t"),
            sessionWindow(session),
            QStringLiteral("#{pane_dead}"),
            QString(),
            QStringLiteral("attach-session -t '=") + session + u'\''};
}

// --- Classifying refusals ---

QString tmux::failureText(const CommandResult& result) {
    const QString text = tmuxErrorText(result);
    return text.isEmpty() ? QStringLiteral("tmux ended with status %1").arg(result.exitCode) : text;
}

Result<tmux::Reach> tmux::reachOfFailure(const CommandResult& result) {
    const QString text = tmuxErrorText(result);
    if (text.startsWith(QStringLiteral("no server running on"))) return Reach::noServer;
    // The server ended while it answered: its last session had gone.
    if (text.startsWith(QStringLiteral("server exited unexpectedly")) || text == QStringLiteral("lost server"))
        return Reach::noServer;
    if (text.startsWith(QStringLiteral("error connecting to"))) {
        if (text.endsWith(QStringLiteral("(No such file or directory)"))) return Reach::noServer;
        return Unexpected(text);
    }
    return Reach::reached;
}

QCoro::Task<bool> tmux::serverProcessExists(const TmuxServer& server) {
    // The process table is read on a worker: a scan takes a few milliseconds.
    const auto inspector = server.inspector();
    const QString program = QFileInfo(server.executable()).fileName();
    const QString socket = server.socket();
    // A named future: g++ 12 destroys a temporary awaited one twice.
    QFuture<bool> scan = QtConcurrent::run([inspector, program, socket]() -> bool {
        // The inspector reports a table it could not read by throwing: a server may be there.
        try {
            const qint32 self = qint32(::getpid());
            for (const RunningProcess& process : inspector->processes({program})) {
                // The clients this program runs are its children; the server has left them.
                if (process.parentPID == self) continue;
                const auto arguments = inspector->arguments(process.pid);
                if (arguments && arguments->contains(socket)) return true;
            }
            return false;
        } catch (const std::exception&) {
            return true;
        }
    });
    co_return co_await scan;
}

// --- Operations ---

QCoro::Task<Result<QString>> TmuxServer::capture(QString pane) const {
    co_return co_await tmux::answer(
        *this, words(QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane));
}

QCoro::Task<Result<void>> TmuxServer::sendKeys(QList<TerminalKey> keys, QString pane) const {
    if (keys.isEmpty()) co_return Result<void>();
    QStringList command = words(QStringLiteral("send-keys"), QStringLiteral("-t"), pane);
    for (const TerminalKey key : keys) command.append(toRaw(key));
    co_return co_await tmuxSucceeds(*this, std::move(command));
}

QCoro::Task<Result<void>> TmuxServer::sendLiterally(QString text, QString pane) const {
    if (text.isEmpty()) co_return Result<void>();
    co_return co_await tmuxSucceeds(*this, words(QStringLiteral("send-keys"), QStringLiteral("-l"),
                                                 QStringLiteral("-t"), pane, QStringLiteral("--"),
                                                 escapingFinalSemicolon(text)));
}

QCoro::Task<Result<void>> TmuxServer::paste(QString text, QString pane) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    const QString buffer =
        QStringLiteral("vq-paste-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const QStringList parts = tmux::pieces(text);
    const QStringList deleteBuffer{QStringLiteral("delete-buffer"), QStringLiteral("-b"), buffer};
    for (qsizetype index = 0; index < parts.size(); ++index) {
        QStringList load{QStringLiteral("set-buffer")};
        if (index > 0) load.append(QStringLiteral("-a"));
        load << QStringLiteral("-b") << buffer << QStringLiteral("--")
             << escapingFinalSemicolon(parts[index]);
        auto loading = tmux::answer(self, load);
        if (const auto loaded = co_await std::move(loading); !loaded) {
            // Nothing of a partly loaded text may reach the pane.
            co_await runLoggingFailure(self, "delete-buffer", deleteBuffer);
            co_return Unexpected(loaded.error());
        }
    }
    // Out of copy mode first, in the same command: a pane in a mode pastes unbracketed whatever its program
    // asked, since tmux then reads the mode's screen for it (and the Enter that follows a prompt would go to
    // the mode).
    auto pasting = tmux::answer(
        self, words(QStringLiteral("copy-mode"), QStringLiteral("-q"), QStringLiteral("-t"), pane,
                    QStringLiteral(";"), QStringLiteral("paste-buffer"), QStringLiteral("-p"),
                    QStringLiteral("-d"), QStringLiteral("-b"), buffer, QStringLiteral("-t"), pane));
    const auto pasted = co_await std::move(pasting);
    if (pasted) co_return Result<void>();
    co_await runLoggingFailure(self, "delete-buffer", deleteBuffer);
    co_return Unexpected(pasted.error());
}

QCoro::Task<std::optional<TmuxServer::PaneID>> TmuxServer::paneID(QString session,
                                                                  std::optional<qint32> pid) const {
    const auto output = co_await tmux::answer(*this, words(QStringLiteral("list-panes"), QStringLiteral("-s"),
                                                           QStringLiteral("-t"), exactSession(session),
                                                           QStringLiteral("-F"), paneIDFormat));
    if (!output) co_return std::nullopt;
    for (const QString& line : nonEmptyTmuxLines(*output)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 3 || !fields[0].startsWith(u'%')) continue;
        bool ok = false;
        const qint32 panePID = fields[1].toInt(&ok);
        if (!ok || (pid && panePID != *pid)) continue;
        co_return PaneID{fields[0], fields[2] == u"1"};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TmuxServer::Pane>> TmuxServer::pane(QString session,
                                                              std::optional<qint32> pid) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    const auto output = co_await tmux::answer(self, words(QStringLiteral("list-panes"), QStringLiteral("-s"),
                                                          QStringLiteral("-t"), exactSession(session),
                                                          QStringLiteral("-F"), paneLineFormat));
    if (!output) co_return std::nullopt;
    for (const QString& line : nonEmptyTmuxLines(*output)) {
        const auto found = paneFromLine(line, self.m_signalTable);
        if (found && found->session == session && (!pid || found->pid == *pid)) co_return found;
    }
    co_return std::nullopt;
}

QCoro::Task<tmux::CheckReading> tmux::readAndRemoveCheckSession(const TmuxServer& server, QString name) {
    // tmux runs a sequence's commands until one fails: the marks after the presence and the environment
    // tell how far it went, and the removal, last, ran when the client's status is 0.
    const QString mark =
        QStringLiteral("corvane-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-';
    const QString found = mark + u'1';
    const QString read = mark + u'2';
    const QString target = exactSession(name);
    const QStringList sequence{QStringLiteral("has-session"),     QStringLiteral("-t"),
                               target,                            QStringLiteral(";"),
                               QStringLiteral("display-message"), QStringLiteral("-p"),
                               found,                             QStringLiteral(";"),
                               QStringLiteral("show-environment"), QStringLiteral("-t"),
                               target,                            QStringLiteral(";"),
                               QStringLiteral("display-message"), QStringLiteral("-p"),
                               read,                              QStringLiteral(";"),
                               QStringLiteral("list-panes"),      QStringLiteral("-s"),
                               QStringLiteral("-t"),              target,
                               QStringLiteral("-F"),              paneLineFormat,
                               QStringLiteral(";"),               QStringLiteral("kill-session"),
                               QStringLiteral("-t"),              target};
    // Read before the wait, as the other operations copy what they need: the server may be gone by its end.
    const TmuxServer::SignalTable table = server.signalTable();
    auto asking = attempt(server, sequence, false);
    const Result<CommandResult> result = co_await std::move(asking);
    CheckReading reading;
    if (!result) co_return reading;
    const QStringList lines = result->outputText().split(u'\n');
    const qsizetype foundAt = lines.indexOf(found);
    if (foundAt < 0) co_return reading;
    reading.found = true;
    const qsizetype readAt = lines.indexOf(read, foundAt + 1);
    if (readAt < 0) co_return reading;
    reading.environment = environmentVariables(lines.mid(foundAt + 1, readAt - foundAt - 1).join(u'\n'));
    for (const QString& line : nonEmptyTmuxLines(lines.mid(readAt + 1).join(u'\n'))) {
        const auto pane = TmuxServer::paneFromLine(line, table);
        if (pane && pane->session == name) {
            reading.pane = pane;
            break;
        }
    }
    reading.removed = result->exitCode == 0;
    co_return reading;
}

namespace {

// Every line a pane, or what was wrong with the listing.
Result<QList<TmuxServer::Pane>> panesOf(const QStringList& lines, TmuxServer::SignalTable table) {
    QList<TmuxServer::Pane> read;
    for (const QString& line : lines) {
        if (const auto found = TmuxServer::paneFromLine(line, table)) read.append(*found);
    }
    if (!read.isEmpty() && read.size() == lines.size()) return read;
    return Unexpected(
        QStringLiteral("list-panes answered with %1 panes in %2 lines").arg(read.size()).arg(lines.size()));
}

} // namespace

QCoro::Task<Result<QList<TmuxServer::Pane>>> TmuxServer::panes() const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    auto listing = tmux::attempt(
        self, words(QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), paneLineFormat),
        true);
    const auto result = co_await std::move(listing);
    if (!result) co_return Unexpected(QStringLiteral("list-panes did not answer"));
    if (result->exitCode != 0) {
        // A server whose last session has gone, not yet ended, has nothing to list.
        if (tmuxErrorText(*result) == QStringLiteral("no current target")) co_return QList<Pane>();
        const auto reached = co_await reachOfRun(self, *result);
        if (!reached) co_return Unexpected(reached.error());
        if (*reached == tmux::Reach::noServer) co_return QList<Pane>();
        co_return Unexpected(tmuxErrorText(*result));
    }
    co_return panesOf(nonEmptyTmuxLines(result->outputText()), self.m_signalTable);
}

QCoro::Task<Result<TmuxServer::PanesAndMetadata>> TmuxServer::panesAndMetadata() const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    const QString mark = QStringLiteral("corvane-panes-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // tmux itself expands one environment question per session into commands: only for names of the
    // program's own form in plain letters, digits, "-" and "_", so that no name reaches its command parser
    // as more than a word. Each session's lines end with the mark and its name.
    const QString loop = QStringLiteral("#{S:#{?#{m/r:^") + sessionPrefix +
                         QStringLiteral("[0-9A-Za-z_-]+$,#{session_name}},show-environment -t "
                                        "'=#{session_name}' ; display-message -p '") +
                         mark + QStringLiteral(" #{session_name}' ; ,}}");
    auto asking = tmux::attempt(
        self,
        words(QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), paneLineFormat,
              QStringLiteral(";"), QStringLiteral("display-message"), QStringLiteral("-p"), mark,
              QStringLiteral(";"), QStringLiteral("run-shell"), QStringLiteral("-C"), loop),
        true);
    const auto result = co_await std::move(asking);
    if (!result) co_return Unexpected(QStringLiteral("list-panes did not answer"));
    if (result->exitCode != 0) {
        const auto reached = co_await reachOfRun(self, *result);
        if (!reached) co_return Unexpected(reached.error());
        if (*reached == tmux::Reach::noServer) co_return PanesAndMetadata{};
    }
    QStringList paneLines;
    PanesAndMetadata read;
    bool pastPanes = false;
    QStringList pending;
    const QString sessionMark = mark + u' ';
    for (QString line : result->outputText().split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!pastPanes) {
            if (line == mark)
                pastPanes = true;
            else if (!line.isEmpty())
                paneLines.append(line);
            continue;
        }
        if (line.startsWith(sessionMark)) {
            read.metadata.insert(line.mid(sessionMark.size()), environmentVariables(pending.join(u'\n')));
            pending.clear();
            continue;
        }
        pending.append(line);
    }
    if (!pastPanes) {
        if (result->exitCode == 0) co_return Unexpected(QStringLiteral("list-panes did not answer"));
        // tmux refused the run before listing anything. One that cannot loop over its sessions (older than
        // 3.2) names run-shell: the panes alone, the metadata asked for after them.
        const QString error = tmuxErrorText(*result);
        if (!error.contains(QStringLiteral("run-shell"))) co_return Unexpected(error);
        auto listing = self.panes();
        Result<QList<Pane>> listed = co_await std::move(listing);
        if (!listed) co_return Unexpected(listed.error());
        co_return PanesAndMetadata{.panes = std::move(*listed)};
    }
    // Past the panes, a session's question that failed leaves those after it unanswered: asked after.
    Result<QList<Pane>> panes = panesOf(paneLines, self.m_signalTable);
    if (!panes) co_return Unexpected(panes.error());
    read.panes = std::move(*panes);
    co_return read;
}

QCoro::Task<Result<TmuxServer::Presence>> TmuxServer::presence(QString session) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    auto asking = tmux::attempt(
        self, words(QStringLiteral("has-session"), QStringLiteral("-t"), exactSession(session)), true);
    const auto result = co_await std::move(asking);
    if (!result) co_return Unexpected(QStringLiteral("has-session did not answer"));
    if (result->exitCode == 0) co_return Presence::present;
    const auto reached = co_await reachOfRun(self, *result);
    if (!reached) co_return Unexpected(reached.error());
    co_return Presence::absent;
}

QCoro::Task<void> TmuxServer::createSession(QString name, QString folder, QStringList command,
                                            QMap<QString, QString> metadata, int columns, int rows,
                                            std::optional<bool> serverRuns) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    QStringList creation{QStringLiteral("new-session"), QStringLiteral("-d"),
                         QStringLiteral("-s"),          name,
                         QStringLiteral("-x"),          QString::number(columns),
                         QStringLiteral("-y"),          QString::number(rows),
                         QStringLiteral("-c"),          escapingFinalSemicolon(formatLiteral(folder))};
    // QMap iterates in ascending order of the names.
    for (auto variable = metadata.cbegin(); variable != metadata.cend(); ++variable)
        creation << QStringLiteral("-e") << escapingFinalSemicolon(variable.key() + u'=' + variable.value());
    creation << QStringLiteral("--");
    // tmux hands a single word to a shell; env runs it as the program it names.
    if (command.size() == 1) creation << QStringLiteral("/usr/bin/env") << QStringLiteral("--");
    for (const QString& word : command)
        creation << escapingFinalSemicolon(word);

    // While a server process runs, a client must not start a second one beside it.
    bool serverExisted = false;
    if (serverRuns)
        serverExisted = *serverRuns;
    else
        serverExisted = co_await tmux::serverProcessExists(self);
    auto creating = tmux::attempt(self, creation, !serverExisted);
    auto result = co_await std::move(creating);
    // How the refusal reached tmux, asked once: a server that holds the socket is waited for.
    std::optional<Result<tmux::Reach>> reached;
    if (result && serverExisted && result->exitCode != 0) {
        auto classifying = reachOfRun(self, *result);
        reached = co_await std::move(classifying);
        if (*reached == tmux::Reach::noServer) {
            // The process seen was a server on its way out.
            reached.reset();
            auto again = tmux::attempt(self, creation, true);
            result = co_await std::move(again);
        }
    }
    if (!result) throw Failure::unknown(result.error());
    if (result->exitCode == 0) co_return;
    if (!reached) {
        auto classifying = reachOfRun(self, *result);
        reached = co_await std::move(classifying);
    }
    if (!*reached) throw Failure::unknown(reached->error());
    throw Failure::refused(tmuxErrorText(*result));
}

QCoro::Task<Result<void>> TmuxServer::killSession(QString session) const {
    // Moving a client off a session moves its focus; a dead pane that still has focus reporting on gets the
    // focus-out written to its closed terminal. `send-keys -R` resets the pane's modes, and only on a dead
    // pane, whose screen nobody is shown any more.
    QStringList command;
    if (!isPlainSessionName(session))
        qCWarning(Log::process, "tmux session %s is not of the program's own form: it is removed without first "
                                "resetting a dead pane's modes",
                  qUtf8Printable(Log::privateText(session)));
    else
        command << QStringLiteral("if-shell") << QStringLiteral("-F") << QStringLiteral("-t") << sessionWindow(session)
                << QStringLiteral("#{pane_dead}") << QStringLiteral("send-keys -R -t '=") + session + QStringLiteral(":'")
                << QStringLiteral(";");
    command << QStringLiteral("kill-session") << QStringLiteral("-t") << exactSession(session);
    co_return co_await tmuxSucceeds(*this, std::move(command));
}

QCoro::Task<Result<void>> TmuxServer::setMetadata(QString name, QString value, QString session) const {
    co_return co_await tmuxSucceeds(*this, words(QStringLiteral("set-environment"), QStringLiteral("-t"),
                                                 exactSession(session), escapingFinalSemicolon(name),
                                                 escapingFinalSemicolon(value)));
}

QCoro::Task<Result<QMap<QString, QString>>> TmuxServer::metadata(QString session) const {
    auto asking = tmux::answer(
        *this, words(QStringLiteral("show-environment"), QStringLiteral("-t"), exactSession(session)));
    const auto output = co_await std::move(asking);
    if (!output) co_return Unexpected(output.error());
    co_return environmentVariables(*output);
}

QCoro::Task<QMap<QString, QMap<QString, QString>>>
TmuxServer::metadataOfSessions(QStringList sessions) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    QMap<QString, QMap<QString, QString>> found;
    if (sessions.isEmpty()) co_return found;
    if (sessions.size() == 1) {
        if (auto single = co_await self.metadata(sessions.first())) found.insert(sessions.first(), *single);
        co_return found;
    }

    const QString marker = QStringLiteral("corvane-metadata-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-';
    QStringList batch;
    for (qsizetype index = 0; index < sessions.size(); ++index) {
        if (index > 0) batch << QStringLiteral(";");
        batch << QStringLiteral("show-environment") << QStringLiteral("-t") << exactSession(sessions[index])
              << QStringLiteral(";") << QStringLiteral("display-message") << QStringLiteral("-p")
              << marker + QString::number(index);
    }
    // Read whatever the exit status: a session that failed leaves only an error behind, the others
    // their blocks. Sessions missing from the answer are asked again below.
    auto asking = tmux::attempt(self, batch, true);
    const auto result = co_await std::move(asking);
    QSet<qsizetype> answered;
    if (result) {
        // Each session's block ends with its marker line.
        QStringList pending;
        for (const QString& line : result->outputText().split(u'\n')) {
            if (line.startsWith(marker)) {
                const QString rest = line.mid(marker.size());
                bool ok = false;
                const qlonglong index = rest.toLongLong(&ok);
                const bool digitsOnly = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(),
                                                                       [](QChar c) { return c.isDigit(); });
                if (ok && digitsOnly && index >= 0 && index < sessions.size()) {
                    found.insert(sessions[index], environmentVariables(pending.join(u'\n')));
                    answered.insert(index);
                    pending.clear();
                    continue;
                }
            }
            pending.append(line);
        }
    }
    for (qsizetype index = 0; index < sessions.size(); ++index) {
        if (answered.contains(index)) continue;
        if (auto single = co_await self.metadata(sessions[index])) found.insert(sessions[index], *single);
    }
    co_return found;
}

QCoro::Task<void> TmuxServer::scrollHistory(QString session, int lines) const {
    if (lines == 0) co_return;
    const QString window = sessionWindow(session);
    QStringList scroll;
    if (lines > 0) {
        scroll << QStringLiteral("copy-mode") << QStringLiteral("-e") << QStringLiteral("-H")
               << QStringLiteral("-t") << window << QStringLiteral(";") << QStringLiteral("send-keys")
               << QStringLiteral("-t") << window << QStringLiteral("-X") << QStringLiteral("-N")
               << QString::number(lines) << QStringLiteral("scroll-up");
    } else {
        scroll << QStringLiteral("send-keys") << QStringLiteral("-t") << window << QStringLiteral("-X")
               << QStringLiteral("-N") << QString::number(-qint64(lines)) << QStringLiteral("scroll-down");
    }
    co_await runLoggingFailure(*this, "scroll", scroll);
}

QCoro::Task<void> TmuxServer::leaveHistory(QString session) const {
    co_await runLoggingFailure(*this, "leave history",
                               words(QStringLiteral("send-keys"), QStringLiteral("-t"),
                                     sessionWindow(session), QStringLiteral("-X"), QStringLiteral("cancel")));
}

QCoro::Task<std::optional<bool>> TmuxServer::programTracksMouse(QString session) const {
    const auto output = co_await tmux::answer(
        *this, words(QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                     sessionWindow(session), QStringLiteral("#{mouse_any_flag}")));
    if (!output) co_return std::nullopt;
    const QString flag = output->trimmed();
    if (flag == u"1") co_return true;
    if (flag == u"0") co_return false;
    co_return std::nullopt;
}

QCoro::Task<Result<qint32>> TmuxServer::serverProcess() const {
    const auto output = co_await tmux::answer(
        *this, words(QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{pid}")));
    if (!output) co_return Unexpected(output.error());
    if (const auto pid = serverPIDIn(*output)) co_return *pid;
    co_return Unexpected(QStringLiteral("list-sessions named no server process"));
}

QCoro::Task<void> TmuxServer::collectEndedPanes() const {
    const auto server = co_await serverProcess();
    if (server) ::kill(*server, SIGCHLD);
}

QCoro::Task<Result<TmuxServer::Ending>>
TmuxServer::endIfAnswering(std::chrono::milliseconds within, std::function<bool(qint32)> isRunning) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    if (!isRunning) isRunning = processIsRunning;

    auto listing = tmux::attempt(
        self, words(QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{pid}")), true);
    const auto listed = co_await std::move(listing);
    if (!listed) co_return Unexpected(listed.error());
    if (listed->exitCode != 0) {
        const auto reached = co_await reachOfRun(self, *listed);
        if (!reached) co_return Unexpected(reached.error());
        if (*reached == tmux::Reach::noServer) co_return Ending::nothingAnswered;
    }
    const auto pid = serverPIDIn(listed->outputText());

    auto killing = tmux::attempt(self, words(QStringLiteral("kill-server")), true);
    const auto killed = co_await std::move(killing);
    if (!killed) co_return Unexpected(killed.error());
    if (killed->exitCode != 0) {
        const auto reached = tmux::reachOfFailure(*killed);
        if (!reached) co_return Unexpected(reached.error());
        if (*reached == tmux::Reach::noServer) co_return Ending::ended;
        co_return Unexpected(tmuxErrorText(*killed));
    }
    if (!pid) co_return Ending::ended;

    // The boot clock keeps counting while the computer sleeps.
    const auto deadline = bootClockNow() + within;
    while (true) {
        if (!isRunning(*pid)) co_return Ending::ended;
        if (bootClockNow() >= deadline) co_return Ending::stillRunning;
        co_await pauseBetweenPolls(std::chrono::milliseconds(50));
    }
}

} // namespace corvane
