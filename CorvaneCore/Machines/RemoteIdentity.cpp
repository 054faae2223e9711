/*
 * Parses the texts a remote computer reports about itself into small comparable values, and prints
 * or hashes them again. The parsers check shape and range before filling a value and return
 * nothing when a required part is wrong, so callers must test the result. Hosted sessions are the
 * larger case: they are cut from raw bytes, and an optional Shared cache passed from one session
 * to the next saves decoding repeated metadata. The environment filter stands apart and drops what
 * would be stale once the ssh connection closes.
 */
#include "CorvaneCore/Machines/RemoteIdentity.h"

#include "CorvaneModel/Identity/MachineID.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Accepts ASCII digits only. An empty text or a lone sign fails, because no digit is left after
// the sign is skipped.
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
    // The shape is checked first because toLongLong also tolerates surrounding spaces. It then
    // reports overflow through ok, so 9223372036854775808 gives nothing.
    if (!isDecimal(text, true)) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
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

// Needs exactly four pieces, as in "linux:", 32 lower-case hexadecimal digits, ":uid:1000". The
// hardware text is kept as written, so two darwin identities that differ only in the case of their
// UUID are not equal.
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
    // The reading allows a sign, so "+501" gives 501 and description() prints it without the plus,
    // while "-1" is turned away by the range check.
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

// Derived from the whole description, so two accounts on one computer are hashed from different
// texts.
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
        // A socket at another path is kept, since only the forwarded agent's socket goes away with
        // the connection.
        if (it.key() == u"SSH_AUTH_SOCK" && isForwardedAgent(it.value())) continue;
        kept.insert(it.key(), it.value());
    }
    return kept;
}

bool RemoteEnvironmentFilter::isForwardedAgent(const QString& path) {
    QStringView rest(path);
    // Drops the 8 characters of "/private", so "/private/tmp/ssh-x/agent.1" is judged as
    // "/tmp/ssh-x/agent.1".
    if (rest.startsWith(u"/private")) rest = rest.mid(8);
    const auto pieces = rest.split(u'/');
    // The leading slash makes the first of the four pieces empty. Something must follow "agent.",
    // which is 6 characters long, but the part after "ssh-" may be empty.
    return pieces.size() == 4 && pieces[0].isEmpty() && pieces[1] == u"tmp" && pieces[2].startsWith(u"ssh-") &&
           pieces[3].startsWith(u"agent.") && pieces[3].size() > 6;
}

std::optional<RemoteHostedSession> RemoteHostedSession::fromFields(const QList<QByteArray>& fields) {
    if (fields.size() != 2) return std::nullopt;
    return fromFields(QByteArrayView(fields[0]), QByteArrayView(fields[1]));
}

// The pane must have six fields and a plain pid or the whole session is refused. The later fields
// are optional: an unreadable status or time leaves its member unset. Passing the same Shared for
// each session of a report changes the cost, not the result.
std::optional<RemoteHostedSession> RemoteHostedSession::fromFields(QByteArrayView pane,
                                                                   QByteArrayView metadata, Shared* shared) {
    // Tabs and line feeds end any UTF-8 sequence, so the pieces are cut as bytes and decoded one by one.
    std::array<QByteArrayView, 6> pieces;
    qsizetype count = 0;
    for (qsizetype from = 0;;) {
        const auto tab = pane.indexOf('\t', from);
        // Tested before storing, so a seventh field is refused instead of being written past the
        // array. The check after the loop refuses fewer than six.
        if (count == qsizetype(pieces.size())) return std::nullopt;
        pieces[std::size_t(count++)] = pane.sliced(from, (tab < 0 ? pane.size() : tab) - from);
        if (tab < 0) break;
        from = tab + 1;
    }
    if (count != qsizetype(pieces.size())) return std::nullopt;
    const auto digits = [](QByteArrayView text) {
        if (text.isEmpty()) return false;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    // Reads into 64 bits and then checks the 32-bit range, so 2147483648 is refused rather than
    // wrapped.
    const auto int32 = [&](QByteArrayView text) -> std::optional<qint32> {
        const QByteArrayView unsignedPart =
            text.startsWith('+') || text.startsWith('-') ? text.sliced(1) : text;
        if (!digits(unsignedPart)) return std::nullopt;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
            return std::nullopt;
        }
        return static_cast<qint32>(value);
    };
    const auto pid = int32(pieces[1]);
    // int32 allows a sign, which a pid may not have, so the digits are checked again without one.
    if (!pid || !digits(pieces[1])) return std::nullopt;
    RemoteHostedSession session;
    session.session = QString::fromUtf8(pieces[0]);
    session.pid = *pid;
    session.isDead = pieces[2] == "1";
    // An empty field and an unreadable number both end as no status.
    session.deadStatus = pieces[3].isEmpty() ? std::nullopt : int32(pieces[3]);
    if (!pieces[4].isEmpty()) session.deadSignal = QString::fromUtf8(pieces[4]);
    // tmux writes whole seconds, which need no floating-point reading.
    if (digits(pieces[5]) && pieces[5].size() <= 15) {
        qint64 seconds = 0;
        for (const char c : pieces[5])
            seconds = seconds * 10 + (c - '0');
        session.createdAt = Date::fromUnix(double(seconds));
    } else {
        // Takes fractions and longer numbers. An empty field fails the conversion, and infinity or
        // NaN is dropped because it names no moment.
        bool ok = false;
        const double created = pieces[5].toDouble(&ok);
        if (ok && std::isfinite(created)) session.createdAt = Date::fromUnix(created);
    }
    for (qsizetype from = 0; from < metadata.size();) {
        auto end = metadata.indexOf('\n', from);
        if (end < 0) end = metadata.size();
        const auto line = metadata.sliced(from, end - from);
        // After a last line with no line feed this lands one past the end, which stops the loop.
        from = end + 1;
        // Only the first equals sign separates, so "A=b=c" has the value "b=c". A line without one
        // is skipped.
        const auto equals = line.indexOf('=');
        if (equals < 0) continue;
        const auto name = line.first(equals);
        const auto value = line.sliced(equals + 1);
        // Points into shared->names, which may move when it grows. It is looked up afresh for each
        // line and not used after a later addition.
        Shared::Name* known = nullptr;
        if (shared) {
            for (auto& seen : shared->names) {
                if (seen.bytes == name) {
                    known = &seen;
                    break;
                }
            }
            // Past 32 different names the others are not kept.
            if (!known && shared->names.size() < 32) {
                known = &shared->names.emplaceBack(
                    Shared::Name{name.toByteArray(), QString::fromUtf8(name), QByteArray(), QString()});
            }
        }
        QString key = known ? known->name : QString::fromUtf8(name);
        QString text;
        // A new entry has a null value and empty valueBytes. Without the null test, an empty first
        // value would count as already decoded.
        if (known && !known->value.isNull() && known->valueBytes == value) {
            text = known->value;
        } else {
            text = QString::fromUtf8(value);
            if (known) {
                // Into the room of the last value: a value of every session's own costs no allocation.
                known->valueBytes.resize(value.size());
                std::copy(value.begin(), value.end(), known->valueBytes.begin());
                known->value = text;
            }
        }
        // tmux lists a session's variables in order of their names, so each one goes at the end.
        session.metadata.insert(session.metadata.cend(), key, text);
    }
    return session;
}

