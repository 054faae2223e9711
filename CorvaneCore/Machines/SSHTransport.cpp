#include "CorvaneCore/Machines/SSHTransport.h"

#include <QCryptographicHash>
#include <QHashFunctions>

namespace corvane {

namespace {

QStringList options(std::initializer_list<QString> settings) {
    QStringList words;
    for (const QString& setting : settings) words << QStringLiteral("-o") << setting;
    return words;
}

QString connectTimeoutSetting() {
    return QStringLiteral("ConnectTimeout=") + QString::number(SSHTransport::connectTimeout);
}

} // namespace

QString SSHTransport::systemSSH() { return QStringLiteral("/usr/bin/ssh"); }

QString SSHTransport::controlPath() const {
    QString folder = controlDirectory;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    const QByteArray digest = QCryptographicHash::hash(destination.toUtf8(), QCryptographicHash::Sha256);
    return folder + QLatin1Char('/') + QString::fromLatin1(digest.first(4).toHex()) + QStringLiteral("-%C");
}

QStringList SSHTransport::masterOptions() const {
    return options({QStringLiteral("ControlMaster=yes"), QStringLiteral("ControlPath=") + controlPath(),
                    QStringLiteral("ControlPersist=10m"), QStringLiteral("ServerAliveInterval=10"),
                    QStringLiteral("ServerAliveCountMax=3"), connectTimeoutSetting()});
}

QStringList SSHTransport::masterArguments() const {
    return masterOptions() + QStringList{QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-N"),
                                         QStringLiteral("--"), destination};
}

QStringList SSHTransport::signInArguments() const {
    return masterOptions() + QStringList{QStringLiteral("-N"), QStringLiteral("--"), destination};
}

QStringList SSHTransport::channelArguments(const QString& remoteCommand, bool terminal) const {
    QStringList words = options({QStringLiteral("ControlMaster=no"), QStringLiteral("ControlPath=") + controlPath(),
                                 QStringLiteral("ProxyCommand=/usr/bin/false"), QStringLiteral("BatchMode=yes")});
    // On a terminal ssh's own notes ("Shared connection to … closed.") would land among the program's
    // output; its errors still show.
    if (terminal)
        words << QStringLiteral("-o") << QStringLiteral("LogLevel=ERROR") << QStringLiteral("-t") << QStringLiteral("-e")
              << QStringLiteral("none");
    else
        words << QStringLiteral("-T");
    return words << QStringLiteral("--") << destination << remoteCommand;
}

QStringList SSHTransport::ownConnectionArguments(const QString& remoteCommand) const {
    return options({QStringLiteral("ControlMaster=no"), QStringLiteral("ControlPath=none"),
                    QStringLiteral("BatchMode=yes"), connectTimeoutSetting(), QStringLiteral("ServerAliveInterval=10"),
                    QStringLiteral("ServerAliveCountMax=3")})
           << QStringLiteral("-T") << QStringLiteral("--") << destination << remoteCommand;
}

QStringList SSHTransport::checkArguments() const {
    return {QStringLiteral("-o"), QStringLiteral("ControlPath=") + controlPath(), QStringLiteral("-O"),
            QStringLiteral("check"), QStringLiteral("--"), destination};
}

QStringList SSHTransport::exitArguments() const {
    return {QStringLiteral("-o"), QStringLiteral("ControlPath=") + controlPath(), QStringLiteral("-O"),
            QStringLiteral("exit"), QStringLiteral("--"), destination};
}

QStringList SSHTransport::configArguments() const {
    return {QStringLiteral("-G"), QStringLiteral("-o"), QStringLiteral("ControlPath=") + controlPath(),
            QStringLiteral("--"), destination};
}

bool SSHTransport::isUsableDestination(const QString& destination) {
    if (destination.isEmpty() || destination.startsWith(QLatin1Char('-'))) return false;
    for (const QChar c : destination) {
        // QChar::isSpace covers Unicode white space and every line break, U+0085 and U+2028 included;
        // the other control characters (NUL, escape) would reach ssh's messages and ours unprintable.
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    }
    return true;
}

bool SSHTransport::isRefusedSession(const QString& errorText) {
    return errorText.contains(QStringLiteral("session request failed"));
}

QString SSHTransport::suggestedName(const QString& destination) {
    QString rest = destination;
    if (rest.startsWith(QStringLiteral("ssh://"))) rest = rest.mid(6);
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) rest = rest.mid(at + 1);
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'), 1);
        if (close > 0) return rest.mid(1, close - 1);
    }
    // Slashes go before the port is looked for, so "host:22/" loses its port too.
    while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool allDigits = true;
        for (qsizetype i = colon + 1; i < rest.size(); ++i) {
            if (!rest[i].isDigit()) {
                allDigits = false;
                break;
            }
        }
        if (allDigits) rest.truncate(colon);
    }
    while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    return rest;
}

std::optional<QString> SSHTransport::controlPath(const QString& configuration) {
    static const QList<QChar> breaks = {QChar(0x0A), QChar(0x0B), QChar(0x0C), QChar(0x0D),
                                        QChar(0x85), QChar(0x2028), QChar(0x2029)};
    QString normalized = configuration;
    for (const QChar lineBreak : breaks) normalized.replace(lineBreak, QChar(0x0A));
    for (const QString& line : normalized.split(QChar(0x0A), Qt::SkipEmptyParts)) {
        const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() < 2) continue;
        if (pieces.first().toLower() != QStringLiteral("controlpath")) continue;
        // Everything after the keyword's first following space, unchanged.
        const qsizetype keywordAt = line.indexOf(pieces.first());
        return line.mid(keywordAt + pieces.first().size() + 1);
    }
    return std::nullopt;
}

size_t qHash(const SSHTransport& transport, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, transport.executable);
    seed = combine(seed, transport.destination);
    seed = combine(seed, transport.controlDirectory);
    for (auto it = transport.environment.cbegin(); it != transport.environment.cend(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    return seed;
}

} // namespace corvane
