/*
 * Asks a tmux server about its panes and builds the command lines that open and end views of them.
 * Queries go through navigatorAnswer(), which folds the runner's exceptions and non-zero exits
 * into one failure value; the query methods turn that into none and closeView() ignores it. Target
 * parses and rebuilds a pane's address, and viewCommands() makes the sequence that
 * viewerArguments() and terminalWords() wrap for their two ways of starting tmux.
 */
#include "CorvaneCore/Platform/TmuxNavigator.h"

#include "CorvaneCore/Platform/TmuxWords.h"
#include "CorvaneModel/Foundation/Result.h"
#include "CorvaneModel/Processes/ExecutableSearch.h"

#include <QHash>

namespace corvane {

namespace {

using tmux::escapingFinalSemicolon;
using tmux::words;

constexpr auto navigatorCommandTimeout = std::chrono::seconds(5);
// The walk up from a process to its pane stops after this many processes.
constexpr int ancestryLimit = 64;

// The standard output of a query that ended with status 0; else tmux's words, or the runner's.
QCoro::Task<Result<QString>> navigatorAnswer(const TmuxNavigator& navigator, QStringList words) {
    const auto runner = navigator.runner();
    Command command{.executable = navigator.tmuxExecutable(),
                    .arguments = navigator.serverArguments() + words,
                    .environment = navigator.environment(),
                    .timeout = navigatorCommandTimeout};
    CommandResult result;
    // The runner's failures are its exceptions; here they become the answer's words.
    try {
        result = co_await runner->run(std::move(command));
    } catch (const std::exception& error) {
        co_return Unexpected(QString::fromUtf8(error.what()));
    }
    if (result.exitCode != 0) co_return Unexpected(result.errorText().trimmed());
    co_return result.outputText();
}

} // namespace

const QString TmuxNavigator::viewPrefix = QStringLiteral("corvane-view-");

// Splits at the first colon and the last dot after it: "work:@3.%7" gives session "work", window
// "@3" and pane "%7". An empty session, as in ":@3.%7", gives none, and so does a window or pane
// without its leading mark.
std::optional<TmuxNavigator::Target> TmuxNavigator::Target::fromAddress(const QString& address) {
    const qsizetype colon = address.indexOf(u':');
    if (colon <= 0) return std::nullopt;
    const QString rest = address.mid(colon + 1);
    const qsizetype dot = rest.lastIndexOf(u'.');
    if (dot < 0) return std::nullopt;
    Target target{address.left(colon), rest.left(dot), rest.mid(dot + 1)};
    if (!target.window.startsWith(u'@') || !target.pane.startsWith(u'%')) return std::nullopt;
    return target;
}

QString TmuxNavigator::Target::address() const {
    return session + u':' + window + u'.' + pane;
}

size_t qHash(const TmuxNavigator::Target& target, size_t seed) noexcept {
    return qHashMulti(seed, target.session, target.window, target.pane);
}

TmuxNavigator::TmuxNavigator(std::shared_ptr<CommandRunning> runner, QString executable,
                             std::optional<QString> socket, QMap<QString, QString> environment)
    : m_runner(std::move(runner))
    , m_executable(std::move(executable))
    , m_socket(std::move(socket))
    , m_environment(std::move(environment)) {}

std::optional<QString> TmuxNavigator::locate(const QMap<QString, QString>& environment,
                                             const FileSystemReading& fileSystem, const QString& name) {
    return ExecutableSearch::firstExecutable(name, environment, fileSystem);
}

// Global options, which tmux reads only before the command word, so callers put these first. -u
// makes tmux treat the terminal as UTF-8, and -S names the server's socket; without m_socket tmux
// picks its own.
QStringList TmuxNavigator::serverArguments() const {
    QStringList arguments{QStringLiteral("-u")};
    if (m_socket) arguments << QStringLiteral("-S") << *m_socket;
    return arguments;
}

QCoro::Task<std::optional<TmuxNavigator::Target>> TmuxNavigator::resolve(QString address) const {
    const auto target = Target::fromAddress(address);
    if (!target) co_return std::nullopt;
    const auto output = co_await navigatorAnswer(
        *this, words(QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                     target->address(), QStringLiteral("#{session_name}\t#{window_id}\t#{pane_id}")));
    if (!output) co_return std::nullopt;
    const QStringList fields = output->trimmed().split(u'\t');
    // tmux must repeat all three parts. A pane that now sits in another window, or a session that
    // has another name by now, gives none.
    if (fields.size() == 3 && fields[0] == target->session && fields[1] == target->window &&
        fields[2] == target->pane)
        co_return target;
    co_return std::nullopt;
}

// Lists the server's panes once, keyed by the pid of each pane's process, then climbs from `pid`
// through `parents` until a pid is a key. With pane process 4100, and 4300 a child of 4200, itself
// a child of 4100, asking for 4300 finds the pane on the third step. `parents` is held by value,
// as it is called after the query may have suspended this coroutine.
QCoro::Task<std::optional<QString>>
TmuxNavigator::paneAddress(qint32 pid, std::function<std::optional<qint32>(qint32)> parents) const {
    const auto output = co_await navigatorAnswer(
        *this,
        words(QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
              QStringLiteral("#{pane_pid}\t#{session_group}\t#{session_name}:#{window_id}.#{pane_id}")));
    if (!output) co_return std::nullopt;
    QHash<qint32, QString> addresses;
    for (const QString& line : output->split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype firstTab = line.indexOf(u'\t');
        const qsizetype secondTab = firstTab < 0 ? -1 : line.indexOf(u'\t', firstTab + 1);
        if (secondTab < 0) continue;
        bool ok = false;
        const qint32 panePID = line.left(firstTab).toInt(&ok);
        const auto target = Target::fromAddress(line.mid(secondTab + 1));
        if (!ok || !target) continue;
        const QString group = line.mid(firstTab + 1, secondTab - firstTab - 1);
        // A pane shown in several sessions of one group belongs to the session named like the group.
        const bool preferred = group.isEmpty() || group == target->session;
        // The first address seen for a pid stays until a preferred one comes. In group "work", a
        // line for session "work-2" is replaced by one for "work"; in the other order "work"
        // stays.
        if (!addresses.contains(panePID) || preferred) addresses.insert(panePID, target->address());
    }
    std::optional<qint32> current = pid;
    // Pids below 2 are not looked up, so the climb ends at init. The step limit also ends a climb
    // that goes in a circle.
    for (int step = 0; step < ancestryLimit && current && *current >= 2; ++step) {
        const auto found = addresses.constFind(*current);
        if (found != addresses.constEnd()) co_return found.value();
        current = parents(*current);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> TmuxNavigator::programTracksMouse(QString address) const {
    const auto output = co_await navigatorAnswer(*this, words(QStringLiteral("display-message"),
                                                              QStringLiteral("-p"), QStringLiteral("-t"),
                                                              address, QStringLiteral("#{mouse_any_flag}")));
    if (!output) co_return std::nullopt;
    const QString flag = output->trimmed();
    if (flag == u"1") co_return true;
    if (flag == u"0") co_return false;
    // Any other text leaves the answer unknown, which is not the same as false.
    co_return std::nullopt;
}

// One tmux command line of several commands, parted by words that are just ";"; tmux drops the
// rest once one fails. new-session -t makes a session that shares the target's windows but has its
// own current window. The set-option commands name no target, so they act on that new session and
// leave the person's own alone; they and the selections must therefore follow new-session.
QStringList TmuxNavigator::viewCommands(const Target& target, const QString& name) {
    // Names come from the person's server: one ending in ";" would end its command early.
    const QString session = escapingFinalSemicolon(u'=' + target.session);
    const QString view = escapingFinalSemicolon(name);
    const QString window = escapingFinalSemicolon(target.window);
    const QString pane = escapingFinalSemicolon(target.pane);
    const QString separator = QStringLiteral(";");
    // The pane is checked first: once its window has gone, new-session would make a view of another window,
    // and once its session has gone, a session of its own.
    return {QStringLiteral("has-session"),
            QStringLiteral("-t"),
            escapingFinalSemicolon(u'=' + target.session + u':' + target.window + u'.' + target.pane),
            separator,
            QStringLiteral("new-session"),
            QStringLiteral("-f"),
            QStringLiteral("active-pane"),
            QStringLiteral("-t"),
            session,
            QStringLiteral("-s"),
            view,
            separator,
            QStringLiteral("set-option"),
            QStringLiteral("destroy-unattached"),
            QStringLiteral("on"),
            separator,
            QStringLiteral("set-option"),
            QStringLiteral("status"),
            QStringLiteral("off"),
            separator,
            QStringLiteral("set-option"),
            QStringLiteral("prefix"),
            QStringLiteral("None"),
            separator,
            QStringLiteral("set-option"),
            QStringLiteral("mouse"),
            QStringLiteral("off"),
            separator,
            QStringLiteral("select-window"),
            QStringLiteral("-t"),
            window,
            separator,
            QStringLiteral("select-pane"),
            QStringLiteral("-t"),
            pane};
}

// The first word is argv[0], so the path of the program and its environment have to be given
// separately when it is started.
QStringList TmuxNavigator::viewerArguments(const Target& target, const QString& name) const {
    return QStringList{QStringLiteral("tmux")} + serverArguments() + viewCommands(target, name);
}

// One word per element, with no shell quoting. With `env` "/usr/bin/env" and variables LANG=C and
// TERM=x the line begins "/usr/bin/env LANG=C TERM=x", followed by the executable, the server
// options and the view commands. With no variables it begins at the executable and `env` is not
// used.
QStringList TmuxNavigator::terminalWords(const Target& target, const QString& name,
                                         const QString& env) const {
    QStringList line;
    if (!m_environment.isEmpty()) {
        line << env;
        // QMap iterates in ascending order of the names.
        for (auto variable = m_environment.cbegin(); variable != m_environment.cend(); ++variable)
            line << variable.key() + u'=' + variable.value();
    }
    return line << m_executable << serverArguments() << viewCommands(target, name);
}

QCoro::Task<void> TmuxNavigator::closeView(QString name) const {
    // A name without the view prefix is left alone, so a wrong one cannot end one of the person's
    // own sessions.
    if (!name.startsWith(viewPrefix)) co_return;
    // tmux ends a view with its last client, so a view already gone is no failure worth a word.
    auto closing = navigatorAnswer(*this, words(QStringLiteral("kill-session"), QStringLiteral("-t"),
                                                escapingFinalSemicolon(u'=' + name)));
    [[maybe_unused]] const auto closed = co_await std::move(closing);
}

} // namespace corvane
