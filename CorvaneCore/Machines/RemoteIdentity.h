#pragma once

// The small values a connect report is made of: an account's identity, the login environment's filter, one
// pane held by the system's tmux there, the file tools found there, and a tmux version.

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <compare>
#include <optional>

namespace corvane {

// One account on one computer: "linux:<machine id>:uid:<uid>" or "darwin:<platform UUID>:uid:<uid>".
struct RemoteIdentity {
    enum class Kind { linux, darwin };

    Kind kind = Kind::linux;
    QString hardware;
    qint64 uid = 0;

    static std::optional<RemoteIdentity> fromText(const QString& text);
    QString description() const;
    // The kind and the hardware id, without the account.
    QString hardwarePart() const;
    // Equal to `MachineID::fromIdentity(description())`'s text.
    QString machineIDHex() const;

    bool operator==(const RemoteIdentity&) const = default;
};

QString toRaw(RemoteIdentity::Kind kind);
size_t qHash(const RemoteIdentity& identity, size_t seed = 0) noexcept;

namespace RemoteEnvironmentFilter {
// The variables that belong to one ssh connection.
const QSet<QString>& connectionScoped();
// The environment without the connection's variables and without a forwarded agent's socket.
QMap<QString, QString> keepingWhatOutlivesTheConnection(const QMap<QString, QString>& environment);
// "/tmp/ssh-*/agent.*" (also under "/private"), the socket ssh makes for a forwarded agent.
bool isForwardedAgent(const QString& path);
} // namespace RemoteEnvironmentFilter

// One pane of a session of the system's tmux server on another computer.
struct RemoteHostedSession {
    QString session;
    qint32 pid = 0;
    bool isDead = false;
    std::optional<qint32> deadStatus;
    std::optional<QString> deadSignal;
    std::optional<Date> createdAt;
    QMap<QString, QString> metadata;

    // The two decoded values of a "hosted" record: the pane's six tab-separated fields and its "CORVANE_" lines.
    static std::optional<RemoteHostedSession> fromFields(const QList<QByteArray>& fields);
    // What the sessions of one report share: each metadata name met so far, with the last value it had. The
    // same few names recur in every session, and some values too (the agent, the role), so they are decoded
    // once.
    struct Shared {
        struct Name {
            QByteArray bytes;
            QString name;
            QByteArray valueBytes;
            QString value;
        };
        QList<Name> names;
    };
    static std::optional<RemoteHostedSession> fromFields(QByteArrayView pane, QByteArrayView metadata,
                                                         Shared* shared = nullptr);

    bool operator==(const RemoteHostedSession&) const = default;
};

size_t qHash(const RemoteHostedSession& session, size_t seed = 0) noexcept;

} // namespace corvane

// Every member moves as its bytes, so a report's long list of sessions grows without moving each one.
Q_DECLARE_TYPEINFO(corvane::RemoteHostedSession, Q_RELOCATABLE_TYPE);

namespace corvane {

// What the file scripts may use on a computer.
struct RemoteFileTools {
    enum class Digest { sha256sum, shasum, openssl };
    enum class Resolver { realpath, readlink };
    enum class Copier { gnu, uutils, other };

    std::optional<Digest> digest;
    std::optional<Resolver> resolver;
    bool resolvesMissing = false;
    std::optional<QString> base64Decode;
    Copier copier = Copier::other;
    bool headTakesNUL = false;
    std::optional<bool> isCaseSensitive;
    bool moveRefusesFolders = false;

    static const QSet<QString>& base64DecodeFlags();
    // cp can copy a file's attributes without its contents.
    bool copiesAttributes() const { return copier == Copier::gnu || copier == Copier::uutils; }

    bool operator==(const RemoteFileTools&) const = default;
};

QString toRaw(RemoteFileTools::Digest digest);
QString toRaw(RemoteFileTools::Resolver resolver);
QString toRaw(RemoteFileTools::Copier copier);
template <>
std::optional<RemoteFileTools::Digest> fromRaw<RemoteFileTools::Digest>(const QString& raw);
template <>
std::optional<RemoteFileTools::Resolver> fromRaw<RemoteFileTools::Resolver>(const QString& raw);
template <>
std::optional<RemoteFileTools::Copier> fromRaw<RemoteFileTools::Copier>(const QString& raw);
size_t qHash(const RemoteFileTools& tools, size_t seed = 0) noexcept;

// A tmux release as "tmux -V" prints it; ordered by major, minor, then the patch text by code points.
struct RemoteTmuxVersion {
    int major = 0;
    int minor = 0;
    QString patch;

    // tmux 3.2a, the oldest the system holds sessions in.
    static RemoteTmuxVersion floor() { return {3, 2, QStringLiteral("a")}; }
    static std::optional<RemoteTmuxVersion> fromPrinted(const QString& printed);

    bool operator==(const RemoteTmuxVersion&) const = default;
    std::strong_ordering operator<=>(const RemoteTmuxVersion& other) const;
};

size_t qHash(const RemoteTmuxVersion& version, size_t seed = 0) noexcept;

} // namespace corvane
