#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"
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

// One file written by the subshell that made the launch folder: text by the shell's own printf, so nothing is
// run for it; other bytes through base64.
QString privateFile(const QByteArray& contents, const QString& path) {
    const QString quotedPath = singleQuoted(path);
    if (const auto text = RemoteScript::exactText(contents); text && !text->contains(QChar(u'\0')))
        return QStringLiteral("printf '%s' ") + singleQuoted(*text) + QStringLiteral(" > ") + quotedPath + u'\n';
    QStringList rows;
    const QByteArray encoded = contents.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76) rows << QString::fromLatin1(encoded.mid(at, 76));
    const auto document = RemoteScript::hereDocument(rows.join(u'\n'), true);
    return QStringLiteral("base64 --decode > ") + quotedPath + u' ' + document.redirection + u'\n' + document.lines;
}

// The launch folder with its environment, support and extra files, each 0600; prints nothing when all are
// there, else answers and ends the script. One subshell under umask 077 makes the folder and writes every
// file, so that a launch runs one program here (mkdir) and a tmux server it starts keeps the usual umask.
QString launchWriting(const RemoteHostingScripts::Launch& launch, const QList<LaunchExtra>& extra) {
    const QString folder = singleQuoted(launch.launchFolder);
    QString text = QStringLiteral("if [ ! -d ") + singleQuoted(launch.folder) + QStringLiteral(" ]; then\n") +
                   launchAnswerAndExit(QStringLiteral("folder-missing")) + QStringLiteral("fi\n");

    QList<LaunchExtra> files{{HostedLaunch::environmentFileName, launch.environmentFile}};
    for (const SupportFile& file : launch.supportFiles) files.append({file.name, file.contents});
    files.append(extra);
    QStringList paths;
    QStringList present;
    for (const LaunchExtra& file : files) {
        const QString path = singleQuoted(launch.launchFolder + u'/' + file.name);
        paths << path;
        present << QStringLiteral("[ -e ") + path + QStringLiteral(" ] || [ -L ") + path + QStringLiteral(" ]");
    }
    text += QStringLiteral("(\n"
                           "umask 077\n"
                           "mkdir -p ") +
            folder + QStringLiteral(" || exit 1\n");
    // A file already there is replaced, never written through, so it is new and private.
    text += QStringLiteral("if ") + present.join(QStringLiteral(" || ")) + QStringLiteral("; then rm -f -- ") +
            paths.join(u' ') + QStringLiteral("; fi\n");
    for (const LaunchExtra& file : files) text += privateFile(file.contents, launch.launchFolder + u'/' + file.name);
    text += QStringLiteral(") 2>/dev/null\n");
    text += QStringLiteral("if [ ! -d ") + folder + QStringLiteral(" ]; then\n") +
            launchAnswerAndExit(QStringLiteral("failed"), QStringLiteral("its launch folder could not be made")) +
            QStringLiteral("fi\n");
    for (const QString& path : paths) {
        text += QStringLiteral("if [ ! -f ") + path + QStringLiteral(" ]; then\n") +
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

    QStringList arguments{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
                          QStringLiteral("-x"), QStringLiteral("80"), QStringLiteral("-y"), QStringLiteral("24"),
                          QStringLiteral("-c"), TmuxServer::formatLiteral(launch.folder), QStringLiteral("-P"),
                          QStringLiteral("-F"), QStringLiteral("vq_pane=#{pane_pid}")};
    // QMap keeps the names in ascending order.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        arguments << QStringLiteral("-e") << it.key() + u'=' + SessionMetadata::encoded(it.value());
    arguments << QStringLiteral("--") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
              << HostedLaunch::wrapperScript(resolved.env, resolved.sed, resolved.rm,
                                             HostedLaunch::remoteHolder(held.executable, held.socket),
                                             HostedLaunch::holderPrelude)
              << QStringLiteral("corvane-env")
              << launch.launchFolder + u'/' + HostedLaunch::environmentFileName << launch.folder << launch.executable
              << launch.arguments;
    QStringList words;
    for (const QString& argument : arguments) words << tmuxArgument(argument);

    QString body = launchWriting(launch, {});
    // tmux names the new pane's process as it makes the session, its error text in the same answer; only when
    // it named none is it asked whether the session is there and which pane it has.
    body += QStringLiteral("vq_o=$(") + tmux(held, true) + u' ' + words.join(u' ') +
            QStringLiteral(" </dev/null 2>&1)\n"
                           "vq_s=$?\n"
                           "case $vq_o in\n"
                           "  *vq_pane=[0-9]*) vq_p=${vq_o##*vq_pane=}; vq_p=${vq_p%%[!0-9]*} ;;\n"
                           "  *) vq_p= ;;\n"
                           "esac\n"
                           "if [ -z \"$vq_p\" ]; then\n"
                           "  if ! ") +
            tmux(held, false) + QStringLiteral(" 'has-session' '-t' ") + target +
            QStringLiteral(" >/dev/null 2>&1; then\n"
                           "    vq_e=$(printf '%s' \"$vq_o\" | tr '\\t\\n' '  ')\n"
                           "    rm -rf -- ") +
            singleQuoted(launch.launchFolder) +
            QStringLiteral("\n"
                           "    printf 'refused\\t%s\\nend\\n' \"${vq_e:-tmux exited $vq_s}\"\n"
                           "    exit 0\n"
                           "  fi\n"
                           "  # The first pane's: the session was made a moment ago and has one, but nothing here\n"
                           "  # depends on that.\n"
                           "  vq_p=$(") +
            tmux(held, false) + QStringLiteral(" 'list-panes' '-s' '-t' ") + target +
            QStringLiteral(" '-F' '#{pane_pid}' 2>/dev/null)\n"
                           "  vq_p=${vq_p%%[!0-9]*}\n"
                           "fi\n"
                           // The holder's job names its pid as it starts: that is the program's, which everything
                           // that follows the session follows. A pane whose process ended meanwhile says nothing more.
                           "vq_w=0\n"
                           "while [ -n \"$vq_p\" ] && [ $vq_w -lt 100 ]; do\n"
                           "  vq_g=$(") +
            tmux(held, false) + QStringLiteral(" 'list-panes' '-s' '-t' ") + target +
            QStringLiteral(" '-F' '#{@vq_program}' 2>/dev/null)\n"
                           "  vq_g=${vq_g%%[!0-9]*}\n"
                           "  if [ -n \"$vq_g\" ]; then vq_p=$vq_g; break; fi\n"
                           "  kill -s 0 \"$vq_p\" 2>/dev/null || break\n"
                           "  sleep 0.02 2>/dev/null || sleep 1\n"
                           "  vq_w=$((vq_w + 1))\n"
                           "done\n"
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
