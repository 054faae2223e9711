#include "CorvaneCore/Machines/RemoteIdentity.h"

#include "CorvaneModel/Identity/MachineID.h"

#include <QHashFunctions>
#include <QRegularExpression>

namespace corvane {

namespace {

bool isDecimal(QStringView text, bool allowSign) {
    qsizetype at = 0;
    if (allowSign && !text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) at = 1;
    if (at == text.size()) return false;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9') return false;
    }
    return true;
}

std::optional<qint64> signedDecimal64(QStringView text) {
    if (!isDecimal(text, true)) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint32> signedDecimal32(QStringView text) {
    const auto value = signedDecimal64(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return static_cast<qint32>(*value);
}

bool isLowerHex(QStringView text, qsizetype length) {
    if (text.size() != length) return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

} // namespace

QString toRaw(RemoteIdentity::Kind kind) {
    return kind == RemoteIdentity::Kind::linux ? QStringLiteral("linux") : QStringLiteral("darwin");
}

std::optional<RemoteIdentity> RemoteIdentity::fromText(const QString& text) {
    const auto pieces = text.split(u':');
    if (pieces.size() != 4 || pieces[2] != u"uid") return std::nullopt;
    RemoteIdentity identity;
    if (pieces[0] == u"linux") {
        identity.kind = Kind::linux;
        if (!isLowerHex(pieces[1], 32)) return std::nullopt;
    } else if (pieces[0] == u"darwin") {
        identity.kind = Kind::darwin;
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
        if (!uuid.match(pieces[1]).hasMatch()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const auto uid = signedDecimal64(pieces[3]);
    if (!uid || *uid < 0) return std::nullopt;
    identity.hardware = pieces[1];
    identity.uid = *uid;
    return identity;
}

QString RemoteIdentity::description() const {
    return hardwarePart() + QStringLiteral(":uid:") + QString::number(uid);
}

QString RemoteIdentity::hardwarePart() const {
    return toRaw(kind) + u':' + hardware;
}

QString RemoteIdentity::machineIDHex() const {
    return MachineID::fromIdentity(description()).rawValue();
}

size_t qHash(const RemoteIdentity& identity, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(identity.kind), identity.hardware, identity.uid);
}

const QSet<QString>& RemoteEnvironmentFilter::connectionScoped() {
    static const QSet<QString> names{"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "TERM", "PWD", "OLDPWD", "SHLVL", "_"};
    return names;
}

QMap<QString, QString> RemoteEnvironmentFilter::keepingWhatOutlivesTheConnection(
    const QMap<QString, QString>& environment) {
    QMap<QString, QString> kept;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (connectionScoped().contains(it.key())) continue;
        if (it.key() == u"SSH_AUTH_SOCK" && isForwardedAgent(it.value())) continue;
        kept.insert(it.key(), it.value());
    }
    return kept;
}

bool RemoteEnvironmentFilter::isForwardedAgent(const QString& path) {
    QStringView rest(path);
    if (rest.startsWith(u"/private")) rest = rest.mid(8);
    const auto pieces = rest.split(u'/');
    return pieces.size() == 4 && pieces[0].isEmpty() && pieces[1] == u"tmp" && pieces[2].startsWith(u"ssh-") &&
           pieces[3].startsWith(u"agent.") && pieces[3].size() > 6;
}

std::optional<RemoteHostedSession> RemoteHostedSession::fromFields(const QList<QByteArray>& fields) {
    if (fields.size() != 2) return std::nullopt;
    const auto pieces = QString::fromUtf8(fields[0]).split(u'\t');
    if (pieces.size() != 6) return std::nullopt;
    const auto pid = signedDecimal32(pieces[1]);
    if (!pid || !isDecimal(pieces[1], false)) return std::nullopt;
    RemoteHostedSession session;
    session.session = pieces[0];
    session.pid = *pid;
    session.isDead = pieces[2] == u"1";
    session.deadStatus = pieces[3].isEmpty() ? std::nullopt : signedDecimal32(pieces[3]);
    if (!pieces[4].isEmpty()) session.deadSignal = pieces[4];
    bool ok = false;
    const double created = pieces[5].toDouble(&ok);
    if (ok && std::isfinite(created)) session.createdAt = Date::fromUnix(created);
    for (const auto& line : QString::fromUtf8(fields[1]).split(u'\n', Qt::SkipEmptyParts)) {
        const auto equals = line.indexOf(u'=');
        if (equals < 0) continue;
        session.metadata.insert(line.left(equals), line.mid(equals + 1));
    }
    return session;
}

size_t qHash(const RemoteHostedSession& session, size_t seed) noexcept {
    seed = qHashMulti(seed, session.session, session.pid, session.isDead, session.deadStatus.value_or(-1),
                      session.deadStatus.has_value(), session.deadSignal.value_or(QString()),
                      session.createdAt.value_or(Date()).secondsSinceReference());
    for (auto it = session.metadata.cbegin(); it != session.metadata.cend(); ++it) {
        seed = qHashMulti(seed, it.key(), it.value());
    }
    return seed;
}

const QSet<QString>& RemoteFileTools::base64DecodeFlags() {
    static const QSet<QString> flags{"-d", "-D", "--decode"};
    return flags;
}

QString toRaw(RemoteFileTools::Digest digest) {
    switch (digest) {
    case RemoteFileTools::Digest::sha256sum: return QStringLiteral("sha256sum");
    case RemoteFileTools::Digest::shasum: return QStringLiteral("shasum");
    case RemoteFileTools::Digest::openssl: return QStringLiteral("openssl");
    }
    Q_UNREACHABLE();
}

QString toRaw(RemoteFileTools::Resolver resolver) {
    return resolver == RemoteFileTools::Resolver::realpath ? QStringLiteral("realpath") : QStringLiteral("readlink");
}

QString toRaw(RemoteFileTools::Copier copier) {
    switch (copier) {
    case RemoteFileTools::Copier::gnu: return QStringLiteral("gnu");
    case RemoteFileTools::Copier::uutils: return QStringLiteral("uutils");
    case RemoteFileTools::Copier::other: return QStringLiteral("other");
    }
    Q_UNREACHABLE();
}

template <>
std::optional<RemoteFileTools::Digest> fromRaw<RemoteFileTools::Digest>(const QString& raw) {
    for (const auto digest : {RemoteFileTools::Digest::sha256sum, RemoteFileTools::Digest::shasum,
                              RemoteFileTools::Digest::openssl}) {
        if (raw == toRaw(digest)) return digest;
    }
    return std::nullopt;
}

template <>
std::optional<RemoteFileTools::Resolver> fromRaw<RemoteFileTools::Resolver>(const QString& raw) {
    for (const auto resolver : {RemoteFileTools::Resolver::realpath, RemoteFileTools::Resolver::readlink}) {
        if (raw == toRaw(resolver)) return resolver;
    }
    return std::nullopt;
}

template <>
std::optional<RemoteFileTools::Copier> fromRaw<RemoteFileTools::Copier>(const QString& raw) {
    for (const auto copier :
         {RemoteFileTools::Copier::gnu, RemoteFileTools::Copier::uutils, RemoteFileTools::Copier::other}) {
        if (raw == toRaw(copier)) return copier;
    }
    return std::nullopt;
}

size_t qHash(const RemoteFileTools& tools, size_t seed) noexcept {
    return qHashMulti(seed, tools.digest ? int(*tools.digest) : -1, tools.resolver ? int(*tools.resolver) : -1,
                      tools.resolvesMissing, tools.base64Decode.value_or(QString()), tools.base64Decode.has_value(),
                      int(tools.copier), tools.headTakesNUL, tools.isCaseSensitive ? int(*tools.isCaseSensitive) : -1,
                      tools.moveRefusesFolders);
}

std::optional<RemoteTmuxVersion> RemoteTmuxVersion::fromPrinted(const QString& printed) {
    const auto words = printed.split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 2 || words[0] != u"tmux") return std::nullopt;
    QStringView release(words[1]);
    if (release.startsWith(u"next-")) release = release.mid(5);
    const auto dot = release.indexOf(u'.');
    if (dot <= 0 || dot == release.size() - 1) return std::nullopt;
    const auto majorText = release.left(dot);
    const auto rest = release.mid(dot + 1);
    if (!isDecimal(majorText, false)) return std::nullopt;
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') ++digits;
    if (digits == 0) return std::nullopt;
    bool majorOk = false;
    bool minorOk = false;
    RemoteTmuxVersion version{majorText.toInt(&majorOk), rest.left(digits).toInt(&minorOk),
                              rest.mid(digits).toString()};
    if (!majorOk || !minorOk) return std::nullopt;
    return version;
}

std::strong_ordering RemoteTmuxVersion::operator<=>(const RemoteTmuxVersion& other) const {
    if (const auto order = major <=> other.major; order != 0) return order;
    if (const auto order = minor <=> other.minor; order != 0) return order;
    const auto left = patch.toUcs4();
    const auto right = other.patch.toUcs4();
    return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
}

size_t qHash(const RemoteTmuxVersion& version, size_t seed) noexcept {
    return qHashMulti(seed, version.major, version.minor, version.patch);
}

} // namespace corvane