// The status is hashed with its presence flag, so a real -1 differs from none. Metadata is folded
// in key order, which is the same for equal maps however they were filled.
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

// fromRaw compares against these same words, so each spelling is written in one place.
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
    // A new enum value must be added to this list as well as to toRaw, or its text will read back
    // as nothing. The resolver and copier lists below work the same way.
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
    // The optional case flag hashes as -1, 0 or 1, which keeps unknown apart from false.
    return qHashMulti(seed, tools.digest ? int(*tools.digest) : -1, tools.resolver ? int(*tools.resolver) : -1,
                      tools.resolvesMissing, tools.base64Decode.value_or(QString()), tools.base64Decode.has_value(),
                      int(tools.copier), tools.headTakesNUL, tools.isCaseSensitive ? int(*tools.isCaseSensitive) : -1,
                      tools.moveRefusesFolders);
}

// "tmux 3.2a" gives 3, 2 and "a"; "tmux next-3.4" gives 3, 4 and an empty patch; "tmux master" has
// no dot and gives nothing.
std::optional<RemoteTmuxVersion> RemoteTmuxVersion::fromPrinted(const QString& printed) {
    const auto words = printed.split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 2 || words[0] != u"tmux") return std::nullopt;
    QStringView release(words[1]);
    if (release.startsWith(u"next-")) release = release.mid(5);
    const auto dot = release.indexOf(u'.');
    // A missing dot is -1, so this refuses no dot, a leading dot and a trailing dot together.
    if (dot <= 0 || dot == release.size() - 1) return std::nullopt;
    const auto majorText = release.left(dot);
    const auto rest = release.mid(dot + 1);
    if (!isDecimal(majorText, false)) return std::nullopt;
    // Splits the minor number from the patch: in "2a" one digit is counted and "a" remains.
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') ++digits;
    if (digits == 0) return std::nullopt;
    bool majorOk = false;
    bool minorOk = false;
    RemoteTmuxVersion version{majorText.toInt(&majorOk), rest.left(digits).toInt(&minorOk),
                              rest.mid(digits).toString()};
    // isDecimal and the digit count do not limit length, so a number too large for int is caught
    // here.
    if (!majorOk || !minorOk) return std::nullopt;
    return version;
}

std::strong_ordering RemoteTmuxVersion::operator<=>(const RemoteTmuxVersion& other) const {
    if (const auto order = major <=> other.major; order != 0) return order;
    if (const auto order = minor <=> other.minor; order != 0) return order;
    // Compared as UCS-4, because UTF-16 units would sort characters beyond U+FFFF before some that
    // have lower code points.
    const auto left = patch.toUcs4();
    const auto right = other.patch.toUcs4();
    return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
}

size_t qHash(const RemoteTmuxVersion& version, size_t seed) noexcept {
    return qHashMulti(seed, version.major, version.minor, version.patch);
}

} // namespace corvane
