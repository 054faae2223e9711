#include "CorvaneCore/RemoteScripts/RemoteCommandLines.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

namespace corvane {

QStringList RemoteSessionLines::viewerArguments(const SSHTransport& transport, const RemoteHeldTmux& tmux,
                                                const QString& session) {
    // "=" makes tmux take the name exactly, never as a prefix or pattern; no configuration file is read.
    const QString command = RemoteQuoting::terminalCommandLine(
        {tmux.executable, QStringLiteral("-u"), QStringLiteral("-S"), tmux.socket, QStringLiteral("attach"),
         QStringLiteral("-t"), QStringLiteral("=") + session});
    return transport.channelArguments(command, true);
}

QStringList RemoteSessionLines::directSessionArguments(const SSHTransport& transport, const QString& runFile) {
    const QString command = RemoteQuoting::terminalCommandLine({QStringLiteral("/bin/sh"), runFile});
    // No proxy override: the connection follows the person's ssh configuration for the destination.
    return {QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
            QStringLiteral("-o"), QStringLiteral("ControlPath=none"),
            QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=10"),
            QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("ConnectTimeout=%1").arg(SSHTransport::connectTimeout),
            QStringLiteral("-t"), QStringLiteral("-e"), QStringLiteral("none"),
            QStringLiteral("--"), transport.destination, command};
}

namespace {

bool isBare(const QString& text) {
    return !text.isEmpty() && !text.startsWith(u'=') && RemoteAttachCommand::isPlain(text);
}

} // namespace

bool RemoteAttachCommand::isPlain(const QString& text) {
    static const QString punctuation = QStringLiteral("@%+=:,./-_");
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar < 0x80 && punctuation.contains(QChar(scalar))) continue;
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            continue;
        default:
            return false;
        }
    }
    return true;
}

QString RemoteAttachCommand::remoteWord(const QString& text) {
    if (isBare(text)) return text;
    return RemoteQuoting::singleQuoted(RemoteQuoting::singleQuoted(text));
}

QString RemoteAttachCommand::make(const QString& destination, const QString& tmux, const QString& socket,
                                  const QString& home, const QString& session) {
    QStringList words{QStringLiteral("ssh"), QStringLiteral("-t")};
    // A pasted line must not hand ssh a destination it would read as an option.
    if (destination.startsWith(u'-')) words << QStringLiteral("--");
    words << (isBare(destination) ? destination : RemoteQuoting::singleQuoted(destination));
    words << remoteWord(tmux) << QStringLiteral("-u") << QStringLiteral("-S");
    const QString homePrefix = home + u'/';
    const QString rest = socket.mid(homePrefix.size());
    if (!home.isEmpty() && socket.startsWith(homePrefix) && isBare(rest))
        words << QStringLiteral("\\~/") + rest;
    else
        words << remoteWord(socket);
    words << QStringLiteral("attach") << QStringLiteral("-t") << remoteWord(session);
    return words.join(u' ');
}

} // namespace corvane
