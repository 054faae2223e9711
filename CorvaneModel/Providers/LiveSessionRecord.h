#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// One entry of an agent's own register of running sessions. Fields are in the order of the
// memberwise initialiser, so a braced or designated initialiser lists them the same way.
struct LiveSessionRecord {
    enum class Status { busy, idle, waiting, shell };

    qint32 pid = 0;
    // With `processStartTicks`, proves that `pid` still names the same process.
    std::optional<Date> processStartedAt;
    std::optional<Date> sessionStartedAt;
    std::optional<ProviderSessionID> sessionID;
    std::optional<QString> workingDirectory;
    std::optional<QString> name;
    bool isNameUserChosen = false;
    bool isNameSetByHook = false;
    // The bare identifier of the session's remote-control conversation, as the provider reports it.
    std::optional<QString> conversationID;
    std::optional<Status> status;
    // The register's status text when it is none of the known ones.
    std::optional<QString> unrecognizedStatus;
    // What the session waits for, in the register's words.
    std::optional<QString> waitingFor;
    std::optional<Date> updatedAt;
    std::optional<QString> tmuxTarget;
    std::optional<QString> cliVersion;
    // The activity read from the transcript, for a record without a status.
    std::optional<ReportedActivity> transcriptActivity;
    std::optional<quint64> processStartTicks;
    // Names the system whose process table `pid` belongs to.
    std::optional<QString> pidDomain;

    // The activity the register reports; none for a shell.
    std::optional<ReportedActivity> reportedActivity() const;
    std::optional<QUrl> remoteControlURL() const;

    bool operator==(const LiveSessionRecord&) const = default;
};

QString toRaw(LiveSessionRecord::Status status);
template <>
std::optional<LiveSessionRecord::Status> fromRaw<LiveSessionRecord::Status>(const QString& raw);
inline size_t qHash(LiveSessionRecord::Status status, size_t seed = 0) noexcept {
    return qHashEnum(status, seed);
}

size_t qHash(const LiveSessionRecord& record, size_t seed = 0) noexcept;

} // namespace corvane
