#pragma once

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace corvane {

struct MachineFacts;

// The stored form of a tmux verdict: a kind and the texts of its case.
struct StoredTmux {
    // "holds", "tooOld", "unusable" or "missing".
    QString kind;
    std::optional<QString> version;
    std::optional<QString> path;
    std::optional<QString> reason;
    // Names of what the tmux lacks; empty unless it holds.
    QStringList losses;

    StoredTmux() = default;
    explicit StoredTmux(const RemoteTmuxSupport& support);
    // The verdict back; an unknown kind is `missing`, an unknown loss is dropped.
    RemoteTmuxSupport support() const;

    QJsonObject toJson() const;
    // Throws `DecodingError` for a missing "kind" or "losses" or a member of the wrong type.
    static StoredTmux fromJson(const QJsonValue& value);

    bool operator==(const StoredTmux&) const = default;
};

size_t qHash(const StoredTmux& tmux, size_t seed = 0) noexcept;

// The stored form of one agent program on another computer.
struct StoredTool {
    std::optional<QString> path;
    std::optional<QString> version;
    bool isOverride = false;
    bool runsInBackgroundService = false;

    StoredTool() = default;
    explicit StoredTool(const RemoteTool& tool);
    RemoteTool tool() const;

    QJsonObject toJson() const;
    // Throws `DecodingError` for a missing flag or a member of the wrong type.
    static StoredTool fromJson(const QJsonValue& value);

    bool operator==(const StoredTool&) const = default;
};

size_t qHash(const StoredTool& tool, size_t seed = 0) noexcept;

// What the last successful connection learnt of a computer, kept as its connect.json.
struct ConnectRecord {
    // The variables by which the agents there are told where their data lives.
    static const QStringList& rootVariables();
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    QString identity;
    QString system;
    QString systemName;
    QString user;
    QString home;
    StoredTmux tmux;
    // Under "claude" and "codex".
    QMap<QString, StoredTool> tools;
    std::optional<QString> gitPath;
    // The computer's clock minus this one's, in seconds.
    double clockSkew = 0;
    Date connectedAt;
    QMap<QString, QString> rootEnvironment;

    ConnectRecord() = default;
    // The record of a connection: the facts, and of `environment` only the root variables.
    ConnectRecord(const MachineFacts& facts, QString identity, const QMap<QString, QString>& environment);
    MachineFacts facts() const;

    QJsonObject toJson() const;
    // Throws `DecodingError`; unknown keys are ignored and the version is not judged here.
    static ConnectRecord fromJson(const QJsonValue& value);

    bool operator==(const ConnectRecord&) const = default;
};

size_t qHash(const ConnectRecord& record, size_t seed = 0) noexcept;

// What this computer keeps about other computers in its support folder: the install id, and one folder per
// added computer with its connect.json and its staging-files.json. Synchronous and safe from any thread;
// callers run it on a worker.
class MachineFiles {
public:
    // Gives the 64 random bits a fresh install id is made of.
    using RandomBits = std::function<quint64()>;

    explicit MachineFiles(QString supportDirectory, RandomBits random = {});

    const QString& supportDirectory() const { return m_supportDirectory; }
    QString folder(const MachineID& id) const;

    // The kept install id, or a fresh one, kept when it can be (logged when not: the next call makes another).
    QString installID() const;
    static bool isInstallID(const QString& text);

    // The identity this computer keeps for itself where its system keeps none (a container without a machine
    // id): 128 random bits as 32 lower-case hexadecimal digits, made once and kept in the support folder as
    // "computer-id". None when it cannot be kept (logged): one made anew at each start would not say which
    // computer this is.
    std::optional<QString> keptComputerID() const;
    static bool isComputerID(const QString& text);

    // None when there is no record, it cannot be read or decoded (logged), or it is of another version.
    std::optional<ConnectRecord> readConnectRecord(const MachineID& id) const;
    // Replaces connect.json whole; throws `SystemError` or the coding error, leaving the old file as it was.
    void writeConnectRecord(const ConnectRecord& record, const MachineID& id) const;
    // Removes the computer's folder with everything in it; failures are ignored.
    void deleteFolder(const MachineID& id) const;

    // Never fails: a list that cannot be read is logged and counts as empty.
    QList<RemoteStagingFile> stagingFiles(const MachineID& id) const;
    // Adds the file unless it is there already; a list that is no list any more is replaced (logged).
    // Throws `SystemError` when the list cannot be read or written.
    void recordStagingFile(const RemoteStagingFile& file, const MachineID& id) const;
    // Removes every entry equal to one of `files`, and the list's file with the last one. Never fails (logged).
    void forgetStagingFiles(const QList<RemoteStagingFile>& files, const MachineID& id) const;

    // Held around every read and read-modify-write of any computer's staging list in the process.
    static std::mutex& stagingLock();

private:
    QString stagingPath(const MachineID& id) const;

    QString m_supportDirectory;
    RandomBits m_random;
};

} // namespace corvane
