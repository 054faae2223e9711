#include "CorvaneCore/RemoteHosting/RemoteLaunchScripts.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteHosting/HostingScriptParts.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/SessionMetadata.h"

namespace corvane {

using RemoteQuoting::singleQuoted;

namespace {

struct LaunchExtra {
    QString name;
    QByteArray contents;
};

struct ResolvedTools {
    QString env;
    QString sed;
    QString rm;
};

ResolvedTools launchTools(const RemoteConnectReport::WrapperTools& tools) {
    return {tools.env.value_or(QStringLiteral("/usr/bin/env")), tools.sed.value_or(QStringLiteral("/usr/bin/sed")),
            tools.rm.value_or(QStringLiteral("/bin/rm"))};
}

// Prints one answer line and "end", and ends the script.
QString launchAnswerAndExit(const QString& word, const std::optional<QString>& reason = std::nullopt) {
    if (!reason) return QStringLiteral("  printf '%s\\nend\\n' ") + singleQuoted(word) + QStringLiteral("\n  exit 0\n");
    return QStringLiteral("  printf '%s\\t%s\\nend\\n' ") + singleQuoted(word) + u' ' + singleQuoted(*reason) +
           QStringLiteral("\n  exit 0\n");
}

// The launch folder with its environment, support and extra files, each 0600; prints nothing when all are
// there, else answers and ends the script.
QString launchWriting(const RemoteHostingScripts::Launch& launch, const QList<LaunchExtra>& extra) {
    const QString folder = singleQuoted(launch.launchFolder);
    QString text = QStringLiteral("if [ ! -d ") + singleQuoted(launch.folder) + QStringLiteral(" ]; then\n") +
                   launchAnswerAndExit(QStringLiteral("folder-missing")) + QStringLiteral("fi\n");
    text += QStringLiteral("if ! (umask 077 && mkdir -p ") + folder + QStringLiteral(") 2>/dev/null || [ ! -d ") +
            folder + QStringLiteral(" ]; then\n") +
            launchAnswerAndExit(QStringLiteral("failed"), QStringLiteral("its launch folder could not be made")) +
            QStringLiteral("fi\n");

    QList<LaunchExtra> files{{HostedLaunch::environmentFileName, launch.environmentFile}};
    for (const SupportFile& file : launch.supportFiles) files.append({file.name, file.contents});
    files.append(extra);
    for (const LaunchExtra& file : files)
        text += RemoteScript::writeFile(file.contents, launch.launchFolder + u'/' + file.name, true);
    for (const LaunchExtra& file : files) {
        text += QStringLiteral("if [ ! -f ") + singleQuoted(launch.launchFolder + u'/' + file.name) +
                QStringLiteral(" ]; then\n") +
                launchAnswerAndExit(QStringLiteral("failed"), QStringLiteral("its launch files could not be written")) +
                QStringLiteral("fi\n");
    }
    return text;
}

// tmux reads an argument ending in ";" as the end of a command, and "\;" there as a plain ";".
QString tmuxArgument(QString argument) {
    if (argument.endsWith(u';')) argument.insert(argument.size() - 1, u'\\');
    return singleQuoted(argument);
}

// Strict: digits only, within 32 bits.
std::optional<qint32> launchPid(const QString& text) {
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > std::numeric_limits<qint32>::max()) return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace

QString RemoteHostingScripts::tmux(const RemoteHeldTmux& tmux, bool startingServer) {
    const QString words = singleQuoted(tmux.executable) + QStringLiteral(" '-u' '-S' ") + singleQuoted(tmux.socket) +
                          QStringLiteral(" '-f' ") + singleQuoted(tmux.configuration);
    if (startingServer && tmux.startsUnderSystemd)
        return QStringLiteral("systemd-run --user --scope --quiet -- ") + words;
    return words;
}

QString RemoteHostingScripts::sessionName(const ExecutionID& execution) {
    return QStringLiteral("vq-") + execution.description().toLower();
}

RemoteScript RemoteHostingScripts::launchHeld(const Launch& launch, const RemoteHeldTmux& held,
                                              const QMap<QString, QString>& metadata,
                                              const RemoteConnectReport::WrapperTools& tools) {
    const ResolvedTools resolved = launchTools(tools);
    const QString session = sessionName(launch.execution);
    const QString target = singleQuoted(u'=' + session);
    const QString errorFile = singleQuoted(launch.launchFolder + QStringLiteral("/tmux-error"));

    QStringList arguments{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
                          QStringLiteral("-x"), QStringLiteral("80"), QStringLiteral("-y"), QStringLiteral("24"),
                          QStringLiteral("-c"), TmuxServer::formatLiteral(launch.folder)};
    // QMap keeps the names in ascending order.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        arguments << QStringLiteral("-e") << it.key() + u'=' + SessionMetadata::encoded(it.value());
    arguments << QStringLiteral("--") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
              << HostedLaunch::wrapperScript(resolved.env, resolved.sed, resolved.rm) << QStringLiteral("corvane-env")
              << launch.launchFolder + u'/' + HostedLaunch::environmentFileName << launch.folder << launch.executable
              << launch.arguments;
    QStringList words;
    for (const QString& argument : arguments) words << tmuxArgument(argument);

    QString body = launchWriting(launch, {});
    body += tmux(held, true) + u' ' + words.join(u' ') + QStringLiteral(" </dev/null >/dev/null 2>") + errorFile +
            QStringLiteral("\nvq_s=$?\n");
    body += QStringLiteral("if ! ") + tmux(held, false) + QStringLiteral(" 'has-session' '-t' ") + target +
            QStringLiteral(" >/dev/null 2>&1; then\n"
                           "  vq_e=$(cat ") +
            errorFile +
            QStringLiteral(" 2>/dev/null)\n"
                           "  vq_e=$(printf '%s' \"$vq_e\" | tr '\\t\\n' '  ')\n"
                           "  rm -rf -- ") +
            singleQuoted(launch.launchFolder) +
            QStringLiteral("\n"
                           "  printf 'refused\\t%s\\nend\\n' \"${vq_e:-tmux exited $vq_s}\"\n"
                           "  exit 0\n"
                           "fi\n"
                           "rm -f -- ") +
            errorFile + u'\n';
    body += QStringLiteral("# The first pane's: the session was made a moment ago and has one, but nothing here\n"
                           "# depends on that.\n"
                           "vq_p=$(") +
            tmux(held, false) + QStringLiteral(" 'list-panes' '-s' '-t' ") + target +
            QStringLiteral(" '-F' '#{pane_pid}' 2>/dev/null)\n"
                           "vq_p=${vq_p%%[!0-9]*}\n"
                           "if [ -z \"$vq_p\" ]; then\n"
                           "  printf 'no-pane\\n'\n"
                           "else\n"
                           "  printf 'started\\t%s\\n' \"$vq_p\"\n"
                           "fi\n"
                           "printf 'end\\n'\n");
    return HostingScriptParts::framed(body);
}

QString RemoteHostingScripts::runFile(const Launch& launch, const RemoteConnectReport::WrapperTools& tools) {
    const ResolvedTools resolved = launchTools(tools);
    const QString environment = singleQuoted(launch.launchFolder + u'/' + HostedLaunch::environmentFileName);
    QStringList program{singleQuoted(launch.executable)};
    for (const QString& argument : launch.arguments) program << singleQuoted(argument);
    return QStringLiteral("# Written by Corvane for one session held by its own connection "
                          "(docs/remote-machines.md §6.13).\n"
                          "printf '%s\\n' \"$$\" > ") +
           singleQuoted(launch.launchFolder + QStringLiteral("/pid")) + QStringLiteral("\nfor vq_v in $(") +
           singleQuoted(resolved.env) + QStringLiteral(" | ") + singleQuoted(resolved.sed) +
           QStringLiteral(" -n 's/^\\([A-Za-z_][A-Za-z0-9_]*\\)=.*/\\1/p'); do\n"
                          "  case \"$vq_v\" in\n"
                          "    TERM|SSH_CONNECTION|SSH_CLIENT|SSH_TTY|SSH_AUTH_SOCK) ;;\n"
                          "    *) unset \"$vq_v\" 2>/dev/null ;;\n"
                          "  esac\n"
                          "done\n"
                          ". ") +
           environment + QStringLiteral(" && ") + singleQuoted(resolved.rm) + QStringLiteral(" -f ") + environment +
           QStringLiteral("\ncd ") + singleQuoted(launch.folder) + QStringLiteral(" || exit 125\nexec ") +
           program.join(u' ') + u'\n';
}

RemoteScript RemoteHostingScripts::launchDirect(const Launch& launch, const RemoteConnectReport::WrapperTools& tools) {
    QString body = launchWriting(launch, {{QStringLiteral("run"), runFile(launch, tools).toUtf8()}});
    body += QStringLiteral("printf 'written\\nend\\n'\n");
    return HostingScriptParts::framed(body);
}

QList<QStringList> RemoteHostingScripts::records(const QByteArray& output) {
    QList<QStringList> result;
    const QString text = QString::fromUtf8(output);
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) result.append(line.split(u'\t'));
    return result;
}

std::optional<QList<QStringList>> RemoteHostingScripts::answer(const QByteArray& output) {
    QList<QStringList> all = records(output);
    if (all.isEmpty() || all.last().first() != QStringLiteral("end")) return std::nullopt;
    return all;
}

std::optional<RemoteHostingScripts::LaunchAnswer> RemoteHostingScripts::launchAnswer(const QByteArray& output) {
    const auto read = answer(output);
    if (!read) return std::nullopt;
    const QStringList& first = read->first();
    const QString& word = first.first();
    const QString text = first.mid(1).join(u'\t');
    if (word == QStringLiteral("started")) {
        const auto pid = launchPid(text);
        if (!pid) return std::nullopt;
        return LaunchAnswer::started(*pid);
    }
    if (word == QStringLiteral("written")) return LaunchAnswer::written();
    if (word == QStringLiteral("folder-missing")) return LaunchAnswer::folderMissing();
    if (word == QStringLiteral("no-pane")) return LaunchAnswer::noPane();
    if (word == QStringLiteral("refused")) return LaunchAnswer::refused(text);
    if (word == QStringLiteral("failed")) return LaunchAnswer::failed(text);
    return std::nullopt;
}

} // namespace corvane
