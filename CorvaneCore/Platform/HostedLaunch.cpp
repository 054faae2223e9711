#include "CorvaneCore/Platform/HostedLaunch.h"

#include <algorithm>

namespace corvane {

const QString HostedLaunch::environmentFileName = QStringLiteral("environment");

const QSet<QString>& HostedLaunch::tmuxOwned() {
    static const QSet<QString> names{QStringLiteral("TMUX"), QStringLiteral("TMUX_PANE"),
                                     QStringLiteral("TERM"), QStringLiteral("TERM_PROGRAM"),
                                     QStringLiteral("TERM_PROGRAM_VERSION")};
    return names;
}

const QSet<QString>& HostedLaunch::shellOwned() {
    static const QSet<QString> names{QStringLiteral("PWD"), QStringLiteral("OLDPWD"), QStringLiteral("SHLVL"),
                                     QStringLiteral("_")};
    return names;
}

const QStringList& HostedLaunch::serverAddress() {
    static const QStringList names{QStringLiteral("TMUX"), QStringLiteral("TMUX_PANE")};
    return names;
}

const QString& HostedLaunch::wrapper() {
    static const QString text = wrapperScript(QStringLiteral("/usr/bin/env"), QStringLiteral("/usr/bin/sed"),
                                              QStringLiteral("/bin/rm"));
    return text;
}

bool HostedLaunch::isPortableName(const QString& name) {
    if (name.isEmpty()) return false;
    const auto isLetter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    if (!isLetter(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](QChar c) { return isLetter(c) || (c >= u'0' && c <= u'9'); });
}

QString HostedLaunch::shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QByteArray HostedLaunch::environmentFile(const QMap<QString, QString>& environment,
                                         const QStringList& unsetting, const QSet<QString>& leaving) {
    // The pointer to the design note is part of the file's fixed header text.
    QString text = QStringLiteral(
        "# Written by Corvane for one launch; read once and deleted (architecture.md §9.5.1).\n");
    // QMap iterates in ascending order of its keys, compared as UTF-16 code units: plain text order.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        const QString& name = it.key();
        if (!isPortableName(name) || leaving.contains(name) || shellOwned().contains(name)) continue;
        text += QStringLiteral("export ") + name + u'=' + shellQuoted(it.value()) + u'\n';
    }
    for (const QString& name : unsetting) {
        if (isPortableName(name)) text += QStringLiteral("unset ") + name + u'\n';
    }
    return text.toUtf8();
}

QString HostedLaunch::wrapperScript(const QString& env, const QString& sed, const QString& rm, const QString& run,
                                   const QString& prelude) {
    return prelude + QStringLiteral("for v in $(") + shellQuoted(env) + QStringLiteral(" | ") + shellQuoted(sed) +
           QStringLiteral(" -n 's/^\\([A-Za-z_][A-Za-z0-9_]*\\)=.*/\\1/p'); do case \"$v\" in "
                          "TMUX|TMUX_PANE|TERM|TERM_PROGRAM|TERM_PROGRAM_VERSION) ;; *) unset \"$v\" "
                          "2>/dev/null ;; esac; done; . \"$1\" && ") +
           shellQuoted(rm) + QStringLiteral(" -f \"$1\"; cd \"$2\" || exit 125; shift 2; ") + run;
}

const QString HostedLaunch::programPidFormat = QStringLiteral("#{?@vq_program,#{@vq_program},#{pane_pid}}");

const QString HostedLaunch::holderPrelude = QStringLiteral("vq_pane=$TMUX_PANE; ");

QString HostedLaunch::remoteHolder(const QString& tmux, const QString& socket) {
    // The holder's own words go nowhere (dash and BusyBox tell a job that a signal ended, where bash in POSIX mode
    // does not, and bash keeps its terminal as its error output); the job's go to the pane, through descriptor 3,
    // redirected by the job itself: a redirection of the job's command is the holder's while the job runs. With
    // job control on, the job leads a process group of its own and has the terminal, which comes back to the
    // holder when it ends. Job 1 is the only job: while it is there it has stopped.
    return QStringLiteral("exec 3>&2; [ -n \"${BASH_VERSION-}\" ] || exec 2>/dev/null; set -m; "
                          "/bin/sh -c 'exec 2>&3 3>&-; \"$0\" -S \"$1\" set-option -p -t \"$2\" @vq_program \"$$\" "
                          "</dev/null >/dev/null 2>&1; shift 2; exec \"$@\"' ") +
           shellQuoted(tmux) + u' ' + shellQuoted(socket) +
           QStringLiteral(
               " \"$vq_pane\" \"$@\"; vq_s=$?; "
               "while kill -s 0 %1 2>/dev/null; do fg >/dev/null; vq_s=$?; done; "
               // Nothing read is echoed, no key signals the holder, and a read gives up after five seconds.
               "vq_t=$(stty -g 2>/dev/null); stty -echo -icanon -icrnl -isig min 0 time 50 2>/dev/null; "
               // Anything left open is ended first (ST, then CAN), focus reporting goes first, the status request last.
               "printf '\\033\\\\\\030\\033[?1004l\\033[?1000l\\033[?1002l\\033[?1003l\\033[?1005l"
               "\\033[?1006l\\033[?1015l\\033[?2004l\\033[?1l\\033>\\033[>4m\\033[5n'; "
               "vq_e=$(printf '\\033'); vq_a=; vq_i=0; "
               "while [ $vq_i -lt 64 ]; do vq_c=$(dd bs=1 count=1 2>/dev/null); [ -n \"$vq_c\" ] || break; "
               "vq_a=$vq_a$vq_c; case $vq_a in *\"$vq_e[0n\") break ;; esac; vq_i=$((vq_i + 1)); done; "
               "[ -z \"$vq_t\" ] || stty \"$vq_t\" 2>/dev/null; "
               "if [ $vq_s -gt 128 ]; then vq_n=$(kill -l $vq_s 2>/dev/null); case $vq_n in [A-Z]*) "
               "ulimit -c 0 2>/dev/null; trap - \"$vq_n\" 2>/dev/null; kill -s \"$vq_n\" $$ 2>/dev/null ;; esac; fi; "
               "exit $vq_s");
}

HostedLaunch::RejoinedEntry HostedLaunch::rejoinedEntry(const QMap<QString, QString>& metadata) {
    const auto entry = metadata.constFind(QStringLiteral("CORVANE_REJOINED_ENTRY"));
    if (entry != metadata.cend()) {
        if (entry->isEmpty() || *entry == QStringLiteral("none")) return {std::nullopt, true};
        return {*entry, true};
    }
    return {std::nullopt, !metadata.contains(QStringLiteral("CORVANE_REMOTE_CONTROL_NAME"))};
}

} // namespace corvane
