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

QString HostedLaunch::wrapperScript(const QString& env, const QString& sed, const QString& rm) {
    return QStringLiteral("for v in $(") + shellQuoted(env) + QStringLiteral(" | ") + shellQuoted(sed) +
           QStringLiteral(" -n 's/^\\([A-Za-z_][A-Za-z0-9_]*\\)=.*/\\1/p'); do case \"$v\" in "
                          "TMUX|TMUX_PANE|TERM|TERM_PROGRAM|TERM_PROGRAM_VERSION) ;; *) unset \"$v\" "
                          "2>/dev/null ;; esac; done; . \"$1\" && ") +
           shellQuoted(rm) + QStringLiteral(" -f \"$1\"; cd \"$2\" || exit 125; shift 2; exec \"$@\"");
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
