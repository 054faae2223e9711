#include "CorvaneCore/Platform/TmuxServer.h"

#include "CorvaneCore/Platform/TmuxWords.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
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

using tmux::words;

const QString paneLineFormat = QStringLiteral("#{session_name}\t#{pane_pid}\t#{pane_dead}\t#{pane_dead_"
                                              "status}\t#{pane_dead_signal}\t#{session_created}");
const QString paneIDFormat = QStringLiteral("#{pane_id}\t#{pane_pid}\t#{pane_dead}");

// "=" makes tmux take the session name exactly, never as a prefix or a pattern.
QString exact(const QString& session) {
    return u'=' + session;
}
QString windowOf(const QString& session) {
    return u'=' + session + u':';
}

QStringList nonEmptyLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
    }
    lines.removeAll(QString());
    return lines;
}

QString trimmedError(const CommandResult& result) {
    return result.errorText().trimmed();
}

std::chrono::nanoseconds bootClock() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QCoro::Task<void> pause(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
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

QStringList TmuxServer::pieces(const QString& text) {
    if (text.toUtf8().size() <= pastePieceLimit) return {text};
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
        if (!current.isEmpty() && currentBytes + bytes > pastePieceLimit) {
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

QString TmuxServer::escapingFinalSemicolon(QString word) {
    if (word.endsWith(u';')) {
        word.chop(1);
        word += QStringLiteral("\\;");
    }
    return word;
}

QStringList TmuxServer::attachArguments(const QString& session) const {
    return {
        QStringLiteral("tmux"),   QStringLiteral("-u"), QStringLiteral("-N"), QStringLiteral("-S"), m_socket,
        QStringLiteral("attach"), QStringLiteral("-t"), exact(session)};
}

std::optional<qint32> TmuxServer::serverPID(const QString& output) {
    for (QString line : nonEmptyLines(output)) {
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

QMap<QString, QString> TmuxServer::variables(const QString& output) {
    QMap<QString, QString> variables;
    for (const QString& line : output.split(u'\n')) {
        // "-NAME" is a variable removed from the session.
        if (line.startsWith(u'-')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        variables.insert(line.left(equals), line.mid(equals + 1));
    }
    return variables;
}

// --- Classifying refusals ---

TmuxServer::Reach TmuxServer::reachOfFailure(const CommandResult& result) {
    const QString text = trimmedError(result);
    if (text.startsWith(QStringLiteral("no server running on"))) return Reach::noServer();
    if (text.startsWith(QStringLiteral("error connecting to"))) {
        if (text.endsWith(QStringLiteral("(No such file or directory)"))) return Reach::noServer();
        return Reach::unknown(text);
    }
    return Reach::reached();
}

QCoro::Task<TmuxServer::Reach> TmuxServer::reach(CommandResult result) const {
    const Reach first = reachOfFailure(result);
    if (first.kind() != Reach::Kind::noServer ||
        !trimmedError(result).startsWith(QStringLiteral("no server running on")))
        co_return first;
    if (co_await serverProcessExists())
        co_return Reach::unknown(QStringLiteral("tmux's server is running and refused the connection"));
    co_return Reach::noServer();
}

QCoro::Task<bool> TmuxServer::serverProcessExists() const {
    // The process table is read on a worker: a scan takes a few milliseconds.
    const auto inspector = m_inspector;
    const QString program = QFileInfo(m_executable).fileName();
    const QString socket = m_socket;
    // A named future: g++ 12 destroys a temporary awaited one twice.
    QFuture<bool> scan = QtConcurrent::run([inspector, program, socket]() -> bool {
        try {
            const qint32 self = qint32(::getpid());
            for (const RunningProcess& process : inspector->processes({program})) {
                // The clients this program runs are its children; the server has left them.
                if (process.parentPID == self) continue;
                const auto arguments = inspector->arguments(process.pid);
                if (arguments && arguments->contains(socket)) return true;
            }
            return false;
        } catch (...) {
            return true;
        }
    });
    co_return co_await scan;
}

// --- Operations ---

QCoro::Task<std::optional<QString>> TmuxServer::capture(QString pane) const {
    try {
        const auto result = co_await run(
            words(QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane), true);
        if (result.exitCode == 0) co_return result.outputText();
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> TmuxServer::sendKeys(QStringList keys, QString pane) const {
    if (keys.isEmpty()) co_return true;
    try {
        const auto result =
            co_await run(words(QStringLiteral("send-keys"), QStringLiteral("-t"), pane) + keys, true);
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> TmuxServer::sendLiterally(QString text, QString pane) const {
    if (text.isEmpty()) co_return true;
    try {
        const auto result =
            co_await run(words(QStringLiteral("send-keys"), QStringLiteral("-l"), QStringLiteral("-t"), pane,
                               QStringLiteral("--"), escapingFinalSemicolon(text)),
                         true);
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> TmuxServer::paste(QString text, QString pane) const {
    // A copy in the frame: the caller's value may be gone when this resumes.
    const TmuxServer self = *this;
    const QString buffer =
        QStringLiteral("vq-paste-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const QStringList parts = pieces(text);
    const QStringList deleteBuffer{QStringLiteral("delete-buffer"), QStringLiteral("-b"), buffer};
    for (qsizetype index = 0; index < parts.size(); ++index) {
        QStringList load{QStringLiteral("set-buffer")};
        if (index > 0) load.append(QStringLiteral("-a"));
        load << QStringLiteral("-b") << buffer << QStringLiteral("--")
             << escapingFinalSemicolon(parts[index]);
        bool loaded = false;
        try {
            loaded = (co_await self.run(load, true)).exitCode == 0;
        } catch (...) {
        }
        if (!loaded) {
            // Nothing of a partly loaded text may reach the pane.
            try {
                co_await self.run(deleteBuffer, true);
            } catch (...) {
            }
            co_return false;
        }
    }
    bool pasted = false;
    try {
        pasted = (co_await self.run(words(QStringLiteral("paste-buffer"), QStringLiteral("-p"),
                                          QStringLiteral("-d"), QStringLiteral("-b"), buffer,
                                          QStringLiteral("-t"), pane),
                                    true))
                     .exitCode == 0;
    } catch (...) {
    }
    if (!pasted) {
        try {
            co_await self.run(deleteBuffer, true);
        } catch (...) {
        }
    }
    co_return pasted;
}

QCoro::Task<std::optional<TmuxServer::PaneID>> TmuxServer::paneID(QString session,
                                                                  std::optional<qint32> pid) const {
    CommandResult result;
    try {
        result = co_await run(words(QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"),
                                    exact(session), QStringLiteral("-F"), paneIDFormat),
                              true);
    } catch (...) {
        co_return std::nullopt;
    }
    if (result.exitCode != 0) co_return std::nullopt;
    for (const QString& line : nonEmptyLines(result.outputText())) {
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
    // A copy in the frame: the caller's value may be gone when this resumes.
    const TmuxServer self = *this;
    CommandResult result;
    try {
        result =
            co_await self.run(words(QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"),
                                    exact(session), QStringLiteral("-F"), paneLineFormat),
                              true);
    } catch (...) {
        co_return std::nullopt;
    }
    if (result.exitCode != 0) co_return std::nullopt;
    for (const QString& line : nonEmptyLines(result.outputText())) {
        const auto found = paneFromLine(line, self.m_signalTable);
        if (found && found->session == session && (!pid || found->pid == *pid)) co_return found;
    }
    co_return std::nullopt;
}

QCoro::Task<TmuxServer::Listing> TmuxServer::panes() const {
    // A copy in the frame: the caller's value may be gone when this resumes.
    const TmuxServer self = *this;
    CommandResult result;
    try {
        result = co_await self.run(
            words(QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), paneLineFormat),
            true);
    } catch (...) {
        co_return Listing::unknown(QStringLiteral("list-panes did not answer"));
    }
    if (result.exitCode != 0) {
        const Reach reached = co_await self.reach(result);
        switch (reached.kind()) {
        case Reach::Kind::noServer:
            co_return Listing::complete(QList<Pane>());
        case Reach::Kind::unknown:
            co_return Listing::unknown(reached.reason());
        case Reach::Kind::reached:
            co_return Listing::unknown(trimmedError(result));
        }
    }
    const QStringList lines = nonEmptyLines(result.outputText());
    QList<Pane> read;
    for (const QString& line : lines) {
        if (const auto found = paneFromLine(line, self.m_signalTable)) read.append(*found);
    }
    if (!read.isEmpty() && read.size() == lines.size()) co_return Listing::complete(read);
    co_return Listing::unknown(
        QStringLiteral("list-panes answered with %1 panes in %2 lines").arg(read.size()).arg(lines.size()));
}

QCoro::Task<TmuxServer::Presence> TmuxServer::presence(QString session) const {
    // A copy in the frame: the caller's value may be gone when this resumes.
    const TmuxServer self = *this;
    CommandResult result;
    try {
        result = co_await self.run(words(QStringLiteral("has-session"), QStringLiteral("-t"), exact(session)),
                                   true);
    } catch (...) {
        co_return Presence::unknown(QStringLiteral("has-session did not answer"));
    }
    if (result.exitCode == 0) co_return Presence::present();
    const Reach reached = co_await self.reach(result);
    if (reached.kind() == Reach::Kind::unknown) co_return Presence::unknown(reached.reason());
    co_return Presence::absent();
}

QCoro::Task<void> TmuxServer::createSession(QString name, QString folder, QStringList command,
                                            QMap<QString, QString> metadata, int columns, int rows) const {
    QStringList creation{QStringLiteral("new-session"), QStringLiteral("-d"),
                         QStringLiteral("-s"),          name,
                         QStringLiteral("-x"),          QString::number(columns),
                         QStringLiteral("-y"),          QString::number(rows),
                         QStringLiteral("-c"),          escapingFinalSemicolon(formatLiteral(folder))};
    // QMap iterates in ascending order of the names.
    for (auto variable = metadata.cbegin(); variable != metadata.cend(); ++variable)
        creation << QStringLiteral("-e") << escapingFinalSemicolon(variable.key() + u'=' + variable.value());
    creation << QStringLiteral("--");
    for (const QString& word : command)
        creation << escapingFinalSemicolon(word);

    // While a server process runs, a client must not start a second one beside it.
    // A copy in the frame: the caller's value may be gone when this resumes.
    const TmuxServer self = *this;
    const bool serverExisted = co_await self.serverProcessExists();
    CommandResult result;
    try {
        result = co_await self.run(creation, !serverExisted);
    } catch (const std::exception& error) {
        throw Failure::unknown(QString::fromUtf8(error.what()));
    }
    if (serverExisted && result.exitCode != 0 &&
        (co_await self.reach(result)).kind() == Reach::Kind::noServer) {
        // The process seen was a server on its way out.
        try {
            result = co_await self.run(creation, true);
        } catch (const std::exception& error) {
            throw Failure::unknown(QString::fromUtf8(error.what()));
        }
    }
    if (result.exitCode == 0) co_return;
    const Reach reached = co_await self.reach(result);
    if (reached.kind() == Reach::Kind::unknown) throw Failure::unknown(reached.reason());
    throw Failure::refused(trimmedError(result));
}

QCoro::Task<bool> TmuxServer::killSession(QString session) const {
    try {
        co_return (
            co_await run(words(QStringLiteral("kill-session"), QStringLiteral("-t"), exact(session)), true))
                .exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> TmuxServer::setMetadata(QString name, QString value, QString session) const {
    try {
        const auto result =
            co_await run(words(QStringLiteral("set-environment"), QStringLiteral("-t"), exact(session),
                               escapingFinalSemicolon(name), escapingFinalSemicolon(value)),
                         true);
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<QMap<QString, QString>>> TmuxServer::metadata(QString session) const {
    try {
        const auto result = co_await run(
            words(QStringLiteral("show-environment"), QStringLiteral("-t"), exact(session)), true);
        if (result.exitCode == 0) co_return variables(result.outputText());
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<QMap<QString, QMap<QString, QString>>>
TmuxServer::metadataOfSessions(QStringList sessions) const {
    // A copy in the frame: the caller's value may be gone when this resumes.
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
        batch << QStringLiteral("show-environment") << QStringLiteral("-t") << exact(sessions[index])
              << QStringLiteral(";") << QStringLiteral("display-message") << QStringLiteral("-p")
              << marker + QString::number(index);
    }
    std::optional<CommandResult> result;
    try {
        result = co_await self.run(batch, true);
    } catch (...) {
    }
    QSet<qsizetype> answered;
    if (result) {
        // Each session's block ends with its marker line; a failed block leaves only an error behind.
        QStringList pending;
        for (const QString& line : result->outputText().split(u'\n')) {
            if (line.startsWith(marker)) {
                const QString rest = line.mid(marker.size());
                bool ok = false;
                const qlonglong index = rest.toLongLong(&ok);
                const bool digitsOnly = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(),
                                                                       [](QChar c) { return c.isDigit(); });
                if (ok && digitsOnly && index >= 0 && index < sessions.size()) {
                    found.insert(sessions[index], variables(pending.join(u'\n')));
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
    const QString window = windowOf(session);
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
    try {
        co_await run(scroll, true);
    } catch (...) {
    }
}

QCoro::Task<void> TmuxServer::leaveHistory(QString session) const {
    try {
        co_await run(words(QStringLiteral("send-keys"), QStringLiteral("-t"), windowOf(session),
                           QStringLiteral("-X"), QStringLiteral("cancel")),
                     true);
    } catch (...) {
    }
}

QCoro::Task<std::optional<bool>> TmuxServer::programTracksMouse(QString session) const {
    try {
        const auto result =
            co_await run(words(QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                               windowOf(session), QStringLiteral("#{mouse_any_flag}")),
                         true);
        if (result.exitCode == 0) {
            const QString answer = result.outputText().trimmed();
            if (answer == u"1") co_return true;
            if (answer == u"0") co_return false;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint32>> TmuxServer::serverProcess() const {
    try {
        const auto result = co_await run(
            words(QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{pid}")), true);
        if (result.exitCode == 0) co_return serverPID(result.outputText());
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<TmuxServer::Ending> TmuxServer::endIfAnswering(std::chrono::milliseconds within,
                                                           std::function<bool(qint32)> isRunning) const {
    if (!isRunning) isRunning = [](qint32 pid) { return ::kill(pid, 0) == 0; };
    // A copy in the frame: the caller's value may be gone when this resumes.
    const TmuxServer self = *this;

    CommandResult listed;
    try {
        listed = co_await self.run(
            words(QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{pid}")), true);
    } catch (const std::exception& error) {
        co_return Ending::unknown(QString::fromUtf8(error.what()));
    }
    if (listed.exitCode != 0) {
        const Reach reached = co_await self.reach(listed);
        if (reached.kind() == Reach::Kind::unknown) co_return Ending::unknown(reached.reason());
        if (reached.kind() == Reach::Kind::noServer) co_return Ending::nothingAnswered();
    }
    const auto pid = serverPID(listed.outputText());

    CommandResult killed;
    try {
        killed = co_await self.run(words(QStringLiteral("kill-server")), true);
    } catch (const std::exception& error) {
        co_return Ending::unknown(QString::fromUtf8(error.what()));
    }
    if (killed.exitCode != 0) {
        const Reach reached = reachOfFailure(killed);
        if (reached.kind() == Reach::Kind::noServer) co_return Ending::ended();
        if (reached.kind() == Reach::Kind::unknown) co_return Ending::unknown(reached.reason());
        co_return Ending::unknown(trimmedError(killed));
    }
    if (!pid) co_return Ending::ended();

    // The boot clock keeps counting while the computer sleeps.
    const auto deadline = bootClock() + within;
    while (true) {
        if (!isRunning(*pid)) co_return Ending::ended();
        if (bootClock() >= deadline) co_return Ending::stillRunning();
        co_await pause(std::chrono::milliseconds(50));
    }
}

} // namespace corvane
